// The settings editor and its highlighter: the file's text as the reader
// tells its parts apart, an edit of the text as the same edit of the file's
// bytes, the window into a file too large to edit, and the run's warnings on
// their lines.
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { HighlightStyle, StreamLanguage, syntaxHighlighting } from "@codemirror/language";
import { forEachDiagnostic, lintGutter, lintKeymap, setDiagnostics } from "@codemirror/lint";
import { highlightSelectionMatches, search, searchKeymap } from "@codemirror/search";
import { Compartment, EditorSelection, EditorState, Transaction } from "@codemirror/state";
import { drawSelection, EditorView, highlightActiveLine, highlightActiveLineGutter, highlightSpecialChars, keymap, lineNumbers } from "@codemirror/view";
import { tags } from "@lezer/highlight";
import { fileText, lineParts, openSettings, readerSyntax, replaceLines } from "./settings-text.js";
import { $, kShownBytes, say, state, worker } from "./page.js";
import { followChanges } from "./controls.js";
import { showSource } from "./files.js";
import { requestRun } from "./runs.js";

// The reader's syntax, from the module once the worker is ready. Until then
// nothing is coloured.
let syntax = null;
export function setSyntax(s) {
    syntax = readerSyntax(s);
}

// Sections, keys, values and comments, as the reader tells them apart: each
// line's parts (lineParts), one token each.
const iniLanguage = StreamLanguage.define({
    name: "ini",
    startState: () => ({ parts: [], next: 0 }),
    token(stream, s) {
        if (stream.sol()) {
            s.parts = syntax ? lineParts(stream.string, syntax) : [];
            s.next = 0;
        }
        const part = s.parts[s.next++];
        if (!part) {
            stream.skipToEnd();
            return null;
        }
        stream.pos = part[2];
        return part[0];
    },
});
const iniHighlight = HighlightStyle.define([
    { tag: tags.comment, color: "var(--tok-comment)", fontStyle: "italic" },
    { tag: tags.heading, color: "var(--tok-heading)", fontWeight: "bold" },
    { tag: tags.propertyName, color: "var(--tok-key)" },
    { tag: tags.operator, color: "var(--tok-operator)" },
    { tag: tags.string, color: "var(--tok-value)" },
]);
const editorTheme = EditorView.theme({
    "&": { height: "100%", backgroundColor: "var(--panel)", color: "var(--text)" },
    ".cm-scroller": { fontFamily: 'ui-monospace, "DejaVu Sans Mono", monospace', lineHeight: "1.45" },
    ".cm-gutters": { backgroundColor: "var(--gutter)", color: "var(--gutter-text)", borderRight: "1px solid var(--line)" },
    ".cm-activeLine": { backgroundColor: "var(--active-line)" },
    ".cm-activeLineGutter": { backgroundColor: "var(--active-line)" },
    "&.cm-focused .cm-selectionBackground, .cm-selectionBackground, ::selection": { backgroundColor: "var(--selection) !important" },
    ".cm-cursor": { borderLeftColor: "var(--text)" },
    ".cm-panels": { backgroundColor: "var(--panel)", color: "var(--text)" },
    ".cm-tooltip": { backgroundColor: "var(--panel)", color: "var(--text)" },
});

const readOnly = new Compartment();
// The line numbers: of a window into a large file, they count from the
// window's first line.
const numbering = new Compartment();
const numbers = (first) => lineNumbers(first > 1 ? { formatNumber: (n) => String(n + first - 1) } : {});
// Marks a change the page made itself: a new file, not an edit.
const loading = Transaction.userEvent.of("load");

export const editor = new EditorView({
    parent: $("editor"),
    state: EditorState.create({
        doc: "",
        extensions: [
            numbering.of(numbers(1)), highlightActiveLineGutter(), highlightSpecialChars(), history(), drawSelection(),
            highlightActiveLine(), highlightSelectionMatches(), search({ top: true }), lintGutter(),
            iniLanguage, syntaxHighlighting(iniHighlight), editorTheme, readOnly.of(EditorState.readOnly.of(false)),
            keymap.of([...defaultKeymap, ...historyKeymap, ...searchKeymap, ...lintKeymap]),
            EditorView.contentAttributes.of({ "aria-label": "Settings file", tabindex: "0" }),
            EditorView.updateListener.of((update) => {
                if (update.docChanged) followChanges(update);
                if (update.docChanged && !update.transactions.some((t) => t.isUserEvent("load"))) edited(update);
            }),
        ],
    }),
});

// An edit of the editor's text becomes the same edit of the file's bytes:
// the lines it touched, and nothing else.
function edited(update) {
    let fromA = Infinity, toA = -1, fromB = Infinity, toB = -1;
    update.changes.iterChangedRanges((fa, ta, fb, tb) => {
        fromA = Math.min(fromA, fa);
        toA = Math.max(toA, ta);
        fromB = Math.min(fromB, fb);
        toB = Math.max(toB, tb);
    });
    const before = update.startState.doc;
    const after = update.state.doc;
    const first = after.lineAt(fromB).number;
    const last = after.lineAt(toB).number;
    const lines = [];
    for (let n = first; n <= last; ++n) lines.push(after.line(n).text);
    state.file = replaceLines(state.file, before.lineAt(fromA).number - 1, before.lineAt(toA).number, lines);
    if (!state.source.edited) {
        state.source.edited = true;
        showSource();
    }
    requestRun(true);
}

export function showText(text, editable, first = 1) {
    editor.dispatch({
        changes: { from: 0, to: editor.state.doc.length, insert: text },
        annotations: loading,
        effects: [readOnly.reconfigure(EditorState.readOnly.of(!editable)), numbering.reconfigure(numbers(first))],
    });
}

// A large file's bytes as the editor shows them, read-only: lines are cut
// to what the editor draws quickly. A window that does not start the file
// is decoded as the file is, with the file's mark.
export function shownText(bytes, utf16 = false) {
    let withMark = bytes;
    if (utf16) {
        withMark = new Uint8Array(bytes.length + 2);
        withMark.set([0xff, 0xfe]);
        withMark.set(bytes, 2);
    }
    return fileText(openSettings(withMark, state.page)).replace(/[^\r\n]{400,}/g, (line) => `${line.slice(0, 400)} …`);
}

// The worker's answer to a line past the editor's window: the window that
// holds it, or why there is none.
export function movedWindow({ path, line, first, bytes, utf16, lines }) {
    if (!state.disk || path !== state.path) return;
    if (first === 0) {
        say(`${path} has ${lines.toLocaleString("en")} lines: there is no line ${line.toLocaleString("en")}.`, true);
        return;
    }
    state.disk.first = first;
    state.disk.shown = bytes.length;
    showText(shownText(bytes, utf16), false, first);
    $("editor-note").textContent = `${path} is ${state.disk.size.toLocaleString("en")} bytes: the editor shows ${bytes.length.toLocaleString("en")} bytes of it from line ` +
        `${first.toLocaleString("en")}, read-only. The module, the explanation and the view read the whole file.`;
    if (state.explanation) showDiagnostics(state.explanation);
    const local = line - first + 1;
    if (local > editor.state.doc.lines) {
        say(`${path} ends before line ${line.toLocaleString("en")}.`, true);
        return;
    }
    say("");
    selectShown(local);
}

export function selectLine(number) {
    const doc = editor.state.doc;
    if (state.disk) {
        // The editor shows a window of a large file: a line outside it (or
        // its last line, which may be cut) moves the window there.
        const local = number - state.disk.first + 1;
        if (local < 1 || local >= doc.lines) {
            say(`Finding line ${number.toLocaleString("en")} of ${state.path}…`);
            worker.postMessage({ type: "window", line: number, bytes: kShownBytes, context: 10 });
            return;
        }
        number = local;
    }
    selectShown(number);
}

// Selects line `number` of the text the editor shows.
function selectShown(number) {
    const doc = editor.state.doc;
    if (number < 1 || number > doc.lines) return;
    const line = doc.line(number);
    editor.dispatch({ selection: EditorSelection.range(line.from, line.to), scrollIntoView: true });
    editor.focus();
}

export function showDiagnostics(doc) {
    const lines = editor.state.doc;
    const first = state.disk?.first ?? 1;
    const diagnostics = doc.warnings
        .filter((w) => w.line && w.line >= first && w.line - first < lines.lines)
        .map((w) => {
            const line = lines.line(w.line - first + 1);
            return { from: line.from, to: line.to, severity: "warning", source: w.kind, message: w.message };
        });
    // Most keystrokes leave the warnings where the editor has already moved
    // them; setting them again would draw the marked lines and the gutter
    // afresh on every keystroke.
    const marks = (list) => list.map(([from, to, d]) => `${from} ${to} ${d.source} ${d.message}`).sort().join("\n");
    const shown = [];
    forEachDiagnostic(editor.state, (d, from, to) => shown.push([from, to, d]));
    if (marks(shown) !== marks(diagnostics.map((d) => [d.from, d.to, d]))) editor.dispatch(setDiagnostics(editor.state, diagnostics));
}
