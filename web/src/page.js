// What every part of the page shares: its elements, what it has (the
// settings file, the host's grid and the last run), the worker that runs the
// module and the view's client.
import { workerSource } from "playground:worker";
import { viewWorkerSource } from "playground:view-worker";
import { createViewClient } from "./view-client.js";

export const $ = (id) => document.getElementById(id);
// The editor holds files up to this size whole and editable; of a larger
// one it shows this many bytes from the start, read-only, while the module
// reads the whole file from disk.
export const kEditableBytes = 1 << 20;
export const kShownBytes = 256 << 10;

export const view = createViewClient($("view"), viewWorkerSource);
export const worker = new Worker(URL.createObjectURL(new Blob([workerSource], { type: "text/javascript" })));
worker.postMessage({ type: "view", port: view.meshPort }, [view.meshPort]);


// What the page has: the settings file (`file`: its bytes and lines, while the
// editor holds it whole; `disk`: the file on disk otherwise), the host's
// grid, and what the last run made of them.
export const state = {
    ready: false,
    name: "",
    layout: null,
    schema: null,
    page: null,
    path: "",
    // Where the file came from (example, file, link or visit) and whether
    // it has been edited since.
    source: { kind: "example", edited: false },
    file: null,
    disk: null,
    // The host's default grid until the worker is ready, whose schema has it.
    hostRows: 0,
    hostCols: 0,
    explanation: null,
    summary: null,
    run: null,
    setupLine: 0,
    runs: 0,
    // The number of the run whose answer the page shows.
    runShown: 0,
    opens: 0,
    sent: 0,
};

export function element(tag, props = {}, ...children) {
    const node = Object.assign(document.createElement(tag), props);
    for (const child of children) node.append(child);
    return node;
}

export function say(text, error = false) {
    $("message").textContent = text;
    $("message").className = error ? "error" : "";
}
