// The page's side of the view: hands the canvas to the view's worker
// (view-worker.js, from a blob: URL like the module's) and passes it the
// canvas's size, the colour scheme, and the pointer and wheel events that
// orbit, zoom and pan.
const kEvents = ["pointerdown", "pointermove", "pointerup", "pointercancel", "wheel"];
const kFields = ["type", "pointerType", "pointerId", "button", "buttons", "isPrimary", "deltaX", "deltaY", "deltaMode",
    "ctrlKey", "metaKey", "shiftKey", "altKey"];

export function createViewClient(canvas, script) {
    const worker = new Worker(URL.createObjectURL(new Blob([script], { type: "text/javascript" })));
    const dark = window.matchMedia("(prefers-color-scheme: dark)");
    const offscreen = canvas.transferControlToOffscreen();
    worker.postMessage({ type: "init", canvas: offscreen, ratio: Math.min(window.devicePixelRatio || 1, 2), dark: dark.matches }, [offscreen]);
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

    let sent = 0;
    let drawn = 0;
    const waiting = { png: [], pixels: [] };
    const view = {
        triangles: 0,
        onRender: null,
        // True once the last surface handed over has been drawn.
        idle: () => drawn === sent,
        // Hands over a surface's triangles (positions, floats) and colours
        // (bytes); both arrays go to the worker and are gone here.
        setMesh({ positions, colourBytes }) {
            sent += 1;
            worker.postMessage({ type: "mesh", positions, colourBytes, number: sent }, [positions.buffer, colourBytes.buffer]);
        },
        fit: () => worker.postMessage({ type: "fit" }),
        png(callback) {
            waiting.png.push(callback);
            worker.postMessage({ type: "png" });
        },
        pixels: () => new Promise((done) => {
            waiting.pixels.push(done);
            worker.postMessage({ type: "pixels" });
        }),
    };
    worker.onmessage = ({ data }) => {
        if (data.type === "rendered") {
            view.triangles = data.triangles;
            drawn = data.number;
            view.onRender?.(data.at - performance.timeOrigin);
        } else if (data.type === "png") {
            waiting.png.shift()?.(data.blob);
        } else if (data.type === "pixels") {
            waiting.pixels.shift()?.(data);
        }
    };
    return view;
}
