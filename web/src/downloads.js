// Downloads: a blob saved under a name, and the explanation as the document
// gridhost --explain --json writes.
import { element, state } from "./page.js";

export function download(blob, name) {
    const link = element("a", { href: URL.createObjectURL(blob), download: name });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

export const stem = () => state.path.replace(/\.[^.]*$/, "") || "settings";

// The document gridhost --explain --json writes for the same file and grid;
// where gridhost names the module's path, the page names its file.
export function explanationJson() {
    const r = state.run;
    const doc = {
        module: "boxes.wasm",
        name: state.name,
        host_grid: { rows: state.hostRows, cols: state.hostCols, allocated_rows: r.allocRows },
        kind: r.kind,
        grid: state.summary.grid,
        faces: state.summary.faces,
        module_version: null,
        bounds: state.summary.bounds,
        ...state.explanation,
        outputs: {},
    };
    return JSON.stringify(doc, null, 2) + "\n";
}
