// The binary glTF writer (web/src/glb.js) on the module's real surfaces:
// every example, at the host's usual grid and at a wide one, run through the
// playground's WebAssembly, written as .glb and checked by gltf-validator,
// with no error and no warning, and with two triangles for each face that
// gridhost counts with area. Run with node --test; the builds are
// BOXES_WASM_DIR (boxes.wasm and explain.wasm, default build/wasm) and
// BOXES_BUILD_DIR (gridhost and boxes.so, default build/linux).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { surfaceGlb } from "../src/glb.js";
import { kindPalette, surfaceTriangles } from "../src/triangles.js";
import { loadExplain, loadRun } from "../src/wasm.js";

const validator = createRequire(import.meta.url)("gltf-validator");
const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const wasmDir = resolve(root, process.env.BOXES_WASM_DIR ?? "build/wasm");
const buildDir = resolve(root, process.env.BOXES_BUILD_DIR ?? "build/linux");
for (const file of [join(wasmDir, "boxes.wasm"), join(wasmDir, "explain.wasm"), join(buildDir, "gridhost"), join(buildDir, "boxes.so")]) {
    assert.ok(existsSync(file), `${file} is not built`);
}
const run = loadRun(readFileSync(join(wasmDir, "boxes.wasm")));
const explainer = loadExplain(readFileSync(join(wasmDir, "explain.wasm")));

const palette = kindPalette(explainer.schema);

// The module's surface for a settings file and host grid, as the page's
// worker writes it into a glTF.
function surface(bytes, name, hostRows, hostCols) {
    const record = run.run(bytes, { hostRows, hostCols, allocRows: run.allocatedRows(hostRows) });
    const head = new DataView(record.buffer, record.byteOffset, 12);
    const quads = explainer.setSurface(record, head.getInt32(4, true), head.getInt32(8, true), head.getUint8(0), run.layout);
    const { columnKinds } = explainer.explain(bytes, name, hostRows, hostCols);
    return { quads: quads.length / 2, mesh: surfaceTriangles(record, run.layout, quads, columnKinds, palette, true) };
}

async function validate(glb, uri) {
    const report = await validator.validateBytes(glb, { uri, maxIssues: 20 });
    const { numErrors, numWarnings } = report.issues;
    assert.equal(numErrors + numWarnings, 0, `gltf-validator on ${uri}: ${JSON.stringify(report.issues.messages, null, 1)}`);
    return report;
}

// The JSON chunk of a .glb.
function glbJson(glb) {
    const view = new DataView(glb.buffer, glb.byteOffset, glb.byteLength);
    return JSON.parse(new TextDecoder().decode(glb.subarray(20, 20 + view.getUint32(12, true))));
}

const kGrids = [[9, 129], [64, 257]];
const examples = readdirSync(join(root, "examples")).filter((n) => n.endsWith(".ini")).sort();

describe("a .glb of each example's surface passes gltf-validator", () => {
    for (const name of examples) {
        for (const [hostRows, hostCols] of kGrids) {
            test(`${name} at ${hostRows} x ${hostCols}`, async () => {
                const path = join(root, "examples", name);
                const bytes = new Uint8Array(readFileSync(path));
                const { quads, mesh } = surface(bytes, name, hostRows, hostCols);
                const host = JSON.parse(execFileSync(join(buildDir, "gridhost"), ["--json", "--rows", String(hostRows), "--cols", String(hostCols), join(buildDir, "boxes.so"), path], { encoding: "utf8" }));
                assert.equal(quads, host.faces.with_area, "the quads with area are gridhost's faces");
                assert.ok(quads > 0, "an example has a surface");

                const glb = surfaceGlb(mesh);
                const report = await validate(glb, `${name}.glb`);
                assert.equal(report.info.totalTriangleCount, 2 * quads);
                assert.equal(report.info.totalVertexCount, 6 * quads);
                assert.equal(report.info.drawCallCount, 1);

                const json = glbJson(glb);
                assert.deepEqual(Object.keys(json.meshes[0].primitives[0].attributes), ["POSITION", "NORMAL", "COLOR_0"]);
                // Every vertex takes one of the schema's colours: the linear
                // float the file holds turns back into its sRGB "#rrggbb".
                const bin = glb.subarray(glb.length - json.buffers[0].byteLength);
                const stored = new Float32Array(bin.buffer.slice(bin.byteOffset + json.bufferViews[2].byteOffset, bin.byteOffset + json.bufferViews[2].byteOffset + json.bufferViews[2].byteLength));
                const allowed = new Set([...explainer.schema.kinds.map((k) => k.colour), explainer.schema.filler_colour]);
                const srgb = (c) => Math.round(255 * (c <= 0.0031308 ? 12.92 * c : 1.055 * c ** (1 / 2.4) - 0.055)).toString(16).padStart(2, "0");
                for (let i = 0; i < stored.length; i += 3) {
                    const hex = `#${[...stored.subarray(i, i + 3)].map(srgb).join("")}`;
                    assert.ok(allowed.has(hex), `vertex ${i / 3}'s colour ${hex}`);
                }
            });
        }
    }
});

describe("the writer's edges", () => {
    test("a surface without triangles is a file with an empty scene", async () => {
        const empty = new Float32Array(0);
        const glb = surfaceGlb({ positions: empty, normals: empty, colours: empty });
        const report = await validate(glb, "empty.glb");
        assert.equal(report.info.totalTriangleCount, 0);
    });
    test("a settings file whose shapes do not fit gives no faces, and so no triangles", async () => {
        const bytes = new TextEncoder().encode("[Setup]\nBoxes0Count=1\nLevel=30\n");
        const { quads, mesh } = surface(bytes, "level30.ini", 9, 129);
        assert.equal(quads, 0);
        await validate(surfaceGlb(mesh), "level30.glb");
    });
    test("arrays of unequal length are refused", () => {
        const nine = new Float32Array(9);
        assert.throws(() => surfaceGlb({ positions: nine, normals: new Float32Array(6), colours: nine }), RangeError);
        assert.throws(() => surfaceGlb({ positions: new Float32Array(6), normals: new Float32Array(6), colours: new Float32Array(6) }), RangeError);
    });
});
