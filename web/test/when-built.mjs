// Runs one of the page's node tests under ctest when the playground is built,
// and is skipped, saying why, when it is not: the playground's build
// (scripts/playground --build) is apart from the native one, and a native
// build must not fail for the lack of it.
//
//   node when-built.mjs TEST_FILE     (exit 77: skipped)
//
// With BOXES_PLAYGROUND_REQUIRED set, a playground that is not built fails
// the test instead. The playground's folders are BOXES_WASM_DIR and
// BOXES_PLAYGROUND_DIR, the native build BOXES_BUILD_DIR; the test gets the
// same variables, and the wasm folder also under the name
// settings-text.test.mjs reads.
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const kSkipped = 77;
const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const [testFile] = process.argv.slice(2);
if (!testFile) {
    console.error("usage: node when-built.mjs TEST_FILE");
    process.exit(2);
}
const wasmDir = resolve(root, process.env.BOXES_WASM_DIR ?? "build/wasm");
const playgroundDir = resolve(root, process.env.BOXES_PLAYGROUND_DIR ?? "build/playground");
const needed = [join(wasmDir, "boxes.wasm"), join(wasmDir, "explain.wasm"), join(playgroundDir, "record.mjs"), join(root, "web/node_modules/.package-lock.json")];
const missing = needed.filter((file) => !existsSync(file));
if (missing.length > 0) {
    const why = `the playground is not built (${missing.join(", ")} missing); scripts/playground --build builds it`;
    // Where the playground was built first (scripts/test-all), a missing
    // piece is a fault, not a reason to skip.
    if (process.env.BOXES_PLAYGROUND_REQUIRED) {
        console.error(`when-built.mjs: ${why}`);
        process.exit(1);
    }
    console.log(`skipped: ${why}`);
    process.exit(kSkipped);
}
const env = { ...process.env, BOXES_WASM_DIR: wasmDir, PLAYGROUND_WASM_DIR: wasmDir, BOXES_PLAYGROUND_DIR: playgroundDir };
const run = spawnSync(process.execPath, ["--test", testFile], { stdio: "inherit", env });
process.exit(run.status ?? 1);
