// The surface as binary glTF: gridhost --gltf on every example, at the
// host's usual grid and at a wide one, checked by gltf-validator with no
// error and no warning and with two triangles for each face that gridhost
// counts with area; and the page's download of the same settings and grid,
// made by the playground's WebAssembly as the page's worker makes it, byte
// for byte the same file. Run with node --test; the builds are
// BOXES_WASM_DIR (boxes.wasm and explain.wasm, default build/wasm) and
// BOXES_BUILD_DIR (gridhost and boxes.so, default build/linux).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, unlinkSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";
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

// The page's download for a settings file and host grid: one checked run,
// its explanation (which colours the columns), then the file.
function pageGlb(bytes, name, hostRows, hostCols) {
    const { block, recordOffset } = explainer.prepareRun(0, hostRows, hostCols, run.allocatedRows(hostRows));
    assert.equal(explainer.checkRun(0, run.runBlock(bytes, block, recordOffset)), "");
    explainer.takeRun(0);
    explainer.explain(bytes, name, hostRows, hostCols);
    return explainer.glb();
}

// gridhost's file and its document for the same.
function gridhostGlb(path, hostRows, hostCols, extra = []) {
    const args = ["--rows", String(hostRows), "--cols", String(hostCols), ...extra, join(buildDir, "boxes.so"), path];
    const glb = new Uint8Array(execFileSync(join(buildDir, "gridhost"), ["--gltf", "-", ...args], { maxBuffer: 1 << 30 }));
    const doc = JSON.parse(execFileSync(join(buildDir, "gridhost"), ["--json", ...args], { encoding: "utf8" }));
    return { glb, doc };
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

describe("gridhost --gltf passes gltf-validator, and the page's download is the same file", () => {
    for (const name of examples) {
        for (const [hostRows, hostCols] of kGrids) {
            test(`${name} at ${hostRows} x ${hostCols}`, async () => {
                const path = join(root, "examples", name);
                const bytes = new Uint8Array(readFileSync(path));
                const { glb, doc } = gridhostGlb(path, hostRows, hostCols);
                assert.ok(doc.faces.with_area > 0, "an example has a surface");

                const report = await validate(glb, `${name}.glb`);
                assert.equal(report.info.totalTriangleCount, 2 * doc.faces.with_area);
                assert.equal(report.info.totalVertexCount, 6 * doc.faces.with_area);
                assert.equal(report.info.drawCallCount, 1);
                assert.deepEqual(pageGlb(bytes, name, hostRows, hostCols), glb, "the page's download is gridhost's file");

                const json = glbJson(glb);
                assert.deepEqual(Object.keys(json.meshes[0].primitives[0].attributes), ["POSITION", "NORMAL", "COLOR_0"]);
                // Every vertex takes one of the schema's colours: the linear
                // float the file holds turns back into its sRGB "#rrggbb".
                const bin = glb.subarray(glb.length - json.buffers[0].byteLength);
                const view = json.bufferViews[2];
                const stored = new Float32Array(bin.buffer.slice(bin.byteOffset + view.byteOffset, bin.byteOffset + view.byteOffset + view.byteLength));
                const allowed = new Set([...explainer.schema.kinds.map((k) => k.colour), explainer.schema.filler_colour]);
                const srgb = (c) => Math.round(255 * (c <= 0.0031308 ? 12.92 * c : 1.055 * c ** (1 / 2.4) - 0.055)).toString(16).padStart(2, "0");
                const seen = new Set();
                for (let i = 0; i < stored.length; i += 3) {
                    const hex = `#${[...stored.subarray(i, i + 3)].map(srgb).join("")}`;
                    assert.ok(allowed.has(hex), `vertex ${i / 3}'s colour ${hex}`);
                    seen.add(hex);
                }
                if (name === "all-kinds-smooth.ini") {
                    for (const kind of explainer.schema.kinds) assert.ok(seen.has(kind.colour), `a ${kind.name} is drawn in ${kind.colour}`);
                }
            });
        }
    }
});

describe("the file's edges", () => {
    test("shapes that do not fit give no faces, and a file with an empty scene", async () => {
        const bytes = new TextEncoder().encode("[Setup]\nBoxes0Count=1\nLevel=30\n");
        const path = join(process.env.TMPDIR ?? "/tmp", `level30-${process.pid}.ini`);
        writeFileSync(path, bytes);
        try {
            const { glb, doc } = gridhostGlb(path, 9, 129);
            assert.equal(doc.faces.with_area, 0);
            const report = await validate(glb, "level30.glb");
            assert.equal(report.info.totalTriangleCount, 0);
            assert.deepEqual(glbJson(glb).scenes, [{}]);
            assert.deepEqual(pageGlb(bytes, "level30.ini", 9, 129), glb);
        } finally {
            unlinkSync(path);
        }
    });
    test("with the quads without area kept, each still has two triangles with a normal", async () => {
        const path = join(root, "examples", "all-kinds-smooth.ini");
        const { glb, doc } = gridhostGlb(path, 9, 129, ["--keep-zero-area"]);
        const quads = doc.faces.quads;
        assert.ok(quads > doc.faces.with_area);
        const report = await validator.validateBytes(glb, { uri: "kept.glb", maxIssues: 20 });
        assert.equal(report.issues.numErrors, 0, JSON.stringify(report.issues.messages, null, 1));
        assert.equal(report.info.totalTriangleCount, 2 * quads);
    });
});
