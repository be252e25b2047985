// The tab's history and address bar tell the truth about the file shown:
// every file the page opens is an entry of the browser's history, whose file
// the tab keeps, current as it is edited, so that a reload shows exactly what
// was on the screen and Back the file before; and the address bar's fragment
// names the file shown, or is empty.
//
// An edit after Copy link removes the fragment rather than rewriting it: a
// new link costs a compression of the whole file, which a keystroke should
// not, and a link nobody asked for is not one to share; the tab keeps the
// edit for a reload.
//
// `page` is what the page does and knows:
//   current()           the file shown: {bytes (null for a file too large to
//                       hold), name, rows, cols, source, disk (the File when
//                       bytes is null)}
//   show(entry)         shows an entry's file as it was, with no new entry
//   openLink(hash)      opens a link's fragment with the checks of the start
//                       and says what is wrong with it; true if it opened
//   refusedEntry(entry) says an entry's file is no longer there (a large
//                       file from disk after a reload); the file shown stays

// How long after the last change the entry's file is kept; at once when
// the page is left or another entry is shown.
const kKeepMs = 300;
// The tab's own storage: each entry's file under its number. The browser
// keeps it across reloads, for this tab only, so another tab never writes
// it; what it holds is read back as untrusted as a link.
import { bytesOfBase64 } from "./wasm.js";

const kEntry = "boxes-playground-entry-";
const kNext = "boxes-playground-next-entry";

// base64url, as a link or the browser's storage holds bytes.
export const base64url = (bytes) => {
    let binary = "";
    for (let i = 0; i < bytes.length; i += 8192) binary += String.fromCharCode(...bytes.subarray(i, i + 8192));
    return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
};
// The bytes of base64url text: null for text that is not base64url.
export const ofBase64url = (text) => {
    if (typeof text !== "string" || !/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) return null;
    return bytesOfBase64(text.replace(/-/g, "+").replace(/_/g, "/") + "=".repeat((4 - (text.length % 4)) % 4));
};

export function createAddress(page) {
    // The files from disk too large to keep, by entry: they last as long as
    // the page.
    const disks = new Map();
    // The file and grid the fragment names ({bytes, rows, cols}); null when
    // it names none.
    let named = null;
    let timer = 0;
    // The number of the entry shown.
    let shown = 0;

    const bare = () => location.pathname + location.search;
    const session = {
        get: (key) => {
            try {
                return sessionStorage.getItem(key);
            } catch {
                return null;
            }
        },
        set: (key, value) => {
            try {
                sessionStorage.setItem(key, value);
                return true;
            } catch {
                return false;
            }
        },
    };
    function newEntry() {
        const next = Number(session.get(kNext));
        const id = Number.isSafeInteger(next) && next > 0 ? next : 1;
        session.set(kNext, String(id + 1));
        return id;
    }
    // The file shown, kept as entry `id`'s. When the tab's storage is full,
    // the oldest entries' files go first.
    function keepAs(id) {
        const file = page.current();
        if (!file || !id) return;
        const kept = { name: file.name, rows: file.rows, cols: file.cols, source: file.source };
        if (file.bytes) kept.bytes = base64url(file.bytes);
        else if (file.disk) disks.set(id, file.disk);
        const text = JSON.stringify(kept);
        for (let oldest = 1; !session.set(kEntry + id, text) && oldest < id; ++oldest) {
            try {
                sessionStorage.removeItem(kEntry + oldest);
            } catch {
                return;
            }
        }
    }
    // Entry `id`'s file, checked field by field; null when the page does not
    // have it.
    function entryOf(id) {
        let kept;
        try {
            kept = JSON.parse(session.get(kEntry + id));
        } catch {
            return null;
        }
        if (kept === null || typeof kept !== "object") return null;
        if (typeof kept.name !== "string" || kept.name.length === 0 || kept.name.length > 255) return null;
        if (!Number.isInteger(kept.rows) || !Number.isInteger(kept.cols)) return null;
        const source = ["example", "file", "link", "visit"].includes(kept.source) ? kept.source : "file";
        const entry = { name: kept.name, rows: kept.rows, cols: kept.cols, source };
        if ("bytes" in kept) {
            entry.bytes = ofBase64url(kept.bytes);
            return entry.bytes ? entry : null;
        }
        entry.file = disks.get(id) ?? null;
        return entry;
    }
    const idOf = (state) => (state !== null && typeof state === "object" && Number.isSafeInteger(state.playgroundEntry) && state.playgroundEntry > 0 ? state.playgroundEntry : 0);
    const sameBytes = (a, b) => Boolean(a && b && a.length === b.length && a.every((v, i) => v === b[i]));
    const snapshot = (file) => (file?.bytes ? { bytes: file.bytes.slice(), rows: file.rows, cols: file.cols } : null);
    const names = (file) => Boolean(named && file && sameBytes(named.bytes, file.bytes) && named.rows === file.rows && named.cols === file.cols);

    function keepNow() {
        clearTimeout(timer);
        timer = 0;
        keepAs(shown);
    }
    const address = {
        // The file shown changed by an edit: the fragment goes at once if it
        // named the file before, and the entry keeps the file soon.
        changed() {
            if (named && !names(page.current())) {
                named = null;
                if (location.hash !== "") history.replaceState(history.state, "", bare());
            }
            clearTimeout(timer);
            timer = setTimeout(keepNow, kKeepMs);
        },
        // Another file is about to be shown: the one shown keeps its entry,
        // as it is now, for Back.
        leaving: keepNow,
        // A new file is shown: a new entry, with no fragment (the first file
        // of a page takes the entry the page started in).
        opened({ first = false } = {}) {
            named = null;
            const id = newEntry();
            if (first || shown === 0) history.replaceState({ playgroundEntry: id }, "", bare());
            else history.pushState({ playgroundEntry: id }, "", bare());
            shown = id;
            keepNow();
        },
        // A link's file is shown: the entry the link's navigation made (or
        // the page started in) keeps its fragment, `hash`, which names it.
        linked(hash) {
            named = snapshot(page.current());
            shown = newEntry();
            // A link opened without a navigation of its own gets a new entry.
            if (history.state === null) history.replaceState({ playgroundEntry: shown }, "", bare() + hash);
            else history.pushState({ playgroundEntry: shown }, "", bare() + hash);
            keepNow();
        },
        // Copy link wrote `fragment`: it names the file shown now.
        copied(fragment) {
            named = snapshot(page.current());
            history.replaceState({ playgroundEntry: shown }, "", bare() + fragment);
        },
        // The entry the page starts in, if this tab kept its file: a reload,
        // or Back from another page. It is then the entry shown.
        startEntry() {
            const id = idOf(history.state);
            const entry = id ? entryOf(id) : null;
            if (entry && (entry.bytes || entry.file)) {
                shown = id;
                if (entry.bytes && location.hash.includes("bytes=")) named = snapshot(entry);
                return entry;
            }
            return null;
        },
        keepNow,
    };

    // Back, Forward, and a link pasted into the address bar. Going through
    // the history gives an entry this tab numbered; a fragment typed or
    // pasted gives one without a number, opened as a link.
    let busy = Promise.resolve();
    async function navigated() {
        // The file that was shown keeps its entry, with its last edits.
        keepNow();
        const id = idOf(history.state);
        if (id) {
            const entry = entryOf(id);
            if (!entry || (!entry.bytes && !entry.file)) {
                // The tab no longer has the file: the entry takes the one shown.
                page.refusedEntry(entry);
                shown = id;
                named = null;
                history.replaceState(history.state, "", bare());
                keepNow();
                return;
            }
            shown = id;
            named = entry.bytes && location.hash.includes("bytes=") ? snapshot(entry) : null;
            page.show(entry);
            return;
        }
        if (location.hash.includes("bytes=") && (await page.openLink(location.hash))) return;
        // No link, or one that did not open: the file shown stays, in an
        // entry of its own, and the address names nothing.
        named = null;
        shown = newEntry();
        history.replaceState({ playgroundEntry: shown }, "", bare());
        keepNow();
    }
    const queue = () => (busy = busy.then(navigated, navigated));
    // A fragment typed into the address bar, and Back or Forward between
    // entries whose fragments differ, come as popstate and then hashchange:
    // the second is the same navigation.
    let popped = false;
    addEventListener("popstate", () => {
        popped = true;
        queue();
    });
    addEventListener("hashchange", () => {
        if (!popped) queue();
        popped = false;
    });
    addEventListener("pagehide", keepNow);
    return address;
}
