// The full-screen passes' WGSL: the post chain (two parts), ambient occlusion, upscale, the sky
// environment prefilter, the coarse water mosaic copy and the shadow scroll.
#include "dv-render/shaders.hpp"

namespace dv::render {

// One triangle over the screen from the vertex index: (-1, -1), (3, -1), (-1, 3).
const char* const kFullscreenStage = R"WGSL(
struct FsIn {
  @builtin(position) pos: vec4<f32>,
  @location(0) uv: vec2<f32>,
}

@vertex
fn vs(@builtin(vertex_index) vi: u32) -> FsIn {
  let p = vec2<f32>(f32((vi << 1u) & 2u), f32(vi & 2u)) * 2.0 - 1.0;
  var o: FsIn;
  o.pos = vec4<f32>(p, 0.0, 1.0);
  o.uv = vec2<f32>(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
  return o;
}
)WGSL";

const char* const kPostChainPart = R"WGSL(
@group(0) @binding(0) var<uniform> frame: Frame;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var linearSampler: sampler;
@group(0) @binding(3) var aux: texture_2d<f32>;
@group(0) @binding(4) var aux2: texture_2d<f32>;
@group(0) @binding(5) var depthTex: texture_depth_2d;

override OUT_P3: bool = false;
override OUT_HDR: bool = false;
override OUT_ENCODED: bool = false;
override OUT_SCRGB: bool = false;
override PAPER_WHITE: f32 = 1.0;


fn finite3(c: vec3<f32>) -> vec3<f32> {
  var o = c;
  for (var i = 0; i < 3; i = i + 1) {
    if ((bitcast<u32>(o[i]) & 0x7f800000u) == 0x7f800000u) { o[i] = 0.0; }
  }
  return o;
}

fn tap(uv: vec2<f32>) -> vec3<f32> {
  return clamp(finite3(textureSampleLevel(src, linearSampler, uv, 0.0).rgb), vec3<f32>(0.0), vec3<f32>(40.0));
}

fn five_tap(uv: vec2<f32>, texel: vec2<f32>) -> vec3<f32> {
  let c = tap(uv) * 4.0;
  let d = tap(uv + vec2<f32>(-1.0, -1.0) * texel) + tap(uv + vec2<f32>(1.0, -1.0) * texel) +
          tap(uv + vec2<f32>(-1.0, 1.0) * texel) + tap(uv + vec2<f32>(1.0, 1.0) * texel);
  return (c + d) / 8.0;
}

@fragment
fn bloom_prefilter(in: FsIn) -> @location(0) vec4<f32> {
  let texel = 1.0 / vec2<f32>(textureDimensions(src));
  let c = five_tap(in.uv, texel);
  let b = max(c.r, max(c.g, c.b));
  let soft = clamp(b - 2.2 + 1.4, 0.0, 2.8);
  let w = max(soft * soft / (4.0 * 1.4 + 0.0001), b - 2.2) / max(b, 0.0001);
  return vec4<f32>(c * w, 1.0);
}

@fragment
fn bloom_down(in: FsIn) -> @location(0) vec4<f32> {
  let texel = 0.5 / vec2<f32>(textureDimensions(src));
  return vec4<f32>(five_tap(in.uv, texel), 1.0);
}

@fragment
fn bloom_up(in: FsIn) -> @location(0) vec4<f32> {
  let t = 1.0 / vec2<f32>(textureDimensions(src));
  var s = tap(in.uv + vec2<f32>(2.0, 0.0) * t) + tap(in.uv - vec2<f32>(2.0, 0.0) * t) +
          tap(in.uv + vec2<f32>(0.0, 2.0) * t) + tap(in.uv - vec2<f32>(0.0, 2.0) * t);
  s = s + 2.0 * (tap(in.uv + t) + tap(in.uv - t) + tap(in.uv + vec2<f32>(t.x, -t.y)) + tap(in.uv + vec2<f32>(-t.x, t.y)));
  return vec4<f32>(s / 12.0, 0.0);
}

fn view_z(uv: vec2<f32>) -> f32 {
  let d = textureLoad(depthTex, vec2<i32>(uv * vec2<f32>(textureDimensions(depthTex))), 0);
  let h = frame.inv * vec4<f32>(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, d, 1.0);
  return length(h.xyz / h.w);
}

fn ao_blur(uv: vec2<f32>, axis: vec2<f32>) -> vec4<f32> {
  let texel = axis / vec2<f32>(textureDimensions(src));
  let z0 = view_z(uv);
  var sum = vec2<f32>(0.0);
  var wsum = 0.0;
  for (var k = -3; k <= 3; k = k + 1) {
    let p = uv + texel * f32(k) * 2.0;
    let z = view_z(p);
    let w = exp(-0.12 * f32(k * k)) * max(0.0, 1.0 - abs(z - z0) / (0.05 * z0 + 0.1));
    sum = sum + textureSampleLevel(src, linearSampler, p, 0.0).rg * w;
    wsum = wsum + w;
  }
  return vec4<f32>(sum / max(wsum, 1e-4), 0.0, 1.0);
}

@fragment
fn ao_blur_h(in: FsIn) -> @location(0) vec4<f32> { return ao_blur(in.uv, vec2<f32>(1.0, 0.0)); }

@fragment
fn ao_blur_v(in: FsIn) -> @location(0) vec4<f32> { return ao_blur(in.uv, vec2<f32>(0.0, 1.0)); }

// AgX base curve: inset to a log2 range of 16.5 stops, a polynomial sigmoid, the outset.
fn agx_curve(x: vec3<f32>) -> vec3<f32> {
  let x2 = x * x;
  let x4 = x2 * x2;
  return 15.5 * x4 * x2 - 40.14 * x4 * x + 31.96 * x4 - 6.868 * x2 * x + 0.4298 * x2 + 0.1191 * x - 0.00232;
}

fn agx(c: vec3<f32>, sat: f32) -> vec3<f32> {
  let inset = mat3x3<f32>(vec3<f32>(0.842479, 0.0423303, 0.0423757), vec3<f32>(0.0784336, 0.878468, 0.0784336),
                          vec3<f32>(0.0792237, 0.0791661, 0.879142));
  let outset = mat3x3<f32>(vec3<f32>(1.19688, -0.0528969, -0.0529716), vec3<f32>(-0.0980209, 1.15190, -0.0980435),
                           vec3<f32>(-0.0990297, -0.0989612, 1.15107));
  var v = inset * max(c, vec3<f32>(1e-10));
  v = clamp((log2(v) + 12.47393) / 16.5, vec3<f32>(0.0), vec3<f32>(1.0));
  v = agx_curve(v);
  let luma = dot(v, vec3<f32>(0.2126, 0.7152, 0.0722));
  v = pow(max(vec3<f32>(luma) + sat * (v - vec3<f32>(luma)), vec3<f32>(0.0)), vec3<f32>(1.15));
  return pow(max(outset * v, vec3<f32>(0.0)), vec3<f32>(2.2));
}

fn srgb_encode(c: vec3<f32>) -> vec3<f32> {
  let a = abs(c);
  let e = select(1.055 * pow(a, vec3<f32>(1.0 / 2.4)) - 0.055, a * 12.92, a <= vec3<f32>(0.0031308));
  return sign(c) * e;
}

fn srgb_decode(c: vec3<f32>) -> vec3<f32> {
  let a = abs(c);
  let d = select(pow((a + 0.055) / 1.055, vec3<f32>(2.4)), a / 12.92, a <= vec3<f32>(0.04045));
  return sign(c) * d;
}

// The output step: what the target of the mode receives from an encoded display value.
fn present(encoded: vec3<f32>) -> vec3<f32> {
  if (!OUT_P3) { return srgb_decode(clamp(encoded, vec3<f32>(0.0), vec3<f32>(1.0))); }
  var lin = srgb_decode(encoded) * PAPER_WHITE;
  if (OUT_SCRGB) {
    let p3_to_709 = mat3x3<f32>(vec3<f32>(1.2249, -0.0420, -0.0197), vec3<f32>(-0.2247, 1.0419, -0.0786),
                                vec3<f32>(0.0, 0.0, 1.0979));
    lin = p3_to_709 * lin;
  }
  if (OUT_ENCODED) { return srgb_encode(lin); }
  return lin;
}

fn hash12(p: vec2<f32>) -> f32 { return fract(sin(dot(p, vec2<f32>(12.9898, 78.233))) * 43758.5453); }

@fragment
fn tonemap(in: FsIn) -> @location(0) vec4<f32> {
  let hdr = textureSampleLevel(src, linearSampler, in.uv, 0.0);
  var c = finite3(hdr.rgb);
  let share = clamp(hdr.a, 0.0, 1.0);
  if (frame.post.z > 0.5) {
    let occ = textureSampleLevel(aux, linearSampler, in.uv, 0.0).rg;
    c = c * (1.0 - (1.0 - share) * (1.0 - occ.r));
    c = c * (1.0 - 0.85 * share * occ.g);
  }
  c = c + textureSampleLevel(aux2, linearSampler, in.uv, 0.0).rgb * frame.post.y;
  let trail = frame.look[5].w * smoothstep(0.2, 0.7, frame.time.y);
  if (trail > 0.03) {
    for (var k = 1; k <= 7; k = k + 1) {
      let s = f32(k) / 7.0;
      let p = mix(in.uv, vec2<f32>(0.5, 0.52), s * 0.13 * frame.look[5].w);
      c = c + textureSampleLevel(aux2, linearSampler, p, 0.0).rgb * (1.0 - 0.85 * s) * trail / 7.0;
    }
  }
  var exposure = post_exposure();
  if (frame.grade[0].w > 0.5) { exposure = exposure * frame.grade[0].z; }
  let night = frame.time.y;
  let day = 1.0 - smoothstep(0.3, 0.62, night);
  var d = agx(c * exposure, mix(1.18, 1.12, day));
  let luma = dot(d, vec3<f32>(0.2126, 0.7152, 0.0722));
  let shadow_tint = mix(vec3<f32>(1.0), frame.look[0].rgb, mix(1.0, 0.45, day));
  let high_tint = mix(vec3<f32>(1.0), frame.look[1].rgb, mix(1.0, 0.45, day));
  d = d * mix(shadow_tint, vec3<f32>(1.0), smoothstep(0.0, 0.45, luma));
  d = d * mix(vec3<f32>(1.0), high_tint, smoothstep(0.3, 0.9, luma));
  if (!OUT_P3) { d = clamp(d, vec3<f32>(0.0), vec3<f32>(1.0)); }
  var e = srgb_encode(d);
  let contrast = mix(1.0, frame.look[0].w, mix(1.0, 0.9, day));
  e = (e - 0.45) * contrast + 0.45;
  let v = in.uv - 0.5;
  e = e * (1.0 - 0.12 * dot(v, v) * 2.0);
  var step_size = 1.0 / 255.0;
  if (OUT_HDR) { step_size = 1.0 / 1023.0; }
  let seed = in.pos.xy + vec2<f32>(frame.taa.w * frame.time.x);
  e = e + (hash12(seed) - 0.5) * step_size;
  let top = select(1.0, max(frame.counts.w, 1.0), OUT_HDR);
  e = clamp(e, vec3<f32>(0.0), vec3<f32>(top));
  return vec4<f32>(e, dot(e, vec3<f32>(0.299, 0.587, 0.114)));
}

fn luma_at(uv: vec2<f32>) -> f32 { return textureSampleLevel(src, linearSampler, uv, 0.0).a; }

@fragment
fn fxaa(in: FsIn) -> @location(0) vec4<f32> {
  let t = 1.0 / vec2<f32>(textureDimensions(src));
  let c = textureSampleLevel(src, linearSampler, in.uv, 0.0);
  let n = luma_at(in.uv + vec2<f32>(0.0, -t.y));
  let s = luma_at(in.uv + vec2<f32>(0.0, t.y));
  let e = luma_at(in.uv + vec2<f32>(t.x, 0.0));
  let w = luma_at(in.uv + vec2<f32>(-t.x, 0.0));
  let lo = min(c.a, min(min(n, s), min(e, w)));
  let hi = max(c.a, max(max(n, s), max(e, w)));
  if (hi - lo < max(0.0312, 0.125 * hi)) { return vec4<f32>(present(c.rgb), 1.0); }
  let horizontal = abs(n + s - 2.0 * c.a) >= abs(e + w - 2.0 * c.a);
  let dir = select(vec2<f32>(t.x, 0.0), vec2<f32>(0.0, t.y), horizontal);
  let steps = array<f32, 8>(1.0, 1.5, 2.0, 2.0, 2.0, 2.0, 4.0, 8.0);
  var dist = 0.0;
  var edge_end = 0.0;
  for (var k = 0; k < 8; k = k + 1) {
    dist = dist + steps[k];
    if (abs(luma_at(in.uv + dir.yx * dist) - c.a) > 0.25 * (hi - lo)) { edge_end = dist; break; }
  }
  let sub = min(0.75, abs((n + s + e + w) * 0.25 - c.a) / max(hi - lo, 1e-4));
  let blend = max(sub, select(0.0, 0.5 - 0.5 / max(edge_end, 1.0), edge_end > 0.0));
  let other = textureSampleLevel(src, linearSampler, in.uv + dir * blend, 0.0).rgb;
  return vec4<f32>(present(mix(c.rgb, other, 0.5)), 1.0);
}

struct TaaOut {
  @location(0) history: vec4<f32>,
  @location(1) color: vec4<f32>,
}

fn ycocg(c: vec3<f32>) -> vec3<f32> {
  return vec3<f32>(0.25 * c.r + 0.5 * c.g + 0.25 * c.b, 0.5 * c.r - 0.5 * c.b, -0.25 * c.r + 0.5 * c.g - 0.25 * c.b);
}

fn rgb_of(y: vec3<f32>) -> vec3<f32> {
  return vec3<f32>(y.x + y.y - y.z, y.x + y.z, y.x - y.y - y.z);
}

@fragment
fn taa(in: FsIn) -> TaaOut {
  let t = 1.0 / vec2<f32>(textureDimensions(src));
  let cur = textureSampleLevel(src, linearSampler, in.uv, 0.0).rgb;
  var m1 = vec3<f32>(0.0);
  var m2 = vec3<f32>(0.0);
  var lo = vec3<f32>(1e9);
  var hi = vec3<f32>(-1e9);
  var nearest = 1.0;
  var nearest_uv = in.uv;
  for (var y = -1; y <= 1; y = y + 1) {
    for (var x = -1; x <= 1; x = x + 1) {
      let p = in.uv + vec2<f32>(f32(x), f32(y)) * t;
      let s = ycocg(textureSampleLevel(src, linearSampler, p, 0.0).rgb);
      m1 = m1 + s;
      m2 = m2 + s * s;
      lo = min(lo, s);
      hi = max(hi, s);
      let d = textureLoad(depthTex, vec2<i32>(p * vec2<f32>(textureDimensions(depthTex))), 0);
      if (d < nearest) { nearest = d; nearest_uv = p; }
    }
  }
  let mean = m1 / 9.0;
  let sigma = sqrt(max(m2 / 9.0 - mean * mean, vec3<f32>(0.0)));
  let gamma = mix(1.25, 0.9, clamp(frame.look[5].w, 0.0, 1.0));
  let box_lo = max(mean - sigma * gamma, lo);
  let box_hi = min(mean + sigma * gamma, hi);
  let ndc = vec4<f32>(nearest_uv.x * 2.0 - 1.0, 1.0 - nearest_uv.y * 2.0, nearest, 1.0);
  let prev = frame.reproj * ndc;
  let puv = vec2<f32>(prev.x / prev.w * 0.5 + 0.5, 0.5 - prev.y / prev.w * 0.5);
  let motion_px = length((puv - in.uv) / t);
  let hist = ycocg(textureSampleLevel(aux, linearSampler, puv, 0.0).rgb);
  var outc = cur;
  if (frame.taa.z < 0.5 && all(puv >= vec2<f32>(0.0)) && all(puv <= vec2<f32>(1.0))) {
    let clamped = rgb_of(clamp(hist, box_lo, box_hi));
    let w = mix(0.92, 0.7, smoothstep(2.0, 24.0, motion_px));
    outc = mix(cur, clamped, w);
  }
  var o: TaaOut;
  o.history = vec4<f32>(outc, 1.0);
  let top = select(1.0, max(frame.counts.w, 1.0), OUT_HDR);
  o.color = vec4<f32>(present(clamp(outc, vec3<f32>(0.0), vec3<f32>(top))), 1.0);
  return o;
}
)WGSL";

const char* const kPostGradePart = R"WGSL(// Exposure and display grade helpers shared by the passes that read the look.
fn post_exposure() -> f32 { return max(frame.post.x, 0.0) * exp2(frame.look[8].y); }

fn display_grade(c: vec3<f32>) -> vec3<f32> {
  let lift = frame.grade[0].rgb;
  let gain = frame.grade[1].rgb;
  return clamp(c * max(gain, vec3<f32>(0.0)) + lift, vec3<f32>(0.0), vec3<f32>(max(frame.counts.w, 1.0)));
}
)WGSL";

const char* const kAoText = R"WGSL(
@group(0) @binding(0) var<uniform> frame: Frame;
@group(0) @binding(1) var depthTex: texture_depth_2d;


const AO_RADIUS: f32 = 1.1;
const AO_STRENGTH: f32 = 2.2;
const AO_FLOOR: f32 = 0.45;

fn depth_at(px: vec2<i32>) -> f32 {
  let size = vec2<i32>(textureDimensions(depthTex));
  return textureLoad(depthTex, clamp(px, vec2<i32>(0), size - 1), 0);
}

fn position_at(px: vec2<i32>) -> vec3<f32> {
  let size = vec2<f32>(textureDimensions(depthTex));
  let uv = (vec2<f32>(px) + 0.5) / size;
  let h = frame.inv * vec4<f32>(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth_at(px), 1.0);
  return h.xyz / h.w;
}

@fragment
fn fs(in: FsIn) -> @location(0) vec4<f32> {
  let px = vec2<i32>(in.pos.xy);
  let d = depth_at(px);
  let p = position_at(px);
  let dist = length(p);
  if (d >= 1.0 || dist > 160.0) { return vec4<f32>(1.0, 0.0, 0.0, 1.0); }
  // The smaller depth step on each axis keeps silhouettes free of halos.
  let dx0 = position_at(px + vec2<i32>(1, 0)) - p;
  let dx1 = p - position_at(px - vec2<i32>(1, 0));
  let dy0 = position_at(px + vec2<i32>(0, 1)) - p;
  let dy1 = p - position_at(px - vec2<i32>(0, 1));
  let dx = select(dx1, dx0, length(dx0) < length(dx1));
  let dy = select(dy1, dy0, length(dy0) < length(dy1));
  var n = normalize(cross(dy, dx));
  if (dot(n, -p) < 0.0) { n = -n; }
  let size = vec2<f32>(textureDimensions(depthTex));
  let focal = size.y * 0.5 * frame.pv[1][1];
  let radius_px = clamp(AO_RADIUS * focal / max(dist, 0.1), 2.0, 90.0);
  let count = u32(max(frame.weather.z, 0.0));
  var occlusion = 1.0;
  if (count > 0u) {
    let noise = fract(52.9829189 * fract(dot(in.pos.xy, vec2<f32>(0.06711056, 0.00583715))));
    var sum = 0.0;
    for (var k = 0u; k < count; k = k + 1u) {
      let a = (f32(k) + noise) * 2.39996323;
      let r = radius_px * sqrt((f32(k) + 0.5) / f32(count));
      let q = position_at(px + vec2<i32>(vec2<f32>(cos(a), sin(a)) * r));
      let v = q - p;
      let dd = dot(v, v);
      sum = sum + max(dot(normalize(v + vec3<f32>(1e-6)), n) - 0.12, 0.0) * max(1.0 - dd / (4.0 * AO_RADIUS * AO_RADIUS), 0.0);
    }
    occlusion = clamp(1.0 - AO_STRENGTH * sum / f32(count), 0.0, 1.0);
    occlusion = mix(AO_FLOOR, 1.0, occlusion);
    occlusion = mix(occlusion, 1.0, smoothstep(120.0, 160.0, dist));
  }
  var contact = 0.0;
  let sun = normalize(frame.sun.xyz + vec3<f32>(0.0, 1e-6, 0.0));
  if (frame.post.w > 0.5 && dist < 60.0 && dot(n, sun) > 0.05) {
    let start = p + n * 0.03;
    for (var s = 1; s <= 12; s = s + 1) {
      let q = start + sun * 0.05 * f32(s);
      let c = frame.pv * vec4<f32>(q, 1.0);
      let uv = vec2<f32>(c.x / c.w * 0.5 + 0.5, 0.5 - c.y / c.w * 0.5);
      let scene = length(position_at(vec2<i32>(uv * size)));
      let gap = length(q) - scene;
      if (gap > 0.02 && gap < 0.35) {
        contact = (1.0 - f32(s) / 14.0) * (1.0 - smoothstep(40.0, 60.0, dist));
        break;
      }
    }
  }
  return vec4<f32>(occlusion, contact, 0.0, 1.0);
}
)WGSL";

const char* const kUpscaleText = R"WGSL(diagnostic(off, derivative_uniformity);
@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var samp: sampler;
@group(0) @binding(2) var<uniform> prm: vec4<f32>;


// Contrast-adaptive sharpening from the centre and its four axis neighbours.
@fragment
fn fs(in: FsIn) -> @location(0) vec4<f32> {
  let t = 1.0 / vec2<f32>(textureDimensions(src));
  let c = textureSample(src, samp, in.uv);
  let n = textureSample(src, samp, in.uv + vec2<f32>(0.0, -t.y)).rgb;
  let s = textureSample(src, samp, in.uv + vec2<f32>(0.0, t.y)).rgb;
  let e = textureSample(src, samp, in.uv + vec2<f32>(t.x, 0.0)).rgb;
  let w = textureSample(src, samp, in.uv + vec2<f32>(-t.x, 0.0)).rgb;
  let lo = min(c.rgb, min(min(n, s), min(e, w)));
  let hi = max(c.rgb, max(max(n, s), max(e, w)));
  if (any(hi > vec3<f32>(1.0))) { return c; }
  let amp = sqrt(clamp(min(lo, 1.0 - hi) / max(hi, vec3<f32>(0.0001)), vec3<f32>(0.0), vec3<f32>(1.0)));
  let weight = amp * (-1.0 / mix(8.0, 5.0, clamp(prm.x, 0.0, 1.0)));
  let r = (c.rgb + weight * (n + s + e + w)) / (1.0 + 4.0 * weight);
  return vec4<f32>(clamp(r, lo, hi), c.a);
}
)WGSL";

const char* const kEnvFilterText = R"WGSL(diagnostic(off, derivative_uniformity);
@group(0) @binding(0) var srcCube: texture_cube<f32>;
@group(0) @binding(1) var samp: sampler;
@group(0) @binding(2) var<uniform> level: vec4<f32>;

struct FsIn {
  @builtin(position) pos: vec4<f32>,
  @location(0) ndc: vec2<f32>,
  @location(1) @interpolate(flat) face: u32,
}

@vertex
fn vs(@builtin(vertex_index) vi: u32, @builtin(instance_index) face: u32) -> FsIn {
  let p = vec2<f32>(f32((vi << 1u) & 2u), f32(vi & 2u)) * 2.0 - 1.0;
  var o: FsIn;
  o.pos = vec4<f32>(p, 0.0, 1.0);
  o.ndc = p;
  o.face = face;
  return o;
}

fn cube_dir(face: u32, ndc: vec2<f32>) -> vec3<f32> {
  let u = ndc.x;
  let v = -ndc.y;
  switch face {
    case 0u: { return normalize(vec3<f32>(1.0, -v, -u)); }
    case 1u: { return normalize(vec3<f32>(-1.0, -v, u)); }
    case 2u: { return normalize(vec3<f32>(u, 1.0, v)); }
    case 3u: { return normalize(vec3<f32>(u, -1.0, -v)); }
    case 4u: { return normalize(vec3<f32>(u, -v, 1.0)); }
    default: { return normalize(vec3<f32>(-u, -v, -1.0)); }
  }
}

fn radical_inverse(k: u32) -> f32 { return f32(reverseBits(k)) * 2.3283064365386963e-10; }

// GGX lobe of the level's incremental alpha over the previous level: normal = view = reflection.
@fragment
fn fs(in: FsIn) -> @location(0) vec4<f32> {
  let n = cube_dir(in.face, in.ndc);
  let alpha = max(level.x, 0.002);
  let up = select(vec3<f32>(0.0, 1.0, 0.0), vec3<f32>(1.0, 0.0, 0.0), abs(n.y) > 0.999);
  let tx = normalize(cross(up, n));
  let ty = cross(n, tx);
  var sum = vec3<f32>(0.0);
  var wsum = 0.0;
  for (var k = 0u; k < 32u; k = k + 1u) {
    let xi = vec2<f32>(f32(k) / 32.0, radical_inverse(k));
    let phi = 6.2831853 * xi.x;
    let cos_t = sqrt((1.0 - xi.y) / (1.0 + (alpha * alpha - 1.0) * xi.y));
    let sin_t = sqrt(1.0 - cos_t * cos_t);
    let h = tx * (sin_t * cos(phi)) + ty * (sin_t * sin(phi)) + n * cos_t;
    let l = 2.0 * dot(n, h) * h - n;
    let w = max(dot(n, l), 0.0);
    if (w > 0.0) {
      sum = sum + textureSampleLevel(srcCube, samp, l, 0.0).rgb * w;
      wsum = wsum + w;
    }
  }
  return vec4<f32>(sum / max(wsum, 1e-4), 1.0);
}
)WGSL";

const char* const kWaterMosaicText = R"WGSL(diagnostic(off, derivative_uniformity);
@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var smp: sampler;


@fragment
fn fs(in: FsIn) -> @location(0) vec4<f32> {
  return textureSample(src, smp, in.uv);
}
)WGSL";

const char* const kShadowScrollText = R"WGSL(
@group(0) @binding(0) var srcDepth: texture_depth_2d;
@group(0) @binding(1) var<uniform> shift: vec4<f32>;

@vertex
fn vs(@builtin(vertex_index) vi: u32) -> @builtin(position) vec4<f32> {
  let p = vec2<f32>(f32((vi << 1u) & 2u), f32(vi & 2u)) * 2.0 - 1.0;
  return vec4<f32>(p, 0.0, 1.0);
}

// Moves a cached cascade by whole texels; sources outside the map leave their texels unwritten.
@fragment
fn fs(@builtin(position) pos: vec4<f32>) -> @builtin(frag_depth) f32 {
  let s = vec2<i32>(floor(pos.xy)) + vec2<i32>(shift.xy);
  let size = i32(shift.z);
  if (s.x < 0 || s.y < 0 || s.x >= size || s.y >= size) { discard; }
  return textureLoad(srcDepth, s, 0);
}
)WGSL";

}  // namespace dv::render
