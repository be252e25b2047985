// The settings file as the editor shows it and as the module reads it. The
// bytes are what the module runs on and what the page hands out; the editor
// shows them decoded, and an edit replaces only the bytes of the lines it
// changes, in the file's encoding and with each line's own line end. Every
// other byte stays as it came: a mark, NULs, an odd last byte, a lone
// surrogate, a line end of another kind. How a line reads is never decided
// here: that is the module's reader, through the explanation.
//
// Lines end where the reader's do, and a file is UTF-16LE after the reader's
// mark (an odd last byte is one more unit, with a zero high byte, as the
// reader takes it); any other file is Windows-1252 text, decoded by the
// module's own table. Both come from the module (the schema's
// windows_1252_high, and the reader's syntax).

// The code page from the Unicode of the bytes 0x80 .. 0xFF (the unit of each
// byte, and the byte of each unit: '?' for a unit it lacks), with the
// reader's line ends and mark (`syntax`, the explanation module's
// readerSyntax).
export function codePage(high, syntax) {
    const units = new Uint16Array(256);
    for (let b = 0; b < 128; ++b) units[b] = b;
    high.forEach((unit, i) => (units[128 + i] = unit));
    const bytes = new Map();
    units.forEach((unit, b) => bytes.has(unit) || bytes.set(unit, b));
    return { units, bytes, lineEnds: new Set(syntax.line_ends), pair: syntax.pair, mark: syntax.utf16le_mark };
}

// The file's form and its lines: for line i (0-based), its text's units run
// over bytes [start[i], end[i]) and its line end over [end[i], next[i]).
function indexLines(bytes, page) {
    const { lineEnds, pair, mark } = page;
    const utf16 = bytes.length >= 2 && bytes[0] === mark[0] && bytes[1] === mark[1];
    const step = utf16 ? 2 : 1;
    const unitAt = utf16 ? (i) => bytes[i] | ((bytes[i + 1] ?? 0) << 8) : (i) => bytes[i];
    const start = [];
    const end = [];
    const next = [];
    let lineStart = utf16 ? 2 : 0;
    let i = lineStart;
    while (i < bytes.length) {
        const unit = unitAt(i);
        if (lineEnds.has(unit)) {
            start.push(lineStart);
            end.push(i);
            i += step;
            if (unit === pair[0] && i + step <= bytes.length && unitAt(i) === pair[1]) i += step;
            next.push(i);
            lineStart = i;
        } else {
            i += step;
        }
    }
    start.push(lineStart);
    end.push(bytes.length);
    next.push(bytes.length);
    return { utf16, unitAt, step, start, end, next };
}

// The settings file: its bytes, its lines, and their text.
export function openSettings(bytes, page) {
    return { bytes, page, ...indexLines(bytes, page) };
}

// The text of line i (0-based), decoded.
export function lineText(file, i) {
    const { bytes, utf16, unitAt, step } = file;
    const units = [];
    for (let at = file.start[i]; at < file.end[i]; at += step) units.push(utf16 ? unitAt(at) : file.page.units[bytes[at]]);
    let text = "";
    for (let k = 0; k < units.length; k += 8192) text += String.fromCharCode(...units.slice(k, k + 8192));
    return text;
}

export const lineCount = (file) => file.start.length;

// The whole text, each line with its own line end, as the editor takes it.
export function fileText(file) {
    const parts = [];
    for (let i = 0; i < lineCount(file); ++i) {
        parts.push(lineText(file, i));
        const eol = file.next[i] - file.end[i];
        if (eol > 0) parts.push(eol === file.step ? String.fromCharCode(file.unitAt(file.end[i])) : String.fromCharCode(...file.page.pair));
    }
    return parts.join("");
}

// A text (no line ends in it) as bytes of the file's encoding.
function encode(file, text) {
    if (file.utf16) {
        const out = new Uint8Array(2 * text.length);
        for (let k = 0; k < text.length; ++k) {
            const unit = text.charCodeAt(k);
            out[2 * k] = unit & 0xff;
            out[2 * k + 1] = unit >> 8;
        }
        return out;
    }
    const out = new Uint8Array(text.length);
    for (let k = 0; k < text.length; ++k) out[k] = file.page.bytes.get(text.charCodeAt(k)) ?? 0x3f;
    return out;
}

// The line end new lines take near line i: its own, the one before it, or
// the file's first; LF in a file that has none.
function lineEndNear(file, i) {
    for (const k of [i, i - 1]) {
        if (k >= 0 && k < lineCount(file) && file.next[k] > file.end[k]) return file.bytes.subarray(file.end[k], file.next[k]);
    }
    for (let k = 0; k < lineCount(file); ++k) if (file.next[k] > file.end[k]) return file.bytes.subarray(file.end[k], file.next[k]);
    return encode(file, "\n");
}

function concat(parts) {
    const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) {
        out.set(p, at);
        at += p.length;
    }
    return out;
}

// The file with lines [from, to) (0-based) replaced by `lines` (texts, no
// line ends). Lines that come out the same at either end keep their bytes;
// of the rest, the text is encoded anew, the last one keeps its line end, and
// new lines take the line end of their neighbour.
export function replaceLines(file, from, to, lines) {
    let a = from;
    let b = to;
    let first = 0;
    let last = lines.length;
    while (a < b && first < last && lineText(file, a) === lines[first]) ++a, ++first;
    while (a < b && first < last && lineText(file, b - 1) === lines[last - 1]) --b, --last;
    const fresh = lines.slice(first, last);
    if (a === b && fresh.length === 0) return file;
    const eol = lineEndNear(file, a);
    const body = [];
    fresh.forEach((text, k) => {
        if (k > 0) body.push(eol);
        body.push(encode(file, text));
    });
    const { bytes } = file;
    let head;
    let tail;
    if (a < b) {
        if (fresh.length > 0) {
            // Line a's start to line b-1's text end; b-1's line end stays.
            head = bytes.subarray(0, file.start[a]);
            tail = bytes.subarray(file.end[b - 1]);
        } else if (b < lineCount(file)) {
            // Whole lines go, with their line ends.
            head = bytes.subarray(0, file.start[a]);
            tail = bytes.subarray(file.start[b]);
        } else {
            // The last lines go, with the line end before them.
            head = bytes.subarray(0, a > 0 ? file.end[a - 1] : file.start[a]);
            tail = bytes.subarray(bytes.length);
        }
    } else if (a < lineCount(file)) {
        // New lines before line a, each with its line end.
        head = bytes.subarray(0, file.start[a]);
        tail = bytes.subarray(file.start[a]);
        body.push(eol);
    } else {
        // New lines after the last line, which had no line end. An odd last
        // byte of a UTF-16LE file becomes a whole unit first, as the reader
        // takes it, so that the new units stay aligned.
        head = file.utf16 && bytes.length % 2 === 1 ? concat([bytes, new Uint8Array(1)]) : bytes;
        tail = bytes.subarray(bytes.length);
        body.unshift(eol);
    }
    return openSettings(concat([head, ...body, tail]), file.page);
}

// The change that sets `key`'s line to "key=value", as [from, to, lines] for
// replaceLines: the line the module took the key from (`keyLine`, 1-based; 0
// when it found none) is rewritten; otherwise the line goes right after the
// first [Setup] header (`setupLine`), or, in a file without one, into a new
// [Setup] section at the end.
export function keyLineChange(file, key, value, keyLine, setupLine, section = "Setup") {
    const entry = `${key}=${value}`;
    const count = lineCount(file);
    if (keyLine > 0 && keyLine <= count) return [keyLine - 1, keyLine, [entry]];
    if (setupLine > 0 && setupLine <= count) return [setupLine, setupLine, [entry]];
    const lastEmpty = lineText(file, count - 1) === "";
    if (lastEmpty && count === 1) return [0, 1, [`[${section}]`, entry, ""]];
    if (lastEmpty) return [count - 1, count - 1, [`[${section}]`, entry]];
    return [count, count, [`[${section}]`, entry, ""]];
}

// The reader's syntax (the explanation module's readerSyntax) as lineParts
// takes it.
export function readerSyntax(syntax) {
    return { blank: new Set(syntax.blank), comment: syntax.comment, header: syntax.header_open, equals: String.fromCharCode(syntax.equals) };
}

// A line's parts as the reader tells them apart, for the highlighter:
// [kind, from, to] for each part that is not empty, kind being "comment"
// or "heading" (the whole line, by its first unit after white space), or
// "propertyName", "operator" and "string" (the key, up to the first
// equals sign, the sign, and the value).
export function lineParts(text, syntax) {
    let first = 0;
    while (first < text.length && syntax.blank.has(text.charCodeAt(first))) ++first;
    const unit = text.charCodeAt(first);
    if (unit === syntax.comment) return [["comment", 0, text.length]];
    if (unit === syntax.header) return [["heading", 0, text.length]];
    const equals = text.indexOf(syntax.equals);
    const parts = equals < 0 ? [["propertyName", 0, text.length]]
        : [["propertyName", 0, equals], ["operator", equals, equals + 1], ["string", equals + 1, text.length]];
    return parts.filter(([, from, to]) => from < to);
}
