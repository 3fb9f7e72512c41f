// The sprite shader "particles": camera-facing sprites and flat ground quads with procedural
// shapes; only the fireball, flame and smoke kinds read the baked flipbook.
#include "dv-render/particles.hpp"

namespace dv::render {

namespace {

const char* const kParticlesWgsl = R"WGSL(
struct U {
  pv: mat4x4<f32>,
  right: vec4<f32>,
  up: vec4<f32>,
  sun_dir: vec4<f32>,
  sun_col: vec4<f32>,
  amb: vec4<f32>,
  misc: vec4<f32>,
  cam: vec4<f32>,
}

@group(0) @binding(0) var<uniform> u: U;
@group(1) @binding(0) var scene_depth: texture_depth_2d;
@group(1) @binding(1) var flipbook: texture_2d<f32>;
@group(1) @binding(2) var flip_sampler: sampler;

struct In {
  @location(0) pos_size: vec4<f32>,
  @location(1) vel_aspect: vec4<f32>,
  @location(2) prm: vec4<f32>,
  @location(3) misc: vec4<f32>,
}

struct Out {
  @builtin(position) clip: vec4<f32>,
  @location(0) uv: vec2<f32>,
  @location(1) prm: vec4<f32>,
  @location(2) @interpolate(flat) kind: u32,
  @location(3) dist: f32,
  @location(4) world: vec3<f32>,
  @location(5) extra: vec2<f32>,
  @location(6) px: f32,
}

// Edges in either order, as the kind rules write them.
fn ss(e0: f32, e1: f32, x: f32) -> f32 {
  let t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

fn turn(q: vec2<f32>, a: f32) -> vec2<f32> {
  let c = cos(a);
  let s = sin(a);
  return vec2<f32>(c * q.x - s * q.y, s * q.x + c * q.y);
}

// Normalised, or the camera right when too short to give a direction.
fn side_axis(v: vec3<f32>) -> vec3<f32> {
  let l = length(v);
  if (l <= 0.001) {
    return u.right.xyz;
  }
  return v / l;
}

@vertex
fn vs(@builtin(vertex_index) vi: u32, i: In) -> Out {
  var corners = array<vec2<f32>, 6>(vec2<f32>(-1.0, -1.0), vec2<f32>(1.0, -1.0), vec2<f32>(1.0, 1.0),
                                     vec2<f32>(-1.0, -1.0), vec2<f32>(1.0, 1.0), vec2<f32>(-1.0, 1.0));
  let c = corners[vi % 6u];
  let size = i.pos_size.w;
  let p = i.pos_size.xyz - u.cam.xyz;
  let kind = u32(i.misc.y + 0.5);
  let seed = i.prm.y;
  let time = u.misc.x;
  let right = u.right.xyz;
  let up = u.up.xyz;
  var w = p;
  var extra = vec2<f32>(0.0, 0.0);
  let ground_quad = kind == 8u || kind == 10u || kind == 15u;
  if (ground_quad) {
    var lift = 0.03;
    if (kind == 10u) { lift = lift + 0.02; }
    if (kind == 15u) { lift = lift + 0.08; }
    w = p + vec3<f32>(c.x * size, lift, c.y * size);
  } else if (kind == 11u || kind == 16u) {
    let d = i.vel_aspect.xyz;
    let len = max(length(d), 0.01);
    let along = d / len;
    let mid = p + d * 0.5;
    let across = side_axis(cross(along, normalize(mid)));
    let s = c.y * 0.5 + 0.5;
    var width = mix(0.25, size, s);
    if (kind == 16u) { width = size; }
    w = p + d * s + across * c.x * width;
    extra = vec2<f32>(s, len);
  } else if (kind == 2u) {
    let v = i.vel_aspect.xyz;
    let sp = length(v);
    var along = vec3<f32>(0.0, 1.0, 0.0);
    if (sp > 0.01) { along = v / sp; }
    let across = side_axis(cross(along, normalize(p)));
    let streak = size + 0.045 * sp;
    w = p + across * c.x * size * 0.5 + along * c.y * streak * 0.5;
  } else if (kind == 13u) {
    let sway = 0.06 * sin(40.0 * seed + 3.0 * time);
    let q = turn(vec2<f32>(0.5 * c.x, c.y + 0.6), sway);
    w = p + right * q.x * size * 0.5 + up * q.y * size * 0.5;
  } else if (kind == 0u) {
    let sway = 0.12 * sin(40.0 * seed + 6.0 * time);
    let q = turn(c, sway);
    w = p + right * q.x * size * 0.5 + up * q.y * size * i.vel_aspect.w * 0.5;
  } else {
    let billowing = kind == 1u || kind == 3u;
    var a = i.misc.x;
    if (billowing) { a = 0.0; }
    var q = turn(c, a);
    if (billowing) {
      q.x = q.x * (0.86 + 0.28 * seed);
      let v = i.vel_aspect.xyz;
      let d2 = vec2<f32>(dot(v, right), dot(v, up));
      let l2 = length(d2);
      if (l2 > 0.05) {
        let e = d2 / l2;
        q = q + e * dot(q, e) * min(0.12 * l2 / max(size, 0.3), 0.8);
      }
      extra = vec2<f32>(i.misc.w, size);
    }
    w = p + right * q.x * size * 0.5 + up * q.y * size * 0.5;
    if (billowing) {
      w.y = max(w.y, i.misc.z - u.cam.y);
    }
  }
  if (ground_quad) {
    let dl = length(w);
    w = w * (1.0 - min(0.3 + 0.006 * dl, 0.5 * dl) / max(dl, 0.001));
  }
  var o: Out;
  o.clip = u.pv * vec4<f32>(w, 1.0);
  o.uv = c;
  o.prm = i.prm;
  o.kind = kind;
  o.dist = length(p);
  o.world = w;
  o.extra = extra;
  o.px = size / max(u.misc.z * max(length(p), 0.1), 0.00001);
  return o;
}

fn hash21(p: vec2<f32>) -> f32 {
  var q = fract(p * vec2<f32>(123.34, 456.21));
  q = q + dot(q, q + 45.32);
  return fract(q.x * q.y);
}

fn vnoise(p: vec2<f32>) -> f32 {
  let i = floor(p);
  let f = fract(p);
  let a = hash21(i);
  let b = hash21(i + vec2<f32>(1.0, 0.0));
  let c = hash21(i + vec2<f32>(0.0, 1.0));
  let d = hash21(i + vec2<f32>(1.0, 1.0));
  let w = f * f * (3.0 - 2.0 * f);
  return mix(mix(a, b, w.x), mix(c, d, w.x), w.y);
}

fn fbm(p0: vec2<f32>) -> f32 {
  var v = 0.0;
  var amp = 0.5;
  var p = p0;
  for (var k = 0; k < 3; k = k + 1) {
    v = v + amp * vnoise(p);
    p = p * 2.03 + vec2<f32>(17.1, 9.2);
    amp = amp * 0.5;
  }
  return v;
}

fn phone() -> bool {
  return u.cam.w > 0.5;
}

fn atlas_cell(sequence: u32, k: u32, uv: vec2<f32>, level: f32) -> vec4<f32> {
  var cols = 8u;
  var v0 = 0.0;
  if (sequence == 1u) { cols = 16u; v0 = 0.5; }
  if (sequence == 2u) { v0 = 0.75; }
  let cell = vec2<f32>(1.0 / f32(cols), 0.125);
  let inner = clamp(uv, vec2<f32>(0.01), vec2<f32>(0.99));
  let at = vec2<f32>((f32(k % cols) + inner.x) * cell.x, v0 + (f32(k / cols) + inner.y) * cell.y);
  return textureSampleLevel(flipbook, flip_sampler, at, level);
}

// Sequences: 0 fireball (8 x 4, held at its ends), 1 flame (16 x 2, looping), 2 smoke (8 x 2, held).
fn atlas(sequence: u32, frame: f32, uv: vec2<f32>, level: f32) -> vec4<f32> {
  var n = 32u;
  if (sequence == 2u) { n = 16u; }
  let base = floor(frame);
  let fr = frame - base;
  var k0: u32;
  var k1: u32;
  if (sequence == 1u) {
    let m = f32(n);
    let w0 = base - floor(base / m) * m;
    k0 = min(u32(max(w0, 0.0)), n - 1u);
    k1 = (k0 + 1u) % n;
  } else {
    let last = f32(n - 1u);
    k0 = u32(clamp(base, 0.0, last));
    k1 = u32(clamp(base + 1.0, 0.0, last));
  }
  if (phone()) {
    if (fr > 0.5) { return atlas_cell(sequence, k1, uv, level); }
    return atlas_cell(sequence, k0, uv, level);
  }
  return mix(atlas_cell(sequence, k0, uv, level), atlas_cell(sequence, k1, uv, level), fr);
}

fn flip_lod(px: f32, texels: f32) -> f32 {
  let width = f32(textureDimensions(flipbook).x);
  return max(log2(texels * (width / 1024.0) / max(px, 1.0)), 0.0);
}

fn blackbody(e: f32) -> vec3<f32> {
  var c = mix(vec3<f32>(1.0, 0.13, 0.015), vec3<f32>(1.0, 0.4, 0.06), ss(0.0, 0.35, e));
  c = mix(c, vec3<f32>(1.0, 0.72, 0.3), ss(0.3, 0.7, e));
  return mix(c, vec3<f32>(1.0, 0.92, 0.78), ss(0.72, 1.0, e));
}

// The flipbook uv mirrored so the side-light channel faces the sun; z is the side share.
fn sun_uv(p: vec2<f32>) -> vec3<f32> {
  let sx = dot(u.sun_dir.xyz, u.right.xyz);
  let sy = dot(u.sun_dir.xyz, u.up.xyz);
  var uv = vec2<f32>(0.5 + 0.5 * p.x, 0.5 - 0.5 * p.y);
  if (sx < 0.0) { uv.x = 1.0 - uv.x; }
  let side = abs(sx) / (abs(sx) + max(sy, 0.0) + 0.001);
  return vec3<f32>(uv, side);
}

fn sun_share() -> f32 {
  let lum = vec3<f32>(0.3, 0.55, 0.15);
  let sun = dot(u.sun_col.rgb, lum) * max(u.sun_dir.y, 0.0);
  let sky = dot(u.amb.rgb, lum);
  return sun / max(sun + sky, 0.0001);
}

fn tonemap(c: vec3<f32>) -> vec3<f32> {
  return 1.0 - exp(-c * u.misc.w);
}

fn dust_col(tone: f32) -> vec3<f32> {
  var c = mix(vec3<f32>(0.38, 0.28, 0.18), vec3<f32>(0.52, 0.45, 0.35), ss(0.05, 0.5, tone));
  c = mix(c, vec3<f32>(0.60, 0.57, 0.52), ss(0.5, 0.65, tone));
  return mix(c, vec3<f32>(0.86, 0.79, 0.64), ss(0.7, 0.95, tone));
}

// Light smoke and dust lit as a volume: colour and alpha.
fn billow(base: vec3<f32>, glow: f32, p: vec2<f32>, prm: vec4<f32>, spread: f32, px: f32, world: vec3<f32>) -> vec4<f32> {
  let t = prm.x;
  let seed = prm.y;
  let suv = sun_uv(p);
  let s = atlas(2u, 15.0 * t + 2.0 * seed, suv.xy, flip_lod(px, 128.0));
  var d = s.r;
  if (!phone()) {
    // Two crossed sine waves rather than noise: dense burnouts fill the screen with these.
    let n = 0.5 + 0.25 * (sin(4.7 * p.x + 1.3 * p.y + 41.0 * seed + 3.1 * t) +
                          sin(5.3 * p.y - 2.1 * p.x - 23.0 * seed - 2.3 * t));
    let tear = mix(1.15, 0.9, ss(0.0, 0.4, t));
    d = clamp((d * (1.0 - 0.5 * tear + tear * n) - 0.08) * 1.25, 0.0, 1.0);
  }
  let a = clamp(d * ss(0.0, 0.16, t) * (1.0 - ss(0.5, 1.0, t)) * prm.w * (0.15 + 0.85 * clamp(spread, 0.0, 1.0)), 0.0, 1.0);
  let shade = mix(s.b, s.a, suv.z);
  let mu = dot(normalize(world), u.sun_dir.xyz);
  let hg = 0.64 / pow(max(1.36 - 1.2 * mu, 0.001), 1.5);
  let sky = u.amb.rgb;
  let night = u.amb.w;
  let colour = base * (sky * (0.35 + 0.75 * s.b) + sky * 0.12 * (1.0 - s.b) +
                       u.sun_col.rgb * max(u.sun_dir.y + 0.1, 0.0) * (1.6 * shade + 0.08 * hg * glow * (0.3 + 1.0 - d)) +
                       vec3<f32>(0.04, 0.045, 0.06) * night);
  return vec4<f32>(colour, a);
}

fn angle_of(p: vec2<f32>) -> f32 {
  return atan2(p.y, p.x);
}

// Distance from the camera of a depth value (near plane 0.3 m, far plane 4000 m).
fn depth_distance(d: f32) -> f32 {
  return 1200.0 / max(4000.0 - 3999.7 * d, 0.0001);
}

@fragment
fn fs(i: Out) -> @location(0) vec4<f32> {
  let t = i.prm.x;
  let seed = i.prm.y;
  let tone = i.prm.z;
  let alpha = i.prm.w;
  let p = i.uv;
  let night = u.amb.w;
  let sky = u.amb.rgb;
  let time = u.misc.x;
  let sun_light = u.sun_col.rgb * max(u.sun_dir.y + 0.1, 0.0);
  let lod = flip_lod(i.px, 128.0);
  var colour = vec3<f32>(0.0);
  var a = 0.0;
  switch i.kind {
    case 0u: {
      let flow = vec2<f32>(53.0 * seed + 0.18 * sin(8.0 * t + 31.0 * seed), 17.0 * seed - 2.2 * t);
      let n = fbm(p * vec2<f32>(2.3, 1.7) + flow);
      let q = p + vec2<f32>((n - 0.45) * 0.22, (n - 0.45) * 0.12);
      let r = length(q);
      let thickness = sqrt(max(1.0 - r * r, 0.0));
      let density = thickness * ss(0.22, 0.75, n + 0.3 * thickness);
      let shape = ss(0.0, 0.4, thickness) * (1.0 - exp(-2.3 * density));
      let fade = ss(0.0, 0.08, t) * (1.0 - ss(0.45, 1.0, t));
      var blue = 0.0;
      var heat_tone = tone;
      if (tone >= 1.5) {
        // A backfire fireball: a blue fresh core.
        blue = clamp(tone - 2.0, 0.0, 1.0);
        heat_tone = 0.85;
      }
      let heat = clamp(0.7 * thickness + 0.22 * heat_tone - 0.55 * t - 0.15 * q.y, 0.0, 1.0);
      colour = mix(1.25 * vec3<f32>(1.0, 0.1, 0.008), 3.0 * vec3<f32>(1.0, 0.58, 0.12), ss(0.12, 0.78, heat));
      colour = mix(colour, 3.0 * vec3<f32>(0.34, 0.55, 1.0), blue * (1.0 - ss(0.0, 0.45, t)) * ss(0.35, 0.85, heat));
      a = shape * fade * alpha * (0.85 + 0.15 * sin(17.0 * time + 65.0 * seed));
      colour = colour * a;
    }
    case 1u: {
      if (tone >= 0.6) {
        let b = billow(mix(vec3<f32>(0.05, 0.045, 0.04), vec3<f32>(0.86, 0.86, 0.88), tone), 1.0, p, i.prm,
                       i.extra.x, i.px, i.world);
        colour = b.rgb;
        a = b.a;
      } else {
        let suv = sun_uv(p);
        let s = atlas(2u, 15.0 * t + 2.0 * seed, suv.xy, lod);
        a = clamp(s.r * ss(0.0, 0.12, t) * (1.0 - ss(0.45, 1.0, t)) * alpha, 0.0, 1.0);
        colour = mix(vec3<f32>(0.05, 0.045, 0.04), vec3<f32>(0.8, 0.8, 0.82), tone) *
                 (1.1 * sky * (0.5 + 0.6 * s.b) + 1.4 * sun_light * mix(s.b, s.a, suv.z) +
                  vec3<f32>(0.04, 0.045, 0.06) * night);
        // Fresh dark soot low over a fire glows from below.
        let glow = (1.0 - ss(0.01, 0.12, t)) * (1.0 - ss(-0.5, 0.5, p.y)) * (1.0 - ss(0.08, 0.2, tone));
        colour = colour + vec3<f32>(0.15, 0.032, 0.004) * glow * (1.0 - s.b);
      }
    }
    case 2u: {
      let core = ss(1.0, 0.0, length(vec2<f32>(p.x, 0.35 * p.y)));
      colour = mix(9.0 * vec3<f32>(1.0, 0.9, 0.7), 4.0 * vec3<f32>(1.0, 0.35, 0.05), ss(0.0, 0.7, t));
      if (tone > 0.9) {
        colour = mix(9.0 * vec3<f32>(0.85, 0.95, 1.0), 6.0 * vec3<f32>(0.3, 0.6, 1.0), ss(0.0, 0.6, t));
      }
      a = core * ss(1.0, 0.6, t) * alpha;
      colour = colour * a;
    }
    case 3u: {
      let b = billow(dust_col(tone), 0.6, p, i.prm, i.extra.x, i.px, i.world);
      colour = b.rgb;
      a = b.a;
    }
    case 4u: {
      let e = length(vec2<f32>(0.8 * p.x, 1.7 * p.y));
      a = ss(1.0, 0.85, e) * ss(1.0, 0.85, t) * alpha;
      colour = mix(vec3<f32>(0.12, 0.22, 0.06), vec3<f32>(0.42, 0.5, 0.12), tone) *
               (0.75 + 0.5 * hash21(vec2<f32>(seed, 3.0))) * (1.0 - 0.25 * ss(0.1, 0.0, abs(p.x))) *
               mix(1.0, 0.3, night) * (0.5 + 0.8 * sky.g);
    }
    case 5u: {
      let d = abs(p.x) + abs(p.y);
      a = ss(1.0, 0.7, d) * ss(1.0, 0.7, t) * alpha;
      colour = vec3<f32>(0.75, 0.88, 0.95) * (0.8 + 1.4 * hash21(vec2<f32>(seed, floor(12.0 * time)))) *
               (0.4 + 0.6 * sky.g);
    }
    case 6u: {
      var inside = 0.0;
      if (max(abs(p.x), 1.8 * abs(p.y)) <= 0.95) { inside = 1.0; }
      a = inside * ss(1.0, 0.8, t) * alpha;
      colour = mix(vec3<f32>(0.18, 0.19, 0.2), vec3<f32>(0.45, 0.31, 0.16), tone) *
               (0.6 + 0.8 * hash21(vec2<f32>(seed, 7.0))) * (0.4 + 0.7 * sky.g);
    }
    case 7u: {
      let ang = angle_of(p);
      let lump = 0.72 + 0.16 * sin(3.0 * ang + 20.0 * seed) + 0.1 * sin(5.0 * ang + 41.0 * seed);
      let r = length(p) / lump;
      a = (1.0 - ss(0.86, 1.0, r)) * (1.0 - ss(0.85, 1.0, t)) * alpha;
      var base = mix(vec3<f32>(0.13, 0.09, 0.055), vec3<f32>(0.62, 0.52, 0.36), ss(0.7, 0.9, tone));
      let sod = ss(0.3, 0.45, tone) * (1.0 - ss(0.6, 0.7, tone));
      base = mix(base, vec3<f32>(0.11, 0.17, 0.05), sod * ss(-0.1, 0.35, p.y + 0.3 * (hash21(vec2<f32>(seed, 9.0)) - 0.5)));
      let ball = 0.55 + 0.45 * clamp(0.6 * p.y - 0.25 * p.x + 0.6 * sqrt(max(1.0 - r * r, 0.0)), 0.0, 1.0);
      colour = base * ball * (0.85 + 0.3 * hash21(vec2<f32>(seed, 5.0))) * (0.4 + 0.75 * sky.g) * mix(1.0, 0.35, night);
    }
    case 10u: {
      let r = length(p);
      let n = vnoise(3.0 * p + vec2<f32>(11.0 * seed, 0.0));
      let core = 1.0 - ss(0.45, 0.97, r + 0.06 * (n - 0.5));
      let halo = pow(max(1.0 - r, 0.0), 1.5);
      let dark = ss(0.15, 0.75, night) * (1.0 - sun_share());
      a = 1.0;
      colour = vec3<f32>(1.0, 0.95, 0.85) * (7.0 * core + 4.0 * halo) * dark * alpha;
    }
    case 11u: {
      let s = i.extra.x;
      let across = 1.0 - abs(p.x);
      let shape = across * across * ss(0.0, 0.12, s) * (1.0 - 0.55 * s);
      let dark = ss(0.2, 0.8, night) * (1.0 - sun_share());
      a = 1.0;
      colour = 0.4 * vec3<f32>(0.85, 0.9, 1.0) * shape * dark * alpha;
    }
    case 12u: {
      let suv = sun_uv(p);
      let s = atlas(0u, 31.0 * t, suv.xy, lod);
      let e = pow(s.g, 1.0 / 0.6);
      let fade = ss(0.0, 0.03, t) * (1.0 - ss(0.75, 1.0, t));
      a = s.r * fade * alpha;
      let glow = blackbody(clamp(e * (0.75 + 0.5 * tone), 0.0, 1.0)) * e;
      let soot = vec3<f32>(0.05, 0.043, 0.038) * (sky * (0.45 + 0.6 * s.b) + 1.2 * sun_light * mix(s.b, s.a, suv.z)) +
                 0.6 * glow;
      colour = soot * a + 22.0 * glow * fade * alpha;
    }
    case 13u: {
      let s = atlas(1u, 22.0 * time + 32.0 * seed, vec2<f32>(0.5 + 0.5 * p.x, 0.5 - 0.5 * p.y), flip_lod(0.5 * i.px, 64.0));
      let e = pow(s.g, 1.0 / 0.6);
      let fade = ss(0.0, 0.15, t) * (1.0 - ss(0.55, 1.0, t));
      a = 0.3 * s.r * fade * alpha;
      colour = vec3<f32>(0.03, 0.025, 0.02) * sky * a +
               11.0 * blackbody(clamp(1.05 * e + 0.08 * tone, 0.0, 1.0)) * e * fade * alpha;
    }
    case 14u: {
      let core = 1.0 - ss(0.0, 1.0, length(p));
      let flicker = 0.55 + 0.45 * sin(23.0 * time + 61.0 * seed);
      colour = 7.0 * blackbody(0.55 - 0.4 * t) * core * core * flicker * (1.0 - t) * alpha;
      a = 0.0;
    }
    case 15u: {
      let r = length(p) + 0.12 * (vnoise(vec2<f32>(3.0 * angle_of(p) + 13.0 * seed, 2.0 * t)) - 0.5);
      let band = ss(0.55, 0.86, r) * (1.0 - ss(0.86, 1.0, r));
      let inner = 0.25 * (1.0 - ss(0.0, 0.86, r));
      a = clamp((band + inner) * pow(max(1.0 - t, 0.0), 1.5) * alpha, 0.0, 1.0);
      colour = vec3<f32>(0.5, 0.45, 0.38) * (1.3 * sky + 0.7 * u.sun_col.rgb * max(u.sun_dir.y, 0.0) + 0.03 * night);
    }
    case 16u: {
      let s = i.extra.x;
      let blue = tone;
      let flicker = 0.82 + 0.18 * sin(47.0 * time + 31.0 * seed) * sin(29.0 * time + 7.0 * seed);
      let tt = s / max(flicker, 0.5);
      let n = fbm(vec2<f32>(1.7 * p.x + 13.0 * seed, 3.5 * tt - 16.0 * time));
      let profile = (0.32 + 0.68 * ss(0.0, 0.22, tt)) * (1.0 - ss(0.4, 1.0, tt + 0.25 * (n - 0.5)));
      let r = abs(p.x) / max(profile * (0.7 + 0.6 * n), 0.02);
      let body = (1.0 - ss(0.5, 1.0, r)) * (1.0 - ss(0.88, 1.02, tt));
      let core = (1.0 - ss(0.0, 0.42, r)) * (1.0 - ss(0.0, 0.38, tt));
      colour = mix(1.7 * vec3<f32>(1.0, 0.4, 0.07), 0.7 * vec3<f32>(0.8, 0.1, 0.02), ss(0.4, 1.0, tt));
      colour = mix(colour, 2.1 * vec3<f32>(0.16, 0.36, 1.0), blue * (1.0 - ss(0.1, 0.62, tt)));
      colour = colour + 1.3 * vec3<f32>(0.55, 0.72, 1.0) * core * (0.4 + 0.6 * blue);
      a = clamp(body * (0.65 + 0.35 * n), 0.0, 1.0) * alpha;
      colour = colour * a;
    }
    default: {
      // Scorch decal: kind 8 and every kind without a rule of its own.
      let rag = 0.35 * vnoise(vec2<f32>(2.4 * angle_of(p) + 9.0 * seed, 1.3)) + 0.3 * fbm(3.0 * p + vec2<f32>(7.0 * seed, 2.0));
      let r = length(p) + rag - 0.3;
      a = 0.82 * ss(1.0, 0.45, r) * alpha * ss(0.0, 0.05, t);
      colour = vec3<f32>(0.035, 0.03, 0.028) * (0.7 + 0.6 * vnoise(8.0 * p));
    }
  }
  let k = i.kind;
  let hdr_pass = u.misc.y < 0.5;
  if (hdr_pass && (k == 0u || k == 1u || k == 3u || k == 12u || k == 13u)) {
    let dims = vec2<i32>(textureDimensions(scene_depth));
    let pix = clamp(vec2<i32>(i.clip.xy), vec2<i32>(0), dims - vec2<i32>(1));
    let scene = depth_distance(textureLoad(scene_depth, pix, 0));
    let soft = ss(0.0, 0.45, scene - depth_distance(i.clip.z));
    a = a * soft;
    if (k == 0u || k == 12u || k == 13u) { colour = colour * soft; }
  }
  if (k < 8u && k != 0u && k != 2u) {
    var near = 3.5;
    if ((k == 1u && tone >= 0.6) || k == 3u) { near = max(3.5, 2.0 + 0.7 * i.extra.y); }
    a = a * ss(0.8, near, i.dist);
  }
  if (k == 12u) {
    let f = ss(1.5, 6.0, i.dist);
    a = a * f;
    colour = colour * f;
  }
  if (!hdr_pass && k != 10u) {
    colour = tonemap(colour);
  }
  if (k == 0u || k == 2u || k == 11u || k == 14u || k == 16u) {
    return vec4<f32>(colour, 0.0);
  }
  return vec4<f32>(colour, a);
}
)WGSL";

}  // namespace

std::string particle_shader_source() { return kParticlesWgsl; }

}  // namespace dv::render
