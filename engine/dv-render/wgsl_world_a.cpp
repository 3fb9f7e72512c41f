// The world shader's first four parts: the material vocabulary, nature, the material functions and
// the specialised fragment function.
#include "dv-render/shaders.hpp"

namespace dv::render {

const char* const kWorldPart1 = R"WGSL(diagnostic(off, derivative_uniformity);
// Material vocabulary: the records every world module shares, its bindings and its entry points.
struct Frame {
  pv: mat4x4<f32>,
  light: mat4x4<f32>,
  inv: mat4x4<f32>,
  eye: vec4<f32>,
  time: vec4<f32>,
  weather: vec4<f32>,
  sun: vec4<f32>,
  fine: vec4<f32>,
  coarse: vec4<f32>,
  layouts: array<vec4<f32>, 19>,
  light2: mat4x4<f32>,
  reproj: mat4x4<f32>,
  prevpv: mat4x4<f32>,
  sunColor: vec4<f32>,
  taa: vec4<f32>,
  post: vec4<f32>,
  counts: vec4<f32>,
  lights: array<vec4<f32>, 96>,
  holes: array<vec4<f32>, 64>,
  look: array<vec4<f32>, 9>,
  grass: array<vec4<f32>, 2>,
  grade: array<vec4<f32>, 2>,
  trees: array<vec4<f32>, 2>,
  ruts: array<vec4<f32>, 2>,
  detail: vec4<f32>,
  leaves: array<vec4<f32>, 48>,
  bike: array<vec4<f32>, 2>,
  pool: array<vec4<f32>, 3>,
  power: array<vec4<f32>, 2>,
  shadow: array<vec4<f32>, 5>,
  sky: array<vec4<f32>, 10>,
}

struct Instance {
  model: mat4x4<f32>,
  color: vec4<f32>,
}

struct Material {
  color: vec4<f32>,
  params: vec4<f32>,
  flags: vec4<f32>,
  emissive: vec4<f32>,
  extra: vec4<f32>,
  bounds: vec4<f32>,
}

@group(0) @binding(0) var<uniform> frame: Frame;
@group(0) @binding(1) var<storage, read> instances: array<Instance>;
@group(0) @binding(2) var<uniform> chunk: vec4<f32>;
@group(0) @binding(3) var<storage, read> prevInstances: array<Instance>;

@group(1) @binding(0) var albedoTex: texture_2d<f32>;
@group(1) @binding(1) var normalTex: texture_2d<f32>;
@group(1) @binding(2) var<uniform> mat: Material;
@group(1) @binding(3) var texSampler: sampler;

@group(2) @binding(0) var shadow: texture_depth_2d_array;
@group(2) @binding(1) var shadowSampler: sampler_comparison;
@group(2) @binding(2) var facadeTex: texture_2d<f32>;
@group(2) @binding(3) var facadeSurface: texture_2d<f32>;
@group(2) @binding(4) var roofTex: texture_2d<f32>;
@group(2) @binding(5) var roofSurface: texture_2d<f32>;
@group(2) @binding(6) var leafTex: texture_2d_array<f32>;
@group(2) @binding(7) var grassTex: texture_2d<f32>;
@group(2) @binding(9) var tintFine: texture_2d<f32>;
@group(2) @binding(10) var maskFine: texture_2d<f32>;
@group(2) @binding(11) var tintCoarse: texture_2d<f32>;
@group(2) @binding(12) var maskCoarse: texture_2d<f32>;
@group(2) @binding(13) var natureColor: texture_2d<f32>;
@group(2) @binding(14) var worldSampler: sampler;
@group(2) @binding(15) var natureSurface: texture_2d<f32>;
@group(2) @binding(16) var envTex: texture_cube<f32>;
@group(2) @binding(17) var grassHeight: texture_2d<f32>;
@group(2) @binding(18) var grassMask: texture_2d<f32>;
@group(2) @binding(19) var<storage, read> rutCells: array<u32>;
@group(2) @binding(20) var<storage, read> reflProbe: array<vec4<f32>>;
@group(2) @binding(24) var<storage, read> poolCells: array<u32>;
@group(2) @binding(25) var<storage, read> cloudShade: array<f32>;

const CW_BASE: u32 = 8116u;
const CW_VEC4: u32 = 15u;
const LV_BASE: u32 = 8152u;

struct V {
  @builtin(position) clip: vec4<f32>,
  @location(0) rel: vec3<f32>,
  @location(1) normal: vec3<f32>,
  @location(2) color: vec4<f32>,
  @location(3) uv: vec2<f32>,
  @location(4) @interpolate(flat) aux: vec4<f32>,
  @location(5) local: vec4<f32>,
  @location(6) soil: vec4<f32>,
  @location(7) @interpolate(flat) icolor: vec4<f32>,
  @location(8) @interpolate(flat) inst: u32,
  @location(9) @interpolate(flat) ghost: f32,
  @location(10) wear: vec2<f32>,
  @location(11) sill: f32,
}

struct ShadowOut {
  @builtin(position) clip: vec4<f32>,
  @location(0) uv: vec2<f32>,
  @location(1) @interpolate(flat) inst: u32,
  @location(2) rel: vec3<f32>,
}

fn mat_kind() -> u32 { return u32(max(mat.params.x, 0.0) + 0.5); }

fn inst_ghost(m: mat4x4<f32>) -> f32 {
  if (m[0].w < -0.5) { return -m[0].w - 1.0; }
  return 1.0;
}

// Wear dents: at most six impacts push the body inwards, capped at 22 cm in total.
fn wear_push(slot: u32, p: vec3<f32>, plate: bool) -> vec3<f32> {
  let base = CW_BASE + slot * CW_VEC4 / 5u;
  var push = vec3<f32>(0.0);
  var used = 0u;
  for (var k = 0u; k < 6u; k = k + 1u) {
    let rec = instances[base + 1u + k / 5u];
    let imp = rec.model[k % 4u];
    let depth = imp.w;
    if (depth <= 0.0 || used >= 6u) { continue; }
    used = used + 1u;
    let radius = 0.25 + 2.2 * depth;
    let r = distance(p, imp.xyz);
    let t = clamp(1.0 - r / radius, 0.0, 1.0);
    let crumple = 0.82 + 0.18 * sin(31.0 * p.x + 23.0 * p.y) * sin(27.0 * p.z + 19.0 * p.y);
    var dir = -normalize(vec3<f32>(imp.x, 0.0, imp.z) + vec3<f32>(1e-5, 0.0, 0.0));
    push = push + dir * depth * t * t * (3.0 - 2.0 * t) * crumple;
  }
  let len = length(push);
  if (len > 0.22) { push = push * (0.22 / len); }
  if (plate) { push = push * 0.78; }
  return push;
}

struct Placed {
  world: vec3<f32>,
  normal: vec3<f32>,
  height: f32,
}

// The vertex transform shared by every world mesh.
fn transform(pos: vec4<f32>, nrm: vec4<f32>, ii: u32, shadow_pass: bool) -> Placed {
  let inst = instances[ii];
  let m = inst.model;
  let kind = mat_kind();
  var out: Placed;
  if ((kind == 5u || kind == 12u || kind == 20u) && inst.color.w >= 2.0) {
    return nature_place(pos.xyz, nrm.xyz, inst, ii, shadow_pass);
  }
  let affine = mat4x4<f32>(vec4<f32>(m[0].xyz, 0.0), vec4<f32>(m[1].xyz, 0.0), vec4<f32>(m[2].xyz, 0.0),
                           vec4<f32>(m[3].xyz, 1.0));
  var w = (affine * vec4<f32>(pos.xyz, 1.0)).xyz + chunk.xyz;
  out.height = max(w.y - chunk.y - m[3].y, 0.0);
  let c0 = cross(m[1].xyz, m[2].xyz);
  let c1 = cross(m[2].xyz, m[0].xyz);
  let c2 = cross(m[0].xyz, m[1].xyz);
  let det = dot(m[0].xyz, c0);
  var n = nrm.xyz;
  if (length(n) < 0.00001) { n = vec3<f32>(0.0, 1.0, 0.0); }
  out.normal = normalize(mat3x3<f32>(c0, c1, c2) * n) * select(-1.0, 1.0, det >= 0.0);
  if (m[1].w > 0.5 && kind != 27u) {
    let plate = fract(m[1].w) > 0.2;
    w = w + wear_push(u32(m[1].w) - 1u, pos.xyz, plate);
  }
  if (!shadow_pass && (kind == 5u || kind == 20u)) {
    let t = frame.time.x;
    let rp = w + frame.eye.xyz;
    let gust = 0.65 * sin(1.3 * t + 0.07 * rp.x + 0.045 * rp.z) + 0.3 * sin(2.9 * t + 0.31 * rp.x - 0.23 * rp.z) +
               0.35 * sin(1.5 * t + 0.73 * f32(ii));
    let sway = max(mat.extra.x, 0.003) * out.height * (1.0 + 1.5 * frame.weather.y);
    w.x = w.x + gust * sway;
    w.z = w.z + 0.55 * gust * sway;
  }
  if (!shadow_pass && kind == 23u) {
    w = w + out.normal * sin(mat.extra.x * pos.x - mat.extra.y * frame.time.x + out.height) * pos.x * mat.extra.z;
  }
  let dist = length(w);
  if (mat.flags.w > 0.0) {
    w = w - normalize(w + vec3<f32>(1e-6)) * min(mat.flags.w * (1.0 + 0.02 * dist), dist * 0.5);
  }
  if (kind == 27u) {
    let slope = abs(w.y) / max(dist, 1e-4);
    var pull = clamp(0.1 / max(slope, 0.05), 0.15, 2.0) * (1.0 + 0.02 * dist);
    if (inst.color.w < -1.5) { pull = 0.05; }
    w = w - normalize(w + vec3<f32>(1e-6)) * min(pull, dist * 0.5);
  }
  // A sign plate whose pole is hidden (all axes of zero length) leaves the clip volume.
  if (kind == 15u && pos.w < 0.99999) {
    let pole = instances[u32(round(pos.w * 65535.0))].model;
    if (dot(pole[0].xyz, pole[0].xyz) + dot(pole[1].xyz, pole[1].xyz) + dot(pole[2].xyz, pole[2].xyz) < 1e-12) {
      w = vec3<f32>(0.0, -1e9, 0.0);
    }
  }
  out.world = w;
  return out;
}

fn base_v(pos: vec4<f32>, nrm: vec4<f32>, uv: vec2<f32>, col: vec4<f32>, ii: u32) -> V {
  let placed = transform(pos, nrm, ii, false);
  let inst = instances[ii];
  var o: V;
  o.clip = frame.pv * vec4<f32>(placed.world, 1.0);
  o.rel = placed.world;
  o.normal = placed.normal;
  o.color = col;
  o.uv = uv;
  if (mat_kind() == 22u && inst.color.w >= 2.0) { o.uv = uv * length(inst.model[0].xyz); }
  o.aux = vec4<f32>(0.0);
  o.local = vec4<f32>(pos.xyz, placed.height);
  o.soil = vec4<f32>(0.0);
  o.icolor = inst.color;
  o.inst = ii;
  o.ghost = inst_ghost(inst.model);
  o.wear = vec2<f32>(inst.model[1].w, 0.0);
  o.sill = 0.0;
  if (mat_kind() == 2u) {
    let mv = r9_masonry_values(placed.world + frame.eye.xyz, o.aux);
    o.local = vec4<f32>(mv.xyz, placed.height);
    o.wear = vec2<f32>(o.wear.x, mv.w);
  }
  return o;
}

@vertex
fn vs_a(@location(0) pos: vec4<f32>, @location(1) nrm: vec4<f32>, @location(2) uv: vec2<f32>,
        @location(3) col: vec4<f32>, @builtin(instance_index) ii: u32) -> V {
  return base_v(pos, nrm, uv, col, ii);
}

@vertex
fn vs_b(@location(0) pos: vec4<f32>, @location(1) nrm: vec4<f32>, @location(2) uv: vec2<f32>,
        @location(3) col: vec4<f32>, @location(4) aux: vec4<f32>, @location(5) soil: vec4<f32>,
        @builtin(instance_index) ii: u32) -> V {
  var o = base_v(pos, nrm, uv, col, ii);
  o.aux = aux;
  o.soil = soil;
  o.sill = soil.w;
  return o;
}

fn shadow_place(pos: vec4<f32>, nrm: vec4<f32>, uv: vec2<f32>, ii: u32) -> ShadowOut {
  let placed = transform(pos, nrm, ii, true);
  var o: ShadowOut;
  var m = frame.light;
  if (frame.weather.w > 0.5) { m = frame.light2; }
  o.clip = m * vec4<f32>(placed.world, 1.0);
  o.uv = uv;
  o.inst = ii;
  o.rel = placed.world;
  return o;
}

@vertex
fn shadow_vs_a(@location(0) pos: vec4<f32>, @location(1) nrm: vec4<f32>, @location(2) uv: vec2<f32>,
               @location(3) col: vec4<f32>, @builtin(instance_index) ii: u32) -> ShadowOut {
  return shadow_place(pos, nrm, uv, ii);
}

@vertex
fn shadow_vs_b(@location(0) pos: vec4<f32>, @location(1) nrm: vec4<f32>, @location(2) uv: vec2<f32>,
               @location(3) col: vec4<f32>, @location(4) aux: vec4<f32>, @location(5) soil: vec4<f32>,
               @builtin(instance_index) ii: u32) -> ShadowOut {
  return shadow_place(pos, nrm, uv, ii);
}

// Depth-only casters drop ghosts, building cuts, thin foliage and alpha-tested texels.
@fragment
fn shadow_fs(in: ShadowOut) {
  let inst = instances[in.inst];
  if (inst.model[0].w < -0.5) { discard; }
  let kind = mat_kind();
  if (r9_cut(in.rel, kind)) { discard; }
  let a = textureSample(albedoTex, texSampler, in.uv).a * mat.color.a;
  if ((kind == 5u || kind == 20u) && a < 0.45) { discard; }
  if (kind != 5u && kind != 20u && kind != 15u && a < mat.flags.x) { discard; }
}

struct Skinned {
  @location(0) pos: vec3<f32>,
  @location(1) nrm: vec4<f32>,
  @location(2) uv: vec2<f32>,
  @location(3) col: vec4<f32>,
  @location(4) joints: vec4<u32>,
  @location(5) weights: vec4<f32>,
}

// Linear blend skinning: joint matrices follow the instance in the instance buffer.
fn skin(v: Skinned, ii: u32) -> mat4x4<f32> {
  var m = mat4x4<f32>(vec4<f32>(0.0), vec4<f32>(0.0), vec4<f32>(0.0), vec4<f32>(0.0));
  for (var k = 0u; k < 4u; k = k + 1u) {
    m = m + instances[ii + 1u + v.joints[k]].model * v.weights[k];
  }
  return m;
}

@vertex
fn vs_skin(v: Skinned, @builtin(instance_index) ii: u32) -> V {
  let s = skin(v, ii);
  let p = s * vec4<f32>(v.pos, 1.0);
  let n = (s * vec4<f32>(v.nrm.xyz, 0.0)).xyz;
  return base_v(vec4<f32>(p.xyz, 1.0), vec4<f32>(n, v.nrm.w), v.uv, v.col, ii);
}

@vertex
fn shadow_vs_skin(v: Skinned, @builtin(instance_index) ii: u32) -> ShadowOut {
  let s = skin(v, ii);
  let p = s * vec4<f32>(v.pos, 1.0);
  return shadow_place(vec4<f32>(p.xyz, 1.0), v.nrm, v.uv, ii);
}

struct SkyOut {
  @builtin(position) clip: vec4<f32>,
  @location(0) ndc: vec2<f32>,
}

fn fullscreen(vi: u32) -> vec2<f32> {
  return vec2<f32>(f32((vi << 1u) & 2u), f32(vi & 2u)) * 2.0 - 1.0;
}

@vertex
fn sky_vs(@builtin(vertex_index) vi: u32) -> SkyOut {
  var o: SkyOut;
  o.ndc = fullscreen(vi);
  o.clip = vec4<f32>(o.ndc, 1.0, 1.0);
  return o;
}

fn view_ray(ndc: vec2<f32>) -> vec3<f32> {
  let h = frame.inv * vec4<f32>(ndc, 0.9999, 1.0);
  return normalize(h.xyz / h.w);
}

@fragment
fn sky_fs(in: SkyOut) -> @location(0) vec4<f32> {
  return r9_out(r9_sky(view_ray(in.ndc)), 0.0);
}

@vertex
fn sky_pano_vs(@builtin(vertex_index) vi: u32) -> SkyOut {
  var o: SkyOut;
  o.ndc = fullscreen(vi);
  o.clip = vec4<f32>(o.ndc, 0.0, 1.0);
  return o;
}

@fragment
fn sky_pano_bake_fs(in: SkyOut) -> @location(0) vec4<f32> {
  return vec4<f32>(r9_sky_pano_bake(in.ndc * 0.5 + 0.5), 1.0);
}

@fragment
fn sky_pano_fs(in: SkyOut) -> @location(0) vec4<f32> {
  let d = view_ray(in.ndc);
  let uv = vec2<f32>(atan2(d.z, d.x) / 6.2831853 + 0.5, 1.0 - clamp(d.y * 0.5 + 0.5, 0.0, 1.0));
  let pano = textureSampleLevel(facadeTex, worldSampler, uv, 0.0).rgb;
  return r9_out(pano + r9_sun_disc(d) + r9_stars(d), 0.0);
}

struct EnvOut {
  @builtin(position) clip: vec4<f32>,
  @location(0) ndc: vec2<f32>,
  @location(1) @interpolate(flat) face: u32,
}

@vertex
fn env_vs(@builtin(vertex_index) vi: u32, @builtin(instance_index) face: u32) -> EnvOut {
  var o: EnvOut;
  o.ndc = fullscreen(vi);
  o.clip = vec4<f32>(o.ndc, 0.0, 1.0);
  o.face = face;
  return o;
}

@fragment
fn env_fs(in: EnvOut) -> @location(0) vec4<f32> {
  return vec4<f32>(r9_sky(r9_cube_dir(in.face, in.ndc)), 1.0);
}

struct MotionOut {
  @builtin(position) clip: vec4<f32>,
  @location(0) cur: vec4<f32>,
  @location(1) prev: vec4<f32>,
}

@vertex
fn motion_vs(@location(0) pos: vec4<f32>, @location(1) nrm: vec4<f32>, @location(2) uv: vec2<f32>,
             @location(3) col: vec4<f32>, @builtin(instance_index) ii: u32) -> MotionOut {
  let m = instances[ii].model;
  let pm = prevInstances[ii].model;
  let w = (m * vec4<f32>(pos.xyz, 1.0)).xyz + chunk.xyz;
  let pw = (pm * vec4<f32>(pos.xyz, 1.0)).xyz + chunk.xyz;
  var o: MotionOut;
  o.clip = frame.pv * vec4<f32>(w, 1.0);
  o.cur = o.clip;
  o.prev = frame.prevpv * vec4<f32>(pw, 1.0);
  return o;
}

@fragment
fn motion_fs(in: MotionOut) -> @location(0) vec4<f32> {
  let c = in.cur.xy / in.cur.w - frame.taa.xy;
  let p = in.prev.xy / in.prev.w;
  return vec4<f32>((c - p) * vec2<f32>(0.5, -0.5), 1.0, 1.0);
}

// The thin wrapper: every material kind goes through r9_fs.
@fragment
fn fs(in: V) -> @location(0) vec4<f32> {
  return r9_fs(in);
}

struct GrassOut {
  @builtin(position) clip: vec4<f32>,
  @location(0) rel: vec3<f32>,
  @location(1) shade: f32,
}

fn grass_hash(x: i32, z: i32, salt: i32) -> u32 {
  var h = u32(x * 73856093) ^ u32(z * 19349663) ^ u32(salt * 83492791);
  h = (h ^ (h >> 16u)) * 0x45d9f3bu;
  h = (h ^ (h >> 16u)) * 0x45d9f3bu;
  return h ^ (h >> 16u);
}

// One instance is a tuft of three blades of five triangles.
@vertex
fn vs_grass(@builtin(vertex_index) vi: u32, @builtin(instance_index) ii: u32) -> GrassOut {
  var o: GrassOut;
  let g = frame.grass[1];
  let side = max(u32(g.z), 1u);
  let cell = vec2<i32>(i32(ii % side), i32(ii / side)) - vec2<i32>(i32(side / 2u));
  let origin = floor(frame.eye.xz / max(g.y, 0.01)) * g.y + vec2<f32>(cell) * g.y;
  let h = grass_hash(i32(origin.x), i32(origin.y), 7);
  let p = origin + vec2<f32>(f32(h & 255u), f32((h >> 8u) & 255u)) / 255.0 * g.y;
  let texel = vec2<i32>(i32(p.x - frame.eye.x) + 64, i32(p.y - frame.eye.z) + 64);
  let ground = textureLoad(grassHeight, clamp(texel, vec2<i32>(0), vec2<i32>(127)), 0).r;
  let blocked = textureLoad(grassMask, clamp(texel, vec2<i32>(0), vec2<i32>(127)), 0).r;
  let blade = vi / 15u;
  let k = f32(vi % 15u) / 15.0;
  let angle = f32(blade) * 2.094 + f32(h >> 24u) * 0.0245;
  let height = 0.35 * k * r9_season_grass();
  var rel = vec3<f32>(p.x - frame.eye.x + cos(angle) * 0.05 * (1.0 - k), ground - frame.eye.y + height,
                      p.y - frame.eye.z + sin(angle) * 0.05 * (1.0 - k));
  if (g.w < 0.5 || blocked > 0.5 || length(rel.xz) > g.x) { rel = vec3<f32>(0.0, -1e9, 0.0); }
  o.clip = frame.pv * vec4<f32>(rel, 1.0);
  o.rel = rel;
  o.shade = k;
  return o;
}

@fragment
fn fs_grass(in: GrassOut) -> @location(0) vec4<f32> {
  return r9_fs_grass(in.rel, in.shade);
}

struct SkidOut {
  @builtin(position) clip: vec4<f32>,
  @location(0) uv: vec2<f32>,
  @location(1) age: f32,
  @location(2) kind: f32,
  @location(3) rel: vec3<f32>,
}

@vertex
fn vs_skid(@location(0) pos: vec3<f32>, @location(1) birth: f32, @location(2) uv: vec2<f32>,
           @location(3) kind: f32, @location(4) seed: f32) -> SkidOut {
  var o: SkidOut;
  o.rel = pos - frame.eye.xyz;
  o.clip = frame.pv * vec4<f32>(o.rel, 1.0);
  o.uv = uv + vec2<f32>(seed, 0.0);
  o.age = frame.time.x - birth;
  o.kind = kind;
  return o;
}

@fragment
fn fs_skid(in: SkidOut) -> @location(0) vec4<f32> {
  return r9_fs_skid(in.rel, in.uv, in.age, in.kind);
}
)WGSL";

const char* const kWorldPart2 = R"WGSL(// Nature: procedural trees shaped in the vertex stage, and water.
fn nature_place(p: vec3<f32>, n: vec3<f32>, inst: Instance, ii: u32, shadow_pass: bool) -> Placed {
  var out: Placed;
  let code = u32(inst.color.w);
  let scale = length(inst.model[1].xyz);
  let leaf = r9_leaf_density(code, f32(ii % 7u));
  var local = p * vec3<f32>(1.0, 1.0 + 0.1 * f32(code % 5u), 1.0);
  if (!shadow_pass) {
    let t = frame.time.x;
    local.x = local.x + 0.02 * sin(1.7 * t + f32(ii)) * p.y * leaf;
  }
  out.world = (inst.model * vec4<f32>(local, 1.0)).xyz + chunk.xyz;
  out.normal = normalize((inst.model * vec4<f32>(n, 0.0)).xyz + vec3<f32>(0.0, 1e-5, 0.0));
  out.height = p.y * scale;
  return out;
}

fn water_chop(rp: vec2<f32>) -> f32 {
  var open = 0.0;
  for (var k = 0; k < 4; k = k + 1) {
    let a = f32(k) * 1.5707963;
    let d = vec2<f32>(cos(a), sin(a));
    let far = r9_mask_coarse(rp + d * 85.0).r;
    var near = far;
    if (!dv_phone_tier()) { near = r9_mask_coarse(rp + d * 28.0).r; }
    open = open + 0.125 * (far + near);
  }
  return clamp(open, 0.0, 1.0);
}

fn water_slope(rp: vec2<f32>, footprint: f32) -> vec2<f32> {
  let chop = water_chop(rp);
  let wind = vec2<f32>(0.8, 0.6);
  var s = vec2<f32>(0.0);
  for (var k = 0u; k < 4u; k = k + 1u) {
    let kf = f32(k) / 3.0;
    let len = mix(16.0, 2.4, kf) * mix(0.5, 1.0, chop);
    let ang = (fract(sin(f32(k) * 12.9898) * 43758.547) - 0.5) * 1.6;
    let dir = vec2<f32>(wind.x * cos(ang) - wind.y * sin(ang), wind.x * sin(ang) + wind.y * cos(ang));
    let kn = 6.2831853 / len;
    let omega = sqrt(9.81 * kn);
    let steep = mix(0.03, 0.08, chop) * mix(1.0, 0.7, kf);
    let fade = 1.0 - smoothstep(0.12, 0.45, footprint / len);
    let phase = dot(dir, rp) * kn - omega * frame.time.x;
    s = s + dir * steep * cos(phase) * fade;
  }
  return s;
}

fn r9_water(in: V, base: vec3<f32>) -> vec3<f32> {
  let rp = in.rel.xz + frame.eye.xz;
  let slope = water_slope(rp, length(in.rel) * 0.001);
  let n = normalize(vec3<f32>(-slope.x, 1.0, -slope.y));
  let view = normalize(in.rel);
  let refl = reflect(view, n);
  let fres = 0.02 + 0.98 * pow(1.0 - max(dot(-view, n), 0.0), 5.0);
  let murky = mix(base, vec3<f32>(0.05, 0.09, 0.08), 0.6);
  let sky = r9_env(refl, 0.05);
  let glint = pow(max(dot(refl, frame.sun.xyz), 0.0), 400.0) * frame.sun.w;
  return mix(murky, sky, fres) + vec3<f32>(glint);
}
)WGSL";

}  // namespace dv::render
