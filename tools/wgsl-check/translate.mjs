// Translates one WGSL text to SPIR-V with naga, for the Vulkan back end of the GPU layer.
// Reads the text on stdin, writes the SPIR-V words (little-endian) on stdout; on failure writes
// naga's report on stderr and exits 1. Usage: node translate.mjs < text.wgsl > text.spv
import { readFileSync, writeSync } from 'node:fs';
import { parseWgsl, validate, writeSpirv, NagaError } from 'naga-wasm';

const source = readFileSync(0, 'utf8');
try {
  const module = parseWgsl(source);
  const info = validate(module);
  // The defaults flip y into Vulkan's clip space, as WebGPU's coordinates need.
  const words = writeSpirv(module, info, {});
  const bytes = Buffer.from(words.buffer, words.byteOffset, words.byteLength);
  for (let off = 0; off < bytes.length;) off += writeSync(1, bytes, off);
} catch (e) {
  process.stderr.write(e instanceof NagaError ? `${e.kind}: ${e.formatted}\n` : `${e}\n`);
  process.exit(1);
}
