// The configuration block a program carries for the drawing device. The
// device executes no shader instructions: each program holds one comment
// block, tagged kShadeTag, that chooses the device's own vertex transform or
// pixel stage and names the registers they read. Inputs and samplers are
// bound through the program's dcl tokens as the byte code defines them.
//
// Block words (after the comment token):
//   kShadeTag, kShadeVersion | stage << 16 (0 vertex, 1 pixel), entry count,
//   then per entry: role | flags << 8 | register << 16, a value word, and
//   with kEntryLiteral the literal floats (16 for a matrix, else 4).
// The block is outside input: the device checks it whole at creation.
#pragma once
#include <cstdint>

namespace plat::gfx::shade {

constexpr uint32_t kShadeTag = 0x43534451u;   // "QDSC"
constexpr uint32_t kShadeVersion = 1;
constexpr uint32_t kStageVertex = 0, kStagePixel = 1;
constexpr uint32_t kMaxEntries = 32;
constexpr uint32_t kEntryLiteral = 1;

enum Role : uint32_t {
    // Vertex stage. Inputs: register v#, value = components read (1-4) |
    // first component << 8; components past w run on into v# + 1, as a
    // field the engine's layout packed across two elements is read.
    IN_POSITION = 1,
    IN_COLOR = 2,
    IN_TEX0 = 3,
    IN_TEX1 = 4,
    // p x M0 x M1, rows in consecutive registers (or 16 literal floats).
    MATRIX0 = 5,
    MATRIX1 = 6,
    // One register: xy scale, zw offset.
    TEX0_TRANSFORM = 7,
    TEX1_TRANSFORM = 8,
    VS_OPTIONS = 9,   // value: kHalfPixel | kTex1Position | kColorArgb
    // Positions in pixels of a screen, c# = (1 / width, -1 / height, and its
    // half-pixel offset): clip = (2 x c.x + c.z - 1, 2 y c.y + c.w + 1, z, 1).
    // Taken before the matrices, which then apply to the clip position.
    SCREEN_POSITION = 10,
    // Texture 0's coordinates as (t.xy + c.xy) * c.zw after TEX0_TRANSFORM:
    // with c the viewport block (2 left / w + 1, -(2 top / h + 1),
    // w / 2 W, -h / 2 H), a viewport-local clip position becomes its place
    // in a target of W x H.
    TEX0_VIEWPORT = 11,
    // The normal input (as IN_POSITION's value). With kWorldAttrs the
    // position as read (the meshes arrive in world space) and this normal
    // are passed on to the pixel stage for lighting.
    IN_NORMAL = 12,
    // The sprite role: the primitive system's sprites arrive as four
    // vertices at the sprite's centre (IN_POSITION), each with a corner code
    // that this input's 8 bytes hold as stored, whatever its element's type
    // (value: SpriteForm):
    //   SPRITE_BYTES: s16 size x 256 - 32768, s16 roll code - 32768, u8 corner
    //     x and y (128 = centre); a corner lies (byte - 128) x 4 texels out,
    //     a texel spanning size world units;
    //   SPRITE_WORDS: s16 roll code, s16 corner x and y in world units.
    //   SPRITE_PARTICLE (the GPU particles' 32-byte vertex, the input's
    //     element at its byte 16; 12 bytes): u16 size x 256 + 32768, two
    //     words unread, u16 roll code + 32768, s16 corner x and y (plus or
    //     minus 32767 for plus or minus one half); the corner lies
    //     (x, y) / 65534 x size out, and texture coordinate 0 becomes
    //     (x / 65534 + 1/2, 1/2 - y / 65534), the unit square of the quad;
    //   SPRITE_SIDE (screen ribbons, no axes): s16 side offset x 16 pixels,
    //     two bytes unread, u8 direction x and y ((byte / 127.5) - 1); the
    //     vertex moves by side / 16 pixels along the direction's normal
    //     (-y, x), in screen pixels before the screen transform.
    //   SPRITE_RIBBON (world ribbons, with SPRITE_AXES): s16 side offset x
    //     16 world units, two bytes unread, u8 direction x, y and z ((byte /
    //     127.5) - 1); the vertex moves by side / 16 along the unit vector
    //     perpendicular to the direction and to the view direction (right x
    //     up), or stays where it is when the two are parallel.
    //   SPRITE_STRIP (GPU particle strips, with SPRITE_AXES; 16 bytes): two
    //     bytes unread, u16 half width h - 32768, s16 texel u and v (texture
    //     coordinate 0), u8 direction x, y and z ((byte / 127.5) - 1), a byte
    //     unread, f32 side sign s (-16 or +16); the vertex moves by s / 16 x
    //     h across the direction as SPRITE_RIBBON's does.
    //   SPRITE_CLOUD (cloud billboards, with SPRITE_AXES; 20 bytes): f32 h,
    //     s16 offset x, y and z, s16 scale x 256, u16 texel u and v, s16
    //     width x 256, s16 alpha x 32767; the vertex moves by the offset
    //     times scale / 256 in world units, then by width x h along right
    //     and h along up; texture coordinate 0 is the texel (u, v) and the
    //     colour (1, 1, 1, alpha).
    //   SPRITE_CLOUD_WORLD (clouds with world-space corners, no axes; 8
    //     bytes): u16 alpha x 65535, two bytes unread, u16 texel u and v;
    //     the vertex keeps its place; texture coordinate 0 is the texel
    //     (u, v) and the colour (1, 1, 1, alpha).
    // The offset (x, y), turned by roll code x 2 pi / 4096, places the vertex
    // at centre + x' right + y' up, before the matrices. The rest of the
    // vertex does not change the picture. Texel coordinates become texture
    // coordinates through TEX0_TRANSFORM (1 / width, 1 / height).
    SPRITE = 13,
    SPRITE_AXES = 14,   // c#: the world's right, then up (two registers or 8 literal floats)
    // A model's place: three registers (or 12 literal floats), each a
    // column of its affine matrix, p = (c0 . p, c1 . p, c2 . p, 1), taken
    // before the matrices; the world attributes get the moved position.
    WORLD_COLUMNS = 15,
    // Vertex texture fetch: the position's x, y and z are the texel at the
    // vertex's index (row-major, rows of the texture's width) of the vertex
    // texture on this sampler (register: 0-3), a texture of four 32-bit
    // floats; a vertex past the texture keeps its stream position.
    VTF_POSITION = 16,
    // The sky's sprites (value: SkySprite; c# the block, no literal): the
    // position input p, the colour input k and texture coordinate 0 input
    // t as stored; B the block's registers.
    //   SKY_STAR: clip = (p.xyz, 0) x rows B0-B3, z = 0.99999 w; xy += t.xy
    //     (the corner, +-1) x B4.xy x w; colour = (k.rgb x B4.z x (1 - B4.w
    //     f), 1), f = fract(B5.x + 7 (p.x + 2 p.y + 3 p.z)); texture
    //     coordinate 0 = ((t.x + 1) / 2, (1 - t.y) / 2).
    //   SKY_SUN, SKY_MOON: c = (p, 1) x the MATRIX0 rows (a view-projection,
    //     so c.w is about the distance), R = (B5.xyz, 0) and U = (B6.xyz, 0)
    //     through the same rows; clip = c + B8.x c.w ((2 t.x - 1) R + (1 - 2
    //     t.y) U), z = 0.99999 w: a disc of B8.x radians across, about;
    //     colour = (B4.rgb, 1) for the sun, (B8.yzw, 1) for the moon;
    //     texture coordinate 0 = t.
    SKY_SPRITE = 17,
    // The fog option (value: FogDistance | height kind << 4 | kFogRange;
    // c# the fog block, then the camera's view rows and its inverse's,
    // twelve registers; see the fog formulas below). It passes the fog's
    // amounts on to the pixel stage's FOG_PIXEL.
    FOG_VERTEX = 18,

    // Pixel stage.
    PS_BASE = 32,        // value: Base
    CONST_COLOR = 33,    // c# or literal
    TEXTURE0 = 34,       // s#, value: kTexAsStored
    TEXTURE1 = 35,       // s#, value: Second | table entries << 8 (lookup)
    GRADATION = 36,      // c#: x top, y 1 / height
    COLOR_SCALE = 37,    // c x scale + offset
    COLOR_OFFSET = 38,
    COLOR_MODE = 39,     // c#: saturation while x is 1
    SATURATION = 40,     // c#: x the value
    MASK_FLAG = 41,      // c#: the mask texture applies while x is 1
    MASK_TEXTURE = 42,   // s#, sampled at the pixel's screen position
    OUTPUTS = 43,        // value: colour outputs written (bits 0-3; 0 depth alone), default 1
    // c#: x the level TEXTURE0 reads (the source level of a mip chain's
    // down-sample), whatever the sampler's mip filter and the pixel's
    // footprint; clamped to the texture's levels.
    TEXTURE_LEVEL = 75,

    // The lit role (below): up to eight light slots in their order, the
    // ambient term, and the ambient mask.
    LIGHT_SLOT = 44,            // c# of the slot's 12 registers, value: LightKind | kLightRange
    AMBIENT_SH = 45,            // c# of the ambient block's 9 registers
    AMBIENT_MASK = 46,          // s#, sampled at the pixel's screen position
    AMBIENT_MASK_CHANNEL = 47,  // c#: the weights of the mask's four channels

    // The soft-body role: the draw runs one soft-body stage over its whole
    // target instead of shading triangles. value: the stage
    // (platform/gfx/SoftBodyStages.h, where its samplers and the constant
    // block from c# are laid out); no base is needed.
    SOFT_STAGE = 48,
    // The colour targets are sRGB: outputs are encoded on write (a blend
    // mixes the encoded colour with the stored bytes, as blends did before
    // targets encoded), and the constant colour and the colour transform
    // are colours as shown, decoded; so each hop through an sRGB target
    // keeps its colours (a read decodes what the write encoded).
    TARGET_SRGB = 49,

    // The filter role: the pixel is one filter stage's result (value:
    // FilterStage) over texture 0 (the TEXTURE0 entry's sampler) at texture
    // coordinate 0; c# is the first register of the stage's constant block
    // (below). No base is needed; the stage's colour goes to the outputs.
    FILTER_STAGE = 50,

    // The sky role: the pixel is one sky stage's result (value: SkyStage |
    // kSkyMie) from the block at c# (skyStageRows registers) and the
    // textures of the SKY_TEXTURE entries; no base is needed.
    SKY_STAGE = 51,
    SKY_TEXTURE = 52,   // s#, value: SkyTexture

    // The mask-volume role: the pixel is how much an ambient shadow darkens
    // the mask under it (value: MaskEdge; c# the first of its six registers
    // below), from the scene's depth on the MASK_DEPTH sampler and, for
    // MASK_EDGE_TEXTURE, the shape on the MASK_SHAPE sampler. No base is needed.
    MASK_VOLUME = 53,
    MASK_DEPTH = 54,   // s#, read at the pixel's own texel
    MASK_SHAPE = 55,   // s#
    // The fog's blend (value: kFogCurve | kFogColours; c# the fog block, four
    // registers), after every other step; with FOG_TABLE the fog table's
    // sampler. FOG_CURVE is the table pass's role: value 0, c# the eight
    // keys of one curve; no base is needed.
    FOG_PIXEL = 56,
    FOG_TABLE = 57,
    FOG_CURVE = 58,

    // The water role (below): the pixel is one water stage's result (value:
    // WaterStage | options; c# the first of its block's waterStageRows
    // registers) from the textures of the WATER_TEXTURE entries. No base is needed.
    WATER_STAGE = 59,
    WATER_TEXTURE = 60,   // s#, value: WaterTexture
    // The vertex option WAVES (c# the wave block, seven registers as the
    // water's block 653 holds them): see the water stages below.
    WAVES = 61,
    // The shadow roles (below). SHADOW_CASTER: the pixel is the light's
    // depth (value: ShadowMapKind); no base is needed. SHADOW_RECEIVE: c#
    // the first of kShadowReceiveRows registers, value: ShadowReceive; it
    // takes the lit role and scales one slot's direct light. SHADOW_MAP: s#.
    SHADOW_CASTER = 62,
    SHADOW_RECEIVE = 63,
    SHADOW_MAP = 64,
    // The model materials' colour (c#, two registers, or 8 literal floats):
    // red, green and blue times c#.xyz (the material colour), alpha times
    // c(#+1).x (the draw's alpha), after the lit role and the colour
    // transform. Factors of exactly one leave the pixel as it was.
    MODEL_COLOR = 65,
    // s# the view's light mask, value: ShadowMask; it takes the lit role.
    SHADOW_MASK = 66,
    // The variance blur (below): the pixel is one direction of the blur of
    // the SHADOW_MAP sampler's map (value: kShadowBlurVertical or 0; c# the
    // first of kShadowBlurRows registers). No base is needed.
    SHADOW_BLUR = 67,
    // The fog's screen passes (below): the pixel is the fog over the scene
    // point under it (value: FogDistance | height kind << 4 | kFogCurve |
    // kFogColours | kFogScreenRange, or kFogScatterFirst / kFogScatterSecond;
    // c# the first of kFogScreenRows registers), from the scene's depth on
    // the FOG_DEPTH sampler (read by texel) and, with kFogCurve or
    // kFogColours, the FOG_TABLE sampler. No base is needed.
    FOG_SCREEN = 72,
    FOG_DEPTH = 73,
    // The depth output (value 0; after every other step): the colour
    // outputs' red, green and blue hold the pixel's depth as the depth
    // buffer stores it, n = z (0 .. 1) x 0xFFFFFF truncated, as bytes: red n
    // >> 16, green (n >> 8) & 255, blue n & 255, so an A8R8G8B8 texel's word
    // holds n in its low 24 bits; alpha as computed. A readable depth texture
    // is such a colour texture, and its readers take kDepth24.
    DEPTH24_OUTPUT = 74,
    // The light-shaft role (below): the pixel is the light scattered along
    // its view ray inside a light volume (value 0; c# the first of
    // kLightShaftRows registers), through the cookie on TEXTURE0 (none: 1)
    // and up to the scene's depth on the LIGHT_SHAFT_DEPTH sampler (none:
    // the far plane). No base is needed.
    LIGHT_SHAFT = 76,
    LIGHT_SHAFT_DEPTH = 77,
    // The grass role (vertex stage; value: GrassOption bits; c# the first of
    // kGrassRows registers, below): a blade vertex from its root.
    GRASS = 78,
    // With SHADOW_MASK (c#, four registers: rows M): the mask is read where
    // the pixel's world position P lands through M instead of at the
    // pixel's screen place: q = (P, 1) x M, (s, t) = ((1 + q.x / q.w) / 2,
    // (1 - q.y / q.w) / 2); q.w not above 0, or (s, t) outside [0, 1]: not
    // darkened. So a map drawn through the same rows (the grass point map)
    // darkens the places it was drawn for.
    SHADOW_MASK_PROJECTION = 79,
    // The water's clip (s# the water's depth, value 0 or kDepth24): the
    // reflection and refraction images keep only what lies beyond the
    // water's surface (see the water stages below).
    WATER_CLIP = 90,
    // The painted grass role (vertex stage; value: PaintedGrassOption bits;
    // c# the first of kPaintedGrassRows registers, below): a blade vertex
    // from its 8-byte instance vertex.
    PAINTED_GRASS = 92,
    // The blend factor of SECOND_BLEND (pixel stage; c#: x the factor).
    BLEND_FACTOR = 93,
    // The swing option (vertex stage; value: SwingOption bits; c# the first
    // of kSwingRows registers, below): a model's vertex sways in the grass
    // winds by its swing weights, read by SWING_WEIGHT (an input, as
    // IN_POSITION's value; none: weights 0, no sway).
    SWING = 121,
    SWING_WEIGHT = 122,
    // The point map's texel of a blade (vertex stage, value 0; c# the first
    // of kPointMapTexelRows registers, below; with GRASS or PAINTED_GRASS):
    // which texel the blade's root was drawn into as a point, passed on in
    // texture coordinate 0's z. The map holds one texel a blade, so the
    // blade's pixels read that texel, not the place they themselves land.
    POINT_MAP_TEXEL = 123,
    // With SHADOW_MASK (pixel stage, value 0, no register): the mask is
    // read at the texel POINT_MAP_TEXEL passed on instead of at the
    // pixel's screen place (below).
    SHADOW_MASK_TEXEL = 124,

    // The scene captures' pixel role (value: CaptureStage; c# the first of
    // captureStageRows registers, below) and its textures (s#, value:
    // CaptureTexture). No base is needed.
    CAPTURE_STAGE = 100,
    CAPTURE_TEXTURE = 101,
    // With the PROJECT stage: c# the scene camera's inverse view-projection
    // (four registers), which turns the depth under a pixel back into its
    // world position.
    CAPTURE_UNPROJECT = 102,
    // The paraboloid warp of a hemisphere capture (vertex stage, value 0;
    // c# = (a, b, -, -), the depth terms): taken after the matrices, which
    // then give the view-space position p (w 1). L = |p.xyz|, n = p.xyz / L;
    // clip = (n.x / (1 + n.z), n.y / (1 + n.z), a + b / L, 1): the hemisphere
    // n.z >= 0 fills the unit disc, depth a + b / L is 0 at the near and 1
    // at the far distance. A vertex behind the hemisphere (n.z below 0, or
    // L 0) becomes (0, 0, -1, 1): before the near plane, clipped, so what
    // lies behind never reaches the image's corners outside the disc.
    PARABOLOID_WARP = 105,

    // The filter role's further textures (s#, value 0-3: which): the
    // fragments FILTER_YUV_COMPOSITE reads.
    FILTER_TEXTURE = 110,

    // The depth-to-alpha pass (s# the depth texture, value 0 or kDepth24; no
    // base is needed): see DEPTH_TO_ALPHA below.
    DEPTH_TO_ALPHA = 103,

    // A local light's receive (with SHADOW_RECEIVE, one map, value 0, no
    // register): see SHADOW_LOCAL below.
    SHADOW_LOCAL = 120,

};
// The grass role, written down once (the golden scripts use the same).
// Registers from c#: C0 the cluster's scale, C1 its offset; C2-C65 the
// blade tables (positions (x, y, z, sway weight) of 2 variants x 8
// vertices, then normals, side vectors and texture coordinates, 16 rows
// each) or, for quads, C2 the bottom edge and C3-C6 the four corners;
// C66 the action (amplitude A, frequency, phase, blend b); C67 the
// material, C68 colour one, C69 the colour difference; C70-C72 the fade
// block (C71: fade constants f0, f1); C73-C97 the grass-wind block (C73 =
// (directional count, point count, total), C74+i (amplitude a, frequency
// k, phase t) of wind i, C82+i its first shape vector, C90+i its second);
// C98-C122 the mark block (C98.y point marks, C98.z total; C99+i (mark,
// freeze, tint), C107+i the first shape vector, C115+i the second);
// C123-C130 the global wind: four corner winds before the sampling, four
// after.
// Inputs: compressed (kGrassCompressed), the position element's four
// shorts: x, y, z as unsigned 16-bit q / 65535 and the fourth's low byte
// the corner k, its high byte's bit 0 the variant v; root R = C1.xyz + q
// C0.xyz. Plain: R the position, k and v the normal input's x and y.
// Blades (kGrassBlades): i = 8 v + k (k below 8), offset O = C[2+i].xyz,
// sway weight s = C[2+i].w, normal C[18+i], texture coordinate C[50+i].xy,
// row h = k / 2 of 3. Quads: k below 4, O = C[3+k].xyz, s = C[3+k].w,
// texture coordinate (1 - (k & 1), 1 - k / 2), row h = k / 2 of 1.
// Marks (for each of the total, f = 1 - d / r clamped to [0, 1]): a point
// mark, the sphere (c, r) = C107+i with d = |R - c|; a line mark, the
// capsule from c = C107+i.xyz along D = C115+i.xyz, u = clamp((R - c) . D
// / D . D, 0, 1), d = |R - (c + u D)|, r = C107+i.w + u C115+i.w. With the
// weights (m, z, g): O.y x= 1 - m f and O.xz x= 1 + m f (flattened and
// spread), the sway x= 1 - z f, the colour x= 1 - g f / 2.
// Winds: for wind i below the total, at R: directional (i below the
// directional count, n = C82+i.xyz) t = k (R . n) + t0, w = (a sin t, a
// cos t, a sin t); point (c, att) = C82+i, e = R - c, r = |e|, n = e / r (0
// at 0), F = clamp(1 - r / att, 0, 1) (0 when att is not above 0), t = k r
// + t0; line: tail c = C82+i.xyz along D = C90+i.xyz, u as for the marks,
// e = R - (c + u D), r = |e|, att = C82+i.w + u C90+i.w, n = e, F and t as
// for a point; the point and line wave w = a F (n + F^2 (sin t - n.x, cos
// t - n.y, sin t - n.z)). With kGrassGlobalWind, the corners' winds blended
// G = lerp(C123+j, C127+j, b) and mixed over the cluster: x fraction =
// clamp((R.x - (C1.x - C0.x)) / (2 C0.x)), z likewise, corners j = 0 (-x,
// -z), 1 (+x, -z), 2 (-x, +z), 3 (+x, +z).
// Position P = R + O + (A / 100) s (1 - z f) ((sum w).x + G.x, 0, (sum
// w).z + G.z). Colour = (C68.rgb + C69.rgb h) x (1 - g f / 2), alpha = the
// fade clamp(f0 + f1 W, 0, 1) with W the clip position's w after MATRIX0;
// texture coordinate 0 as above; the normal input becomes the blade normal
// (with kWorldAttrs the pixel's lights use it).
// kGrassSwing (camera-facing quads; C2 the quad's unit bottom edge E): the
// sway leans the quad in its own plane, as a billboard shows it: the sum
// S = ((sum w).x + G.x, 0, (sum w).z + G.z) becomes (S . E) E: P = R + O
// + (A / 100) s (1 - z f) (S . E) E. Without it camera-facing quads sway
// as fixed ones do.
// kGrassRoot (the point map's points): P = R, no blade table, wind or
// mark is read; colour (1, 1, 1), the fade to alpha as above.
constexpr uint32_t kGrassRows = 131;
enum GrassOption : uint32_t { kGrassCompressed = 1, kGrassBlades = 2, kGrassGlobalWind = 4, kGrassSwing = 8,
                              kGrassRoot = 16 };
// The painted grass role, written down once. Registers from c#: C0.xyz the
// cell's extent X, C1.xyz its origin M (the field's offset inside); C2-C65
// the blade tables as the grass role's (positions (x, y, z, sway weight) of
// 2 variants x 8 vertices, normals, side vectors, texture coordinates);
// C66 (translucency, -, -, specular power), C67 colour A, C68 B - A; C69
// the lighting factors, C70 (fade f0, f1, begin, end), C71.x the near
// clip; C72-C96 the grass-wind block as the grass role's C73-C97.
// Inputs: the position input's four bytes b0-b3 and the normal input's b4-
// b7, unnormalised (0-255): root R = M + X (b0, b1, b2) / 255; vertex k =
// (b3 >> 4) & 7, variant v = b3 >> 7, i = 8 v + k, row h = k / 2 (0-3);
// scale c = b6 / 255; height q = b7 / (85 h) for h above 0, else 1 (the
// vertex's level, capped by the painted height); turn a = b4 x 2 pi / 256.
// O = C[2+i].xyz c, O.y x= q, then turned about the vertical: O' = (O.x cos
// a + O.z sin a, O.y, O.z cos a - O.x sin a); the normal C[18+i] turned
// the same; texture coordinate 0 = C[50+i].xy. Winds: the grass role's sum
// w at R over the block from C72. P = R + O' + C[2+i].w q ((sum w).x, 0,
// (sum w).z). Colour = (C67.rgb + C68.rgb h / 3) b5 / 255, alpha = the fade
// clamp(f0 + f1 W, 0, 1), W the clip position's w after MATRIX0.
// kPaintedRoot (the point map's points): P = R, colour (1, 1, 1), the fade
// to alpha as above.
constexpr uint32_t kPaintedGrassRows = 97;
// POINT_MAP_TEXEL, written down once (the golden script uses the same).
// Registers from c#, the point-map block: C0 (constant, offset o.x, o.y,
// -), C1 the scale (h, h, 1/h, 1/h) with h half the map's size, C2-C5 the
// rows M. R the grass role's root (before the blade table, winds and
// marks). q = (R, 1) x M; q.w not above 0, or not finite: n = -1. Else x =
// q.x / q.w, y = q.y / q.w and, as the points of the map land (a point at
// screen place (h (1 + x), h (1 - y)) takes the pixel nearest it; o = -1 /
// size is that half texel): i = floor(h (1 + x - o.x)), j = floor(h (1 - y
// - o.y)) in double; outside 0 <= i, j < 2 h: n = -1; else n = j 2 h + i.
// SHADOW_MASK_TEXEL: m = the mask's texel (k mod W, k div W) of its W x H,
// k = n rounded to the nearest integer; n negative, not finite, or k not
// below W H: not darkened (the blade lies outside the map).
constexpr uint32_t kPointMapTexelRows = 6;
enum PaintedGrassOption : uint32_t { kPaintedRoot = 1 };
// The swing option, written down once (the golden script uses the same).
// Registers from c#: C0 record A (vector A), C1 record B, C2 and C3 the
// second record's A and B (read with kSwingTwo), C4-C28 the grass-wind
// block as the grass role's C73-C97. Taken after WORLD_COLUMNS (and the
// waves), on the world position P; s0 and s1 the swing weight input's x and
// y (a non-finite weight counts as 0). With W = the grass role's wind sum
// (sum w) of the C4 block at P:
//   P += s0 (A0.x W.x, A0.y W.y, A0.z W.z) + s0^2 B0.xyz
//   and with kSwingTwo also + s1 (A1 . W per axis) + s1^2 B1.xyz:
// A scales the wind per axis (0 on y keeps the height), B is a steady lean
// that grows with the square of the weight, as a bough bends most at its
// tip. A weight of 0 (a bush's base) keeps the vertex where it was.
constexpr uint32_t kSwingRows = 29;
enum SwingOption : uint32_t { kSwingTwo = 1 };
// The light-shaft role, written down once. c0-c3 the rows of T (world to
// the cookie's clip space, the region applied), c4.xyz the light's place P,
// c5.xyz its unit direction a, c6 (fade a, fade b, the volume's diagonal
// D), c7 the colour, c8-c13 the six face planes (n, w), c16.x's integer
// bits the sample count, c17-c36 the camera's view, inverse view, projection,
// inverse projection and inverse view-projection rows (its eye E = c24.xyz).
// Q(z) = (2 (x + 1/2) / W - 1, 1 - 2 (y + 1/2) / H, z, 1) x c33-c36,
// divided by its w: the pixel's point at depth z; r = Q(1) - E. The planes'
// outside is the side P lies on of plane 0 (s = the sign of plane 0 at P);
// the ray E + t r, t in [0, 1], is cut to where s (n . X + w) <= 0 for
// every plane, and, with a depth d under the pixel, to t <= (Q(d) - E) . r
// / (r . r). An empty segment [t0, t1] gives 0. Else n = clamp(c16.x, 1,
// 16) samples at t = t0 + (k + 1/2) / n (t1 - t0): q = (X, 1) x T, skipped
// unless q.w > 0; cookie = TEXTURE0 at q.xy / q.w; fade = clamp(a0 ((X - P)
// . a) + a1, 0, 1). colour.rgb = c7.rgb c7.w (|r| (t1 - t0) / D) (sum of
// cookie.rgb fade) / n (0 where D is not above 0), alpha 1; the draw adds it.
constexpr uint32_t kLightShaftRows = 37, kMaxLightShaftSamples = 16;
// The cloud light (pixel stage, value 0; c# the first of kCloudLightRows
// registers; the vertex stage passes the world point on, kWorldAttrs): C0
// the cloud batch's lighting block as it holds it, C0.xyz the sun's
// direction L, C1.xy the ranges (r0, r1), C2 and C3 the two colours, C4-C6
// the sun weights times the sun's colour (w2 S, w1 S, w0 S in xyz); C7.xyz
// the eye E. With P the pixel's world point: t = clamp((P . L - r1) / (r0 -
// r1), 0, 1) (r0 = r1: 1 where P . L >= r0, else 0; not finite: 0); the sky
// light A = C3 + (C2 - C3) t; x = V . L with V = (P - E) / |P - E| (0 where
// the length is 0), so looking through a cloud at the sun gives x = 1;
// sunlight s = C6.xyz + x (C5.xyz + x C4.xyz), S (w0 + w1 x + w2 x^2);
// colour = (c.rgb (A.rgb + s), c.a A.a), c the base colour (the texel times
// the vertex colour).
constexpr uint32_t CLOUD_LIGHT = 91, kCloudLightRows = 8;
// Option of the depth readers FOG_DEPTH, MASK_DEPTH and WATER_TEXTURE's
// WATER_TEX_DEPTH: an A8R8G8B8 or X8R8G8B8 texture holds the depth in the
// low 24 bits of its words, d = (w & 0xFFFFFF) / 0xFFFFFF (DEPTH24_OUTPUT
// wrote it); D24S8 and D16 textures still read as their depth.
constexpr uint32_t kDepth24 = 0x100;

// The directional shadows, written down once (the golden scripts use the
// same). SHADOW_CASTER: z = the pixel's depth (0 .. 1 as the depth test
// takes it); colour = (z, 0, 0, 1) for SHADOW_DEPTH, (z, z^2, 0, 1) for
// SHADOW_VARIANCE; for SHADOW_DEPTH_NORMAL (a soft body's depth-normal
// views) (n.x, z, n.y, n.z), n the normalised normal the vertex stage
// passes on (kWorldAttrs), (0, 0, 0) where its length is below 2^-23.
// SHADOW_RECEIVE, from the block c0-c21 (the receivers' cascade constants)
// and c22-c25 the camera's view rows V, with P the world position:
//   d = -((P, 1) . V's column 2), the view depth; the cascade i is the first
//   of n (kShadowCascades3: 3, else 1) with d <= c0[i] (c0.x for one); none:
//   the factor is 1. With SHADOW_LOCAL (a spot light's map: c0 holds its
//   range from the light, no view depth) there is no such test: i = 0; its
//   frustum bounds it instead: q.z / q.w outside [0, 1] (before the near
//   plane or past the range) gives 1 as well. q = (P, 1) x rows c(1 + 4i) .. c(4 + 4i); q.w not above
//   0: 1. (s, t, z) = q.xyz / q.w; outside [0, 1] in s or in the cascade's
//   rows of t ([i / 3, (i + 1) / 3] for three): 1. z' = z - c17.x.
//   The map M on SHADOW_MAP, W x H = c16.xy, its red m1 and green m2:
//   depth, one tap: p = z' <= m1 at the texel under (s, t) ? 1 : 0;
//   kShadowPcf: the four texels around (s, t) - (1/2 c16.z, 1/2 c16.w),
//     each 1 or 0 as one tap, mixed by their bilinear weights;
//   kShadowVariance: (m1, m2) bilinearly at (s, t); v = max(m2 - m1^2, c17.y);
//     p = 1 where z' <= m1, else (v / (v + (z' - m1)^2)) raised to c17.z.
//   Border: e = the least distance of (s, t) to the cascade's rectangle, in
//   its own unit square (t's rows stretched n times); g = clamp(e c14.x,
//   0, 1) (c14.x the reciprocal of the border width; 0 or not finite: g 1);
//   factor = 1 - (1 - p) g. The slot's (value bits 0-2) direct light is
//   multiplied by the factor. With kShadowToMask there is no lit role: the
//   pixel is (1 - factor) in r, g and b, alpha 1 (the darkening a view's
//   light mask holds; the blend state picks the shadow group's channel).
// kShadowDeferred (with kShadowToMask; a screen strip, no world position
//   from the vertex stage): P is the scene point under the pixel: d = the
//   depth texel under it on the MASK_DEPTH sampler (as the mask volume's);
//   none, or d not below 1 (nothing drawn there): the pixel is 0. P =
//   ((2 (x + 1/2) / W - 1, 1 - 2 (y + 1/2) / H, d, 1) x c38-c41) / w, the
//   rows after the view's being the camera block's (c22-c41: view, inverse
//   view, projection, inverse projection, inverse view-projection); w not
//   above 0: 0. Then as kShadowToMask.
// SHADOW_MASK: m = the mask texel at the pixel's screen place (as the
//   ambient mask's); the slot's (value bits 0-2) direct light is multiplied
//   by (1 - m.r) with kShadowMaskGroup0 and by (1 - m.g) with
//   kShadowMaskGroup1. kShadowMaskLights (no slot bits): every slot instead,
//   each channel only where the slot's light takes that shadow group: r
//   where its block's c0.w (its group 0 weight) is above 0, g where c1.w
//   is; so a local light's shadows in group 1 darken the local lights and
//   leave an infinite light of group 0 alone.
// SHADOW_BLUR: n = c0.x's integer bits (the tap count block), at most
//   kMaxShadowBlurTaps; c1 the clamp rectangle (min s, min t, max s, max
//   t); c(2 + i).x tap i's offset, c(13 + i).x its weight (the blur block as
//   the shadows write it). colour = sum over i < n of weight_i x M(clamp(t
//   + (offset_i, 0))), or (0, offset_i) with kShadowBlurVertical, t being
//   texture coordinate 0 and M the map read bilinearly (its sampler's
//   filter), all four channels.
// kShadowCube (not with kShadowCascades3 or kShadowDeferred; a point
//   light's atlas of six faces in 3 x 2 cells, kShadowCubeRows registers:
//   c26 the light's position, c27.x a distance bias): v = P - c26.xyz;
//   |v| above R = c0.x, or R not above kShadowCubeNear: the factor is 1.
//   The face is the axis of the largest |v| component (x before y before
//   z), n = 2 axis + (that component < 0); face n's right and up are
//   +X (0,0,-1),(0,1,0); -X (0,0,1),(0,1,0); +Y (1,0,0),(0,0,-1);
//   -Y (1,0,0),(0,0,1); +Z (1,0,0),(0,1,0); -Z (-1,0,0),(0,1,0). With
//   a = that |component|, s = 1/2 + 1/2 (v . right) / a, t = 1/2 - 1/2
//   (v . up) / a; z_v = a - c27.x, not above kShadowCubeNear: 1; z = R /
//   (R - N) (1 - N / z_v) with N = kShadowCubeNear. The map is read at
//   (col / 3 + c14.z + s c15.x, row / 2 + c14.w + t c15.y), col = n mod
//   3, row = n div 3, with z (no c17.x) by the filter options as above;
//   no border fade: the factor is p.
enum ShadowMapKind : uint32_t { SHADOW_DEPTH = 1, SHADOW_VARIANCE = 2, SHADOW_DEPTH_NORMAL = 3 };
// SHADOW_CASTER with kShadowCasterBias: c#.x (the caster block's depth
// bias) is added to z when above 0, so that a receiver is not shadowed by
// the map texels of its own surface.
constexpr uint32_t kShadowCasterBias = 0x10;
constexpr uint32_t kShadowBlurVertical = 0x100, kShadowBlurRows = 24, kMaxShadowBlurTaps = 11;
constexpr uint32_t kShadowCascades3 = 0x10, kShadowPcf = 0x20, kShadowVariance = 0x40, kShadowToMask = 0x80;
constexpr uint32_t kShadowMaskGroup0 = 0x10, kShadowMaskGroup1 = 0x20, kShadowMaskLights = 0x40;
constexpr uint32_t kShadowReceiveRows = 26;
constexpr uint32_t kShadowDeferred = 0x100, kShadowDeferredRows = 42;
constexpr uint32_t kShadowCube = 0x200, kShadowCubeRows = 28;
constexpr float kShadowCubeNear = 16.0f;

// The mask-volume role, written down once (the golden scripts use the
// same). (u, v) = (x / W, y / H) is the pixel's place on its W x H target
// (its centre's clip position is (2 u - 1, 1 - 2 v)), d the depth texel
// under it (a D24S8 or D16 texture's depth, 0 .. 1; with kDepth24 an
// 8-bit colour texture's packed depth; other formats their red). q = (u, v, d, 1) x rows c0-c3 (the screen to the shadow's texture
// space); (s, t, z) = q.xyz / q.w. Outside [0, 1] in s, t or z (or q.w not
// above 0) the pixel is 0. fade = 1 up to z0, 0 from z1 and linear between
// (a hard edge where z1 <= z0), z0 = 1 / c4.z and z1 = 1 / c4.w, an inverse
// of 0 (or of a value not finite) being 0. shape: MASK_EDGE_HARD 1;
// MASK_EDGE_SOFT clamp(c5.x (1/2 - r), 0, 1), r = |(s, t) - (1/2, 1/2)|,
// a disc fading inwards; MASK_EDGE_TEXTURE the shape texture's alpha at
// (s, t). All four channels = clamp(shape x fade x c5.y, 0, 1); the blend
// state's write mask picks the channel.
enum MaskEdge : uint32_t { MASK_EDGE_HARD = 1, MASK_EDGE_SOFT = 2, MASK_EDGE_TEXTURE = 3 };
constexpr uint32_t kMaskVolumeRows = 6;


// The fog, written down once (the golden scripts use the same). F = the fog
// block c0-c3: c0.xyz the colour, c0.w the density, c1.x the height start
// H0, c1.y its rate kh, c1.z the start S, c1.w the rate k, c2.xyz the height
// colour, c2.w the height density. V = the view rows (c4-c7 of the vertex
// block), E = row 3 of the inverse view (c11.xyz), the eye. At the vertex,
// with P its world position (after WORLD_COLUMNS, before the matrices):
//   d = |P - E| with kFogRange, else |(P, 1) . V's column 2| (the view depth);
//   x = (d - S) k, m = max(d - S, 0) k;
//   f: kind 1 x; 2 1 - exp(-d k); 3 1 - exp(-(d k)^2); 5 1 - exp(-m);
//      6 1 - exp(-m^2); any other 0;
//   f = clamp(f c0.w, 0, 1) and u = clamp(x, 0, 1), each 0 where k, or f
//   (x), is not finite (equal start and end, or a density of 0: no fog);
//   kind 4 (the curve) gives f = 1 (0 where k is not finite), the weight of
//   the table's amount;
//   h = (P.y - H0) kh; g: height kind 1 h; 2 1 - exp(-max(h, 0));
//      3 1 - exp(-max(h, 0)^2); any other 0; g = clamp(g c2.w, 0, 1), 0
//      where kh, h or g is not finite.
// At the pixel, T = the fog table (linear, clamped) at (u, 1/2):
//   a = kFogCurve ? clamp(T.a c0.w, 0, 1) f : f; C = kFogColours ? T.rgb : c0.xyz;
//   rgb = rgb + (C - rgb) a, then rgb = rgb + (c2.xyz - rgb) g; alpha kept.
// FOG_CURVE: x = texture coordinate 0's x, keys (t_j, v_j) = c_j.xy, times
// ascending from 0; colour = curve(x) in all four channels, where curve(x)
// = v_0 for x <= 0; for x >= 1 the value of the first key at time 1 when
// one is; else with i the first key whose time is >= x (none: i = 8 and the
// segment is k = 0), v_0 when i = 0, else k = i - 1, D = t_k+1 - t_k,
// s = v_k+1 - v_k, the tangents e = s, or (k > 0 and t_k - t_k-1 = B != 0)
// (v_k+1 - (v_k-1 + (1 - D / B)(v_k - v_k-1))) / 2, and d = s, or (t_k+1 !=
// 1, k + 2 < 8 and t_k+2 - t_k+1 = A != 0) (D / A (v_k+2 - v_k+1) + s) / 2;
// q = (x - t_k) / D (0 when D is 0); curve = clamp((2 v_k - 2 v_k+1 + d + e)
// q^3 + (3 v_k+1 - 2 e - 3 v_k - d) q^2 + e q + v_k, 0, 1) (not finite: 0;
// x not above 0, NaN included: v_0).
// FOG_SKY, the sky's aerial perspective (height kind 0 only): F is the sky
// fog block's first four registers (c0.xyz the sunlight, c2.xyz the
// extinction per metre). At the vertex d = |P - E| x 0.01 (the world's
// centimetres in metres) and per channel n the amount a_n = clamp(1 -
// exp(-c2_n d), 0, 1) (0 where not finite), into the three lanes of f, g
// and u. At the pixel, with kFogSky, rgb_n = rgb_n + (c0_n / (4 pi) - rgb_n)
// a_n: the light the air scatters towards the eye over the path, with the
// phase functions' means over the sphere (1 each; the block carries no sun
// direction), so the in-scattering over the extinction leaves 1 / (4 pi).
// FOG_SCREEN, from the block B: B0-B3 the fog block F, B4-B23 the camera
// block (B4-B7 the view rows V, B11.xyz the eye E, B20-B23 the inverse
// view-projection), B24-B28 the scattering block. Q = the scene point under
// the pixel: the depth z under it (a D24S8 or D16 texture's depth, with
// kDepth24 the packed depth, other formats their red), (2 (x + 1/2) / W - 1, 1 - 2 (y + 1/2) / H, z, 1) x
// B20-B23 over its w (not above 0, or Q not finite: the pixel is (0, 0, 0,
// 0), which both blends leave as it was). The cleared depth (z = 1) has no
// scene point either: the pass fogs what was drawn, as a forward fog does.
//   Colour fog: f, u and g as at the vertex for P = Q (d the range |Q - E|
//   with kFogScreenRange); a = f, with kFogCurve clamp(T.a c0.w, 0, 1) f, C
//   = kFogColours ? T.rgb : c0.xyz as at the pixel; A = 1 - (1 - a)(1 - g);
//   colour = ((C a (1 - g) + c2.xyz g) / A, A), 0 where A is 0: the alpha
//   blend then gives what the forward fog's two steps give.
//   Scattering (the block's vectors S0-S4): d = |Q - E|, c = ((Q - E) / d)
//   . S4.xyz (0 where d is 0); per channel F_k = clamp(exp(S0_k d), 0, 1),
//   L_k = (S1_k (1 + c^2) + S2_k (S1.w + S0.w c)^(-3/2)) (1 - F_k) (the
//   Rayleigh and Henyey-Greenstein phases), 0 where not finite.
//   kFogScatterFirst (added): (L, 0); kFogScatterSecond (alpha blend): (L,
//   1 - (F_r + F_g + F_b) / 3). Together they leave dst M + L, M the mean
//   transmittance: one alpha carries the extinction, so its tint is lost.
constexpr uint32_t kFogScreenRange = 0x800, kFogScatterFirst = 0x1000, kFogScatterSecond = 0x2000;
constexpr uint32_t kFogScreenRows = 29;
// FOG_SCATTER, the scattering fog on a mesh (height kind 0 only): F is the
// scattering block's first four registers S0-S3. At the vertex d = |P - E|
// and per channel a_n = clamp(1 - exp(S0_n d), 0, 1) (0 where not finite)
// into f, g and u. At the pixel, with kFogScatter, rgb_n = rgb_n + (C_n -
// rgb_n) a_n with C_n = S1_n 4/3 + S2_n / (2 - S1.w) (0 where not finite):
// the in-scattering over the extinction with both phases at their means
// over the sphere (4/3, and 1 / (1 - g^2) as 2 - S1.w is 1 - g^2), since
// the three lanes leave no room for the angle to the sun.
enum FogDistance : uint32_t { FOG_NONE = 0, FOG_LINEAR = 1, FOG_EXP = 2, FOG_EXP2 = 3, FOG_CURVE_TABLE = 4,
                              FOG_EXP_FROM_START = 5, FOG_EXP2_FROM_START = 6, FOG_SKY = 7, FOG_SCATTER = 8 };
constexpr uint32_t kFogRange = 0x100;
constexpr uint32_t kFogCurve = 0x100, kFogColours = 0x200, kFogSky = 0x400, kFogScatter = 0x4000;
constexpr uint32_t kFogVertexRows = 12, kFogPixelRows = 4, kFogCurveKeys = 8;

// The filter stages, written down once (the golden scripts use the same).
// t is texture coordinate 0, s coordinate 1, tex0(q) texture 0's sample at q
// (its sampler's filter and addressing), c0 .. the stage's block.
// A count n = floor(c.x) clamped to 0 .. its largest (not finite: 0).
//   FILTER_TAPS: n of c0 (at most 16); colour = sum over i < n of
//     c(1+i).z x tex0(t + c(1+i).xy), all four channels.
//   FILTER_RADIAL: c0 = (centre, start, width), c1 the tint, c2.x the
//     threshold, n of c3 (at most 15). Sample i < n at q = centre + (t -
//     centre)(start + width i / n); b = the sum of max(0, tex0(q).rgb -
//     threshold), divided by max(n, 1) unless kFilterSum; colour = (b x
//     tint.rgb, tint.a). With TEXTURE1 as SECOND_ALPHA_MASK: rgb = o + (rgb
//     - o) m, o = tex0(t).rgb, m = texture 1's alpha at s.
//   FILTER_LOG_LUMINANCE: v = ln(1e-4 + 0.299 r + 0.587 g + 0.114 b) of
//     tex0(t), in all four channels.
//   FILTER_MIX_SCALE: v = exp((1 - k) tex0(c0.xy).r + k tex0(c0.zw).r) x
//     c1.y with k = c1.x (the whole and the centre averages), in all four.
//     With kFilterTwoTextures: whole = texture 0's red at t, centre =
//     texture 1's (the TEXTURE1 entry, SECOND_MULTIPLY) at t, and c0 =
//     (k, scale): one register.
//   FILTER_THRESHOLD_DISCARD: the pixel is tex0(t) when its red exceeds
//     s.x (with kFilterThresholdSum s.x + floor(256 s.y) / 256: s.y picks
//     one of 256 rows and s.x the place in it, so a 256 x 256 quad gives
//     each pixel a threshold of its own); else it is dropped before the
//     depth, stencil and colour writes.
//   FILTER_COLOR_MATRIX: o = tex0(t); v_j = sum over i < 3 of o_i c(i).j
//     + c3.j (the colour matrix M's rows c0-c3, row vectors), j < 3; v_j =
//     max(0, v_j) ^ c4.j (c4 the reciprocal gammas); rgb = o + (v - o) x
//     c5.w (the fade's weight), alpha = o's. With kFilterLookupRow, before
//     the gamma, v_j = channel j of texture 1 (the TEXTURE1 entry,
//     SECOND_MULTIPLY, its sampler's filter) at (clamp(v_j, 0, 1), 1/2):
//     the tone curves' row (not finite: 0).
//   FILTER_BLOOM: the glow's passes, by option. kBloomExtract: rgb =
//     max(0, tex0(t).rgb - c0.w) x c0.rgb, alpha 0. None (the blur): o_k =
//     c(k-1).xy for k = 1..7, w_k = c(7 + k/4)[k%4] for k = 0..7; colour =
//     w_0 tex0(t) + sum over k of w_k (tex0(t + o_k) + tex0(t - o_k)), all
//     four. kBloomCone: the same taps with the triangle w_k = (8 - k) / 64.
//     kBloomCombine: tex0(t) + texture 1 (the TEXTURE1 entry,
//     SECOND_MULTIPLY) at t + the mask texture (MASK_TEXTURE) at t, all
//     four; its one register is not read.
//   FILTER_DOF_PREPARE and FILTER_DOF_COMPOSITE (the depth of field's
//     block, c0-c12; its names: zf = c9.w, zn = c10.x, Ln = c10.z, Lf =
//     c10.w, kn = c11.w, kf = c12.x): d = the scene's depth under the pixel
//     (the MASK_DEPTH sampler, by texel at the pixel's place scaled to the
//     depth's size); the blur amount b = min((zf - d) kn, Ln) for d < zf,
//     else min((d - zf) kf, Lf), then max(b, 0) (not finite: 0). PREPARE:
//     rgb = tex0(t).rgb, alpha = b. COMPOSITE (tex0 the blurred picture):
//     rgb = tex0(t).rgb x c9.rgb, alpha = b. No depth under the pixel: b = 0.
//   FILTER_GODRAYS (the light shafts' block c0-c4: light place (u, v) =
//     c0.xy, its depth zl = c0.z, mask weight mw = c0.w, mask radius mr =
//     c1.w, threshold c2.y, sample count n = c2.z, gamma c2.w, colour c3.rgb,
//     shadow factor c3.w, shadow threshold c4.x), one kind by option. A =
//     texture 0's width / height (kRaysUnpolar: the target's, since its
//     source is the polar picture); distances are in screen heights, d(q) =
//     |((q.x - u) A, q.y - v)|; R = the largest d of the four corners (0, 0)
//     .. (1, 1), at least 2^-23.
//     The light of a point q of the source, P(q): g = tex0(q).rgb (kRaysGray:
//     0.299 r + 0.587 g + 0.114 b in all three); g = max(0, g - c2.y); the
//     mask m = max(0, 1 - d(q) 1000 / mr) (mr not above 0: 0), g = g (1 +
//     (m - 1) mw); the cutoff by the depth z at q (the MASK_DEPTH texel at
//     floor(q x its size), clamped; none: kept): kRaysCutDirectional keeps z
//     >= 1 (the sky), kRaysCutPoint z >= zl; dropped: g = 0. P = (g, kept ?
//     1 : 0); not finite: 0. q outside 0 .. 1: P = 0.
//     kRaysPrefilter: colour = P(t). kRaysPolar (the chain's polar picture):
//     angle a = 2 pi t.x, distance r = t.y R, colour = P((u, v) + (r cos a /
//     A, r sin a)) / 5 (five levels are later added). kRaysUnpolar: with e =
//     ((t.x - u) A, t.y - v), colour = tex0((atan2(e.y, e.x) / (2 pi) mod 1,
//     |e| / R)). kRaysBlur (block 628 in c5-c12: pair i = (p_i, w_i) is
//     c(5 + i/2).xy or .zw): colour = sum over i < 16 of w_i tex0(t + ((u,
//     v) - t) p_i / n), n not above 0 or not finite: 1; all four; a pair
//     of weight 0 is not read.
//     kRaysComposite: s = tex0(t); rgb = s.rgb x c3.rgb (kRaysGamma:
//     max(s.rgb, 0) ^ c2.w x c3.rgb), alpha = clamp(c3.w max(0, c4.x -
//     s.a), 0, 1): the share of the light the shafts' occluders take.
//   FILTER_SSAO (the occlusion's block, kAoRows registers: c0-c40 block
//     620 (kernel k_i = c_i, (tx, ty, ex, ey) = c33, radius rd = c39.x,
//     decay c39.y, 1 / fall-off c39.z, 1 / count c39.w, reach c40.y), c41.x
//     the count's integer bits (block 622, at most 32), c42.x the strength
//     (623), c43.x the taps' integer bits (600, 1 .. 11), c44-c66 block 463
//     (c44 the rectangle, c45+i.x the offsets, c56+i.x the weights), c67-c86
//     the camera block, c87.x the dispersion (601)), one kind by option.
//     z(d) = |q.z / q.w| (the distance along the view axis, for left- and
//     right-handed cameras alike), q = (0, 0, d, 1) x the inverse projection (c79-c82);
//     3.4e38 where q.w is not above 0 or z is not finite. L(i, j) = texture
//     0's red at texel (i, j), clamped to the texture; (x, y) the pixel.
//     kAoLinear: z of the depth under the pixel (MASK_DEPTH, by texel at the
//     pixel's place scaled to the depth's size; none: 3.4e38), all four.
//     kAoReduce: the smallest of the four source texels (2x .. 2x + 1, 2y ..
//     2y + 1): z of the MASK_DEPTH texels with kAoFromDepth, else L; all four.
//     kAoNormals: g = ((L(x+1, y) - L(x-1, y)) / 2, (L(x, y+1) - L(x, y-1)) /
//     2), l = L(x, y); n = normalise(-g.x / (ex l), g.y / (ey l), 1) ((0, 0,
//     1) where not finite); colour = (n / 2 + 1/2, 1): facing the eye is +z.
//     kAoOcclusion: l = L at t's texel (i, j); the slopes gx, gy = (L(i+1,
//     j) - L(i-1, j)) / 2, (L(i, j+1) - L(i, j-1)) / 2, one-sided (L(i+1, j)
//     - l or l - L(i-1, j)) where the other neighbour is 3.4e38 or more or
//     off the texture, 0 where both are (the normals' 8 bits are too coarse for the plane at
//     grazing views; texture 1 is not read); the reach in texels R = min(rd
//     / |ex l|, |c40.y|) (not finite or below 0: 0); for i < count: o =
//     (k_i.x, k_i.z) R, q = t + o / (texture 0's size) clamped to c44's
//     rectangle, (qi, qj) q's texel, the tangent plane's depth there p = l +
//     gx (qi - i) + gy (qj - j), h = (p - L(qi, qj)) / rd; a_i = 0 for h not
//     above 0, else clamp(h c39.z, 0, 1) x
//     (h above 1: max(0, 1 - (h - 1) c39.y)). colour = clamp(sum a_i c39.w,
//     0, 1), all four (not finite: 0; l of 3.4e38 or more, the sky: 0).
//     kAoTable: colour = exp(-(t.x c87.x)^2 / 2), all four; c87.x not above
//     0 or not finite: 1.
//     kAoBlur (kAoVertical: along v): s_i = tex0(t + (c(45+i).x, 0)) for
//     i < taps, w_i = c(56+i).x x texture 1 (the table) at (|s_i.r - s.r|,
//     1/2).r, s = tex0(t); colour = sum w_i s_i / sum w_i (s where the sum
//     is not above 0), all four.
//     kAoComposite: a = tex0(t).r, b = texture 1 at t .r; m = clamp((1 - (1
//     - a)(1 - b)) c42.x, 0, 1), 0 where the depth under the pixel is 1 or
//     more (the sky) or m is not finite; colour = (m, m, m, m).
//
//   FILTER_BLUR_MASK (the blur's masked reduction; kBlurMaskRows registers:
//     c0-c3 the spheres (centre xyz, 1 / radius w), c8 = (1 / near distance,
//     attenuation), c9.x the sphere count's integer bits (at most 4), c9.y
//     the near switch's (0 off), c10-c29 the camera block): rgb = tex0(t).rgb;
//     alpha m. d = the MASK_DEPTH texel at t (by place, its size); none: m =
//     1. P = ((2 t.x - 1, 1 - 2 t.y, d, 1) x c26-c29) / w (w not above 0 or
//     not finite: m = 1), E = c17.xyz (the inverse view's row 3). m = 1;
//     near switch on: m = clamp(|P - E| c8.x, 0, 1); each sphere i: m x=
//     clamp(|P - c_i.xyz| c_i.w, 0, 1); then m = m ^ c8.y where c8.y is above
//     0 and finite; m not finite: 1. So the blur fades in with the distance
//     from the eye and is kept out of the spheres.
//   FILTER_TV (the television look; kTvRows registers: c0 the clamp
//     rectangle of block 463, c1-c5 block 605's c0-c4): t texture coordinate
//     0, m coordinate 1, (x, y) the pixel. Shock: u = t.x + c3.x sin(2 pi (3
//     t.y + c3.w)), v = t.y + c3.y; a = u mod c4.x, b = v mod c4.y (positive
//     remainders; a divisor not above 1 or not finite leaves u, v). Where a
//     or b is 1 or more (the sync blank): colour = c5, done. s = tex0 at
//     (clamp(a, c0.x, c0.z), clamp(b, c0.y, c0.w)). Y = 0.299 s.r + 0.587
//     s.g + 0.114 s.b, Cb = 0.564 (s.b - Y), Cr = 0.713 (s.r - Y). kTvNoise
//     (texture 1, N x M texels, by its sampler): Y += c1.x (2 n.r - 1), n
//     at ((x + 1/2) c1.z / N + c2.x, (y + 1/2) c1.z / M + c2.y); Cb += c1.y
//     (2 q.g - 1), Cr += c1.y (2 q.b - 1), q likewise with c1.w. Detail: Y =
//     1/2 + (Y - 1/2) / (1 + c3.z) for c3.z above 0. rgb = (Y + 1.403 Cr, Y
//     - 0.344 Cb - 0.714 Cr, Y + 1.773 Cb). kTvMask (MASK_TEXTURE, by its
//     sampler): rgb x= 1 - c2.w (1 - k.r), k at m / max(c2.z, 1). rgb held
//     to [0, 1] (not finite: 0), alpha s.a.
//   FILTER_HAZE (the haze's shift; kHazeRows registers: c0-c2 block 616,
//     c0 = (depth start, 1 / depth range, height start, 1 / height range),
//     c1 = (offset xyz, noise scale), c2.x the strength; c3-c22 the camera
//     block): the amount a. kHazeDepth: d = the MASK_DEPTH texel at t (none:
//     a = 0); P = ((2 t.x - 1, 1 - 2 t.y, d, 1) x c19-c22) / w (w not above
//     0 or not finite: a = 0), E = c10.xyz; a = f(|P - E|, c0.x, c0.y) x
//     f(P.y, c0.z, c0.w), f(v, s, r) = clamp((v - s) r, 0, 1), 1 where r is
//     0. Else a = the MASK_TEXTURE red at t (none: 1), kHazeInvert: 1 - a.
//     With texture 1 (the noise volume, by its sampler) m at (t.x c1.w +
//     c1.x, t.y c1.w + c1.y, c1.z), o = (2 m.r - 1, 2 m.g - 1), else o = 0;
//     k = c2.x a (not finite: 0); colour = (tex0(t + k o).rgb, 1).
//   FILTER_VOLUME_NOISE (the noise overlay; kVolumeNoiseRows registers: c0
//     the colour, c1 = (offset xyz, scale), c2 = (ease a, ease b, bias,
//     depth centre)): with texture 1 (the noise volume, by its sampler) n =
//     its red at (t.x c1.w + c1.x, t.y c1.w + c1.y, c2.w + c1.z), else n =
//     0; v = clamp(n, 0, 1); e = ((3a - 3b + 1) v + 3b - 6a) v^2 + 3a v (the
//     ease curve); k = clamp(e + c2.z, 0, 1) (not finite: 0); colour = c0 k,
//     all four. Texture 0 is not read: the blend lays it over the scene.
//   FILTER_EDGE_AA and FILTER_EDGE_WEIGHT (the edge smoothing; one
//     register, c0 = (depth factor f, depth minimum m, sampling factor s)):
//     (W, H) texture 0's size; C = tex0(t), the neighbours E, W, N, S =
//     tex0(t +- (1/W, 0)), tex0(t +- (0, 1/H)); L = 0.299 r + 0.587 g +
//     0.114 b. e = max(|L(E) - L(W)|, |L(S) - L(N)|). Unless
//     kEdgeColourOnly: with the MASK_DEPTH texels at the same four places
//     (by place, its size; any missing: no depth term), g = max(|d_E -
//     d_W|, |d_S - d_N|), 0 where below m, and e = max(e, g f). w =
//     clamp(e, 0, 1) (not finite: 0). EDGE_WEIGHT: colour = (w, w, w, 1).
//     EDGE_AA: A = the mean of the four neighbours (kEdgeWide: of the eight
//     texels around t), k = clamp(w s, 0, 1) (not finite: 0); rgb = C + (A
//     - C) k, alpha C's.
//   FILTER_OUTLINE_DETECT, FILTER_OUTLINE_FILTER, FILTER_OUTLINE_COMPOSITE
//     (the outline; kOutlineRows registers: c0-c10 block 553 (D_k = c_k =
//     (id start, id end, depth start, 1 / depth range) with the ids as
//     fractions of 255, c4 the depth biases, c5-c8 the colours, c9 = (fade
//     start, 1 / fade range, fade floor)), c11 the enables and c12 the
//     geometry flags (block 554), c13-c32 the camera block). (W, H) texture
//     0's size, p = the texel (i, j) under t, its neighbours E, W, N, S the
//     texels beside it, clamped to the texture. The distance z(q): d the
//     MASK_DEPTH texel at q's place (none: z = 0); d of 1 or more: z =
//     3.4e38; else P = ((2 u - 1, 1 - 2 v, d, 1) x c29-c32) / w at q's
//     texel centre (u, v), z = |P - c20.xyz| (w not above 0 or z not
//     finite: 3.4e38). id(q) = texture 0's texel at q: a depth-stencil
//     word's low 8 bits, else its red x 255 rounded (no texture: 0); f(q) =
//     id(q) / 255. in_k(q) = c_k.x <= f(q) <= c_k.y and 0 <= (z(q) - c_k.z)
//     c_k.w <= 1 (c_k.w = 0: z(q) >= c_k.z).
//     DETECT: detector k's mode m_k = the option bits 16 + 2k, 17 + 2k; e_k =
//     0 where c11[k] is 0 or m_k is 0; mode 1 (identifiers): in_k(p) and a
//     neighbour q with not in_k(q) or id(q) != id(p); mode 2 (depth): in_k(p)
//     and a neighbour with z(q) - z(p) > c4[k] z(p); mode 3 either. colour
//     = (e_0, e_1, e_2, e_3). kOutlineDirect (the stencil outline's one
//     pass): the first k with e_k, a = c(5+k).a: colour = (c(5+k).rgb a, a);
//     none: 0.
//     FILTER: over the (2r + 1)^2 texels around p, r = 1 (kOutlineWide: 2),
//     clamped: their largest value per channel (kOutlineMean: their mean).
//     COMPOSITE: m = tex0(t) (its sampler); j = the first channel of the
//     largest m_j with kOutlineMulti, else j = 0 with m_j = the largest of
//     the four; g = kOutlineFade ? max(c9.z, clamp(1 - (z(t) - c9.x) c9.y,
//     0, 1)) (not finite: c9.z) : 1; a = clamp(m_j c(5+j).a g, 0, 1) (not
//     finite: 0); colour = (c(5+j).rgb a, a): premultiplied, laid over by
//     the blend.
//
enum FilterStage : uint32_t {
    FILTER_TAPS = 1,
    FILTER_RADIAL = 2,
    FILTER_LOG_LUMINANCE = 3,
    FILTER_MIX_SCALE = 4,
    FILTER_THRESHOLD_DISCARD = 5,
    FILTER_COLOR_MATRIX = 6,
    FILTER_BLOOM = 7,
    FILTER_DOF_PREPARE = 8,
    FILTER_DOF_COMPOSITE = 9,
    FILTER_GODRAYS = 10,
    FILTER_SSAO = 11,
    FILTER_AO_BOUNCE = 12,

    FILTER_FISH_EYE = 50,
    FILTER_IMAGE_PLANE = 51,
    FILTER_FEEDBACK = 52,
    FILTER_BLUR_MASK = 30,
    FILTER_TV = 31,
    FILTER_HAZE = 33,
    FILTER_VOLUME_NOISE = 34,
    FILTER_EDGE_AA = 35,
    FILTER_EDGE_WEIGHT = 36,
    FILTER_OUTLINE_DETECT = 37,
    FILTER_OUTLINE_FILTER = 38,
    FILTER_OUTLINE_COMPOSITE = 39,

    FILTER_YUV_COMPOSITE = 53,
    FILTER_YUV_COMBINE = 54,
    FILTER_VELOCITY = 42,
    FILTER_MOTION_BLUR = 43,
    FILTER_BOKEH_PREPARE = 44,
    FILTER_BOKEH_GATHER = 45,
    FILTER_BOKEH_COMPOSITE = 46,

};
// The motion blur's and the bokeh's stages, written down once (the golden
// scripts use the same). V = kVelocityRange, the velocity map's reach in
// texture units: a texel (r, g) holds v = ((2 r - 1) V, (2 g - 1) V).
//   FILTER_VELOCITY (the camera's part; kVelocityRows registers: c0 block
//     550's first register (1 / range e, bias b, limit L, scale k), c1-c4
//     the rows R from this frame's clip space to the camera block's): d =
//     the MASK_DEPTH texel at t (by place, its size); none: v = 0. q = (2
//     t.x - 1, 1 - 2 t.y, d, 1) x R; q.w not above 0 or not finite: v = 0.
//     p = ((q.x / q.w + 1) / 2, (1 - q.y / q.w) / 2), where the point was;
//     v = (t - p) k clamp(q.w e + b, 0, 1); |v| above L: v L / |v| (L not
//     above 0: v = 0). colour = (1/2 + v.x / (2 V), 1/2 + v.y / (2 V), 0, 1),
//     r and g held to [0, 1]; not finite: (1/2, 1/2, 0, 1).
//   FILTER_MOTION_BLUR (c0 block 550's first register, c0.w the round's
//     weight a): m = texture 1 (the velocity map, by its sampler) at t, v
//     as above; n = 8 samples (kMotionWide: 16) s_i = tex0(t + v (i / (n -
//     1) - 1/2)), i < n; B = their mean (kMotionMedian: per channel the
//     mean of the two middle values); f = clamp(4 a, 0, 1) (not finite: 0);
//     colour = o + (B - o) f, o = tex0(t), all four.
//   FILTER_BOKEH_PREPARE (block 619 in c0-c12, the depth of field's names):
//     the signed circle s = -min((zf - d) kn, Ln) for d < zf, else min((d -
//     zf) kf, Lf), each amount held at 0 from below (not finite or no depth
//     under the pixel: 0); colour = (tex0(t).rgb, s): near is negative.
//     kBokehDepth (the near chain's reduction): colour = min(tex0(t).r, d)
//     in all four, d the MASK_DEPTH texel at t (by place; none: tex0's).
//   FILTER_BOKEH_GATHER (kBokehGatherRows registers: c0-c26 block 625, c0
//     = (mip bias, mip scale, alpha scale, 1 / divisor), c(2 + i).xy tap i's
//     offset; c27.x the count's integer bits (block 626), at most 25): o =
//     tex0(t) (level 0), r = max(o.a, 0) (kBokehNear: max(-o.a, 0)), the
//     circle at the centre; rgb = the mean of tex0(t + r c(2 + i).xy).rgb
//     over the n taps (o.rgb for none), alpha = clamp(r c0.z, 0, 1) (not
//     finite: 0): the layer and how much of it covers the view.
//   FILTER_BOKEH_COMPOSITE: colour = (tex0(t).rgb, clamp(tex0(t).a, 0, 1)),
//     the layer laid over by the blend.
constexpr float kVelocityRange = 0.125f;
constexpr uint32_t kVelocityRows = 5, kMotionMedian = 0x100, kMotionWide = 0x200;
constexpr uint32_t kBokehDepth = 0x100, kBokehNear = 0x100, kBokehGatherRows = 28, kBokehMostTaps = 25;
// The periphery stages, written down once (the golden scripts use the same).
//   FILTER_FISH_EYE: k = c0.x the curvature, c1 the source rectangle (s0,
//     t0, s1, t1); m = its centre, h = its half size; d = (t - m) / h (0
//     along a side where h is 0), r2 = d . d; q = m + d h (1 + k r2),
//     clamped to c1; colour = tex0(q). The lens about the view's middle,
//     its edges reaching in (k above 0) or out (below 0).
//   FILTER_IMAGE_PLANE: c0 the tint, c1-c4 the rows of M; q = (t.x, t.y, 0,
//     1) x M. Plain: colour = tex0(q.xy) x c0. kImageCube (c5-c7 the three
//     registers R_k): v = (2 q.x - 1, 1 - 2 q.y, -1, 0), the view ray
//     through q; the direction e_k = v . R_k (k < 3); colour = the cube
//     texture 0 along e, times c0.
//   FILTER_FEEDBACK: c0 = (centre u, centre v, scale f); colour = (tex0(c0.xy
//     + (t - c0.xy) / f).rgb, a), a the vertex colour's alpha (f 0 or not
//     finite: the texel at t): the kept image stretched about the centre
//     by f, laid over by the quad's alpha.
// The test view's stages, written down once (the golden scripts use the same).
// Y, U, V to colour (full range): r = Y + 1.402 V, g = Y - 0.344136 U -
// 0.714136 V, b = Y + 1.772 U; and back: Y = 0.299 r + 0.587 g + 0.114 b,
// U = -0.168736 r - 0.331264 g + 0.5 b, V = 0.5 r - 0.418688 g - 0.081312 b.
//   FILTER_YUV_COMPOSITE: f_k the depth of fragment k (the FILTER_TEXTURE
//     k sampler) at the texel under t (a D24S8 word's top 24 bits / 0xFFFFFF;
//     no texture or no depth: 0); Y = f0, U = f1 - 1/2, V = f2 - 1/2;
//     colour = (clamp(r, g, b from Y, U, V, 0, 1), f3). The buffers of the
//     small view recombined as luma and chroma.
//   FILTER_YUV_COMBINE: p = tex0(t) (the small view), q = texture 1 at t
//     (the view's own copy), both as stored (encoded values, as video's
//     luma and chroma are); Y from q, U and V from p; colour = (clamp(r, g,
//     b, 0, 1), q.a): the view's luma under the small view's chroma.
constexpr uint32_t kYuvFragments = 4;
constexpr uint32_t kImageCube = 0x100;   // value option of FILTER_IMAGE_PLANE
constexpr uint32_t kFilterSum = 0x100;   // value option of FILTER_RADIAL
// Value option of FILTER_RADIAL: c3.x's bits are the count as an integer
// word (the engine's block holds it so), not a float.
constexpr uint32_t kFilterCountWord = 0x200;
// Value option of FILTER_MIX_SCALE: the two averages in two textures.
constexpr uint32_t kFilterTwoTextures = 0x400;
// Value option of FILTER_THRESHOLD_DISCARD: a threshold of rows and places.
constexpr uint32_t kFilterThresholdSum = 0x800;
// Value option of FILTER_COLOR_MATRIX: the tone curves' row in texture 1.
constexpr uint32_t kFilterLookupRow = 0x1000;
// Value options of FILTER_BLOOM (at most one).
constexpr uint32_t kBloomExtract = 0x2000, kBloomCone = 0x4000, kBloomCombine = 0x8000;
// Options of FILTER_GODRAYS: one kind, then the kind's variants.
constexpr uint32_t kRaysPrefilter = 0x10000, kRaysPolar = 0x20000, kRaysUnpolar = 0x40000, kRaysBlur = 0x80000,
                   kRaysComposite = 0x100000;
constexpr uint32_t kRaysGamma = 0x200000, kRaysGray = 0x400000, kRaysCutDirectional = 0x800000,
                   kRaysCutPoint = 0x1000000;
constexpr uint32_t kRaysKinds = kRaysPrefilter | kRaysPolar | kRaysUnpolar | kRaysBlur | kRaysComposite;
constexpr uint32_t kRaysBlockRows = 5, kRaysSampleRows = 8;
constexpr bool godRaysOptionsValid(uint32_t options) {
    const uint32_t kind = options & kRaysKinds, rest = options & ~kRaysKinds;
    if (!kind || (kind & (kind - 1))) return false;
    if (rest & ~(kRaysGamma | kRaysGray | kRaysCutDirectional | kRaysCutPoint)) return false;
    if ((rest & kRaysGamma) && kind != kRaysComposite) return false;
    if ((rest & (kRaysGray | kRaysCutDirectional | kRaysCutPoint)) && kind != kRaysPrefilter && kind != kRaysPolar)
        return false;
    return (rest & (kRaysCutDirectional | kRaysCutPoint)) != (kRaysCutDirectional | kRaysCutPoint);
}
// Options of FILTER_SSAO: one kind, then the kind's variants.
constexpr uint32_t kAoLinear = 0x10000, kAoReduce = 0x20000, kAoNormals = 0x40000, kAoOcclusion = 0x80000,
                   kAoTable = 0x100000, kAoBlur = 0x200000, kAoComposite = 0x400000;
constexpr uint32_t kAoFromDepth = 0x800000, kAoVertical = 0x1000000;
constexpr uint32_t kAoKinds = kAoLinear | kAoReduce | kAoNormals | kAoOcclusion | kAoTable | kAoBlur | kAoComposite;
constexpr uint32_t kAoRows = 88, kAoMostOccluders = 32, kAoMostTaps = 11;
constexpr bool ssaoOptionsValid(uint32_t options) {
    const uint32_t kind = options & kAoKinds, rest = options & ~kAoKinds;
    if (!kind || (kind & (kind - 1))) return false;
    if (rest & ~(kAoFromDepth | kAoVertical)) return false;
    if ((rest & kAoFromDepth) && kind != kAoReduce) return false;
    return !(rest & kAoVertical) || kind == kAoBlur;
}
// FILTER_AO_BOUNCE: the occlusion's indirect bounce, on FILTER_SSAO's
// registers and names (c0-c87), one kind by option.
//   kBounceGather: texture 0 the linear depth L, texture 1 (SECOND_MULTIPLY,
//     point-sampled: C(q) is its texel (qi, qj)) the scene colour C at L's
//     size. The kAoOcclusion loop as written
//     there (l, the slopes, the reach R, q_i and a_i; the same early 0s);
//     e = sum over i of a_i x C(q_i).rgb; rgb = clamp(e c39.w, 0, 1), alpha
//     = the occlusion clamp(sum a_i c39.w, 0, 1) (not finite: 0): what the
//     occluders around a point light onto it, with its share.
//   kBounceComposite: a = tex0(t), b = texture 1 at t (the two scales'
//     maps); rgb = clamp((a.rgb + b.rgb) / 2 x c42.y, 0, 1) (c42.y the bounce
//     strength; not finite: 0), alpha 0; the blend adds it to the picture.
constexpr uint32_t kBounceGather = 0x100, kBounceComposite = 0x200;
constexpr uint32_t kMaxFilterTaps = 16, kMaxRadialSamples = 15;
// The most registers a filter stage's block takes.
constexpr uint32_t kMostFilterRows = kAoRows;
// Constant registers a filter stage's block takes; 0 for no stage.

constexpr uint32_t kBlurMaskRows = 30;
// Options of FILTER_TV and its registers.
constexpr uint32_t kTvNoise = 0x100, kTvMask = 0x200, kTvRows = 6;
// Options of FILTER_HAZE and its registers.
constexpr uint32_t kHazeDepth = 0x100, kHazeInvert = 0x200, kHazeRows = 23;
// Registers of FILTER_VOLUME_NOISE.
constexpr uint32_t kVolumeNoiseRows = 3;
// Options of FILTER_EDGE_AA (both) and FILTER_EDGE_WEIGHT (the first).
constexpr uint32_t kEdgeColourOnly = 0x100, kEdgeWide = 0x200;
// Options of the outline stages: DETECT the four detectors' modes (2 bits
// each from bit 16, clear of the options other stages' checks read) and the
// direct pass, FILTER the mean and the wider
// square, COMPOSITE one colour per detector and the fade.
constexpr uint32_t kOutlineModeShift = 16, kOutlineModes = 0xFF0000, kOutlineDirect = 0x100;
constexpr uint32_t kOutlineMean = 0x100, kOutlineWide = 0x200;
constexpr uint32_t kOutlineMulti = 0x100, kOutlineFade = 0x200;
constexpr uint32_t kOutlineRows = 33;

constexpr uint32_t filterStageRows(uint32_t value) {
    const uint32_t stage = value & 0xFF, options = value >> 8 << 8;
    const uint32_t allowed = stage == FILTER_RADIAL      ? kFilterSum | kFilterCountWord
                             : stage == FILTER_MIX_SCALE ? kFilterTwoTextures
                             : stage == FILTER_THRESHOLD_DISCARD ? kFilterThresholdSum
                             : stage == FILTER_COLOR_MATRIX      ? kFilterLookupRow
                             : stage == FILTER_BLOOM             ? kBloomExtract | kBloomCone | kBloomCombine
                             : stage == FILTER_GODRAYS || stage == FILTER_SSAO || stage == FILTER_AO_BOUNCE ? options
                             : stage == FILTER_IMAGE_PLANE ? kImageCube
                             : stage == FILTER_TV                ? kTvNoise | kTvMask
                             : stage == FILTER_HAZE              ? kHazeDepth | kHazeInvert
                             : stage == FILTER_EDGE_AA           ? kEdgeColourOnly | kEdgeWide
                             : stage == FILTER_EDGE_WEIGHT       ? kEdgeColourOnly
                             : stage == FILTER_OUTLINE_DETECT    ? kOutlineModes | kOutlineDirect
                             : stage == FILTER_OUTLINE_FILTER    ? kOutlineMean | kOutlineWide
                             : stage == FILTER_OUTLINE_COMPOSITE ? kOutlineMulti | kOutlineFade
                             : stage == FILTER_MOTION_BLUR       ? kMotionMedian | kMotionWide
                             : stage == FILTER_BOKEH_PREPARE     ? kBokehDepth
                             : stage == FILTER_BOKEH_GATHER      ? kBokehNear
                                                         : 0u;
    if (options & ~allowed) return 0;
    if (stage == FILTER_SSAO) return ssaoOptionsValid(options) ? kAoRows : 0u;
    if (stage == FILTER_AO_BOUNCE) return options == kBounceGather || options == kBounceComposite ? kAoRows : 0u;
    if (stage == FILTER_GODRAYS) return godRaysOptionsValid(options) ? kRaysBlockRows + ((options & kRaysBlur) ? kRaysSampleRows : 0u) : 0u;
    if (stage == FILTER_BLOOM && (options & (options - 1))) return 0;
    return stage == FILTER_TAPS                                                ? 1 + kMaxFilterTaps
           : stage == FILTER_RADIAL                                            ? 4
           : stage == FILTER_MIX_SCALE                                         ? (options ? 1u : 2u)
           : stage == FILTER_LOG_LUMINANCE || stage == FILTER_THRESHOLD_DISCARD ? 1
           : stage == FILTER_COLOR_MATRIX                                      ? 6
           : stage == FILTER_BLOOM                                             ? (options & (kBloomExtract | kBloomCombine) ? 1u : 9u)
           : stage == FILTER_DOF_PREPARE || stage == FILTER_DOF_COMPOSITE      ? 13
           : stage == FILTER_FISH_EYE                                          ? 2
           : stage == FILTER_IMAGE_PLANE                                       ? (options ? 8u : 5u)
           : stage == FILTER_FEEDBACK                                          ? 1
           : stage == FILTER_YUV_COMPOSITE || stage == FILTER_YUV_COMBINE      ? 1
           : stage == FILTER_BLUR_MASK                                         ? kBlurMaskRows
           : stage == FILTER_TV                                                ? kTvRows
           : stage == FILTER_HAZE                                              ? kHazeRows
           : stage == FILTER_VOLUME_NOISE                                      ? kVolumeNoiseRows
           : stage == FILTER_EDGE_AA || stage == FILTER_EDGE_WEIGHT            ? 1
           : stage == FILTER_OUTLINE_DETECT || stage == FILTER_OUTLINE_COMPOSITE ? kOutlineRows
           : stage == FILTER_OUTLINE_FILTER                                    ? 1
           : stage == FILTER_VELOCITY                                          ? kVelocityRows
           : stage == FILTER_MOTION_BLUR                                       ? 1
           : stage == FILTER_BOKEH_PREPARE                                     ? 13
           : stage == FILTER_BOKEH_GATHER                                      ? kBokehGatherRows
           : stage == FILTER_BOKEH_COMPOSITE                                   ? 1
                                                                               : 0;
}

// The sky stages, written down once (the golden scripts use the same).
// t is texture coordinate 0. The block of SKY_DEPTH, SKY_SCATTER and
// SKY_DOME is the sky's constant group (c0-c10), then c11.x the loop count
// (an integer's bits, taken as 1 .. 1024) and c12-c15 the view-projection
// rows M. Its names: A = c0.w the atmosphere's height, HR = c1.w and HM =
// c3.w the scale heights, LM = c2.w the Mie layer's height, R = c4.w the
// planet's radius (all in metres), ER = c4.xyz and EM = c5.xyz the
// extinction, I = c6.xyz the sun's light, K = c6.w the starry sky's
// strength, S = c7.xyz the sun's direction, W = c7.w the low-sun weight,
// (nx, ny) = c8.xy the grid, (g1, g2) = c8.zw the Mie phase terms, a =
// clamp(c10.w / 100, 0, A) the eye's height, kR = c1.xyz, kM = c3.xyz.
// Densities: rhoR(h) = exp(-max(h, 0) / HR), rhoM(h) = exp(-max(h, 0) / HM)
// below LM and 0 from LM up; kSkyMie takes the Mie one, else Rayleigh's.
//   SKY_DEPTH: h = t.x A, mu = 2 t.y - 1; the ray from (0, R + h) along
//     (sqrt(1 - mu^2), mu) to its far crossing of radius R + A, length L;
//     colour = L / n x sum over i < n of (rho(p_i) + rho(p_i+1)) / 2, p_i =
//     the ray's point at i L / n, rho of its height |p| - R (all channels).
//   depth(layer, h, mu): that map bilinearly at (h / A, (mu + 1) / 2).
//   The grid direction of clip (x, y): d = normalise(q1 - q0), qz = the
//     xyz / w of (x, y, z, 1) x inverse(M) (taken as affine in x and y, as
//     it is for a perspective or an orthographic M).
//   SKY_SCATTER: the grid point j = t.x nx - 1/2, i = t.y ny - 1/2 at clip
//     (2 j / (nx - 1) - 1, 1 - 2 i / (ny - 1)); its d; from the eye e = (0,
//     R + a, 0) the ray e + s d to its first crossing of the ground (radius
//     R) while d.y < 0 meets it, else of radius R + A: length L, n steps of
//     ds = L / n. At
//     s_k = (k + 1/2) ds: q its point, h = |q| - R, mu = dot(q / |q|, S),
//     tR = the sum of rhoR over the steps before k plus rhoR(h) / 2, times
//     ds (tM alike), T = exp(-(ER (tR + depth(R, h, mu)) + EM (tM +
//     depth(M, h, mu)))) per channel; colour.rgb = I x k x sum of rho(h) T
//     ds (the layer's rho and k: kR or kM), alpha 1.
//   kSkyCloud on SKY_SCATTER: the cloud layer, density 1 from C0 = c9.w up
//     to C1 = c9.z and 0 elsewhere, so thick that a step is integrated
//     whole: with e = c10.z and tC the cloud path before the step, colour.rgb
//     = I x c10.y x the sum over the steps inside of T exp(-e tC) (1 -
//     exp(-e ds)) / e (ds where e is 0).
//   SKY_BLUR: one direction of the cloud blur over texture SKY_TEX_SOURCE:
//     n = c0.x's integer bits (at most 5); colour = sum over i < n of
//     c(13 + i).x x tex(t + o), o = (c(2 + i).x, 0), or (0, c(2 + i).x)
//     with kSkyVertical.
//   SKY_DOME: t the clip position (x, y); u = ((x + 1) / 2 (nx - 1) + 1/2)
//     / nx, v = ((1 - y) / 2 (ny - 1) + 1/2) / ny; its d, c = dot(d, S);
//     colour.rgb = (1 + c^2) x scatterR(u, v) + scatterM(u, v) / max(g1 + g2
//     c, 1e-6)^1.5 + K W ramp(max(d.y, 0), 1/2), plus cloud(u, v) /
//     max(c9.x + c9.y c, 1e-6)^1.5, alpha 1.
//   SKY_RAMP: c0-c3.xyz four colours, k0 <= k1 the keys c3.w and c4.x in
//     ascending order; u = clamp(t.x, 0, 1): below k0 c0 to c1 over [0, k0],
//     below k1 c1 to c2 over [k0, k1], else c2 to c3 over [k1, 1] (an empty
//     span: its end's colour); alpha 1.
enum SkyStage : uint32_t { SKY_DEPTH = 1, SKY_SCATTER = 2, SKY_DOME = 3, SKY_RAMP = 4, SKY_BLUR = 5 };
constexpr uint32_t kSkyMie = 0x100, kSkyCloud = 0x200, kSkyVertical = 0x400;
enum SkyTexture : uint32_t { SKY_TEX_DEPTH_R = 0, SKY_TEX_DEPTH_M = 1, SKY_TEX_SCATTER_R = 2, SKY_TEX_SCATTER_M = 3,
                             SKY_TEX_RAMP = 4, SKY_TEX_CLOUD = 5, SKY_TEX_SOURCE = 6, kSkyTextures = 7 };
constexpr uint32_t kMaxSkyBlurTaps = 5;
constexpr uint32_t kMaxSkyLoops = 1024;
// Constant registers a sky stage's block takes; 0 for no stage.
constexpr uint32_t skyStageRows(uint32_t value) {
    const uint32_t stage = value & 0xFF, options = value >> 8 << 8;
    const uint32_t allowed = stage == SKY_DEPTH ? kSkyMie : stage == SKY_SCATTER ? kSkyMie | kSkyCloud
                             : stage == SKY_BLUR ? kSkyVertical : 0u;
    if ((options & ~allowed) || (options & kSkyMie && options & kSkyCloud)) return 0;
    return stage == SKY_RAMP ? 5 : stage == SKY_BLUR ? 18 : stage >= SKY_DEPTH && stage <= SKY_DOME ? 16 : 0;
}

// The lit role's light model, written down once (the golden scripts use the
// same). With P the interpolated world position, N the normalised normal and
// the slot's registers r0-r11 (the engine's light constants):
//   infinite: L = -normalise(r1); point and spot: v = r0 - P, L = v / |v|,
//   fade = fade(|v|, r3.x, r3.y); capsule: v from P to the nearest point of
//   the segment r0-r1. fade(d, start, k) = 1 below start, else (k 0: a hard
//   edge, 0) clamp(1 - (d - start) k, 0, 1).
//   spot: c = dot(-L, r1), 0 below c = r3.z, else (r3.w 0: 1) clamp((c -
//   r3.z) r3.w, 0, 1) raised to r4.x.
//   cuboid: L = normalise(r1); q = (P, 1) x rows r8-r11, the rectangle's
//   texture place (q.x, q.y) and the depth q.z along the axis (0 near, 1
//   far); a = max(|2 q.x - 1|, |2 q.y - 1|); fade = side x depth with
//   side = 1 up to r3.y, 0 beyond r3.x, else (r3.x - a) / (r3.x - r3.y);
//   depth = 0 outside [0, 1], q.z / r3.z below r3.z, (1 - q.z) / (1 - r3.w)
//   above r3.w, else 1 (each a hard edge where its difference is 0).
//   kLightRange: 0 where any of dot(r5+k.xyz, P) + r5+k.w lies outside [-1, 1].
//   Lambert with the balance b = r2.w - 1 as wrap: clamp((N.L + b) / (1 + |b|), 0, 1).
//   direct += r2.rgb x fade x lambert x (1 - A where r0.w > 0) x (1 - B where r1.w > 0),
//   with A and B the shadow-region maxima (ambient block register 1 y, z).
//   ambient = the SH9 sum at N (ambient block registers 2-8: per channel
//   dot(reg, (x, y, z, 1)), then dot(reg, (xy, yz, zz, xz)) and (xx - yy) x
//   register 8) x clamp(1 - dot(mask weights, mask sample), 0, 1): the
//   mask holds how much each channel darkens (the scene clears it to 0).
//   colour.rgb = base.rgb x (ambient + direct); alpha as the base's.
enum LightKind : uint32_t { LIGHT_INFINITE = 1, LIGHT_POINT = 2, LIGHT_SPOT = 3, LIGHT_CAPSULE = 5, LIGHT_CUBOID = 6 };
constexpr uint32_t kLightRange = 0x100;
constexpr uint32_t kMaxLightSlots = 8;

// The water stages, written down once (the golden scripts use the same).
// (x, y) is the pixel on its W x H target, s = ((x + 1/2) / W, (y + 1/2) /
// H) its place; t is texture coordinate 0; P the world position and N the
// normal the vertex stage passes on (kWorldAttrs); tex(T, q) the WATER_TEXTURE
// T's sample at q (its sampler's filter and addressing; a cube texture at the
// direction q); normalise(0) = (0, 1, 0). The camera block C (twenty
// registers as the draw context's block 316 holds them: view, inverse view,
// projection, inverse projection, inverse view-projection) gives the eye E =
// row 3 of the inverse view and the scene point of a depth d under the
// pixel: q = (2 s.x - 1, 1 - 2 s.y, d, 1) x the inverse view-projection's
// rows, Q = q.xyz / q.w (none where q.w is not above 0). d is the DEPTH
// texture's depth at the pixel's texel (a D24S8 or D16 texture's depth,
// with kDepth24 the packed depth, other formats their red).
//   WAVES (vertex): the waves' block B: B0 = cos a_i, B1 = sin a_i (the
//     four waves' directions), B4 = h_i, B5 = phase_i, B6 = k_i (wave
//     numbers). With P the world position (after WORLD_COLUMNS) and o the
//     world columns' translation (c0.w, c1.w, c2.w; 0 without them), q = P -
//     o and e_i = k_i (B0_i q.x + B1_i q.z) + phase_i: P.y += sum of h_i sin
//     e_i, and the normal becomes normalise(-sum h_i k_i B0_i cos e_i, 1,
//     -sum h_i k_i B1_i cos e_i). A wave whose term is not finite adds nothing.
//   WATER_SURFACE (block: c0, c1 the detail maps (offset xy, height,
//     1 / scale); c2 (reflection offset scale, refraction offset scale);
//     c4.xyz the reflection tint, c4.w the Fresnel exponent; c5.x the factor,
//     c5.y the bias; c6 the fog colour and density, c7.x the fog start, c7.y
//     1 / (end - start); c8-c27 C; c28-c32 the ripple block, c29-c32
//     its projection rows):
//     n = normalise(N); with DETAIL, a = tex(DETAIL, P.xz c0.w + c0.xy), n.x
//     += c0.z (2 a.r - 1), n.z += c0.z (2 a.g - 1); DETAIL2 likewise with c1;
//     with RIPPLE, r = (P, 1) x rows c29-c32 and, where r.w > 0, b =
//     tex(RIPPLE, (1/2 + r.x / 2 r.w, 1/2 - r.y / 2 r.w)), n.x += 2 b.r - 1,
//     n.z += 2 b.g - 1; n = normalise(n). v = normalise(E - P); f = clamp(c5.y
//     + c5.x (1 - |v . n|)^c4.w, 0, 1) (0 where not finite). refraction =
//     tex(REFRACTION, s + c2.y (n.x, n.z)); with q = s + c2.x (n.x, n.z),
//     reflection = tex(REFLECTION, (q.x, 1 - q.y)) (the mirrored camera's
//     picture stands upside down against the screen), or at the direction
//     2 (n . v) n - v for a cube.
//     rgb = refraction + (reflection x c4.rgb - refraction) f; then the side's
//     fog: g = clamp((|E - P| - c7.x) c7.y, 0, 1) c6.w (0 where not finite),
//     rgb = rgb + (c6.rgb - rgb) g; alpha 1. With DEPTH the fog is the
//     medium's behind the surface and fogs only what is seen through it: g
//     as above with |Q - P| (Q the scene point under the pixel; 3e38 where
//     there is none), seen = refraction + (c6.rgb - refraction) g, rgb = seen
//     + (reflection x c4.rgb - seen) f; a program reading the depth it tests
//     against is shaded before its depth is written. A texture not bound is
//     skipped (REFRACTION and REFLECTION read black).
//   HEIGHT_TO_NORMAL (block: c0.x the height scale k): with w x h the
//     SOURCE texture's size and h(q) its red at q, dx = h(t - (1/w, 0)) -
//     h(t + (1/w, 0)), dz = h(t - (0, 1/h)) - h(t + (0, 1/h)); n =
//     normalise(k dx, k dz, 1); colour = (n / 2 + 1/2, 1): the flat normal is
//     (1/2, 1/2, 1, 1).
//   CAUSTICS (block: c0 the colour, c1.xyz the surface's centre, c1.w 1 /
//     range, c2.x 1 / scale, c3 the fades (a, -IncStart a, b, -DecEnd b),
//     c4.xyz the light's direction d, c5.xyz and c6.xyz its frame T and T x d;
//     c8-c27 C): Q the scene point from DEPTH (none: the pixel is 0); e = Q -
//     c1.xyz, h = -e.y (the depth below the centre); in = clamp(c3.x h + c3.y,
//     0, 1), out = clamp(c3.z h + c3.w, 0, 1), r = clamp(1 - |e| c1.w, 0, 1);
//     p = tex(PATTERN, (e . c5.xyz, e . c6.xyz) c2.x); w = in out r (0 where
//     not finite); colour = (c0.rgb p.rgb w, c0.a w). Where w is not above 0,
//     or there is no scene point, the pixel is dropped (as FILTER_THRESHOLD_DISCARD
//     drops it): the caustics only touch what they light.
//   HAZE (block: c0 (near, far, lowest altitude, full from), c1.xy (full
//     to, highest altitude); c2 (noise offset xyz, noise scale), c3.x the
//     bias; c4.x the strength; c6-c25 C): band b = 1, or with DEPTH and Q
//     its point, 0 where |Q - E| lies outside [near, far], times the
//     altitude's a(Q.y) (0 outside [lowest, highest], rising from lowest to
//     full from, falling from full to to highest, an empty ramp a step);
//     with NOISE, m = tex(NOISE, (s.x c2.w + c2.x, s.y c2.w + c2.y, c2.z)),
//     o = (2 m.r - 1 + c3.x, 2 m.g - 1 + c3.x), else o = 0; with REFRACTION
//     (the heat sources' map, cleared to white) k = c4.x (1 - tex(REFRACTION,
//     s).r), else k = c4.x; colour = (tex(SOURCE, t + k b o).rgb, 1).
//   WATER_BLUR (c0-c22 as the blurs' block 463 holds them: c1-c11.x the
//     offsets, c12-c22.x the weights; c23.x the tap count n, an integer's
//     bits, at most kMaxWaterBlurTaps): colour = sum over j < n of c(12 +
//     j).x tex(SOURCE, t + (c(1 + j).x, 0)), or (0, c(1 + j).x) with
//     kWaterBlurVertical. The count is read, not keyed: one program serves
//     the water's and the filters' five taps and the mirror's nine.
//   WATER_CLIP (any pixel role): d = the water depth's texel under the
//     pixel, (floor((x + 1/2) w / W), floor((y + 1/2) h / H)) on its w x h
//     first level, read as the DEPTH readers read it; z = the pixel's depth
//     as the depth test takes it, clamped to [0, 1]. Where z < d the pixel
//     is dropped before its tests and writes: the water's depth pass drew
//     the surface from the image's camera (the clear, 1, where there is no
//     water), so what is nearer than the surface, on the camera's side,
//     never reaches the image. No texture bound: nothing is dropped.
enum WaterStage : uint32_t { WATER_SURFACE = 1, HEIGHT_TO_NORMAL = 2, CAUSTICS = 3, HAZE = 4, WATER_BLUR = 5 };
constexpr uint32_t kWaterBlurVertical = 0x100;
constexpr uint32_t kMaxWaterBlurTaps = 11, kWaterBlurCountRow = 23;
enum WaterTexture : uint32_t { WATER_TEX_REFRACTION = 0, WATER_TEX_REFLECTION = 1, WATER_TEX_DETAIL = 2,
                               WATER_TEX_DETAIL2 = 3, WATER_TEX_RIPPLE = 4, WATER_TEX_SOURCE = 5,
                               WATER_TEX_NOISE = 6, WATER_TEX_DEPTH = 7, WATER_TEX_PATTERN = 8, kWaterTextures = 9 };
constexpr uint32_t kWaveRows = 7;
// Registers a water stage's block takes; 0 for no stage.
constexpr uint32_t waterStageRows(uint32_t value) {
    const uint32_t stage = value & 0xFF, options = value >> 8 << 8;
    if (options & ~(stage == WATER_BLUR ? kWaterBlurVertical : 0u)) return 0;
    return stage == WATER_SURFACE ? 33 : stage == HEIGHT_TO_NORMAL ? 1 : stage == CAUSTICS ? 28 : stage == HAZE ? 26
           : stage == WATER_BLUR ? kWaterBlurCountRow + 1 : 0;
}

constexpr uint32_t inputValue(uint32_t components, uint32_t first = 0) { return components | first << 8; }
// Texture 0 read as stored: a copy into a target of the source's own
// encoding undoes the sRGB decode its sampler asks for.
constexpr uint32_t kTexAsStored = 1;
// kColorArgb: the colour input is a 32-bit ARGB word declared as four
// normalised bytes, so it arrives blue first; red and blue trade places.
// kColorSrgb: the colour input is a colour as shown (sRGB), decoded at the
// vertex, as a program writing an sRGB target (TARGET_SRGB) reads it.
enum VsOption : uint32_t { kHalfPixel = 1, kTex1Position = 2, kColorArgb = 4, kWorldAttrs = 8, kColorSrgb = 16 };

enum SpriteForm : uint32_t { SPRITE_BYTES = 0, SPRITE_WORDS = 1, SPRITE_SIDE = 2, SPRITE_PARTICLE = 3,
                             SPRITE_RIBBON = 4, SPRITE_CLOUD = 5, SPRITE_STRIP = 6,
                             SPRITE_CLOUD_WORLD = 7 };
enum SkySprite : uint32_t { SKY_STAR = 0, SKY_SUN = 1, SKY_MOON = 2 };

enum Base : uint32_t { BASE_VERTEX_COLOR = 0, BASE_CONST_COLOR = 1, BASE_TEXTURE_COLOR = 2, BASE_TEXTURE = 3 };

enum Second : uint32_t { SECOND_NONE = 0, SECOND_MULTIPLY = 1, SECOND_ALPHA_MASK = 2, SECOND_GRADATION = 3,
                         SECOND_LOOKUP = 4, SECOND_BLEND = 5 };
// SECOND_BLEND (with BLEND_FACTOR, a texture base): the two sources read
// at the same texture coordinate 0 (for cube textures the direction it
// holds), b0 the base's, b1 texture 1's; colour = b0 + (b1 - b0) f, f the
// factor as given (not clamped), every channel alpha included.

constexpr uint32_t entry(uint32_t role, uint32_t reg, uint32_t flags = 0) { return role | flags << 8 | reg << 16; }

// Declaration usages the dcl tokens name.
constexpr uint32_t kUsagePosition = 0, kUsageNormal = 3, kUsageTexcoord = 5, kUsagePositionT = 9, kUsageColor = 10;

// dcl tokens: an input register with its usage, a sampler with its type
// (2 plain, 3 cube, 4 volume).
constexpr uint32_t kOpDcl = 0x1F | 2u << 24;
constexpr uint32_t dclUsage(uint32_t usage, uint32_t index) { return 0x80000000u | usage | index << 16; }
constexpr uint32_t dclInput(uint32_t reg) { return 0x80000000u | 1u << 28 | 0xFu << 16 | reg; }
constexpr uint32_t dclSamplerType(uint32_t type) { return 0x80000000u | type << 27; }
constexpr uint32_t dclSampler(uint32_t reg) { return 0x80000000u | 2u << 28 | 1u << 11 | 0xFu << 16 | reg; }

// The scene captures' stages. D = the pixel's texture coordinate 0 (three
// components: a cube direction), normalised; a cube read "at level L" is
// bilinear within the one level L (clamped to the cube's levels), its face
// chosen by D's major axis.
//   CUBE_BLUR (c0 = (a.xyz, k), c1.x = B, c1.y = source level L; the cube
//     on CAPTURE_CUBE): the glossy blur along one axis. T = a - (a.D) D,
//     normalised (shorter than 2^-23: colour = cube(D) at L). For the seven
//     taps j = -3 .. 3: D_j = D + (j / 3) k T, w_j = max(0, D.D_j / |D_j|)
//     ^ max(B, 1); colour = sum w_j cube(D_j) / sum w_j, every channel,
//     all at level L (a sum of 0: cube(D) at L).
//   CUBE_BLEND (c1.y = level m, c1.z = t; CAPTURE_CUBE the older capture,
//     CAPTURE_CUBE2 the newer): colour = A + (B - A) t, A and B the two
//     cubes at D at level m, every channel alpha included.
//   PROJECT (c0 the colour K, c1-c4 the rows T, c5 = (offset o.xy, wrap
//     r, -), c6 = (-, -, fade-in end f1, fade-out start f2); CAPTURE_UNPROJECT
//     the rows U; CAPTURE_DEPTH the scene's depth, read by texel, with
//     kDepth24 the packed depth; CAPTURE_IMAGE the projected texture): z =
//     the depth under the pixel (none, or not below 1: colour (0, 0, 0, 0));
//     Q = (2 (x + 1/2) / W - 1, 1 - 2 (y + 1/2) / H, z, 1) x U over its w,
//     q = (Q, 1) x T (w not above 0, or not finite: colour 0); s = q.x /
//     q.w, t = q.y / q.w, d = q.z / q.w, each in [0, 1] or colour 0 (outside
//     the volume). a = min(d / f1 (1 when f1 is not above 0), (1 - d) / (1 -
//     f2) (1 when f2 is not below 1), 1), clamped to [0, 1]; colour = K x
//     image((s, t) r + o), alpha times a too, the sampler's addressing
//     applying beyond [0, 1].
//   PARABOLOID_TO_CUBE (c0-c3 the rows V of the upper image's view, c4.x
//     the level L; CAPTURE_PB0 the upper image "PB0", CAPTURE_PB1 the
//     lower "PB1", plain textures): r = (D, 0) x the rows, so r = the
//     direction in the upper image's view. r.z >= 0: "PB0" at (s, t) =
//     ((1 + r.x / (1 + r.z)) / 2, (1 - r.y / (1 + r.z)) / 2); else "PB1"
//     (whose view turns x and z) at ((1 - r.x / (1 - r.z)) / 2, (1 - r.y /
//     (1 - r.z)) / 2); bilinear within level L (rounded, clamped to the
//     image's levels), clamped at the edges. An image not bound: (0, 0, 0, 1).
//   DEPTH_TO_ALPHA (its own role; the pass's quad covers its target of W x
//     H): d = the depth texture's depth at the texel (floor(x w / W),
//     floor(y h / H)) under the pixel (x, y), w x h its first level (a D24S8
//     or D16 texture's depth, with kDepth24 the packed depth, other formats
//     their red; no texture, or one not readable: 1); colour = (0, 0, 0, d),
//     and red, green and blue are never written: the target's colour stays
//     (alpha as the blend state's write mask lets it through).
enum CaptureStage : uint32_t { CUBE_BLUR = 1, CUBE_BLEND = 2, PROJECT = 3, PARABOLOID_TO_CUBE = 10 };
enum CaptureTexture : uint32_t { CAPTURE_CUBE = 0, CAPTURE_CUBE2 = 1, CAPTURE_IMAGE = 2, CAPTURE_DEPTH = 3,
                                 kCaptureTextures = 4,
                                 // The paraboloid images take the cube samplers.
                                 CAPTURE_PB0 = CAPTURE_CUBE, CAPTURE_PB1 = CAPTURE_CUBE2 };
constexpr uint32_t kCubeBlurTaps = 7;
// Registers a capture stage's block takes; 0 for no stage.
constexpr uint32_t captureStageRows(uint32_t value) {
    return value == CUBE_BLUR || value == CUBE_BLEND ? 2 : value == PROJECT ? 7 : value == PARABOLOID_TO_CUBE ? 5 : 0;
}

} // namespace plat::gfx::shade
