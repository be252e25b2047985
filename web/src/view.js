// The three.js view of the grid as the host draws it: a quad between
// neighbouring rows and columns wherever the explanation's mesh code finds
// area, split into two triangles, shaded, coloured by the shape kind that
// takes its columns. The module's worker makes the triangles; the view only
// shows them, in a worker of its own (view-worker.js) that draws into the
// page's canvas, so that drawing a large surface never holds the page. Its
// edges are only those that separate faces and shapes (edges.js); its axes'
// labels lie outside the surface's box on the screen, within its bounds,
// and never on one another.
import * as THREE from "three";
import { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";

// The background, the quads' edges and the axes' labels in the page's light
// and dark schemes.
const kBackground = { light: "#f5f4ef", dark: "#1d1f22" };
const kEdges = { light: "#1d1f22", dark: "#000000" };
const kLabels = { light: "#222222", dark: "#e6e6e3" };
const kAxisColours = ["#c0392b", "#2e8b3a", "#2c5fbf"];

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

// `canvas` is an OffscreenCanvas; `element` stands for the page's canvas
// element to the controls, which the page's pointer events reach through it.
export function createView(canvas, element, { ratio, dark }) {
    // No multisampling: where the graphics are drawn in software, as in a
    // headless browser, it makes a large surface take seconds a frame.
    const renderer = new THREE.WebGLRenderer({ canvas, antialias: false, preserveDrawingBuffer: true });
    renderer.setPixelRatio(ratio);
    const scene = new THREE.Scene();
    const setBackground = () => (scene.background = new THREE.Color(dark ? kBackground.dark : kBackground.light));
    setBackground();
    const camera = new THREE.PerspectiveCamera(35, 1, 0.001, 1000);
    camera.up.set(0, 0, 1);
    camera.position.set(2, -3, 2);
    scene.add(new THREE.HemisphereLight("#ffffff", "#666655", 2.4));
    const sun = new THREE.DirectionalLight("#ffffff", 1.0);
    sun.position.set(1, -1.5, 2);
    camera.add(sun);
    scene.add(camera);
    // The faces are pushed back a little, so that their edges lie in front.
    const material = new THREE.MeshLambertMaterial({ vertexColors: true, side: THREE.DoubleSide, flatShading: true,
        polygonOffset: true, polygonOffsetFactor: 1, polygonOffsetUnits: 1 });
    const mesh = new THREE.Mesh(new THREE.BufferGeometry(), material);
    scene.add(mesh);
    // The surface's triangles, which the page reports: the axes' labels
    // are drawn as triangles too.
    const surfaceTriangles = () => (mesh.geometry.attributes.position?.count ?? 0) / 3;
    const edgeMaterial = new THREE.LineBasicMaterial({ color: dark ? kEdges.dark : kEdges.light, transparent: true, opacity: 0.55 });
    const edges = new THREE.LineSegments(new THREE.BufferGeometry(), edgeMaterial);
    scene.add(edges);
    const axes = new THREE.Group();
    scene.add(axes);
    const controls = new OrbitControls(camera, element);
    controls.screenSpacePanning = true;
    // The view frames each new surface that reaches past the one it framed,
    // until the camera is moved by hand.
    let moved = false;
    let framed = null;
    let fits = 0;
    controls.addEventListener("start", () => (moved = true));

    let pending = false;
    let serial = 0;
    const frame = self.requestAnimationFrame ?? ((fn) => setTimeout(fn, 16));
    const view = {
        render() {
            const start = performance.now();
            placeAxes();
            renderer.render(scene, camera);
            // The draw is finished before it is timed, only when timing is asked
            // for: waiting for it costs the page nothing, but is not needed.
            if (view.timing) renderer.getContext().finish();
            view.drawMs = performance.now() - start;
            view.onRender?.(surfaceTriangles(), serial, fits);
        },
        // Renders within the next frame, once however often it is asked.
        requestRender() {
            if (pending) return;
            pending = true;
            frame(() => {
                pending = false;
                view.render();
            });
        },
        // Resizing the drawing buffer is costly, so only a real change of
        // size does it.
        resize(width, height) {
            if (width === element.clientWidth && height === element.clientHeight) return;
            element.clientWidth = width;
            element.clientHeight = height;
            renderer.setSize(width, height, false);
            camera.aspect = width / height;
            camera.updateProjectionMatrix();
            view.render();
        },
        // The surface: triangles, three floats a corner, and their colours,
        // three bytes a corner (linear, 0 .. 255). Each triangle is flat, so
        // the material shades it by its own plane, and no normals go to the
        // graphics card. It is drawn at once rather than at the next frame:
        // someone is waiting for it, and a surface comes at most once a run.
        // With `fit`, it is framed whole first.
        setMesh({ positions, colourBytes, edges: edgeIndex, number, fit }) {
            serial = number;
            const geometry = new THREE.BufferGeometry();
            geometry.setAttribute("position", new THREE.BufferAttribute(positions, 3));
            geometry.setAttribute("color", new THREE.BufferAttribute(colourBytes, 3, true));
            geometry.computeBoundingSphere();
            geometry.computeBoundingBox();
            mesh.geometry.dispose();
            mesh.geometry = geometry;
            const lines = new THREE.BufferGeometry();
            lines.setAttribute("position", geometry.attributes.position);
            lines.setIndex(new THREE.BufferAttribute(edgeIndex ?? new Uint32Array(0), 1));
            edges.geometry.dispose();
            edges.geometry = lines;
            setAxes(geometry.boundingBox, positions.length > 0);
            const sphere = geometry.boundingSphere;
            const outside = positions.length > 0 && (!framed || sphere.center.distanceTo(framed.center) + sphere.radius > framed.radius * (1 + 1e-9));
            if (fit) moved = false;
            if (fit || (!moved && outside)) view.fit();
            else view.render();
        },
        // The quads' edges, drawn or not.
        setEdges(on) {
            edges.visible = on;
            view.requestRender();
        },
        // Run `number` made the surface already shown: it is drawn again
        // only to be framed, and is otherwise reported drawn as it stands.
        keepMesh({ number, fit }) {
            serial = number;
            if (fit) view.fit();
            else view.onRender?.(surfaceTriangles(), serial, fits);
        },
        // Frames the whole surface.
        fit() {
            const geometry = mesh.geometry;
            const sphere = geometry.attributes.position && geometry.attributes.position.count > 0 ? geometry.boundingSphere : null;
            // The whole scene, axes and labels too: the box grown by the
            // labels' room on every side, in a sphere.
            const whole = sphere && lastBox ? lastBox.clone().expandByScalar(labelRoom()).getBoundingSphere(new THREE.Sphere()) : null;
            const centre = whole ? whole.center.clone() : new THREE.Vector3();
            const radius = whole && whole.radius > 0 ? whole.radius : 1;
            const direction = new THREE.Vector3(0.55, -0.85, 0.6).normalize();
            // The sphere fits the narrower of the two angles of view.
            const halfHeight = THREE.MathUtils.degToRad(camera.fov / 2);
            const halfWidth = Math.atan(Math.tan(halfHeight) * camera.aspect);
            const distance = radius / Math.sin(Math.min(halfHeight, halfWidth));
            camera.position.copy(centre).addScaledVector(direction, distance);
            camera.near = distance / 100;
            camera.far = distance * 100;
            camera.updateProjectionMatrix();
            controls.target.copy(centre);
            controls.update();
            framed = sphere ? sphere.clone() : null;
            moved = false;
            fits += 1;
            view.render();
        },
        setDark(on) {
            dark = on;
            setBackground();
            edgeMaterial.color.set(dark ? kEdges.dark : kEdges.light);
            if (lastBox) setAxes(lastBox, true, true);
            view.requestRender();
        },
        png() {
            view.render();
            return canvas.convertToBlob({ type: "image/png" });
        },
        // Where the box and the labels fall on the drawing, in pixels from
        // its top left: the box's outline (a convex polygon) and each shown
        // label's text and rectangle [left, top, right, bottom].
        layout() {
            placeAxes();
            const { width, height } = renderer.getDrawingBufferSize(new THREE.Vector2());
            return { width, height, hull: screenHull ?? [], labels: shownLabels.map(({ text, rect }) => ({ text, rect })) };
        },
        // The drawing's pixels, RGBA, bottom row first.
        pixels() {
            view.render();
            const gl = renderer.getContext();
            const data = new Uint8Array(gl.drawingBufferWidth * gl.drawingBufferHeight * 4);
            gl.readPixels(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight, gl.RGBA, gl.UNSIGNED_BYTE, data);
            return { width: gl.drawingBufferWidth, height: gl.drawingBufferHeight, data };
        },
    };
    // The axes: for each of x, y and z, a line along one edge of the
    // surface's box, marks at round steps within the box's bounds and their
    // values, and the axis's name at its middle. Which edge carries each
    // axis follows the camera (placeAxes): an edge on the box's outline,
    // low on the screen for x and y and at its left for z, with the labels
    // standing off it, outwards. A label that would still lie on the box or
    // on another label is not shown.
    let lastBox = null;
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
            child.material?.map?.dispose();
            child.material?.dispose();
        }
        axisParts = [];
        shownLabels = [];
        screenHull = null;
        lastBox = any ? box.clone() : null;
        if (!any) return;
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
        placed = null;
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
    // A text that always faces the camera, `height` high in the scene's units.
    function label(text, height, colour = dark ? kLabels.dark : kLabels.light) {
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
        sprite.scale.set((height * width) / 48, height, 1);
        return sprite;
    }

    controls.addEventListener("change", () => view.requestRender());
    return view;
}
