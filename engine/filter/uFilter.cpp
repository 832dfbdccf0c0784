/*
 * Gives the filter units their shared drawing steps and fade maths. A filter's draw usually
 * selects its pass and priority, sets the screen states, binds its inputs and then writes a quad
 * through the renderer's helpers. Those calls change the draw context and restore nothing, so a
 * caller that needs the old state must push it first and pop it afterwards. The fade and Gaussian
 * functions depend only on their arguments, apart from the screen-edge fade, which also reads the
 * context's matrix and viewport.
 */
#include "engine/filter/uFilter.h"

#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawState.h"

#include <algorithm>
#include <cmath>

KX_IMPLEMENT_ABSTRACT(uFilter, cUnit)

namespace {

// Indexed by the unit's pass number; passes 3 and 4 share slot 16, so between them only the
// priority sets the order.
constexpr uint32_t kPassSlots[uFilter::kPassCount] = {1, 11, 14, 16, 16, 21, 22, 23, 20};
constexpr float kTinyLength = 1.1920929e-7f;

// 1 up to `start`, 0 from `end`, linear between.
float angleWeight(float a, float start, float end) {
    // These two tests also guard the division: beyond them a lies strictly between start and end,
    // so the difference can't be 0 even when both limits are equal. With start 0.5 and end 1.5, an
    // angle of 1.0 gives 0.5.
    if (a <= start) return 1.0f;
    if (a >= end) return 0.0f;
    return 1.0f - (a - start) / (end - start);
}

float edgeWeight(float over, float distance) {
    // A point inside the edges keeps full weight even with a distance of 0, which would otherwise
    // cut it off. With a distance of 100, a point 25 beyond the edge gives 0.75 and one 100 beyond
    // gives 0.
    if (over == 0.0f) return 1.0f;
    return distance > over ? 1.0f - over / distance : 0.0f;
}

} // namespace

uFilter::uFilter() { mDrawMode = 1; }

void uFilter::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "DisplayLevel");
    list->addField(this, PT_U16, "mPass", &mPass);
    list->addField(this, PT_U32, "mPriority", &mPriority);
    list->addMarker(PT_GROUPEND, nullptr);
}

void uFilter::setBlendType(cDraw* d, uint32_t type) {
    static constexpr uint32_t kBlendTypes[11] = {337, 340, 344, 361, 342, 366, 378, 377, 341, 345, 362};
    if (!d || type >= 11) return;
    const uint32_t object = kBlendTypes[type];
    if (object >= d->mObjectCount || !d->mpObjects || d->mpObjects[object].mKind != ShaderObject::KIND_BLEND) return;
    d->setBlendState(static_cast<const nDraw::BlendState*>(d->entry(object).mpValue));
}

// The bound is tested before the table is read; pass 12, for example, falls back to pass 5 and
// gives slot 21.
uint32_t uFilter::passSlot(uint32_t pass) { return kPassSlots[pass < kPassCount ? pass : kDefaultPass]; }

void uFilter::setupDrawPass(cDraw* draw) const {
    if (!draw) return;
    draw->selectSceneTargets(passSlot(mPass));
    // Keeps the slot in the low five bits and replaces everything above it. Priority 4112 (0x1010)
    // becomes 0x20200; priority bits from the 28th up are shifted out.
    draw->mSortPass = (draw->mSortPass & 0x1Fu) | mPriority << 5;
}

void uFilter::drawScreenQuad(cDraw* draw, const rect& viewport, const rect& source, const size& textureSize) {
    if (!draw) return;
    draw->setViewport({viewport.left, viewport.top, viewport.right, viewport.bottom});
    sRender::ScreenQuad q;
    q.format = shobj::kFilterScreenFormat;
    sRender::sourceCoords(source, textureSize, q.uv);
    sRender::writeScreenQuad(draw, q);
}

void uFilter::drawScreenQuadEx(cDraw* draw, const rect& viewport, const rect& source, const size& textureSize,
                               uint32_t colour, float s0, float t0, float s1, float t1) {
    sRender::drawScreenQuadEx(draw, viewport, source, textureSize, colour, s0, t0, s1, t1);
}

void uFilter::drawOffsetScreenQuad(cDraw* draw, float dx, float dy, uint32_t colour, float s0, float t0, float s1,
                                   float t1) {
    const float second[4] = {s0, t0, s1, t1};
    sRender::ScreenQuad q;
    q.format = shobj::kFilterScreenFormatEx;
    q.second = second;
    q.colour = colour;
    q.dx = dx, q.dy = dy;
    sRender::writeScreenQuad(draw, q);
}

float uFilter::screenEdgeFade(float x, float y, float w, float width, float height, float floor, float distance) {
    if (w < 0.0f) return 0.0f;
    // Only the part beyond an edge counts. In a view 1920 wide, x = 1970 is 50 over, which at
    // distance 100 weighs 0.5; with y inside and a floor of 0.2 the result is 0.2 + 0.8 * 0.5 =
    // 0.6. The behind-camera case above returns 0 whatever the floor.
    const float dx = x < 0.0f ? -x : x > width ? x - width : 0.0f;
    const float dy = y < 0.0f ? -y : y > height ? y - height : 0.0f;
    const float f = edgeWeight(dx, distance) * edgeWeight(dy, distance);
    return floor + (1.0f - floor) * f;
}

float uFilter::computeScreenEdgeFade(const cDraw* draw, float floor, float distance, const float* point) {
    if (!draw || !point || !draw->getViewProjMatrix()) return 0.0f;
    float p[4] = {};
    draw->projectToScreen(p, point);
    const cDrawRect& v = draw->state().mTarget.mViewport;
    return screenEdgeFade(p[0], p[1], p[3], float(v.right - v.left), float(v.bottom - v.top), floor, distance);
}

float uFilter::computeAngleFade(float floor, float start, float end, bool twoSided, bool useMinimum,
                                const float* toViewer, const float* axis) {
    float n[3] = {axis[0], axis[1], axis[2]};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // An axis too short to normalise is left as it is, which avoids dividing by 0. The direction
    // to the viewer is never normalised here, so callers must pass a unit vector for the angle to
    // be true.
    if (len >= kTinyLength)
        for (float& c : n) c /= len;
    const float d = toViewer[0] * n[0] + toViewer[1] * n[1] + toViewer[2] * n[2];
    // A dot product that is not a number is taken as the axis itself.
    const float dc = std::isnan(d) ? 1.0f : std::clamp(d, -1.0f, 1.0f);
    // The angle is in radians, as start and end must be.
    float v = angleWeight(std::acos(dc), start, end);
    if (twoSided) {
        // The negated dot product gives the angle to the opposite axis. The larger weight lets
        // either side show fully; the smaller one shows only what passes both tests.
        const float back = angleWeight(std::acos(-dc), start, end);
        v = useMinimum ? std::min(v, back) : std::max(v, back);
    }
    return floor + (1.0f - floor) * v;
}

void uFilter::computeGaussianWeights(uint32_t count, float* offsets, float* weights, uint32_t size, float spacing,
                                     float sigma) {
    if (!count || !offsets || !weights) return;
    if (!(sigma > 0.0f) || !std::isfinite(sigma)) {
        // No spread: the whole weight on the centre tap.
        for (uint32_t i = 0; i < count; ++i) offsets[i] = 0.0f, weights[i] = 0.0f;
        weights[0] = 1.0f;
        return;
    }
    // Five taps run from -2 to 2, but four run from -2 to 1, so an even count reaches one tap
    // further on the negative side.
    const int32_t k0 = -int32_t(count / 2);
    const float step = size ? spacing / float(size) : 0.0f;
    const float twoSigma2 = 2.0f * sigma * sigma, norm = std::sqrt(float(M_PI) * twoSigma2);
    // A valid sigma can still underflow to 0 or overflow when squared. Passing 0 on takes the
    // single-tap branch above, so the call goes only one level deep.
    if (!(twoSigma2 > 0.0f) || !std::isfinite(twoSigma2)) {
        computeGaussianWeights(count, offsets, weights, size, spacing, 0.0f);
        return;
    }
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const float k = float(k0 + int32_t(i));
        offsets[i] = k * step;
        weights[i] = std::exp(-k * k / twoSigma2) / norm;
        sum += weights[i];
    }
    // The taps cut off the curve's tails, so the raw weights needn't add up to 1; dividing by
    // their sum keeps a blur from changing the brightness.
    if (sum > 0.0f)
        for (uint32_t i = 0; i < count; ++i) weights[i] /= sum;
}

bool uFilter::setBlendPreset(cDraw* d, uint32_t object) {
    if (!d || object >= d->mObjectCount || !d->mpObjects || d->mpObjects[object].mKind != ShaderObject::KIND_BLEND)
        return false;
    d->setBlendState(static_cast<const nDraw::BlendState*>(d->entry(object).mpValue));
    return true;
}

void uFilter::screenStates(cDraw* d, uint32_t blendObject) {
    if (!d) return;
    if (!setBlendPreset(d, blendObject)) setBlendPreset(d, shobj::kBlendOpaque);
    d->setBlendFactor(0xFFFFFFFFu);
    d->setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(d->entry(shobj::kDepthNone).mpValue), 0);
    d->setRasterizerState(static_cast<const nDraw::RasterizerState*>(d->entry(shobj::kRasterQuad).mpValue));
}
