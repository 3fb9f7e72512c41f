// The world shader's parts 3 to 8: material functions, the specialised fragment function, street
// surfaces, mesh trees, crops and the season.
#include "dv-render/shaders.hpp"

namespace dv::render {

const char* const kWorldPart3 = R"WGSL(// Material functions of the fragment stage.
fn r9_hash2(p: vec2<f32>) -> f32 {
  return fract(sin(dot(p, vec2<f32>(127.1, 311.7))) * 43758.5453);
}

fn r9_noise(p: vec2<f32>) -> f32 {
  let i = floor(p);
  let f = fract(p);
  let u = f * f * (3.0 - 2.0 * f);
  return mix(mix(r9_hash2(i), r9_hash2(i + vec2<f32>(1.0, 0.0)), u.x),
             mix(r9_hash2(i + vec2<f32>(0.0, 1.0)), r9_hash2(i + vec2<f32>(1.0, 1.0)), u.x), u.y);
}

// Building cuts: boxes, ragged ellipses and breaches, with a bounding-sphere early out.
fn r9_cut(rel: vec3<f32>, kind: u32) -> bool {
  if (!(kind == 0u || kind == 1u || kind == 2u || kind == 3u || kind == 9u || kind == 10u || kind == 19u ||
        kind == 30u || kind == 31u)) { return false; }
  let count = min(u32(frame.counts.z), 32u);
  for (var i = 0u; i < count; i = i + 1u) {
    let c = frame.holes[2u * i];
    let hs = frame.holes[2u * i + 1u];
    let d = rel - c.xyz;
    if (dot(d, d) > 1.25 * dot(hs.xyz, hs.xyz) + 1.0) { continue; }
    let cy = cos(c.w);
    let sy = sin(c.w);
    let l = vec3<f32>(d.x * cy - d.z * sy, d.y, d.x * sy + d.z * cy);
    if ((kind == 0u || kind == 1u) && l.y + hs.y < 1.4) { continue; }
    let shape = hs.w;
    if (shape < 0.5) {
      if (all(abs(l) <= hs.xyz)) { return true; }
      continue;
    }
    if (shape >= 4.95) {
      let f = fract(shape) / 0.49;
      if (abs(l.x) <= hs.x * f && abs(l.z) <= hs.z * f && abs(l.y) <= hs.y) { return true; }
      continue;
    }
    let long_shape = shape >= 1.5 && (u32(shape) == 2u || u32(shape) == 4u);
    let course = select(0.0625, 0.05, long_shape);
    let step = select(0.105, 0.145, long_shape);
    let row = floor((l.y + hs.y) / course);
    let q = ((row + 0.5) * course - hs.y) / max(hs.y, 1e-4);
    if (q < -1.0 || q > 1.0 || abs(l.z) > hs.z) { continue; }
    var half = hs.x * sqrt(max(1.0 - q * q, 0.0));
    if (shape >= 2.5) {
      let s = max(q - 0.55, 0.0) / 0.45;
      half = hs.x * (1.0 - 0.55 * s * s);
    }
    let seed = fract(shape) / 0.49;
    let left = ceil(half * (0.96 + 0.07 * sin(1.7 * row + 13.0 * seed)) / step) * step;
    let right = ceil(half * (0.96 + 0.07 * sin(2.3 * row + 7.0 * seed)) / step) * step;
    if (l.x >= -left && l.x <= right) { return true; }
  }
  return false;
}

// 3 x 3 bilinear percentage-closer filter from four comparison taps; nine times the lit share.
fn r9_shadow_taps(uv: vec2<f32>, layer: i32, depth: f32) -> f32 {
  let size = vec2<f32>(textureDimensions(shadow));
  let t = uv * size - 0.5;
  let f = fract(t);
  let base = (floor(t) + 0.5) / size;
  let wx = vec2<f32>(2.0 - f.x, 1.0 + f.x);
  let wy = vec2<f32>(2.0 - f.y, 1.0 + f.y);
  let ox = vec2<f32>(-1.0 + (1.0 - f.x) / wx.x, 1.0 + f.x / wx.y) / size.x;
  let oy = vec2<f32>(-1.0 + (1.0 - f.y) / wy.x, 1.0 + f.y / wy.y) / size.y;
  var s = 0.0;
  s = s + wx.x * wy.x * textureSampleCompareLevel(shadow, shadowSampler, base + vec2<f32>(ox.x, oy.x), layer, depth);
  s = s + wx.y * wy.x * textureSampleCompareLevel(shadow, shadowSampler, base + vec2<f32>(ox.y, oy.x), layer, depth);
  s = s + wx.x * wy.y * textureSampleCompareLevel(shadow, shadowSampler, base + vec2<f32>(ox.x, oy.y), layer, depth);
  s = s + wx.y * wy.y * textureSampleCompareLevel(shadow, shadowSampler, base + vec2<f32>(ox.y, oy.y), layer, depth);
  return s;
}

fn r9_sun_shadow(rel: vec3<f32>, n: vec3<f32>) -> f32 {
  let p = rel + n * 0.05;
  let near = frame.light * vec4<f32>(p, 1.0);
  let nc = near.xyz / near.w;
  let uv = nc.xy * vec2<f32>(0.5, -0.5) + 0.5;
  if (all(uv > vec2<f32>(0.0)) && all(uv < vec2<f32>(1.0))) { return r9_shadow_taps(uv, 0, nc.z) / 9.0; }
  if (frame.eye.w > 1.5) {
    let far = frame.light2 * vec4<f32>(p, 1.0);
    let fc = far.xyz / far.w;
    let fuv = fc.xy * vec2<f32>(0.5, -0.5) + 0.5;
    if (all(fuv > vec2<f32>(0.0)) && all(fuv < vec2<f32>(1.0))) { return r9_shadow_taps(fuv, 1, fc.z) / 9.0; }
  }
  return 1.0;
}

fn r9_cloud(rel: vec3<f32>) -> f32 {
  let cell = clamp(vec2<i32>(floor(rel.xz / 16.0)) + vec2<i32>(32), vec2<i32>(0), vec2<i32>(63));
  let i = u32(cell.y * 64 + cell.x);
  if (i >= arrayLength(&cloudShade)) { return 1.0; }
  return cloudShade[i];
}

fn r9_mask_fine(rp: vec2<f32>) -> vec4<f32> {
  let uv = (rp - frame.fine.xy) / max(frame.fine.zw, vec2<f32>(1e-3));
  return textureSampleLevel(maskFine, worldSampler, uv, 0.0);
}

fn r9_mask_coarse(rp: vec2<f32>) -> vec4<f32> {
  let uv = (rp - frame.coarse.xy) / max(frame.coarse.zw, vec2<f32>(1e-3));
  return textureSampleLevel(maskCoarse, worldSampler, uv, 0.0);
}

fn r9_tint(rp: vec2<f32>) -> vec3<f32> {
  let fuv = (rp - frame.fine.xy) / max(frame.fine.zw, vec2<f32>(1e-3));
  let cuv = (rp - frame.coarse.xy) / max(frame.coarse.zw, vec2<f32>(1e-3));
  let inside = all(fuv > vec2<f32>(0.0)) && all(fuv < vec2<f32>(1.0));
  let fine = textureSampleLevel(tintFine, worldSampler, fuv, 0.0).rgb;
  let coarse = textureSampleLevel(tintCoarse, worldSampler, cuv, 0.0).rgb;
  return select(coarse, fine, inside);
}

fn r9_sky(d: vec3<f32>) -> vec3<f32> {
  let up = clamp(d.y, -1.0, 1.0);
  let zenith = frame.sky[0].rgb;
  let horizon = frame.sky[1].rgb;
  let night = frame.time.y;
  let base = mix(horizon, zenith, sqrt(max(up, 0.0)));
  return base * (1.0 - 0.9 * night) + vec3<f32>(0.002, 0.003, 0.006) * night;
}

fn r9_sun_disc(d: vec3<f32>) -> vec3<f32> {
  let c = dot(d, normalize(frame.sun.xyz + vec3<f32>(0.0, 1e-6, 0.0)));
  return frame.sunColor.rgb * frame.sunColor.w * smoothstep(0.9995, 0.9999, c) * frame.sun.w;
}

fn r9_stars(d: vec3<f32>) -> vec3<f32> {
  let p = floor(d * 300.0);
  let h = r9_hash2(p.xy + p.z * 17.0);
  return vec3<f32>(step(0.9985, h) * frame.time.y * max(d.y, 0.0));
}

fn r9_sky_pano_bake(uv: vec2<f32>) -> vec3<f32> {
  let az = (uv.x - 0.5) * 6.2831853;
  let el = (1.0 - uv.y) * 1.5707963;
  let d = vec3<f32>(cos(el) * cos(az), sin(el), cos(el) * sin(az));
  let cloud = smoothstep(0.45, 0.8, r9_noise(d.xz / max(d.y, 0.05) * 3.0 + frame.time.x * 0.01)) * frame.weather.y;
  return mix(r9_sky(d), vec3<f32>(0.7) * frame.sunColor.rgb, cloud);
}

// WebGPU cube face orientation: +x, -x, +y, -y, +z, -z.
fn r9_cube_dir(face: u32, ndc: vec2<f32>) -> vec3<f32> {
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

fn r9_env(d: vec3<f32>, roughness: f32) -> vec3<f32> {
  return textureSampleLevel(envTex, worldSampler, d, clamp(roughness, 0.0, 1.0) * 4.0).rgb;
}

fn r9_fog(c: vec3<f32>, rel: vec3<f32>) -> vec3<f32> {
  let dist = length(rel);
  let air = mix(0.6, 1.0, max(frame.time.y, frame.weather.x));
  let density = 0.00105 * (1.0 + 5.0 * frame.weather.x + 0.6 * frame.weather.y) * air;
  let x = dist * density;
  let fog = 1.0 - exp(-x * x);
  let h = rel.y + frame.eye.y;
  let hfog = (1.0 - exp(-0.07 * dist * density * exp(-max(h, 0.0) / 24.0))) * smoothstep(25.0, 140.0, dist);
  return mix(c, r9_sky(normalize(rel + vec3<f32>(0.0, 1e-4, 0.0))), max(fog, hfog));
}

fn r9_lamp_pools(rel: vec3<f32>) -> vec3<f32> {
  let cell = vec2<i32>(floor((rel.xz) / 4.0)) + vec2<i32>(32);
  if (any(cell < vec2<i32>(0)) || any(cell > vec2<i32>(63))) { return vec3<f32>(0.0); }
  let i = u32(cell.y * 64 + cell.x);
  if (i >= arrayLength(&poolCells)) { return vec3<f32>(0.0); }
  let w = poolCells[i];
  return vec3<f32>(f32(w & 255u), f32((w >> 8u) & 255u), f32((w >> 16u) & 255u)) / 255.0 * frame.time.y;
}

fn r9_rut(rel: vec3<f32>) -> f32 {
  let rp = rel.xz + frame.eye.xz;
  let cell = vec2<u32>(vec2<i32>(floor(rp * 10.0)) & vec2<i32>(255));
  let i = (cell.y * 256u + cell.x) / 4u;
  if (i >= arrayLength(&rutCells)) { return 0.0; }
  let b = (rutCells[i] >> ((cell.x % 4u) * 8u)) & 255u;
  return f32(i32(b << 24u) >> 24) / 127.0;
}

fn r9_probe(d: vec3<f32>) -> vec3<f32> {
  if (!DV_CAR_PROBE || arrayLength(&reflProbe) < 3u) { return vec3<f32>(0.0); }
  let n = max(u32(reflProbe[1].x), 1u);
  let oct = d.xz / (abs(d.x) + abs(d.y) + abs(d.z) + 1e-6) * 0.5 + 0.5;
  let t = min(vec2<u32>(oct * f32(n)), vec2<u32>(n - 1u));
  let i = 2u + t.y * n + t.x;
  if (i >= arrayLength(&reflProbe) || reflProbe[0].w < 0.5) { return vec3<f32>(0.0); }
  return reflProbe[i].rgb * reflProbe[i].a;
}

fn r9_ghost_keep(clip: vec4<f32>, alpha: f32) -> bool {
  let order = array<f32, 16>(0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0, 5.0);
  let shift = u32(fract(37.618034 * frame.time.x) * 16.0);
  let p = vec2<u32>(clip.xy) % vec2<u32>(4u);
  let k = (p.y * 4u + p.x + shift) % 16u;
  return (order[k] + 0.5) / 16.0 < alpha;
}

// Walls compute their masonry values once per vertex.
fn r9_masonry_values(rp: vec3<f32>, aux: vec4<f32>) -> vec4<f32> {
  let style = u32(clamp(aux.x, 0.0, 18.0));
  let lay = frame.layouts[style];
  return vec4<f32>(fract(rp.x / max(lay.x, 0.1)), fract(rp.y / max(lay.y, 0.1)), f32(style), r9_noise(rp.xz * 0.3));
}

//DV_WALL{
const R9_WINDOW_BOXES = array<vec4<f32>, 19>(
  vec4<f32>(0.25, 0.30, 0.75, 0.85), vec4<f32>(0.20, 0.25, 0.80, 0.85), vec4<f32>(0.30, 0.35, 0.70, 0.80),
  vec4<f32>(0.15, 0.30, 0.85, 0.80), vec4<f32>(0.25, 0.20, 0.75, 0.90), vec4<f32>(0.20, 0.30, 0.80, 0.85),
  vec4<f32>(0.35, 0.30, 0.65, 0.85), vec4<f32>(0.25, 0.25, 0.75, 0.80), vec4<f32>(0.30, 0.25, 0.70, 0.90),
  vec4<f32>(0.20, 0.35, 0.80, 0.80), vec4<f32>(0.25, 0.30, 0.75, 0.85), vec4<f32>(0.10, 0.20, 0.90, 0.90),
  vec4<f32>(0.30, 0.30, 0.70, 0.80), vec4<f32>(0.25, 0.35, 0.75, 0.85), vec4<f32>(0.20, 0.25, 0.80, 0.80),
  vec4<f32>(0.25, 0.30, 0.75, 0.85), vec4<f32>(0.15, 0.25, 0.85, 0.85), vec4<f32>(0.30, 0.30, 0.70, 0.90),
  vec4<f32>(0.25, 0.30, 0.75, 0.85));

fn r9_window_interior(uv: vec2<f32>, seed: f32) -> vec3<f32> {
  let room = textureSampleLevel(leafTex, worldSampler, uv, 1, 0.0).rgb;
  var life = 0.0;
  if (DV_WIN_PEOPLE) { life = life + step(0.8, fract(seed * 7.1)) * 0.2; }
  if (DV_WIN_CAT) { life = life + step(0.95, fract(seed * 3.3)) * 0.1; }
  return room * (0.4 + frame.time.y * (0.8 + life));
}

fn r9_wall(in: V, albedo: vec3<f32>) -> vec3<f32> {
  let style = u32(in.local.z);
  var win = R9_WINDOW_BOXES[min(style, 18u)];
  var low = 1.0;
  //DV_FACADE{ low = 0.0;
  let door = step(in.local.y, 0.1) * step(abs(in.local.x - 0.5), 0.2);
  low = 1.0 - door;
  //}DV_FACADE
  let cell = in.local.xy;
  let inside = all(cell > win.xy) && all(cell < win.zw) && low > 0.5;
  let bricks = textureSample(facadeTex, texSampler, in.uv).rgb * albedo;
  let surf = textureSample(facadeSurface, texSampler, in.uv).r;
  if (inside) { return r9_window_interior(cell, in.local.w) * (0.5 + 0.5 * surf); }
  return bricks;
}
//}DV_WALL

fn r9_roof(in: V, albedo: vec3<f32>) -> vec3<f32> {
  let t = textureSample(roofTex, texSampler, in.uv).rgb;
  let s = textureSample(roofSurface, texSampler, in.uv).g;
  return t * albedo * (0.8 + 0.2 * s);
}

fn r9_ground(in: V, albedo: vec3<f32>) -> vec3<f32> {
  let rp = in.rel.xz + frame.eye.xz;
  let tint = r9_tint(rp);
  let nat = textureSample(natureColor, worldSampler, rp * 0.05).rgb;
  let surf = textureSample(natureSurface, worldSampler, rp * 0.05).r;
  return albedo * tint * mix(vec3<f32>(1.0), nat, 0.5) * (0.9 + 0.1 * surf) * (1.0 - 0.2 * r9_rut(in.rel));
}

fn r9_glass(in: V, n: vec3<f32>) -> vec3<f32> {
  let view = normalize(in.rel);
  let refl = reflect(view, n);
  return r9_env(refl, 0.02) + r9_probe(refl);
}
)WGSL";

const char* const kWorldPart4 = R"WGSL(// Specialised fragment function.
const DV_GROUPS:u32=4294967295u;
const DV_PEOPLE:bool=false;
const DV_PHONE:bool=false;
const DV_CAR_PROBE:bool=true;
const DV_WIN_PEOPLE:bool=false;
const DV_WIN_CAT:bool=false;
const PROBE_NV: f32 = 0.55;

fn dv_grp(mask: u32) -> bool { return (DV_GROUPS & mask) != 0u; }
fn dv_phone_tier() -> bool { return DV_PHONE || frame.detail.x < 1.5; }
fn dv_kit_only() -> bool { return DV_GROUPS == 1u || DV_GROUPS == 16u; }

fn r9_contact_shadow(in: V) -> f32 {
  let d = length(in.uv - 0.5) * 2.0;
  return clamp(1.0 - d, 0.0, 1.0) * 0.6;
}

fn r9_garden_slab(in: V, albedo: vec3<f32>) -> vec3<f32> {
  let joint = min(fract(in.uv.x), fract(in.uv.y));
  return albedo * select(0.7, 1.0, joint > 0.03);
}

// Linear HDR out, never non-finite: tested on the bit pattern.
fn r9_out(c: vec3<f32>, alpha: f32) -> vec4<f32> {
  var o = vec4<f32>(c, alpha);
  for (var i = 0; i < 4; i = i + 1) {
    let bits = bitcast<u32>(o[i]);
    if ((bits & 0x7f800000u) == 0x7f800000u) { o[i] = 0.0; }
  }
  return vec4<f32>(clamp(o.rgb, vec3<f32>(0.0), vec3<f32>(20000.0)), o.a);
}

fn r9_fs(in: V) -> vec4<f32> {
  let kind = mat_kind();
  //DV_CUT{
  if (in.ghost < 1.0) {
    if (kind == 27u || !r9_ghost_keep(in.clip, in.ghost)) { discard; }
  }
  if (r9_cut(in.rel, kind)) { discard; }
  //}DV_CUT
  var albedo = mat.color.rgb * in.color.rgb;
  var alpha = mat.color.a;
  var n = normalize(in.normal);
  if (!dv_kit_only()) {
    let tex = textureSample(albedoTex, texSampler, in.uv * max(mat.params.y, 1e-3));
    let nt = textureSample(normalTex, texSampler, in.uv * max(mat.params.y, 1e-3)).xyz * 2.0 - 1.0;
    albedo = albedo * tex.rgb;
    alpha = alpha * tex.a;
    n = normalize(n + (nt.x * vec3<f32>(1.0, 0.0, 0.0) + nt.y * vec3<f32>(0.0, 0.0, 1.0)) * mat.flags.z);
    if (in.wear.x > 0.5) { albedo = albedo * (1.0 - 0.3 * in.wear.y); }
  }
  //DV_CUT{
  if (mat.flags.x > 0.0 && alpha < mat.flags.x) { discard; }
  //}DV_CUT
  var c = albedo;
  var rough = mat.params.z;
  if dv_grp(1u) && (kind == 2u || kind == 31u) {
    //DV_WALL{
    c = r9_wall(in, albedo);
    //}DV_WALL
  } else if dv_grp(2u) && (kind == 4u || kind == 14u) {
    c = r9_water(in, albedo);
  } else if dv_grp(1320u) && kind == 1u && mat.bounds.x > 0.5 {
    c = r9_street(in.rel + frame.eye.xyz, u32(mat.bounds.x + 0.5), albedo);
  } else if dv_grp(1024u) && (kind == 26u || kind == 1u) {
    c = r9_street(in.rel + frame.eye.xyz, 1u, albedo) * (1.0 - 0.2 * r9_rut(in.rel));
  } else if dv_grp(16u) && kind == 3u {
    c = r9_roof(in, albedo);
  } else if dv_grp(32u) && (kind == 6u || kind == 8u) {
    if (kind == 6u && r9_mask_fine(in.rel.xz + frame.eye.xz).r > 0.5) { discard; }
    c = r9_ground(in, albedo);
  } else if dv_grp(149u) && (kind == 19u || kind == 18u) {
    c = mix(albedo, r9_glass(in, n), select(0.2, 0.6, kind == 19u));
    if (kind == 18u && dot(normalize(-in.rel), n) >= PROBE_NV) { c = albedo; }
  } else if dv_grp(388u) && (kind == 28u || kind == 29u || kind == 16u) {
    c = albedo * select(0.6, 1.0, fract(in.uv.x * 12.0) > 0.5);
  } else if dv_grp(64u) && kind == 30u {
    c = albedo * 0.9;
  }
  if (kind == 22u) { c = r9_garden_slab(in, albedo); }
  if (DV_PEOPLE && (kind == 32u || kind == 33u)) { c = albedo * vec3<f32>(1.0, 0.93, 0.88); }
  if (kind == 27u) { return vec4<f32>(0.0, 0.0, 0.0, r9_contact_shadow(in)); }
  let sun_dir = normalize(frame.sun.xyz + vec3<f32>(0.0, 1e-6, 0.0));
  var lit = r9_sun_shadow(in.rel, n) * r9_cloud(in.rel);
  if (!dv_phone_tier()) {
    //DV_RAINRIP{
    lit = lit * (1.0 - 0.1 * frame.time.z * r9_noise(in.rel.xz * 4.0 + frame.time.x));
    //}DV_RAINRIP
  }
  let diffuse = max(dot(n, sun_dir), 0.0) * lit;
  let direct = c * frame.sunColor.rgb * frame.sunColor.w * diffuse;
  let ambient = c * r9_env(n, 1.0) + r9_lamp_pools(in.rel) * c + mat.emissive.rgb * mat.emissive.w;
  var col = r9_fog(direct + ambient * (1.0 - 0.2 * rough), in.rel);
  let total = dot(direct + ambient, vec3<f32>(0.2126, 0.7152, 0.0722));
  var share = dot(direct, vec3<f32>(0.2126, 0.7152, 0.0722)) / max(total, 1e-6);
  if (mat.flags.y > 0.5) { share = alpha; }
  return r9_out(col, share);
}

fn r9_fs_grass(rel: vec3<f32>, shade: f32) -> vec4<f32> {
  let rp = rel.xz + frame.eye.xz;
  let g = textureSample(grassTex, worldSampler, rp * 0.2).rgb * r9_tint(rp) * (0.5 + 0.5 * shade);
  var lit = 1.0;
  if (frame.weather.z > 0.5) { lit = r9_sun_shadow(rel, vec3<f32>(0.0, 1.0, 0.0)); }
  let c = g * (frame.sunColor.rgb * frame.sunColor.w * lit * 0.6 + r9_env(vec3<f32>(0.0, 1.0, 0.0), 1.0));
  return r9_out(r9_fog(c, rel), 1.0);
}

fn r9_fs_skid(rel: vec3<f32>, uv: vec2<f32>, age: f32, kind: f32) -> vec4<f32> {
  if (age > 70.0) { discard; }
  if (r9_mask_fine(rel.xz + frame.eye.xz).r > 0.5) { discard; }
  let fade = 1.0 - age / 70.0;
  let a = fade * (0.5 + 0.3 * r9_noise(uv * 8.0)) * select(0.6, 1.0, kind < 0.5);
  return vec4<f32>(vec3<f32>(0.02), clamp(a, 0.0, 1.0));
}
)WGSL";

const char* const kWorldPart5 = R"WGSL(// Street surfaces laid stone by stone in world space.
fn r9_lowbias32(x0: u32) -> u32 {
  var x = x0;
  x = x ^ (x >> 16u);
  x = x * 0x7feb352du;
  x = x ^ (x >> 15u);
  x = x * 0x846ca68bu;
  x = x ^ (x >> 16u);
  return x;
}

fn r9_stone_hash(c: vec2<i32>, salt: u32) -> f32 {
  let h = r9_lowbias32((u32(c.x) * 0x8da6b343u) ^ (u32(c.y) * 0xd8163841u) ^ (salt * 0xcb1ab31fu));
  return f32(h & 0xffffu) / 65535.0;
}

fn r9_street(rp: vec3<f32>, code: u32, albedo: vec3<f32>) -> vec3<f32> {
  let p = rp.xz;
  var cell = vec2<i32>(0);
  var joint = 0.0;
  switch code {
    case 3u: {
      let q = p / 0.1;
      let i = i32(floor(q.x));
      let j = i32(floor(q.y));
      let pick = ((i - j) % 4 + 4) % 4;
      cell = vec2<i32>(i / 2, j + pick);
      joint = 0.15;
    }
    case 4u: {
      cell = vec2<i32>(floor(p / 0.3));
      joint = 0.1;
    }
    case 5u: {
      cell = vec2<i32>(floor(p / 1.0));
      joint = 0.05;
    }
    default: {
      cell = vec2<i32>(floor(p / vec2<f32>(7.0, 3.5)));
      joint = 0.0;
    }
  }
  let tone = 0.85 + 0.3 * r9_stone_hash(cell, code);
  return albedo * tone * (1.0 - joint * 0.5);
}
)WGSL";

const char* const kWorldPart6 = R"WGSL(// Mesh trees: level-of-detail meshes and impostors pulled from their own buffers.
@group(3) @binding(0) var<storage, read> treeData: array<u32>;
@group(3) @binding(1) var<storage, read> treePool: array<vec4<u32>>;
@group(3) @binding(2) var<storage, read> treeList: array<u32>;

struct TreeOut {
  @builtin(position) clip: vec4<f32>,
  @location(0) rel: vec3<f32>,
  @location(1) normal: vec3<f32>,
  @location(2) uv: vec2<f32>,
  @location(3) @interpolate(flat) code: u32,
}

fn tree_vertex(vi: u32, ii: u32) -> TreeOut {
  var o: TreeOut;
  let entry = treeList[ii];
  let pool = entry & 0xffffffu;
  let lod = (entry >> 24u) & 3u;
  let pos = treePool[pool * 2u];
  let rot = treePool[pool * 2u + 1u];
  let code = rot.w & 255u;
  let slot = treeData[1u + min(code, 15u)];
  let base = 32u + min(slot, 15u) * 64u + lod * 4u;
  let v = treeData[min(base + vi % 16u, arrayLength(&treeData) - 1u)];
  let local = vec3<f32>(f32(v & 1023u), f32((v >> 10u) & 1023u), f32((v >> 20u) & 1023u)) / 1023.0 - 0.5;
  let scale = bitcast<f32>(pos.w);
  let world = vec3<f32>(bitcast<f32>(pos.x), bitcast<f32>(pos.y), bitcast<f32>(pos.z)) + local * scale;
  o.rel = world - frame.eye.xyz;
  o.normal = normalize(local + vec3<f32>(0.0, 1e-4, 0.0));
  o.uv = local.xz + 0.5;
  o.code = 64u + code;
  o.clip = frame.pv * vec4<f32>(o.rel, 1.0);
  return o;
}

@vertex
fn vs_tree(@builtin(vertex_index) vi: u32, @builtin(instance_index) ii: u32) -> TreeOut {
  return tree_vertex(vi, ii);
}

@vertex
fn shadow_vs_tree(@builtin(vertex_index) vi: u32, @builtin(instance_index) ii: u32) -> ShadowOut {
  let t = tree_vertex(vi, ii);
  var o: ShadowOut;
  var m = frame.light;
  if (frame.weather.w > 0.5) { m = frame.light2; }
  o.clip = m * vec4<f32>(t.rel, 1.0);
  o.uv = t.uv;
  o.inst = 0u;
  o.rel = t.rel;
  return o;
}

fn treeKeep(in: TreeOut) -> bool {
  let a = textureSample(leafTex, texSampler, in.uv, 0).a;
  return a >= 0.45;
}

fn tree_as_world(in: TreeOut) -> V {
  var v: V;
  v.clip = in.clip;
  v.rel = in.rel;
  v.normal = in.normal;
  v.color = vec4<f32>(1.0);
  v.uv = in.uv;
  v.aux = vec4<f32>(0.0);
  v.local = vec4<f32>(0.0);
  v.soil = vec4<f32>(0.0);
  v.icolor = vec4<f32>(0.0, 0.0, 0.0, f32(in.code));
  v.inst = 0u;
  v.ghost = 1.0;
  v.wear = vec2<f32>(0.0);
  v.sill = 0.0;
  return v;
}

@fragment
fn fs_tree(in: TreeOut) -> @location(0) vec4<f32> {
  if (!treeKeep(in)) { discard; }
  return r9_fs(tree_as_world(in));
}
)WGSL";

const char* const kWorldPart7 = R"WGSL(// Crops: near plants and mid-distance fields, every texture read in the vertex stage.
@group(2) @binding(21) var cropPatch: texture_2d<u32>;
@group(2) @binding(22) var cropHeight: texture_2d<f32>;
@group(2) @binding(23) var cropParams: texture_2d<f32>;

struct CropOut {
  @builtin(position) clip: vec4<f32>,
  @location(0) rel: vec3<f32>,
  @location(1) color: vec3<f32>,
}

const CROP_FLOWERS = array<vec3<f32>, 8>(
  vec3<f32>(0.8, 0.1, 0.1), vec3<f32>(0.95, 0.85, 0.1), vec3<f32>(0.95, 0.6, 0.75), vec3<f32>(0.95, 0.95, 0.95),
  vec3<f32>(0.55, 0.25, 0.7), vec3<f32>(0.95, 0.55, 0.1), vec3<f32>(0.55, 0.05, 0.1), vec3<f32>(0.95, 0.92, 0.8));

fn crop_cell(ii: u32, vi: u32, mid: bool) -> CropOut {
  var o: CropOut;
  let band = ii >> 20u;
  let cell = ii & 0xfffffu;
  let ring = vec2<u32>(textureDimensions(cropPatch));
  let spacing = select(1.0, 4.0, mid) * f32(band + 1u);
  let c = vec2<i32>(i32(cell % 256u) - 128, i32(cell / 256u) - 128);
  let wp = floor(frame.eye.xz) + vec2<f32>(c) * spacing;
  let t = vec2<u32>(vec2<i32>(wp) % vec2<i32>(ring) + vec2<i32>(ring)) % max(ring, vec2<u32>(1u));
  let cellState = textureLoad(cropPatch, t, 0);
  let ground = textureLoad(cropHeight, t, 0).r;
  let cls = cellState.r;
  let params = textureLoad(cropParams, vec2<u32>(cls % 64u, 0u), 0);
  let stage = r9_crop_stage(cls, cellState.b);
  let corner = vec2<f32>(f32(vi & 1u), f32((vi >> 1u) & 1u));
  let height = params.x * stage * f32(vi / 4u);
  o.rel = vec3<f32>(wp.x + corner.x * spacing - frame.eye.x, ground + height - frame.eye.y,
                    wp.y + corner.y * spacing - frame.eye.z);
  if (cls == 0u || cellState.a == 128u) { o.rel = vec3<f32>(0.0, -1e9, 0.0); }
  o.color = mix(vec3<f32>(0.35, 0.25, 0.15), mix(vec3<f32>(0.2, 0.5, 0.15), CROP_FLOWERS[cellState.g % 8u], params.w), stage);
  o.clip = frame.pv * vec4<f32>(o.rel, 1.0);
  return o;
}

@vertex
fn vs_crop(@builtin(vertex_index) vi: u32, @builtin(instance_index) ii: u32) -> CropOut {
  return crop_cell(ii, vi, false);
}

@vertex
fn vs_crop_mid(@builtin(vertex_index) vi: u32, @builtin(instance_index) ii: u32) -> CropOut {
  return crop_cell(ii, vi, true);
}

@fragment
fn fs_crop(in: CropOut) -> @location(0) vec4<f32> {
  return r9_out(r9_fog(in.color * (frame.sunColor.rgb * frame.sunColor.w * 0.5 + 0.3), in.rel), 1.0);
}

@fragment
fn fs_crop_mid(in: CropOut) -> @location(0) vec4<f32> {
  return r9_out(r9_fog(in.color * (frame.sunColor.rgb * frame.sunColor.w * 0.45 + 0.3), in.rel), 1.0);
}
)WGSL";

const char* const kWorldPart8 = R"WGSL(// Season: one day of the year for trees, grass and crops.
fn r9_leaf_density(code: u32, seed: f32) -> f32 {
  let shift = u32(seed) % 3u;
  let row = frame.leaves[min(code, 15u) * 3u + shift];
  var density = row.x;
  if (code == 0u || code == 2u) { density = max(density, 0.24); }
  if (code == 12u) { density = max(density, 0.2); }
  return density;
}

fn r9_season_grass() -> f32 {
  let flush = max(frame.detail.z, 0.0);
  let dull = max(-frame.detail.z, 0.0);
  return (1.0 + 0.2 * flush) * (1.0 - 0.3 * dull) * (1.0 - 0.2 * frame.detail.w);
}

fn r9_crop_stage(cls: u32, state: u32) -> f32 {
  let day = frame.detail.y;
  let start = 90.0 + f32(cls % 7u) * 6.0;
  return clamp((day - start) / 120.0, 0.0, 1.0) * select(1.0, 0.3, state == 128u);
}
)WGSL";

}  // namespace dv::render
