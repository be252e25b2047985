// The view's worker: three.js draws the surface into the page's canvas,
// handed over as an OffscreenCanvas, so that neither drawing nor sending a
// large surface to the graphics card holds the page. Messages in:
//   {type: "init", canvas, meshes, ratio, dark}   the canvas, how to draw,
//                                           and the port surfaces come on
//   {type: "size", width, height}           the canvas's size on the page
//   {type: "event", event}                  a pointer or wheel event on it
//   {type: "fit"} {type: "dark", dark} {type: "edges", on} {type: "png"}
//   {type: "pixels"} {type: "layout"}
//   {type: "timing", on}                    whether each drawing is waited
//                                           for, so that its time is the draw's
// and on the port {type: "mesh", positions, colourBytes, number, fit}, a new
// surface from the module's worker, framed whole when `fit`, or
// {type: "same", number, fit}, run `number` left the surface as it is;
// and out {type: "rendered", triangles, number, fits, at, drawMs, transferMs,
// geometryMs} after every drawing and for every surface kept as it is
// (`transferMs`: from the module's worker sending the surface to its arrival
// here; `geometryMs`: from its arrival to the start of its drawing),
// {type: "png", blob}, {type: "pixels", width, height, data} and
// {type: "layout", width, height, hull, labels}.
import { EventDispatcher } from "three";
import { createView } from "./view.js";

// The page's canvas element as the controls see it: its size, its events,
// and the document's, which are the same here.
const element = new EventDispatcher();
Object.assign(element, {
    style: {},
    clientWidth: 1,
    clientHeight: 1,
    getRootNode: () => element,
    setPointerCapture() {},
    releasePointerCapture() {},
    hasPointerCapture: () => false,
    focus() {},
    getBoundingClientRect: () => ({ left: 0, top: 0, right: element.clientWidth, bottom: element.clientHeight, width: element.clientWidth, height: element.clientHeight, x: 0, y: 0 }),
});
element.ownerDocument = element;

let view = null;
const noop = () => {};

onmessage = ({ data }) => {
    if (data.type === "init") {
        view = createView(data.canvas, element, data);
        // The surface's times, until it is drawn: its transfer, and when
        // it arrived.
        let transferMs = 0;
        let arrived = 0;
        view.onRender = (triangles, number, fits) => {
            const geometryMs = arrived && view.drawStart ? view.drawStart - arrived : 0;
            postMessage({ type: "rendered", triangles, number, fits, at: performance.timeOrigin + performance.now(), drawMs: view.drawMs ?? 0, transferMs, geometryMs });
            transferMs = 0;
            arrived = 0;
            view.drawMs = 0;
            view.drawStart = 0;
        };
        data.meshes.onmessage = ({ data: mesh }) => {
            arrived = performance.now();
            transferMs = mesh.sentAt ? performance.timeOrigin + arrived - mesh.sentAt : 0;
            if (mesh.type === "mesh") view.setMesh(mesh);
            else view.keepMesh(mesh);
        };
    } else if (data.type === "size") {
        view.resize(data.width, data.height);
    } else if (data.type === "event") {
        element.dispatchEvent({ ...data.event, preventDefault: noop, stopPropagation: noop });
    } else if (data.type === "fit") {
        view.fit();
    } else if (data.type === "edges") {
        view.setEdges(data.on);
    } else if (data.type === "dark") {
        view.setDark(data.dark);
    } else if (data.type === "png") {
        view.png().then((blob) => postMessage({ type: "png", blob }));
    } else if (data.type === "timing") {
        view.timing = data.on;
    } else if (data.type === "layout") {
        postMessage({ type: "layout", ...view.layout() });
    } else if (data.type === "pixels") {
        const pixels = view.pixels();
        postMessage({ type: "pixels", ...pixels }, [pixels.data.buffer]);
    }
};
