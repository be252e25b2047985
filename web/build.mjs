// Builds the playground into one folder: index.html, with the page's script,
// its worker's, its style, both WebAssembly modules and the examples inlined, so that it opens from
// file:// with no network; and record.mjs, the run for node.
//
//   node build.mjs WASM_DIR OUT_DIR
//
// WASM_DIR holds boxes.wasm and explain.wasm (the wasm preset's build). The
// output depends on nothing but its inputs: no time, no absolute path.
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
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

// The run is the module's own code and nothing else: its one import is the
// page's read of the settings file (no C library, no other host function),
// and it exports what the page calls.
const run = new WebAssembly.Module(readFileSync(join(wasmDir, "boxes.wasm")));
const imports = WebAssembly.Module.imports(run).map((i) => `${i.module}.${i.name}`);
if (imports.join() !== "page.read") {
    console.error(`build.mjs: boxes.wasm imports ${JSON.stringify(imports)}; the run may import only page.read`);
    process.exit(1);
}

// Every example, the first one the page opens first.
const kFirstExample = "all-kinds-smooth.ini";
const exampleNames = readdirSync(join(root, "examples")).filter((n) => n.endsWith(".ini")).sort();
exampleNames.sort((a, b) => (b === kFirstExample) - (a === kFirstExample));

// The modules, the examples and the worker's script, as modules the sources
// import.
let workerScript = "";
let viewWorkerScript = "";
const inputs = {
    name: "playground-inputs",
    setup(build) {
        build.onResolve({ filter: /^playground:/ }, (args) => ({ path: args.path, namespace: "playground" }));
        build.onLoad({ filter: /.*/, namespace: "playground" }, (args) => {
            const base64 = (file) => JSON.stringify(readFileSync(file).toString("base64"));
            if (args.path === "playground:wasm") {
                return { contents: `export const boxesWasm = ${base64(join(wasmDir, "boxes.wasm"))};\nexport const explainWasm = ${base64(join(wasmDir, "explain.wasm"))};\n`, loader: "js" };
            }
            if (args.path === "playground:examples") {
                const list = exampleNames.map((name) => `{ name: ${JSON.stringify(name)}, base64: ${base64(join(root, "examples", name))} }`);
                return { contents: `export const examples = [${list.join(", ")}];\n`, loader: "js" };
            }
            if (args.path === "playground:worker") return { contents: `export const workerSource = ${JSON.stringify(workerScript)};\n`, loader: "js" };
            if (args.path === "playground:view-worker") return { contents: `export const viewWorkerSource = ${JSON.stringify(viewWorkerScript)};\n`, loader: "js" };
            return undefined;
        });
    },
};

const common = { bundle: true, write: false, plugins: [inputs], legalComments: "none", charset: "ascii", logLevel: "warning" };
const worker = await esbuild.build({ ...common, entryPoints: [join(here, "src/worker.js")], format: "iife", platform: "browser", target: "es2020", minify: true });
workerScript = worker.outputFiles[0].text;
const viewWorker = await esbuild.build({ ...common, entryPoints: [join(here, "src/view-worker.js")], format: "iife", platform: "browser", target: "es2020", minify: true });
viewWorkerScript = viewWorker.outputFiles[0].text;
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
