// The three.js view of the grid as the host draws it: a quad between
// neighbouring rows and columns wherever the explanation's mesh code finds
// area, split into two triangles, shaded, coloured by the shape kind that
// takes its columns.
import * as THREE from "three";
import { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";
import { kGridPointsOffset, kGridRowBytes } from "./wasm.js";

// Closed box, open box, sleeve, tile; a quad joining two shapes, or the
// origin's columns, takes the last.
export const kKindColours = ["#c8553d", "#e0a030", "#3d7fc8", "#4f9d5d", "#9a9a9a"];

export function createView(canvas) {
    const renderer = new THREE.WebGLRenderer({ canvas, antialias: true, preserveDrawingBuffer: true });
    renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
    const scene = new THREE.Scene();
    scene.background = new THREE.Color("#f5f4ef");
    const camera = new THREE.PerspectiveCamera(35, 1, 0.001, 1000);
    camera.up.set(0, 0, 1);
    camera.position.set(2, -3, 2);
    scene.add(new THREE.HemisphereLight("#ffffff", "#666655", 1.6));
    const sun = new THREE.DirectionalLight("#ffffff", 1.8);
    sun.position.set(1, -1.5, 2);
    camera.add(sun);
    scene.add(camera);
    const material = new THREE.MeshLambertMaterial({ vertexColors: true, side: THREE.DoubleSide });
    const mesh = new THREE.Mesh(new THREE.BufferGeometry(), material);
    scene.add(mesh);
    const controls = new OrbitControls(camera, canvas);
    controls.screenSpacePanning = true;

    let pending = false;
    const view = {
        triangles: 0,
        render() {
            renderer.render(scene, camera);
            view.triangles = renderer.info.render.triangles;
        },
        // Renders within the next frame, once however often it is asked.
        requestRender() {
            if (pending) return;
            pending = true;
            requestAnimationFrame(() => {
                pending = false;
                view.render();
            });
        },
        resize() {
            const width = canvas.clientWidth || 1;
            const height = canvas.clientHeight || 1;
            renderer.setSize(width, height, false);
            camera.aspect = width / height;
            camera.updateProjectionMatrix();
            view.render();
        },
        // The surface: the record's points (rows x cols), its quads with
        // area as (row, col) pairs, and the kind of each column.
        setSurface(record, rows, cols, quads, columnKinds) {
            const doubles = new Float64Array(record.buffer, record.byteOffset, record.byteLength >> 3);
            const at = (r, c) => (kGridPointsOffset + r * kGridRowBytes) / 8 + 3 * c;
            const count = quads.length / 2;
            const positions = new Float32Array(count * 18);
            const colours = new Float32Array(count * 18);
            const palette = kKindColours.map((hex) => new THREE.Color(hex));
            let p = 0;
            for (let q = 0; q < count; ++q) {
                const r = quads[2 * q];
                const c = quads[2 * q + 1];
                const corners = [at(r, c), at(r, c + 1), at(r + 1, c + 1), at(r, c), at(r + 1, c + 1), at(r + 1, c)];
                const kind = columnKinds[c] >= 0 && columnKinds[c] === columnKinds[c + 1] ? columnKinds[c] : 4;
                const colour = palette[kind];
                for (const i of corners) {
                    positions[p] = doubles[i];
                    positions[p + 1] = doubles[i + 1];
                    positions[p + 2] = doubles[i + 2];
                    colours[p] = colour.r;
                    colours[p + 1] = colour.g;
                    colours[p + 2] = colour.b;
                    p += 3;
                }
            }
            const geometry = new THREE.BufferGeometry();
            geometry.setAttribute("position", new THREE.BufferAttribute(positions, 3));
            geometry.setAttribute("color", new THREE.BufferAttribute(colours, 3));
            geometry.computeVertexNormals();
            geometry.computeBoundingSphere();
            mesh.geometry.dispose();
            mesh.geometry = geometry;
            view.requestRender();
        },
        // Frames the whole surface.
        fit() {
            const geometry = mesh.geometry;
            const sphere = geometry.attributes.position && geometry.attributes.position.count > 0 ? geometry.boundingSphere : null;
            const centre = sphere ? sphere.center.clone() : new THREE.Vector3();
            const radius = sphere && sphere.radius > 0 ? sphere.radius : 1;
            const direction = new THREE.Vector3(0.55, -0.85, 0.6).normalize();
            const distance = radius / Math.sin(THREE.MathUtils.degToRad(camera.fov / 2));
            camera.position.copy(centre).addScaledVector(direction, distance);
            camera.near = distance / 100;
            camera.far = distance * 100;
            camera.updateProjectionMatrix();
            controls.target.copy(centre);
            controls.update();
            view.render();
        },
        png(callback) {
            view.render();
            canvas.toBlob(callback, "image/png");
        },
    };
    controls.addEventListener("change", () => view.requestRender());
    new ResizeObserver(() => view.resize()).observe(canvas);
    return view;
}
