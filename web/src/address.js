// The tab's history and address bar tell the truth about the file shown:
// every file the page opens is an entry of the browser's history that holds
// the file itself, kept current as it is edited, so that a reload shows
// exactly what was on the screen and Back the file before; and the address
// bar's fragment names the file shown, or is empty.
//
// An edit after Copy link removes the fragment rather than rewriting it: a
// new link costs a compression of the whole file, which a keystroke should
// not, and a link nobody asked for is not one to share; the entry itself
// keeps the edit for a reload.
//
// `page` is what the page does and knows:
//   current()           the file shown: {bytes (null for a file too large to
//                       hold), name, rows, cols, source, disk (the File when
//                       bytes is null)}
//   show(entry)         shows an entry's file as it was, with no new entry
//   openLink(hash)      opens a link's fragment with the checks of the start
//                       and says what is wrong with it; true if it opened
//   refusedEntry(entry) says an entry cannot be shown again (a large file
//                       from disk after a reload)

// How long after the last change the entry is brought up to date; at once
// when the page is left.
const kKeepMs = 300;

export function createAddress(page) {
    // The files from disk too large for an entry, by entry: they last as long
    // as the page.
    const disks = new Map();
    let nextDisk = 1;
    // The bytes the fragment names; null when it names none.
    let named = null;
    let timer = 0;

    const bare = () => location.pathname + location.search;
    const entryOf = () => {
        const file = page.current();
        if (!file) return null;
        const entry = { playground: 1, name: file.name, rows: file.rows, cols: file.cols, source: file.source };
        if (file.bytes) entry.bytes = file.bytes.slice();
        else if (file.disk) {
            const id = nextDisk++;
            disks.set(id, file.disk);
            entry.disk = id;
        }
        return entry;
    };
    // An entry as the page wrote it, checked: the state of an entry is kept
    // by the browser across reloads, and is read as untrusted as a link.
    const entryFrom = (state) => {
        if (state === null || typeof state !== "object" || state.playground !== 1) return null;
        if (typeof state.name !== "string" || state.name.length === 0 || state.name.length > 255) return null;
        if (!Number.isInteger(state.rows) || !Number.isInteger(state.cols)) return null;
        if (state.bytes instanceof Uint8Array) return { ...state, bytes: state.bytes };
        if (Number.isInteger(state.disk)) return { ...state, file: disks.get(state.disk) ?? null };
        return null;
    };
    const sameBytes = (a, b) => a && b && a.length === b.length && a.every((v, i) => v === b[i]);
    // The fragment, if it still names the file shown; else nothing.
    const url = () => (named && sameBytes(named, page.current()?.bytes) ? location.hash : "");

    function keepNow() {
        clearTimeout(timer);
        timer = 0;
        const entry = entryOf();
        if (entry) history.replaceState(entry, "", bare() + url());
    }
    const address = {
        // The file shown changed by an edit: the fragment goes at once if it
        // named the file before, and the entry is brought up to date soon.
        changed() {
            if (named && location.hash !== "" && !sameBytes(named, page.current()?.bytes)) {
                named = null;
                history.replaceState(history.state, "", bare());
            }
            clearTimeout(timer);
            timer = setTimeout(keepNow, kKeepMs);
        },
        // Another file is about to be shown (an example, Open, a drop,
        // Reset): the file shown keeps its entry, as it is now, for Back.
        leaving() {
            if (history.state !== null) keepNow();
        },
        // The new file is shown: a new entry, with no fragment; the first
        // file of the page replaces the entry it started in.
        opened({ first = false } = {}) {
            clearTimeout(timer);
            timer = 0;
            named = null;
            const entry = entryOf();
            if (first || history.state === null) history.replaceState(entry, "", bare());
            else history.pushState(entry, "", bare());
        },
        // A link's file is shown: its entry keeps the fragment, which names it.
        linked() {
            named = page.current()?.bytes?.slice() ?? null;
            const entry = entryOf();
            history.replaceState(entry, "", bare() + location.hash);
        },
        // Copy link wrote `fragment`: it names the file shown now.
        copied(fragment) {
            named = page.current()?.bytes?.slice() ?? null;
            const entry = entryOf();
            history.replaceState(entry, "", bare() + fragment);
        },
        // The entry the page starts in, if it is one the page wrote: a
        // reload, or Back from another page.
        startEntry: () => entryFrom(history.state),
        keepNow,
    };

    // Back, Forward, and a link pasted into the address bar. Going through
    // the history gives an entry with its file; a new fragment typed or
    // pasted gives an entry without, and is opened as a link.
    let busy = Promise.resolve();
    async function navigated() {
        const state = history.state;
        if (state !== null) {
            const entry = entryFrom(state);
            if (!entry) return;
            if (entry.disk && !entry.file) {
                page.refusedEntry(entry);
                return;
            }
            named = location.hash.includes("bytes=") ? entry.bytes ?? null : null;
            page.show(entry);
            return;
        }
        if (!location.hash.includes("bytes=")) {
            // A fragment that is no link: the file shown stays, and the
            // entry holds it.
            keepNow();
            return;
        }
        const before = entryOf();
        if (await page.openLink(location.hash)) {
            address.linked();
        } else if (before) {
            // The link's file is not shown: the entry is the file that is,
            // and the address names nothing.
            named = null;
            history.replaceState(before, "", bare());
        }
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
    addEventListener("pagehide", () => timer && keepNow());
    return address;
}
