// Builds the playground into one folder: index.html, with the page's script,
// its style and both WebAssembly modules inlined, so that it opens from
// file:// with no network; and record.mjs, the run for node.
//
//   node build.mjs WASM_DIR OUT_DIR
//
// WASM_DIR holds boxes.wasm and explain.wasm (the wasm preset's build). The
// output depends on nothing but its inputs: no time, no absolute path.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import * as esbuild from "esbuild";

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, "..");
const [wasmDir, outDir] = process.argv.slice(2);
if (!wasmDir || !outDir) {
    console.error("usage: node build.mjs WASM_DIR OUT_DIR");
    process.exit(2);
}

// The run is the module's own code and nothing else: it may import nothing
// (no C library, no host function), and exports what the page calls.
const run = new WebAssembly.Module(readFileSync(join(wasmDir, "boxes.wasm")));
if (WebAssembly.Module.imports(run).length !== 0) {
    console.error(`build.mjs: boxes.wasm imports ${JSON.stringify(WebAssembly.Module.imports(run))}; the run must import nothing`);
    process.exit(1);
}

// The modules and the starting example, as a module the sources import.
const inputs = {
    name: "playground-inputs",
    setup(build) {
        build.onResolve({ filter: /^playground:/ }, (args) => ({ path: args.path, namespace: "playground" }));
        build.onLoad({ filter: /.*/, namespace: "playground" }, (args) => {
            const base64 = (file) => JSON.stringify(readFileSync(join(wasmDir, file)).toString("base64"));
            if (args.path === "playground:wasm") {
                return { contents: `export const boxesWasm = ${base64("boxes.wasm")};\nexport const explainWasm = ${base64("explain.wasm")};\n`, loader: "js" };
            }
            if (args.path === "playground:example") {
                const name = "all-kinds-smooth.ini";
                const text = readFileSync(join(root, "examples", name), "latin1");
                return { contents: `export const exampleName = ${JSON.stringify(name)};\nexport const exampleText = ${JSON.stringify(text)};\n`, loader: "js" };
            }
            return undefined;
        });
    },
};

const common = { bundle: true, write: false, plugins: [inputs], legalComments: "none", charset: "ascii", logLevel: "warning" };
const page = await esbuild.build({ ...common, entryPoints: [join(here, "src/main.js")], format: "iife", platform: "browser", target: "es2020", minify: true });
const record = await esbuild.build({ ...common, entryPoints: [join(here, "src/record.js")], format: "esm", platform: "node", target: "node18" });

// A script element ends at the first "</script", wherever it stands.
const script = page.outputFiles[0].text.replaceAll("</script", "<\\/script");
const style = readFileSync(join(here, "style.css"), "utf8");
const html = readFileSync(join(here, "index.html"), "utf8")
    .replace("/*STYLE*/", () => style)
    .replace("/*SCRIPT*/", () => script);

mkdirSync(outDir, { recursive: true });
writeFileSync(join(outDir, "index.html"), html);
writeFileSync(join(outDir, "record.mjs"), record.outputFiles[0].text);
console.log(`playground: ${join(outDir, "index.html")} (${Math.round(html.length / 1024)} KB), ${join(outDir, "record.mjs")}`);
