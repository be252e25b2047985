// The edges the view draws: every quad's border while the quads are few
// enough for their borders to show (so that the grid's rows and columns, and
// with them the stepped form against the smooth one, can be seen), and past
// that only those that separate faces or shapes. A flat strip of quads of one
// kind is then one face, as gridhost's PNG draws it as one polygon where its
// quads are too small, so a large grid keeps its kinds' colours instead of
// being covered by the lines between its rows.
//
// Neighbouring quads share an edge; it is drawn where one side has no quad
// (the surface's rim, a hole), where the two sides are coloured apart (a
// shape meets another, or the filler), or where they bend apart by more
// than kCreaseDegrees (a step, a box's corner). A curve made of many small
// bends is smooth shading, not a set of faces.

const kCreaseDegrees = 20;
// About as many quads as a view of some 800 x 600 pixels shows at 8 x 8
// pixels each, the size below which gridhost's PNG merges a strip's borders.
const kEveryBorderUpTo = 8192;
const kCreaseCos = Math.cos((kCreaseDegrees * Math.PI) / 180);

// `quads`: (row, col) pairs, the quads with area in drawing order;
// `positions`: their triangles, eighteen floats a quad (corners (r, c),
// (r, c+1), (r+1, c+1), then (r, c), (r+1, c+1), (r+1, c)); `colourBytes`:
// three bytes a corner. Returns pairs of indices into the triangles'
// corners.
export function separatingEdges(quads, positions, colourBytes) {
    const count = Math.min(quads.length >> 1, Math.floor(positions.length / 18));
    let quadRows = 0;
    let quadCols = 0;
    for (let q = 0; q < count; ++q) {
        quadRows = Math.max(quadRows, quads[2 * q] + 1);
        quadCols = Math.max(quadCols, quads[2 * q + 1] + 1);
    }
    // Which quad sits at each place of the grid, plus one; 0 for none.
    const at = new Int32Array(quadRows * quadCols);
    for (let q = 0; q < count; ++q) {
        const r = quads[2 * q];
        const c = quads[2 * q + 1];
        if (r >= 0 && c >= 0) at[r * quadCols + c] = q + 1;
    }
    // At most four edges a quad, two indices each: the list is made once,
    // at its largest, and handed out as the part of it that is used.
    const out = new Uint32Array(8 * count);
    let n = 0;
    // Few quads: every border is drawn, as if every neighbour stood apart.
    const apart = count <= kEveryBorderUpTo ? () => true : crease(count, positions, colourBytes);
    // Each edge with its neighbour across it (at[] holds quad + 1, 0 for
    // none); a shared edge is drawn once, by the quad below or left of it.
    for (let q = 0; q < count; ++q) {
        const r = quads[2 * q];
        const c = quads[2 * q + 1];
        const b = 6 * q;
        const here = r * quadCols + c;
        if (r === 0 || at[here - quadCols] === 0) (out[n++] = b), (out[n++] = b + 1);
        let other = c + 1 < quadCols ? at[here + 1] - 1 : -1;
        if (other < 0 || apart(q, other)) (out[n++] = b + 1), (out[n++] = b + 2);
        other = r + 1 < quadRows ? at[here + quadCols] - 1 : -1;
        if (other < 0 || apart(q, other)) (out[n++] = b + 2), (out[n++] = b + 5);
        if (c === 0 || at[here - 1] === 0) (out[n++] = b + 5), (out[n++] = b);
    }
    return out.subarray(0, n);
}

// Whether quads p and q are coloured apart or bend apart, for the first
// `count` quads of `positions` and `colourBytes`.
function crease(count, positions, colourBytes) {
    // Each quad's normal, from its diagonals, of unit length (0 if none).
    const normals = new Float32Array(3 * count);
    for (let q = 0; q < count; ++q) {
        const b = 18 * q;
        // Diagonals (r, c) -> (r+1, c+1) and (r, c+1) -> (r+1, c).
        const ax = positions[b + 6] - positions[b], ay = positions[b + 7] - positions[b + 1], az = positions[b + 8] - positions[b + 2];
        const bx = positions[b + 15] - positions[b + 3], by = positions[b + 16] - positions[b + 4], bz = positions[b + 17] - positions[b + 5];
        const nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
        const length = Math.sqrt(nx * nx + ny * ny + nz * nz);
        if (length > 0) {
            normals[3 * q] = nx / length;
            normals[3 * q + 1] = ny / length;
            normals[3 * q + 2] = nz / length;
        }
    }
    return (p, q) => {
        const cp = 18 * p, cq = 18 * q;
        if (colourBytes[cp] !== colourBytes[cq] || colourBytes[cp + 1] !== colourBytes[cq + 1] || colourBytes[cp + 2] !== colourBytes[cq + 2]) return true;
        const dot = normals[3 * p] * normals[3 * q] + normals[3 * p + 1] * normals[3 * q + 1] + normals[3 * p + 2] * normals[3 * q + 2];
        return Math.abs(dot) < kCreaseCos;
    };
}
