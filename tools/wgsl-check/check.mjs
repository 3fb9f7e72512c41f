// Compiles every WGSL module of the dump with Dawn (null back end, no GPU needed) and creates every
// pipeline inside a validation error scope. Usage: node check.mjs DUMP.json
import { readFileSync } from 'node:fs';
import { create, globals } from 'webgpu';

Object.assign(globalThis, globals);

const dump = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const gpu = create(['backend=null']);
const adapter = await gpu.requestAdapter();
if (!adapter) {
  console.error('wgsl-check: no adapter from the null back end');
  process.exit(1);
}
const device = await adapter.requestDevice();

let passed = 0;
let failed = 0;
const report = (ok, what, detail) => {
  if (ok) passed++;
  else {
    failed++;
    console.error(`FAIL ${what}\n${detail}`);
  }
};

const layouts = {};
for (const [name, desc] of Object.entries(dump.layouts)) {
  layouts[name] = device.createBindGroupLayout(desc);
}
const pipelineLayouts = {};
for (const [name, groups] of Object.entries(dump.pipelineLayouts)) {
  pipelineLayouts[name] = device.createPipelineLayout({ label: name, bindGroupLayouts: groups.map((g) => layouts[g]) });
}

const modules = {};
for (const [name, code] of Object.entries(dump.modules)) {
  device.pushErrorScope('validation');
  const module = device.createShaderModule({ label: name, code });
  const info = await module.getCompilationInfo();
  const scope = await device.popErrorScope();
  const errors = info.messages.filter((m) => m.type === 'error');
  const text = errors.map((m) => `  ${m.lineNum}:${m.linePos} ${m.message}`).join('\n');
  report(errors.length === 0 && !scope, `module "${name}"`, text || (scope && scope.message));
  modules[name] = module;
}

for (const p of dump.pipelines) {
  device.pushErrorScope('validation');
  const desc = {
    label: p.label,
    layout: pipelineLayouts[p.layout],
    vertex: { module: modules[p.module], entryPoint: p.vertex.entryPoint, buffers: p.vertex.buffers },
    primitive: p.primitive,
    multisample: p.multisample,
  };
  if (p.fragment) desc.fragment = { module: modules[p.module], ...p.fragment };
  if (p.depthStencil) desc.depthStencil = p.depthStencil;
  try {
    device.createRenderPipeline(desc);
  } catch (e) {
    report(false, `pipeline "${p.label}" of "${p.module}"`, String(e));
    await device.popErrorScope();
    continue;
  }
  const err = await device.popErrorScope();
  report(!err, `pipeline "${p.label}" (${p.vertex.entryPoint}/${p.fragment ? p.fragment.entryPoint : '-'}) of "${p.module}"`,
         err && err.message);
}

console.log(`wgsl-check: ${passed} passed, ${failed} failed`);
device.destroy();
process.exit(failed === 0 ? 0 : 1);
