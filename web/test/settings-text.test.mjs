// The editor's side of the settings file: bytes to text and back, and the
// lines the controls write. Run with node --test.
import assert from "node:assert/strict";
import { test } from "node:test";
import { decodeSettings, encodeSettings, lineRange, setKeyLine } from "../src/settings-text.js";

// Files that must come back byte for byte once decoded and encoded again.
const kRoundTrips = [
    ["plain LF", Buffer.from("[Setup]\nLevel=1\n", "latin1")],
    ["CR LF", Buffer.from("[Setup]\r\nLevel=1\r\nSize=0", "latin1")],
    ["lone CR", Buffer.from("[Setup]\rLevel=1\r", "latin1")],
    ["UTF-8 mark, read as three characters", Buffer.from([0xef, 0xbb, 0xbf, ...Buffer.from("[Setup]\n", "latin1")])],
    ["every byte of Windows-1252 but the line ends", Buffer.from([...Array(256).keys()].filter((b) => b !== 10 && b !== 13))],
    ["UTF-16LE with CR LF", Buffer.from([0xff, 0xfe, ...Buffer.from("[Setup]\r\nSize=\u20ac\r\n", "utf16le")])],
    ["UTF-16LE, only its mark", Buffer.from([0xff, 0xfe])],
    ["UTF-16LE whose text starts with a mark of its own", Buffer.from([0xff, 0xfe, 0xff, 0xfe, 0x41, 0])],
    ["empty", Buffer.alloc(0)],
];

test("a file decoded and encoded again keeps its bytes", () => {
    for (const [name, bytes] of kRoundTrips) {
        const { text, form } = decodeSettings(new Uint8Array(bytes));
        assert.deepEqual(Buffer.from(encodeSettings(text, form)), bytes, name);
    }
});

test("text is encoded as the file came", () => {
    const windows = { utf16: false, eol: "\r\n" };
    assert.deepEqual([...encodeSettings("\u20ac\u2122\u00e9\n\u4e00", windows)], [0x80, 0x99, 0xe9, 13, 10, 0x3f]);
    assert.deepEqual([...encodeSettings("a\nb", { utf16: true, eol: "\n" })], [0xff, 0xfe, 0x61, 0, 10, 0, 0x62, 0]);
});

// [text, key, value, key's line, [Setup]'s line, expected]
const kKeyLines = [
    ["[Setup]\nLevel=3\nSize=0\n", "Level", 1, 2, 1, "[Setup]\nLevel=1\nSize=0\n"],
    ["; c\n[Setup]\nSize=0\n", "Level", 4, 0, 2, "; c\n[Setup]\nLevel=4\nSize=0\n"],
    ["[Setup]", "Size", 2, 0, 1, "[Setup]\nSize=2"],
    ["[Other]\nA=1\n", "Level", 0, 0, 0, "[Other]\nA=1\n[Setup]\nLevel=0\n"],
    ["[Other]\nA=1", "Level", 0, 0, 0, "[Other]\nA=1\n[Setup]\nLevel=0\n"],
    ["", "Crystallized", 1, 0, 0, "[Setup]\nCrystallized=1\n"],
    ["[Setup]\n  level = 7 ; seven\n", "Level", -2, 2, 1, "[Setup]\nLevel=-2\n"],
];

test("a control rewrites its key's line or adds one", () => {
    for (const [text, key, value, keyLine, setupLine, expected] of kKeyLines) {
        assert.equal(setKeyLine(text, key, value, keyLine, setupLine), expected, JSON.stringify(text));
    }
});

test("a line's range in the editor's text", () => {
    const text = "ab\n\ncd";
    assert.deepEqual([1, 2, 3, 4].map((n) => lineRange(text, n)), [[0, 2], [3, 3], [4, 6], [6, 6]]);
});
