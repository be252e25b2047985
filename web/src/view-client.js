// The page's side of the view: hands the canvas to the view's worker
// (view-worker.js, from a blob: URL like the module's) and passes it the
// canvas's size, the colour scheme, and the pointer and wheel events that
// orbit, zoom and pan. The surfaces themselves do not pass through the page:
// the view's worker takes them on a port of its own (`meshPort`), which the
// page hands to the module's worker, so that a new surface is drawn while
// the page's thread is still busy with the keystroke that made it.
const kEvents = ["pointerdown", "pointermove", "pointerup", "pointercancel", "wheel"];
const kFields = ["type", "pointerType", "pointerId", "button", "buttons", "isPrimary", "deltaX", "deltaY", "deltaMode",
    "ctrlKey", "metaKey", "shiftKey", "altKey"];

export function createViewClient(canvas, script) {
    const worker = new Worker(URL.createObjectURL(new Blob([script], { type: "text/javascript" })));
    const dark = window.matchMedia("(prefers-color-scheme: dark)");
    const offscreen = canvas.transferControlToOffscreen();
    const meshes = new MessageChannel();
    worker.postMessage({ type: "init", canvas: offscreen, meshes: meshes.port2, ratio: Math.min(window.devicePixelRatio || 1, 2), dark: dark.matches },
        [offscreen, meshes.port2]);
    dark.addEventListener("change", () => worker.postMessage({ type: "dark", dark: dark.matches }));

    for (const type of kEvents) {
        canvas.addEventListener(type, (event) => {
            if (type === "wheel") event.preventDefault();
            if (type === "pointerdown") canvas.setPointerCapture(event.pointerId);
            const rect = canvas.getBoundingClientRect();
            const fields = Object.fromEntries(kFields.map((f) => [f, event[f]]));
            const at = { clientX: event.clientX - rect.left, clientY: event.clientY - rect.top };
            worker.postMessage({ type: "event", event: { ...fields, ...at, pageX: at.clientX, pageY: at.clientY, offsetX: at.clientX, offsetY: at.clientY } });
        }, { passive: type !== "wheel" });
    }
    canvas.addEventListener("contextmenu", (event) => event.preventDefault());
    canvas.style.touchAction = "none";
    new ResizeObserver(() => worker.postMessage({ type: "size", width: canvas.clientWidth || 1, height: canvas.clientHeight || 1 })).observe(canvas);

    // The number of the last surface sent on the port, and of the last drawn.
    let sent = 0;
    let drawn = 0;
    const waiting = { png: [], pixels: [], layout: [] };
    const view = {
        triangles: 0,
        // How many times the view has framed the surface.
        fits: 0,
        // Called with the drawn surface's number and when it was drawn.
        onRender: null,
        // The port on which surfaces reach the view's worker: messages
        // {type: "mesh", positions, colourBytes, edges, number, fit, sentAt}, numbered from 1
        // up. It can be handed over once.
        meshPort: meshes.port1,
        // Surface `number` has been sent on the port.
        expect(number) {
            sent = Math.max(sent, number);
        },
        // True once the last surface sent has been drawn.
        idle: () => drawn >= sent,
        fit: () => worker.postMessage({ type: "fit" }),
        edges: (on) => worker.postMessage({ type: "edges", on }),
        png(callback) {
            waiting.png.push(callback);
            worker.postMessage({ type: "png" });
        },
        // Where the box and the axes' labels fall on the drawing.
        layout: () => new Promise((done) => {
            waiting.layout.push(done);
            worker.postMessage({ type: "layout" });
        }),
        // Each drawing waited for and timed (for the speed figures).
        timing: (on) => worker.postMessage({ type: "timing", on }),
        // The last drawn surface's times, in ms: its transfer, the view's
        // making it ready (its bounds, its axes), and its draw.
        times: { transferMs: 0, geometryMs: 0, drawMs: 0 },
        pixels: () => new Promise((done) => {
            waiting.pixels.push(done);
            worker.postMessage({ type: "pixels" });
        }),
    };
    worker.onmessage = ({ data }) => {
        if (data.type === "rendered") {
            view.triangles = data.triangles;
            view.fits = data.fits;
            drawn = Math.max(drawn, data.number);
            view.times = { transferMs: data.transferMs, geometryMs: data.geometryMs, drawMs: data.drawMs };
            view.onRender?.(data.number, data.at - performance.timeOrigin);
        } else if (data.type === "png") {
            waiting.png.shift()?.(data.blob);
        } else if (data.type === "pixels") {
            waiting.pixels.shift()?.(data);
        } else if (data.type === "layout") {
            waiting.layout.shift()?.(data);
        }
    };
    return view;
}
