#include "content/ShaderMapping.h"

#include "content/ShadeProgram.h"
#include "content/SystemShaderTable.h"
#include "engine/environment/cSwing.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawState.h"
#include "engine/scene/rShader2.h"
#include "platform/gfx/SoftBodyStages.h"

#include <cctype>

#include <cstdio>

namespace content {

namespace {

using namespace plat::gfx::shade;

constexpr uint32_t kScreenCopy = 921, kDacCopy = 922, kFrameCacheFirst = 929, kFrameCacheLast = 932;
constexpr uint32_t kSourceTexture = 741, kMaskTexture = 743, kDacTable = 749, kStencilQuadBlock = 407;
constexpr uint32_t kDacEntries = 1024;
// The decode mode of the depth-stencil format's textures and the output
// encoding of their colour views: the depth in 24 bits.
constexpr uint32_t kDecodeDepth24 = 10, kEncodeDepth24 = 1;
// The radial blur's blocks, mask texture and variant slots (1591: the
// accumulating program unless it holds 1592; 1593: the masked one unless
// it holds 1594).
constexpr uint32_t kRadialBlock = 602, kRadialSampleBlock = 603, kFilterMaskTexture = 758;
constexpr uint32_t kRadialSumSlot = 1591, kRadialMaskSlot = 1593;
// The shadow maps' variance blur: technique, blocks, the pass parameter and
// its second-pass variant.
constexpr uint32_t kShadowBlurTechnique = 0x943858D6u, kShadowBlurBlock = 463, kShadowBlurTapBlock = 610;
constexpr uint32_t kShadowBlurSlot = 0x647, kShadowBlurSecond = 0x64B;

// The scene captures: the cube technique, its face quad, block and textures.
constexpr uint32_t kCaptureCubeTechnique = 0x546248DAu, kCubeFaceFormat = 0x50217042u, kCaptureCubeBlock = 618;
constexpr uint32_t kCaptureCubeSource = 742, kCaptureCubeNewer = 835;
// The dual-paraboloid capture's conversion: technique, quad, level block, the two images.
constexpr uint32_t kParaboloidTechnique = 0x3D37B8CBu, kParaboloidQuadFormat = 0xB4229040u, kCaptureLevelBlock = 323;
constexpr uint32_t kParaboloidUpper = 819, kParaboloidLower = 820;
// The texture blend: technique, quad layout, factor block; the plain
// pass's two sources and the cube pass's.
constexpr uint32_t kTextureBlendTechnique = 0x781088E0u, kTextureBlendFormat = 0xFA33504Eu, kTextureBlendBlock = 686;
constexpr uint32_t kBlendPlainSources[2] = {0x360, 0x361}, kBlendCubeSources[2] = {0x35E, 0x35F};

// The projection texture: its pixel program in the screen technique's slot
// 1063, its block, the box's layout (clip x, y and a colour word), the
// projected texture and the scene's readable depth.
constexpr uint32_t kProjectionProgram = 1953, kProjectionBlock = 685, kProjectionBoxFormat = 0x30D3B007u;
constexpr uint32_t kProjectionImage = 741, kProjectionDepth = 743;
// The system technique's pass that writes a depth target into alpha.
constexpr uint32_t kDepthToAlphaPass = 18;

// The shadow maps' mip chain: the down-sample technique and its source-level block.
constexpr uint32_t kShadowDownSample = 0x753AD650u, kMipSourceBlock = 323;
// The tone map's read-back block; the screen technique's program slot and
// the average program the tone map selects in it.
constexpr uint32_t kToneMapReadBlock = 617, kFilterProgramSlot = 464, kFilterAverage = 329;
// The colour grade's programs in the screen technique's pixel slot, its
// blocks and its curves' row.
constexpr uint32_t kFilterPixelSlot = 1063, kGradePlain = 1604, kGradeCurved = 1605, kGradeRow = 1606;
constexpr uint32_t kGradeCurveBlock = 465, kGradeMatrixBlock = 607, kGradeGammaBlock = 608, kGradeWeightBlock = 609;
constexpr uint32_t kGradeToneMap = 834;
constexpr uint32_t kBloomBlock = 612, kBloomTapBlock = 613, kBloomLevel3 = 759;
// The depth of field's programs in slot 1063, its block and blurred picture.
constexpr uint32_t kDofPrepare = 1658, kDofComposite = 1660, kDofBlock = 619, kDofBlurred = 836;

// The periphery filters: the fish-eye's and the feedback's programs in slot
// 1063 and their blocks; the image plane's blocks and cube texture.
constexpr uint32_t kFishEyeProgram = 1603, kFeedbackProgram = 1599, kFishEyeBlock = 606, kFilterClampBlock = 463;
constexpr uint32_t kImagePlaneBlock = 615, kImageCubeBlock = 319, kImageCubeTexture = 742;
// The test view: the system technique's pass of its composite and the four
// fragments' slots; the combine's program in slot 1063.
constexpr uint32_t kYuvCompositePass = 7, kYuvCombineProgram = 1068;
constexpr uint32_t kYuvFragmentSlots[4] = {741, 743, 746, 745};

// The blur's masked reduction and final programs in slot 1063 and its mask blocks.
constexpr uint32_t kBlurMasked = 1721, kBlurFinal = 1722, kBlurSphereBlock = 632, kBlurMaskBlock = 633;
// The television look's technique, block and textures, and its band's program in slot 1063.
constexpr uint32_t kTvTechnique = 0xF34E78D5u, kTvBlock = 605, kTvNoiseTexture = 832, kTvMaskTexture = 833;
constexpr uint32_t kTvBand = 1602;
constexpr uint32_t kHazeSourceProgram = 1639, kHazeInvertedProgram = 1640, kHazeDepthProgram = 1641, kHazeBlock = 616;
constexpr uint32_t kVolumeNoiseTexture = 744;
constexpr uint32_t kVolumeNoiseProgram = 1646, kVolumeNoiseBlock = 611;
constexpr uint32_t kEdgeDetectSlot = 1701, kEdgeColourDetect = 1702, kEdgeSmooth = 1703, kEdgeWideSmooth = 1704,
                   kEdgeWeightView = 1705, kEdgeBlock = 627;
// The outline: its programs in slot 1063 (detection, the stencil outline's
// one pass, the mask's copy, the filters, the composites), the detector,
// composite and fade slots and their objects, its two blocks.
constexpr uint32_t kOutlineDetect = 1434, kOutlineStencil = 1435, kOutlinePrepare = 1429;
constexpr uint32_t kOutlineFilterFirst = 1419, kOutlineFilterLast = 1428;
constexpr uint32_t kOutlineComposite = 1430, kOutlineCompositeHalf = 1431, kOutlineCompositePlain = 1433;
constexpr uint32_t kOutlineDetectorSlot = 1402, kOutlineCompositeSlot = 1409, kOutlineFadeSlot = 1397;
constexpr uint32_t kOutlineSettings = 553, kOutlineSwitches = 554;
// The motion blur's programs in slot 1063 (source, velocity, the four
// blurs) and its block; the bokeh's programs, its tap and count blocks.
constexpr uint32_t kMotionVelocity = 1378, kMotionSource = 1379, kMotionLast = 1383, kMotionBlock = 550;
constexpr uint32_t kBokehPrepare = 1686, kBokehFarComposite = 1688, kBokehNearComposite = 1689, kBokehNearDepth = 1690;
constexpr uint32_t kBokehGather = 1698, kBokehNearLayer = 1699, kBokehTapBlock = 625, kBokehCountBlock = 626;
// The light shafts: their variant in slot 464, slots and programs, blocks.
constexpr uint32_t kRaysVariant = 327, kRaysGraySlot = 1706, kRaysCutSlot = 1708, kRaysBlock = 629, kRaysSamples = 628;
// The primitive system's techniques and the vertex layouts of its geometry kinds.
constexpr uint32_t kPrimTechniqueFirst = 0x1AE, kPrimTechniqueLast = 0x1CD;
// Slot 1729, the main texture's function: 1731-1734 with a texture.
constexpr uint32_t kPrimTextureSlot = 1729, kPrimTexturedFirst = 1731, kPrimTexturedLast = 1734;
// Slot 1828, the output mode: 1829-1831 for the world kinds, itself for the
// screen kinds. Slot 1872, the screen layout: 1873-1875 for layouts 1-3.
constexpr uint32_t kPrimOutputSlot = 1828, kPrimScreenLayoutSlot = 1872;
// Block 636's first register: the viewport's (1 / width, -1 / height) and its half-pixel offset.
constexpr uint32_t kPrimViewBlock = 636;
// Slot 1812, the sprite kind's function: 1813 for move type 0's sprite
// vertex (corner bytes), 1814 for move type 20's (corner words). Block 637
// holds the main texture's (1 / width, 1 / height, 0, 0).
constexpr uint32_t kPrimSpriteSlot = 1812, kPrimSpriteBytes = 1813, kPrimSpriteWords = 1814;
// The cloud billboards' function in the sprite slot, and where their corner
// fields begin in the chunk vertex.
constexpr uint32_t kPrimCloudBillboards = 1817, kPrimCloudField = 12;
// The world-space clouds' function (corners placed by the cloud), where
// their alpha word and texels begin.
constexpr uint32_t kPrimCloudWorld = 1816, kPrimCloudWorldField = 20;
// The cloud batch's lighting block (sun direction, ranges, two colours,
// three sun weights), seven registers.
constexpr uint32_t kCloudLightBlock = 646;
// 1815: the world ribbons (kind 2), whose two vertices of a point share its
// place. Slot 1808, their coordinates: 1810 texels, 1809 distances stored
// as 256 x value - 32767.
constexpr uint32_t kPrimWorldRibbon = 1815, kPrimCoordSlot = 1808, kPrimDistanceCoords = 1809;
constexpr uint32_t kPrimTexelBlock = 637;
// Slot 1876, the screen kind's function: 1877 for ribbons (kind 10), 1878
// and 1879 for quads (kind 13). Their vertices hold texels, as sprites do.
constexpr uint32_t kPrimScreenKindSlot = 1876, kPrimScreenTexelFirst = 1877, kPrimScreenTexelLast = 1879;
// The vertex at byte 24 of the primitive vertex: where the sprite's corner code lies.
constexpr uint32_t kPrimSpriteField = 24;
// The GPU particle vertex's size word, where its sprite fields begin.
constexpr uint32_t kParticleSpriteField = 16;
// The light slots setupLocalLights binds: slot i's function in 1145 + i
// (1161 no light, 1162-1186 the light shaders), its constants in block 477 + i;
// the ambient term setupAmbientLight writes in block 473.
constexpr uint32_t kLightSlot = 1145, kLightBlock = 477, kAmbientBlock = 473;
// The block of a model's world matrix, its three columns.
constexpr uint32_t kModelWorldBlock = 319;
// A model's ambient-mask weights, one register.
constexpr uint32_t kModelAmbientMaskBlock = 586;
// Slot 1107, the vertex transform: 1109-1114 for the skinned kinds, whose
// joints' matrices (three columns each, joint 0 first) the joint palette
// entry 470 points at.
constexpr uint32_t kVertexTransformSlot = 1107, kSkinnedFirst = 1109, kSkinnedLast = 1114;
constexpr uint32_t kJointPalette = 470;
// A model material's colour (block 504, white unless a draw writes it: the
// effect model draws do) and the draw's alpha (block 540: a model's
// transparency, an effect model's alpha), in pixel registers of their own.
constexpr uint32_t kMaterialColourBlock = 504, kDrawAlphaBlock = 540, kModelColourReg = 140;
// The height-grid surfaces' technique and their texture slot.
constexpr uint32_t kSimMeshTechnique = 0xB34678BF, kSimMeshTexture = 0x8C3;
// The light shaft's technique, blocks and texture slots.
constexpr uint32_t kGrassTechnique = 3200;   // the grass units' own technique
constexpr uint32_t kPaintedGrassTechnique = 3350;   // painted grass's
constexpr uint32_t kLightShaftTechnique = 0x5A1F38C6, kLightShaftBlock = 2248, kLightShaftPlaneBlock = 2251,
                   kLightShaftCookie = 2254, kLightShaftDepth = 2256;
// The wave-sum water's technique and its texture slot.
constexpr uint32_t kWaveSumTechnique = 0x6F49F8E8, kWaveSumTexture = 0x8EA;

// A target encoded as depth (the readable depth's colour view, the
// pre-pass copies' target, the water's depth image).
bool depthTarget(const sShader2::MissRequest& r) {
    return r.mTargetCount < r.mWordCount && (r.mWords[r.mTargetCount] & 0xF) == kEncodeDepth24;
}

bool isMaterialTechnique(uint32_t technique) {
    for (uint32_t t : shobj::kMaterialTechniques)
        if (technique == t) return true;
    return false;
}
constexpr uint32_t kNoLightFunction = 1161, kLastLightFunction = 1186;
// The lit role's kind word of a light function; 0 for none.
uint32_t lightKindOf(uint32_t function) {
    if (function >= 1162 && function <= 1165) return LIGHT_INFINITE;
    if (function >= 1166 && function <= 1169) return LIGHT_POINT;
    if (function >= 1170 && function <= 1173) return LIGHT_POINT | kLightRange;
    if (function >= 1174 && function <= 1177) return LIGHT_SPOT;
    if (function >= 1178 && function <= 1181) return LIGHT_SPOT | kLightRange;
    if (function == 1182) return LIGHT_CAPSULE;
    if (function >= 1183 && function <= 1186) return LIGHT_CUBOID;
    return 0;
}
bool isPrimLayout(uint32_t layout) {
    for (uint32_t h : {0x814BA049u, 0x55CE2048u, 0xCCC74046u, 0x28185047u, 0x64435044u, 0xED029045u})
        if (shaderIndex(layout) == (h & 0xFFF) && layout) return true;
    return false;
}

struct Words {
    const sShader2& s;
    const sShader2::MissRequest& r;
    // The function's own name is a word of the key.
    bool has(uint32_t index) const {
        const uint32_t part = shaderNamePart(s.handleOfIndex(index));
        for (uint32_t i = 0; i < r.mWordCount; ++i)
            if (shaderNamePart(r.mWords[i]) == part) return true;
        return false;
    }
    // Slot `slot` holds function `source`: cDraw::selectDefault keys it by
    // both names, so the word is read at its own slot (two slot pairs can
    // give one word). A slot holding itself leaves no word.
    bool bound(uint32_t slot, uint32_t source) const {
        const uint32_t part = (s.getNameHash(source) ^ s.getNameHash(slot)) << 12;
        for (uint32_t i = 0; part && i < r.mWordCount; ++i)
            if (r.mSlots[i] == slot && shaderNamePart(r.mWords[i]) == part) return true;
        return false;
    }
    // A parameter (a texture, a block) at `slot` is part of the key: it is bound.
    bool holds(uint32_t slot) const {
        for (uint32_t i = 0; i < r.mWordCount; ++i)
            if (r.mSlots[i] == slot && r.mWords[i]) return true;
        return false;
    }
    // The depth readers' option for the texture bound at `slot`: a texture
    // of the depth-stencil format decodes the depth its colour texture packs
    // (the readable depth, written with the depth encoding). A slot whose
    // word is no part of the key (the filters' depth, 743) can only hold the
    // readable depth: packed as well, or its red byte alone is read, 1/255
    // steps of depth (a true depth format reads as itself either way).
    uint32_t depthOption(uint32_t slot) const {
        bool keyed = false;
        for (uint32_t i = 0; i < r.mWordCount; ++i) {
            if (r.mSlots[i] != slot || !r.mWords[i]) continue;
            if ((r.mWords[i] & 0xFF) == kDecodeDepth24) return kDepth24;
            keyed = true;
        }
        return keyed ? 0u : kDepth24;
    }
    bool boundAny(uint32_t slot, uint32_t first, uint32_t last) const {
        for (uint32_t f = first; f <= last; ++f)
            if (bound(slot, f)) return true;
        return false;
    }
    // The stream format in slot 0 of the key.
    uint32_t format() const {
        for (uint32_t f : {shobj::kScreenQuadFormat, shobj::kQuadFormat, shobj::kGuiVertexFormat})
            for (uint32_t i = 0; i < r.mWordCount && i < 4; ++i)
                if (r.mWords[i] == (shaderNamePart(s.handleOfIndex(shaderIndex(f))) | 0)) return f;
        return 0;
    }
    // The input layout in slot 0 of the key, whatever it is.
    uint32_t anyFormat() const {
        if (!r.mWordCount || (r.mWords[0] & 0xFFF) != 0) return 0;
        for (uint32_t i = 1; i < s.getObjectCount(); ++i) {
            const ShaderObject* o = s.getObject(i);
            if (o && o->mKind == ShaderObject::KIND_INPUT_LAYOUT && shaderNamePart(s.handleOfIndex(i)) == r.mWords[0])
                return s.handleOfIndex(i);
        }
        return 0;
    }
    // The function bound in the screen-operation slot, when one is.
    uint32_t screenFunction() const {
        if (has(kDacCopy) || bound(kScreenCopy, kDacCopy)) return kDacCopy;
        for (uint32_t f = kFrameCacheFirst; f <= kFrameCacheLast; ++f)
            if (has(f) || bound(kScreenCopy, f)) return f;
        if (has(kScreenCopy)) return kScreenCopy;
        return 0;
    }
};

// The key's word after the encoding word: the bound colour targets are sRGB.
bool targetsSrgb(const sShader2::MissRequest& r) {
    const uint32_t at = r.mTargetCount + 1;
    return at < r.mWordCount && r.mWords[at] != 0;
}
bool readsAsStored(const std::vector<ShadeEntry>& ps) {
    for (const ShadeEntry& e : ps)
        if (e.role == TEXTURE0 && (e.value & kTexAsStored)) return true;
    return false;
}

// The engine declares a layout as runs of one element type cut into
// elements whose usages follow their order (position, normal, tangent, ...),
// so a field may start inside an element or run on into the next. A program
// declares those elements (register k for element k) and reads each field
// where it landed.
struct LayoutInputs {
    std::vector<ShadeInput> dcls;
    bool ok = false;
    // IN_* value for the named field (position, colour, texcoord, normal),
    // or 0 when the layout has no such field.
    uint32_t reg[4] = {}, value[4] = {};
};

bool sameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) != *b) return false;
    return *a == *b;
}

uint32_t elementBytes(uint8_t declType, uint32_t* componentBytes) {
    static const uint8_t kSize[17] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    static const uint8_t kComponent[17] = {4, 4, 4, 4, 1, 1, 2, 2, 1, 2, 2, 2, 2, 1, 1, 2, 2};
    if (declType > 16) return 0;
    *componentBytes = kComponent[declType];
    return kSize[declType];
}

LayoutInputs layoutInputs(const sShader2& s, uint32_t layout) {
    LayoutInputs out;
    const ShaderObject* o = s.getObject(shaderIndex(layout));
    if (!o || o->mKind != ShaderObject::KIND_INPUT_LAYOUT || !o->mpElements) return out;
    const nDraw::InputLayout l(o->mpElements, o->mElementCount);
    for (uint32_t k = 0; k < l.mElementCount; ++k)
        out.dcls.push_back({k, l.mElements[k].Usage, l.mElements[k].UsageIndex});
    static const char* const kFields[4] = {"POSITION", "COLOR", "TEXCOORD", "NORMAL"};
    for (uint32_t f = 0; f < 4; ++f)
        for (uint32_t i = 0; i < o->mElementCount; ++i) {
            if (!o->mpElementNames || !o->mpElementNames[i] || !sameName(o->mpElementNames[i], kFields[f])) continue;
            const uint32_t w = o->mpElements[2 * i + 1];
            const uint32_t at = (w >> 22) & 0x1FF, comps = (w >> 11) & 0x7F;
            for (uint32_t k = 0; k < l.mElementCount; ++k) {
                uint32_t cb = 1;
                const uint32_t bytes = elementBytes(l.mElements[k].Type, &cb);
                if (at < l.mElements[k].Offset || at >= l.mElements[k].Offset + bytes) continue;
                const uint32_t first = (at - l.mElements[k].Offset) / cb;
                const uint32_t n = comps < 1 ? 1 : comps > 4 ? 4 : comps;
                out.reg[f] = k;
                out.value[f] = plat::gfx::shade::inputValue(first + n > 4 && k + 1 >= l.mElementCount ? 4 - first : n,
                                                            first);
                break;
            }
        }
    out.ok = out.value[0] != 0;
    return out;
}

// The register of the layout's element holding byte `at`, or -1.
int elementAt(const sShader2& s, uint32_t layout, uint32_t at) {
    const ShaderObject* o = s.getObject(shaderIndex(layout));
    if (!o || o->mKind != ShaderObject::KIND_INPUT_LAYOUT || !o->mpElements) return -1;
    const nDraw::InputLayout l(o->mpElements, o->mElementCount);
    for (uint32_t k = 0; k < l.mElementCount; ++k) {
        uint32_t cb = 1;
        const uint32_t bytes = elementBytes(l.mElements[k].Type, &cb);
        if (at >= l.mElements[k].Offset && at < l.mElements[k].Offset + bytes) return int(k);
    }
    return -1;
}

// Programs: the vertex stage by stream format, the pixel stage by rule.
struct KeyBuilder {
    explicit KeyBuilder(const sShader2& shaders) : s(shaders) {}

    const sShader2& s;
    bool layoutOk = true;
    SpkgProgram p;
    std::vector<uint32_t> vsSamplers, vsWords, psSamplers, psFloats;
    // A soft body's target: its positions come from the simulated state at
    // each vertex's index, already in the world.
    bool softPositions = false;
    std::vector<ShadeEntry> vs, ps;
    std::vector<ShadeInput> inputs;
    std::vector<ShadeSampler> samplers;

    uint32_t handle(uint32_t object) {
        for (uint32_t i = 0; i < p.handles.size(); ++i)
            if (p.handles[i] == object) return i;
        p.handles.push_back(object);
        return uint32_t(p.handles.size() - 1);
    }
    void sampler(uint32_t reg, uint32_t texture, uint32_t state) {
        psSamplers.push_back(reg | handle(state) << 12 | handle(texture) << 22);
        samplers.push_back({reg, 2});
    }
    void psConstant(uint32_t reg, uint32_t block, uint32_t count = 1) {
        psFloats.push_back(handle(block) << 1 | reg << 16 | count << 24);
    }
    void vsConstant(uint32_t reg, uint32_t block, uint32_t count) {
        vsWords.push_back(handle(block) << 1 | reg << 16 | count << 24);
    }

    // GUI modes 0-4: the vertex in pixels through the world matrix and the
    // projection, texel coordinates scaled by the texture rectangle block;
    // the colour transform, saturation and the mask texture on every mode.
    // The dcl tokens and the input entries of the layout's fields.
    std::vector<ShadeEntry> fetch(uint32_t layout) {
        const LayoutInputs li = layoutInputs(s, layout);
        layoutOk = li.ok;
        inputs = li.dcls;
        std::vector<ShadeEntry> e;
        const uint32_t roles[3] = {IN_POSITION, IN_COLOR, IN_TEX0};
        for (uint32_t f = 0; f < 3; ++f)
            if (li.value[f]) e.push_back({roles[f], li.reg[f], li.value[f], {}});
        return e;
    }
    void gui(uint32_t mode, uint32_t layout) {
        using namespace shobj;
        p.layouts[0] = layout;
        vsConstant(0, kGuiWorld, 4);
        vsConstant(4, kGuiProjection, 4);
        vsConstant(8, kGuiTexRect, 2);
        vs = fetch(layout);
        vs.insert(vs.end(), {{MATRIX0, 0, 0, {}}, {MATRIX1, 4, 0, {}}, {TEX0_TRANSFORM, 9, 0, {}},
                             {VS_OPTIONS, 0, kHalfPixel | (mode == 2 ? kTex1Position : 0u), {}}});
        psConstant(0, kGuiColor, 2);
        psConstant(2, kGuiColorMode, 2);
        psConstant(5, kGuiMaskTextureBlock, 1);
        ps = {{COLOR_SCALE, 0, 0, {}}, {COLOR_OFFSET, 1, 0, {}}, {COLOR_MODE, 2, 0, {}},
              {SATURATION, 3, 0, {}},  {MASK_FLAG, 5, 0, {}}};
        if (mode == 1 || mode == 2) {
            sampler(0, kGuiTexture, kGuiSamplerSlot);
            ps.push_back({PS_BASE, 0, BASE_TEXTURE_COLOR, {}});
            ps.push_back({TEXTURE0, 0, 0, {}});
        } else {
            // Vertex colour only; the clear variants draw colour 0 through it.
            ps.push_back({PS_BASE, 0, BASE_VERTEX_COLOR, {}});
        }
        if (mode == 2) {
            // The overlay on the second stage, down each line from its top.
            sampler(1, kGuiTexture2, kGuiSamplerSlot2);
            psConstant(4, kGuiGradation, 1);
            ps.push_back({TEXTURE1, 1, SECOND_GRADATION, {}});
            ps.push_back({GRADATION, 4, 0, {}});
        }
        sampler(2, kGuiMaskTexture, kPointClampSampler);
        ps.push_back({MASK_TEXTURE, 2, 0, {}});
    }

    void vertexStage(uint32_t format) {
        if (format == shobj::kScreenQuadFormat || format == shobj::kQuadFormat) {
            p.layouts[0] = format;
            vs = fetch(format);
            vs.push_back({VS_OPTIONS, 0, kHalfPixel, {}});
        } else {
            meshStage(format, PLACE_NONE);
        }
    }
    // Anything 3D: a mesh through the view-projection block; a model that
    // draws through its world matrix (the world transform selected) is
    // moved by the columns of its world block first, a skinned one by its
    // first joint's matrix in the palette (a stream without joint indices
    // puts every vertex on that joint).
    enum Placement { PLACE_NONE, PLACE_WORLD, PLACE_JOINT };
    // The model materials' colour and alpha over whatever the row made.
    void modelColour() {
        psConstant(kModelColourReg, kMaterialColourBlock, 1);
        psConstant(kModelColourReg + 1, kDrawAlphaBlock, 1);
        ps.push_back({MODEL_COLOR, kModelColourReg, 0, {}});
    }
    void meshStage(uint32_t format, Placement placed) {
        p.layouts[0] = format;
        vs = fetch(format);
        if (softPositions) {
            vsSamplers.push_back(0u | handle(kPointClampSampler) << 12 | handle(shobj::kSoftBodyDrawState) << 22);
            vs.push_back({VTF_POSITION, 0, 0, {}});
            placed = PLACE_NONE;
        }
        if (placed != PLACE_NONE) {
            vsConstant(8, placed == PLACE_JOINT ? kJointPalette : kModelWorldBlock, 3);
            vs.push_back({WORLD_COLUMNS, 8, 0, {}});
        }
        vs.push_back({MATRIX0, 4, 0, {}});
        vsWords.push_back(handle(shobj::kViewProj) << 1 | 4u << 16 | 4u << 24);
    }
    // The swinging models: a swing stream layout in stream 1 with the winds
    // on (slot 1046 not at its no-swing value) adds the swing option, the
    // stream's weights, the record block (541, or 542 when the after-swing
    // records ride along: three stages counted at slot 1322) and the
    // grass-wind block.
    static constexpr uint32_t kSwingVs = 200, kSwingInput = 15;
    void swing(const Words& w) {
        uint32_t layout = 0;
        for (uint32_t i = 0; i < w.r.mTargetCount && i < w.r.mWordCount; ++i)
            for (uint32_t h : {cSwingModel::kFormatPlain1, cSwingModel::kFormatMode1})
                if (w.r.mWords[i] == (shaderNamePart(h) | 1u)) layout = h;
        if (!layout || w.bound(cSwingModel::kNoSwingSlot, cSwingModel::kNoSwingSlot + 1)) return;
        const LayoutInputs li = layoutInputs(s, layout);
        if (li.dcls.empty()) return;
        p.layouts[1] = s.handleOfIndex(shaderIndex(layout));
        // The declaration numbers a later stream's elements on by 4 a stream.
        inputs.push_back({kSwingInput, li.dcls[0].usage, li.dcls[0].index + 4});
        const bool two = w.bound(cSwingModel::kStageCount, 1341);
        vsConstant(kSwingVs, two ? cSwingModel::kTwoRecordBlock : cSwingModel::kOneRecordBlock, two ? 4 : 2);
        vsConstant(kSwingVs + 4, 462, 25);
        vs.push_back({SWING_WEIGHT, kSwingInput, 2, {}});
        vs.push_back({SWING, kSwingVs, two ? uint32_t(kSwingTwo) : 0u, {}});
    }
    // Whether the draw took the light slots (setupLocalLights binds all eight).
    static bool takesLights(const Words& w) {
        for (uint32_t i = 0; i < kMaxLightSlots; ++i)
            if (w.boundAny(kLightSlot + i, kNoLightFunction, kLastLightFunction)) return true;
        return false;
    }
    // A mesh with normals under the light slots: the lit role, its light
    // slots in their order, then the ambient term. False (nothing changed)
    // for a layout without normals.
    bool litMesh(const Words& w, uint32_t layout) {
        const LayoutInputs li = layoutInputs(s, layout);
        if (!li.value[3]) return false;
        vertexStage(layout);
        vs.push_back({IN_NORMAL, li.reg[3], li.value[3], {}});
        vs.push_back({VS_OPTIONS, 0, kWorldAttrs, {}});
        ps = {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}};
        const uint32_t next = lights(w);
        // With the scene's ambient mask: its channels weighed by the model's block.
        if (w.holds(shobj::kModelAmbientMaskTexture)) {
            sampler(0, shobj::kModelAmbientMaskTexture, kPointClampSampler);
            psConstant(next, kModelAmbientMaskBlock, 1);
            ps.push_back({AMBIENT_MASK, 0, 0, {}});
            ps.push_back({AMBIENT_MASK_CHANNEL, next, 0, {}});
        }
        fog(w);
        return true;
    }
    // The light slots the draw bound, in their order, then the ambient term,
    // from pixel register 0; the register after the ambient block.
    uint32_t lights(const Words& w) {
        uint32_t reg = 0;
        for (uint32_t i = 0; i < kMaxLightSlots; ++i)
            for (uint32_t f = kNoLightFunction + 1; f <= kLastLightFunction; ++f) {
                const uint32_t kind = lightKindOf(f);
                if (!kind || !w.bound(kLightSlot + i, f)) continue;
                psConstant(reg, kLightBlock + i, 12);
                ps.push_back({LIGHT_SLOT, reg, kind, {}});
                reg += 12;
                break;
            }
        psConstant(reg, kAmbientBlock, 9);
        ps.push_back({AMBIENT_SH, reg, 0, {}});
        return reg + 9;
    }
    // The directional shadows. In the caster pass (the caster slot holds
    // the directional caster) a mesh writes the light's depth and its
    // square: a one-float map keeps the first, a two-channel map both.
    static constexpr uint32_t kShadowCasterSlot = 0x629, kShadowCasterVariant = 0x62A, kShadowCasterBlock = 562;
    static constexpr uint32_t kShadowReg = 106, kShadowSampler = 6;
    // The shadow's light block (position, 1 / range; a point's distance bias).
    static constexpr uint32_t kShadowLightBlock = 557;
    // The local lights' caster variant writes the same depth and square.
    static constexpr uint32_t kLocalCasterVariant = 0x62B;
    static bool castsShadow(const Words& w) {
        return w.bound(kShadowCasterSlot, kShadowCasterVariant) || w.bound(kShadowCasterSlot, kLocalCasterVariant);
    }
    void shadowCaster(uint32_t layout, bool skinned, bool quadFormat) {
        meshStage(layout, !quadFormat ? PLACE_NONE : skinned ? PLACE_JOINT : PLACE_WORLD);
        // The caster block's depth bias (block 562) moves the written depth away.
        psConstant(0, kShadowCasterBlock, 1);
        ps = {{SHADOW_CASTER, 0, SHADOW_VARIANCE | kShadowCasterBias, {}}};
    }
    // A lit mesh with a shadow map bound: the receivers' block and the
    // camera's view rows, the map, the infinite light's slot scaled; the
    // receive parameters say the cascades and the filter.
    // The light slot of the program's infinite light; -1 without one.
    int infiniteSlot() const {
        int n = 0;
        for (const ShadeEntry& e : ps)
            if (e.role == LIGHT_SLOT) {
                if ((e.value & 0xFF) == LIGHT_INFINITE) return n;
                ++n;
            }
        return -1;
    }
    // The slot a light mask darkens: the infinite light's, or without one
    // the first spot light's, then the first point light's (a scene lit by
    // its local lights alone gets their shadows); -1 without any.
    int maskedSlot() const {
        const int sun = infiniteSlot();
        if (sun >= 0) return sun;
        for (uint32_t kind : {uint32_t(LIGHT_SPOT), uint32_t(LIGHT_POINT)}) {
            int n = 0;
            for (const ShadeEntry& e : ps)
                if (e.role == LIGHT_SLOT) {
                    if ((e.value & 0xFF) == kind) return n;
                    ++n;
                }
        }
        return -1;
    }
    // The receive parameters' cascades and filter as the receive role's options.
    static uint32_t receiveOptions(const Words& w) {
        // A point light's receivers: the cube's atlas, its filter by the
        // cube filter parameter.
        static constexpr uint32_t kCubeFilterSlot = 0x5BE;
        if (w.bound(0x5C6, 0x5D8)) {
            if (w.bound(kCubeFilterSlot, 0x5C2)) return kShadowCube | kShadowVariance;
            if (w.bound(kCubeFilterSlot, 0x5C0) || w.bound(kCubeFilterSlot, 0x5C1)) return kShadowCube | kShadowPcf;
            return kShadowCube;
        }
        uint32_t value = 0;
        for (uint32_t p1 : {0xE253F5C8u, 0x8C9305CAu, 0xF47545D2u, 0x4C1725CEu, 0x22D7D5D0u, 0x5A3195D4u})
            if (w.bound(0x5C6, p1 & 0xFFF)) value |= kShadowCascades3;
        if (w.bound(0x5AE, 0x5B3) || w.bound(0x5AE, 0x5B6)) value |= kShadowPcf;
        for (uint32_t p5 : {0x1D5CC5B9u, 0x768765BAu})
            if (w.bound(0x5AE, p5 & 0xFFF)) value |= kShadowVariance;
        for (uint32_t p1 : {0xF47545D2u, 0x5A3195D4u})
            if (w.bound(0x5C6, p1 & 0xFFF)) value |= kShadowVariance;
        return value;
    }
    // A spot light's receivers (the local receive at P3, one map): their
    // block's first row is the light's range, not a view depth.
    static bool localReceive(const Words& w, uint32_t value) {
        static constexpr uint32_t kLocalReceiveSlot = 0x5C3, kLocalReceive = 0x5C4;
        return w.bound(kLocalReceiveSlot, kLocalReceive) && !(value & (kShadowCube | kShadowCascades3));
    }
    void shadowReceive(const Words& w) {
        if (!w.holds(shobj::kShadowMapTexture)) return;
        const int slot = maskedSlot();
        if (slot < 0) return;
        receiveBlocks(uint32_t(slot) | receiveOptions(w), w);
    }
    void receiveBlocks(uint32_t value, const Words& w) {
        psConstant(kShadowReg, 564, 22);
        psConstant(kShadowReg + 22, shobj::kCameraMatrices, 4);
        if (value & kShadowCube) psConstant(kShadowReg + 26, kShadowLightBlock, 2);
        sampler(kShadowSampler, shobj::kShadowMapTexture, kPointClampSampler);
        ps.push_back({SHADOW_RECEIVE, kShadowReg, value, {}});
        ps.push_back({SHADOW_MAP, kShadowSampler, 0, {}});
        if (localReceive(w, value)) ps.push_back({SHADOW_LOCAL, 0, 0, {}});
    }
    // The receive pass of a view with a light mask (the receive technique,
    // the map, the mask the model names): the mesh at its world place writes
    // the darkening of the shadow into the mask.
    static constexpr uint32_t kReceiveTechnique = 0x8CA, kLightMaskTexture = 795, kLightMaskVariantSlot = 1221;
    static constexpr uint32_t kLightMaskSampler = 7;
    // Inside the water's reflection and refraction passes (slot 1304 holds
    // 1921) a model drops its pixels nearer than the water's depth (857),
    // the packed depth of the water's depth image (a depth-stencil texture
    // would still read as its depth). None bound: nothing dropped.
    static constexpr uint32_t kWaterClipSlot = 1304, kWaterClipSelection = 1921, kWaterDepthTexture = 857;
    static constexpr uint32_t kWaterClipSampler = 9;
    void waterClip(const Words& w) {
        if (!w.bound(kWaterClipSlot, kWaterClipSelection)) return;
        sampler(kWaterClipSampler, kWaterDepthTexture, kPointClampSampler);
        ps.push_back({WATER_CLIP, kWaterClipSampler, kDepth24, {}});
    }
    // Inside a hemisphere pass of the dual-paraboloid capture (slot 913
    // holds 1506) a mesh goes through the camera's view alone and then the
    // paraboloid warp with the depth terms of block 578.
    static constexpr uint32_t kParaboloidSlot = 913, kParaboloidWarp = 1506, kParaboloidDepth = 578;
    static constexpr uint32_t kParaboloidReg = 16;
    void paraboloidWarp(const Words& w) {
        if (!w.bound(kParaboloidSlot, kParaboloidWarp)) return;
        const uint32_t viewProj = handle(shobj::kViewProj) << 1 | 4u << 16 | 4u << 24;
        for (uint32_t& word : vsWords)
            if (word == viewProj) word = handle(shobj::kCameraMatrices) << 1 | 4u << 16 | 4u << 24;
        vsConstant(kParaboloidReg, kParaboloidDepth, 1);
        vs.push_back({PARABOLOID_WARP, kParaboloidReg, 0, {}});
    }
    static bool receivesIntoMask(const Words& w, const sShader2::MissRequest& r) {
        return r.mTechnique == kReceiveTechnique && w.holds(shobj::kShadowMapTexture) && w.holds(kLightMaskTexture);
    }
    void maskReceiver(const Words& w, uint32_t layout) {
        vertexStage(layout);
        vs.push_back({VS_OPTIONS, 0, kWorldAttrs, {}});
        ps.clear();
        receiveBlocks(kShadowToMask | receiveOptions(w), w);
    }
    // The deferred shadow's screen strip (the receive technique over
    // position-only vertices, its deferred variant): the shadow of the scene
    // point under each pixel, from the scene's depth and the camera block,
    // into the mask.
    static constexpr uint32_t kDeferredVariantSlot = 0x5C3, kDeferredVariant = 0x784;
    static bool receivesDeferred(const Words& w, const sShader2::MissRequest& r) {
        return r.mTechnique == kReceiveTechnique && w.anyFormat() == shobj::kPositionFormat &&
               w.bound(kDeferredVariantSlot, kDeferredVariant) && w.holds(shobj::kShadowMapTexture);
    }
    void deferredReceiver(const Words& w) {
        p.layouts[0] = shobj::kPositionFormat;
        vs = fetch(shobj::kPositionFormat);
        vs.push_back({VS_OPTIONS, 0, kHalfPixel, {}});
        ps.clear();
        psConstant(kShadowReg, 564, 22);
        psConstant(kShadowReg + 22, shobj::kCameraMatrices, 20);
        sampler(kShadowSampler, shobj::kShadowMapTexture, kPointClampSampler);
        sampler(0, shobj::kSceneDepthTexture, kPointClampSampler);
        ps.push_back({SHADOW_RECEIVE, kShadowReg, kShadowToMask | kShadowDeferred | receiveOptions(w), {}});
        ps.push_back({SHADOW_MAP, kShadowSampler, 0, {}});
        ps.push_back({MASK_DEPTH, 0, w.depthOption(shobj::kSceneDepthTexture), {}});
    }
    // A lit mesh of a view with a light mask: each light slot darkened by
    // the mask's channels of the model's shadow groups that its light takes
    // (the light block's group weights), so local lights' shadows of group
    // 1 fall on the local lights and an infinite light's of group 0 on it.
    void lightMask(const Words& w) {
        if (!w.holds(kLightMaskTexture) || maskedSlot() < 0) return;
        // The model's variant: group 0, group 1 or both (the same again for the second kind).
        static constexpr uint32_t kVariants[6] = {0x4C6, 0x4C7, 0x4C8, 0x4C9, 0x4CA, 0x4CB};
        uint32_t groups = kShadowMaskGroup0;
        for (uint32_t i = 0; i < 6; ++i)
            if (w.bound(kLightMaskVariantSlot, kVariants[i]))
                groups = i % 3 == 0 ? kShadowMaskGroup0 : i % 3 == 1 ? kShadowMaskGroup1 : kShadowMaskGroup0 | kShadowMaskGroup1;
        sampler(kLightMaskSampler, kLightMaskTexture, kPointClampSampler);
        ps.push_back({SHADOW_MASK, kLightMaskSampler, kShadowMaskLights | groups, {}});
    }
    // An ambient shadow's clip box, the device's mask volume: the corners
    // through registers 0-3 of its block, the volume's registers from 4,
    // the scene's depth and, for the textured edge, the shape.
    void ambientShadow(const Words& w) {
        using namespace shobj;
        const uint32_t layout = s.handleOfIndex(kAmbientShadowBox);
        p.layouts[0] = layout;
        vs = fetch(layout);
        vsConstant(0, kAmbientShadowBlock, 4);
        vs.push_back({MATRIX0, 0, 0, {}});
        psConstant(0, kAmbientShadowBlock, 10);
        const uint32_t edge = w.bound(kAmbientShadowEdgeSlot, shaderIndex(kAmbientShadowTextureEdge)) ? MASK_EDGE_TEXTURE
                              : w.bound(kAmbientShadowEdgeSlot, shaderIndex(kAmbientShadowSoftEdge))  ? MASK_EDGE_SOFT
                                                                                                       : MASK_EDGE_HARD;
        sampler(0, kAmbientShadowViewTexture, kPointClampSampler);
        ps = {{MASK_VOLUME, 4, edge, {}}, {MASK_DEPTH, 0, w.depthOption(kAmbientShadowViewTexture), {}}};
        if (edge == MASK_EDGE_TEXTURE) {
            sampler(1, kAmbientShadowShape, kLinearClampSampler);
            ps.push_back({MASK_SHAPE, 1, 0, {}});
        }
    }
    // The filters' screen quads: clip-space corners, texture coordinate 0,
    // and with the second format coordinate 1 (its element at byte 16).
    bool filterVertex(uint32_t layout) {
        const bool ex = layout == shobj::kFilterScreenFormatEx;
        if (!ex && layout != shobj::kFilterScreenFormat) return false;
        p.layouts[0] = layout;
        vs = fetch(layout);
        if (ex) {
            const int reg = elementAt(s, layout, 16);
            if (reg < 0) return false;
            vs.push_back({IN_TEX1, uint32_t(reg), inputValue(2), {}});
        }
        vs.push_back({VS_OPTIONS, 0, kHalfPixel, {}});
        return true;
    }

    // The fog a mesh took (its switch on, a colour row of the forward
    // function): the fog option at the vertex, the fog block and the camera
    // block's view rows after the other registers, and its blend at the
    // pixel, with the table when a curve gives its amount or its colours.
    // The sky's row: its aerial perspective from the sky fog block; the
    // scattering row: its extinction and in-scattering from its own block.
    // vreg: the first of the vertex stage's twelve fog registers.
    void fog(const Words& w, uint32_t vreg = kFogVertexReg) {
        using namespace shobj;
        if (!w.bound(kFogSwitch, kFogSwitchOn)) return;
        if (w.bound(kFogForwardFunction, kFogFunctionSky)) {
            vsConstant(vreg, kSkyFogConstants, 4);
            vsConstant(vreg + 4, kCameraMatrices, 8);
            vs.push_back({FOG_VERTEX, vreg, FOG_SKY, {}});
            psConstant(kFogPixelReg, kSkyFogConstants, 4);
            ps.push_back({FOG_PIXEL, kFogPixelReg, kFogSky, {}});
            return;
        }
        if (w.bound(kFogForwardFunction, kFogFunctionScattering)) {
            vsConstant(vreg, kScatteringConstants, 4);
            vsConstant(vreg + 4, kCameraMatrices, 8);
            vs.push_back({FOG_VERTEX, vreg, FOG_SCATTER, {}});
            psConstant(kFogPixelReg, kScatteringConstants, 4);
            ps.push_back({FOG_PIXEL, kFogPixelReg, kFogScatter, {}});
            return;
        }
        int row = -1;
        for (uint32_t i = 0; i < 6; ++i)
            if (w.bound(kFogForwardFunction, kFogForwardFunctionColour + i)) row = int(i);
        if (row < 0) return;
        static constexpr uint32_t kKinds[6] = {FOG_LINEAR, FOG_EXP, FOG_EXP2, FOG_EXP_FROM_START, FOG_EXP2_FROM_START,
                                               FOG_CURVE_TABLE};
        uint32_t kind = FOG_NONE, height = 0;
        for (uint32_t i = 0; i < 6; ++i)
            if (w.bound(kFogDistanceFunction, kFogDistanceFunction + 2 + i)) kind = kKinds[i];
        for (uint32_t k = 1; k <= 3; ++k)
            if (w.bound(kFogHeightFunction, kFogHeightFunction + 1 + k)) height = k;
        vsConstant(vreg, kFogConstants, 4);
        vsConstant(vreg + 4, kCameraMatrices, 8);
        vs.push_back({FOG_VERTEX, vreg, kind | height << 4 | (row & 1 ? kFogRange : 0u), {}});
        const uint32_t options = (kind == FOG_CURVE_TABLE ? kFogCurve : 0u) | (row >= 2 ? kFogColours : 0u);
        psConstant(kFogPixelReg, kFogConstants, 4);
        ps.push_back({FOG_PIXEL, kFogPixelReg, options, {}});
        if (options) {
            sampler(kFogSampler, kFogForwardTableTexture, kLinearClampSampler);
            ps.push_back({FOG_TABLE, kFogSampler, 0, {}});
        }
    }
    static constexpr uint32_t kFogVertexReg = 20, kFogPixelReg = 200, kFogSampler = 7;
    // The colour fog's screen pass takes its row and kinds from the fog
    // function and the distance and height functions as a mesh's fog does;
    // the scattering passes only the block.
    void fogScreen(const Words& w, uint32_t scatter) {
        using namespace shobj;
        vertexStage(kScreenQuadFormat);
        psConstant(0, kFogConstants, 4);
        psConstant(4, kCameraMatrices, 20);
        psConstant(24, kScatteringConstants, 5);
        sampler(0, kSceneDepthTexture, kPointClampSampler);
        uint32_t value = scatter;
        if (!scatter) {
            int row = -1;
            for (uint32_t i = 0; i < 6; ++i)
                if (w.bound(kFogFunction, kFogFunctionColour + i)) row = int(i);
            static constexpr uint32_t kKinds[6] = {FOG_LINEAR, FOG_EXP, FOG_EXP2, FOG_EXP_FROM_START, FOG_EXP2_FROM_START,
                                                   FOG_CURVE_TABLE};
            uint32_t kind = FOG_NONE, height = 0;
            for (uint32_t i = 0; i < 6; ++i)
                if (w.bound(kFogDistanceFunction, kFogDistanceFunction + 2 + i)) kind = kKinds[i];
            for (uint32_t k = 1; k <= 3; ++k)
                if (w.bound(kFogHeightFunction, kFogHeightFunction + 1 + k)) height = k;
            // The function none (no distance and no height kind): no fog.
            if (row < 0) kind = FOG_NONE, height = 0, row = 0;
            value = kind | height << 4 | (row & 1 ? kFogScreenRange : 0u) | (kind == FOG_CURVE_TABLE ? kFogCurve : 0u) |
                    (row >= 2 ? kFogColours : 0u);
        }
        ps = {{FOG_SCREEN, 0, value, {}}, {FOG_DEPTH, 0, w.depthOption(kSceneDepthTexture), {}}};
        if (value & (kFogCurve | kFogColours)) {
            sampler(1, kFogTableTexture, kLinearClampSampler);
            ps.push_back({FOG_TABLE, 1, 0, {}});
        }
    }

    // The sky's programs (the device's sky stages): the block is the sky's
    // constant group, the loop count and the view-projection rows.
    void skyBlock() {
        using namespace shobj;
        psConstant(0, kSkyConstants, 11);
        psConstant(11, kSkyLoopCount, 1);
        psConstant(12, kViewProj, 4);
    }
    void skyTexture(uint32_t slot, uint32_t texture) {
        sampler(slot, texture, kLinearClampSampler);
        ps.push_back({SKY_TEXTURE, slot, slot, {}});
    }
    // False (the reason in `why`) for a sky draw the device has no stage for.
    bool sky(const Words& w, const sShader2::MissRequest& r, uint32_t format, const char** why) {
        using namespace shobj;
        if (r.mTechnique == shaderIndex(kSkyBlurTechnique)) {
            // One direction of the cloud blur: the tap count, then the taps.
            if (format != kScreenQuadFormat) return *why = "a blur quad without the screen quad's format", false;
            vertexStage(format);
            psConstant(0, kBlurTapCount, 1);
            psConstant(1, kBlurTaps, 17);
            ps = {{SKY_STAGE, 0, SKY_BLUR | (w.bound(kBlurDirection, kBlurDirection + 2) ? kSkyVertical : 0u), {}}};
            skyTexture(SKY_TEX_SOURCE, kSkySourceTexture);
            return true;
        }
        const bool depth = r.mTechnique == shaderIndex(kSkyDepthTechnique);
        if (depth || r.mPass == 0 || r.mPass == 5) {
            // Full-target quads: texture coordinate 0 runs over the target.
            if (format != kScreenQuadFormat) return *why = "a sky quad without the screen quad's format", false;
            vertexStage(format);
            if (r.mPass == 5 && !depth) {
                psConstant(0, kStarrySkyRampConstants, 5);
                ps = {{SKY_STAGE, 0, SKY_RAMP, {}}};
                return true;
            }
            const bool mie = depth ? w.bound(kSkyDepthLayer, kSkyDepthLayer + 2) : w.bound(kSkyScatterLayer, kSkyScatterLayer + 2);
            const bool cloud = !depth && w.bound(kSkyScatterLayer, kSkyScatterLayer + 3);
            skyBlock();
            ps = {{SKY_STAGE, 0, (depth ? SKY_DEPTH : SKY_SCATTER) | (mie ? kSkyMie : cloud ? kSkyCloud : 0u), {}}};
            if (!depth) {
                skyTexture(SKY_TEX_DEPTH_R, kRayleighDepthTexture);
                skyTexture(SKY_TEX_DEPTH_M, kMieDepthTexture);
            }
            return true;
        }
        if (r.mPass >= 2 && r.mPass <= 4) {
            // The stars and the two discs: the sky's sprites, their texture
            // times their colour.
            const bool star = r.mPass == 4;
            const uint32_t layout = s.handleOfIndex(star ? kSkyStarFormat : kSkyDiscFormat);
            p.layouts[0] = layout;
            vs = fetch(layout);
            vsConstant(0, star ? kSkyStarConstants : kSkyDiscConstants, star ? 6 : 9);
            vs.push_back({SKY_SPRITE, 0, star ? SKY_STAR : r.mPass == 2 ? SKY_SUN : SKY_MOON, {}});
            if (!star) {
                vsConstant(12, kViewProj, 4);
                vs.push_back({MATRIX0, 12, 0, {}});
            }
            sampler(0, kSkySourceTexture, kLinearClampSampler);
            ps = {{PS_BASE, 0, BASE_TEXTURE_COLOR, {}}, {TEXTURE0, 0, 0, {}}};
            return true;
        }
        if (r.mPass != 1) return *why = "a sky pass past 5", false;
        // The dome: the grid's clip position, at the far plane's edge so that
        // only what the scene left empty takes it, and as texture coordinate 0.
        const uint32_t grid = s.handleOfIndex(kSkyGridFormat);
        const LayoutInputs li = layoutInputs(s, grid);
        p.layouts[0] = grid;
        vs = fetch(grid);
        vs.push_back({IN_TEX0, li.reg[0], inputValue(2), {}});
        vs.push_back({MATRIX0, 0, 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0.99999f, 1}});
        skyBlock();
        ps = {{SKY_STAGE, 0, SKY_DOME, {}}};
        skyTexture(SKY_TEX_SCATTER_R, kRayleighScatterTexture);
        skyTexture(SKY_TEX_SCATTER_M, kMieScatterTexture);
        skyTexture(SKY_TEX_RAMP, kStarrySkyColorTexture);
        skyTexture(SKY_TEX_CLOUD, kCloudScatterTexture);
        return true;
    }
    // A soft-body stage over the whole of its 64-wide target: the samplers
    // the stage reads (SoftBodyStages.h's layout) on the technique's texture
    // slots, its constants from its own block at c0.
    void softBody(uint32_t stage, uint32_t format) {
        namespace sb = plat::gfx::softbody;
        vertexStage(format);
        const uint32_t used = sb::samplersRead(stage);
        for (uint32_t reg = 0; reg < 16; ++reg)
            if (used >> reg & 1) sampler(reg, shobj::kSoftBodyTexture + reg, kPointClampSampler);
        const uint32_t rows = sb::blockRows(stage);
        if (rows) psConstant(0, shobj::kSoftBodyConstants + stage, rows);
        // The scene's winds for the box, in the block the grass draws take them from.
        constexpr uint32_t kGrassWindBlock = 462;
        if (stage == sb::STAGE_INTEGRATE) psConstant(rows, kGrassWindBlock, sb::kGrassWindRows);
        ps = {{SOFT_STAGE, 0, stage, {}}};
        // The anchor stage writes the anchor and its side at once.
        if (stage == sb::STAGE_ANCHOR) ps.push_back({OUTPUTS, 0, 3, {}});
    }
    // A soft body's depth-normal views (passes 0 and 1): the target's mesh
    // placed as its model draw places it, through the view's orthographic
    // matrix; each pixel the normal and the depth (SHADOW_DEPTH_NORMAL).
    void softView(const Words& w, uint32_t layout) {
        const bool skinned = w.boundAny(kVertexTransformSlot, kSkinnedFirst, kSkinnedLast);
        p.layouts[0] = layout;
        vs = fetch(layout);
        if (layout == shobj::kQuadFormat) {
            vsConstant(8, skinned ? kJointPalette : kModelWorldBlock, 3);
            vs.push_back({WORLD_COLUMNS, 8, 0, {}});
        }
        vsConstant(4, shobj::kSoftBodyConstants, 4);
        vs.push_back({MATRIX0, 4, 0, {}});
        const LayoutInputs li = layoutInputs(s, layout);
        if (li.value[3]) vs.push_back({IN_NORMAL, li.reg[3], li.value[3], {}});
        vs.push_back({VS_OPTIONS, 0, kWorldAttrs, {}});
        ps = {{SHADOW_CASTER, 0, SHADOW_DEPTH_NORMAL, {}}};
    }
    // ---- The water's and the heat haze's programs ----
    // The surface (and its depth pass, which draws the same colour, so that
    // the surface's second draw into the scene's targets changes nothing
    // but their depth): the grid or model through its world block, the
    // waves, the view-projection; the device's surface stage from the detail,
    // ripple, fog and Fresnel blocks and the camera's, its textures as the
    // key's selections name them.
    static constexpr uint32_t kWaterTechnique = 0x8DE, kHazeTechnique = 0x8E7;
    static constexpr uint32_t kLinearWrap = shobj::kGuiStage + 1;
    static bool waterRequest(const Words& w, const sShader2::MissRequest& r) {
        if (r.mTechnique == kWaterTechnique || r.mTechnique == kHazeTechnique) return true;
        if (r.mTechnique != shaderIndex(shobj::kFilterScreenTechnique) || r.mPass != 0) return false;
        for (uint32_t f : {1582u, 1583u, 1902u, 1932u})
            if (w.bound(1063, f)) return true;
        return false;
    }
    void waterTexture(uint32_t reg, uint32_t slot, uint32_t state, uint32_t which) {
        sampler(reg, slot, state);
        ps.push_back({WATER_TEXTURE, reg, which, {}});
    }
    void waterVertex(uint32_t layout, bool placed) {
        p.layouts[0] = layout;
        vs = fetch(layout);
        if (placed) {
            vsConstant(8, kModelWorldBlock, 3);
            vs.push_back({WORLD_COLUMNS, 8, 0, {}});
            vsConstant(12, 653, kWaveRows);
            vs.push_back({WAVES, 12, 0, {}});
        }
        vs.push_back({MATRIX0, 4, 0, {}});
        vsWords.push_back(handle(shobj::kViewProj) << 1 | 4u << 16 | 4u << 24);
        vs.push_back({VS_OPTIONS, 0, kWorldAttrs, {}});
    }
    // The haze's quad: its clip corners at the near plane (the quad's z is the
    // haze's distance, which the stage's bands take instead).
    void hazeQuad(uint32_t layout) {
        p.layouts[0] = layout;
        vs = fetch(layout);
        vs.push_back({MATRIX0, 0, 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}});
        vs.push_back({VS_OPTIONS, 0, kHalfPixel, {}});
    }
    bool water(const Words& w, const sShader2::MissRequest& r, const char** why) {
        using namespace shobj;
        const uint32_t layout = w.anyFormat();
        if (!layout) return *why = "no stream format", false;
        if (r.mTechnique == kWaterTechnique) {
            if (r.mPass > 1) return *why = "the shadow-space depth and the ripple quads", false;
            waterVertex(layout, true);
            if (r.mPass == 1) {
                // The depth pass writes the surface's depth alone: the colour
                // pass read the scene's depth behind it and its colour stays.
                // Into the water's depth image (a target encoded as depth)
                // the colour carries that depth, for the images' clip.
                ps = {{PS_BASE, 0, BASE_CONST_COLOR, {}}, {CONST_COLOR, 0, 0, {0.0f, 0.0f, 0.0f, 0.0f}}};
                if (!depthTarget(r)) ps.push_back({OUTPUTS, 0, 0, {}});
                return true;
            }
            psConstant(0, 655, 2);
            psConstant(2, 661, 4);
            psConstant(6, 656, 2);
            psConstant(8, kCameraMatrices, 20);
            psConstant(28, 660, 5);
            ps = {{WATER_STAGE, 0, WATER_SURFACE, {}}};
            waterTexture(0, 847, kLinearClampSampler, WATER_TEX_REFRACTION);
            waterTexture(1, w.bound(1903, 1904) ? 849 : 848, kLinearClampSampler, WATER_TEX_REFLECTION);
            const bool two = w.bound(1896, 1898);
            if (two || w.bound(1896, 1897)) waterTexture(2, 850, kLinearWrap, WATER_TEX_DETAIL);
            if (two) waterTexture(3, 851, kLinearWrap, WATER_TEX_DETAIL2);
            if (!w.bound(1893, 1895)) waterTexture(4, 856, kLinearClampSampler, WATER_TEX_RIPPLE);
            waterTexture(5, 857, kPointClampSampler, WATER_TEX_DEPTH | w.depthOption(857));
            return true;
        }
        if (r.mTechnique == kHazeTechnique) {
            if (r.mPass == 2) {
                // The heat model, through its world block: its depth and the debug volume.
                waterVertex(layout, false);
                vsConstant(8, kModelWorldBlock, 3);
                vs.push_back({WORLD_COLUMNS, 8, 0, {}});
                ps = {{PS_BASE, 0, BASE_CONST_COLOR, {}}, {CONST_COLOR, 0, 0, {1.0f, 0.5f, 0.2f, 1.0f}}};
                return true;
            }
            if (r.mPass > 2) return *why = "a haze pass past 2", false;
            hazeQuad(layout);
            if (r.mPass == 1) {
                // The near plane: the distance at which the heat sources' map starts.
                ps = {{PS_BASE, 0, BASE_CONST_COLOR, {}}, {CONST_COLOR, 0, 0, {1.0f, 0.0f, 0.0f, 1.0f}}};
                return true;
            }
            psConstant(0, 711, 2);
            psConstant(2, 712, 2);
            psConstant(4, 713, 1);
            psConstant(5, 714, 1);
            psConstant(6, kCameraMatrices, 20);
            ps = {{WATER_STAGE, 0, HAZE, {}}};
            waterTexture(0, 871, kLinearClampSampler, WATER_TEX_SOURCE);
            if (w.bound(2085, 2086)) waterTexture(1, 873, kLinearWrap, WATER_TEX_NOISE);
            // The heat sources' map and, only when the refraction pass ran
            // (2083), the depth the bands take: that pass's depth (2090
            // holding 2091), or the heat model's packed depth (type 3, 2090
            // at its own default), which its pass wrote into the heat depth.
            if (w.bound(2081, 2082)) waterTexture(2, 872, kLinearClampSampler, WATER_TEX_REFRACTION);
            if (w.bound(2083, 2084)) waterTexture(3, 870, kPointClampSampler, WATER_TEX_DEPTH | w.depthOption(870));
            return true;
        }
        // The screen technique's water programs: blur taps, caustics, heights to normals.
        p.layouts[0] = layout;
        vs = fetch(layout);
        vs.push_back({VS_OPTIONS, 0, kHalfPixel, {}});
        if (w.bound(1063, 1932)) {
            psConstant(0, 660, 1);
            ps = {{WATER_STAGE, 0, HEIGHT_TO_NORMAL, {}}};
            waterTexture(0, kSourceTexture, kPointClampSampler, WATER_TEX_SOURCE);
        } else if (w.bound(1063, 1902)) {
            psConstant(0, 657, 8);
            psConstant(8, kCameraMatrices, 20);
            ps = {{WATER_STAGE, 0, CAUSTICS, {}}};
            waterTexture(0, 857, kPointClampSampler, WATER_TEX_DEPTH | w.depthOption(857));
            waterTexture(1, 852, kLinearWrap, WATER_TEX_PATTERN);
        } else {
            // The taps and the count the draw wrote: five for the water and
            // the filters, nine for the mirror.
            psConstant(0, 463, kWaterBlurCountRow);
            psConstant(kWaterBlurCountRow, 600, 1);
            ps = {{WATER_STAGE, 0, WATER_BLUR | (w.bound(1063, 1583) ? kWaterBlurVertical : 0u), {}}};
            waterTexture(0, kSourceTexture, kLinearClampSampler, WATER_TEX_SOURCE);
        }
        return true;
    }

    SpkgProgram finish(uint32_t key) {
        p.key = key;
        p.vsCode = shadeProgram(false, inputs, {}, vs);
        p.psCode = shadeProgram(true, {}, samplers, ps);
        p.params = vsSamplers;
        p.params.insert(p.params.end(), vsWords.begin(), vsWords.end());
        p.params.insert(p.params.end(), psSamplers.begin(), psSamplers.end());
        p.params.insert(p.params.end(), psFloats.begin(), psFloats.end());
        // The low byte is the vertex stage's share of the parameter words; the
        // loader refuses a program whose bindings reach past it.
        const uint32_t vsAll = uint32_t(vsSamplers.size() + vsWords.size());
        p.vsSummary = vsAll | uint32_t(vsSamplers.size()) << 8 | uint32_t(vsWords.size()) << 12;
        p.psSummary = uint32_t(psSamplers.size()) << 8 | uint32_t(psFloats.size()) << 12;
        if (p.handles.empty()) handle(shobj::kViewport);   // every program names one object
        return p;
    }
};

// The ambient occlusion's passes: the depth conversions, the blurs with the
// dispersion table and the composite in the screen technique (by the program
// in slot 1063), the occlusion and the normals in its own technique, the
// table in the system technique's pass 0 (slot 921 holding 1588). The kind;
// 0 for another request.
constexpr uint32_t kAoTechnique = 0xD73098DBu, kAoTableSlot = 921, kAoTableProgram = 1588;
uint32_t ambientOcclusionKind(const Words& w, const sShader2::MissRequest& r) {
    // The occlusion passes hold 1670 in slot 1669; the bounce's, its own object.
    if (r.mTechnique == shaderIndex(kAoTechnique))
        return r.mPass == 2 ? kAoNormals : r.mPass >= 2 ? 0u : w.bound(1669, 1670) ? kAoOcclusion : kBounceGather;
    if (r.mTechnique == shaderIndex(shobj::kSystemTechnique))
        return r.mPass == 0 && w.bound(kAoTableSlot, kAoTableProgram) ? kAoTable : 0u;
    if (r.mTechnique != shaderIndex(shobj::kFilterScreenTechnique) || r.mPass != 0) return 0;
    const uint32_t P = kFilterPixelSlot;
    return w.bound(P, 1665)   ? kAoLinear
           : w.bound(P, 1663) ? kAoReduce | kAoFromDepth
           : w.bound(P, 1664) ? kAoReduce
           : w.bound(P, 1589) ? kAoBlur
           : w.bound(P, 1590) ? kAoBlur | kAoVertical
           : w.bound(P, 1679) ? kAoComposite
           : w.bound(P, 1680) ? kBounceComposite
                              : 0u;
}

// Every pass reads the same block: 620 (41 registers), 622, 623, 600, 463
// (23), the camera's (20) and 601; textures by kind.
bool ambientOcclusionKey(KeyBuilder& b, const Words& w, uint32_t kind, std::string* why) {
    if (kind == kAoTable) b.vertexStage(w.format() ? w.format() : shobj::kScreenQuadFormat);
    else if (!b.filterVertex(w.anyFormat())) {
        *why = "ambient occlusion without a filter screen format";
        return false;
    }
    b.psConstant(0, 620, 41);
    b.psConstant(41, 622, 1);
    b.psConstant(42, 623, 1);
    b.psConstant(43, 600, 1);
    b.psConstant(44, 463, 23);
    b.psConstant(67, shobj::kCameraMatrices, 20);
    b.psConstant(87, 601, 1);
    const uint32_t stage = kind & (kBounceGather | kBounceComposite) ? FILTER_AO_BOUNCE : FILTER_SSAO;
    b.ps = {{FILTER_STAGE, 0, stage | kind, {}}};
    auto tex0 = [&](uint32_t slot, uint32_t state) {
        b.sampler(0, slot, state);
        b.ps.push_back({TEXTURE0, 0, kTexAsStored, {}});
    };
    auto tex1 = [&](uint32_t slot, uint32_t state) {
        b.sampler(1, slot, state);
        b.ps.push_back({TEXTURE1, 1, SECOND_MULTIPLY, {}});
    };
    auto depth = [&] {
        b.sampler(2, kMaskTexture, kPointClampSampler);
        b.ps.push_back({MASK_DEPTH, 2, w.depthOption(kMaskTexture), {}});
    };
    // The depth reads take texture 0 from the same slot (the stage wants one).
    if (kind & (kAoLinear | kAoFromDepth)) tex0(kMaskTexture, kPointClampSampler), depth();
    else if (kind & (kAoReduce | kAoNormals)) tex0(kMaskTexture, kPointClampSampler);
    else if (kind & kAoOcclusion) tex0(kMaskTexture, kPointClampSampler), tex1(839, kPointClampSampler);
    else if (kind & kAoBlur) tex0(kSourceTexture, kPointClampSampler), tex1(831, kPointClampSampler);
    else if (kind & kAoComposite) tex0(837, kLinearClampSampler), tex1(838, kLinearClampSampler), depth();
    else if (kind & kBounceGather) tex0(kMaskTexture, kPointClampSampler), tex1(kSourceTexture, kPointClampSampler);
    else if (kind & kBounceComposite) tex0(837, kLinearClampSampler), tex1(838, kLinearClampSampler);
    return true;
}

} // namespace

bool mapShaderRequest(const sShader2& shaders, const sShader2::MissRequest& r, SpkgProgram* out, std::string* why) {
    const Words w{shaders, r};
    KeyBuilder b{shaders};
    b.softPositions = w.holds(shobj::kSoftBodyDrawState);
    const uint32_t format = w.format();
    char text[160];
    if (const uint32_t aoKind = ambientOcclusionKind(w, r)) {
        if (!ambientOcclusionKey(b, w, aoKind, why)) return false;
    } else if (KeyBuilder::waterRequest(w, r)) {
        const char* reason = nullptr;
        if (!b.water(w, r, &reason)) {
            std::snprintf(text, sizeof text, "water technique %u pass %u: %s has no mapping", r.mTechnique, r.mPass,
                          reason);
            *why = text;
            return false;
        }

    } else if (r.mTechnique == shaderIndex(kCaptureCubeTechnique)) {
        // The environment cube's glossy blur (pass 0) and history blend
        // (pass 1): the face quad's clip corners and cube directions, the
        // cube block, the cube (and the newer capture) by direction.
        if (r.mPass > 1 || w.anyFormat() != kCubeFaceFormat) {
            std::snprintf(text, sizeof text, "cube technique pass %u without the cube-face format", r.mPass);
            *why = text;
            return false;
        }
        b.p.layouts[0] = kCubeFaceFormat;
        b.vs = b.fetch(kCubeFaceFormat);
        b.vs.push_back({VS_OPTIONS, 0, kHalfPixel, {}});
        b.psConstant(0, kCaptureCubeBlock, 2);
        b.sampler(0, kCaptureCubeSource, kLinearClampSampler);
        b.ps = {{CAPTURE_STAGE, 0, r.mPass == 0 ? CUBE_BLUR : CUBE_BLEND, {}}, {CAPTURE_TEXTURE, 0, CAPTURE_CUBE, {}}};
        if (r.mPass == 1) {
            b.sampler(1, kCaptureCubeNewer, kLinearClampSampler);
            b.ps.push_back({CAPTURE_TEXTURE, 1, CAPTURE_CUBE2, {}});
        }

    } else if (r.mTechnique == shaderIndex(kParaboloidTechnique)) {
        // The dual-paraboloid capture's conversion: the face quad's clip
        // corners and cube directions, the upper image's view rows (block
        // 316) and the level (block 323), the two images.
        if (r.mPass != 0 || w.anyFormat() != kParaboloidQuadFormat) {
            std::snprintf(text, sizeof text, "paraboloid technique pass %u without its quad format", r.mPass);
            *why = text;
            return false;
        }
        b.p.layouts[0] = kParaboloidQuadFormat;
        b.vs = b.fetch(kParaboloidQuadFormat);
        b.vs.push_back({VS_OPTIONS, 0, kHalfPixel, {}});
        b.psConstant(0, shobj::kCameraMatrices, 4);
        b.psConstant(4, kCaptureLevelBlock, 1);
        b.sampler(0, kParaboloidUpper, kLinearClampSampler);
        b.sampler(1, kParaboloidLower, kLinearClampSampler);
        b.ps = {{CAPTURE_STAGE, 0, PARABOLOID_TO_CUBE, {}},
                {CAPTURE_TEXTURE, 0, CAPTURE_PB0, {}},
                {CAPTURE_TEXTURE, 1, CAPTURE_PB1, {}}};

    } else if (r.mTechnique == shaderIndex(kTextureBlendTechnique)) {
        // The texture blend: the quad's clip corners with its texture
        // coordinates (pass 0) or its cube directions (pass 1); the two
        // sources mixed by the factor of block 686.
        if (r.mPass > 1 || w.anyFormat() != kTextureBlendFormat) {
            std::snprintf(text, sizeof text, "texture blend pass %u without its quad format", r.mPass);
            *why = text;
            return false;
        }
        const bool cube = r.mPass == 1;
        b.p.layouts[0] = kTextureBlendFormat;
        b.vs = b.fetch(kTextureBlendFormat);
        if (cube) {
            const int dir = elementAt(shaders, kTextureBlendFormat, 16);
            if (dir < 0) {
                *why = "texture blend quad without its cube direction";
                return false;
            }
            for (ShadeEntry& e : b.vs)
                if (e.role == IN_TEX0) e.reg = uint32_t(dir), e.value = inputValue(3, 0);
        }
        b.vs.push_back({VS_OPTIONS, 0, kHalfPixel, {}});
        b.psConstant(0, kTextureBlendBlock, 1);
        const uint32_t* sources = cube ? kBlendCubeSources : kBlendPlainSources;
        for (uint32_t k = 0; k < 2; ++k) {
            b.sampler(k, sources[k], kLinearClampSampler);
            if (cube) b.samplers.back().type = 3;
        }
        b.ps = {{PS_BASE, 0, BASE_TEXTURE, {}},
                {TEXTURE0, 0, 0, {}},
                {TEXTURE1, 1, SECOND_BLEND, {}},
                {BLEND_FACTOR, 0, 0, {}}};

    } else if (r.mTechnique == shaderIndex(kSimMeshTechnique)) {
        // The height-grid surfaces: vertices already in the world, their
        // grey times the surface texture, whose coordinates are fractions
        // stored x 32768.
        const uint32_t layout = w.anyFormat();
        if (!layout) {
            *why = "grid surface without a stream format";
            return false;
        }
        b.meshStage(layout, KeyBuilder::PLACE_NONE);
        b.vs.push_back({VS_OPTIONS, 0, kColorArgb, {}});
        b.vs.push_back({TEX0_TRANSFORM, 0, 0, {1.0f / 32768, 1.0f / 32768, 0, 0}});
        if (w.holds(kSimMeshTexture)) {
            b.sampler(0, kSimMeshTexture, kLinearWrapSampler);
            b.ps = {{PS_BASE, 0, BASE_TEXTURE_COLOR, {}}, {TEXTURE0, 0, 0, {}}};
        } else {
            b.ps = {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}};
        }
    } else if (r.mTechnique == shaderIndex(kLightShaftTechnique)) {
        // The light shaft: its volume's faces in the world; the pixel
        // integrates the light along its ray (the shaft's block, the plane
        // count, the camera's matrices) through the cookie, up to the depth.
        const uint32_t layout = w.anyFormat();
        if (!layout) {
            *why = "light shaft without a stream format";
            return false;
        }
        b.meshStage(layout, KeyBuilder::PLACE_NONE);
        b.psConstant(0, kLightShaftBlock, 16);
        b.psConstant(16, kLightShaftPlaneBlock, 1);
        b.psConstant(17, shobj::kCameraMatrices, 20);
        b.ps = {{LIGHT_SHAFT, 0, 0, {}}};
        if (w.holds(kLightShaftCookie)) {
            b.sampler(0, kLightShaftCookie, kLinearClampSampler);
            b.ps.push_back({TEXTURE0, 0, 0, {}});
        }
        if (w.holds(kLightShaftDepth)) {
            b.sampler(1, kLightShaftDepth, kPointClampSampler);
            b.ps.push_back({LIGHT_SHAFT_DEPTH, 1, w.depthOption(kLightShaftDepth), {}});
        }
    } else if (r.mTechnique == kGrassTechnique) {
        // The grass fields: the blade vertex from its root (the grass role).
        const uint32_t layout = w.anyFormat();
        if (!layout || r.mPass == 4 || r.mPass > 6) {
            std::snprintf(text, sizeof text, "grass pass %u%s", r.mPass, layout ? " is not drawn" : " without a stream format");
            *why = text;
            return false;
        }
        const bool points = r.mPass >= 5;
        if (points) {
            // The point map: each blade's root through the point-map rows.
            b.p.layouts[0] = layout;
            b.vs = b.fetch(layout);
        } else {
            b.meshStage(layout, KeyBuilder::PLACE_NONE);
        }
        const LayoutInputs li = layoutInputs(shaders, layout);
        if (li.value[3]) b.vs.push_back({IN_NORMAL, li.reg[3], li.value[3], {}});
        constexpr uint32_t c = 12;
        const std::pair<uint32_t, uint32_t> blocks[] = {{0, 3201},  {2, 3205},  {66, 3207}, {67, 3206},
                                                        {70, 3203}, {73, 462}, {98, 692},  {123, 3202}};
        const uint32_t rows[] = {2, 64, 1, 3, 3, 25, 25, 8};
        // The points read the cluster and the fade alone.
        for (uint32_t i = 0; i < 8; ++i)
            if (!points || blocks[i].second == 3201 || blocks[i].second == 3203)
                b.vsConstant(c + blocks[i].first, blocks[i].second, rows[i]);
        uint32_t options = points ? kGrassRoot : 0u;
        if (w.bound(3218, 3219)) options |= kGrassCompressed;
        if (!points && w.bound(3213, 3214)) options |= kGrassBlades;
        if (!points && w.bound(3224, 3225)) options |= kGrassGlobalWind;
        if (!points && w.bound(3222, 3223) && !w.bound(3220, 3221)) options |= kGrassSwing;
        b.vs.push_back({GRASS, c, options, {}});
        b.vs.push_back({VS_OPTIONS, 0, kWorldAttrs, {}});
        // The point-map block: the constant and offset, the scale, then its rows.
        constexpr uint32_t kPointMapVs = c + kGrassRows;
        if (points) {
            b.vsConstant(kPointMapVs, 3204, 6);
            b.vs.push_back({MATRIX0, kPointMapVs + 2, 0, {}});
        }
        if (r.mPass >= 2) {
            // The shadow-receive passes (into the view's light mask) and the
            // point map's: the darkening of the bound shadow map at the blade.
            // A point-map pass before its shadow has drawn a map (the
            // shadow's first frame, or its light camera not fitted) draws
            // its blades unshadowed: no map reads as lit.
            if (!points && !w.holds(shobj::kShadowMapTexture)) {
                std::snprintf(text, sizeof text, "grass pass %u without a shadow map", r.mPass);
                *why = text;
                return false;
            }
            b.ps.clear();
            b.receiveBlocks(kShadowToMask | KeyBuilder::receiveOptions(w), w);
        } else {
            // The colour passes: the albedo times the vertex colour under the
            // light slots and the ambient term, the infinite light shadowed by
            // the map (mode 3) or by the point map at the texel the blade's root
            // was drawn into (the point-map modes), fogged; the fade goes to alpha.
            if (w.holds(3208)) {
                b.sampler(0, 3208, kLinearWrapSampler);
                b.ps = {{PS_BASE, 0, BASE_TEXTURE_COLOR, {}}, {TEXTURE0, 0, 0, {}}};
            } else {
                b.ps = {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}};
            }
            if (KeyBuilder::takesLights(w)) {
                b.lights(w);
                if (w.bound(3239, 3241)) b.shadowReceive(w);
                const int sun = b.infiniteSlot();
                if (w.bound(3239, 3240) && w.holds(3212) && sun >= 0) {
                    // The map holds a texel a blade: each blade reads the
                    // texel its root was drawn into.
                    b.sampler(KeyBuilder::kLightMaskSampler, 3212, kPointClampSampler);
                    b.ps.push_back({SHADOW_MASK, KeyBuilder::kLightMaskSampler, uint32_t(sun) | kShadowMaskGroup0, {}});
                    b.vsConstant(kPointMapVs, 3204, 6);
                    b.vs.push_back({POINT_MAP_TEXEL, kPointMapVs, 0, {}});
                    b.ps.push_back({SHADOW_MASK_TEXEL, 0, 0, {}});
                }
            }
            b.fog(w, kPointMapVs + 6);
        }
    } else if (r.mTechnique == kPaintedGrassTechnique) {
        // Painted grass: the blade vertex from its 8-byte instance vertex
        // (the painted grass role); colour passes lit, with the point map's
        // shadow; the shadow passes and the point map as the grass fields'.
        const uint32_t layout = w.anyFormat();
        if (!layout || r.mPass == 4 || r.mPass > 6) {
            std::snprintf(text, sizeof text, "painted grass pass %u%s", r.mPass,
                          layout ? " is not drawn" : " without a stream format");
            *why = text;
            return false;
        }
        const bool points = r.mPass >= 5;
        if (points) {
            b.p.layouts[0] = layout;
            b.vs = b.fetch(layout);
        } else {
            b.meshStage(layout, KeyBuilder::PLACE_NONE);
        }
        const LayoutInputs li = layoutInputs(shaders, layout);
        if (li.value[3]) b.vs.push_back({IN_NORMAL, li.reg[3], li.value[3], {}});
        constexpr uint32_t c = 12;
        const std::pair<uint32_t, uint32_t> blocks[] = {{0, 700}, {2, 696}, {66, 695}, {69, 694}, {72, 462}};
        const uint32_t rows[] = {2, 64, 3, 3, 25};
        for (uint32_t i = 0; i < 5; ++i)
            if (!points || blocks[i].second == 700 || blocks[i].second == 694)
                b.vsConstant(c + blocks[i].first, blocks[i].second, rows[i]);
        b.vs.push_back({PAINTED_GRASS, c, points ? uint32_t(kPaintedRoot) : 0u, {}});
        b.vs.push_back({VS_OPTIONS, 0, kWorldAttrs, {}});
        constexpr uint32_t kMatrixVs = c + kPaintedGrassRows;
        if (points) {
            // The receiver's rows: the point map of every grass kind alike.
            b.vsConstant(kMatrixVs, 3204, 6);
            b.vs.push_back({MATRIX0, kMatrixVs + 2, 0, {}});
        }
        if (r.mPass >= 2) {
            if (!points && !w.holds(shobj::kShadowMapTexture)) {
                std::snprintf(text, sizeof text, "painted grass pass %u without a shadow map", r.mPass);
                *why = text;
                return false;
            }
            b.ps.clear();
            b.receiveBlocks(kShadowToMask | KeyBuilder::receiveOptions(w), w);
        } else {
            if (w.holds(3352)) {
                b.sampler(0, 3352, kLinearWrapSampler);
                b.ps = {{PS_BASE, 0, BASE_TEXTURE_COLOR, {}}, {TEXTURE0, 0, 0, {}}};
            } else {
                b.ps = {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}};
            }
            if (KeyBuilder::takesLights(w)) {
                b.lights(w);
                const int sun = b.infiniteSlot();
                if (w.holds(3355) && sun >= 0) {
                    b.sampler(KeyBuilder::kLightMaskSampler, 3355, kPointClampSampler);
                    b.ps.push_back({SHADOW_MASK, KeyBuilder::kLightMaskSampler, uint32_t(sun) | kShadowMaskGroup0, {}});
                    b.vsConstant(kMatrixVs, 701, 6);
                    b.vs.push_back({POINT_MAP_TEXEL, kMatrixVs, 0, {}});
                    b.ps.push_back({SHADOW_MASK_TEXEL, 0, 0, {}});
                }
            }
            b.fog(w, kMatrixVs + 6);
        }
    } else if (r.mTechnique == shaderIndex(kWaveSumTechnique)) {
        // The wave-sum water: vertices in the world, their grey times the
        // water-bottom texture.
        const uint32_t layout = w.anyFormat();
        if (!layout) {
            *why = "wave-sum water without a stream format";
            return false;
        }
        b.meshStage(layout, KeyBuilder::PLACE_NONE);
        if (w.holds(kWaveSumTexture)) {
            b.sampler(0, kWaveSumTexture, kLinearWrapSampler);
            b.ps = {{PS_BASE, 0, BASE_TEXTURE_COLOR, {}}, {TEXTURE0, 0, 0, {}}};
        } else {
            b.ps = {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}};
        }
    } else if (r.mTechnique == shaderIndex(shobj::kSystemTechnique) && r.mPass == kYuvCompositePass &&
               w.anyFormat() == shobj::kFilterScreenFormat) {
        // The test view's composite: its four fragments (the small view's
        // depth-stencil copies) by texel, recombined as luma and chroma.
        if (!b.filterVertex(w.anyFormat())) {
            *why = "test view composite without a filter screen format";
            return false;
        }
        b.ps = {{FILTER_STAGE, 0, FILTER_YUV_COMPOSITE, {}}};
        for (uint32_t k = 0; k < 4; ++k) {
            b.sampler(k, kYuvFragmentSlots[k], kPointClampSampler);
            b.ps.push_back({FILTER_TEXTURE, k, k, {}});
        }
    } else if (r.mTechnique == shaderIndex(shobj::kSystemTechnique) && r.mPass == kDepthToAlphaPass &&
               w.anyFormat() == shobj::kScreenQuadFormat) {
        // The depth into the alpha of the texture drawn: the depth target
        // (743) under each pixel; red, green and blue stay.
        b.vertexStage(shobj::kScreenQuadFormat);
        b.sampler(0, kProjectionDepth, kPointClampSampler);
        b.ps = {{DEPTH_TO_ALPHA, 0, w.depthOption(kProjectionDepth), {}}};
    } else if (r.mTechnique == shaderIndex(shobj::kSystemTechnique)) {
        const uint32_t fn = w.screenFunction();
        b.vertexStage(format ? format : shobj::kScreenQuadFormat);
        if (format == shobj::kQuadFormat && (r.mPass == 1 || (r.mPass >= 15 && r.mPass <= 17))) {
            // Clears of 1-4 targets (and copies, whose colour is unused): the vertex colour.
            const uint32_t targets = r.mPass == 1 ? 1 : r.mPass - 13;
            b.ps = {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {OUTPUTS, 0, (1u << targets) - 1, {}}};
        } else if (fn == kDacCopy) {
            // The final image through the DAC table, entry round(c x 1023).
            b.sampler(0, kSourceTexture, kPointClampSampler);
            b.sampler(1, kDacTable, kPointClampSampler);
            b.ps = {{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, kTexAsStored, {}},
                    {TEXTURE1, 1, SECOND_LOOKUP | kDacEntries << 8, {}}};
        } else if (r.mPass == 24) {
            // The stencil composition quads: the block's colour.
            b.psConstant(0, kStencilQuadBlock);
            b.ps = {{PS_BASE, 0, BASE_CONST_COLOR, {}}, {CONST_COLOR, 0, 0, {}}};
        } else if (format == shobj::kScreenQuadFormat || fn) {
            // Copies, frame-cache passes and mip levels: bilinear copies of the
            // source (the mask texture for pass 6), read as stored since the
            // target keeps the source's encoding.
            b.sampler(0, r.mPass == 6 ? kMaskTexture : kSourceTexture, kLinearClampSampler);
            b.ps = {{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, kTexAsStored, {}}};
            if (r.mPass == 6) {
                // The mask quads add block 405 to the mask: the scene writes 0
                // there, and its default lifts the first channel to 1, so a
                // quad drawn without its block masks everything.
                b.psConstant(0, shobj::kMaskBlock);
                b.ps.push_back({COLOR_SCALE, 0, 0, {1, 1, 1, 1}});
                b.ps.push_back({COLOR_OFFSET, 0, 0, {}});
            }
            if (format == shobj::kQuadFormat) {
                // The scene's composition and reduction quads carry no texel
                // coordinates: each pixel reads the source at its own place in
                // the target, from the quad's viewport-local position through
                // the viewport block (a viewport need not cover its target).
                const LayoutInputs li = layoutInputs(shaders, shobj::kQuadFormat);
                b.vs.push_back({IN_TEX0, li.reg[0], inputValue(2), {}});
                b.vsConstant(0, shobj::kViewport, 1);
                b.vs.push_back({TEX0_VIEWPORT, 0, 0, {}});
            }
        } else {
            std::snprintf(text, sizeof text, "system technique pass %u with stream format 0x%08x", r.mPass, format);
            *why = text;
            return false;
        }
    } else if (r.mTechnique == shaderIndex(kShadowBlurTechnique)) {
        // The shadow maps' variance blur: the tap count, then the clamp,
        // offsets and weights; across in the first pass, down in the second.
        if (!b.filterVertex(w.anyFormat())) {
            std::snprintf(text, sizeof text, "shadow blur pass %u without a filter screen format", r.mPass);
            *why = text;
            return false;
        }
        b.psConstant(0, kShadowBlurTapBlock, 1);
        b.psConstant(1, kShadowBlurBlock, kShadowBlurRows - 1);
        b.sampler(0, kSourceTexture, kLinearClampSampler);
        b.ps = {{SHADOW_BLUR, 0, w.bound(kShadowBlurSlot, kShadowBlurSecond) ? kShadowBlurVertical : 0u, {}},
                {SHADOW_MAP, 0, 0, {}}};
    } else if (r.mTechnique == shaderIndex(kShadowDownSample)) {
        // One mip level of a shadow map from the level above it: the level
        // of block 323 read bilinearly at the pixel, so each texel is the
        // mean of the four above (of depths, or of both moments).
        b.vertexStage(shobj::kScreenQuadFormat);
        b.psConstant(0, kMipSourceBlock, 1);
        b.sampler(0, kSourceTexture, kLinearClampSampler);
        b.ps = {{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, kTexAsStored, {}}, {TEXTURE_LEVEL, 0, 0, {}}};
    } else if (r.mTechnique == shaderIndex(shobj::kRadialBlurTechnique)) {
        // The radial blur, both passes (the second blends): block 602 in
        // c0-c2, the sample count of block 603 in c3; the accumulating and
        // masked variants by their slots (a slot holding itself is chosen).
        if (!b.filterVertex(w.anyFormat())) {
            std::snprintf(text, sizeof text, "radial blur pass %u without a filter screen format", r.mPass);
            *why = text;
            return false;
        }
        const bool sum = !w.bound(kRadialSumSlot, kRadialSumSlot + 1);
        const bool masked = !w.bound(kRadialMaskSlot, kRadialMaskSlot + 1);
        b.psConstant(0, kRadialBlock, 3);
        b.psConstant(3, kRadialSampleBlock, 1);
        b.sampler(0, kSourceTexture, kLinearClampSampler);
        b.ps = {{FILTER_STAGE, 0, FILTER_RADIAL | kFilterCountWord | (sum ? kFilterSum : 0u), {}}, {TEXTURE0, 0, 0, {}}};
        if (masked) {
            b.sampler(1, kFilterMaskTexture, kLinearClampSampler);
            b.ps.push_back({TEXTURE1, 1, SECOND_ALPHA_MASK, {}});
        }
    } else if (r.mTechnique == shaderIndex(shobj::kFilterScreenTechnique) && r.mPass == 0 &&
               w.boundAny(kFilterPixelSlot, kGradePlain, kGradeRow)) {
        // The colour grade: the matrix of block 607 in c0-c3, the gammas
        // (608) in c4, the weight (609) in c5; 1605 reads the curves' row
        // too; 1606 draws that row, one curve from block 465 along a line.
        if (w.bound(kFilterPixelSlot, kGradeRow)) {
            const uint32_t layout = w.anyFormat();
            if (!layout) {
                *why = "grade curve pass without a stream format";
                return false;
            }
            // Half a pixel up and left, so the line runs through the row's centres.
            b.p.layouts[0] = layout;
            b.vs = b.fetch(layout);
            b.vs.push_back({VS_OPTIONS, 0, kHalfPixel, {}});
            b.psConstant(0, kGradeCurveBlock, kFogCurveKeys);
            b.ps = {{FOG_CURVE, 0, 0, {}}};
        } else {
            if (!b.filterVertex(w.anyFormat())) {
                *why = "colour grade without a filter screen format";
                return false;
            }
            const bool row = w.bound(kFilterPixelSlot, kGradeCurved);
            b.psConstant(0, kGradeMatrixBlock, 4);
            b.psConstant(4, kGradeGammaBlock, 1);
            b.psConstant(5, kGradeWeightBlock, 1);
            b.sampler(0, kSourceTexture, kLinearClampSampler);
            b.ps = {{FILTER_STAGE, 0, FILTER_COLOR_MATRIX | (row ? kFilterLookupRow : 0u), {}}, {TEXTURE0, 0, 0, {}}};
            if (row) {
                b.sampler(1, kGradeToneMap, kLinearClampSampler);
                b.ps.push_back({TEXTURE1, 1, SECOND_MULTIPLY, {}});
            }
        }
    } else if (r.mTechnique == shaderIndex(shobj::kFilterScreenTechnique) && r.mPass == 0 &&
               (w.boundAny(kFilterPixelSlot, kMotionVelocity, kMotionLast) || w.bound(kFilterPixelSlot, kBokehPrepare) ||
                w.boundAny(kFilterPixelSlot, kBokehFarComposite, kBokehNearDepth) ||
                w.boundAny(kFilterPixelSlot, kBokehGather, kBokehNearLayer))) {
        // The motion blur: the picture copied as stored (1379), the camera's
        // velocity from the depth (1378, block 550 with its rows), the blur
        // along the map in 758 (1380-1383: 8 or 16 samples, mean or median).
        // The bokeh: the prepare (1686, block 619, the depth) and the near
        // chain's depth (1690), the gathers (1698 far, 1699 near: blocks 625
        // and 626) and the composites (1688, 1689).
        if (!b.filterVertex(w.anyFormat())) {
            *why = "motion blur or bokeh without a filter screen format";
            return false;
        }
        const uint32_t P = kFilterPixelSlot;
        if (w.bound(P, kMotionSource)) {
            b.sampler(0, kSourceTexture, kLinearClampSampler);
            b.ps = {{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, kTexAsStored, {}}};
        } else if (w.bound(P, kMotionVelocity)) {
            b.psConstant(0, kMotionBlock, kVelocityRows);
            b.sampler(0, kMaskTexture, kPointClampSampler);
            b.sampler(1, kMaskTexture, kPointClampSampler);
            b.ps = {{FILTER_STAGE, 0, FILTER_VELOCITY, {}},
                    {TEXTURE0, 0, kTexAsStored, {}},
                    {MASK_DEPTH, 1, w.depthOption(kMaskTexture), {}}};
        } else if (w.boundAny(P, kMotionVelocity + 2, kMotionLast)) {
            const bool median = w.bound(P, 1381) || w.bound(P, 1383), wide = w.boundAny(P, 1382, 1383);
            b.psConstant(0, kMotionBlock, 1);
            b.sampler(0, kSourceTexture, kLinearClampSampler);
            b.sampler(1, kFilterMaskTexture, kPointClampSampler);
            b.ps = {{FILTER_STAGE, 0, FILTER_MOTION_BLUR | (median ? kMotionMedian : 0u) | (wide ? kMotionWide : 0u), {}},
                    {TEXTURE0, 0, kTexAsStored, {}},
                    {TEXTURE1, 1, SECOND_MULTIPLY, {}}};
        } else if (w.bound(P, kBokehPrepare) || w.bound(P, kBokehNearDepth)) {
            const bool depth = w.bound(P, kBokehNearDepth);
            b.psConstant(0, kDofBlock, 13);
            b.sampler(0, kSourceTexture, depth ? kPointClampSampler : kLinearClampSampler);
            b.sampler(1, kMaskTexture, kPointClampSampler);
            b.ps = {{FILTER_STAGE, 0, FILTER_BOKEH_PREPARE | (depth ? kBokehDepth : 0u), {}},
                    {TEXTURE0, 0, kTexAsStored, {}},
                    {MASK_DEPTH, 1, w.depthOption(kMaskTexture), {}}};
        } else if (w.boundAny(P, kBokehGather, kBokehNearLayer)) {
            b.psConstant(0, kBokehTapBlock, 27);
            b.psConstant(27, kBokehCountBlock, 1);
            b.sampler(0, kSourceTexture, kLinearClampSampler);
            b.ps = {{FILTER_STAGE, 0, FILTER_BOKEH_GATHER | (w.bound(P, kBokehNearLayer) ? kBokehNear : 0u), {}},
                    {TEXTURE0, 0, kTexAsStored, {}}};
        } else {
            b.psConstant(0, kBokehTapBlock, 1);
            b.sampler(0, kSourceTexture, kLinearClampSampler);
            b.ps = {{FILTER_STAGE, 0, FILTER_BOKEH_COMPOSITE, {}}, {TEXTURE0, 0, kTexAsStored, {}}};
        }
    } else if (r.mTechnique == shaderIndex(shobj::kFilterScreenTechnique) && r.mPass == 0 &&
               (w.bound(kFilterPixelSlot, kDofPrepare) || w.boundAny(kFilterPixelSlot, kDofComposite, kDofComposite + 2))) {
        // The depth of field: block 619 in c0-c12, the scene's depth (743)
        // by texel; the prepare reads the half colour (741), the composite
        // the blurred picture (836). Both read their colour as stored and
        // so write it as stored: the half target keeps 8 bits whatever the
        // view's encoding, and an 8-bit linear copy would band the shadows.
        if (!b.filterVertex(w.anyFormat())) {
            *why = "depth of field without a filter screen format";
            return false;
        }
        const bool prepare = w.bound(kFilterPixelSlot, kDofPrepare);
        b.psConstant(0, kDofBlock, 13);
        b.sampler(0, prepare ? kSourceTexture : kDofBlurred, kLinearClampSampler);
        b.sampler(1, kMaskTexture, kPointClampSampler);
        b.ps = {{FILTER_STAGE, 0, prepare ? FILTER_DOF_PREPARE : FILTER_DOF_COMPOSITE, {}},
                {TEXTURE0, 0, kTexAsStored, {}},
                {MASK_DEPTH, 1, w.depthOption(kMaskTexture), {}}};

    } else if (r.mTechnique == shaderIndex(shobj::kFilterScreenTechnique) && r.mPass == 0 &&
               w.bound(kFilterPixelSlot, kYuvCombineProgram)) {
        // The test view's combine: the small view's picture (741) and the
        // view's own copy (758), both bilinear, as stored.
        if (!b.filterVertex(w.anyFormat())) {
            *why = "test view combine without a filter screen format";
            return false;
        }
        b.sampler(0, kSourceTexture, kLinearClampSampler);
        b.sampler(1, kFilterMaskTexture, kLinearClampSampler);
        b.ps = {{FILTER_STAGE, 0, FILTER_YUV_COMBINE, {}}, {TEXTURE0, 0, kTexAsStored, {}}, {TEXTURE1, 1, SECOND_MULTIPLY, {}}};
    } else if (r.mTechnique == shaderIndex(shobj::kFilterScreenTechnique) && r.mPass == 0 &&
               (w.bound(kFilterPixelSlot, kFishEyeProgram) || w.bound(kFilterPixelSlot, kFeedbackProgram))) {
        // The fish-eye (block 606, then the clamp rectangle 463) and the
        // feedback blur (block 602): the pass's copy or the kept image read
        // as stored, bilinearly.
        if (!b.filterVertex(w.anyFormat())) {
            *why = "fish-eye or feedback without a filter screen format";
            return false;
        }
        const bool fish = w.bound(kFilterPixelSlot, kFishEyeProgram);
        b.sampler(0, kSourceTexture, kLinearClampSampler);
        if (fish) {
            b.psConstant(0, kFishEyeBlock, 1);
            b.psConstant(1, kFilterClampBlock, 1);
        } else {
            b.psConstant(0, kRadialBlock, 1);
        }
        b.ps = {{FILTER_STAGE, 0, fish ? FILTER_FISH_EYE : FILTER_FEEDBACK, {}}, {TEXTURE0, 0, kTexAsStored, {}}};
    } else if (r.mTechnique == shaderIndex(shobj::kImagePlaneTechnique)) {
        // The image plane: block 615 (tint, M) in c0-c4; the cube (pass 1)
        // also block 319 in c5-c7 and its texture in 742.
        if (r.mPass > 1 || !b.filterVertex(w.anyFormat())) {
            std::snprintf(text, sizeof text, "image plane pass %u is not drawn", r.mPass);
            *why = text;
            return false;
        }
        const bool cube = r.mPass == 1;
        b.sampler(0, cube ? kImageCubeTexture : kSourceTexture, kLinearClampSampler);
        b.psConstant(0, kImagePlaneBlock, 5);
        if (cube) b.psConstant(5, kImageCubeBlock, 3);
        b.ps = {{FILTER_STAGE, 0, FILTER_IMAGE_PLANE | (cube ? kImageCube : 0u), {}}, {TEXTURE0, 0, 0, {}}};

    } else if (r.mTechnique == shaderIndex(kTvTechnique)) {
        // The television look: the clamp (463) and its block (605); the
        // noise and the scan-line mask where bound, both wrapping.
        if (r.mPass != 0 || !b.filterVertex(w.anyFormat())) {
            std::snprintf(text, sizeof text, "television pass %u without a filter screen format", r.mPass);
            *why = text;
            return false;
        }
        const bool noise = w.holds(kTvNoiseTexture), mask = w.holds(kTvMaskTexture);
        b.psConstant(0, 463, 1);
        b.psConstant(1, kTvBlock, 5);
        b.sampler(0, kSourceTexture, kLinearClampSampler);
        b.ps = {{FILTER_STAGE, 0, FILTER_TV | (noise ? kTvNoise : 0u) | (mask ? kTvMask : 0u), {}},
                {TEXTURE0, 0, kTexAsStored, {}}};
        if (noise) {
            b.sampler(1, kTvNoiseTexture, kLinearWrapSampler);
            b.ps.push_back({TEXTURE1, 1, SECOND_MULTIPLY, {}});
        }
        if (mask) {
            b.sampler(2, kTvMaskTexture, kLinearWrapSampler);
            b.ps.push_back({MASK_FLAG, 0, 0, {0, 0, 0, 0}});
            b.ps.push_back({MASK_TEXTURE, 2, 0, {}});
        }
    } else if (r.mTechnique == shaderIndex(shobj::kFilterScreenTechnique) && r.mPass == 0 &&
               w.bound(kFilterPixelSlot, kTvBand)) {
        // The television's band: x, y and a colour word, the colour as drawn.
        const uint32_t layout = w.anyFormat();
        if (!layout) {
            *why = "television band without a stream format";
            return false;
        }
        b.p.layouts[0] = layout;
        b.vs = b.fetch(layout);
        b.vs.push_back({VS_OPTIONS, 0, kHalfPixel, {}});
        b.ps = {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}};
    } else if (r.mTechnique == shaderIndex(shobj::kFilterScreenTechnique) && r.mPass == 0 &&
               w.bound(kFilterPixelSlot, kProjectionProgram)) {
        // The projection: the box's corners in clip space or the
        // full-screen quad; block 685 in c0-c6, the camera block from c7
        // (its inverse view-projection in c23-c26) turns the depth under
        // the pixel back into the world. The image wraps, the depth is
        // read by texel.
        const uint32_t layout = w.anyFormat();
        if (layout == kProjectionBoxFormat) {
            b.p.layouts[0] = layout;
            b.vs = b.fetch(layout);
            b.vs.push_back({VS_OPTIONS, 0, kHalfPixel, {}});
        } else if (!b.filterVertex(layout)) {
            *why = "projection without its box or a filter screen format";
            return false;
        }
        b.psConstant(0, kProjectionBlock, 7);
        b.psConstant(7, shobj::kCameraMatrices, 20);
        b.sampler(0, kProjectionImage, kLinearWrapSampler);
        b.sampler(1, kProjectionDepth, kPointClampSampler);
        b.ps = {{CAPTURE_STAGE, 0, PROJECT, {}},
                {CAPTURE_UNPROJECT, 23, 0, {}},
                {CAPTURE_TEXTURE, 0, CAPTURE_IMAGE, {}},
                {CAPTURE_TEXTURE, 1, CAPTURE_DEPTH | w.depthOption(kProjectionDepth), {}}};
    } else if (r.mTechnique == shaderIndex(shobj::kFilterScreenTechnique) && r.mPass == 0 &&
               w.boundAny(kFilterPixelSlot, kHazeSourceProgram, kHazeDepthProgram)) {
        // The haze: block 616 and the camera block; its amount from the
        // source texture (758, inverted by 1640) or from the depth (1641);
        // the noise volume where bound, wrapping.
        if (!b.filterVertex(w.anyFormat())) {
            *why = "haze without a filter screen format";
            return false;
        }
        const bool depth = w.bound(kFilterPixelSlot, kHazeDepthProgram);
        const bool inverted = w.bound(kFilterPixelSlot, kHazeInvertedProgram);
        b.psConstant(0, kHazeBlock, 3);
        b.psConstant(3, shobj::kCameraMatrices, 20);
        b.sampler(0, kSourceTexture, kLinearClampSampler);
        b.ps = {{FILTER_STAGE, 0, FILTER_HAZE | (depth ? kHazeDepth : 0u) | (inverted ? kHazeInvert : 0u), {}},
                {TEXTURE0, 0, kTexAsStored, {}}};
        if (w.holds(kVolumeNoiseTexture)) {
            b.sampler(1, kVolumeNoiseTexture, kLinearWrapSampler);
            b.ps.push_back({TEXTURE1, 1, SECOND_MULTIPLY, {}});
        }
        if (depth) {
            b.sampler(3, kMaskTexture, kPointClampSampler);
            b.ps.push_back({MASK_DEPTH, 3, w.depthOption(kMaskTexture), {}});
        } else if (w.holds(kFilterMaskTexture)) {
            b.sampler(2, kFilterMaskTexture, kLinearClampSampler);
            b.ps.push_back({MASK_FLAG, 0, 0, {0, 0, 0, 0}});
            b.ps.push_back({MASK_TEXTURE, 2, 0, {}});
        }
    } else if (r.mTechnique == shaderIndex(shobj::kFilterScreenTechnique) && r.mPass == 0 &&
               (w.boundAny(kFilterPixelSlot, kOutlineFilterFirst, kOutlineCompositeHalf) ||
                w.boundAny(kFilterPixelSlot, kOutlineCompositePlain, kOutlineStencil))) {
        // The outline: the detection (and the stencil outline's one pass)
        // from the identifiers (741, by texel) and the depth (743) by the
        // detectors' modes in their slots; the mask's copy and filters by
        // texel; the composite of the mask (bilinear for the half sizes) by
        // its switch and fade. Blocks 553 and 554, then the camera block.
        if (!b.filterVertex(w.anyFormat())) {
            *why = "outline without a filter screen format";
            return false;
        }
        const uint32_t P = kFilterPixelSlot;
        const bool detect = w.bound(P, kOutlineDetect) || w.bound(P, kOutlineStencil);
        const bool composite = w.boundAny(P, kOutlineComposite, kOutlineCompositeHalf) || w.bound(P, kOutlineCompositePlain);
        if (detect || composite) {
            b.psConstant(0, kOutlineSettings, 11);
            b.psConstant(11, kOutlineSwitches, 2);
            b.psConstant(13, shobj::kCameraMatrices, 20);
            b.sampler(1, kMaskTexture, kPointClampSampler);
        }
        if (detect) {
            uint32_t value = FILTER_OUTLINE_DETECT | (w.bound(P, kOutlineStencil) ? kOutlineDirect : 0u);
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t slot = kOutlineDetectorSlot + k;
                const uint32_t mode = w.bound(slot, 1406) ? 1u : w.bound(slot, 1407) ? 2u : w.bound(slot, 1408) ? 3u : 0u;
                value |= mode << (kOutlineModeShift + 2 * k);
            }
            b.sampler(0, kSourceTexture, kPointClampSampler);
            b.ps = {{FILTER_STAGE, 0, value, {}}, {TEXTURE0, 0, kTexAsStored, {}},
                    {MASK_DEPTH, 1, w.depthOption(kMaskTexture), {}}};
        } else if (composite) {
            uint32_t value = FILTER_OUTLINE_COMPOSITE;
            if (w.boundAny(kOutlineCompositeSlot, 1413, 1415)) value |= kOutlineMulti;
            if (w.bound(kOutlineFadeSlot, 1400)) value |= kOutlineFade;
            b.sampler(0, kSourceTexture, w.bound(P, kOutlineCompositePlain) ? kPointClampSampler : kLinearClampSampler);
            b.ps = {{FILTER_STAGE, 0, value, {}}, {TEXTURE0, 0, kTexAsStored, {}},
                    {MASK_DEPTH, 1, w.depthOption(kMaskTexture), {}}};
        } else if (w.bound(P, kOutlinePrepare)) {
            b.sampler(0, kSourceTexture, kPointClampSampler);
            b.ps = {{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, kTexAsStored, {}}};
        } else {
            // 1419-1423 the widest value, 1424-1428 the mean; 1422, 1423,
            // 1427 and 1428 (level 2 and up) over five texels a side.
            const bool mean = w.boundAny(P, 1424, 1428);
            const bool wide = w.boundAny(P, 1422, 1423) || w.boundAny(P, 1427, 1428);
            b.psConstant(0, kOutlineSettings, 1);
            b.sampler(0, kSourceTexture, kPointClampSampler);
            b.ps = {{FILTER_STAGE, 0, FILTER_OUTLINE_FILTER | (mean ? kOutlineMean : 0u) | (wide ? kOutlineWide : 0u), {}},
                    {TEXTURE0, 0, kTexAsStored, {}}};
        }
    } else if (r.mTechnique == shaderIndex(shobj::kFilterScreenTechnique) && r.mPass == 0 &&
               w.boundAny(kFilterPixelSlot, kEdgeSmooth, kEdgeWeightView)) {
        // The edge smoothing or its weight view: block 627; the pass's copy
        // read as stored, bilinearly (its neighbours at texel centres); the
        // depth by its place unless the colour-only detection is switched in.
        if (!b.filterVertex(w.anyFormat())) {
            *why = "edge smoothing without a filter screen format";
            return false;
        }
        const bool colourOnly = w.bound(kEdgeDetectSlot, kEdgeColourDetect);
        const uint32_t stage = w.bound(kFilterPixelSlot, kEdgeWeightView) ? FILTER_EDGE_WEIGHT
                               : FILTER_EDGE_AA | (w.bound(kFilterPixelSlot, kEdgeWideSmooth) ? kEdgeWide : 0u);
        b.psConstant(0, kEdgeBlock, 1);
        b.sampler(0, kSourceTexture, kLinearClampSampler);
        b.ps = {{FILTER_STAGE, 0, stage | (colourOnly ? kEdgeColourOnly : 0u), {}}, {TEXTURE0, 0, kTexAsStored, {}}};
        if (!colourOnly) {
            b.sampler(1, kMaskTexture, kPointClampSampler);
            b.ps.push_back({MASK_DEPTH, 1, w.depthOption(kMaskTexture), {}});
        }
    } else if (r.mTechnique == shaderIndex(shobj::kFilterScreenTechnique) && r.mPass == 0 &&
               w.bound(kFilterPixelSlot, kVolumeNoiseProgram)) {
        // The noise overlay: its block; the noise volume where bound,
        // wrapping. The blend lays the colour over the scene.
        if (!b.filterVertex(w.anyFormat())) {
            *why = "volume noise without a filter screen format";
            return false;
        }
        b.psConstant(0, kVolumeNoiseBlock, kVolumeNoiseRows);
        b.ps = {{FILTER_STAGE, 0, FILTER_VOLUME_NOISE, {}}};
        if (w.holds(kVolumeNoiseTexture)) {
            b.sampler(1, kVolumeNoiseTexture, kLinearWrapSampler);
            b.ps.push_back({TEXTURE1, 1, SECOND_MULTIPLY, {}});
        }
    } else if (r.mTechnique == shaderIndex(shobj::kFilterScreenTechnique) && r.mPass == 0 &&
               w.boundAny(kFilterPixelSlot, kBlurMasked, kBlurFinal)) {
        // The blur's masked reduction (blocks 632 and 633, the camera
        // block, the depth under the pixel by its place) and its final
        // copy times the tint. Both keep the colour as stored, as the plain
        // reduction and the rounds do.
        if (!b.filterVertex(w.anyFormat())) {
            *why = "blur without a filter screen format";
            return false;
        }
        b.sampler(0, kSourceTexture, kLinearClampSampler);
        if (w.bound(kFilterPixelSlot, kBlurFinal)) {
            b.ps = {{PS_BASE, 0, BASE_TEXTURE_COLOR, {}}, {TEXTURE0, 0, kTexAsStored, {}}};
        } else {
            b.psConstant(0, kBlurSphereBlock, 9);
            b.psConstant(9, kBlurMaskBlock, 1);
            b.psConstant(10, shobj::kCameraMatrices, 20);
            b.sampler(1, kMaskTexture, kPointClampSampler);
            b.ps = {{FILTER_STAGE, 0, FILTER_BLUR_MASK, {}},
                    {TEXTURE0, 0, kTexAsStored, {}},
                    {MASK_DEPTH, 1, w.depthOption(kMaskTexture), {}}};
        }
    } else if (r.mTechnique == shaderIndex(shobj::kFilterScreenTechnique) && r.mPass == 0 &&
               w.bound(kFilterProgramSlot, kRaysVariant)) {
        // The light shafts: block 629 in c0-c4 (the blur's pairs, 628, in
        // c5-c12); the pre-filters read the depth (743) for the cutoff. The
        // levels, the adds and the last copies (1712, 1063 itself) are
        // bilinear copies.
        if (!b.filterVertex(w.anyFormat())) {
            *why = "light shafts without a filter screen format";
            return false;
        }
        const uint32_t P = kFilterPixelSlot;
        const uint32_t kind = w.bound(P, 1715)                        ? kRaysPolar
                              : w.bound(P, 1714)                      ? kRaysUnpolar
                              : w.bound(P, 1716)                      ? kRaysPrefilter
                              : w.boundAny(P, 1717, 1718)             ? kRaysBlur
                              : w.bound(P, 1719)                      ? kRaysComposite
                              : w.bound(P, 1720)                      ? kRaysComposite | kRaysGamma
                                                                      : 0u;
        b.sampler(0, kSourceTexture, kLinearClampSampler);
        if (!kind) {
            b.ps = {{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, kTexAsStored, {}}};
        } else {
            uint32_t value = FILTER_GODRAYS | kind;
            b.psConstant(0, kRaysBlock, kRaysBlockRows);
            if (kind == kRaysBlur) b.psConstant(kRaysBlockRows, kRaysSamples, kRaysSampleRows);
            const bool pre = kind == kRaysPolar || kind == kRaysPrefilter;
            if (pre) {
                if (w.bound(kRaysGraySlot, kRaysGraySlot + 1)) value |= kRaysGray;
                if (w.bound(kRaysCutSlot, kRaysCutSlot + 1)) value |= kRaysCutDirectional;
                else if (w.bound(kRaysCutSlot, kRaysCutSlot + 2)) value |= kRaysCutPoint;
            }
            b.ps = {{FILTER_STAGE, 0, value, {}}, {TEXTURE0, 0, kTexAsStored, {}}};
            if (pre) {
                b.sampler(1, kMaskTexture, kPointClampSampler);
                b.ps.push_back({MASK_DEPTH, 1, w.depthOption(kMaskTexture), {}});
            }
        }
    } else if (r.mTechnique == shaderIndex(shobj::kBloomTechnique)) {
        // The glow: 0 the composite and 2 the 2:1 reductions are bilinear
        // copies (a target texel's centre falls between four source
        // texels); 1 the extraction by block 612; 3 the blur and 4 the cone
        // from block 613's offsets; 5 adds the three coarser levels (741,
        // 758, 759) at the same place.
        if (r.mPass > 5 || !b.filterVertex(w.anyFormat())) {
            std::snprintf(text, sizeof text, "bloom pass %u without a filter screen format", r.mPass);
            *why = text;
            return false;
        }
        b.sampler(0, kSourceTexture, kLinearClampSampler);
        if (r.mPass == 0 || r.mPass == 2) {
            b.ps = {{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, 0, {}}};
        } else if (r.mPass == 1) {
            b.psConstant(0, kBloomBlock, 1);
            b.ps = {{FILTER_STAGE, 0, FILTER_BLOOM | kBloomExtract, {}}, {TEXTURE0, 0, 0, {}}};
        } else if (r.mPass < 5) {
            b.psConstant(0, kBloomTapBlock, 9);
            b.ps = {{FILTER_STAGE, 0, FILTER_BLOOM | (r.mPass == 4 ? kBloomCone : 0u), {}}, {TEXTURE0, 0, 0, {}}};
        } else {
            b.psConstant(0, kBloomTapBlock, 1);
            b.sampler(1, kFilterMaskTexture, kLinearClampSampler);
            b.sampler(2, kBloomLevel3, kLinearClampSampler);
            b.ps = {{FILTER_STAGE, 0, FILTER_BLOOM | kBloomCombine, {}},
                    {TEXTURE0, 0, 0, {}},
                    {TEXTURE1, 1, SECOND_MULTIPLY, {}},
                    {MASK_FLAG, 0, 0, {0, 0, 0, 0}},
                    {MASK_TEXTURE, 2, 0, {}}};
        }
    } else if (r.mTechnique == shaderIndex(shobj::kToneMapTechnique) ||
               (r.mTechnique == shaderIndex(shobj::kFilterScreenTechnique) && r.mPass == 0 &&
                w.bound(kFilterProgramSlot, kFilterAverage))) {
        // The tone map's measurement: 0 the log luminance of the scene's
        // copy, 1 (and the screen technique with the average program) a
        // reduction, read bilinearly; 2 the whole and centre averages mixed
        // by block 617 and scaled; 3 the pixels whose threshold (the sum
        // of coordinate 1's two, one of its own per pixel) the read-back
        // texel exceeds.
        const bool screen = r.mTechnique == shaderIndex(shobj::kFilterScreenTechnique);
        const uint32_t pass = screen ? 1 : r.mPass;
        if (pass > 3 || !b.filterVertex(w.anyFormat())) {
            std::snprintf(text, sizeof text, "tone-map pass %u without a filter screen format", r.mPass);
            *why = text;
            return false;
        }
        b.sampler(0, kSourceTexture, pass == 3 ? kPointClampSampler : kLinearClampSampler);
        if (pass == 0) {
            b.ps = {{FILTER_STAGE, 0, FILTER_LOG_LUMINANCE, {}}, {TEXTURE0, 0, 0, {}}};
        } else if (pass == 1) {
            b.ps = {{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, kTexAsStored, {}}};
        } else if (pass == 2) {
            b.sampler(1, kFilterMaskTexture, kLinearClampSampler);
            b.psConstant(0, kToneMapReadBlock);
            b.ps = {{FILTER_STAGE, 0, FILTER_MIX_SCALE | kFilterTwoTextures, {}},
                    {TEXTURE0, 0, kTexAsStored, {}},
                    {TEXTURE1, 1, SECOND_MULTIPLY, {}}};
        } else {
            b.ps = {{FILTER_STAGE, 0, FILTER_THRESHOLD_DISCARD | kFilterThresholdSum, {}},
                    {TEXTURE0, 0, kTexAsStored, {}}};
        }
    } else if (r.mTechnique == shaderIndex(shobj::kSkyDepthTechnique) || r.mTechnique == shaderIndex(shobj::kSkyTechnique) ||
               r.mTechnique == shaderIndex(shobj::kSkyBlurTechnique)) {
        const char* reason = nullptr;
        if (!b.sky(w, r, format ? format : w.anyFormat(), &reason)) {
            std::snprintf(text, sizeof text, "sky technique %u pass %u: %s has no mapping", r.mTechnique, r.mPass, reason);
            *why = text;
            return false;
        }
    } else if (r.mTechnique == shaderIndex(shobj::kFogTableTechnique)) {
        // The fog table pass: a line across the table, its texture
        // coordinate the place along it, one curve from the key block;
        // half a pixel up and left, so the line runs through the texels' centres.
        const uint32_t layout = w.anyFormat();
        if (shaderIndex(layout) != shobj::kFogTableFormat || !layout) {
            std::snprintf(text, sizeof text, "fog table pass %u without the fog table's format", r.mPass);
            *why = text;
            return false;
        }
        b.p.layouts[0] = layout;
        b.vs = b.fetch(layout);
        b.vs.push_back({VS_OPTIONS, 0, kHalfPixel, {}});
        b.psConstant(0, shobj::kFogCurveKeys, kFogCurveKeys);
        b.ps = {{FOG_CURVE, 0, 0, {}}};
    } else if (r.mTechnique == shaderIndex(shobj::kFogScreenTechnique) ||
               r.mTechnique == shaderIndex(shobj::kScatteringFirstTechnique) ||
               r.mTechnique == shaderIndex(shobj::kScatteringSecondTechnique)) {
        // The fog's screen passes: the scene quad, the fog over the scene
        // point under each pixel from the depth and the camera block.
        b.fogScreen(w, r.mTechnique == shaderIndex(shobj::kFogScreenTechnique)       ? 0u
                       : r.mTechnique == shaderIndex(shobj::kScatteringFirstTechnique) ? kFogScatterFirst
                                                                                        : kFogScatterSecond);
    } else if (r.mTechnique == shaderIndex(shobj::kSoftBodyTechnique)) {
        const uint32_t stage = softBodyStageOfPass(r.mPass);
        const uint32_t layout = format ? format : w.anyFormat();
        if (r.mPass < 2 && layout && format != shobj::kScreenQuadFormat) {
            b.softView(w, layout);
        } else if (!stage) {
            std::snprintf(text, sizeof text, "soft-body pass %u has no mapping", r.mPass);
            *why = text;
            return false;
        } else {
            b.softBody(stage, format ? format : shobj::kScreenQuadFormat);
        }
    } else if (r.mTechnique == shaderIndex(shobj::kStencilMaskTechnique)) {
        // The stencil-mask pass of materials, both passes: whatever the mesh,
        // the mask in the first register of block 554.
        const uint32_t layout = format ? format : w.anyFormat();
        if (!layout) {
            std::snprintf(text, sizeof text, "stencil-mask pass %u without a stream format", r.mPass);
            *why = text;
            return false;
        }
        b.vertexStage(layout);
        b.psConstant(0, shobj::kStencilMask);
        b.ps = {{PS_BASE, 0, BASE_CONST_COLOR, {}}, {CONST_COLOR, 0, 0, {}}};
    } else if (r.mTechnique == shaderIndex(shobj::kAmbientShadowTechnique)) {
        b.ambientShadow(w);
    } else if (r.mTechnique == shaderIndex(shobj::kGuiTechnique)) {
        if (r.mPass > 4 || format != shobj::kGuiVertexFormat) {
            std::snprintf(text, sizeof text, "GUI technique pass %u with stream format 0x%08x has no mapping", r.mPass,
                          format);
            *why = text;
            return false;
        }
        b.gui(r.mPass, shaders.handleOfIndex(shobj::kGuiVertexFormat));
    } else if (format == shobj::kGuiVertexFormat) {
        std::snprintf(text, sizeof text, "technique %u draws the GUI vertex format", r.mTechnique);
        *why = text;
        return false;
    } else if (r.mTechnique == shaderIndex(shobj::kParticleTechnique)) {
        // The GPU particles' 32-byte vertex: a quad's four copies open
        // around their centre by their corner codes, with the record's size
        // and roll, along the camera's right and up; lines and points carry
        // corner 0 and stay where they are. Textured: the quad's unit square
        // through row 3 of the texture block (the texel square of the draw).
        const uint32_t layout = format ? format : w.anyFormat();
        const int field = layout ? elementAt(shaders, layout, kParticleSpriteField) : -1;
        if (field < 0) {
            std::snprintf(text, sizeof text, "particle technique with input layout 0x%08x has no size field", layout);
            *why = text;
            return false;
        }
        b.vertexStage(layout);
        b.vsConstant(8, shobj::kCameraMatrices, 8);
        // Strip contexts: a world-space ribbon, each point's two vertices
        // moved by their side sign / 16 x half width across the line.
        const bool strip = w.bound(shobj::kParticleKindSlot, shobj::kParticleKindSlot + 2);
        b.vs.push_back({SPRITE, uint32_t(field), strip ? SPRITE_STRIP : SPRITE_PARTICLE, {}});
        b.vs.push_back({SPRITE_AXES, 12, 0, {}});
        // A strip's texels go through the same row, which holds the
        // texture's inverse size for strips.
        if (w.bound(shobj::kParticleTexFuncSlot, shobj::kParticleTexFuncSlot + 2)) {
            b.vsConstant(16, shobj::kParticleTextureParams, 4);
            b.vs.push_back({TEX0_TRANSFORM, 19, 0, {}});
            b.sampler(0, shobj::kParticleTexture, kLinearClampSampler);
            b.ps = {{PS_BASE, 0, BASE_TEXTURE_COLOR, {}}, {TEXTURE0, 0, 0, {}}};
        } else {
            b.ps = {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}};
        }
    } else if (r.mTechnique >= kPrimTechniqueFirst && r.mTechnique <= kPrimTechniqueLast) {
        // The primitive techniques: every blend mode is one program per
        // geometry kind's vertex layout, an unlit mesh in vertex colour.
        const uint32_t layout = w.anyFormat();
        if (!isPrimLayout(layout)) {
            std::snprintf(text, sizeof text, "primitive technique %u with input layout 0x%08x has no mapping",
                          r.mTechnique, layout);
            *why = text;
            return false;
        }
        if (w.boundAny(kPrimScreenLayoutSlot, kPrimScreenLayoutSlot + 1, kPrimScreenLayoutSlot + 3)) {
            std::snprintf(text, sizeof text, "primitive technique %u: screen layouts 1-3 have no mapping",
                          r.mTechnique);
            *why = text;
            return false;
        }
        // Sprites are world kinds: on a screen output they map as meshes.
        bool sprite = w.bound(kPrimSpriteSlot, kPrimSpriteBytes) || w.bound(kPrimSpriteSlot, kPrimSpriteWords);
        const bool billboard = w.bound(kPrimSpriteSlot, kPrimCloudBillboards);
        const bool stratus = w.bound(kPrimSpriteSlot, kPrimCloudWorld);
        const bool cloud = billboard || stratus;
        const bool ribbon = w.bound(kPrimSpriteSlot, kPrimWorldRibbon);
        const bool distance = ribbon && w.bound(kPrimCoordSlot, kPrimDistanceCoords);
        if (w.boundAny(kPrimOutputSlot, kPrimOutputSlot + 1, kPrimOutputSlot + 3)) {
            b.vertexStage(layout);
            if (sprite) {
                // Sprites open around their centre along the camera's right
                // and up: rows 0 and 1 of the inverse view (block 316's
                // registers 4 and 5, here c12 and c13).
                const int field = elementAt(shaders, layout, kPrimSpriteField);
                if (field < 0) {
                    std::snprintf(text, sizeof text, "primitive technique %u: sprite layout 0x%08x has no corner field",
                                  r.mTechnique, layout);
                    *why = text;
                    return false;
                }
                const uint32_t form = w.bound(kPrimSpriteSlot, kPrimSpriteWords) ? SPRITE_WORDS : SPRITE_BYTES;
                b.vsConstant(8, shobj::kCameraMatrices, 8);
                b.vs.push_back({SPRITE, uint32_t(field), form, {}});
                b.vs.push_back({SPRITE_AXES, 12, 0, {}});
            } else if (stratus) {
                // World-space clouds keep their corners; each vertex carries
                // its alpha and texel.
                const int field = elementAt(shaders, layout, kPrimCloudWorldField);
                if (field < 0) {
                    std::snprintf(text, sizeof text, "primitive technique %u: cloud layout 0x%08x has no alpha field",
                                  r.mTechnique, layout);
                    *why = text;
                    return false;
                }
                b.vs.push_back({SPRITE, uint32_t(field), SPRITE_CLOUD_WORLD, {}});
            } else if (billboard) {
                // Cloud billboards open along the camera's right and up as
                // sprites do, each vertex carrying its own offset and alpha.
                const int field = elementAt(shaders, layout, kPrimCloudField);
                if (field < 0) {
                    std::snprintf(text, sizeof text, "primitive technique %u: cloud layout 0x%08x has no corner field",
                                  r.mTechnique, layout);
                    *why = text;
                    return false;
                }
                b.vsConstant(8, shobj::kCameraMatrices, 8);
                b.vs.push_back({SPRITE, uint32_t(field), SPRITE_CLOUD, {}});
                b.vs.push_back({SPRITE_AXES, 12, 0, {}});
            } else if (ribbon) {
                // A ribbon's two vertices of a point open sideways, across
                // its direction and the camera's forward axis.
                const int field = elementAt(shaders, layout, kPrimSpriteField);
                if (field < 0) {
                    std::snprintf(text, sizeof text, "primitive technique %u: ribbon layout 0x%08x has no side field",
                                  r.mTechnique, layout);
                    *why = text;
                    return false;
                }
                b.vsConstant(8, shobj::kCameraMatrices, 8);
                b.vs.push_back({SPRITE, uint32_t(field), SPRITE_RIBBON, {}});
                b.vs.push_back({SPRITE_AXES, 12, 0, {}});
            }
            // In a hemisphere pass the batch's world goes through the warp as a mesh's does.
            b.paraboloidWarp(w);
        } else {
            // The screen kinds: pixels of the viewport, through the batch's view block.
            b.p.layouts[0] = layout;
            b.vs = b.fetch(layout);
            b.vsConstant(0, kPrimViewBlock, 1);
            b.vs.push_back({SCREEN_POSITION, 0, 0, {}});
            sprite = w.boundAny(kPrimScreenKindSlot, kPrimScreenTexelFirst, kPrimScreenTexelLast);
            if (w.bound(kPrimScreenKindSlot, kPrimScreenTexelFirst)) {
                // A ribbon's two vertices of a point share its place: each
                // moves sideways by its side offset.
                const int field = elementAt(shaders, layout, kPrimSpriteField);
                if (field < 0) {
                    std::snprintf(text, sizeof text, "primitive technique %u: ribbon layout 0x%08x has no side field",
                                  r.mTechnique, layout);
                    *why = text;
                    return false;
                }
                b.vs.push_back({SPRITE, uint32_t(field), SPRITE_SIDE, {}});
            } else if (sprite) {
                // A screen quad's four vertices share its centre: each opens
                // to its corner as a sprite does, in pixels (x right, y
                // down). Quads that keep their places carry zero offsets.
                const int field = elementAt(shaders, layout, kPrimSpriteField);
                if (field < 0) {
                    std::snprintf(text, sizeof text, "primitive technique %u: quad layout 0x%08x has no corner field",
                                  r.mTechnique, layout);
                    *why = text;
                    return false;
                }
                b.vs.push_back({SPRITE, uint32_t(field), SPRITE_BYTES, {}});
                b.vs.push_back({SPRITE_AXES, 0, 0, {1, 0, 0, 0, 0, 1, 0, 0}});
            }
        }
        // The primitive vertex holds its colour as one ARGB word; clouds
        // pass their world point on to the cloud light.
        b.vs.push_back({VS_OPTIONS, 0, cloud ? kColorArgb | kWorldAttrs : uint32_t(kColorArgb), {}});
        if (w.boundAny(kPrimTextureSlot, kPrimTexturedFirst, kPrimTexturedLast)) {
            if (distance) {
                // Distances along and across, repeating along the ribbon.
                constexpr float k = 1.0f / 256, o = 32767.0f / 256;
                b.vs.push_back({TEX0_TRANSFORM, 0, 0, {k, k, o, o}});
            } else if (sprite || ribbon || cloud) {
                // The sprite vertex holds texels: divided by the texture's size.
                b.vsConstant(16, kPrimTexelBlock, 1);
                b.vs.push_back({TEX0_TRANSFORM, 16, 0, {}});
            } else {
                // The main texture x vertex colour; texel coordinates are stored x 4096.
                b.vs.push_back({TEX0_TRANSFORM, 0, 0, {1.0f / 4096, 1.0f / 4096, 0, 0}});
            }
            b.sampler(0, kSourceTexture, distance ? kLinearWrapSampler : kLinearClampSampler);
            b.ps = {{PS_BASE, 0, BASE_TEXTURE_COLOR, {}}, {TEXTURE0, 0, 0, {}}};
        } else {
            b.ps = {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}};
        }
        if (cloud) {
            // The cloud's lighting block, then the eye.
            b.psConstant(0, kCloudLightBlock, 7);
            b.psConstant(7, shobj::kCamera, 1);
            b.ps.push_back({CLOUD_LIGHT, 0, 0, {}});
        }
    } else if (KeyBuilder::receivesDeferred(w, r)) {
        b.deferredReceiver(w);
    } else if ((format == 0 && w.anyFormat()) || format == shobj::kQuadFormat) {
        // Meshes lit through the light slots take the lit role; the rest
        // are unlit meshes in vertex colour. A model's mesh in the stream
        // format of the screen quads (position and colour) is 3D all the
        // same, placed through the model's world block, or through its joint
        // palette when its primitive is skinned (the key holds that choice).
        const uint32_t layout = format ? format : w.anyFormat();
        if (KeyBuilder::receivesIntoMask(w, r)) {
            b.maskReceiver(w, layout);
        } else if (KeyBuilder::castsShadow(w)) {
            b.shadowCaster(layout, w.boundAny(kVertexTransformSlot, kSkinnedFirst, kSkinnedLast),
                           format == shobj::kQuadFormat);
        } else if (!KeyBuilder::takesLights(w) || !b.litMesh(w, layout)) {
            const bool skinned = w.boundAny(kVertexTransformSlot, kSkinnedFirst, kSkinnedLast);
            b.meshStage(layout, format != shobj::kQuadFormat ? KeyBuilder::PLACE_NONE
                                : skinned                    ? KeyBuilder::PLACE_JOINT
                                                             : KeyBuilder::PLACE_WORLD);
            b.ps = {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}};
            b.fog(w);
            if (isMaterialTechnique(r.mTechnique)) b.modelColour();
            b.waterClip(w);
            b.paraboloidWarp(w);
        } else if (w.holds(KeyBuilder::kLightMaskTexture)) {
            b.lightMask(w);   // a view with a light mask: its receive pass wrote the shadow there
            if (isMaterialTechnique(r.mTechnique)) b.modelColour();
            b.waterClip(w);
        } else {
            b.shadowReceive(w);
            if (isMaterialTechnique(r.mTechnique)) b.modelColour();
            b.waterClip(w);
        }
        if (!KeyBuilder::receivesIntoMask(w, r)) b.swing(w);
    } else {
        std::snprintf(text, sizeof text, "technique %u pass %u with stream format 0x%08x has no mapping", r.mTechnique,
                      r.mPass, format);
        *why = text;
        return false;
    }
    // A target encoded as depth (the readable depth's colour view, the
    // pre-pass copies' target) takes the pixel's depth, not its colour.
    const bool depthOut = depthTarget(r);
    // A program whose targets are sRGB encodes what it writes, as the
    // engine's reads of those targets decode it. The copies that read their
    // source as stored keep its bytes instead.
    if (targetsSrgb(r) && !readsAsStored(b.ps) && !depthOut) {
        b.ps.push_back({TARGET_SRGB, 0, 0, {}});
        // Vertex colours are colours as shown: decoded, as the targets' encode gives them back.
        ShadeEntry* options = nullptr;
        for (ShadeEntry& e : b.vs)
            if (e.role == VS_OPTIONS) options = &e;
        if (options) options->value |= kColorSrgb;
        else b.vs.push_back({VS_OPTIONS, 0, kColorSrgb, {}});
    }
    if (depthOut) b.ps.push_back({DEPTH24_OUTPUT, 0, 0, {}});
    if (!b.layoutOk) {
        std::snprintf(text, sizeof text, "technique %u pass %u: its stream format has no position", r.mTechnique,
                      r.mPass);
        *why = text;
        return false;
    }
    *out = b.finish(r.mKey);
    return true;
}

bool pushProgramPackage(sShader2& shaders, const std::vector<SpkgProgram>& programs) {
    if (shaders.mPackageDepth >= sShader2::kMaxPackages) return false;
    const std::vector<uint8_t> file = writeSpkg(shaders.getRendererId(), programs);
    auto* pkg = new rShaderPackage();
    if (!pkg->loadImage(file.data(), uint32_t(file.size()))) {
        pkg->release();
        return false;
    }
    sShader2::PackageEntry& e = shaders.mPackages[shaders.mPackageDepth++];
    e = {};
    e.mpPackage = pkg;
    return true;
}

} // namespace content
