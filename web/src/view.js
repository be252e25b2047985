// The three.js view of the grid as the host draws it: a quad between
// neighbouring rows and columns wherever the explanation's mesh code finds
// area, split into two triangles, shaded, coloured by the shape kind that
// takes its columns. The module's worker makes the triangles; the view only
// shows them, in a worker of its own (view-worker.js) that draws into the
// page's canvas, so that drawing a large surface never holds the page. Its
// edges are every quad's border on a small grid, and on a large one only
// those that separate faces and shapes (edges.js); its axes'
// labels lie outside the surface's box on the screen, within its bounds,
// and never on one another (view-axes.js).
import * as THREE from "three";
import { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";
import { createAxes } from "./view-axes.js";

// The box and the sphere around the triangles' corners (three floats each),
// as three.js's computeBoundingBox and computeBoundingSphere make them, in
// the same arithmetic, but over the floats directly: those build a vector a
// corner, which for a large surface takes longer than the rest of taking it.
function bounds(positions) {
    const box = new THREE.Box3();
    let x0 = box.min.x, y0 = box.min.y, z0 = box.min.z, x1 = box.max.x, y1 = box.max.y, z1 = box.max.z;
    for (let i = 0; i < positions.length; i += 3) {
        const x = positions[i], y = positions[i + 1], z = positions[i + 2];
        x0 = Math.min(x0, x);
        y0 = Math.min(y0, y);
        z0 = Math.min(z0, z);
        x1 = Math.max(x1, x);
        y1 = Math.max(y1, y);
        z1 = Math.max(z1, z);
    }
    box.min.set(x0, y0, z0);
    box.max.set(x1, y1, z1);
    const centre = box.getCenter(new THREE.Vector3());
    const { x: cx, y: cy, z: cz } = centre;
    let radiusSq = 0;
    for (let i = 0; i < positions.length; i += 3) {
        const dx = cx - positions[i], dy = cy - positions[i + 1], dz = cz - positions[i + 2];
        radiusSq = Math.max(radiusSq, dx * dx + dy * dy + dz * dz);
    }
    return { box, sphere: new THREE.Sphere(centre, Math.sqrt(radiusSq)) };
}

// The background and the quads' edges in the page's light and dark schemes.
const kBackground = { light: "#f5f4ef", dark: "#1d1f22" };
const kEdges = { light: "#1d1f22", dark: "#000000" };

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
    const axes = createAxes(() => dark, camera, renderer);
    scene.add(axes.group);
    const setAxes = axes.set;
    const controls = new OrbitControls(camera, element);
    controls.screenSpacePanning = true;
    // The view frames each new surface that reaches past the one it framed,
    // until the camera is moved by hand.
    let moved = false;
    let framed = null;
    let fits = 0;
    controls.addEventListener("start", () => (moved = true));

    // A render asked for at the next frame, which a render before it makes
    // needless: framing moves the camera, which asks for one, and then
    // renders at once.
    let pending = false;
    let serial = 0;
    const onePixel = new Uint8Array(4);
    const frame = self.requestAnimationFrame ?? ((fn) => setTimeout(fn, 16));
    const view = {
        render() {
            pending = false;
            const start = performance.now();
            view.drawStart = start;
            axes.place();
            renderer.render(scene, camera);
            // The draw is finished before it is timed, only when timing is
            // asked for: waiting costs the page nothing, but is not needed.
            // A pixel is read back, which waits for the drawing itself:
            // the browser's finish() returns once the commands are sent, and
            // where the graphics are drawn in software, the drawing would
            // then be done when the frame goes to the screen, holding this
            // thread and whatever surface comes next.
            if (view.timing) {
                const gl = renderer.getContext();
                gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, onePixel);
            }
            view.drawMs = performance.now() - start;
            view.onRender?.(surfaceTriangles(), serial, fits);
        },
        // Renders within the next frame, once however often it is asked.
        requestRender() {
            if (pending) return;
            pending = true;
            frame(() => pending && view.render());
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
            const { box, sphere: around } = bounds(positions);
            geometry.boundingBox = box;
            geometry.boundingSphere = around;
            mesh.geometry.dispose();
            mesh.geometry = geometry;
            const lines = new THREE.BufferGeometry();
            lines.setAttribute("position", geometry.attributes.position);
            lines.setIndex(new THREE.BufferAttribute(edgeIndex ?? new Uint32Array(0), 1));
            // The same corners: without its own bounds, the renderer would
            // work them out again, a vector a corner, before the first draw.
            lines.boundingBox = box;
            lines.boundingSphere = around;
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
            // labels' room on every side. The camera stands back just far
            // enough along its direction that each corner of that box is in
            // the view, and so, the box being convex, all of it.
            const box = axes.box();
            const whole = sphere && box ? box.clone().expandByScalar(axes.room()) : null;
            const centre = whole ? whole.getCenter(new THREE.Vector3()) : sphere ? sphere.center.clone() : new THREE.Vector3();
            const direction = new THREE.Vector3(0.55, -0.85, 0.6).normalize();
            const tanHeight = Math.tan(THREE.MathUtils.degToRad(camera.fov / 2));
            const tanWidth = tanHeight * camera.aspect;
            const forward = direction.clone().negate();
            const right = new THREE.Vector3().crossVectors(forward, camera.up).normalize();
            const up = new THREE.Vector3().crossVectors(right, forward);
            let distance = 0;
            if (whole) {
                for (let bits = 0; bits < 8; ++bits) {
                    const p = new THREE.Vector3(bits & 1 ? whole.max.x : whole.min.x, bits & 2 ? whole.max.y : whole.min.y, bits & 4 ? whole.max.z : whole.min.z).sub(centre);
                    const towards = p.dot(direction);
                    distance = Math.max(distance, towards + Math.abs(p.dot(right)) / tanWidth, towards + Math.abs(p.dot(up)) / tanHeight);
                }
            }
            if (!(distance > 0)) distance = (sphere && sphere.radius > 0 ? sphere.radius : 1) / Math.sin(Math.atan(Math.min(tanHeight, tanWidth)));
            // A little room at the edges of the view.
            distance *= 1.04;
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
            axes.redraw();
            view.requestRender();
        },
        png() {
            view.render();
            return canvas.convertToBlob({ type: "image/png" });
        },
        // Where the box and the labels fall on the drawing, in pixels from
        // its top left: the box's outline (a convex polygon) and each shown
        // label's text and rectangle [left, top, right, bottom].
        layout: () => axes.layout(),
        // The drawing's pixels, RGBA, bottom row first.
        pixels() {
            view.render();
            const gl = renderer.getContext();
            const data = new Uint8Array(gl.drawingBufferWidth * gl.drawingBufferHeight * 4);
            gl.readPixels(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight, gl.RGBA, gl.UNSIGNED_BYTE, data);
            return { width: gl.drawingBufferWidth, height: gl.drawingBufferHeight, data };
        },
    };
    controls.addEventListener("change", () => view.requestRender());
    return view;
}
