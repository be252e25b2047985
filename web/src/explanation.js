// The explanation as the page lays it out: gridhost --explain's words as
// tables and lists, each line it names a button that selects the line.
import { $, element, state } from "./page.js";
import { selectLine } from "./editor.js";

// A sentence of the explanation's words that may name a line of the file
// ({before, at, after, line}): its text, with the words that name the line
// ("line 4") a button that selects it.
function sentence({ before, at, after, line }) {
    if (!at) return [before + after];
    const link = element("button", { type: "button", className: "line", textContent: at, title: "Select this line in the editor" });
    link.dataset.line = line;
    link.addEventListener("click", () => selectLine(line));
    return [before, link, after].filter((part) => part !== "");
}

// A table in a box of its own that scrolls sideways when the table is
// wider than the panel, since no word of it is broken; it can be scrolled
// from the keyboard.
function scrolling(table, label) {
    const box = element("div", { className: "table-scroll", tabIndex: 0 }, table);
    box.setAttribute("role", "region");
    box.setAttribute("aria-label", label);
    return box;
}

// The explanation in the words gridhost --explain says it (`words`, from
// the module's explanation code), laid out as tables and lists; `doc` (the
// facts as gridhost --json gives them) only marks which values are defaults.
// Every line gridhost prints under its explanation's heading is here,
// whole, apart from the names of its parts.
export function showExplanation(doc, words) {
    const box = $("explanation");
    box.replaceChildren();
    box.append(element("p", { id: "file" }, element("span", { className: "label", textContent: "file" }), " ", words.file));

    const keys = element("table", { id: "keys" });
    keys.append(element("tr", {}, ...["Key", "Value", "Why"].map((t) => element("th", { textContent: t }))));
    for (const k of words.keys) {
        const why = element("td", {}, ...sentence(k.source));
        if (doc.keys[k.key]?.default) why.className = "default";
        if (k.windows) why.append(element("div", {}, ...sentence(k.windows)));
        const row = element("tr", {}, element("td", { textContent: k.key }), element("td", { textContent: k.value }), why);
        row.dataset.key = k.key;
        keys.append(row);
    }
    box.append(scrolling(keys, "Keys"));

    box.append(element("h3", { textContent: `Warnings (${words.warnings.length})` }));
    const warnings = element("ul", { className: "warnings", id: "warnings" });
    for (const w of words.warnings) {
        const item = element("li", {}, ...sentence(w));
        item.dataset.line = w.line ?? "";
        warnings.append(item);
    }
    if (words.warnings.length === 0) warnings.append(element("li", { textContent: "none" }));
    box.append(warnings);

    box.append(element("h3", { textContent: "Layout" }));
    box.append(element("p", { textContent: words.span }));
    const kinds = element("table", { id: "layout" });
    kinds.append(element("tr", {}, ...["Kind", "Shapes"].map((t) => element("th", { textContent: t }))));
    words.kinds.forEach((k, i) => {
        const swatch = element("span", { className: "swatch" });
        swatch.style.background = state.schema.kinds[i].colour;
        kinds.append(element("tr", {}, element("td", {}, swatch, k.kind), element("td", { textContent: k.counts })));
    });
    const filler = element("span", { className: "swatch" });
    filler.style.background = state.schema.filler_colour;
    kinds.append(element("tr", {}, element("td", { colSpan: 2 }, filler, "joins and the origin's columns")));
    box.append(scrolling(kinds, "Layout by kind"));
    if (words.stopped) box.append(element("p", { id: "stopped", textContent: words.stopped }));
    if (words.level_advice) box.append(element("p", { textContent: words.level_advice }));
    const rows = element("ul", { className: "warnings" });
    for (const row of words.rows) rows.append(element("li", { textContent: row }));
    box.append(rows);
    box.append(element("p", { textContent: words.origin }));
}
