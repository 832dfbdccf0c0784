#include "content/SystemShaderTable.h"

#include "engine/core/KxCrc.h"
#include "engine/scene/ShaderObjects.h"
#include "platform/gfx/SoftBodyStages.h"

#include <cstdio>
#include <set>
#include <string>

namespace content {

const std::vector<HandleConstant>& systemHandleConstants() {
    static const std::vector<HandleConstant> k = {
#include "content/SystemShaderNames.inc"
    };
    return k;
}

uint32_t softBodyStageOfPass(uint32_t pass) { return plat::gfx::softbody::stageOfPass(pass); }

namespace {

uint32_t crc20(const std::string& s) { return crc32Update(s.c_str(), 0xFFFFFFFFu) & 0xFFFFF; }

uint32_t fbits(float f) {
    uint32_t w;
    __builtin_memcpy(&w, &f, 4);
    return w;
}

// Description words (engine codes).
std::vector<uint32_t> blend(bool on, uint32_t src, uint32_t dst, uint32_t op, uint32_t mask0 = 0xF) {
    return {(on ? 2u : 0u) | src << 9 | dst << 17 | op << 25, src | dst << 8 | op << 16, mask0 | 0xFu << 8 | 0xFu << 16 | 0xFu << 24, 0};
}
// Depth test, write, comparison; stencil on with a pass operation and function.
std::vector<uint32_t> depthStencil(bool test, bool write, uint32_t cmp, bool stencil = false, uint32_t pass = 0,
                                   uint32_t func = 7) {
    const uint32_t w0 = uint32_t(test) | uint32_t(write) << 1 | cmp << 2 | uint32_t(stencil) << 6 | 0xFFu << 7 |
                        (stencil ? 0xFFu : 0u) << 15;
    const uint32_t w1 = pass | func << 4 | 0u << 8 | 0u << 12 | pass << 16 | func << 20;
    return {w0, w1};
}

struct Builder {
    std::vector<MfxObject> t;
    std::set<uint32_t> names;
    explicit Builder(uint32_t count) : t(count) {
        for (auto& o : t) o.present = false;
    }
    MfxObject& at(uint32_t index, uint32_t kind, const std::string& stem) {
        MfxObject& o = t[index];
        if (o.present) {
            o.kind = kind;   // what the engine does with the object decides
            return o;
        }
        o.present = true;
        o.kind = kind;
        std::string n = stem;
        for (uint32_t k = 1; names.count(crc20(n)); ++k) n = stem + "_" + std::to_string(k);
        names.insert(crc20(n));
        o.name = n;
        o.identity = 0x10000000u | index << 4 | kind;
        return o;
    }
    // Technique `handle` (kind 7) with one pass per pixel function, each
    // beside the one vertex function.
    void technique(uint32_t handle, uint32_t vertex, const std::vector<uint32_t>& pixel) {
        MfxObject& o = t[handle & 0xFFF];
        o.kind = 7;
        o.passes.clear();
        for (uint32_t p = 0; p < pixel.size(); ++p) {
            MfxPass pass;
            pass.stage[0] = crc20(t[vertex].name) << 12 | vertex;
            pass.stage[1] = crc20(t[pixel[p]].name) << 12 | pixel[p];
            pass.name = "p" + std::to_string(p);
            o.passes.push_back(pass);
        }
    }
    MfxObject& block(uint32_t index, uint16_t words, const std::string& stem, std::vector<uint32_t> defaults = {}) {
        MfxObject& o = at(index, 0, stem);
        o.size = words;
        o.defaults = std::move(defaults);
        return o;
    }
};

// The quad functions, and the models' pixel function.
constexpr uint32_t kQuadPixelFunction = 3891;
constexpr uint32_t kModelPixelFunction = 3894;
constexpr uint32_t kPrimPixelFunction = 3897;
constexpr uint32_t kModelCasterPixelFunction = 3898, kModelReceivePixelFunction = 3899;

// Pixel functions of the system technique's passes 1-24 (pass 0 keeps the quad's own).
constexpr uint32_t kSystemPassPixelFirst = 3900;

// The filters' pass pixel functions, after the system technique's.
constexpr uint32_t kFilterPixelFirst = kSystemPassPixelFirst + 24;   // 6
// The water's and the heat haze's pass functions.
constexpr uint32_t kWaterFunctionFirst = kFilterPixelFirst + 6;     // 11
// The shadow maps' variance blur pass function.
constexpr uint32_t kShadowBlurFunction = kWaterFunctionFirst + 11;
// The bloom's six pass functions.
constexpr uint32_t kBloomFunctionFirst = kShadowBlurFunction + 1;
// The ambient occlusion's three pass functions.
constexpr uint32_t kOcclusionFunctionFirst = kBloomFunctionFirst + 6;

// The television look's pass function, and the light shaft's vertex
// function (below, 2261 is the television technique's and 2262 the shadow
// blur's).
constexpr uint32_t kTvFunction = kOcclusionFunctionFirst + 3;
constexpr uint32_t kLightShaftVertexFunction = kTvFunction + 1;

// The scene captures' pass functions.
constexpr uint32_t kCaptureFunctionFirst = kLightShaftVertexFunction + 1;
constexpr uint32_t kCaptureFunctions = 8;

// The image plane's two pass functions (the picture, the cube).
constexpr uint32_t kImagePlaneFunctionFirst = kCaptureFunctionFirst + kCaptureFunctions;

// The texture blend's two pass functions (the plain sources, the cubes).
constexpr uint32_t kTextureBlendFunctionFirst = kImagePlaneFunctionFirst + 2;

constexpr uint32_t kTableObjects = kTextureBlendFunctionFirst + 2;

// The blend states of the primitive techniques, one per technique: below the
// 1024 a pass state word names, in runs no other object of the table takes.
uint32_t primBlendState(uint32_t k) {
    static constexpr uint32_t kRuns[3][2] = {{941, 17}, {969, 11}, {981, 4}};
    for (const auto& r : kRuns) {
        if (k < r[1]) return r[0] + k;
        k -= r[1];
    }
    return 0;
}

std::string stem(const char* prefix, uint32_t index) {
    char b[32];
    std::snprintf(b, sizeof b, "%s%04u", prefix, index);
    return b;
}


// ---- The primitive system's objects ----
// Objects 0x1AE-0x1CD serve two readers: the draw context's blend-state
// selection and the batch stage's technique table. One object cannot be
// both, so each is a technique whose pass 0 names its blend state in the
// state word; the draw preparation applies it and setPrimitiveBlendState
// reads the same word.
void primitiveObjects(Builder& b) {
    static const uint32_t kModeHandles[34] = {
        0x805701AE, 0x0F09B1AF, 0xE74F31B0, 0x681181B1, 0x205221B2, 0x9861A1B3, 0x8150B1B4, 0xFF7991B5, 0xE64881B6,
        0x2FC8A1B7, 0xB52991B8, 0xBFD781B9, 0xB444C1C7, 0xCF0661C8, 0xB444C1C7, 0xA81E51C9, 0x3E2921BA, 0x627FB1BB,
        0x257FB1BC, 0x3DC9A1BD, 0x7AC9A1BE, 0xC24951BF, 0x3D3771C0, 0xA50C01C1, 0x628161C2, 0xFABA11C3, 0xDB05D1C4,
        0xCB4121C5, 0x1CF1D1C6, 0x055981CA, 0xB29351CB, 0x055981CA, 0xED2541CC, 0x6CEB81CD};
    // Blend equations by mode: normal, add, subtract, multiply, screen-like, opaque.
    const uint32_t eq[6][3] = {{4, 5, 0}, {4, 1, 0}, {4, 1, 2}, {8, 0, 0}, {1, 3, 0}, {1, 0, 0}};
    // The batches' pixel function: slot 1729, the main texture's function,
    // is part of the key, so a textured batch has a program of its own.
    const uint32_t primPS = kPrimPixelFunction;
    b.at(primPS, 2, "FPrimPixel").children = {1729};
    const uint32_t psHandle = crc20(b.t[primPS].name) << 12 | primPS;
    // The batches' vertex function: slot 1828, the output mode, is 0 (bound
    // to itself) only for the screen kinds, whose positions are pixels, and
    // slot 1872 is the screen layout they are laid in; slot 1812, the kind's
    // function, tells the sprites (1813, 1814) that open around their centre,
    // and slot 1876 the screen kinds whose vertices hold texels (1877-1879);
    // slot 1808, the coordinates' kind, tells the ribbons laid by distance
    // (1809) from those in texels (1810).
    const uint32_t primVS = 3896;
    b.at(primVS, 2, "FPrimVertex").children = {1828, 1872, 1812, 1876, 1808};
    const uint32_t vsHandle = crc20(b.t[primVS].name) << 12 | primVS;
    for (uint32_t m = 0; m < 34; ++m) {
        const uint32_t t = kModeHandles[m] & 0xFFF;
        const uint32_t state = primBlendState(t - 0x1AE);
        const uint32_t* e = eq[m % 6];
        b.at(state, 4, stem("BSPrim", t - 0x1AE)).desc = blend(m % 6 != 5, e[0], e[1], e[2]);
        MfxObject& o = b.t[t];
        o.kind = 7;
        o.passes.clear();
        MfxPass pass;
        pass.stage[0] = vsHandle;
        pass.stage[1] = psHandle;
        pass.stateWord = state;
        pass.name = "p0";
        o.passes.push_back(pass);
    }
    // Batch constant blocks (sizes in words).
    const uint32_t blocks[][2] = {{636, 16}, {637, 4}, {638, 16}, {640, 4}, {641, 8}, {642, 8},
                                  {643, 4}, {644, 8}, {645, 8}, {646, 28}};
    for (const auto& k : blocks) b.block(k[0], uint16_t(k[1]), stem("CBPrim", k[0]));
    for (uint32_t i : {741u, 842u, 843u, 844u, 845u, 846u}) b.at(i, 1, stem("TXPrim", i));
    // The batches' rasterizer when their state word asks for no other:
    // both faces, as a quad recorded bottom-left first faces away in screen space.
    b.at(398, 6, "RSPrimitive").desc = {1 | 0u << 3, 0, 0, 0};
    // Material constants: colour, alpha, the subsurface settings.
    b.block(504, 4, "CBMatColor", {fbits(1), fbits(1), fbits(1), 0});
    b.block(528, 4, "CBMatAlpha", {fbits(1), 0, 0, 0});
    b.block(595, 8, "CBMatSSS");
    b.block(596, 24, "CBMatSSSWeights");
    // The materials' render-texture tables (square, one texel high): four
    // texture slots, then 4 x 4 functions by request number and format class.
    for (uint32_t t : {3600u, 3620u}) {
        for (uint32_t r = 0; r < 4; ++r) b.at(t + r, 1, stem("TXMatRT", t + r));
        for (uint32_t f = 0; f < 16; ++f) b.at(t + 4 + f, 2, stem("FMatRT", t + 4 + f));
    }
    // The batch stage's function slots and the functions they take.
    for (uint32_t i = 1726; i <= 1884; ++i) b.at(i, 2, stem("FPrim", i));
    // Vertex layouts of the geometry kinds: the 32-byte chunk vertex.
    for (uint32_t h : {0x814BA049u, 0x55CE2048u, 0xCCC74046u, 0x28185047u, 0x64435044u, 0xED029045u})
        b.t[h & 0xFFF].elements = {{"POSITION", layoutElement(1, 3, 0)},
                                   {"COLOR", layoutElement(10, 4, 12)},
                                   {"TEXCOORD", layoutElement(3, 2, 16)},
                                   {"TEXCOORD1", layoutElement(3, 2, 20)},
                                   {"TEXCOORD2", layoutElement(1, 2, 24)}};
}


// ---- The effect model-primitive draws' objects ----
// The world-matrix block (three rows), the rasterizer variants, the colour,
// mode, alpha, scale and texture-transform blocks, the fog objects 1802 and
// 1803 that the draws' fog table names by blend mode, and the functions the
// draws select. 386-389 are the depth-stencil states defined above.
void effectModelObjects(Builder& b) {
    b.block(319, 12, "CBWorld");
    // Solid (fill code 1; 0 is the wire frame), one side of each closed
    // volume drawn: the projection's box then covers each pixel once, and
    // the lights' volumes take the same (their table entry when absent).
    b.at(395, 6, "RSEffectCullOneSide").desc = {1 | 2u << 3, 0, 0, 0};
    b.at(396, 6, "RSEffectCullFront").desc = {1 | 1u << 3, 0, 0, 0};
    b.block(514, 4, "CBEffectScale");
    b.block(530, 4, "CBEffectSceneValue");
    for (uint32_t i = 532; i <= 534; ++i) b.block(i, 4, stem("CBTexTransform", i), {0, 0, fbits(1), fbits(1)});
    b.block(540, 4, "CBEffectAlpha", {fbits(1), 0, 0, 0});
    b.block(647, 4, "CBEffectMode");
    b.block(648, 4, "CBEffectIntensity", {fbits(1), 0, 0, 0});
    b.at(795, 1, "TXEffect0795");
    for (uint32_t i : {1107u, 1108u, 1221u, 1304u, 1361u, 1367u, 1439u, 1440u, 1442u}) b.at(i, 2, stem("FEffect", i));
    for (uint32_t i : {1802u, 1803u}) b.at(i, 2, stem("FPrim", i));
}

// ---- The swinging models' objects ----
// The swing switches and the values they take, the stage-count values
// 1340 and 1341, the per-record blocks 541 and 542, the box block 543, the
// sway basis 544, and the input layouts of the swing streams (10-13: the
// two stream slots, each with its mode's alternative).
void swingObjects(Builder& b) {
    for (uint32_t i : {1035u, 1363u})
        if (!b.t[i].present) b.at(i, 2, stem("FSwing", i));
    for (uint32_t i = 1318; i <= 1341; ++i)
        if (!b.t[i].present) b.at(i, 2, stem("FSwing", i));
    b.block(541, 8, "CBSwingRecord");
    b.block(542, 16, "CBSwingRecords");
    b.block(543, 8, "CBSwingBox");
    b.block(544, 20, "CBSwingBasis");
    for (uint32_t i = 10; i <= 13; ++i)
        if (!b.t[i].present) b.at(i, 9, stem("ILSwing", i)).elements = {{"TEXCOORD6", layoutElement(1, 4, 0)}};
}

// ---- The light drawing's objects ----
// The light technique (passes 0, 1, 4, 5 of the volumes and 8, 9 of the
// full-screen lights), the world-matrix block as three rows, the stencil
// marking and lighting states and the light blend states.
void lightVolumeObjects(Builder& b, uint32_t vsHandle, uint32_t psHandle) {
    MfxObject& tech = b.t[0x87A4A8CCu & 0xFFF];
    tech.kind = 7;
    tech.passes.clear();
    for (uint32_t p = 0; p < 10; ++p) {
        MfxPass pass;
        pass.stage[0] = vsHandle;
        pass.stage[1] = psHandle;
        pass.name = "p" + std::to_string(p);
        tech.passes.push_back(pass);
    }
    b.t[319].size = 12;
    // Stencil marking: depth test (greater: behind the scene), no writes,
    // stencil replaced by the reference; lighting: stencil equal 0 outside,
    // and with the back faces (depth greater-equal) when inside.
    b.at(580, 5, "DSLightMark").desc = depthStencil(true, false, 5, true, 2, 7);
    b.at(581, 5, "DSLightOutside").desc = depthStencil(true, false, 3, true, 0, 2);
    b.at(582, 5, "DSLightInside").desc = depthStencil(true, false, 6, true, 0, 2);
    b.at(583, 4, "BSLightSpecular").desc = blend(true, 1, 1, 0);
    b.at(584, 4, "BSLightLogDiffuse").desc = blend(true, 1, 1, 3);
    b.at(585, 4, "BSLightLogSpecular").desc = blend(true, 1, 1, 3);
    if (!b.t[385].present) b.at(385, 4, "BSLightAdd").desc = blend(true, 1, 1, 0);
    if (!b.t[395].present) b.at(395, 6, "RSLightBack").desc = {1 | 2u << 3, 0, 0, 0};
    if (!b.t[396].present) b.at(396, 6, "RSLightFront").desc = {1 | 1u << 3, 0, 0, 0};
    // The materials' wire-frame rasterizer (the scene's debug switch).
    if (!b.t[401].present) b.at(401, 6, "RSWireFrame").desc = {0, 0, 0, 0};
    for (uint32_t i : {785u, 795u, 821u, 822u})
        if (!b.t[i].present) b.at(i, 1, stem("TXLight", i));
    for (uint32_t i : {1439u, 1475u, 1924u})
        if (!b.t[i].present) b.at(i, 2, stem("FLightShadow", i));
    for (uint32_t i = 1515; i <= 1528; ++i)
        if (!b.t[i].present) b.at(i, 2, stem("FLightVolume", i));
}

// ---- The model drawing's objects ----
// The vertex-transform and skinning slots with their variants, the shadow
// technique and receive slots (their variants are handle constants), the
// dissolve, shadow-receive frustum and ambient-mask blocks, and the slots
// put back after each model.
void modelObjects(Builder& b) {
    const float half = 0.5f;
    b.block(538, 4, "CBModelDissolve", {fbits(half), fbits(half), 0, 0});
    b.block(563, 24, "CBModelShadowFrustum");
    b.block(586, 4, "CBModelAmbientMask");
    for (uint32_t i : {1107u, 1115u, 1281u, 1301u, 1361u, 1439u})
        if (!b.t[i].present) b.at(i, 2, stem("FModel", i));
    for (uint32_t i : {743u, 795u, 810u, 823u})
        if (!b.t[i].present) b.at(i, 1, stem("TXModel", i));
    // The materials' techniques: their pixel function reads the light slots
    // and their blocks, so a lit draw's key says which lights it took and
    // the device's program can light it.
    MfxObject& f = b.at(kModelPixelFunction, 2, "FModelPixel");
    f.children = b.t[kQuadPixelFunction].children;
    for (uint32_t i = 0; i < 8; ++i) f.children.push_back(uint16_t(1145 + i));
    f.children.push_back(473);
    for (uint32_t i = 0; i < 8; ++i) f.children.push_back(uint16_t(477 + i));
    // The scene's ambient mask, bound while the view has one.
    b.at(shobj::kModelAmbientMaskTexture, 1, "TXModelAmbientMask");
    f.children.push_back(uint16_t(shobj::kModelAmbientMaskTexture));
    // And the vertex transform: a skinned primitive's program places it by
    // its joints, a rigid one's by the world matrix.
    f.children.push_back(1107);
    // A soft body's target reads its positions from the simulated state.
    b.at(shobj::kSoftBodyDrawState, 1, "TXSoftBodyDrawState");
    b.at(shobj::kSoftBodyDrawPrevious, 1, "TXSoftBodyDrawPrevious");
    b.block(shobj::kSoftBodyDrawSize, 4, "CBSoftBodyDrawSize");
    f.children.push_back(uint16_t(shobj::kSoftBodyDrawState));
    // And the fog the scene gave the draw: switch, forward function, kinds.
    for (uint32_t slot : {shobj::kFogSwitch, shobj::kFogForwardFunction, shobj::kFogDistanceFunction,
                          shobj::kFogHeightFunction})
        f.children.push_back(uint16_t(slot));
    const uint32_t ps = crc20(f.name) << 12 | kModelPixelFunction;
    for (uint32_t t : shobj::kMaterialTechniques) {
        MfxObject& tech = b.t[t];
        if (!tech.present || tech.kind != 7) continue;
        for (MfxPass& pass : tech.passes) pass.stage[1] = ps;
    }
}

// The skinning variant slots of animated models (1104-1106 come from
// their handle constants).
void skinnedModelObjects(Builder& b) {
    for (uint32_t i : {1102u, 1103u})
        if (!b.t[i].present) b.at(i, 2, stem("FSkin", i));
}


// ---- The GPU particles' objects ----
// One technique with one pass, the 32-byte vertex format, the depth-blend,
// texture and colour blocks, the particle texture and the variant slots the
// particle draw selects (each slot's variants are the objects after it).
// The fog and sky objects, under the names their users look them up by.
void skyFogObjects(Builder& b) {
    using namespace shobj;
    // The sky model's fog: its selection and the block of its two rates.
    if (!b.t[kSkyFogRates].present) b.block(kSkyFogRates, 4, "CBSkyFogRate");
    if (!b.t[kFogSwitchSky].present) b.at(kFogSwitchSky, 2, "FogSwitch_Sky");
    b.block(kFogConstants, 16, "FogConstants");
    b.block(kScatteringConstants, 20, "ScatteringConstants");
    b.block(kFogCurveKeys, 32, "FogCurveKeys");
    b.at(kFogTableTexture, 1, "FogTableTexture");
    b.at(kFogForwardTableTexture, 1, "FogForwardTableTexture");
    b.at(kFogHeightTexture, 1, "FogHeightTexture");
    b.at(kFogSwitchOn, 2, "FogSwitch_On");
    b.at(kFogHeightFunction, 2, "FogHeightFunction");
    b.at(kFogHeightFunction + 1, 2, "FogHeightFunction_None");
    for (uint32_t k = 1; k <= 3; ++k) b.at(kFogHeightFunction + 1 + k, 2, stem("FogHeightFunction_Kind", k));
    b.at(kFogDistanceFunction, 2, "FogDistanceFunction");
    b.at(kFogDistanceFunction + 1, 2, "FogDistanceFunction_None");
    const uint32_t kinds[5] = {1, 2, 3, 5, 6};
    for (uint32_t i = 0; i < 5; ++i) b.at(kFogDistanceFunction + 2 + i, 2, stem("FogDistanceFunction_Kind", kinds[i]));
    b.at(kFogDistanceFunction + 7, 2, "FogDistanceFunction_Curve");
    const char* rows[6] = {"Colour", "ColourRange", "Curves", "CurvesRange", "CurvesDistance", "CurvesDistanceRange"};
    for (uint32_t i = 0; i < 6; ++i) {
        b.at(kFogFunctionColour + i, 2, std::string("FogFunction_") + rows[i]);
        b.at(kFogForwardFunctionColour + i, 2, std::string("FogForwardFunction_") + rows[i]);
    }
    b.at(kFogFunctionScattering, 2, "FogFunction_Scattering");
    b.at(kFogFunctionSky, 2, "FogFunction_Sky");
    // Each technique's passes run one vertex and one pixel function whose
    // children are the selectors and blocks that choose the program.
    const uint32_t fogVS = kFogBase + 84, fogPS = kFogBase + 85, skyVS = kFogBase + 86, skyPS = kFogBase + 87;
    b.at(fogVS, 2, "FFogVertex").children = {uint16_t(kFogConstants), uint16_t(kFogCurveKeys)};
    // The scene's depth texture is a child so that its decode mode (how
    // the depth is stored) is part of the screen passes' keys.
    b.at(fogPS, 2, "FFogPixel").children = {uint16_t(kFogFunction), uint16_t(kFogDistanceFunction),
                                            uint16_t(kFogHeightFunction), uint16_t(kScatteringConstants),
                                            uint16_t(kSceneDepthTexture)};
    b.at(skyVS, 2, "FSkyVertex").children = {uint16_t(kSkyConstants), uint16_t(kSkyStarConstants),
                                             uint16_t(kSkyDiscConstants), uint16_t(kSkyHorizonCorrection)};
    b.at(skyPS, 2, "FSkyPixel").children = {uint16_t(kSkyDepthLayer), uint16_t(kSkyScatterLayer),
                                            uint16_t(kSkyScatterVariant), uint16_t(kSkyHorizonCorrection),
                                            uint16_t(kBlurDirection), uint16_t(kSkyLoopCount),
                                            uint16_t(kStarrySkyRampConstants), uint16_t(kBlurTaps)};
    // A sky pass's own pixel function: the sky pixel function's children.
    for (uint32_t i = 0; i < 8; ++i)
        b.at(kSkyPassFunction + i, 2, stem("FSkyPixelPass", i)).children = b.t[skyPS].children;
    // `own`: the passes take pixel functions own, own + 1, ... instead of ps.
    auto technique = [&](uint32_t index, const char* name, uint32_t vs, uint32_t ps, uint32_t passes,
                         uint32_t own = 0) {
        MfxObject& t = b.at(index, 7, name);
        t.passes.clear();
        for (uint32_t i = 0; i < passes; ++i) {
            MfxPass pass;
            const uint32_t pf = own ? own + i : ps;
            pass.stage[0] = crc20(b.t[vs].name) << 12 | vs;
            pass.stage[1] = crc20(b.t[pf].name) << 12 | pf;
            pass.name = "p" + std::to_string(i);
            t.passes.push_back(pass);
        }
    };
    technique(kFogTableTechnique, "FogTableTechnique", fogVS, fogPS, 1);
    technique(kFogScreenTechnique, "FogScreenTechnique", fogVS, fogPS, 1);
    technique(kScatteringFirstTechnique, "ScatteringFirstTechnique", fogVS, fogPS, 2);
    technique(kScatteringSecondTechnique, "ScatteringSecondTechnique", fogVS, fogPS, 1);
    b.at(kFogTableFormat, 9, "ILFogTable").elements = {{"POSITION", layoutElement(1, 2, 0)},
                                                      {"TEXCOORD", layoutElement(1, 2, 8)},
                                                      {"COLOR", layoutElement(10, 4, 16)}};
    b.at(kFogBlend, 4, "FogBlend").desc = blend(true, 4, 5, 0);
    b.at(kScatteringBlend, 4, "ScatteringBlend").desc = blend(true, 1, 1, 0);
    b.at(kSceneDepthTexture, 1, "SceneDepthTexture");
    b.at(kSceneExtraTexture, 1, "SceneExtraTexture");
    b.block(kSkyConstants, 44, "SkyConstants");
    b.block(kSkyFogConstants, 28, "SkyFogConstants");
    b.block(kSkyLoopCount, 4, "SkyLoopCount");
    b.block(kSkyStarConstants, 24, "SkyStarConstants");
    b.block(kSkyDiscConstants, 36, "SkyDiscConstants");
    b.block(kStarrySkyRampConstants, 20, "StarrySkyRampConstants");
    b.block(kBlurTapCount, 4, "BlurTapCount");
    b.block(kBlurTaps, 68, "BlurTaps");
    b.at(kRayleighDepthTexture, 1, "RayleighDepthTexture");
    b.at(kMieDepthTexture, 1, "MieDepthTexture");
    b.at(kRayleighScatterTexture, 1, "RayleighScatterTexture");
    b.at(kMieScatterTexture, 1, "MieScatterTexture");
    b.at(kCloudScatterTexture, 1, "CloudScatterTexture");
    b.at(kStarrySkyColorTexture, 1, "StarrySkyColorTexture");
    technique(kSkyDepthTechnique, "SkyDepthTechnique", skyVS, skyPS, 1, kSkyPassFunction);
    technique(kSkyTechnique, "SkyTechnique", skyVS, skyPS, 6, kSkyPassFunction + 1);
    technique(kSkyBlurTechnique, "SkyBlurTechnique", skyVS, skyPS, 1, kSkyPassFunction + 7);
    const std::pair<uint32_t, std::vector<const char*>> selectors[] = {
        {kSkyDepthLayer, {"SkyDepthLayer", "Rayleigh", "Mie"}},
        {kSkyScatterLayer, {"SkyScatterLayer", "Rayleigh", "Mie", "Cloud"}},
        {kSkyScatterVariant, {"SkyScatterVariant", "Rayleigh", "Mie", "Cloud"}},
        {kSkyHorizonCorrection, {"SkyHorizonCorrection", "Off", "On"}},
        {kBlurMode, {"BlurMode"}},
        {kBlurDirection, {"BlurDirection", "Horizontal", "Vertical"}}};
    for (const auto& [slot, names] : selectors)
        for (uint32_t i = 0; i < names.size(); ++i)
            b.at(slot + i, 2, i ? std::string(names[0]) + "_" + names[i] : std::string(names[0]));
    b.at(kSkyDomeRenderState, 4, "SkyDomeRenderState").desc = blend(false, 1, 0, 0);
    b.at(kSkyStarRenderState, 4, "SkyStarRenderState").desc = blend(true, 1, 1, 0);
    b.at(kSkyDiscRenderState, 4, "SkyDiscRenderState").desc = blend(true, 1, 1, 0);
    b.at(kSkyDiscFormat, 9, "ILSkyDisc").elements = {{"POSITION", layoutElement(1, 3, 0)},
                                                    {"TEXCOORD", layoutElement(1, 2, 12)}};
    b.at(kSkyStarFormat, 9, "ILSkyStar").elements = {{"POSITION", layoutElement(1, 3, 0)},
                                                    {"COLOR", layoutElement(1, 3, 12)},
                                                    {"TEXCOORD", layoutElement(1, 2, 24)}};
    b.at(kSkyGridFormat, 9, "ILSkyGrid").elements = {{"POSITION", layoutElement(1, 2, 0)}};
}

// ---- The soft body's objects ----
// Technique 0xEE2DA8E9: passes 3-17 (odd) run one device stage each over a
// 64-wide float target, passes 0 and 1 draw the depth-normal views. The
// samplers read the texture slots in register order, the stages' constants
// come from a block of their own.
void softBodyObjects(Builder& b) {
    using namespace shobj;
    namespace sb = plat::gfx::softbody;
    for (uint32_t i = 0; i < 16; ++i) b.at(kSoftBodyTexture + i, 1, stem("SoftBodyTexture", i));
    const char* names[9] = {"View", "Init", "Warp", "Anchor", "Display", "Integrate", "Constrain", "Collide", "Image"};
    for (uint32_t st = sb::STAGE_INIT; st <= sb::STAGE_IMAGE; ++st) {
        const uint32_t rows = sb::blockRows(st);
        if (rows) b.block(kSoftBodyConstants + st, uint16_t(4 * rows), std::string("SoftBody") + names[st] + "Constants");
    }
    // The depth-normal views' camera, and the nearest surface kept.
    b.block(kSoftBodyConstants, 16, "SoftBodyViewConstants");
    b.at(kSoftBodyViewDepth, 5, "DSSoftBodyView").desc = depthStencil(true, true, 3);
    b.at(kSoftBodyVertexFunction, 2, "FSoftBodyVertex");
    for (uint32_t st = 0; st <= sb::STAGE_IMAGE; ++st) b.at(kSoftBodyPixelFunction + st, 2, std::string("FSoftBody") + names[st]);
    // The views draw the target's primitives placed as the model places
    // them: the key says which vertex transform the primitive took.
    b.t[kSoftBodyPixelFunction].children = {1107};
    const uint32_t vs = crc20(b.t[kSoftBodyVertexFunction].name) << 12 | kSoftBodyVertexFunction;
    MfxObject& t = b.t[kSoftBodyTechnique & 0xFFF];
    t.kind = 7;
    t.passes.clear();
    for (uint32_t pass = 0; pass < 18; ++pass) {
        MfxPass p;
        p.name = "p" + std::to_string(pass);
        const uint32_t st = softBodyStageOfPass(pass);
        if (st || pass < 2) {
            const uint32_t ps = kSoftBodyPixelFunction + st;
            p.stage[0] = vs;
            p.stage[1] = crc20(b.t[ps].name) << 12 | ps;
        }
        t.passes.push_back(p);
    }
}

// ---- The ambient shadows' objects ----
// The mask technique's two passes share their functions (the passes differ
// in the blend flag only, which is the draw's own state); the pixel
// function names the edge and projection slots, the block and the
// textures. The passes draw the clip box's far faces, which cover each
// pixel of the volume once (camera outside or inside), without the depth
// test: the program finds the scene point itself.
void ambientShadowObjects(Builder& b) {
    using namespace shobj;
    b.block(kAmbientShadowBlock, 40, "CBAmbientShadow");
    b.at(kAmbientShadowShape, 1, "TXAmbientShadowShape");
    b.at(kAmbientShadowProjectionSlot, 2, "FAmbientShadowProjection");
    b.at(kAmbientShadowEdgeSlot, 2, "FAmbientShadowEdge");
    b.at(kAmbientShadowBox, 9, "ILAmbientShadowBox").elements = {{"POSITION", layoutElement(1, 4, 0)}};
    b.at(kAmbientShadowDepthState, 5, "DSAmbientShadow").desc = depthStencil(false, false, 3);
    // Solid, counter-clockwise faces culled: the box's strip turns its near faces so.
    b.at(kAmbientShadowRasterState, 6, "RSAmbientShadow").desc = {1 | 2u << 3, 0, 0, 0};
    b.at(kAmbientShadowVertexFunction, 2, "FAmbientShadowVertex").children = {uint16_t(kAmbientShadowBlock)};
    b.at(kAmbientShadowPixelFunction, 2, "FAmbientShadowPixel").children = {
        uint16_t(kAmbientShadowProjectionSlot), uint16_t(kAmbientShadowEdgeSlot), uint16_t(kAmbientShadowBlock),
        uint16_t(kAmbientShadowShape), uint16_t(kAmbientShadowViewTexture)};
    MfxObject& t = b.t[kAmbientShadowTechnique & 0xFFF];
    t.kind = 7;
    t.passes.clear();
    for (uint32_t pass = 0; pass < 2; ++pass) {
        MfxPass p;
        p.name = "p" + std::to_string(pass);
        p.stage[0] = crc20(b.t[kAmbientShadowVertexFunction].name) << 12 | kAmbientShadowVertexFunction;
        p.stage[1] = crc20(b.t[kAmbientShadowPixelFunction].name) << 12 | kAmbientShadowPixelFunction;
        // The draw's blend state; the far faces; no depth test.
        p.stateWord = kAmbientShadowRasterState << 10 | kAmbientShadowDepthState << 20;
        t.passes.push_back(p);
    }
}

void particleObjects(Builder& b) {
    using namespace shobj;
    b.t[kParticleFormat & 0xFFF].elements = {{"POSITION", layoutElement(1, 3, 0)},
                                             {"COLOR", layoutElement(10, 4, 12)},
                                             {"TEXCOORD", layoutElement(1, 2, 16)},
                                             {"CORNER", layoutElement(3, 2, 24)},
                                             {"TEXCOORD1", layoutElement(1, 1, 28)}};
    b.block(kParticleDepthBlend, 4, "CBParticleDepthBlend");
    b.block(kParticleTextureParams, 16, "CBParticleTexture");
    b.block(kParticleColorParams, 8, "CBParticleColor");
    b.at(kParticleTexture, 1, "TXParticle");
    const std::pair<uint32_t, uint32_t> slots[] = {{kParticleSourceSlot, 4}, {kParticleTexFuncSlot, 2},
                                                   {kParticleSecondSlot, 3}, {kParticleBit18Slot, 2},
                                                   {kParticleBit8Slot, 2},   {kParticleColorSlot, 4},
                                                   {kParticleShaderSlot1, 4}, {kParticleShaderSlot2, 2},
                                                   {kParticleKindSlot, 2}};
    std::vector<uint16_t> children;
    for (const auto& [slot, variants] : slots) {
        b.at(slot, 2, stem("FParticleSlot", slot));
        for (uint32_t v = 1; v <= variants; ++v) b.at(slot + v, 2, stem("FParticleVariant", slot + v));
        children.push_back(uint16_t(slot));
    }
    b.at(kParticleVertexFunction, 2, "FParticleVertex").children = {uint16_t(kParticleDepthBlend),
                                                                     uint16_t(kParticleTextureParams)};
    children.insert(children.end(), {uint16_t(kParticleColorParams), uint16_t(kParticleTexture)});
    b.at(kParticlePixelFunction, 2, "FParticlePixel").children = children;
    MfxObject& tech = b.t[kParticleTechnique & 0xFFF];
    tech.kind = 7;
    tech.passes.clear();
    MfxPass pass;
    pass.stage[0] = crc20(b.t[kParticleVertexFunction].name) << 12 | kParticleVertexFunction;
    pass.stage[1] = crc20(b.t[kParticlePixelFunction].name) << 12 | kParticlePixelFunction;
    // The blend state comes from the blend-mode table, not the pass.
    pass.stateWord = 0;
    pass.name = "p0";
    tech.passes.push_back(pass);
}

// ---- The post-effect filters' objects ----
// The radial blur's technique (pass 1 the blending variant) and the
// tone-map measurement's (passes 0-3); their pixel functions name the
// slots that choose a program (accumulation, mask, blending; the screen
// technique's program slot 464 and its pixel slot 1063), and the blocks the
// passes fill.
void filterObjects(Builder& b) {
    using namespace shobj;
    for (uint32_t i : {329u, 332u, 464u, 1063u}) b.at(i, 2, stem("FFilter", i));
    for (uint32_t i = 1591; i <= 1596; ++i) b.at(i, 2, stem("FRadial", i));
    b.at(758, 1, "TXFilterMask");
    // The source rectangle; the water's and the haze's blurs add offsets and weights (registers 1-5, 12-16).
    // The shadow maps' blur adds up to eleven of each (registers 1-11, 12-22).
    b.block(463, 92, "CBFilterClamp", {0, 0, fbits(1), fbits(1)});
    b.block(602, 12, "CBRadialBlur");
    b.block(603, 4, "CBRadialSamples");
    b.block(617, 4, "CBToneMapRead", {fbits(0.5f), fbits(1), 0, 0});
    // The colour grade: its programs (1604 plain, 1605 with the curves'
    // row, 1606 the row itself) in the screen technique's slot 1063; the
    // curve keys, the matrix (identity), the reciprocal gammas and the
    // fade's weight (1: the whole grade), the row's texture, and the blend
    // states that let one channel of the row through.
    for (uint32_t i = 1604; i <= 1606; ++i) b.at(i, 2, stem("FGrade", i));
    b.block(465, 32, "CBGradeCurve");
    b.block(607, 16, "CBGradeMatrix",
            {fbits(1), 0, 0, 0, 0, fbits(1), 0, 0, 0, 0, fbits(1), 0, 0, 0, 0, fbits(1)});
    b.block(608, 4, "CBGradeGamma", {fbits(1), fbits(1), fbits(1), fbits(1)});
    b.block(609, 4, "CBGradeWeight", {fbits(1), fbits(1), fbits(1), fbits(1)});
    b.at(834, 1, "TXGradeToneMap");
    for (uint32_t c = 0; c < 3; ++c) b.at(355 + c, 4, stem("BSGradeCurve", 355 + c)).desc = blend(false, 1, 0, 0, 1u << c);
    // The bloom: colour and threshold (white, 1), the blur's offsets and
    // weights, the coarsest level's texture slot, and the blend state that
    // adds onto the target.
    b.block(612, 4, "CBBloom", {fbits(1), fbits(1), fbits(1), fbits(1)});
    b.block(613, 36, "CBBloomTaps");
    b.at(759, 1, "TXBloomLevel3");
    b.at(342, 4, "BSBloomAdd").desc = blend(true, 1, 1, 0);
    // The depth of field: its prepare (1658) and composite (1660-1662)
    // programs in slot 1063, the second blur variant, the constants (13
    // registers; the taps, sizes and circle constants that variants 1 and 2
    // leave unwritten start at 0, the tint white), the blurred picture's
    // slot (368, the blend the composite names, is an output-encoding
    // function here: the composite takes the fog's alpha-over state).
    b.at(1658, 2, "FDofPrepare");
    for (uint32_t i = 1660; i <= 1662; ++i) b.at(i, 2, stem("FDofComposite", i));
    if (!b.t[327].present) b.at(327, 3, "SSDofBlur").desc = {7u | 3u << 8 | 3u << 11, 0, 0, 0, 0, 0, 0, 0};
    {
        std::vector<uint32_t> dof(52, 0);
        dof[36] = dof[37] = dof[38] = fbits(1);
        b.block(619, 52, "CBDepthOfField", dof);
    }
    b.at(836, 1, "TXDofBlurred");
    // The light shafts: the cutoff (1708, 1709 directional, 1710 point) and
    // grey (1706, 1707) slots, their passes' programs in slot 1063, the
    // sample pairs and constants, and the composite's blend with the
    // occluders' shadow (src + dst (1 - src alpha)).
    for (uint32_t i = 1706; i <= 1710; ++i) b.at(i, 2, stem("FRays", i));
    for (uint32_t i : {1712u, 1714u, 1715u, 1716u, 1717u, 1718u, 1719u, 1720u}) b.at(i, 2, stem("FRays", i));
    // Only the pre-filters' programs depend on the cutoff and grey slots.
    for (uint32_t i : {1715u, 1716u}) b.t[i].children = {1706, 1708};
    b.block(628, 32, "CBRaysSamples");
    b.block(629, 20, "CBGodRays");
    b.at(631, 4, "BSRaysShadow").desc = blend(true, 1, 5, 0);
    if (!b.t[385].present) b.at(385, 4, "BSRaysAdd").desc = blend(true, 1, 1, 0);

    // The blur: its masked reduction and tinted final programs in slot
    // 1063, the mask's spheres (vectors 0-3, the near distance's reciprocal
    // and the attenuation in vector 8) and its sphere count and near switch.
    b.at(1721, 2, "FBlurMasked");
    b.at(1722, 2, "FBlurFinal");
    b.block(632, 36, "CBBlurSpheres");
    b.block(633, 4, "CBBlurMask");

    // The haze filter: its programs in slot 1063 (from the source texture,
    // inverted, from the depth), its block and the noise volume.
    b.at(1639, 2, "FHazeSource");
    b.at(1640, 2, "FHazeInverted");
    b.at(1641, 2, "FHazeDepth");
    for (uint32_t i = 1639; i <= 1641; ++i) b.t[i].children = {744, 758};
    // The noise overlay: its program in slot 1063 (keyed by the volume) and
    // its block (colour; offset and scale; the ease curve, bias and depth centre).
    b.at(1646, 2, "FVolumeNoise").children = {744};
    b.block(611, 12, "CBVolumeNoise", {fbits(1), fbits(1), fbits(1), fbits(1), 0, 0, 0, fbits(0.4f), 0, 0, 0, fbits(0.5f)});
    // The edge smoothing: its detection switch (1701 colour and depth, 1702
    // colour only), its programs in slot 1063 (1703 four neighbours, 1704
    // eight, 1705 the weight view, each keyed by the switch), its input slot
    // and its block (depth factor, depth minimum, sampling factor).
    b.at(1701, 2, "FEdgeDetect");
    b.at(1702, 2, "FEdgeDetectColour");
    for (uint32_t i = 1703; i <= 1705; ++i) b.at(i, 2, stem("FEdgeSmooth", i)).children = {1701};
    b.at(1061, 2, "FEdgeInput");
    b.block(627, 4, "CBEdgeSmooth", {fbits(4), fbits(0.00001f), fbits(0.5f), 0});
    b.block(616, 12, "CBHaze");
    b.at(744, 1, "TXVolumeNoise");

    // The television look: its constants, the noise and scan-line mask
    // textures, the band's program in slot 1063 and the band's vertex (x, y
    // and a colour word).
    b.block(605, 20, "CBTVNoise");
    b.at(832, 1, "TXTVNoise");
    b.at(833, 1, "TXTVMask");
    b.at(1602, 2, "FTVBand");
    b.t[0x30D3B007u & 0xFFF].elements = {{"POSITION", layoutElement(1, 2, 0)}, {"COLOR", layoutElement(10, 4, 8)}};

    const uint32_t quadVS = 3890;
    const uint32_t vsHandle = crc20(b.t[quadVS].name) << 12 | quadVS;
    // A program's key is made of its pass's functions, so passes that draw
    // differently name pixel functions of their own (the radial blur's two
    // passes differ only in their blending).
    struct Tech {
        uint32_t handle;
        std::vector<uint32_t> functions;   // by pass
        const char* name;
        std::vector<uint16_t> children;
    };
    const Tech techs[] = {{kRadialBlurTechnique, {kFilterPixelFirst, kFilterPixelFirst}, "FFilterRadialPixel", {1591, 1593, 1595, 464}},
                          {kToneMapTechnique,
                           {kFilterPixelFirst + 1, kFilterPixelFirst + 3, kFilterPixelFirst + 4, kFilterPixelFirst + 5},
                           "FFilterToneMapPixel", {}},
                          {kFilterScreenTechnique, {kFilterPixelFirst + 2}, "FFilterScreenPixel", {1063, 464}},
                          {kBloomTechnique,
                           {kBloomFunctionFirst, kBloomFunctionFirst + 1, kBloomFunctionFirst + 2, kBloomFunctionFirst + 3,
                            kBloomFunctionFirst + 4, kBloomFunctionFirst + 5},
                           "FBloomPixel", {}},
                          {0xF34E78D5u, {kTvFunction}, "FTVNoisePixel", {832, 833}}};
    for (const Tech& t : techs) {
        MfxObject& tech = b.t[t.handle & 0xFFF];
        tech.kind = 7;
        tech.passes.clear();
        for (uint32_t p = 0; p < t.functions.size(); ++p) {
            const uint32_t fn = t.functions[p];
            MfxObject& f = b.at(fn, 2, p && fn != t.functions[0] ? stem(t.name, p) : std::string(t.name));
            f.children = t.children;
            MfxPass pass;
            pass.stage[0] = vsHandle;
            pass.stage[1] = crc20(f.name) << 12 | fn;
            pass.name = "p" + std::to_string(p);
            tech.passes.push_back(pass);
        }
    }
}

// ---- The motion blur's and the bokeh's objects ----
// The motion blur's programs in the screen technique's slot 1063 (1378 the
// camera velocity, 1379 the source copy, 1380-1383 the blurs) and its block
// (the velocity words, then the reprojection rows; the package's word 3 is
// the single round's 0.25). The bokeh's programs and switch objects, its
// tap block (register 0 the mip and alpha terms, then up to 25 taps) and
// tap count.
void motionBokehObjects(Builder& b) {
    for (uint32_t i = 1378; i <= 1383; ++i) b.at(i, 2, stem("FMotionBlur", i));
    b.block(550, 20, "CBMotionBlur",
            {fbits(1.0f / 3000.0f), fbits(20.0f / 3000.0f), fbits(0.05f), fbits(0.25f), fbits(1), 0, 0, 0, 0, fbits(1),
             0, 0, 0, 0, fbits(1), 0, 0, 0, 0, fbits(1)});
    for (uint32_t i : {1686u, 1688u, 1689u, 1690u, 1698u, 1699u}) b.at(i, 2, stem("FBokeh", i));
    for (uint32_t i : {1684u, 1691u, 1692u, 1696u, 1697u}) b.at(i, 2, stem("FBokehSwitch", i));
    b.block(625, 108, "CBBokehTaps", {0, fbits(0.5f), fbits(10), fbits(0.25f)});
    b.block(626, 4, "CBBokehCount");
}

// ---- The outline filter's objects ----
// Its names are handle constants: the detector slots (1402-1405) with the
// modes placed in them, the composite switch (1409: 1410-1415), the fade
// (1397: 1400) and kind (1416: 1417, 1418) slots, its programs in slot
// 1063. The detection keys the detector slots, the composite its switch
// and the fade; the mask slot 1392 selects itself; the blends of the
// premultiplied result (551 over, 552 screen; 344 adds) where absent.
void outlineObjects(Builder& b) {
    for (uint32_t i : {1434u, 1435u}) b.t[i].children = {1402, 1403, 1404, 1405};
    for (uint32_t i : {1430u, 1431u, 1433u}) b.t[i].children = {1409, 1397};
    if (!b.t[1392].present) b.at(1392, 2, "FOutlineMask");
    if (!b.t[551].present) b.at(551, 4, "BSOutlineOver").desc = blend(true, 1, 5, 0);
    if (!b.t[552].present) b.at(552, 4, "BSOutlineScreen").desc = blend(true, 9, 1, 0);
    if (!b.t[326].present) b.at(326, 3, "SSOutlinePoint").desc = {7u | 3u << 8 | 3u << 11, 0, 0, 0, 0, 0, 0, 0};
}

// ---- The periphery filters' objects ----
// The fish-eye's (1603) and the feedback's (1599) programs in the screen
// technique's slot 1063 with their blocks; the image plane's technique
// (pass 0 the picture through slot 464 = 330, pass 1 the cube, 327), its
// block, cube slot and the seven blends it picks from; the cross-fade's
// blend by the blend colour.
void peripheryObjects(Builder& b) {
    using namespace shobj;
    for (uint32_t i : {1599u, 1603u, 330u}) b.at(i, 2, stem("FPeriphery", i));
    b.block(606, 4, "CBFishEye", {fbits(0.5f), 0, 0, 0});
    b.block(615, 20, "CBImagePlane",
            {fbits(1), fbits(1), fbits(1), fbits(1), fbits(1), 0, 0, 0, 0, fbits(1), 0, 0, 0, 0, fbits(1), 0, 0, 0, 0,
             fbits(1)});
    b.at(742, 1, "TXImageCube");
    // Codes: 0 zero, 1 one, 4 source alpha, 5 its inverse, 8 target colour,
    // 9 its inverse, 11 the blend colour, 12 its inverse; 0 add, 2 target
    // minus source.
    struct Preset {
        uint32_t index;
        const char* stem;
        uint32_t src, dst, op;
    };
    const Preset presets[] = {{367, "BSPlaneAddAlpha", 4, 1, 0}, {372, "BSPlaneMultiply", 8, 0, 0},
                              {343, "BSPlaneAdd", 1, 1, 0},      {379, "BSPlaneScreen", 9, 1, 0},
                              {380, "BSPlaneSubtract", 4, 1, 2}, {368, "BSPlaneOver", 4, 5, 0},
                              {347, "BSCrossFade", 11, 12, 0}};
    for (const Preset& p : presets)
        if (!b.t[p.index].present) b.at(p.index, 4, p.stem).desc = blend(true, p.src, p.dst, p.op);
    const uint32_t quadVS = 3890;
    const uint32_t vsHandle = crc20(b.t[quadVS].name) << 12 | quadVS;
    MfxObject& tech = b.t[kImagePlaneTechnique & 0xFFF];
    tech.kind = 7;
    tech.passes.clear();
    for (uint32_t p = 0; p < 2; ++p) {
        MfxObject& f = b.at(kImagePlaneFunctionFirst + p, 2, p ? "FImagePlaneCube" : "FImagePlane");
        f.children = {464};
        MfxPass pass;
        pass.stage[0] = vsHandle;
        pass.stage[1] = crc20(f.name) << 12 | (kImagePlaneFunctionFirst + p);
        pass.name = "p" + std::to_string(p);
        tech.passes.push_back(pass);
    }
}

// ---- The test view's objects ----
// The combine's program (1068) in the screen technique's slot 1063; the
// composite's blend (349, opaque) and depth-stencil state (390: no depth,
// no stencil test, so its reference is carried only) where absent.
void yuvTestObjects(Builder& b) {
    b.at(1068, 2, "FYuvCombine");
    if (!b.t[349].present) b.at(349, 4, "BSYuvComposite").desc = blend(false, 1, 0, 0);
    if (!b.t[390].present) b.at(390, 5, "DSYuvComposite").desc = depthStencil(false, false, 7);
}

// ---- The ambient occlusion's objects ----
// Its programs in the screen technique's slot 1063 (the depth conversions,
// the blurs, the composites), the blur's and the occlusion's slots with
// their objects, the table's program in slot 921, the texture slots, the
// blocks, the composites' blend states (587 + group: one channel each),
// and its technique (occlusion with and without back faces, normals),
// whose passes draw the filters' quad with pixel functions of their own
// (a program's key is made of its functions).
void occlusionObjects(Builder& b) {
    using namespace shobj;
    for (uint32_t i : {1582u, 1583u, 1584u, 1585u, 1587u, 1588u, 1589u, 1590u, 1663u, 1664u, 1665u, 1669u, 1670u,
                       1679u, 1680u})
        if (!b.t[i].present) b.at(i, 2, stem("FOcclusion", i));
    for (uint32_t i : {831u, 837u, 838u, 839u, 840u, 841u})
        if (!b.t[i].present) b.at(i, 1, stem("TXOcclusion", i));
    b.block(620, 164, "CBOcclusion");
    b.block(621, 4, "CBOcclusionBounce");
    b.block(622, 4, "CBOcclusionCount");
    b.block(623, 4, "CBOcclusionComposite", {fbits(1), fbits(1), 0, 0});
    b.block(601, 4, "CBOcclusionDispersion", {fbits(5), 0, 0, 0});
    for (uint32_t g = 0; g < 4; ++g) b.at(587 + g, 4, stem("BSOcclusionGroup", 587 + g)).desc = blend(false, 1, 0, 0, 1u << g);
    const uint32_t quadVS = 3890;
    const char* names[3] = {"FOcclusionBackFaces", "FOcclusionPlain", "FOcclusionNormals"};
    MfxObject& tech = b.t[0xD73098DBu & 0xFFF];
    tech.kind = 7;
    tech.passes.clear();
    for (uint32_t p = 0; p < 3; ++p) {
        const uint32_t fn = kOcclusionFunctionFirst + p;
        // The occlusion passes' slot 1669 tells the plain occlusion (1670)
        // from the bounce's gather (its own object).
        MfxObject& f = b.at(fn, 2, names[p]);
        if (p < 2) f.children = {1669};
        MfxPass pass;
        pass.stage[0] = crc20(b.t[quadVS].name) << 12 | quadVS;
        pass.stage[1] = crc20(b.t[fn].name) << 12 | fn;
        pass.name = "p" + std::to_string(p);
        tech.passes.push_back(pass);
    }
}

// ---- The water's and the heat haze's objects ----
// Blocks, texture slots, the program slots with the objects they select
// (named so that each binding's word is the one the draws expect), the
// output states the passes name, and the techniques: each pass names
// pixel functions of its own whose children are the slots and textures
// that choose its program.
void waterObjects(Builder& b) {
    const std::pair<uint32_t, uint16_t> blocks[] = {{403, 8},  {466, 8},  {600, 4},  {653, 32}, {654, 4},
                                                    {655, 8},  {656, 8},  {657, 32}, {658, 8},  {659, 8},
                                                    {660, 20}, {661, 16}, {711, 8},  {712, 8},  {713, 4},
                                                    {714, 4}};
    for (const auto& [index, words] : blocks) b.block(index, words, stem("CBWater", index));
    for (uint32_t i = 847; i <= 857; ++i) b.at(i, 1, stem("TXWater", i));
    for (uint32_t i = 870; i <= 873; ++i) b.at(i, 1, stem("TXHaze", i));
    if (!b.t[815].present) b.at(815, 1, "TXShadow0815");
    // The program slots: their names and the selected objects' give the bindings' words.
    for (uint32_t i : {1890u, 1893u, 1896u, 1900u, 1903u, 1905u, 1907u, 1911u, 1915u, 1478u})
        b.at(i, 2, stem("FWaterSlot", i));
    for (uint32_t i : {2079u, 2081u, 2083u, 2085u, 2087u, 2090u}) b.at(i, 2, stem("FHazeSlot", i));
    for (uint32_t i : {1061u, 1439u, 1475u})
        if (!b.t[i].present) b.at(i, 2, stem("FWater", i));
    // The preparation quad writes alpha only; the blur's sampler.
    b.at(358, 4, "BSWaterPrepare").desc = blend(false, 1, 0, 0, 0x8);
    b.at(326, 3, "SSHazeBlur").desc = {7u | 3u << 8 | 3u << 11, 0, 0, 0, 0, 0, 0, 0};
    // Vertex layouts: grid (x, y, z, u, v as 16-bit), blur quad, ripple vertex, haze quad.
    b.t[0x4052104Au & 0xFFF].elements = {{"POSITION", layoutElement(1, 3, 0)}, {"TEXCOORD", layoutElement(3, 2, 12)}};
    b.t[0x43DAD008u & 0xFFF].elements = {{"POSITION", layoutElement(1, 2, 0)}, {"TEXCOORD", layoutElement(1, 2, 8)},
                                         {"COLOR", layoutElement(10, 4, 16)}};
    b.t[0xC463C04Cu & 0xFFF].elements = {{"POSITION", layoutElement(1, 4, 0)}, {"TEXCOORD", layoutElement(1, 2, 16)}};
    b.t[0x02AA405Au & 0xFFF].elements = {{"POSITION", layoutElement(1, 3, 0)}, {"TEXCOORD", layoutElement(1, 2, 12)}};
    const uint32_t vs = kWaterFunctionFirst;
    b.at(vs, 2, "FWaterVertex").children = {1107, 1046};
    const char* names[11] = {"FWaterVertex", "FWaterSurface",  "FWaterDepth",    "FWaterShadowDepth",
                             "FWaterRipple", "FHazeVertex",    "FHazeMain",      "FHazeNearPlane",
                             "FHazeHeatDepth", "FWaterMip",    "FWaterResolve"};
    for (uint32_t i = 1; i < 11; ++i) b.at(vs + i, 2, names[i]);
    // The depth texture (857) for its decode mode, as the caustics' program (1902) has it.
    b.t[vs + 1].children = {1896, 1890, 1903, 1905, 1915, 1911, 1907, 1893, 1900, 848, 849, 850, 851, 856, 857};
    b.t[1902].children = {857};
    b.t[vs + 3].children = {857};
    b.t[vs + 4].children = {741};
    b.t[vs + 5].children = {1107};
    b.t[vs + 6].children = {2079, 2081, 2083, 2085, 2087, 2090, 870, 871, 872, 873};
    b.t[vs + 8].children = {1107};
    b.t[vs + 9].children = {741};
    b.t[vs + 10].children = {1107, 1475, 1439, 1478, 815};
    b.technique(0x2D87E8DE, vs, {vs + 1, vs + 2, vs + 3, vs + 4});
    b.technique(0xA401C8E7, vs + 5, {vs + 6, vs + 7, vs + 8});
    // The models' programs key on the water's clip selection: inside the
    // reflection and refraction passes they drop what lies on the camera's
    // side of the surface. Not on the water's depth (857): whether a pass
    // before left it bound would split the keys of one program.
    b.t[kModelPixelFunction].children.push_back(1304);
}

// ---- The directional shadow maps' objects ----
// The receivers' blocks (the light's travel, the kind and cascade count, the
// pass word, the caster's biases, the cascade constants), the shadow map's
// texture stage, the receive technique slot and the five receive
// parameters, and the caster parameter. The variants they select are handle
// constants.
void directionalShadowObjects(Builder& b) {
    b.block(557, 8, "CBShadowLightDir");
    b.block(558, 4, "CBShadowKind");
    b.block(559, 4, "CBShadowPass");
    b.block(560, 4, "CBShadowDeferred");
    b.block(562, 4, "CBShadowCaster");
    b.block(564, 88, "ShadowCascadeConstants");
    b.at(shobj::kShadowMapTexture, 1, "TXShadowMap");
    // With the point receivers' cube filter.
    for (uint32_t i : {0x5AAu, 0x5C6u, 0x5C7u, 0x5C3u, 0x5A3u, 0x5AEu, 0x629u, 0x647u, 0x5BEu})
        if (!b.t[i].present) b.at(i, 2, stem("FShadow", i));
    // A model's program keys on the caster slot (the caster pass), the map
    // and the receive parameters (cascades, filter).
    for (uint32_t i : {0x629u, uint32_t(shobj::kShadowMapTexture), 0x5C6u, 0x5AEu})
        b.t[kModelPixelFunction].children.push_back(uint16_t(i));
    // And the view's light mask with the model's variant of it (its shadow groups).
    for (uint32_t i : {795u, 1221u}) b.t[kModelPixelFunction].children.push_back(uint16_t(i));
    // The materials' caster and receive techniques have pixel functions of
    // their own: the caster's key holds the caster slot (its program writes
    // depth), the receive pass's the map, its parameters and the mask; with
    // the placement both, and neither the lights nor the fog, which they
    // do not draw.
    const struct {
        uint32_t technique, function;
        const char* name;
        std::vector<uint16_t> slots;
    } passes[] = {{0x17E158D3u, kModelCasterPixelFunction, "FModelCasterPixel", {1107, 0x629}},
                  {0x66F2A8CAu, kModelReceivePixelFunction, "FModelReceivePixel",
                   {1107, uint16_t(shobj::kShadowMapTexture), 0x5C6, 0x5AE, 795, 1221, 0x5C3,
                    uint16_t(shobj::kSceneDepthTexture), 0x5BE}}};
    for (const auto& p : passes) {
        MfxObject& f = b.at(p.function, 2, p.name);
        f.children = b.t[kQuadPixelFunction].children;
        f.children.insert(f.children.end(), p.slots.begin(), p.slots.end());
        const uint32_t ps = crc20(f.name) << 12 | p.function;
        for (MfxPass& pass : b.t[p.technique & 0xFFF].passes) pass.stage[1] = ps;
    }
    // The variance blur: the tap count, and the technique's one pass over
    // the filters' quad, its pixel function keyed on the source and the
    // pass parameter (across, then down).
    b.block(610, 4, "CBShadowBlurTaps");
    MfxObject& blurPixel = b.at(kShadowBlurFunction, 2, "FShadowBlurPixel");
    blurPixel.children = {741, 0x647};
    MfxObject& blur = b.t[0x943858D6u & 0xFFF];
    blur.kind = 7;
    blur.passes.clear();
    MfxPass blurPass;
    blurPass.stage[0] = crc20(b.t[3890].name) << 12 | 3890;
    blurPass.stage[1] = crc20(blurPixel.name) << 12 | kShadowBlurFunction;
    blurPass.name = "p0";
    blur.passes.push_back(blurPass);
    // The shadow maps' mip chain: one pass over the screen quad, its pixel
    // function the quads' (the source and the level block).
    MfxObject& down = b.t[0x753AD650u & 0xFFF];
    down.kind = 7;
    down.passes.clear();
    MfxPass downPass;
    downPass.stage[0] = crc20(b.t[3890].name) << 12 | 3890;
    downPass.stage[1] = crc20(b.t[kQuadPixelFunction].name) << 12 | kQuadPixelFunction;
    downPass.name = "p0";
    down.passes.push_back(downPass);
    // The receive pass's blend states write the shadow group's channel of
    // the mask: red for group 0, green for group 1.
    for (uint32_t h : {0x0EAD2239u, 0x7E51023Bu, 0x7DA4423Au, 0x0D58623Cu, 0x44F6E23Du, 0xD9B3323Fu, 0x37FF823Eu,
                       0xAABA5240u}) {
        const uint32_t i = h & 0xFFF;
        if (!b.t[i].present) b.at(i, 4, stem("BSShadowReceive", i));
        b.t[i].desc = blend(false, 1, 0, 0, i % 2 == 1 ? 0x1u : 0x2u);
    }
}

// ---- The height-grid surfaces' objects ----
// The mesh technique's pass 1 over the vertex of position, ARGB colour and
// two 16-bit texture coordinates (fractions x 32768); its pixel function's
// child is the surface texture, which chooses the textured program.
void simMeshObjects(Builder& b) {
    constexpr uint32_t kVertex = 2244, kPixel = 2245;
    b.block(423, 4, "CBSimMesh");
    b.t[0xC9ABB004u & 0xFFF].elements = {{"POSITION", layoutElement(1, 3, 0)},
                                         {"COLOR", layoutElement(10, 4, 12)},
                                         {"TEXCOORD", layoutElement(3, 2, 16)}};
    b.at(kVertex, 2, "FSimMeshVertex");
    b.at(kPixel, 2, "FSimMeshPixel").children = {0x0AF348C3u & 0xFFF};
    MfxObject& t = b.t[0xB34678BFu & 0xFFF];
    t.kind = 7;
    t.passes.clear();
    for (uint32_t p = 0; p < 2; ++p) {
        MfxPass pass;
        pass.stage[0] = crc20(b.t[kVertex].name) << 12 | kVertex;
        pass.stage[1] = crc20(b.t[kPixel].name) << 12 | kPixel;
        pass.name = "p" + std::to_string(p);
        t.passes.push_back(pass);
    }
}

// ---- The light shaft's objects ----
// Its two blocks (the projection, planes and colours; the plane count),
// the cookie and scene-depth texture slots, which its pixel function's key
// holds, and the technique's one pass over positions.
void lightShaftObjects(Builder& b) {
    constexpr uint32_t kVertex = kLightShaftVertexFunction, kPixel = 2264;
    b.block(2248, 64, "CBLightShaft");
    b.block(2251, 4, "CBLightShaftPlanes", {16, 0, 0, 0});
    b.at(2254, 1, "TXLightShaftCookie");
    b.at(2256, 1, "TXLightShaftDepth");
    b.at(kVertex, 2, "FLightShaftVertex");
    b.at(kPixel, 2, "FLightShaftPixel").children = {2254, 2256};
    MfxObject& t = b.t[0x5A1F38C6u & 0xFFF];
    t.kind = 7;
    t.passes.clear();
    MfxPass pass;
    pass.stage[0] = crc20(b.t[kVertex].name) << 12 | kVertex;
    pass.stage[1] = crc20(b.t[kPixel].name) << 12 | kPixel;
    pass.name = "p0";
    t.passes.push_back(pass);
}

// ---- The grass system's objects ----
// The mark block (the counts, then eight weights and two shape vectors
// each) and the point-mark and line-mark switches with their off value.
void grassObjects(Builder& b) {
    b.block(692, 100, "CBGrassMarks");
    b.at(1997, 2, "FGrassPointMark");
    b.at(1998, 2, "FGrassLineMark");
    b.at(1999, 2, "FGrassMarkOff");
    // The grass units' technique (passes 0-1 colour, 2-3 shadow receive,
    // 5-6 the point map), blocks, texture slots, option values and the two
    // vertex layouts (compressed: four shorts; plain: three floats and four bytes).
    constexpr uint32_t kVertex = 3252, kPixel = 3253;
    const std::pair<uint32_t, uint16_t> blocks[] = {{3201, 8}, {3202, 32}, {3203, 12}, {3204, 24},
                                                   {3205, 256}, {3206, 12}, {3207, 4}};
    for (const auto& [index, words] : blocks) b.block(index, words, stem("CBGrass", index));
    for (uint32_t i = 3208; i <= 3212; ++i) b.at(i, 1, stem("TXGrass", i));
    for (uint32_t i = 3213; i <= 3249; ++i) b.at(i, 2, stem("FGrassOption", i));
    b.at(3250, 9, "ILGrassCompressed").elements = {{"POSITION", layoutElement(3, 4, 0)}};
    b.at(3251, 9, "ILGrassPlain").elements = {{"POSITION", layoutElement(1, 3, 0)},
                                              {"NORMAL", layoutElement(7, 4, 12)}};
    b.at(kVertex, 2, "FGrassVertex").children = {3201, 3202, 3203, 3204, 3205, 3206, 3207, 3213,
                                                 3218, 3220, 3222, 3224, 462, 692};
    // The pixel keys on the lights it took, the shadow's source, map and
    // receive parameters, and the fog, as a lit model's does.
    MfxObject& pixel = b.at(kPixel, 2, "FGrassPixel");
    pixel.children = {3208, 3209, 3212, 3239, 473};
    for (uint16_t i = 0; i < 8; ++i) pixel.children.push_back(uint16_t(1145 + i)), pixel.children.push_back(uint16_t(477 + i));
    for (uint32_t slot : {uint32_t(shobj::kShadowMapTexture), 0x5C6u, 0x5AEu, shobj::kFogSwitch,
                          shobj::kFogForwardFunction, shobj::kFogDistanceFunction, shobj::kFogHeightFunction})
        pixel.children.push_back(uint16_t(slot));
    MfxObject& t = b.at(3200, 7, "TGrass");
    t.passes.clear();
    for (uint32_t p = 0; p < 7; ++p) {
        MfxPass pass;
        pass.stage[0] = crc20(b.t[kVertex].name) << 12 | kVertex;
        pass.stage[1] = crc20(b.t[kPixel].name) << 12 | kPixel;
        pass.name = "p" + std::to_string(p);
        t.passes.push_back(pass);
    }
}

// ---- The painted grass's objects ----
// Its blocks in their table slots (common constants, colour, blade tables,
// cell, point map), its technique (passes 0-1 colour, 2-3 shadow, 5-6 the
// point map), texture slots and the 8-byte vertex as two four-byte inputs.
void paintedGrassObjects(Builder& b) {
    constexpr uint32_t kVertex = 3356, kPixel = 3357;
    const std::pair<uint32_t, uint16_t> blocks[] = {{694, 12}, {695, 12}, {696, 256}, {700, 8}, {701, 24}};
    for (const auto& [index, words] : blocks) b.block(index, words, stem("CBGrass2_", index));
    for (uint32_t i = 3352; i <= 3355; ++i) b.at(i, 1, stem("TXGrass2_", i));
    b.at(3351, 9, "ILGrass2").elements = {{"POSITION", layoutElement(7, 4, 0)}, {"NORMAL", layoutElement(7, 4, 4)}};
    b.at(kVertex, 2, "FGrass2Vertex").children = {694, 695, 696, 700, 701, 462, 3204};
    MfxObject& pixel = b.at(kPixel, 2, "FGrass2Pixel");
    pixel.children = {3352, 3355, 473};
    for (uint16_t i = 0; i < 8; ++i) pixel.children.push_back(uint16_t(1145 + i)), pixel.children.push_back(uint16_t(477 + i));
    for (uint32_t slot : {uint32_t(shobj::kShadowMapTexture), 0x5C6u, 0x5AEu, shobj::kFogSwitch,
                          shobj::kFogForwardFunction, shobj::kFogDistanceFunction, shobj::kFogHeightFunction})
        pixel.children.push_back(uint16_t(slot));
    MfxObject& t = b.at(3350, 7, "TGrass2");
    t.passes.clear();
    for (uint32_t p = 0; p < 7; ++p) {
        MfxPass pass;
        pass.stage[0] = crc20(b.t[kVertex].name) << 12 | kVertex;
        pass.stage[1] = crc20(b.t[kPixel].name) << 12 | kPixel;
        pass.name = "p" + std::to_string(p);
        t.passes.push_back(pass);
    }
}

// ---- The wave-sum water's objects ----
// One pass over the 48-byte vertex of float position, float colour and
// texture coordinates; the position's fourth float is written 0, so the
// layout takes three and the point stays a point.
void waveSumObjects(Builder& b) {
    constexpr uint32_t kVertex = 2283, kPixel = 2284;
    b.t[0xABE9605Bu & 0xFFF].elements = {{"POSITION", layoutElement(1, 3, 0)},
                                         {"COLOR", layoutElement(1, 4, 16)},
                                         {"TEXCOORD", layoutElement(1, 2, 32)}};
    b.at(kVertex, 2, "FWaveSumVertex");
    b.at(kPixel, 2, "FWaveSumPixel").children = {0x917668EAu & 0xFFF};
    MfxObject& t = b.t[0x6F49F8E8u & 0xFFF];
    t.kind = 7;
    t.passes.clear();
    MfxPass pass;
    pass.stage[0] = crc20(b.t[kVertex].name) << 12 | kVertex;
    pass.stage[1] = crc20(b.t[kPixel].name) << 12 | kPixel;
    pass.name = "p0";
    t.passes.push_back(pass);
}

// ---- The scene captures' objects ----
// The cube technique (its glossy blur and its history blend, each pass a
// pixel function of its own whose children are its textures), its blocks
// and texture slots, and the cube-face quad's layout (clip x, y; the cube
// direction).
void captureObjects(Builder& b) {
    b.block(618, 8, "CBCaptureCube");
    for (uint32_t i : {742u, 835u})
        if (!b.t[i].present) b.at(i, 1, stem("TXCapture", i));
    b.t[0x50217042u & 0xFFF].elements = {{"POSITION", layoutElement(1, 2, 0)}, {"TEXCOORD", layoutElement(1, 3, 8)}};
    const uint32_t quadVS = 3890, first = kCaptureFunctionFirst;
    b.at(first, 2, "FCaptureCubeBlur").children = {742};
    b.at(first + 1, 2, "FCaptureCubeBlend").children = {742, 835};
    b.technique(0x546248DAu, quadVS, {first, first + 1});
}

// ---- The dual-paraboloid capture's objects ----
// The conversion technique (one pass, its pixel function keyed by the two
// images), its quad layout (as the cube-face quad's), the depth terms of
// the hemisphere passes and their warp slot, which the models key on.
void paraboloidObjects(Builder& b) {
    b.block(578, 4, "CBParaboloidDepth");
    for (uint32_t i : {819u, 820u})
        if (!b.t[i].present) b.at(i, 1, stem("TXParaboloid", i));
    b.at(913, 2, stem("FSelect", 913));
    b.t[0xB4229040u & 0xFFF].elements = {{"POSITION", layoutElement(1, 2, 0)}, {"TEXCOORD", layoutElement(1, 3, 8)}};
    const uint32_t quadVS = 3890, fn = kCaptureFunctionFirst + kCaptureFunctions - 1;
    b.at(fn, 2, "FCaptureParaboloid").children = {819, 820};
    b.technique(0x3D37B8CBu, quadVS, {fn});
    b.t[kModelPixelFunction].children.push_back(913);
    // And the primitive batches' (the effects' particles among them): a
    // batch drawn in a hemisphere pass keys on the warp too.
    b.t[kPrimPixelFunction].children.push_back(913);
}

// ---- The projection texture's objects ----
// Its block (colour, the projector's rows, offset and wrap, the fades); its
// programs 1062 and 1953 are handle constants, drawn through the screen
// technique's slots 1061 and 1063; its variant slot 1947 selects itself (a
// name part of 0 is the screen copy's, 921, so it takes a name of its own).
void projectionObjects(Builder& b) {
    if (!b.t[1947].present) b.at(1947, 2, "FProjectionVariant");
    b.block(685, 28, "CBProjection",
            {fbits(1), fbits(1), fbits(1), fbits(1), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
             0, 0, fbits(1), fbits(0.9f), 0, fbits(1), 0, fbits(1)});
}

// ---- The texture blend's objects ----
// Its factor block, the layout of its quad (clip x, y; u, v; the cube
// direction) and a technique of two passes, plain and cube, each keyed by
// the pair of sources it reads.
void textureBlendObjects(Builder& b) {
    b.block(686, 4, "CBTextureBlend");
    b.t[0xFA33504Eu & 0xFFF].elements = {{"POSITION", layoutElement(1, 2, 0)},
                                        {"TEXCOORD", layoutElement(1, 2, 8)},
                                        {"TEXCOORD1", layoutElement(1, 3, 16)}};
    const uint32_t quadVS = 3890, fn = kTextureBlendFunctionFirst;
    b.at(fn, 2, "FTextureBlend").children = {0x360, 0x361};
    b.at(fn + 1, 2, "FTextureBlendCube").children = {0x35E, 0x35F};
    b.technique(0x781088E0u, quadVS, {fn, fn + 1});
}

} // namespace

std::vector<MfxObject> systemShaderTable() {
    using namespace shobj;
    Builder b(kTableObjects);
    // Handle constants first: their names are fixed.
    for (const HandleConstant& h : systemHandleConstants()) {
        MfxObject& o = b.t[h.handle & 0xFFF];
        o.present = true;
        o.kind = h.kind;
        o.name = h.name;
        o.identity = 0x20000000u | (h.handle & 0xFFF) << 4 | h.kind;
        b.names.insert(crc20(o.name));
    }
    const float one = 1.0f;
    // Constant blocks of the draw context.
    std::vector<uint32_t> identity(16, 0);
    for (int i = 0; i < 4; ++i) identity[5 * i] = fbits(one);
    b.block(kViewProj, 16, "CBViewProjection", identity);
    b.block(kCamera, 12, "CBCamera");
    std::vector<uint32_t> matrices;
    for (int m = 0; m < 5; ++m) matrices.insert(matrices.end(), identity.begin(), identity.end());
    b.block(kCameraMatrices, 80, "CBCameraMatrices", matrices);
    b.block(kFrustum, 24, "CBFrustum");
    b.block(kCameraExtra, 4, "CBCameraExtra");
    b.block(kViewport, 8, "CBViewport");
    b.block(kTargetSize, 4, "CBTargetSize", {fbits(1), fbits(1), fbits(1), fbits(1)});
    b.block(kEncodingScale, 4, "CBEncodingScale", {fbits(1), fbits(1), fbits(1), fbits(1)});
    b.block(kAlphaBlock, 4, "CBAlphaTest");
    // What the mask quads add to the mask; the scene writes 0 before each.
    b.block(kMaskBlock, 4, "CBSceneMask", {fbits(1), 0, 0, 0});
    b.block(kBlendValueBlock, 4, "CBSceneBlend");
    b.block(kStencilQuadBlock, 4, "CBStencilQuad");
    b.block(kDeferredBlock, 8, "CBDeferred");
    b.block(3886, 4, "CBHDRFactor", {fbits(1), fbits(1), 0, 0});
    b.block(3887, 4, "CBScreen");
    b.block(3888, 4, "CBROPTest");
    // Blend states.
    b.at(kBlendOpaque, 4, "BSOpaque").desc = blend(false, 1, 0, 0);
    b.at(kBlendNoColour, 4, "BSNoColour").desc = blend(false, 1, 0, 0, 0);
    b.at(346, 4, "BSConstant").desc = blend(true, 11, 12, 0);
    // Alpha over (340) and adding (344), the blends draws name for their
    // colour; 381 and 382 are what they select for the encoded targets.
    b.at(340, 4, "BSAlpha").desc = blend(true, 4, 5, 0);
    b.at(344, 4, "BSAdd").desc = blend(true, 1, 1, 0);
    b.at(381, 4, "BSAlphaEncoded").desc = blend(true, 4, 5, 0);
    b.at(382, 4, "BSAddEncoded").desc = blend(true, 1, 1, 0);
    for (uint32_t i = 0; i < 5; ++i) b.at(kBlendPrepass0 + i, 4, stem("BSPrepass", i)).desc = blend(false, 1, 0, 0, i == 4 ? 0xF : 0x8);
    for (uint32_t m = 1; m <= 14; ++m) b.at(kBlendClearMask + m, 4, stem("BSClearMask", m)).desc = blend(false, 1, 0, 0, m);
    // Depth-stencil and raster states of clears and copies.
    b.at(kDepthNone, 5, "DSNone").desc = depthStencil(false, false, 7);
    b.at(kDepthOnly, 5, "DSDepthClear").desc = depthStencil(true, true, 7);
    b.at(kDepthStencil, 5, "DSDepthStencilClear").desc = depthStencil(true, true, 7, true, 2, 7);
    b.at(kStencilOnly, 5, "DSStencilClear").desc = depthStencil(false, false, 7, true, 2, 7);
    b.at(387, 5, "DSLessEqual").desc = depthStencil(true, true, 3);
    b.at(388, 5, "DSTestOnly").desc = depthStencil(true, false, 3);
    // The stencil-mask pass of materials (pass flag 12): its blend state, the
    // ranges and switches of block 553 (words 0-7 the four ranges, 40 the
    // stencil switch, 41 the second pass), the mask of block 554 (floats
    // 0-3 the mask, 4-7 the channels asked for) and the two stencil states.
    b.at(348, 4, "BSStencilMask").desc = blend(false, 1, 0, 0);
    b.block(553, 44, "CBStencilMaskRanges");
    b.block(554, 8, "CB0554_dYLO");
    b.at(555, 5, "DSStencilMaskTest").desc = depthStencil(true, false, 3, true, 0, 3);
    b.at(556, 5, "DSStencilMaskWrite").desc = depthStencil(true, true, 3, true, 0, 3);
    b.at(kRasterQuad, 6, "RSQuad").desc = {1 | 0u << 3, 0, 0, 0};
    // Selectable functions: output-encoding variants, depth output, alpha test
    // and the scene's variants.
    for (uint32_t i : {338u, 339u, 368u, 430u, 431u, 443u, 444u, 908u, 909u, 910u, 911u, 912u,
                       915u, 916u, 917u, 1126u, 1127u, 1131u, 1132u, 1133u, 1134u, 1135u, 1136u, 1137u, 1138u, 1529u})
        b.at(i, 2, stem("FSelect", i));
    for (uint32_t i = 958; i <= 968; ++i) b.at(i, 2, stem("FAlphaTest", i));
    // 928 is the ripple map's mip pass, named by its binding's word.
    for (uint32_t i = 921; i <= 932; ++i)
        if (i != 928) b.at(i, 2, stem("FScreen", i));
    // The screen effects' map passes: compose modes 1-4 and any other, the
    // down-sampling of their mip chains, and the blocks those fill.
    for (uint32_t i = 933; i <= 937; ++i) b.at(i, 2, stem("FCompose", i));
    b.at(938, 2, "FDownSample");
    b.block(939, 4, "CBCompose");
    b.block(940, 8, "CBMipFilter");
    for (uint32_t i : {741u, 743u, 746u, 747u, 749u, 783u, 784u, 809u, 816u, 817u, 818u, 823u}) b.at(i, 1, stem("TXScene", i));
    // Stream formats.
    b.t[kScreenQuadFormat & 0xFFF].elements = {{"POSITION", layoutElement(1, 2, 0)}, {"TEXCOORD", layoutElement(1, 2, 8)}};
    b.t[kQuadFormat & 0xFFF].elements = {{"POSITION", layoutElement(1, 3, 0)}, {"COLOR", layoutElement(1, 4, 12)}};
    b.t[kPositionFormat & 0xFFF].elements = {{"POSITION", layoutElement(1, 3, 0)}};
    // The filters' screen vertices: (x, y, u, v), then (s, t) and a colour word.
    b.t[kFilterScreenFormat & 0xFFF].elements = {{"POSITION", layoutElement(1, 2, 0)}, {"TEXCOORD", layoutElement(1, 2, 8)}};
    b.t[kFilterScreenFormatEx & 0xFFF].elements = {{"POSITION", layoutElement(1, 2, 0)},
                                                   {"TEXCOORD", layoutElement(1, 2, 8)},
                                                   {"TEXCOORD1", layoutElement(1, 2, 16)},
                                                   {"COLOR", layoutElement(10, 4, 24)}};
    for (MfxObject& o : b.t)
        if (o.present && o.kind == 9 && o.elements.empty()) o.elements = {{"POSITION", layoutElement(1, 3, 0)}};
    // Quad functions and the system technique: 25 passes.
    const uint32_t quadVS = 3890, quadPS = kQuadPixelFunction;
    b.at(quadVS, 2, "FQuadVertex");
    // Object 921, the screen operation bound by the caller, is part of the key.
    b.at(quadPS, 2, "FQuadPixel").children = {uint16_t(kAlphaTest), uint16_t(kDepthOutput), 921, uint16_t(kAlphaBlock)};
    // The samplers of the drawing device's copies: linear and point, clamped;
    // and a linear one that repeats, for textures laid along a distance.
    b.at(3889, 3, "SSLinearClamp").desc = {7u | 2u << 8 | 2u << 11, 0, 0, 0, 0, 0, 0, 0};
    b.at(3892, 3, "SSPointClamp").desc = {0u | 2u << 8 | 2u << 11, 0, 0, 0, 0, 0, 0, 0};
    b.at(3895, 3, "SSLinearWrap").desc = {7u | 0u << 8 | 0u << 11, 0, 0, 0, 0, 0, 0, 0};
    // The screen recorder's descriptors, one per sub-sample density: the
    // denser the sampling, the more anisotropy, so textures keep their detail.
    b.t[0x1A9].desc = {7u, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t i = 1; i <= 4; ++i) b.t[0x1A9 + i].desc = {8u | (1u << i) << 17, 0, 0, 0, 0, 0, 0, 0};
    const uint32_t vsHandle = crc20(b.t[quadVS].name) << 12 | quadVS;
    const uint32_t psHandle = crc20(b.t[quadPS].name) << 12 | quadPS;
    for (MfxObject& o : b.t) {
        if (!o.present || o.kind != 7 || !o.passes.empty()) continue;
        const bool system = &o == &b.t[kSystemTechnique & 0xFFF];
        for (uint32_t p = 0; p < (system ? 25u : 4u); ++p) {
            MfxPass pass;
            pass.stage[0] = vsHandle;
            pass.stage[1] = psHandle;
            // The key is made of the pass's functions: a clear, a copy and a
            // composition quad are programs of their own only when their
            // passes name different pixel functions.
            if (system && p > 0) {
                const uint32_t fn = kSystemPassPixelFirst + p - 1;
                MfxObject& f = b.at(fn, 2, stem("FQuadPixelPass", p));
                f.children = b.t[quadPS].children;
                pass.stage[1] = crc20(f.name) << 12 | fn;
            }
            pass.name = "p" + std::to_string(p);
            o.passes.push_back(pass);
        }
    }
    // Output encodings.
    static const char* kEncodings[16] = {
        "FOutputEncodeNone",   "FOutputEncodeDepth24", "FOutputEncodeRGBI",      "FOutputEncodeRGBE",
        "FOutputEncodeRCRGB",  "FOutputEncodeRCRGBCC", "FOutputEncodeNormal",    "FOutputEncodeVariance",
        "FOutputEncodeRRRGBI", "FOutputEncodeRRRGBNL", "FOutputEncodeRCBlend",   "FOutputEncodeZero",
        "FOutputEncodeRGBNL",  "FOutputEncodeRRRGB",   "FOutputEncodeGrayscale", "FOutputEncodeBlend"};
    for (uint32_t c = 0; c < 16; ++c) b.at(3870 + c, 2, kEncodings[c]);
    // The GUI set.
    auto gui = [&](uint32_t index, uint32_t kind) -> MfxObject& {
        MfxObject& o = b.t[index];
        o.present = true;
        o.kind = kind;
        o.name = guiObjectName(index);
        o.identity = 0x30000000u | index << 4 | kind;
        b.names.insert(crc20(o.name));
        return o;
    };
    gui(kGuiVertexFormat, 9).elements = {{"POSITION", layoutElement(1, 2, 0)},
                                         {"COLOR", layoutElement(10, 4, 8)},
                                         {"TEXCOORD", layoutElement(1, 2, 12)}};
    // 18 blend equations: normal, add, subtract, multiply, screen-like,
    // opaque, and their variants with alpha-only and colour-only writes.
    const uint32_t eq[6][3] = {{4, 5, 0}, {4, 1, 0}, {4, 1, 2}, {8, 0, 0}, {1, 3, 0}, {1, 0, 0}};
    for (uint32_t i = 0; i < 18; ++i) {
        const uint32_t* e = eq[i % 6];
        const uint32_t mask = i < 6 ? 0xF : i < 12 ? 0x7 : 0x8;
        gui(kGuiBlend + i, 4).desc = blend(i % 6 != 5, e[0], e[1], e[2], mask);
    }
    gui(kGuiBlendMask, 4).desc = blend(false, 1, 0, 0, 0);
    gui(kGuiBlendMaskTexture, 4).desc = blend(true, 1, 1, 4, 0x8);
    gui(kGuiBlendMaskTexture + 1, 4).desc = blend(true, 1, 1, 3, 0x8);
    for (uint32_t i = 0; i < 4; ++i) gui(kGuiSampler + i, 3).desc = {i == 0 ? 7u : i == 1 ? 0u : i == 2 ? 7u | 2u << 8 | 2u << 11 : 0u | 2u << 8 | 2u << 11, 0, 0, 0, 0, 0, 0, 0};
    // Depth states 1-4 (off, test, test and write, write only), stencil modes
    // 0 none, 1 write (replace), 2 equal, 3 not equal, 4 nested write.
    for (uint32_t d = 0; d < 5; ++d)
        for (uint32_t m = 0; m < 5; ++m) {
            const uint32_t idx = guiDepthStencil(d, m);
            if (b.t[idx].present) continue;
            const bool test = d == 2 || d == 3, write = d == 3 || d == 4;
            const uint32_t func = m == 2 ? 2 : m == 3 ? 5 : m == 4 ? 2 : 7;
            const uint32_t pass = m == 1 ? 2 : m == 4 ? 3 : 0;
            gui(idx, 5).desc = depthStencil(test, write, 3, m != 0, pass, func);
        }
    gui(kGuiWorld, 0).size = 16;
    b.t[kGuiWorld].defaults = identity;
    gui(kGuiColor, 0).size = 8;
    b.t[kGuiColor].defaults = {fbits(1), fbits(1), fbits(1), fbits(1), 0, 0, 0, 0};
    gui(kGuiColorMode, 0).size = 8;
    gui(kGuiTexRect, 0).size = 8;
    gui(kGuiGradation, 0).size = 4;
    gui(kGuiMaskTextureBlock, 0).size = 4;
    gui(kGuiTexture, 1);
    gui(kGuiTexture2, 1);
    gui(kGuiMaskTexture, 1);
    gui(kGuiVertexFunction, 2).children = {uint16_t(kGuiWorld)};
    gui(kGuiPixelFunction, 2).children = {uint16_t(kGuiColor), uint16_t(kGuiColorMode), uint16_t(kGuiTexture)};
    gui(kGuiRaster, 6).desc = {1, 0, 0, 0};
    // The 2D projection: a matrix of row vectors (scale and offset to clip space).
    gui(kGuiProjection, 0).size = 16;
    b.t[kGuiProjection].defaults = identity;
    gui(kGuiSamplerSlot, 3).desc = b.t[kGuiSampler].desc;
    gui(kGuiSamplerSlot2, 3).desc = b.t[kGuiSampler].desc;
    // Stage settings of textured quads: clamped (filtered) and wrapped.
    gui(kGuiStage, 3).desc = {7u | 3u << 8 | 3u << 11, 0, 0, 0, 0, 0, 0, 0};
    gui(kGuiStage + 1, 3).desc = {7u | 1u << 8 | 1u << 11, 0, 0, 0, 0, 0, 0, 0};
    // The GUI technique: shader modes 0-4.
    MfxObject& tech = b.t[kGuiTechnique & 0xFFF];
    tech.passes.clear();
    for (uint32_t p = 0; p < 5; ++p) {
        MfxPass pass;
        pass.stage[0] = crc20(b.t[kGuiVertexFunction].name) << 12 | kGuiVertexFunction;
        // One pixel function per mode, so each mode is a program of its own.
        const uint32_t fn = kGuiModePixelFunction + p;
        MfxObject& f = b.at(fn, 2, stem("FGUIPixelMode", p));
        f.children = b.t[kGuiPixelFunction].children;
        if (p == 2) f.children.push_back(uint16_t(kGuiTexture2));
        pass.stage[1] = crc20(f.name) << 12 | fn;
        // The pass word's 10-bit fields cannot name the GUI set's objects:
        // the GUI draw context selects its own states.
        pass.stateWord = 0;
        pass.name = "mode" + std::to_string(p);
        tech.passes.push_back(pass);
    }
    // The scene manager's objects: frame, light, fog, wind, palette and
    // tone-map blocks, its texture slots, the light-slot and selection
    // functions, and the input layout of its utility meshes.
    for (const auto& [index, words] : std::vector<std::pair<uint32_t, uint16_t>>{
             {317, 48}, {320, 12}, {323, 4}, {462, 100}, {469, 4}, {470, 4}, {471, 4}, {472, 4},
             {473, 36}, {474, 4}, {549, 4}, {634, 6}})
        if (!b.t[index].present || b.t[index].kind != 0) b.block(index, words, stem("CBScene", index));
    for (uint32_t i = 765; i <= 780; ++i) b.block(i, 4, stem("CBLightSlot", i));
    for (uint32_t i : {745u, 763u, 764u, 803u}) b.at(i, 1, stem("TXScene", i));
    for (uint32_t i = 1039; i <= 1047; ++i) b.at(i, 2, stem("FWind", i));
    for (uint32_t i = 1145; i <= 1186; ++i) b.at(i, 2, stem("FLight", i));
    // The light slots' constant blocks (LightConstant, HybridLightConstant): twelve registers each.
    for (uint32_t i = 477; i <= 492; ++i) b.block(i, 48, stem("CBLight", i));
    for (uint32_t i : {920u, 1069u, 1070u, 1084u, 1085u, 1092u, 1124u, 1125u}) b.at(i, 2, stem("FScene", i));
    b.at(kMeshLayout, 9, "ILSceneMesh").elements = {{"Position", layoutElement(1, 3, 0)},
                                                   {"Normal", layoutElement(1, 3, 12)},
                                                   {"Tangent", layoutElement(1, 4, 24)},
                                                   {"TexCoord", layoutElement(1, 2, 40)},
                                                   {"Color", layoutElement(1, 4, 48)}};
    primitiveObjects(b);
    effectModelObjects(b);
    lightVolumeObjects(b, vsHandle, psHandle);
    modelObjects(b);
    skinnedModelObjects(b);
    particleObjects(b);
    skyFogObjects(b);
    filterObjects(b);
    softBodyObjects(b);
    ambientShadowObjects(b);
    swingObjects(b);
    waterObjects(b);
    directionalShadowObjects(b);
    simMeshObjects(b);
    lightShaftObjects(b);
    grassObjects(b);
    paintedGrassObjects(b);
    waveSumObjects(b);
    occlusionObjects(b);

    captureObjects(b);
    paraboloidObjects(b);
    projectionObjects(b);
    textureBlendObjects(b);
    peripheryObjects(b);
    yuvTestObjects(b);
    motionBokehObjects(b);
    outlineObjects(b);

    // Whatever a handle constant names and nothing above filled.
    for (MfxObject& o : b.t) {
        if (!o.present) continue;
        if (o.kind == 0 && !o.size) o.size = 4;
        if ((o.kind == 4) && o.desc.empty()) o.desc = blend(false, 1, 0, 0);
        if ((o.kind == 5) && o.desc.empty()) o.desc = depthStencil(true, true, 3);
        if ((o.kind == 6) && o.desc.empty()) o.desc = {1, 0, 0, 0};
        if ((o.kind == 3 || o.kind == 10) && o.desc.empty()) o.desc = std::vector<uint32_t>(8, 0);
    }
    b.t[0].present = false;
    return b.t;
}

SpkgProgram sampleProgram(uint32_t key) {
    SpkgProgram p;
    p.key = key;
    p.vsCode = shaderCode(0xFFFE0300, {{"CBViewport", 2, 0, 2}, {"CBViewProjection", 2, 4, 4}});
    p.psCode = shaderCode(0xFFFF0300);
    p.handles = {shobj::kViewport, shobj::kViewProj};
    p.vsSummary = 2 | 2u << 12;
    p.params = {0u << 1 | 0u << 16 | 2u << 24, 1u << 1 | 4u << 16 | 4u << 24};
    p.layouts[0] = shobj::kQuadFormat;
    return p;
}

std::vector<uint8_t> systemShaderTableFile() { return writeMfx(kSystemRendererId, systemShaderTable()); }

} // namespace content
