/*
 * Draws light shafts as a screen effect: a colour picture of the scene, or a copy of the pass's
 * own picture, is filtered and blurred in small targets, then blended over the pass's target.
 * drawGodRays does this for one setting, with fillGodRaysBlock supplying the constants and
 * modeChain the blur. The setting holds references to its targets, and they must match its mode,
 * quality and shadow flag before a draw. uGodRaysFilter therefore rebuilds them in moveAfter once
 * a setter has marked them dirty, and uMultiGodRaysFilter does so in addEntry when a slot's needs
 * change.
 */
#include "engine/filter/uGodRaysFilter.h"

#include "engine/core/KxPropertyList.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/core/KxMath.h"
#include "engine/render/cDraw.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(uGodRaysFilter, uFilter)
KX_IMPLEMENT_CLASS_FLAGS(uMultiGodRaysFilter, uMultiFilter, "uMultiGodRaysFilter", KxDTI::FLAG_HIDDEN)

namespace godrays {

// Lengths and clip-space w below this count as zero, which keeps the divisions below finite.
constexpr float kTiny = 1.0f / 8388608.0f;   // 2^-23
constexpr uint32_t kRGBA8 = 39, kHalfFloat = 2;
// kRelativeCoded is the other two combined: 0x00208000 | 2 = 0x00208002.
constexpr uint32_t kRelative = 2, kRelativeCoded = 0x00208002, kCoded = 0x00208000;

float length3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

} // namespace godrays

// The texture pointers are overwritten, not released, so a setting that still holds targets must
// go through releaseGodRaysTargets first. mFlags is read and modified, so it needs a defined value
// beforehand.
void resetGodRaysSetting(GodRaysSetting& s) {
    const float white[4] = {1, 1, 1, 1}, up[4] = {0, 1, 0, 0}, origin[4] = {0, 0, 0, 0};
    std::memcpy(s.mColor, white, sizeof white);
    std::memcpy(s.mDirection, up, sizeof up);
    std::memcpy(s.mPoint, origin, sizeof origin);
    using G = GodRaysSetting;
    // 0xFFFF covers mode, quality and iterations together. The two-sided and use-min bits of the
    // angle fade are left as they were.
    s.mFlags &= ~(0xFFFFu | G::kUsePoint | G::kUseLDR | G::kUseShadow | G::kUseGray | G::kUseAngleFade | G::kUseEdgeFade);
    // Mode 2, quality 1 and 3 iterations: 2 + 0x10 + 0x300 = 0x312, and with the cutoff bit a
    // zeroed mFlags becomes 0x40312.
    s.mFlags |= 2u | (1u << G::kQualityShift) | (3u << G::kIterShift) | G::kCutoff;
    s.mMaskRadius = 1000.0f;
    s.mMaskWeight = 1.0f;
    s.mDecay = 0.9f;
    s.mThreshold = 0.0f;
    s.mGamma = 1.0f;
    s.mDirectionLength = 10000.0f;
    std::fill(s.mpBlur, s.mpBlur + 5, nullptr);
    s.mpFinal = s.mpTempTexture = nullptr;
    s.mStartZ = 10000.0f;
    s.mEndZ = 20000.0f;
    s.mShadowFactor = 0.0f;
    s.mScale = 1.0f;
    s.mShadowThreshold = 1.0f;
}

// Only computes the list and creates nothing. The caller's array needs room for 7 entries, the
// count mode 0 fills.
uint32_t planGodRaysTargets(const GodRaysSetting& s, uint32_t W, uint32_t H, GodRaysTarget* out) {
    using namespace godrays;
    static const char* const kNames[] = {"TempTexture00", "TempTexture01", "TempTexture02", "TempTexture03",
                                         "TempTexture04", "TempTexture05", "TempTexture06"};
    const bool shadow = s.has(GodRaysSetting::kUseShadow);
    // Qualities above 2 would size the targets to nothing: they draw as 2.
    const uint32_t q = std::min(s.quality(), 2u);
    const uint32_t coded = shadow ? kRelative : kRelativeCoded;
    uint32_t n = 0;
    auto add = [&](uint8_t slot, uint32_t w, uint32_t h, uint32_t format, uint32_t misc, const char* name) {
        out[n++] = GodRaysTarget{slot, w, h, format, misc, name};
    };
    switch (s.mode()) {
    case 0: {
        // Mode 0 ignores the back buffer for its blur chain: quality 0 gives 1024x1024, 1 gives
        // 1024x512 and 2 gives 512x256.
        const uint32_t qw = q == 2 ? 512 : 1024, qh = q == 0 ? 1024 : q == 1 ? 512 : 256;
        add(GodRaysTarget::FINAL, W / 2, H / 2, kRGBA8, coded, nullptr);
        add(GodRaysTarget::TEMP, qw, qh, kRGBA8, coded, kNames[1]);
        // Each level halves the height only. At quality 1 the heights run 256, 128, 64, 32, 16
        // while the width stays 1024.
        for (uint32_t k = 0; k < 5; ++k)
            add(uint8_t(GodRaysTarget::BLUR0 + k), qw, qh >> (k + 1), kRGBA8, shadow ? 0u : kCoded, kNames[k + 2]);
        break;
    }
    case 1: {
        // A 1920x1080 back buffer at quality 1 shifts by 2, giving 480x270 here and 960x540 for
        // the final target.
        const uint32_t w = W >> (q + 1), h = H >> (q + 1);
        add(GodRaysTarget::BLUR0, w, h, shadow ? kRGBA8 : kHalfFloat, kRelative, kNames[0]);
        add(GodRaysTarget::TEMP, w, h, kRGBA8, coded, kNames[1]);
        // Doubling the shifted size, rather than shifting once less, keeps the final target
        // exactly twice the blur target even when the shift drops a remainder.
        add(GodRaysTarget::FINAL, 2 * w, 2 * h, kRGBA8, kRelative, nullptr);
        break;
    }
    case 2: {
        const uint32_t w = W >> (q + 1), h = H >> (q + 1);
        // Mode 2 needs two blur targets because its passes alternate between them, each reading
        // what the previous one wrote.
        add(GodRaysTarget::BLUR0, w, h, kRGBA8, coded, kNames[0]);
        add(GodRaysTarget::BLUR0 + 1, w, h, kRGBA8, coded, kNames[1]);
        add(GodRaysTarget::TEMP, w, h, kRGBA8, coded, kNames[2]);
        add(GodRaysTarget::FINAL, 2 * w, 2 * h, kRGBA8, coded, nullptr);
        break;
    }
    default: break;
    }
    return n;
}

void createGodRaysTargets(GodRaysSetting& s, const char* group) {
    const sRender* r = IRender();
    if (!r) return;
    // A negative screen size is raised to 0 before the cast, since it would otherwise turn into a
    // huge unsigned width.
    const uint32_t W = uint32_t(std::max(r->mScreenSize.width, 0)), H = uint32_t(std::max(r->mScreenSize.height, 0));
    GodRaysTarget plan[7];
    const uint32_t n = planGodRaysTargets(s, W, H, plan);
    using T = nDraw::Texture;
    const int32_t rt = nDraw::Buffer::USAGE_RENDERTARGET;
    for (uint32_t i = 0; i < n; ++i) {
        const GodRaysTarget& t = plan[i];
        // A tiny back buffer can shift down to 0. That slot is then left alone, and if it is null
        // targetsReady stops the draw.
        if (!t.width || !t.height) continue;
        // FINAL is the one target planned without a name, so it is private to this setting, while
        // the rest are asked for by group and name.
        T* tex = t.name ? T::createShared(group, t.name, t.width, t.height, 1, 1, t.format, rt, t.misc)
                        : T::createEx(t.width, t.height, 1, 1, t.format, rt, t.misc, nullptr, nullptr);
        T*& slot = t.slot == GodRaysTarget::FINAL  ? s.mpFinal
                   : t.slot == GodRaysTarget::TEMP ? s.mpTempTexture
                                                   : s.mpBlur[t.slot - GodRaysTarget::BLUR0];
        // The slot must hold null or a reference this setting owns, because whatever is there gets
        // released.
        if (slot) slot->release();
        slot = tex;
    }
}

// Each pointer is nulled along with its release, so a second call finds nothing left to release.
void releaseGodRaysTargets(GodRaysSetting& s) {
    for (nDraw::Texture*& t : s.mpBlur)
        if (t) t->release(), t = nullptr;
    if (s.mpFinal) s.mpFinal->release(), s.mpFinal = nullptr;
    if (s.mpTempTexture) s.mpTempTexture->release(), s.mpTempTexture = nullptr;
}

// Writes the light's position to L and returns its fade. L is filled on both paths, and
// fillGodRaysBlock and godRaysEntryWeight rely on that.
float godRaysLight(const GodRaysSetting& s, const float* eye, float edgeFade, float* L) {
    using namespace godrays;
    if (!s.has(GodRaysSetting::kUsePoint)) {
        // A directional light becomes a point far back along its direction, moving with the eye.
        // With direction (0, 1, 0), length 10000 and the eye at the origin it sits at (0, -10000,
        // 0). No fade applies, not even edgeFade.
        for (int i = 0; i < 3; ++i) L[i] = eye[i] - s.mDirection[i] * s.mDirectionLength;
        return 1.0f;
    }
    for (int i = 0; i < 3; ++i) L[i] = s.mPoint[i];
    float toEye[3] = {eye[0] - L[0], eye[1] - L[1], eye[2] - L[2]};
    const float D = length3(toEye);
    float f = 1.0f;
    // Full strength up to mStartZ, then a linear fall to 0 at mEndZ. With the defaults 10000 and
    // 20000, a distance of 15000 gives 5000 / 10000 = 0.5.
    if (D > s.mEndZ) f = 0.0f;
    else if (D > s.mStartZ) f = s.mEndZ <= s.mStartZ ? 0.0f : (s.mEndZ - D) / (s.mEndZ - s.mStartZ);
    if (s.has(GodRaysSetting::kUseAngleFade)) {
        // With the eye on the light there is no direction to normalise, so the near-zero vector is
        // passed on undivided.
        if (D >= kTiny)
            for (float& c : toEye) c /= D;
        f *= uFilter::computeAngleFade(s.mAngleFadeFloor, s.mAngleFadeStart, s.mAngleFadeEnd,
                                       s.has(GodRaysSetting::kAngleFadeTwoSided),
                                       s.has(GodRaysSetting::kAngleFadeUseMin), toEye, s.mAngleFadeAxis);
    }
    if (s.has(GodRaysSetting::kUseEdgeFade)) f *= edgeFade;
    return f;
}

void fillGodRaysBlock(const GodRaysSetting& s, const GodRaysCamera& c, float edgeFade, float* b) {
    using namespace godrays;
    float L[3];
    const float f = godRaysLight(s, c.eye, edgeFade, L);
    const float* M = c.viewProj;
    float p[4];
    // Row vector times matrix with an implied w of 1, which is why the fourth row is added
    // unscaled.
    for (int j = 0; j < 4; ++j) p[j] = L[0] * M[j] + L[1] * M[4 + j] + L[2] * M[8 + j] + M[12 + j];
    // A light on or behind the camera plane has w at or below zero. Its x and y are then left
    // undivided instead of blowing up or being mirrored through the centre.
    const float w = p[3] < kTiny ? 1.0f : p[3];
    float F = f;
    if (s.mode() == 1 || s.mode() == 2) {
        const float d[3] = {L[0] - c.eye[0], L[1] - c.eye[1], L[2] - c.eye[2]};
        const float len = length3(d);
        // Modes 1 and 2 also scale by the cosine between the view direction and the light. With a
        // unit view direction, a light straight ahead keeps f and one 60 degrees aside gets half
        // of it.
        F = len < kTiny ? 0.0f : (d[0] * c.dir[0] + d[1] * c.dir[1] + d[2] * c.dir[2]) / len * f;
    }
    // Turns -1..1 clip coordinates into 0..1 texture coordinates, with y flipped because texture
    // rows run downwards: (0.5, 0.5) becomes (0.75, 0.25).
    b[0] = (p[0] / w + 1.0f) * 0.5f;
    b[1] = 0.5f - (p[1] / w) * 0.5f;
    b[2] = p[2] / w;
    b[3] = s.mMaskWeight;
    b[4] = L[0], b[5] = L[1], b[6] = L[2];
    b[7] = s.mMaskRadius;
    b[8] = s.mDecay;
    b[9] = s.mThreshold;
    // The sample count: mode 2 has eight weighted pairs in its block, while 3 iterations of 16
    // give 48 for the others.
    b[10] = s.mode() == 2 ? 8.0f : 16.0f * float(s.iterations());
    b[11] = s.mGamma;
    // Alpha and the fade are folded into the colour here, so a fully faded light contributes
    // black.
    for (int i = 0; i < 3; ++i) b[12 + i] = s.mColor[i] * s.mColor[3] * F;
    b[15] = s.mShadowFactor * F;
    b[16] = s.mShadowThreshold;
}

// k and w are advanced in place, so the calls have to run in pass order: the second one begins at
// k = 16 with the weight already decayed 16 times. With mScale 1, mDecay 0.9 and a start of 1/48,
// the first pairs are (0, 0.0208) and (1, 0.01875).
void fillGodRaysSamplesIterated(const GodRaysSetting& s, uint32_t& k, float& w, float* b) {
    for (int i = 0; i < 16; ++i) {
        b[2 * i] = s.mScale * float(k);
        b[2 * i + 1] = w;
        ++k;
        w *= s.mDecay;
    }
}

void fillGodRaysSamplesGrowing(const GodRaysSetting& s, uint32_t d, float* b) {
    // The spacing doubles as d counts down: with mScale 1, passes 2, 1 and 0 step by 0.25, 0.5 and
    // 1. The clamp keeps the cast to int from overflowing for a huge d.
    const float step = s.mScale * std::ldexp(1.0f, -int(std::min(d, 255u)));
    // One eighth for each of the eight samples, so a decay of 1 gives weights that sum to 1, and a
    // smaller decay dims the result.
    float weight = 0.125f;
    for (int i = 0; i < 16; ++i) {
        // The block has room for 16 pairs but only eight are used; the rest are zeroed so that
        // they add nothing.
        b[2 * i] = i < 8 ? step * float(i) : 0.0f;
        b[2 * i + 1] = i < 8 ? weight : 0.0f;
        weight *= s.mDecay;
    }
}

float godRaysEntryWeight(uint32_t unitViewMask, uint32_t entryViewMask, const GodRaysSetting& s, const float* eye,
                         float edgeFade) {
    using namespace godrays;
    if (!(unitViewMask & entryViewMask & 0x3FFu)) return 0.0f;
    float L[3];
    // The point branch fills L as well as f. For a directional light L is still unset here, hence
    // the second call below, whose return value of 1 is not needed.
    const float f = s.has(GodRaysSetting::kUsePoint) ? godRaysLight(s, eye, edgeFade, L) : 1.0f;
    if (s.mode() == 1 || s.mode() == 2) {
        if (!s.has(GodRaysSetting::kUsePoint)) godRaysLight(s, eye, edgeFade, L);
        const float d[3] = {L[0] - eye[0], L[1] - eye[1], L[2] - eye[2]};
        // In the same case fillGodRaysBlock sets its factor to 0, so the entry's colour would be
        // black anyway.
        if (length3(d) < kTiny) return 0.0f;
    }
    return f;
}

uint32_t godRaysCompositeObject(float gamma) {
    // The narrow window absorbs the last bit of rounding in a float. A gamma of 1.001 already
    // takes 1720, and so does a NaN, which fails both comparisons.
    return gamma >= 0.9999999f && gamma <= 1.0000001f ? 1719u : 1720u;
}

// The depth of field's screen-pass helpers.
namespace dofpass {
// These are declared by hand, so a change to their parameters at the definition shows up only at
// link time.
void screenStates(cDraw* d, uint32_t blend);
nDraw::Texture* depthTexture(const cDraw* d);
nDraw::Texture* halfColour(const cDraw* d);
} // namespace dofpass

namespace godrays {
// The pixel, vertex, cutoff and gray slot numbers also serve as object numbers: selectDefault gets
// the slot's own number where no variant is wanted.
constexpr uint32_t kPixelSlot = 1063, kVertexSlot = 1061, kCutoffSlot = 1708, kGraySlot = 1706;
constexpr uint32_t kSourceSlot = 741, kDepthSlot = 743, kVariantSlot = 464, kVariant = 327;
constexpr uint32_t kConstBlock = 629;
constexpr uint32_t kSecond = 1715, kLevels = 1712, kLast = 1714;
constexpr uint32_t kAdd = 342, kShadowBlend = 631, kSceneSet = 19;

rect whole(const nDraw::Texture* t) { return {0, 0, int32_t(t->getWidth()), int32_t(t->getHeight())}; }
size sizeOf(const nDraw::Texture* t) { return {int32_t(t->getWidth()), int32_t(t->getHeight())}; }

// A full quad into t from the source bound at 741, then t becomes the source.
void fullQuad(cDraw* d, nDraw::Texture* t) {
    // The caller must have bound a source other than t, because t is about to be written. Binding
    // t only after the quad lets consecutive calls chain without further binds.
    d->setRenderTargets(t->getRenderTargetView(0), nullptr, 0, 0, 0);
    uFilter::drawScreenQuad(d, whole(t), whole(t), sizeOf(t));
    bindTexture(d, kSourceSlot, t);
}
} // namespace godrays

namespace godrays {
constexpr uint32_t kFirst = 1716, kIterated = 1717, kGrowing = 1718;
constexpr uint32_t kSampleBlock = 628, kAccumulate = 385, kLdrSet = 21;

// Does the setting's mode have every target its passes draw into?
bool targetsReady(const GodRaysSetting& s) {
    // Mirrors the slots planned by planGodRaysTargets. A target added to one mode belongs in both
    // places, or modeChain could dereference a null pointer after a failed creation.
    switch (s.mode()) {
    case 0: return s.mpFinal && s.mpTempTexture && s.mpBlur[0] && s.mpBlur[1] && s.mpBlur[2] && s.mpBlur[3] && s.mpBlur[4];
    case 1: return s.mpFinal && s.mpTempTexture && s.mpBlur[0];
    case 2: return s.mpFinal && s.mpTempTexture && s.mpBlur[0] && s.mpBlur[1];
    default: return true;
    }
}

// The first pass of modes 1 and 2: the viewport's part of the source, pre-filtered.
void firstPass(cDraw* d, const GodRaysSetting& s, const rect& V, const size& T) {
    d->selectDefault(kPixelSlot, kFirst);
    d->setRenderTargets(s.mpTempTexture->getRenderTargetView(0), nullptr, 0, 0, 0);
    // V is cut out of a source of size T and stretched over the whole target, so later passes can
    // work on full targets and ignore the viewport.
    uFilter::drawScreenQuad(d, whole(s.mpTempTexture), V, T);
    bindTexture(d, kSourceSlot, s.mpTempTexture);
}

// Expects the source picture bound, opaque blending and the screen technique set, as drawGodRays
// arranges. For modes 0 to 2 the result ends up in mpFinal.
void modeChain(cDraw* d, const GodRaysSetting& s, const rect& V, const size& T) {
    // Iterations 0 count as 1, so the first weight 1 / (16 N) is defined.
    const uint32_t N = std::max(s.iterations(), 1u);
    switch (s.mode()) {
    case 0:
        d->selectDefault(kPixelSlot, kPixelSlot);
        // mpFinal first serves as a scratch target for the reduced source, and the last pass of
        // this mode overwrites it.
        d->setRenderTargets(s.mpFinal->getRenderTargetView(0), nullptr, 0, 0, 0);
        uFilter::drawScreenQuad(d, whole(s.mpFinal), V, T);
        bindTexture(d, kSourceSlot, s.mpFinal);
        d->selectDefault(kPixelSlot, kSecond);
        fullQuad(d, s.mpTempTexture);
        d->selectDefault(kPixelSlot, kLevels);
        // Every level reads the one before it, since fullQuad leaves its target bound as the next
        // source.
        for (int k = 0; k < 5; ++k) fullQuad(d, s.mpBlur[k]);
        d->selectDefault(kPixelSlot, kPixelSlot);
        dofpass::screenStates(d, kAdd);
        // Walks back up, adding level 4 onto 3, 3 onto 2 and so on, until level 0 holds the sum of
        // all five.
        for (int k = 3; k >= 0; --k) {
            bindTexture(d, kSourceSlot, s.mpBlur[k + 1]);
            fullQuad(d, s.mpBlur[k]);
        }
        bindTexture(d, kSourceSlot, s.mpBlur[0]);
        d->selectDefault(kPixelSlot, kLast);
        // Additive blending has to end here, or the last pass would add onto the scratch picture
        // still in mpFinal.
        dofpass::screenStates(d, shobj::kBlendOpaque);
        fullQuad(d, s.mpFinal);
        break;
    case 1: {
        firstPass(d, s, V, T);
        d->selectDefault(kPixelSlot, kIterated);
        uint32_t k = 0;
        // With N = 3 this is 1/48, so 48 samples at a decay of 1 would sum to 1.
        float w = 1.0f / (16.0f * float(N));
        for (uint32_t i = 0; i < N; ++i) {
            // The pairs are built locally first, so k and w advance even if the block cannot be
            // written.
            float pairs[32];
            fillGodRaysSamplesIterated(s, k, w, pairs);
            if (auto* b = static_cast<float*>(d->writeBlock(kSampleBlock))) std::memcpy(b, pairs, sizeof pairs);
            // The first iteration draws opaque and so wipes the previous contents of the blur
            // target. The state set here then stays in force for the remaining iterations.
            if (i == 1) dofpass::screenStates(d, kAccumulate);
            // Every iteration reads the pre-filtered picture and adds onto the blur.
            bindTexture(d, kSourceSlot, s.mpTempTexture);
            // Without the rebind, the second iteration would have the blur target as both source
            // and target, because fullQuad left it bound.
            fullQuad(d, s.mpBlur[0]);
        }
        dofpass::screenStates(d, shobj::kBlendOpaque);
        d->selectDefault(kPixelSlot, kPixelSlot);
        fullQuad(d, s.mpFinal);
        break;
    }
    case 2:
        firstPass(d, s, V, T);
        d->selectDefault(kPixelSlot, kGrowing);
        // Counts down so that the last pass is p = 0 and the result always lands in mpBlur[0].
        // With N = 3 the targets are 0, 1, 0, and no pass reads the one it writes.
        for (uint32_t p = N; p-- > 0;) {
            if (auto* b = static_cast<float*>(d->writeBlock(kSampleBlock))) fillGodRaysSamplesGrowing(s, p, b);
            fullQuad(d, s.mpBlur[p % 2]);
        }
        d->selectDefault(kPixelSlot, kPixelSlot);
        fullQuad(d, s.mpFinal);
        break;
    default: break;
    }
}
} // namespace godrays

// The screen-edge fade of a point light (only the effect system's entries ask for it).
static float godRaysEdgeFade(const cDraw* d, const GodRaysSetting& s) {
    // Without the flag the factor is 1, which leaves the light's other fades unchanged.
    if (!s.has(GodRaysSetting::kUseEdgeFade)) return 1.0f;
    return uFilter::computeScreenEdgeFade(d, s.mEdgeFadeFloor, s.mEdgeFadeDistance, s.mPoint);
}

void drawGodRays(cDraw* d, const uFilter& owner, const GodRaysSetting& s) {
    using namespace godrays;
    if (!d || !d->mpScene) return;
    if (const sRender* r = IRender(); r && r->mStereo) return;
    nDraw::Texture* depthTex = dofpass::depthTexture(d);
    nDraw::Texture* colour = dofpass::halfColour(d);
    // These checks come before pushState, so an early return leaves no state to pop.
    if (!depthTex || !colour || !targetsReady(s)) return;
    const bool ldr = s.has(GodRaysSetting::kUseLDR);
    nDraw::Texture* copy = ldr ? d->mpScene->ensureCopyTexture(kLdrSet) : nullptr;
    if (ldr && !copy) return;
    const float* eye = d->getCameraPosition();
    const float* dir = d->getCameraDirection();
    const float* vp = d->getViewProjMatrix();
    if (!eye || !dir || !vp) return;
    if (!d->pushState(false)) return;
    // Copied by value, because the state it comes from is changed below and the composite still
    // needs this rectangle.
    const cDrawRect v = d->state().mTarget.mViewport;
    const rect V{v.left, v.top, v.right, v.bottom};
    uint32_t Wt = 0, Ht = 0;
    d->mpScene->getTargetSize(&Wt, &Ht);
    const size T{int32_t(Wt), int32_t(Ht)};
    GodRaysCamera cam;
    std::copy(eye, eye + 3, cam.eye);
    std::copy(dir, dir + 3, cam.dir);
    std::copy(vp, vp + 16, cam.viewProj);
    const float edge = godRaysEdgeFade(d, s);
    if (auto* b = static_cast<float*>(d->writeBlock(kConstBlock))) fillGodRaysBlock(s, cam, edge, b);

    // Binds colour target 0 and any depth target of the owner's pass. The LDR path uses it twice:
    // before the copy and again for the composite.
    auto passTarget = [&] {
        owner.setupDrawPass(d);
        const uint32_t set = uFilter::passSlot(owner.mPass);
        const nDraw::Scene::TargetSet& targets = d->mpScene->getSet(set);
        d->setRenderTargets(d->mpScene->getTargetTexture(set, 0),
                            targets.mpDepth ? targets.mpDepth->getDepthStencilView(0) : nullptr, 0x3, 0, 0);
    };
    nDraw::Texture* source = colour;
    if (ldr) {
        // The pass's own picture so far, copied whole.
        passTarget();
        d->copyTargetToTextureFull(copy, 0, 0);
        source = copy;
    } else {
        d->selectSceneTargets(kSceneSet);
        // Keeps the low five bits and puts 2 in the field above them: 0x25 becomes 0x05 | 0x40 =
        // 0x45.
        d->mSortPass = (d->mSortPass & 0x1Fu) | 2u << 5;
    }
    const bool point = s.has(GodRaysSetting::kUsePoint);
    // Without cutoff the slot's own number is selected; with it, a point light takes 1710 and a
    // directional one 1709.
    d->selectDefault(kCutoffSlot, !s.has(GodRaysSetting::kCutoff) ? kCutoffSlot : point ? 1710u : 1709u);
    d->selectDefault(kGraySlot, s.has(GodRaysSetting::kUseGray) ? 1707u : kGraySlot);
    bindTexture(d, kSourceSlot, source);
    bindTexture(d, kDepthSlot, depthTex);
    d->selectDefault(kVariantSlot, kVariant);
    dofpass::screenStates(d, shobj::kBlendOpaque);
    d->setTechnique(shobj::kFilterScreenTechnique, 0);
    d->selectDefault(kVertexSlot, kVertexSlot);

    modeChain(d, s, V, T);

    if (ldr) {
        // Drops everything the chain has set and starts again from the caller's state. The new
        // push is the one matched by the final popState, so the two must stay paired.
        d->popState(false);
        d->pushState(false);
        d->setRasterizerState(static_cast<const nDraw::RasterizerState*>(d->entry(shobj::kRasterQuad).mpValue));
    }
    passTarget();
    // Bindings and selections are repeated because the LDR path has just popped them, and because
    // the chain left other ones in place.
    bindTexture(d, kDepthSlot, depthTex);
    bindTexture(d, kSourceSlot, s.mpFinal);
    dofpass::screenStates(d, s.has(GodRaysSetting::kUseShadow) ? kShadowBlend : kAdd);
    d->setTechnique(shobj::kFilterScreenTechnique, 0);
    d->selectDefault(kVariantSlot, kVariant);
    d->selectDefault(kVertexSlot, kVertexSlot);
    d->selectDefault(kPixelSlot, godRaysCompositeObject(s.mGamma));
    // The first pass stretched V over a whole target, so the whole of mpFinal now goes back onto
    // V. Passing T as both rectangle and size spans the full picture whatever mpFinal's own size
    // is.
    uFilter::drawScreenQuad(d, V, {0, 0, T.width, T.height}, T);
    d->popState(false);
}

void uGodRaysFilter::draw(cDraw* d) {
    // While dirty, the targets may belong to an earlier mode or quality, so nothing is drawn until
    // moveAfter has run.
    if (!mTargetsDirty) drawGodRays(d, *this, mSetting);
}

uGodRaysFilter::uGodRaysFilter() {
    // Has to precede resetGodRaysSetting, which keeps some bits of mFlags and does not touch the
    // fade fields.
    std::memset(&mSetting, 0, sizeof mSetting);
    mPass = 5;
    mPriority = 1024;
    resetGodRaysSetting(mSetting);
    mTargetsDirty = true;
}

uGodRaysFilter::~uGodRaysFilter() { releaseGodRaysTargets(mSetting); }

void uGodRaysFilter::setMode(uint32_t v) {
    // Compared before the field is written and after masking to four bits, so setting 18 while in
    // mode 2 changes nothing and keeps the targets.
    if ((v & 0xF) != getMode()) mTargetsDirty = true;
    mSetting.setField(GodRaysSetting::kModeShift, 0xF, v);
}

void uGodRaysFilter::setQuality(uint32_t v) {
    if ((v & 0xF) != getQuality()) mTargetsDirty = true;
    mSetting.setField(GodRaysSetting::kQualityShift, 0xF, v);
}

void uGodRaysFilter::setUseShadow(bool v) {
    // The shadow flag alters the formats and flags that planGodRaysTargets picks, so it forces a
    // rebuild just as mode and quality do.
    if (v != getUseShadow()) mTargetsDirty = true;
    mSetting.setBit(GodRaysSetting::kUseShadow, v);
}

void uGodRaysFilter::moveAfter() {
    if (!mTargetsDirty) return;
    releaseGodRaysTargets(mSetting);
    createGodRaysTargets(mSetting, getDTI()->getName());
    // Cleared even if a texture could not be made; targetsReady then keeps drawGodRays from using
    // the missing one.
    mTargetsDirty = false;
}

namespace godrays {

uGodRaysFilter* rays(void* o) { return static_cast<uGodRaysFilter*>(o); }

// Each accessor template takes both member functions though it calls only one, so the macros can
// pass the same pair to getter and setter.
template <uint32_t (uGodRaysFilter::*Get)() const, void (uGodRaysFilter::*Set)(uint32_t)>
uint32_t getU(void* o, uint32_t) {
    return (rays(o)->*Get)();
}
template <uint32_t (uGodRaysFilter::*Get)() const, void (uGodRaysFilter::*Set)(uint32_t)>
void setU(void* o, uint32_t v, uint32_t) {
    (rays(o)->*Set)(v);
}
template <bool (uGodRaysFilter::*Get)() const, void (uGodRaysFilter::*Set)(bool)>
uint8_t getB(void* o, uint32_t) {
    return (rays(o)->*Get)() ? 1 : 0;
}
template <bool (uGodRaysFilter::*Get)() const, void (uGodRaysFilter::*Set)(bool)>
void setB(void* o, uint8_t v, uint32_t) {
    (rays(o)->*Set)(v != 0);
}

// Going through the setters matters: a property write to the mode, quality or shadow flag thereby
// marks the targets dirty. The macro uses `this`, so it works only inside a member function.
#define QD7_RAYS_U(list, name, get, set)                                                                              \
    list->addAccessor(this, PT_U32, name, &getU<&uGodRaysFilter::get, &uGodRaysFilter::set>,                          \
                      &setU<&uGodRaysFilter::get, &uGodRaysFilter::set>, 0x80)
#define QD7_RAYS_B(list, name, get, set)                                                                              \
    list->addAccessor(this, PT_BOOL, name, &getB<&uGodRaysFilter::get, &uGodRaysFilter::set>,                         \
                      &setB<&uGodRaysFilter::get, &uGodRaysFilter::set>, 0x80)

} // namespace godrays

void uGodRaysFilter::createPropertyList(KxPropertyList* list) {
    using namespace godrays;
    uFilter::createPropertyList(list);
    // Values packed into mFlags have no address of their own and need accessors, while plain
    // floats and vectors are exposed directly.
    GodRaysSetting& s = mSetting;
    list->addMarker(PT_GROUP, "mode");
    QD7_RAYS_U(list, "mMode", getMode, setMode);
    QD7_RAYS_U(list, "mQuality", getQuality, setQuality);
    QD7_RAYS_B(list, "mCutoff", getCutoff, setCutoff);
    QD7_RAYS_B(list, "mUseLDR", getUseLDR, setUseLDR);
    QD7_RAYS_B(list, "mUseShadow", getUseShadow, setUseShadow);
    QD7_RAYS_U(list, "mIterativeNum", getIterativeNum, setIterativeNum);
    QD7_RAYS_B(list, "mUseGray", getUseGray, setUseGray);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "light source");
    list->addField(this, PT_F32, "mDecay", &s.mDecay);
    list->addField(this, PT_F32, "mScale", &s.mScale);
    QD7_RAYS_B(list, "mUsePoint", getUsePoint, setUsePoint);
    list->addField(this, PT_VECTOR3, "mDirection", s.mDirection);
    list->addField(this, PT_F32, "mDirectionLength", &s.mDirectionLength);
    list->addField(this, PT_VECTOR3, "mPoint", s.mPoint);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "preprocess");
    list->addField(this, PT_F32, "mMaskWeight", &s.mMaskWeight);
    list->addField(this, PT_F32, "mMaskRadius", &s.mMaskRadius);
    list->addField(this, PT_F32, "mThreshold", &s.mThreshold);
    list->addField(this, PT_F32, "mShadowThreshold", &s.mShadowThreshold);
    list->addField(this, PT_F32, "mStartZ", &s.mStartZ);
    list->addField(this, PT_F32, "mEndZ", &s.mEndZ);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "postprocess");
    list->addField(this, PT_F32, "mShadowFactor", &s.mShadowFactor);
    list->addField(this, PT_F32, "mGamma", &s.mGamma);
    list->addField(this, PT_VECTOR4, "mColor", s.mColor);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "texture");
    // The filter makes and holds its targets: a document shows them but
    // never replaces them.
    list->addClassRef(this, "mpFinal", &s.mpFinal, PF_NOLOAD);
    list->addClassRef(this, "mpTempTexture", &s.mpTempTexture, PF_NOLOAD);
    list->addClassRef(this, "mpBlur", s.mpBlur, PF_NOLOAD, 5);
    list->addMarker(PT_GROUPEND, nullptr);
}

#undef QD7_RAYS_U
#undef QD7_RAYS_B

// ---- the effect system's entries ----

uMultiGodRaysFilter::~uMultiGodRaysFilter() { uMultiGodRaysFilter::freeEntries(); }

uint32_t uMultiGodRaysFilter::allocEntries(uint32_t count) {
    // Only the n slots actually granted are reset. This nulls their texture pointers, which
    // addEntry would otherwise try to release.
    const uint32_t n = allocStorage(DTI, count, sizeof(Entry));
    if (Entry* e = entries())
        for (uint32_t i = 0; i < n; ++i) resetGodRaysSetting(e[i].mSetting);
    return n;
}

void uMultiGodRaysFilter::freeEntries() {
    // Covers all mDrawNum slots, not just the mEntry filled ones, because slots keep their targets
    // between fills. It must run before the storage goes.
    if (Entry* e = entries())
        for (uint32_t i = 0; i < mDrawNum; ++i) releaseGodRaysTargets(e[i].mSetting);
    freeStorage(DTI);
}

const void* uMultiGodRaysFilter::getEntry(uint32_t index) const {
    return entries() && index < mDrawNum ? &entries()[index] : nullptr;
}

bool uMultiGodRaysFilter::addEntry(const Entry& entry) {
    // mEntry is the next free slot, and a full or unallocated table leaves everything untouched.
    if (mEntry >= mDrawNum || !entries()) return false;
    Entry& slot = entries()[mEntry];
    GodRaysSetting& was = slot.mSetting;
    const GodRaysSetting& now = entry.mSetting;
    // The same mode, quality and shadow flag ask for the same targets: kept.
    const bool same = was.mpFinal && was.mode() == now.mode() && was.quality() == now.quality() &&
                      was.has(GodRaysSetting::kUseShadow) == now.has(GodRaysSetting::kUseShadow);
    // Saved before the memcpy below, which overwrites the slot's pointers with those of the
    // request. Putting these back afterwards means the slot never holds a reference it does not
    // own.
    nDraw::Texture* kept[7] = {was.mpBlur[0], was.mpBlur[1], was.mpBlur[2], was.mpBlur[3], was.mpBlur[4],
                               was.mpFinal, was.mpTempTexture};
    // The saved copies are nulled too, since they would otherwise bring released textures back
    // into the slot.
    if (!same) releaseGodRaysTargets(was), std::fill(kept, kept + 7, nullptr);
    std::memcpy(static_cast<void*>(&slot), &entry, sizeof slot);
    std::copy(kept, kept + 5, slot.mSetting.mpBlur);
    slot.mSetting.mpFinal = kept[5];
    slot.mSetting.mpTempTexture = kept[6];
    // Runs after the pointers are back to null, because createGodRaysTargets releases whatever it
    // finds in a slot.
    if (!same) createGodRaysTargets(slot.mSetting, getDTI()->getName());
    ++mEntry;
    return true;
}

float uMultiGodRaysFilter::getEntryWeight(cDraw* draw, const void* entry) {
    if (!entry || !draw) return 0.0f;
    const auto* e = static_cast<const Entry*>(entry);
    const float* eye = draw->getCameraPosition();
    if (!eye) return 0.0f;
    return godRaysEntryWeight(getDrawView(), e->mKeys.mViewMask, e->mSetting, eye, godRaysEdgeFade(draw, e->mSetting));
}

int32_t uMultiGodRaysFilter::getEntryDepth(const float* plane, uint32_t index) {
    const auto* e = static_cast<const Entry*>(getEntry(index));
    // A directional light has no position to measure, so it gets depth 0, as does an invalid index
    // or a missing plane.
    return e && plane && e->mSetting.has(GodRaysSetting::kUsePoint) ? depthOf(plane, e->mSetting.mPoint) : 0;
}

void uMultiGodRaysFilter::drawEntry(cDraw* d, uint32_t index) {
    const auto* e = static_cast<const Entry*>(getEntry(index));
    if (d && e) drawGodRays(d, *this, e->mSetting);
}
