// Opening a settings file: an example, bytes from a link or the last visit,
// or a file from disk, which the editor holds whole or shows a window of.
import { examples } from "playground:examples";
import { bytesOfBase64 } from "./wasm.js";
import { fileText, openSettings } from "./settings-text.js";
import { $, kEditableBytes, kShownBytes, say, state, worker } from "./page.js";
import { showText, shownText } from "./editor.js";
import { requestRun, running } from "./runs.js";
import { newFile, setGrid } from "./controls.js";
import { address } from "./links.js";

// The menu's first entry says where the file came from, and whether it has
// been edited; every example stays below it, so that choosing one, even the
// one the file came from, opens it.
const kSources = { example: "example", file: "file", link: "link", visit: "last visit" };
export function showSource() {
    const current = $("examples").options[0];
    current.textContent = `${kSources[state.source.kind]}: ${state.path}${state.source.edited ? " (edited)" : ""}`;
    $("examples").value = "current";
}

// A file switch, of any kind, as the tab's history has it: "new" (an
// example, Open, a drop, Reset, the last visit) is an entry of its own,
// "link" takes the entry of the link's navigation, "history" is Back,
// Forward or a reload, whose entry is already there.
function leaving(how) {
    if (how !== "history") address.leaving();
}
function arrived(how, hash) {
    if (how === "new") address.opened();
    else if (how === "link") address.linked(hash);
}

// A new file: every field starts afresh, and what was said of the old one goes.
function switched() {
    newFile();
    say("");
}

// `hash`: for a link, its fragment. `grid` ({rows, cols}): the host grid
// the file opens at, when it comes with the file (Reset, a link); it is set
// only once the file left has kept its entry, with the grid it was shown at.
export function openBytes(bytes, path, source = "file", how = "new", hash = "", grid = null) {
    leaving(how);
    if (grid) setGrid(grid.rows, grid.cols);
    switched();
    state.opens += 1;
    state.source = { kind: source, edited: false };
    state.file = openSettings(bytes, state.page);
    state.disk = null;
    state.path = path;
    $("file-name").textContent = path;
    $("editor-note").hidden = true;
    showText(fileText(state.file), true);
    showSource();
    running.fitOnce = true;
    requestRun(true);
    arrived(how, hash);
}

// The last file opened from disk, which the download of the settings gives
// back while the editor does not hold it.
let diskFile = null;
export const lastFile = () => diskFile;
// A file the person chose, from the file dialog or dropped on the page.
export function openChosen(file) {
    diskFile = file;
    openFile(file);
}

// How the file being read from disk comes: a new entry, or one of the
// tab's history.
let readingHow = "new";
export function openFile(file, how = "new") {
    readingHow = how;
    diskFile = file;
    say(`opening ${file.name} (${file.size} bytes)…`);
    worker.postMessage({ type: "file", file, editable: kEditableBytes });
}

export function opened({ path, size, whole, head, failed }) {
    const how = readingHow;
    readingHow = "new";
    const unreadable = failed && head.length === 0 && size > 0;
    const unread = () => unreadable && say(`${path} cannot be read (${failed}): the module reads such a file as having no settings.`, true);
    if (whole) {
        openBytes(head, path, "file", how);
        unread();
        return;
    }
    leaving(how);
    switched();
    unread();
    state.opens += 1;
    state.file = null;
    head = head.subarray(0, kShownBytes);
    state.disk = { size, shown: head.length, first: 1 };
    state.source = { kind: "file", edited: false };
    state.path = path;
    $("file-name").textContent = path;
    const note = $("editor-note");
    note.hidden = unreadable;
    note.textContent = `${path} is ${size.toLocaleString("en")} bytes: the editor shows its first ${head.length.toLocaleString("en")} bytes, read-only. The module, the explanation and the view read the whole file.`;
    showText(shownText(head), false);
    showSource();
    running.fitOnce = true;
    requestRun();
    arrived(how);
}

export function openExample(index, grid = null) {
    const example = examples[index];
    openBytes(bytesOfBase64(example.base64), example.name, "example", "new", "", grid);
}
