/*
 * Grades the colours of the view with a 4 x 4 matrix, a gamma and three tone curves, faded by
 * distance, angle and screen edge. Correctors are turned into matrices and multiplied into one per
 * state during move() or moveAfter(), so drawing just reads the finished matrix.
 * drawColorCorrection() works out which parts differ from neutral, draws the curves into a lookup
 * row if needed, copies the view and draws it back through the grade. The single filter holds one
 * state and the multi filter an array of them, and both draw through that same function.
 */
#include "engine/filter/uColorCorrectFilter.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(uColorCorrectFilter, uFilter)
KX_IMPLEMENT_CLASS_FLAGS(uColorCorrectFilter::Corrector, KxObject, "uColorCorrectFilter::Corrector", 0)
KX_IMPLEMENT_CLASS_FLAGS(uMultiColorCorrectFilter, uMultiFilter, "uMultiColorCorrectFilter", KxDTI::FLAG_HIDDEN)

const hermitecurve kIdentityToneCurve = {{0, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};

namespace grade {

constexpr float kLuma[3] = {0.29891f, 0.58661f, 0.11448f};
// Matrices here act on row vectors: element 4 * i + j is what input i adds to output j, and row 3
// holds the constants. Pure red (1, 0, 0) therefore reads off row 0 as Y 0.29891, Cb -0.16874 and
// Cr 0.5.
constexpr float kToYCbCr[16] = {0.29891f, -0.16874f, 0.5f, 0, 0.58661f, -0.33126f, -0.41869f, 0,
                                0.11448f, 0.5f, -0.08131f, 0, 0, 0, 0, 1};
constexpr float kToRGB[16] = {1, 1, 1, 0, 0, -0.34414f, 1.772f, 0, 1.402f, -0.71414f, 0, 0, 0, 0, 0, 1};
constexpr float kSepia[3] = {0.941176f, 0.784314f, 0.568627f};
constexpr float kWarm[3] = {0.156863f, 0.0f, -0.078431f};
constexpr float kGradeTiny = 1.1920929e-7f;

void identity(float* m) {
    for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
}

// Under the row vector rule `a` acts first and `b` second. The product is built in a local array,
// so `out` may be one of the inputs, which compose() relies on.
void multiply(const float* a, const float* b, float* out) {
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += a[4 * i + k] * b[4 * k + j];
            r[4 * i + j] = s;
        }
    std::memcpy(out, r, sizeof r);
}

// c' = a c + b on channel `ch`.
void linear(float* m, int ch, float a, float b) { m[5 * ch] = a, m[12 + ch] = b; }

// Y' = a Y + b, between the conversions to YCbCr and back.
void lumaLinear(float* m, float a, float b) {
    // t starts as the identity because linear() sets just two elements. With a = -1 and b = 1 a
    // grey of 0.3 becomes about 0.7 while Cb and Cr pass through. The rounded coefficients do not
    // cancel exactly: even a = 1, b = 0 leaves red to red at 0.99991, so such a matrix still
    // counts as a change in computeColorCorrection().
    float t[16];
    identity(t);
    linear(t, 0, a, b);
    float at[16];
    multiply(kToYCbCr, t, at);
    multiply(at, kToRGB, m);
}

float brightnessScale(float f) { return f <= 0.5f ? 2.0f * f : 2.0f - 2.0f * f; }
float brightnessOffset(float f) { return f <= 0.5f ? 0.0f : 2.0f * f - 1.0f; }

// Equal black and white points leave the channel as it is.
bool inputLevels(float f, float g, float* a, float* b) {
    // Maps f to 0 and g to 1. With f = 0.2 and g = 0.7 the scale is 2 and the offset -0.4. The
    // second test also refuses a difference so small that its reciprocal overflows; on false, a
    // and b are left untouched.
    const float d = g - f;
    if (d == 0.0f || !std::isfinite(1.0f / d)) return false;
    *a = 1.0f / d, *b = -f / d;
    return true;
}

// The rotation about the grey axis from the quaternion of its half angle,
// transposed for row vectors.
void hueRotation(float fx, float* m) {
    // A factor of 0.5 is no turn, 0.75 a quarter turn, and 0 and 1 are the same half turn reached
    // from either side.
    const float angle = 2.0f * float(M_PI) * fx - float(M_PI);
    const float k = 1.0f / std::sqrt(3.0f);
    const float h = 0.5f * angle, s = std::sin(h);
    const float w = std::cos(h), x = k * s, y = k * s, z = k * s;
    const float r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                        2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                        2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
    // Writes the upper 3 x 3 alone, so m must already hold the identity elsewhere;
    // buildCorrectorMatrix() sees to that.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[4 * i + j] = r[3 * j + i];
}

// Blends between luma at s = 0 and the unchanged colour at s = 1; above 1 the differences from
// grey are exaggerated. A tint colours just the luma part, so it vanishes at s = 1.
void saturation(float* m, float s, const float* tint) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[4 * i + j] = kLuma[i] * (1.0f - s) * (tint ? tint[j] : 1.0f) + (i == j ? s : 0.0f);
}

// Output `ch` becomes the input colour weighted by f, while the other outputs keep their rows.
void mixInto(float* m, int ch, const float* f) {
    for (int i = 0; i < 3; ++i) m[4 * i + ch] = f[i];
}

// Compares bytes, not shapes: a curve that looks straight but has other keys counts as changed and
// merely costs the curve pass.
bool isIdentityCurve(const hermitecurve& c) { return std::memcmp(&c, &kIdentityToneCurve, sizeof c) == 0; }

} // namespace grade

using namespace grade;

// Turns one corrector into a matrix. m starts as the identity, so a disabled or unknown type
// changes nothing and a case may fill in just part of it. g is read by types 10 to 13 alone.
// Factors are not clamped, and the neutral value depends on the type: 0.5 for many, 1 for the
// plain gains.
void buildCorrectorMatrix(bool enable, uint32_t type, const float* f, const float* g, float* m) {
    identity(m);
    if (!enable) return;
    float a = 0.0f, b = 0.0f;
    switch (type) {
    case 1: hueRotation(f[0], m); break;
    case 2:
        // Contrast around mid grey: f = 0.75 gives scale 1.5 and offset -0.25, so 0.5 stays 0.5
        // while values on either side move away from it.
        for (int c = 0; c < 3; ++c) linear(m, c, 2.0f * f[c], 0.5f - f[c]);
        break;
    case 3: lumaLinear(m, 2.0f * f[0], 0.5f - f[0]); break;
    case 4:
        // A saturation with equal weights instead of luma, where each input channel has its own
        // strength; f = 0.5 gives s = 1 and leaves that channel alone.
        for (int i = 0; i < 3; ++i) {
            const float s = 2.0f * f[i];
            for (int j = 0; j < 3; ++j) m[4 * i + j] = (1.0f - s) * 0.33333f + (i == j ? s : 0.0f);
        }
        break;
    case 5: saturation(m, 2.0f * f[0], nullptr); break;
    case 6:
        for (int c = 0; c < 3; ++c) linear(m, c, brightnessScale(f[c]), brightnessOffset(f[c]));
        break;
    case 7: lumaLinear(m, brightnessScale(f[0]), brightnessOffset(f[0])); break;
    case 8:
        // A plain gain, neutral at 1, so the initial factor of 0.5 halves the colour.
        for (int c = 0; c < 3; ++c) linear(m, c, f[c], 0.0f);
        break;
    case 9: lumaLinear(m, f[0], 0.0f); break;
    case 10:
        for (int c = 0; c < 3; ++c)
            if (inputLevels(f[c], g[c], &a, &b)) linear(m, c, a, b);
        break;
    case 11:
        // Equal points still go through the YCbCr round trip here, which is not exactly the
        // identity, unlike type 10, which then leaves the channel's row alone.
        if (inputLevels(f[0], g[0], &a, &b)) lumaLinear(m, a, b);
        else lumaLinear(m, 1.0f, 0.0f);
        break;
    case 12:
        // The counterpart of type 10: 0 is moved to f and 1 to g, so f = 0.1 and g = 0.9 squeeze
        // the range into 0.1 to 0.9.
        for (int c = 0; c < 3; ++c) linear(m, c, g[c] - f[c], f[c]);
        break;
    case 13: lumaLinear(m, g[0] - f[0], f[0]); break;
    case 14: saturation(m, 2.0f * f[0], kSepia); break;
    case 15: {
        // The warm offset fades with the saturation: at f = 0 the picture is grey plus the full
        // kWarm, at 0.5 nothing changes, and above 0.5 the offset changes sign and cools the
        // picture.
        const float s = 2.0f * f[0];
        saturation(m, s, nullptr);
        for (int c = 0; c < 3; ++c) m[12 + c] = (1.0f - s) * kWarm[c];
        break;
    }
    case 16:
        for (int c = 0; c < 3; ++c) linear(m, c, -1.0f, 1.0f);
        break;
    // Inverts brightness alone, so the colour differences keep their direction, unlike type 16,
    // which inverts all three channels.
    case 17: lumaLinear(m, -1.0f, 1.0f); break;
    case 18: {
        const float sum = f[0] + f[1] + f[2];
        // Weights are scaled to sum to 1, so (1, 1, 2) becomes (0.25, 0.25, 0.5) and grey keeps
        // its level. A sum of 0 gives k = 0 and a black picture instead of a division by zero.
        const float k = sum > 0.0f ? 1.0f / sum : sum;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) m[4 * i + j] = f[i] * k;
        break;
    }
    // Types 19, 20 and 21 rebuild red, green and blue in turn; type 19 with (0, 1, 0) puts green
    // into the red output.
    case 19: mixInto(m, 0, f); break;
    case 20: mixInto(m, 1, f); break;
    case 21: mixInto(m, 2, f); break;
    case 22:
        for (int c = 0; c < 3; ++c) m[12 + c] = f[c];
        break;
    case 23:
        for (int c = 0; c < 3; ++c) m[12 + c] = -f[c];
        break;
    default: break;   // 0 and above 23: identity
    }
}

namespace grade {

template <class C>
void compose(float* matrix, const C* correctors) {
    // Correctors apply in array order, the first one first, and the order matters: a gain of 2
    // then an offset of 0.1 turns 0.3 into 0.7, the reverse order gives 0.8.
    identity(matrix);
    float m[16];
    for (uint32_t i = 0; i < ColorCorrectState::kCorrectors; ++i) {
        const C& c = correctors[i];
        if (!c.mEnable || c.mType == 0) continue;
        buildCorrectorMatrix(true, c.mType, c.mFactor, c.mFactor2, m);
        multiply(matrix, m, matrix);
    }
}

} // namespace grade

// Takes the correctors from the caller's array and leaves s->mEntry alone; composeEntryMatrix()
// below reads that array instead. Both overwrite mMatrix.
void composeColorMatrix(ColorCorrectState* s, const ColorCorrectEntry* correctors) {
    if (s && correctors) compose(s->mMatrix, correctors);
}

void composeEntryMatrix(ColorCorrectState* s) {
    if (s) compose(s->mMatrix, s->mEntry);
}

// Sets a grade that changes nothing. mpToneMap is not touched, so reset() on a live state keeps
// its texture, and a new state needs its pointer set separately. The cone and edge parameters are
// not set either; just their enable flags are cleared.
void initColorCorrectState(ColorCorrectState* s) {
    if (!s) return;
    // Enabled but of type 0, which compose() skips, so setting a type is enough to bring a
    // corrector to life.
    for (ColorCorrectEntry& e : s->mEntry) e = {1, 0, {0.5f, 0.5f, 0.5f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}};
    for (float& p : s->mPos) p = 0.0f;
    identity(s->mMatrix);
    s->mToneCurveR = s->mToneCurveG = s->mToneCurveB = kIdentityToneCurve;
    s->mGamma[0] = s->mGamma[1] = s->mGamma[2] = 1.0f, s->mGamma[3] = 0.0f;
    s->mStartZ = s->mEndZ = 0.0f;
    s->mAttenuationEnable = 0;
    s->mConeEnable = s->mConeTwoSided = s->mConeUseMinimum = 0;
    s->mEdgeFadeEnable = 0;
}

// Stores the range and derives the enable flag from it: fading is on unless both ends are +0.0.
// The bits are compared instead of the values.
void setAttenuationRange(ColorCorrectState* s, float start, float end) {
    if (!s) return;
    s->mStartZ = start, s->mEndZ = end;
    uint32_t a, b;
    std::memcpy(&a, &start, 4), std::memcpy(&b, &end, 4);
    s->mAttenuationEnable = (a | b) != 0;   // -0.0 counts as set
}

void ColorCorrectState::reset() { initColorCorrectState(this); }
void ColorCorrectState::setDepthRange(float start, float end) { setAttenuationRange(this, start, end); }

// Full weight up to mStartZ, then a straight fall to 0 at mEndZ: with 10 and 30, a distance of 15
// gives 0.75. The far end is tested first, so in a reversed range whatever lies beyond mEndZ gets
// 0.
float colorCorrectDistanceWeight(const ColorCorrectState& s, float d) {
    if (d > s.mEndZ) return 0.0f;
    if (d <= s.mStartZ) return 1.0f;
    if (s.mEndZ <= s.mStartZ) return 0.0f;
    return (s.mEndZ - d) / (s.mEndZ - s.mStartZ);
}

// Multiplies the distance, cone and screen edge fades, so any of them at 0 gives 0. Without a draw
// or a camera position the weight is 0, and past that test draw is known not to be null.
float colorCorrectWeight(const cDraw* draw, const ColorCorrectState& s) {
    const float* cam = draw ? draw->getCameraPosition() : nullptr;
    if (!cam) return 0.0f;
    const float d3[3] = {s.mPos[0] - cam[0], s.mPos[1] - cam[1], s.mPos[2] - cam[2]};
    float w = colorCorrectDistanceWeight(s, std::sqrt(d3[0] * d3[0] + d3[1] * d3[1] + d3[2] * d3[2]));
    if (s.mConeEnable) {
        // Stays zero when there is no inverse view matrix. Elements 12 to 14 of that matrix are
        // the camera's position, matching the row vector layout.
        float toCamera[3] = {0, 0, 0};
        if (const float* iv = draw->getInvViewMatrix())
            toCamera[0] = iv[12] - s.mPos[0], toCamera[1] = iv[13] - s.mPos[1], toCamera[2] = iv[14] - s.mPos[2];
        const float l = std::sqrt(toCamera[0] * toCamera[0] + toCamera[1] * toCamera[1] + toCamera[2] * toCamera[2]);
        // A camera practically on top of mPos is left unnormalised, which avoids dividing by zero.
        if (l >= kGradeTiny)
            for (float& c : toCamera) c /= l;
        w *= uFilter::computeAngleFade(s.mConeFloor, s.mConeStart, s.mConeEnd, s.mConeTwoSided, s.mConeUseMinimum,
                                       toCamera, s.mConeAxis);
    }
    if (s.mEdgeFadeEnable) w *= uFilter::computeScreenEdgeFade(draw, s.mEdgeFloor, s.mEdgeDistance, s.mPos);
    return w;
}

// Zero, negative, infinite and NaN gammas count as 1, so the reciprocal taken below does not
// divide by zero.
float usableGamma(float g) { return g > 0.0f && std::isfinite(g) ? g : 1.0f; }

// Decides what the pass needs without drawing anything, and fills the blocks with neutral values
// where a part is not needed.
ColorCorrectPass computeColorCorrection(const ColorCorrectState& s, float weight) {
    ColorCorrectPass p;
    float id[16];
    identity(id);
    // Compared exactly and as a negated equality, so rounding residue and NaN both count as a
    // change.
    for (int i = 0; i < 16; ++i)
        if (!(s.mMatrix[i] == id[i])) p.needsMatrix = true;
    for (int c = 0; c < 3; ++c) {
        const float g = usableGamma(s.mGamma[c]);
        if (g != 1.0f) p.needsGamma = true;
        // The block holds reciprocals: a gamma of 2.2 is stored as about 0.4545.
        p.block608[c] = 1.0f / g;
    }
    if (!p.needsGamma) p.block608[0] = p.block608[1] = p.block608[2] = 1.0f;
    p.needsCurves = !isIdentityCurve(s.mToneCurveR) || !isIdentityCurve(s.mToneCurveG) || !isIdentityCurve(s.mToneCurveB);
    // The weight plays no part here, so a grade at weight 0 still reports that it draws.
    p.draws = p.needsMatrix || p.needsGamma || p.needsCurves;
    std::memcpy(p.block607, p.needsMatrix ? s.mMatrix : id, sizeof p.block607);
    p.weight = weight;
    return p;
}

// ---- the grade's passes ----

namespace gradepass {

constexpr uint32_t kCurveBlock = 465, kMatrixBlock = 607, kGammaBlock = 608, kWeightBlock = 609;
constexpr uint32_t kSourceSlot = 741, kToneMapSlot = 834;
constexpr uint32_t kPixelSlot = 1063, kPlainProgram = 1604, kCurvedProgram = 1605, kCurveProgram = 1606;
// The screen technique's other program slot, which the tone map's chain
// leaves on its average program: the grade's passes hold it empty, so
// their programs do not depend on which filter drew before.
constexpr uint32_t kProgramSlot = 464;
constexpr uint32_t kCurveBlend[3] = {355, 356, 357};   // red, green, blue only
constexpr uint32_t kCurveTargets = 19, kCurvePriority = 1000;
constexpr uint32_t kLineFormat = 0x43DAD008;
constexpr uint32_t kOpaque = 337;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kToneMapWidth = 256, kToneMapFormat = 39;

// T has to match what the entry holds, as the cast does not check it.
template <class T>
const T* preset(cDraw* d, uint32_t index) {
    return static_cast<const T*>(d->entry(index).mpValue);
}

void screenStates(cDraw* d) { uFilter::screenStates(d, kOpaque); }

// The three curves into their channels of the lookup row.
void drawToneCurves(cDraw* d, const ColorCorrectState& s) {
    // Must not be null; drawColorCorrection() calls this just for a state that has its texture.
    nDraw::Texture* row = s.mpToneMap;
    d->selectSceneTargets(kCurveTargets);
    // Keeps the low five bits and puts the priority above them: low bits of 3 give 32000 + 3.
    d->mSortPass = (d->mSortPass & 0x1Fu) | kCurvePriority << 5;
    if (!d->pushState(false)) return;
    screenStates(d);
    d->setRenderTargets(row->getRenderTargetView(0), nullptr, 0, 0, 0);
    d->setViewport({0, 0, int32_t(row->getWidth()), int32_t(row->getHeight())});
    const float white[4] = {1, 1, 1, 1};
    // Each curve writes a single channel, so the row is cleared first; a channel whose line gets
    // no vertices stays at 1.
    d->clear(15, white, 1.0f, 0);
    d->setStreamFormat(0, kLineFormat);
    d->setTopology(cDraw::TOPO_LINES);
    d->selectDefault(kProgramSlot, kProgramSlot);
    d->selectDefault(kPixelSlot, kCurveProgram);
    d->setTechnique(shobj::kFilterScreenTechnique, 0);
    const hermitecurve* curves[3] = {&s.mToneCurveR, &s.mToneCurveG, &s.mToneCurveB};
    for (uint32_t k = 0; k < 3; ++k) {
        // One register per key, its time in x and its value in y.
        if (auto* b = static_cast<float*>(d->writeBlock(kCurveBlock)))
            for (uint32_t j = 0; j < 8; ++j)
                b[4 * j] = curves[k]->t[j], b[4 * j + 1] = curves[k]->v[j], b[4 * j + 2] = 0, b[4 * j + 3] = 0;
        // The blend state picks the channel written, so kCurveBlend and curves must keep the same
        // order.
        d->setBlendState(preset<nDraw::BlendState>(d, kCurveBlend[k]));
        d->setBlendFactor(kWhite);
        d->beginDraw();
        // Two vertices of 20 bytes, four floats and a colour word each. The first value runs from
        // -1 to 1 across the row while the third runs from 0 to 1.
        if (auto* v = static_cast<float*>(d->addPrimitive(2, 20))) {
            const float line[10] = {-1, 0, 0, 0, 0, 1, 0, 1, 0, 0};
            std::memcpy(v, line, sizeof line);
            // Copied as bytes, because this colour's bits read as a float would be a NaN.
            std::memcpy(v + 4, &kWhite, 4);
            std::memcpy(v + 9, &kWhite, 4);
        }
        d->endDraw();
    }
    d->popState(false);
}

} // namespace gradepass

// Makes the texture just once and reports whether the state has one, so it may be called again at
// any time. Failure is tolerable, since drawing then leaves out the curves.
bool createToneCurveTexture(ColorCorrectState* state) {
    if (!state) return false;
    if (!state->mpToneMap)
        state->mpToneMap = nDraw::Texture::createEx(gradepass::kToneMapWidth, 1, 1, 1, gradepass::kToneMapFormat,
                                                    nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
    return state->mpToneMap != nullptr;
}

// Nulling the pointer makes a second call do nothing and lets createToneCurveTexture() make a new
// one.
void releaseToneCurveTexture(ColorCorrectState* state) {
    if (!state || !state->mpToneMap) return;
    state->mpToneMap->release();
    state->mpToneMap = nullptr;
}

void drawColorCorrection(cDraw* d, const uFilter* owner, const ColorCorrectState& s) {
    using namespace gradepass;
    if (!d || !owner || !d->mpScene) return;
    const ColorCorrectPass p = computeColorCorrection(s, colorCorrectWeight(d, s));
    // A neutral grade leaves before any block is written or state changed.
    if (!p.draws) return;
    // Gamma and weight are set before the passes and stay set; written
    // over the defaults, so an unneeded one is the default.
    if (auto* b = static_cast<float*>(d->writeBlock(kGammaBlock)))
        if (p.needsGamma) std::memcpy(b, p.block608, sizeof p.block608);
    // p.weight goes out here and nowhere else, so with mAttenuationEnable at 0 the cone and edge
    // fades have no effect either.
    if (auto* b = static_cast<float*>(d->writeBlock(kWeightBlock)))
        if (s.mAttenuationEnable) b[0] = b[1] = b[2] = 1.0f, b[3] = p.weight;
    // A state without its lookup texture draws without curves.
    const bool curves = p.needsCurves && s.mpToneMap;
    // Has to come before the main pass, which samples the row.
    if (curves) drawToneCurves(d, s);
    // Follows the curves because they select their own scene targets and sort pass before their
    // pushState().
    owner->setupDrawPass(d);
    if (!d->pushState(false)) return;
    screenStates(d);
    const cDrawRect vp = d->state().mTarget.mViewport;
    // The pass reads the view while writing to it, so it works from a copy. If none is available
    // nothing is drawn, but popState() is still reached.
    nDraw::Texture* copy = d->mpScene->ensureCopyTexture(d->getPass());
    if (copy) {
        // The area lands at the same position in the copy, which is why the quad below can use one
        // rectangle for both source and destination.
        const int32_t at[2] = {vp.left, vp.top};
        d->copyTargetToTexture(vp, at, copy, 0, 0);
        bindTexture(d, kSourceSlot, copy);
        bindTexture(d, kToneMapSlot, curves ? s.mpToneMap : nullptr);
        d->selectDefault(kProgramSlot, kProgramSlot);
        d->selectDefault(kPixelSlot, curves ? kCurvedProgram : kPlainProgram);
        if (auto* b = static_cast<float*>(d->writeBlock(kMatrixBlock)))
            if (p.needsMatrix) std::memcpy(b, p.block607, sizeof p.block607);
        d->setTechnique(shobj::kFilterScreenTechnique, 0);
        uint32_t w = 0, h = 0;
        d->mpScene->getTargetSize(&w, &h);
        const rect r{vp.left, vp.top, vp.right, vp.bottom};
        uFilter::drawScreenQuad(d, r, r, size{int32_t(w), int32_t(h)});
    }
    d->popState(false);
}

// ---- the filter unit ----

void uColorCorrectFilter::Corrector::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_BOOL, "mEnable", &mEnable);
    list->addField(this, PT_U32, "mType", &mType);
    list->addField(this, PT_VECTOR3, "mFactor", mFactor);
    list->addField(this, PT_VECTOR3, "mFactor2", mFactor2);
}

namespace grade {

uColorCorrectFilter* asGrade(void* o) { return static_cast<uColorCorrectFilter*>(o); }
float getStartZ(void* o, uint32_t) { return asGrade(o)->mState.mStartZ; }
// Goes through the filter's setter so that mAttenuationEnable is derived again; storing mStartZ
// directly would leave the flag stale.
void setStartZ(void* o, float v, uint32_t) { asGrade(o)->setStartZ(v); }
float getEndZ(void* o, uint32_t) { return asGrade(o)->mState.mEndZ; }
void setEndZ(void* o, float v, uint32_t) { asGrade(o)->setEndZ(v); }

// "ToneCurveRGB": reads the red curve, writes all three.
const void* getToneCurveRGB(void* o, void*, uint32_t) { return &asGrade(o)->mState.mToneCurveR; }
// Overwrites green and blue as well, so writing back a value just read through the getter makes
// all three curves equal to red.
void setToneCurveRGB(void* o, const void* v, uint32_t) {
    ColorCorrectState& s = asGrade(o)->mState;
    std::memcpy(&s.mToneCurveR, v, sizeof s.mToneCurveR);
    s.mToneCurveG = s.mToneCurveB = s.mToneCurveR;
}

} // namespace grade

uColorCorrectFilter::uColorCorrectFilter() {
    mPriority = 26000;
    initColorCorrectState(&mState);
    // createToneCurveTexture() skips a state whose pointer is already set, and
    // initColorCorrectState() does not clear it, so it has to be nulled in between.
    mState.mpToneMap = nullptr;
    createToneCurveTexture(&mState);
}

uColorCorrectFilter::~uColorCorrectFilter() { releaseToneCurveTexture(&mState); }

void uColorCorrectFilter::draw(cDraw* d) {
    if (d && d->mpScene) drawColorCorrection(d, this, mState);
}

// Passes the other end as it stands, so that the flag reflects the whole range after either end
// changes.
void uColorCorrectFilter::setStartZ(float z) { setAttenuationRange(&mState, z, mState.mEndZ); }
void uColorCorrectFilter::setEndZ(float z) { setAttenuationRange(&mState, mState.mStartZ, z); }

void uColorCorrectFilter::createPropertyList(KxPropertyList* list) {
    uFilter::createPropertyList(list);
    ColorCorrectState& s = mState;
    list->addMarker(PT_GROUP, "LinearCorrector");
    list->addField(this, PT_CLASS, "mCorrector", &mCorrector[0], PF_ARRAY, ColorCorrectState::kCorrectors);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "ToneCurve");
    // Not saved, because it is a shortcut over the three channel curves listed below, which hold
    // the real data.
    list->addAccessor(this, PT_HERMITECURVE, "ToneCurveRGB", &grade::getToneCurveRGB, &grade::setToneCurveRGB, PF_NOSAVE);
    list->addField(this, PT_VECTOR3, "mGamma", s.mGamma);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "ChannelToneCurve");
    list->addField(this, PT_HERMITECURVE, "mToneCurveR", &s.mToneCurveR);
    list->addField(this, PT_HERMITECURVE, "mToneCurveG", &s.mToneCurveG);
    list->addField(this, PT_HERMITECURVE, "mToneCurveB", &s.mToneCurveB);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "3D");
    list->addField(this, PT_VECTOR3, "mPos", s.mPos);
    list->addAccessor(this, PT_F32, "mStartZ", &grade::getStartZ, &grade::setStartZ);
    list->addAccessor(this, PT_F32, "mEndZ", &grade::getEndZ, &grade::setEndZ);
    // Can be set directly through this field, but a later change to either end of the range
    // derives it anew.
    list->addField(this, PT_U32, "mAttenuationEnable", &s.mAttenuationEnable);
    list->addMarker(PT_GROUPEND, nullptr);
}

// Copies the editable correctors into plain entries, with the unused fourth factor at 0, and
// rebuilds the matrix. An edit to mCorrector therefore shows in the picture after the next call.
void uColorCorrectFilter::move() {
    ColorCorrectEntry c[ColorCorrectState::kCorrectors];
    for (uint32_t i = 0; i < ColorCorrectState::kCorrectors; ++i) {
        const Corrector& k = mCorrector[i];
        c[i] = {uint8_t(k.mEnable), k.mType, {k.mFactor[0], k.mFactor[1], k.mFactor[2], 0.0f},
                {k.mFactor2[0], k.mFactor2[1], k.mFactor2[2], 0.0f}};
    }
    composeColorMatrix(&mState, c);
}

// ---- the multi filter's entries ----

uMultiColorCorrectFilter::~uMultiColorCorrectFilter() { uMultiColorCorrectFilter::freeEntries(); }

// Composes the filled slots, mEntry of them, and never goes past the mDrawNum slots that exist.
void uMultiColorCorrectFilter::moveAfter() {
    if (Entry* e = entries())
        for (uint32_t i = 0; i < mEntry && i < mDrawNum; ++i) composeEntryMatrix(&e[i].mState);
}

// Initialises as many slots as allocStorage() reports, which is what the caller gets back. Lookup
// textures are not made here but in addEntry(), when a slot is first filled.
uint32_t uMultiColorCorrectFilter::allocEntries(uint32_t count) {
    const uint32_t n = allocStorage(DTI, count, sizeof(Entry));
    if (Entry* e = entries())
        for (uint32_t i = 0; i < n; ++i) initColorCorrectState(&e[i].mState);
    return n;
}

void uMultiColorCorrectFilter::freeEntries() {
    // Walks all the slots and not just the filled ones, since a slot keeps its texture after its
    // entry is gone. This has to happen before the storage is freed.
    if (Entry* e = entries())
        for (uint32_t i = 0; i < mDrawNum; ++i) releaseToneCurveTexture(&e[i].mState);
    freeStorage(DTI);
}

// Bounded by the number of slots, not by how many are filled; without storage it returns null.
const void* uMultiColorCorrectFilter::getEntry(uint32_t index) const {
    return entries() && index < mDrawNum ? &entries()[index] : nullptr;
}

bool uMultiColorCorrectFilter::addEntry(const Entry& entry) {
    // A full array refuses the entry and leaves the stored ones as they are.
    if (mEntry >= mDrawNum || !entries()) return false;
    Entry& slot = entries()[mEntry];
    // The slot keeps the lookup texture it holds: every one is alike.
    nDraw::Texture* kept = slot.mState.mpToneMap;
    // Copies the whole entry, including the sender's texture pointer, which is why the slot's own
    // was put aside above and is put back below.
    std::memcpy(static_cast<void*>(&slot), &entry, sizeof slot);
    slot.mState.mpToneMap = kept;   // the sender's texture is not ours
    // Does something just for a slot without a texture. Its result is ignored: the entry is still
    // added and draws without curves.
    createToneCurveTexture(&slot.mState);
    ++mEntry;
    return true;
}

float uMultiColorCorrectFilter::getEntryWeight(cDraw* draw, const void* entry) {
    if (!entry) return 0.0f;
    const auto* e = static_cast<const Entry*>(entry);
    // The entry counts just where its mask and the current view share one of the low ten bits: a
    // mask of 6 passes in view 4 and gives 0 in view 1.
    if (!(e->mKeys.mViewMask & getDrawView() & 0x3FFu)) return 0.0f;
    return colorCorrectWeight(draw, e->mState);
}

// Gives 0 for a missing entry or plane, the same value as a real depth of 0.
int32_t uMultiColorCorrectFilter::getEntryDepth(const float* plane, uint32_t index) {
    const auto* e = static_cast<const Entry*>(getEntry(index));
    return e && plane ? depthOf(plane, e->mState.mPos) : 0;
}

// Relies on drawColorCorrection() to work out the weight again; the view mask tested in
// getEntryWeight() is not looked at here.
void uMultiColorCorrectFilter::drawEntry(cDraw* d, uint32_t index) {
    const auto* e = static_cast<const Entry*>(getEntry(index));
    if (d && d->mpScene && e) drawColorCorrection(d, this, e->mState);
}
