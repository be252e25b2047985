// The playground page's wiring: the settings editor and its controls, the
// view, the explanation and the summary, all from the module's own code
// compiled to WebAssembly, which runs in a worker. The page keeps the
// settings file's bytes; an edit changes only the bytes of the lines it
// touches. The controls are built from the module's schema.
import { examples } from "playground:examples";
import { codePage } from "./settings-text.js";
import { $, element, say, state, view, worker } from "./page.js";
import { editor, movedWindow, selectLine, setSyntax } from "./editor.js";
import { failed, keystrokes, ran, running, showProgress } from "./runs.js";
import { buildControls, hostField, queued, setGrid } from "./controls.js";
import { lastFile, openBytes, openChosen, openExample, openFile, opened } from "./files.js";
import { download, explanationJson, stem } from "./downloads.js";
import { address, copyLink, fromFragment, fromStorage, kStored, startNotes } from "./links.js";

function started(message) {
    state.name = message.name;
    state.layout = message.layout;
    state.schema = message.schema;
    state.hostRows = message.schema.default_grid.rows;
    state.hostCols = message.schema.default_grid.cols;
    $("host-rows").value = state.hostRows;
    $("host-cols").value = state.hostCols;
    state.page = codePage(message.schema.windows_1252_high, message.syntax);
    setSyntax(message.syntax);
    $("module-name").textContent = message.name;
    // The tab says what the heading says: one name for the page.
    document.title = $("page-name").textContent;
    buildControls(message.schema);
    const usual = hostField($("host-rows"), 0, () => state.layout.maxRows, () => state.hostRows, (v) => (state.hostRows = v));
    hostField($("host-cols"), 0, () => state.layout.rowSlots, () => state.hostCols, (v) => (state.hostCols = v));
    $("host-note").textContent = usual();
    $("examples").append(element("option", { value: "current", disabled: true }));
    examples.forEach((e, i) => $("examples").append(element("option", { value: String(i), textContent: e.name })));
    state.ready = true;
    // A reload, or Back from another page, shows the tab's own entry as it
    // was; else a link, the last visit or the first example.
    const entry = address.startEntry();
    if (entry) {
        setGrid(entry.rows, entry.cols);
        if (entry.bytes) openBytes(entry.bytes, entry.name, entry.source, "history");
        else openFile(entry.file, "history");
        return;
    }
    fromFragment().then((linked) => {
        if (!linked && !fromStorage()) openExample(0);
        if (startNotes.length > 0) say(startNotes.join(" "), true);
    });
}

worker.onmessage = ({ data }) => {
    if (data.type === "ready") started(data);
    else if (data.type === "ran") ran(data);
    else if (data.type === "opened") opened(data);
    else if (data.type === "obj") download(new Blob([data.text], { type: "text/plain" }), `${stem()}.obj`);
    else if (data.type === "glb") download(new Blob([data.bytes], { type: "model/gltf-binary" }), `${stem()}.glb`);
    else if (data.type === "error") failed(data);
    else if (data.type === "progress") showProgress(data);
    else if (data.type === "window") movedWindow(data);
};
worker.onerror = (e) => say(`The module could not start: ${e.message}`, true);

$("open").addEventListener("click", () => $("open-file").click());
$("open-file").addEventListener("change", (event) => {
    if (event.target.files.length > 0) {
        openChosen(event.target.files[0]);
    }
    event.target.value = "";
});
document.addEventListener("dragover", (event) => {
    event.preventDefault();
    document.body.classList.add("dragging");
});
document.addEventListener("dragleave", () => document.body.classList.remove("dragging"));
document.addEventListener("drop", (event) => {
    event.preventDefault();
    document.body.classList.remove("dragging");
    if (event.dataTransfer.files.length > 0) {
        openChosen(event.dataTransfer.files[0]);
    }
});
$("examples").addEventListener("change", (event) => event.target.value !== "current" && openExample(Number(event.target.value)));
$("reset").addEventListener("click", () => {
    localStorage.removeItem(kStored);
    openExample(0, state.schema.default_grid);
});
$("copy-link").addEventListener("click", () => copyLink());
$("fit").addEventListener("click", () => view.fit());
$("edges").addEventListener("change", (event) => view.edges(event.target.checked));
$("download-settings").addEventListener("click", () => download(state.file ? new Blob([state.file.bytes]) : lastFile(), state.path));
$("download-json").addEventListener("click", () => download(new Blob([explanationJson()], { type: "application/json" }), `${stem()}.json`));
$("download-obj").addEventListener("click", () => worker.postMessage({ type: "obj" }));
$("download-glb").addEventListener("click", () => worker.postMessage({ type: "glb" }));
$("download-png").addEventListener("click", () => view.png((blob) => download(blob, `${stem()}.png`)));

// For the browser test: what the page shows, as data, and how long a
// keystroke took to reach the screen.
window.playground = {
    state, view, editor, selectLine, openFile, setGrid,
    // A link's fragment as the page reads it at the start, without the
    // browser's navigation, which is slow for a long link.
    openLink: async (hash) => {
        startNotes.length = 0;
        const opened = await fromFragment(hash);
        say(startNotes.join(" "), startNotes.length > 0);
        return opened;
    }, keystrokes, lastFile,
    idle: () => state.ready && !running.inFlight && !running.pending && queued.size === 0 && view.idle(),
};
