// node record.mjs --cases FILE
//
// Runs the playground's WebAssembly module as a host would: for each line
// "SETTINGS HOST_ROWS HOST_COLS ALLOC_ROWS OUT" of FILE, a record of
// 432 + ALLOC_ROWS x 6168 bytes, every byte 0xCD but for Kind (0x77) and the
// host's RowCount and ColCount, is run on the bytes of the SETTINGS file and
// written whole to OUT.
import { readFileSync, writeFileSync } from "node:fs";
import { boxesWasm } from "playground:wasm";
import { bytesOfBase64, loadRun } from "./wasm.js";

function fail(message) {
    process.stderr.write(`record.mjs: ${message}\n`);
    process.exit(2);
}

const args = process.argv.slice(2);
if (args.length !== 2 || args[0] !== "--cases") fail("usage: node record.mjs --cases FILE");
const module = loadRun(bytesOfBase64(boxesWasm));
const int = (text, what) => {
    if (!/^[-+]?\d+$/.test(text)) fail(`${what} is not an integer: ${text}`);
    return Number(text);
};
let count = 0;
for (const line of readFileSync(args[1], "utf8").split("\n")) {
    if (line.trim() === "") continue;
    const fields = line.trim().split(/\s+/);
    if (fields.length !== 5) fail(`a line is SETTINGS HOST_ROWS HOST_COLS ALLOC_ROWS OUT: ${line}`);
    const [settings, hostRows, hostCols, allocRows, out] = fields;
    const rows = int(allocRows, "ALLOC_ROWS");
    if (rows < 0 || rows > module.maxRows) fail(`ALLOC_ROWS must be 0..${module.maxRows}: ${line}`);
    let bytes;
    try {
        bytes = readFileSync(settings);
    } catch (e) {
        fail(`cannot read ${settings}: ${e.message}`);
    }
    const record = module.run(bytes, {
        hostRows: int(hostRows, "HOST_ROWS"),
        hostCols: int(hostCols, "HOST_COLS"),
        allocRows: rows,
        fill: 0xcd,
        kind: 0x77,
    });
    writeFileSync(out, record);
    ++count;
}
process.stdout.write(`${count} records\n`);
