// Serves a folder on 127.0.0.1, for working on the page:
//   node serve.mjs FOLDER PORT
// The page needs no server; this only saves reopening a file.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize, sep } from "node:path";

const [folder, port = "8000"] = process.argv.slice(2);
const types = { ".html": "text/html; charset=utf-8", ".mjs": "text/javascript", ".js": "text/javascript", ".png": "image/png" };
createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, "http://localhost").pathname));
    const file = join(folder, path.endsWith("/") ? join(path, "index.html") : path);
    if (!file.startsWith(normalize(folder) + sep)) {
        response.writeHead(403).end();
        return;
    }
    try {
        const body = await readFile(file);
        response.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream", "cache-control": "no-store" });
        response.end(body);
    } catch {
        response.writeHead(404).end("not found");
    }
}).listen(Number(port), "127.0.0.1", () => console.log(`playground: http://127.0.0.1:${port}/ (Ctrl-C stops)`));
