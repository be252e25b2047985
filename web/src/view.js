// The three.js view of the grid as the host draws it: a quad between
// neighbouring rows and columns wherever the explanation's mesh code finds
// area, split into two triangles, shaded, coloured by the shape kind that
// takes its columns. The module's worker makes the triangles; the view only
// shows them, in a worker of its own (view-worker.js) that draws into the
// page's canvas, so that drawing a large surface never holds the page.
import * as THREE from "three";
import { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";

// The background in the page's light and dark schemes.
const kBackground = { light: "#f5f4ef", dark: "#1d1f22" };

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
    const material = new THREE.MeshLambertMaterial({ vertexColors: true, side: THREE.DoubleSide, flatShading: true });
    const mesh = new THREE.Mesh(new THREE.BufferGeometry(), material);
    scene.add(mesh);
    const controls = new OrbitControls(camera, element);
    controls.screenSpacePanning = true;

    let pending = false;
    let serial = 0;
    const frame = self.requestAnimationFrame ?? ((fn) => setTimeout(fn, 16));
    const view = {
        render() {
            renderer.render(scene, camera);
            view.onRender?.(renderer.info.render.triangles, serial);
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
        setMesh({ positions, colourBytes, number, fit }) {
            serial = number;
            const geometry = new THREE.BufferGeometry();
            geometry.setAttribute("position", new THREE.BufferAttribute(positions, 3));
            geometry.setAttribute("color", new THREE.BufferAttribute(colourBytes, 3, true));
            geometry.computeBoundingSphere();
            mesh.geometry.dispose();
            mesh.geometry = geometry;
            if (fit) view.fit();
            else view.render();
        },
        // Run `number` made the surface already shown: it is drawn again
        // only to be framed, and is otherwise reported drawn as it stands.
        keepMesh({ number, fit }) {
            serial = number;
            if (fit) view.fit();
            else view.onRender?.(renderer.info.render.triangles, serial);
        },
        // Frames the whole surface.
        fit() {
            const geometry = mesh.geometry;
            const sphere = geometry.attributes.position && geometry.attributes.position.count > 0 ? geometry.boundingSphere : null;
            const centre = sphere ? sphere.center.clone() : new THREE.Vector3();
            const radius = sphere && sphere.radius > 0 ? sphere.radius : 1;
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
            view.render();
        },
        setDark(on) {
            dark = on;
            setBackground();
            view.requestRender();
        },
        png() {
            view.render();
            return canvas.convertToBlob({ type: "image/png" });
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
    controls.addEventListener("change", () => view.requestRender());
    return view;
}
