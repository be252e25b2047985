// The view's axes: for each of x, y and z, a line along an edge of the
// surface's box, marks at round steps within the box's bounds with their
// values, and the axis's name, in labels that face the camera. The edges
// follow the camera so that the labels stand outside the box on the screen;
// a label that would still lie on the box or on another label is not shown.
import * as THREE from "three";

// The labels in the page's light and dark schemes, and the axes' colours.
const kLabels = { light: "#222222", dark: "#e6e6e3" };
const kAxisColours = ["#c0392b", "#2e8b3a", "#2c5fbf"];
const kFont = "bold 40px sans-serif";

// A round step for about `ticks` marks over `extent`: 1, 2 or 5 times a
// power of ten.
function tickStep(extent, ticks) {
    const raw = extent / ticks;
    const power = 10 ** Math.floor(Math.log10(raw));
    return [1, 2, 5, 10].map((m) => m * power).find((step) => step >= raw);
}

// Plane geometry on the screen, for keeping labels apart: the convex hull
// of points, rectangles [left, top, right, bottom] and whether two convex
// polygons overlap (no axis of either's sides parts them).
function convexHull(points) {
    const p = [...points].sort((a, b) => a[0] - b[0] || a[1] - b[1]);
    const cross = (o, a, b) => (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
    const half = (list) => {
        const out = [];
        for (const q of list) {
            while (out.length >= 2 && cross(out.at(-2), out.at(-1), q) <= 0) out.pop();
            out.push(q);
        }
        out.pop();
        return out;
    };
    return [...half(p), ...half([...p].reverse())];
}
const rectPolygon = ([l, t, r, b]) => [[l, t], [r, t], [r, b], [l, b]];
const rectsMeet = (a, b) => a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
function polygonsMeet(a, b) {
    for (const poly of [a, b]) {
        for (let i = 0; i < poly.length; ++i) {
            const [x1, y1] = poly[i];
            const [x2, y2] = poly[(i + 1) % poly.length];
            const nx = y2 - y1, ny = x1 - x2;
            const range = (list) => list.reduce(([lo, hi], [x, y]) => [Math.min(lo, x * nx + y * ny), Math.max(hi, x * nx + y * ny)], [Infinity, -Infinity]);
            const [alo, ahi] = range(a);
            const [blo, bhi] = range(b);
            if (ahi <= blo || bhi <= alo) return false;
        }
    }
    return a.length > 0 && b.length > 0;
}

// The axes, in `group`, for `camera` drawing with `renderer`: set(box, any)
// makes them for a surface's bounds (`any` false: no surface, no axes);
// redraw() makes them again in the colours of the scheme `dark()` now says;
// place() puts them where the camera sees them outside the box; room() is
// how far they reach past the box; layout() is where the box and the shown
// labels fall on the drawing.
export function createAxes(dark, camera, renderer) {
    const group = new THREE.Group();
    const axes = group;
    // The axes: for each of x, y and z, a line along one edge of the
    // surface's box, marks at round steps within the box's bounds and their
    // values, and the axis's name at its middle. Which edge carries each
    // axis follows the camera (placeAxes): an edge on the box's outline,
    // low on the screen for x and y and at its left for z, with the labels
    // standing off it, outwards. A label that would still lie on the box or
    // on another label is not shown.
    let lastBox = null;
    // The labels' drawings by colour and text: {texture, width}.
    let drawings = new Map();
    const measure = new OffscreenCanvas(8, 8).getContext("2d");
    // Per axis: {line, marks: [{value, sprite}], name}.
    let axisParts = [];
    let shownLabels = [];
    let screenHull = null;
    const unitOf = (box) => {
        const size = box.getSize(new THREE.Vector3());
        return tickStep(Math.max(size.x, size.y, size.z, 1e-9), 5) * 0.08;
    };
    // How far the labels reach past the box: their offset and their size.
    const labelRoom = () => (lastBox ? unitOf(lastBox) * 9 : 0);
    function setAxes(box, any, again = false) {
        // Most new surfaces keep their bounds, and so their axes.
        if (!again && (any ? lastBox?.equals(box) : lastBox === null)) return;
        for (const child of [...axes.children]) {
            axes.remove(child);
            child.geometry?.dispose();
            child.material?.dispose();
        }
        // The labels' drawings are kept for the new axes that show the same
        // texts; the others are let go once these are made.
        const before = drawings;
        drawings = new Map();
        const letGo = () => before.forEach((drawing, key) => drawings.has(key) || drawing.texture.dispose());
        axisParts = [];
        shownLabels = [];
        screenHull = null;
        lastBox = any ? box.clone() : null;
        if (!any) return letGo();
        const unit = unitOf(box);
        for (let axis = 0; axis < 3; ++axis) {
            const from = box.min.getComponent(axis);
            const to = box.max.getComponent(axis);
            const extent = to - from;
            const marks = [];
            if (extent <= unit * 1e-3) {
                // A flat axis: its one value.
                marks.push({ value: from, text: String(Number(from.toPrecision(4))) });
            } else {
                const step = tickStep(extent, 4);
                const decimals = Math.max(0, -Math.floor(Math.log10(step)));
                for (let k = Math.ceil(from / step - 1e-9); k * step <= to + step * 1e-9; ++k) marks.push({ value: k * step, text: (k * step).toFixed(decimals) });
                // Too short an axis for a round mark: its two ends.
                if (marks.length === 0) marks.push({ value: from, text: String(Number(from.toPrecision(3))) }, { value: to, text: String(Number(to.toPrecision(3))) });
            }
            for (const m of marks) {
                m.text = m.text === "-0" || /^-0\.0*$/.test(m.text) ? m.text.slice(1) : m.text;
                m.sprite = label(m.text, unit * 1.5);
                axes.add(m.sprite);
            }
            const line = new THREE.LineSegments(new THREE.BufferGeometry(), new THREE.LineBasicMaterial({ color: kAxisColours[axis] }));
            axes.add(line);
            const name = label("xyz"[axis], unit * 2, kAxisColours[axis]);
            axes.add(name);
            axisParts.push({ line, marks, name, from, to });
        }
        letGo();
        placed = null;

        // A text that always faces the camera, `height` high in the scene's
        // units. Its drawing is the costliest part of new axes (a canvas,
        // its text, a texture for the graphics card), and most new bounds
        // keep most of their marks' texts: a drawing is made once for each
        // text and colour while axes show it.
        function label(text, height, colour = dark() ? kLabels.dark : kLabels.light) {
            const key = `${colour} ${text}`;
            let drawing = drawings.get(key) ?? before.get(key);
            if (!drawing) {
                measure.font = kFont;
                const width = Math.ceil(measure.measureText(text).width) + 8;
                const canvas2d = new OffscreenCanvas(width, 48);
                const context = canvas2d.getContext("2d");
                context.font = kFont;
                context.fillStyle = colour;
                context.textBaseline = "middle";
                context.fillText(text, 4, 24);
                const texture = new THREE.CanvasTexture(canvas2d);
                texture.colorSpace = THREE.SRGBColorSpace;
                drawing = { texture, width };
            }
            drawings.set(key, drawing);
            const sprite = new THREE.Sprite(new THREE.SpriteMaterial({ map: drawing.texture, depthTest: false, transparent: true }));
            sprite.scale.set((height * drawing.width) / 48, height, 1);
            return sprite;
        }
    }
    // The camera's place when the axes were last placed: they move only
    // when it does.
    let placed = null;
    function placeAxes() {
        if (!lastBox) return;
        camera.updateMatrixWorld();
        const key = `${camera.matrixWorld.elements.join(",")} ${camera.projectionMatrix.elements.join(",")}`;
        if (placed === key) return;
        placed = key;
        const box = lastBox;
        const unit = unitOf(box);
        const corner = (bits) => new THREE.Vector3(bits & 1 ? box.max.x : box.min.x, bits & 2 ? box.max.y : box.min.y, bits & 4 ? box.max.z : box.min.z);
        const { width, height } = renderer.getDrawingBufferSize(new THREE.Vector2());
        const toScreen = (p) => {
            const v = p.clone().project(camera);
            return [((v.x + 1) / 2) * width, ((1 - v.y) / 2) * height];
        };
        screenHull = convexHull([0, 1, 2, 3, 4, 5, 6, 7].map((b) => toScreen(corner(b))));
        // A face of the box faces the camera when the camera is on its outer side.
        const facing = (axis, high) => {
            const c = camera.position.getComponent(axis);
            return high ? c > box.max.getComponent(axis) : c < box.min.getComponent(axis);
        };
        shownLabels = [];
        const occupied = [];
        const free = (rect) => !polygonsMeet(rectPolygon(rect), screenHull) && occupied.every((o) => !rectsMeet(o, rect));
        const show = (sprite, text) => {
            const rect = spriteRect(sprite, toScreen);
            sprite.visible = free(rect);
            if (sprite.visible) {
                occupied.push(rect);
                shownLabels.push({ text, rect });
            }
        };
        for (let axis = 0; axis < 3; ++axis) {
            const { line, marks, name, from, to } = axisParts[axis];
            const [u, v] = [0, 1, 2].filter((a) => a !== axis);
            // The four edges along this axis, by which side of u and v they are on.
            let best = null;
            for (const [hu, hv] of [[false, false], [true, false], [false, true], [true, true]]) {
                const outline = facing(u, hu) !== facing(v, hv);
                const at = new THREE.Vector3().setComponent(axis, (from + to) / 2)
                    .setComponent(u, hu ? box.max.getComponent(u) : box.min.getComponent(u))
                    .setComponent(v, hv ? box.max.getComponent(v) : box.min.getComponent(v));
                const [sx, sy] = toScreen(at);
                // Low on the screen for x and y, to the left for z.
                const score = (outline ? 1e9 : 0) + (axis === 2 ? -sx : sy);
                if (!best || score > best.score) best = { score, at, hu, hv };
            }
            const outward = new THREE.Vector3().setComponent(u, best.hu ? 1 : -1).setComponent(v, best.hv ? 1 : -1).normalize();
            const along = (value, off) => best.at.clone().setComponent(axis, value).addScaledVector(outward, off);
            const points = [along(from, 0), along(to, 0)];
            for (const m of marks) {
                points.push(along(m.value, 0), along(m.value, unit));
                m.sprite.position.copy(along(m.value, unit * 3.5));
            }
            line.geometry.dispose();
            line.geometry = new THREE.BufferGeometry().setFromPoints(points);
            name.position.copy(along((from + to) / 2, unit * 7));
            show(name, "xyz"[axis]);
        }
        // The marks' values after the names, the ends of each axis first.
        for (let axis = 0; axis < 3; ++axis) {
            const { marks } = axisParts[axis];
            const order = marks.map((m, i) => [Math.min(i, marks.length - 1 - i), m]).sort((a, b) => a[0] - b[0]);
            for (const [, m] of order) show(m.sprite, m.text);
        }
    }
    // A sprite's rectangle on the screen: its centre, and its size from the
    // camera's right and up at its place.
    function spriteRect(sprite, toScreen) {
        const right = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 0).multiplyScalar(sprite.scale.x / 2);
        const up = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 1).multiplyScalar(sprite.scale.y / 2);
        const points = [[1, 1], [1, -1], [-1, 1], [-1, -1]].map(([a, b]) =>
            toScreen(sprite.position.clone().addScaledVector(right, a).addScaledVector(up, b)));
        const xs = points.map((p) => p[0]);
        const ys = points.map((p) => p[1]);
        return [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
    }

    return {
        group,
        set: setAxes,
        redraw: () => lastBox && setAxes(lastBox, true, true),
        place: placeAxes,
        box: () => lastBox,
        room: labelRoom,
        layout() {
            placeAxes();
            const { width, height } = renderer.getDrawingBufferSize(new THREE.Vector2());
            return { width, height, hull: screenHull ?? [], labels: shownLabels.map(({ text, rect }) => ({ text, rect })) };
        },
    };
}
