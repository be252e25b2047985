// The view's axes: lines along a surface's lower edges, x, y and z from its
// least corner, with marks at round steps and their values, in labels that
// face the camera.
import * as THREE from "three";

// The labels in the page's light and dark schemes, and the axes' colours.
const kLabels = { light: "#222222", dark: "#e6e6e3" };
const kAxisColours = ["#c0392b", "#2e8b3a", "#2c5fbf"];

// A round step for about `ticks` marks over `extent`: 1, 2 or 5 times a
// power of ten.
function tickStep(extent, ticks) {
    const raw = extent / ticks;
    const power = 10 ** Math.floor(Math.log10(raw));
    return [1, 2, 5, 10].map((m) => m * power).find((step) => step >= raw);
}

// The axes, in `group`: set(box, any) draws them for a surface's bounds
// (`any` false: no surface, no axes), and redraw() draws them again in the
// colours of the scheme `dark()` now says.
export function createAxes(dark) {
    const group = new THREE.Group();
    const axes = group;
    let lastBox = null;
    // Axes along the surface's lower edges, x, y and z from its least corner,
    // with marks at round steps and their values.
    function set(box, any, again = false) {
        // Most new surfaces keep their bounds, and so their axes.
        if (!again && (any ? lastBox?.equals(box) : lastBox === null)) return;
        for (const child of [...axes.children]) {
            axes.remove(child);
            child.geometry?.dispose();
            child.material?.map?.dispose();
            child.material?.dispose();
        }
        lastBox = any ? box.clone() : null;
        if (!any) return;
        const size = box.getSize(new THREE.Vector3());
        const largest = Math.max(size.x, size.y, size.z, 1e-9);
        const step = tickStep(largest, 5);
        const tick = step * 0.08;
        const origin = box.min;
        const decimals = Math.max(0, -Math.floor(Math.log10(step)));
        for (let axis = 0; axis < 3; ++axis) {
            const from = origin.getComponent(axis);
            const to = Math.max(box.max.getComponent(axis), from + step);
            const points = [];
            const along = (value) => origin.clone().setComponent(axis, value);
            points.push(along(from), along(to));
            // Marks stand off the axis sideways: along y for x, along x for
            // y and z.
            const side = new THREE.Vector3().setComponent(axis === 0 ? 1 : 0, -tick);
            for (let k = Math.ceil(from / step); k * step <= to + step * 1e-9; ++k) {
                const at = along(k * step);
                points.push(at, at.clone().add(side));
                axes.add(label((k * step).toFixed(decimals), at.clone().addScaledVector(side, 3.5), tick * 1.5));
            }
            const line = new THREE.LineSegments(new THREE.BufferGeometry().setFromPoints(points),
                new THREE.LineBasicMaterial({ color: kAxisColours[axis] }));
            axes.add(line);
            axes.add(label("xyz"[axis], along(to + step * 0.3), tick * 2, kAxisColours[axis]));
        }
    }
    // A text that always faces the camera, `height` high in the scene's units.
    function label(text, at, height, colour = dark() ? kLabels.dark : kLabels.light) {
        const canvas2d = new OffscreenCanvas(8, 8);
        const context = canvas2d.getContext("2d");
        const font = "bold 40px sans-serif";
        context.font = font;
        const width = Math.ceil(context.measureText(text).width) + 8;
        canvas2d.width = width;
        canvas2d.height = 48;
        context.font = font;
        context.fillStyle = colour;
        context.textBaseline = "middle";
        context.fillText(text, 4, 24);
        const texture = new THREE.CanvasTexture(canvas2d);
        texture.colorSpace = THREE.SRGBColorSpace;
        const sprite = new THREE.Sprite(new THREE.SpriteMaterial({ map: texture, depthTest: false, transparent: true }));
        sprite.position.copy(at);
        sprite.scale.set((height * width) / 48, height, 1);
        return sprite;
    }
    return { group, set, redraw: () => lastBox && set(lastBox, true, true) };
}
