// The lines of gridhost --explain's text, and of the page's words, as the
// explanation tests compare them: each run of white space taken as one space,
// since the text lines its sentences up in columns and the page in tables.

export const oneSpaced = (text) => text.replace(/\s+/g, " ").trim();

// gridhost --explain's text: its summary's settings line ("settings" and
// what follows), and every line of its explanation but the heading (which
// names gridhost's copy of the rules) and the names of its parts (a line of
// one word: "keys", "warnings", "layout").
export function explanationLines(text) {
    const all = text.split("\n");
    const heading = all.findIndex((line) => line.startsWith("explanation"));
    if (heading < 0) throw new Error(`gridhost printed no explanation:\n${text}`);
    const settings = all.slice(0, heading).find((line) => line.startsWith("settings "));
    const lines = all.slice(heading + 1).filter((line) => line.trim() !== "" && !/^  \S+$/.test(line)).map(oneSpaced);
    return { settings: oneSpaced(settings ?? ""), lines };
}

const sentence = ({ before, at, after }) => before + at + after;

// The page's words (explain.wasm's BoxesExplainWords) as lines in the text's
// order: each part's sentences, a key's and a kind's after its name.
export function wordsLines(words) {
    const lines = [`file ${words.file}`];
    for (const k of words.keys) {
        lines.push(`${k.key} ${k.value} ${sentence(k.source)}`);
        if (k.windows) lines.push(sentence(k.windows));
    }
    lines.push(...words.warnings.map(sentence), words.span, ...words.kinds.map((k) => `${k.kind} ${k.counts}`));
    for (const said of [words.stopped, words.level_advice]) if (said !== null) lines.push(said);
    lines.push(...words.rows, words.origin);
    return lines.map(oneSpaced);
}
