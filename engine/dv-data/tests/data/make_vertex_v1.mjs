// Makes the version-1 vertex buffer fixtures (header 0xA1) with the npm package meshoptimizer:
//   npm install meshoptimizer && node make_vertex_v1.mjs
// Each case writes <name>.raw (the vertices) and <name>.a1 (the encoded buffer).
import { MeshoptEncoder } from 'meshoptimizer';
import { writeFileSync } from 'node:fs';

await MeshoptEncoder.ready;

let seed = 12345;
const rand = () => {
  seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
  return seed >>> 8;
};

function make(name, count, stride, fill, level) {
  const raw = new Uint8Array(count * stride);
  const view = new DataView(raw.buffer);
  for (let i = 0; i < count; i++) fill(view, i * stride, i);
  const enc = MeshoptEncoder.encodeVertexBufferLevel(raw, count, stride, level, 1);
  writeFileSync(`${name}.raw`, raw);
  writeFileSync(`${name}.a1`, enc);
  console.log(name, count, stride, enc.length, 'bytes, header', enc[0].toString(16));
}

// Smooth float positions and unit normals: float channels favour the XOR and 16-bit modes.
make('v1_float16', 300, 16, (v, o, i) => {
  v.setFloat32(o, Math.sin(i * 0.05) * 100, true);
  v.setFloat32(o + 4, i * 0.25, true);
  v.setFloat32(o + 8, Math.cos(i * 0.05) * 100, true);
  v.setUint16(o + 12, (i * 37) & 0xffff, true);
  v.setUint16(o + 14, 30000 + ((i * 3) & 0xff), true);
}, 3);

// Byte colours over more than one block of 256 vertices.
make('v1_color4', 600, 4, (v, o, i) => {
  v.setUint8(o, (i * 3) & 255);
  v.setUint8(o + 1, 128);
  v.setUint8(o + 2, (i >> 2) & 255);
  v.setUint8(o + 3, 255);
}, 2);

// Constant columns (zero deltas) next to noise (literal columns).
make('v1_mixed12', 100, 12, (v, o, i) => {
  v.setUint32(o, 0x01020304, true);
  v.setUint32(o + 4, rand(), true);
  v.setUint32(o + 8, i, true);
}, 3);

// Wide vertices: 64 bytes, two blocks of 128.
make('v1_wide64', 200, 64, (v, o, i) => {
  for (let k = 0; k < 16; k++) v.setFloat32(o + 4 * k, Math.sin(i * 0.01 + k) * (k + 1), true);
}, 1);

// Evenly spaced floats: the encoder picks the rotated XOR mode for them.
make('v1_xor8', 256, 8, (v, o, i) => {
  v.setFloat32(o, Math.fround(i * 1.5), true);
  v.setFloat32(o + 4, Math.fround(-i * 3.75 + 0.125), true);
}, 3);
