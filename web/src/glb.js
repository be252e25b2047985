// The surface as binary glTF 2.0 (.glb): one mesh of triangles with their
// positions, normals and vertex colours, in one binary buffer. Plain typed
// arrays in, bytes out, so that the page's worker and node call it alike.
//
//   surfaceGlb({ positions, normals, colours }) -> Uint8Array
//
// Each array holds three floats a vertex and three vertices a triangle, with
// nothing shared between triangles (the view's flat shading): positions in
// the grid's units, normals of unit length, colours as linear RGB in 0 .. 1,
// as glTF's COLOR_0 takes them. A surface without triangles gives a file
// with an empty scene.
//
// The record's points are doubles; glTF holds floats, so each coordinate is
// rounded to the nearest float. The surface's z is up, glTF's y: the one
// node turns the mesh a quarter turn about x, so that viewers show it upright
// while the vertices keep the grid's own coordinates.

const kMagic = 0x46546c67; // "glTF"
const kJsonChunk = 0x4e4f534a; // "JSON"
const kBinChunk = 0x004e4942; // "BIN\0"
const kFloat = 5126;
const kArrayBuffer = 34962;
// A quarter turn about x, as a unit quaternion (x, y, z, w): z up becomes y up.
const kZUpToYUp = [-Math.SQRT1_2, 0, 0, Math.SQRT1_2];

const pad4 = (n) => (n + 3) & ~3;

// The smallest and largest of each of the three components, as the floats
// the file holds: glTF requires both for positions.
function bounds(floats) {
    const min = [Infinity, Infinity, Infinity];
    const max = [-Infinity, -Infinity, -Infinity];
    for (let i = 0; i < floats.length; i += 3) {
        for (let k = 0; k < 3; ++k) {
            const v = floats[i + k];
            if (v < min[k]) min[k] = v;
            if (v > max[k]) max[k] = v;
        }
    }
    return { min, max };
}

function glbBytes(json, bin) {
    const jsonBytes = new TextEncoder().encode(JSON.stringify(json));
    const jsonLength = pad4(jsonBytes.length);
    const binLength = pad4(bin.length);
    const total = 12 + 8 + jsonLength + (bin.length > 0 ? 8 + binLength : 0);
    const out = new Uint8Array(total);
    const view = new DataView(out.buffer);
    view.setUint32(0, kMagic, true);
    view.setUint32(4, 2, true);
    view.setUint32(8, total, true);
    view.setUint32(12, jsonLength, true);
    view.setUint32(16, kJsonChunk, true);
    out.set(jsonBytes, 20);
    // The JSON chunk is padded with spaces, the binary chunk with zeros.
    out.fill(0x20, 20 + jsonBytes.length, 20 + jsonLength);
    if (bin.length > 0) {
        const at = 20 + jsonLength;
        view.setUint32(at, binLength, true);
        view.setUint32(at + 4, kBinChunk, true);
        out.set(bin, at + 8);
    }
    return out;
}

export function surfaceGlb({ positions, normals, colours }) {
    const floats = positions.length;
    if (floats % 9 !== 0 || normals.length !== floats || colours.length !== floats) {
        throw new RangeError("surfaceGlb: positions, normals and colours must hold three floats a vertex, three vertices a triangle");
    }
    const asset = { version: "2.0", generator: "Boxes playground" };
    if (floats === 0) return glbBytes({ asset, scene: 0, scenes: [{}] }, new Uint8Array(0));

    const vertices = floats / 3;
    const arrays = [positions, normals, colours].map((a) => (a instanceof Float32Array ? a : Float32Array.from(a)));
    const bytes = floats * 4;
    const bin = new Uint8Array(3 * bytes);
    arrays.forEach((a, i) => bin.set(new Uint8Array(a.buffer, a.byteOffset, bytes), i * bytes));
    const json = {
        asset,
        scene: 0,
        scenes: [{ nodes: [0] }],
        nodes: [{ mesh: 0, rotation: kZUpToYUp }],
        meshes: [{ primitives: [{ attributes: { POSITION: 0, NORMAL: 1, COLOR_0: 2 }, material: 0 }] }],
        // The colour is the vertices'; both sides of a face are seen, as in
        // the view.
        materials: [{ pbrMetallicRoughness: { baseColorFactor: [1, 1, 1, 1], metallicFactor: 0, roughnessFactor: 1 }, doubleSided: true }],
        buffers: [{ byteLength: bin.length }],
        bufferViews: [0, 1, 2].map((i) => ({ buffer: 0, byteOffset: i * bytes, byteLength: bytes, target: kArrayBuffer })),
        accessors: [
            { bufferView: 0, componentType: kFloat, count: vertices, type: "VEC3", ...bounds(arrays[0]) },
            { bufferView: 1, componentType: kFloat, count: vertices, type: "VEC3" },
            { bufferView: 2, componentType: kFloat, count: vertices, type: "VEC3" },
        ],
    };
    return glbBytes(json, bin);
}
