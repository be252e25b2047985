// Sharing and coming back: the file and the host's grid in a link's fragment
// and in the browser's storage, each read back as untrusted input and
// checked field by field.
import { kEditableBytes, say, state } from "./page.js";
import { setGrid } from "./controls.js";
import { lastFile, openBytes, openFile } from "./files.js";
import { base64url, createAddress, ofBase64url } from "./address.js";

// The longest fragment a link carries: browsers and chat programs keep links
// of this length whole.
const kLinkChars = 64 * 1024;
export const kStored = "boxes-playground";

async function through(stream, bytes) {
    return new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(stream)).arrayBuffer());
}
// Inflates a link's bytes, stopping as soon as they pass `limit`: a link
// may hold a megabyte that inflates to a gigabyte. The inflater makes all
// it can of each piece it is given before it answers, and deflate makes at
// most 1,032 bytes of each, so it is given 1 KB at a time. Returns {bytes},
// or {refused} saying what is wrong.
async function inflate(packed, limit) {
    const stream = new DecompressionStream("deflate-raw");
    const writer = stream.writable.getWriter();
    const reader = stream.readable.getReader();
    let over = false;
    const feeding = (async () => {
        for (let at = 0; at < packed.length && !over; at += 1024) {
            await writer.ready;
            await writer.write(packed.subarray(at, at + 1024));
        }
        if (!over) await writer.close();
    })().catch(() => {});
    const parts = [];
    let size = 0;
    try {
        for (;;) {
            const { done, value } = await reader.read();
            if (done) break;
            size += value.length;
            if (size > limit) {
                over = true;
                await reader.cancel().catch(() => {});
                await feeding;
                return { refused: `the link's file is larger than ${limit >> 20} MB` };
            }
            parts.push(value);
        }
    } catch {
        return { refused: "the link's bytes do not inflate: the link is damaged or cut short" };
    }
    const bytes = new Uint8Array(size);
    let at = 0;
    for (const part of parts) {
        bytes.set(part, at);
        at += part.length;
    }
    return { bytes };
}

// A name a link or the last visit gives the file: a text of at most this
// many characters.
const kNameChars = 255;
const goodName = (name) => typeof name === "string" && name.length > 0 && name.length <= kNameChars;
const goodGrid = (v, high) => Number.isInteger(v) && v >= 0 && v <= high;
// A count in a link as the page writes it: digits, nothing else.
const linkNumber = (text) => (text !== null && /^\d{1,5}$/.test(text) ? Number(text) : NaN);

// The fragment: name, host grid and the file's bytes, deflated. It never
// leaves the browser: a fragment is not sent with a request.
async function linkFragment() {
    const packed = base64url(await through(new CompressionStream("deflate-raw"), state.file.bytes));
    const params = new URLSearchParams({ name: state.path, rows: state.hostRows, cols: state.hostCols });
    return `#${params}&bytes=${packed}`;
}

export async function copyLink() {
    if (!state.file) {
        say("A file too large for the editor is too large for a link: download it instead.", true);
        return;
    }
    const fragment = await linkFragment();
    if (fragment.length > kLinkChars) {
        say(`${state.path} is too large for a link (${Math.round(fragment.length / 1024)} KB compressed, at most ${kLinkChars / 1024} KB): download it instead.`, true);
        return;
    }
    const url = location.href.replace(/#.*$/, "") + fragment;
    address.copied(fragment);
    try {
        await navigator.clipboard.writeText(url);
        say("The link is copied, and in the address bar.");
    } catch {
        say("The link is in the address bar: copy it from there.");
    }
}

// A link is untrusted: what it holds is checked, and what is wrong with it
// is said. A link without a file opens nothing.
export async function fromFragment(hash = location.hash) {
    if (!hash.includes("bytes=")) return false;
    const cannot = (why) => {
        startNotes.push(`The link cannot be opened: ${why}.`);
        return false;
    };
    let params;
    try {
        params = new URLSearchParams(hash.slice(1));
    } catch {
        return cannot("its fragment is not a list of names and values");
    }
    const packed = ofBase64url(params.get("bytes"));
    if (packed === null) return cannot("the link's bytes are not base64url text");
    const rows = params.has("rows") ? linkNumber(params.get("rows")) : state.hostRows;
    const cols = params.has("cols") ? linkNumber(params.get("cols")) : state.hostCols;
    if (!goodGrid(rows, state.layout.maxRows)) return cannot(`the link's rows, "${params.get("rows").slice(0, 20)}", are not a whole number from 0 to ${state.layout.maxRows}`);
    if (!goodGrid(cols, state.layout.rowSlots)) return cannot(`the link's columns, "${params.get("cols").slice(0, 20)}", are not a whole number from 0 to ${state.layout.rowSlots}`);
    const name = params.get("name") ?? "settings.ini";
    if (!goodName(name)) return cannot(`the link's name is empty or longer than ${kNameChars} characters`);
    const inflated = await inflate(packed, kEditableBytes);
    if (inflated.refused) return cannot(inflated.refused);
    openBytes(inflated.bytes, name, "link", "link", hash, { rows, cols });
    return true;
}

// The tab's history and address bar (address.js), on the page's files.
export const address = createAddress({
    current: () => (state.path === "" ? null : {
        bytes: state.file?.bytes ?? null, name: state.path, rows: state.hostRows, cols: state.hostCols,
        source: state.source.kind, disk: state.file ? null : lastFile(),
    }),
    show(entry) {
        if (entry.bytes) {
            openBytes(entry.bytes, entry.name, entry.source, "history", "", entry);
            return;
        }
        setGrid(entry.rows, entry.cols);
        openFile(entry.file, "history");
    },
    // A link opened by navigation says what is wrong with it as at the start.
    async openLink(hash) {
        startNotes.length = 0;
        const opened = await fromFragment(hash);
        if (startNotes.length > 0) say(startNotes.join(" "), true);
        return opened;
    },
    refusedEntry(entry) {
        say(`${entry?.name ?? "That file"} was a file from disk that the page no longer has: open it again.`, true);
    },
});

// The last file (while the editor holds it whole) and grid, for the next visit.
// Kept 300 ms after the last change, so that typing does not write the
// file at every keystroke, and at once when the page is left before then.
let rememberTimer = 0;
export function keep() {
    clearTimeout(rememberTimer);
    rememberTimer = 0;
    try {
        const kept = { rows: state.hostRows, cols: state.hostCols };
        if (state.file) Object.assign(kept, { name: state.path, bytes: base64url(state.file.bytes) });
        localStorage.setItem(kStored, JSON.stringify(kept));
    } catch {
        // Storage full or refused: the next visit starts from the example.
    }
}
export function remember() {
    clearTimeout(rememberTimer);
    rememberTimer = setTimeout(keep, 300);
    address.changed();
}
addEventListener("pagehide", () => rememberTimer && keep());

// What the last visit left, checked field by field: a field that is not as
// the page writes it is left out, with a note. Null when nothing is kept.
let visit;
function fromVisit() {
    if (visit !== undefined) return visit;
    visit = null;
    let text = null;
    try {
        text = localStorage.getItem(kStored);
    } catch {
        return visit;
    }
    if (text === null) return visit;
    let kept;
    try {
        kept = JSON.parse(text);
    } catch {
        kept = undefined;
    }
    if (kept === null || typeof kept !== "object" || Array.isArray(kept)) {
        visitNotes.push("what it kept is not the page's record of a visit");
        return visit;
    }
    visit = {};
    const field = (name, ok, why) => {
        if (!(name in kept)) return;
        if (ok(kept[name])) visit[name] = kept[name];
        else visitNotes.push(`${name} (${why})`);
    };
    field("rows", (v) => goodGrid(v, state.layout.maxRows), `not a whole number from 0 to ${state.layout.maxRows}`);
    field("cols", (v) => goodGrid(v, state.layout.rowSlots), `not a whole number from 0 to ${state.layout.rowSlots}`);
    field("name", goodName, `not a text of 1 to ${kNameChars} characters`);
    field("bytes", (v) => {
        const bytes = ofBase64url(v);
        if (bytes === null || bytes.length > kEditableBytes) return false;
        visit.file = bytes;
        return true;
    }, `not base64url text of at most ${kEditableBytes >> 20} MB`);
    if (!("bytes" in visit)) delete visit.file;
    return visit;
}
const visitNotes = [];
// What was wrong with the link or the last visit, said once the page opens.
export const startNotes = [];

export function fromStorage() {
    const kept = fromVisit();
    if (visitNotes.length > 0) startNotes.push(`From the last visit, left out: ${visitNotes.join("; ")}.`);
    if (!kept) return false;
    setGrid(kept.rows ?? state.schema.default_grid.rows, kept.cols ?? state.schema.default_grid.cols);
    if (!kept.file) return false;
    openBytes(kept.file, kept.name ?? "settings.ini", "visit");
    return true;
}
