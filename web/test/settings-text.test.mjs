// The editor's side of the settings file: bytes to text, and edits that
// touch only the bytes of the lines they change. Run with node --test after
// scripts/playground --build: the code page is the module's own, from the
// schema of build/wasm/explain.wasm (or of $PLAYGROUND_WASM_DIR).
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { codePage, fileText, keyLineChange, lineCount, lineText, openSettings, replaceLines } from "../src/settings-text.js";
import { loadExplain } from "../src/wasm.js";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const wasmDir = process.env.PLAYGROUND_WASM_DIR ?? join(root, "build/wasm");
const explainer = loadExplain(readFileSync(join(wasmDir, "explain.wasm")));
const page = codePage(explainer.schema.windows_1252_high, explainer.syntax);
const utf16 = (text, ...extra) => Buffer.from([0xff, 0xfe, ...Buffer.from(text, "utf16le"), ...extra]);
const lone = (units) => Buffer.from(Uint16Array.from(units).buffer);

// Files with what an edit elsewhere must keep: [name, bytes, the line (0-based) edited].
const kFiles = [
    ["plain LF", Buffer.from("[Setup]\nLevel=1\nSize=0\n", "latin1"), 1],
    ["mixed line ends", Buffer.from("[Setup]\r\nLevel=1\nSize=0\rBoxes0Count=2\r\n", "latin1"), 1],
    ["UTF-8 mark read as text", Buffer.from("\xef\xbb\xbf[Setup]\nLevel=1\n", "latin1"), 1],
    ["NULs", Buffer.from("[Setup]\nA=\0\0x\nLevel=1\n\0", "latin1"), 2],
    ["every Windows-1252 byte but the line ends", Buffer.from([...Buffer.from("[Setup]\nLevel=1\n"), ...[...Array(256).keys()].filter((b) => b !== 10 && b !== 13)]), 1],
    ["UTF-16LE, odd last byte", utf16("[Setup]\r\nLevel=1\r\nSize=0\r\nLevel=", 0x33), 1],
    ["UTF-16LE, lone surrogates", Buffer.concat([utf16("[Setup]\nLevel=1\n"), lone([0xd800, 0x41, 0xdc00, 10])]), 1],
    ["UTF-16LE, mark in its text", Buffer.concat([utf16("\ufeff[Setup]\r\nLevel=1\r\n")]), 1],
];

test("a file's text is its bytes decoded, line ends as they are", () => {
    assert.equal(fileText(openSettings(kFiles[1][1], page)), "[Setup]\r\nLevel=1\nSize=0\rBoxes0Count=2\r\n");
    assert.equal(fileText(openSettings(Buffer.from([0x80, 0x81, 0x9f, 0xe9]), page)), "\u20ac\u0081\u0178\u00e9");
    assert.equal(fileText(openSettings(utf16("a\r\nb", 0x33), page)), "a\r\nb3");
    assert.equal(fileText(openSettings(Buffer.alloc(0), page)), "");
    assert.equal(lineCount(openSettings(Buffer.from("a\r\n\rb\n", "latin1"), page)), 4);
});

for (const [name, bytes, line] of kFiles) {
    test(`an edit of one line changes only its bytes: ${name}`, () => {
        const file = openSettings(new Uint8Array(bytes), page);
        const edited = replaceLines(file, line, line + 1, ["Level=7"]);
        assert.equal(lineText(edited, line), "Level=7");
        assert.equal(lineCount(edited), lineCount(file));
        // Every byte before the line's text and after it is unchanged.
        const before = bytes.subarray(0, file.start[line]);
        const after = bytes.subarray(file.end[line]);
        const out = Buffer.from(edited.bytes);
        assert.deepEqual(out.subarray(0, before.length), before);
        assert.deepEqual(out.subarray(out.length - after.length), after);
    });
}

test("lines the same on both sides keep their bytes", () => {
    const bytes = Buffer.from("[Setup]\r\nA=\x81\nB=2\r", "latin1");
    const file = openSettings(new Uint8Array(bytes), page);
    assert.equal(replaceLines(file, 0, 3, [lineText(file, 0), lineText(file, 1), lineText(file, 2)]), file);
});

// [name, text, key, value, key's line, [Setup]'s line, expected text]
const kKeyLines = [
    ["rewrites the key's line", "[Setup]\nLevel=3\nSize=0\n", "Level", 1, 2, 1, "[Setup]\nLevel=1\nSize=0\n"],
    ["adds after the header", "; c\r\n[Setup]\r\nSize=0\r\n", "Level", 4, 0, 2, "; c\r\n[Setup]\r\nLevel=4\r\nSize=0\r\n"],
    ["adds after a last header", "[Setup]", "Size", 2, 0, 1, "[Setup]\nSize=2"],
    ["adds after a last header with a line end", "[Setup]\r", "Size", 2, 0, 1, "[Setup]\rSize=2\r"],
    ["adds a section", "[Other]\nA=1\n", "Level", 0, 0, 0, "[Other]\nA=1\n[Setup]\nLevel=0\n"],
    ["adds a section after a last line", "[Other]\r\nA=1", "Level", 0, 0, 0, "[Other]\r\nA=1\r\n[Setup]\r\nLevel=0\r\n"],
    ["adds a section to an empty file", "", "Crystallized", 1, 0, 0, "[Setup]\nCrystallized=1\n"],
    ["rewrites a spaced line", "[Setup]\n  level = 7 ; seven\n", "Level", -2, 2, 1, "[Setup]\nLevel=-2\n"],
];

for (const [name, text, key, value, keyLine, setupLine, expected] of kKeyLines) {
    test(`a control's line: ${name}`, () => {
        const file = openSettings(new Uint8Array(Buffer.from(text, "latin1")), page);
        const edited = replaceLines(file, ...keyLineChange(file, key, value, keyLine, setupLine));
        assert.equal(Buffer.from(edited.bytes).toString("latin1"), expected);
    });
}

test("a control's line in a UTF-16LE file is UTF-16LE", () => {
    const file = openSettings(new Uint8Array(utf16("[Setup]\r\nSize=1\r\n")), page);
    const edited = replaceLines(file, ...keyLineChange(file, "Level", 3, 0, 1));
    assert.deepEqual(Buffer.from(edited.bytes), utf16("[Setup]\r\nLevel=3\r\nSize=1\r\n"));
});

test("a line added after an odd last byte keeps the units aligned", () => {
    const file = openSettings(new Uint8Array(utf16("[Other]\r\nA=1", 0x41)), page);
    const edited = replaceLines(file, ...keyLineChange(file, "Level", 4, 0, 0));
    assert.deepEqual(Buffer.from(edited.bytes), utf16("[Other]\r\nA=1A\r\n[Setup]\r\nLevel=4\r\n"));
});

test("a character Windows-1252 lacks is written as '?'", () => {
    const file = openSettings(new Uint8Array(Buffer.from("x\n", "latin1")), page);
    assert.deepEqual([...replaceLines(file, 0, 1, ["\u20ac\u4e00\u00e9"]).bytes], [0x80, 0x3f, 0xe9, 10]);
});
