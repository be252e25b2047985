// The settings file as the editor shows it and as the module reads it. The
// bytes are what the module runs on; the editor shows them decoded and, once
// edited, they are encoded again the way the file came (UTF-16LE with its
// mark, or Windows-1252, with its line ends). How a line reads is never
// decided here: that is the module's reader, through the explanation.

// Unicode of the Windows-1252 bytes 0x80 .. 0x9F; the five the code page
// leaves undefined stand for themselves. (Not every TextDecoder knows them.)
const kCp1252High = [
    0x20ac, 0x81, 0x201a, 0x192, 0x201e, 0x2026, 0x2020, 0x2021, 0x2c6, 0x2030, 0x160, 0x2039, 0x152, 0x8d, 0x17d, 0x8f,
    0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x2dc, 0x2122, 0x161, 0x203a, 0x153, 0x9d, 0x17e, 0x178,
];
const kCp1252Byte = new Map(kCp1252High.map((unit, i) => [unit, 0x80 + i]));

function decodeWindows1252(bytes) {
    let text = "";
    for (let i = 0; i < bytes.length; i += 8192) {
        const units = Array.from(bytes.subarray(i, i + 8192), (b) => (b >= 0x80 && b < 0xa0 ? kCp1252High[b - 0x80] : b));
        text += String.fromCharCode(...units);
    }
    return text;
}

// FF FE: UTF-16LE; anything else is Windows-1252 text.
export function decodeSettings(bytes) {
    const utf16 = bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === 0xfe;
    const text = utf16 ? new TextDecoder("utf-16le", { ignoreBOM: true }).decode(bytes.subarray(2, bytes.length & ~1)) : decodeWindows1252(bytes);
    const eol = /\r\n/.test(text) ? "\r\n" : /\r/.test(text) ? "\r" : "\n";
    return { text: text.replace(/\r\n?/g, "\n"), form: { utf16, eol } };
}

// The editor's text (lines ending at "\n") as the bytes of a file of `form`;
// a character Windows-1252 lacks becomes '?'.
export function encodeSettings(text, form) {
    const body = text.replace(/\n/g, form.eol);
    if (form.utf16) {
        const bytes = new Uint8Array(2 + 2 * body.length);
        bytes[0] = 0xff;
        bytes[1] = 0xfe;
        for (let i = 0; i < body.length; ++i) {
            const unit = body.charCodeAt(i);
            bytes[2 + 2 * i] = unit & 0xff;
            bytes[3 + 2 * i] = unit >> 8;
        }
        return bytes;
    }
    const bytes = new Uint8Array(body.length);
    for (let i = 0; i < body.length; ++i) {
        const unit = body.charCodeAt(i);
        bytes[i] = unit < 0x80 || (unit >= 0xa0 && unit <= 0xff) ? unit : kCp1252Byte.get(unit) ?? 0x3f;
    }
    return bytes;
}

// The text with `key`'s line set to "key=value": the line the module took
// the key from (`keyLine`, 1-based; 0 when it found none) is rewritten;
// otherwise the line goes right after the first [Setup] header (`setupLine`),
// or, in a file without one, into a new [Setup] section at the end.
export function setKeyLine(text, key, value, keyLine, setupLine) {
    const lines = text.split("\n");
    const entry = `${key}=${value}`;
    if (keyLine > 0 && keyLine <= lines.length) {
        lines[keyLine - 1] = entry;
    } else if (setupLine > 0 && setupLine <= lines.length) {
        lines.splice(setupLine, 0, entry);
    } else {
        if (lines[lines.length - 1] === "") lines.pop();
        lines.push("[Setup]", entry, "");
    }
    return lines.join("\n");
}

// Offsets [start, end) of line `number` (1-based) of the editor's text.
export function lineRange(text, number) {
    let start = 0;
    for (let n = 1; n < number; ++n) {
        const next = text.indexOf("\n", start);
        if (next < 0) return [text.length, text.length];
        start = next + 1;
    }
    const end = text.indexOf("\n", start);
    return [start, end < 0 ? text.length : end];
}
