// The surface a run wrote, as the triangles the page draws and the glTF
// holds: two a quad with area, (r, c) (r, c+1) (r+1, c+1) and
// (r, c) (r+1, c+1) (r+1, c), nothing shared between them, each coloured by
// the shape kind whose columns the quad lies in. A quad that joins two
// shapes, or lies in the origin's columns, takes the filler's colour.
// Plain typed arrays in and out, so that the page's worker and node call it
// alike.

// The kinds' colours and then the filler's, from the schema's sRGB
// "#rrggbb": `linear` as glTF's COLOR_0 takes them (floats in 0 .. 1), and
// `bytes` as the view hands them to the graphics card (those floats, as
// floats, times 255 and rounded).
export function kindPalette(schema) {
    const linear = (c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
    const floats = [...schema.kinds.map((k) => k.colour), schema.filler_colour].map((hex) =>
        [1, 3, 5].map((i) => linear(parseInt(hex.slice(i, i + 2), 16) / 255)));
    return { linear: floats, bytes: floats.map((rgb) => rgb.map((c) => Math.round(Math.fround(c) * 255))) };
}

// The triangles of `quads` ((row, col) pairs) over the points of `record`
// (the record's bytes, laid out as `layout` says). `columnKinds[c]` is the
// kind that takes column c, or -1. Three floats a corner for the positions;
// the colours three bytes a corner for the view, or, `forFile`, three floats
// a corner, with each corner's face normal beside them (unit length, or
// (0, 0, 1) for a triangle without area).
export function surfaceTriangles(record, layout, quads, columnKinds, palette, forFile) {
    const { pointsOffset, rowBytes } = layout;
    const doubles = new Float64Array(record.buffer, record.byteOffset, record.byteLength >> 3);
    const at = (r, c) => (pointsOffset + r * rowBytes) / 8 + 3 * c;
    const count = quads.length / 2;
    const positions = new Float32Array(count * 18);
    const normals = forFile ? new Float32Array(count * 18) : null;
    const colours = forFile ? new Float32Array(count * 18) : new Uint8Array(count * 18);
    const shades = forFile ? palette.linear : palette.bytes;
    const filler = shades.length - 1;
    const corners = new Int32Array(6);
    let p = 0;
    for (let q = 0; q < count; ++q) {
        const r = quads[2 * q];
        const c = quads[2 * q + 1];
        const colour = shades[columnKinds[c] >= 0 && columnKinds[c] === columnKinds[c + 1] ? columnKinds[c] : filler];
        corners[0] = at(r, c);
        corners[1] = at(r, c + 1);
        corners[2] = at(r + 1, c + 1);
        corners[3] = corners[0];
        corners[4] = corners[2];
        corners[5] = at(r + 1, c);
        for (let t = 0; t < 6; t += 3) {
            let nx = 0, ny = 0, nz = 1;
            if (forFile) {
                const i = corners[t], j = corners[t + 1], k = corners[t + 2];
                const ux = doubles[j] - doubles[i], uy = doubles[j + 1] - doubles[i + 1], uz = doubles[j + 2] - doubles[i + 2];
                const vx = doubles[k] - doubles[i], vy = doubles[k + 1] - doubles[i + 1], vz = doubles[k + 2] - doubles[i + 2];
                nx = uy * vz - uz * vy;
                ny = uz * vx - ux * vz;
                nz = ux * vy - uy * vx;
                const length = Math.hypot(nx, ny, nz);
                if (length > 0) (nx /= length), (ny /= length), (nz /= length);
                else (nx = 0), (ny = 0), (nz = 1);
            }
            for (let v = t; v < t + 3; ++v) {
                const corner = corners[v];
                positions[p] = doubles[corner];
                positions[p + 1] = doubles[corner + 1];
                positions[p + 2] = doubles[corner + 2];
                colours[p] = colour[0];
                colours[p + 1] = colour[1];
                colours[p + 2] = colour[2];
                if (forFile) {
                    normals[p] = nx;
                    normals[p + 1] = ny;
                    normals[p + 2] = nz;
                }
                p += 3;
            }
        }
    }
    return forFile ? { positions, normals, colours } : { positions, colourBytes: colours };
}
