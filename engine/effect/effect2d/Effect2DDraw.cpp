// Drawing of the screen effects: the frame draw of every generator's live
// sprites through the primitive recorder, with the distance fade, the
// screen scale and the wrap-around copies.
#include "engine/effect/effect2d/uEffect2D.h"

#include "engine/core/KxEndian.h"
#include "engine/effect/EffectMath.h"
#include "engine/effect/resource/rEffect2D.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/render/rTexture.h"
#include "engine/scene/sPrimitive.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

template <class T>
T e2dDrawAt(const uint8_t* p, uint32_t off) {
    return loadLE<T>(p + off);
}

void e2dPut16(uint8_t* v, uint32_t off, uint32_t x) {
    const uint16_t w = uint16_t(x);
    std::memcpy(v + off, &w, 2);
}

// previous + ((current - previous) x s >> 8) per channel, s the sub-frame 0-255.
uint32_t e2dLerpColour(uint32_t prev, uint32_t cur, int32_t s) {
    uint32_t out = 0;
    for (uint32_t sh = 0; sh < 32; sh += 8) {
        const int32_t a = int32_t((prev >> sh) & 0xFF), b = int32_t((cur >> sh) & 0xFF);
        out |= (uint32_t(a + (((b - a) * s) >> 8)) & 0xFF) << sh;
    }
    return out;
}

// A coordinate wrapped into [0, side]; a side of 0 wraps nothing.
float e2dWrap(float c, int32_t side) {
    if (side <= 0) return c;
    const int32_t i = effectTruncate(c);
    if (i < 0) return float(side - ((-i) % side)) + (c - float(i));
    if (i > side) return (c - float(i)) + float(i % side);
    return c;
}

} // namespace

uint32_t uEffect2D::getDistanceAlpha(cDraw* context) const {
    const float a = mAlphaRate;
    const uint8_t* b = mpEffect2D ? mpEffect2D->getBody() : nullptr;
    if (!b || !(e2dDrawAt<uint16_t>(b, 2) & 1)) return uint32_t(std::max(0, effectTruncate(a * 256.0f)));
    const float* inv = context ? context->getInvViewMatrix() : nullptr;
    const float c[3] = {inv ? inv[12] : 0.0f, inv ? inv[13] : 0.0f, inv ? inv[14] : 0.0f};
    const float dx = c[0] - mPos.x, dy = c[1] - mPos.y, dz = c[2] - mPos.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float ns = e2dDrawAt<float>(b, 416), nf = e2dDrawAt<float>(b, 420), fs = e2dDrawAt<float>(b, 424),
                fe = e2dDrawAt<float>(b, 428);
    const uint16_t flags = e2dDrawAt<uint16_t>(b, 2);
    float r;
    if (d <= ns || d >= fe) r = 0.0f;
    else if (d < nf) r = (flags & 0x400) ? 0.0f : (d - ns) / (nf - ns) * a * 256.0f;
    else if (d > fs) r = (flags & 0x800) ? 0.0f : (1.0f - (d - fs) / (fe - fs)) * a * 256.0f;
    else r = a * 256.0f;
    return uint32_t(std::clamp(effectTruncate(r), 0, 256));
}

void uEffect2D::getScreenScale(cDraw* context, float* out) const {
    out[0] = out[1] = out[2] = out[3] = mEffectScale;
    const uint32_t type = getSizeAdjustType();
    const sEffect* e = IEffect();
    if (!type || isRenderTargetMode() || !context || !e) return;
    const cDrawRect& v = context->state().mTarget.mViewport;
    const int32_t w = v.right - v.left, h = v.bottom - v.top;
    if (w == e->mDefaultScreenSize.width && h == e->mDefaultScreenSize.height) return;
    if (e->mDefaultScreenSize.width <= 0 || e->mDefaultScreenSize.height <= 0) return;
    const float rx = float(w) / float(e->mDefaultScreenSize.width), ry = float(h) / float(e->mDefaultScreenSize.height);
    out[0] = mEffectScale * rx, out[1] = mEffectScale * ry;
    const float s = type == 1 ? rx : type == 2 ? ry : type == 3 ? std::min(rx, ry) : 1.0f;
    out[2] = out[3] = mEffectScale * s;
}

uint32_t uEffect2D::getWrapOffsets(uint32_t flags, float w, float h, const float* box, float* out) {
    float xs[2], ys[2];
    uint32_t nx = 0, ny = 0, n = 0;
    if (flags & 1) {
        if (box[0] < 0.0f) xs[nx++] = w;
        if (box[2] > w) xs[nx++] = -w;
    }
    if (flags & 2) {
        if (box[1] < 0.0f) ys[ny++] = h;
        if (box[3] > h) ys[ny++] = -h;
    }
    for (uint32_t i = 0; i < nx; ++i) out[2 * n] = xs[i], out[2 * n + 1] = 0.0f, ++n;
    for (uint32_t j = 0; j < ny; ++j) out[2 * n] = 0.0f, out[2 * n + 1] = ys[j], ++n;
    for (uint32_t i = 0; i < nx; ++i)
        for (uint32_t j = 0; j < ny; ++j) out[2 * n] = xs[i], out[2 * n + 1] = ys[j], ++n;
    return n;
}

void uEffect2D::draw(cDraw* context) {
    if (isSleepMode() || !mpEffect2D || !isBuilt() || !context) return;
    // The render-target draw is not built; such effects draw nothing.
    if (isRenderTargetMode()) return;
    const uint32_t alpha = getDistanceAlpha(context);
    if (!alpha) return;
    sPrimitive* prim = IPrimitive();
    cPrim* r = prim ? prim->beginPrim(context, mDrawLayer, this) : nullptr;
    if (!r) return;
    for (uint32_t i = 0; i < mGeneratorNum; ++i) {
        Generator* g = getGenerator(i);
        if (!(g->mState & 2) || !g->mFirstLive || g->mCode[1] != 0) continue;
        const rEffect2D::EntryRes* res = mpEffect2D->getEntryRes(g->mEntryRes);
        if (!res || !res->mpTexture[0]) continue;
        r->setTexture(res->mpTexture[0], nullptr, nullptr, nullptr);
        drawSprites(context, r, g, alpha, 0);
    }
}

void uEffect2D::drawSprites(cDraw* context, cPrim* r, Generator* g, uint32_t drawAlpha, uint32_t pass) {
    const uint8_t* emit = block(g, 0);
    const uint8_t* m = block(g, 1);
    const rEffect2D::EntryRes* res = mpEffect2D->getEntryRes(g->mEntryRes);
    const auto* anim = res ? static_cast<const rEffectAnim*>(res->mpAnimOrModel) : nullptr;
    if (!anim) return;
    float origin[4] = {0, 0, 0, 0};
    if ((mFlags & FLAG_WORLD_POS) && !isRenderTargetMode()) {
        context->projectToScreen(origin, g->mParentOrigin);
        if (origin[3] < 0.0f) return;
        origin[0] += e2dDrawAt<float>(emit, 16), origin[1] += e2dDrawAt<float>(emit, 20);
    }
    float scale[4];
    getScreenScale(context, scale);
    int64_t priority = int64_t(g->mIndex) + int64_t(mDrawPriority);
    if (priority == 32767) priority = 0;
    if (int32_t(priority) < 0) return;
    if (priority > 32766) priority = 32766;
    const float f = std::clamp(mTimeInterpolationRate, 0.0f, 1.0f);
    const int32_t s = int32_t(std::min<uint32_t>(mFrameFraction, 255));
    uint32_t wrap = e2dDrawAt<uint32_t>(emit, 56) & 3;
    const uint8_t* body = mpEffect2D->getBody();
    const cDrawRect& vp = context->state().mTarget.mViewport;
    int32_t ww = e2dDrawAt<uint16_t>(body, 24), wh = e2dDrawAt<uint16_t>(body, 26);
    if (!ww || !wh) ww = vp.right - vp.left, wh = vp.bottom - vp.top;
    // A side of 0 (an empty viewport) wraps nothing on that axis.
    if (ww <= 0) wrap &= ~1u;
    if (wh <= 0) wrap &= ~2u;
    const float depthZ = e2dDrawAt<float>(emit, 24);
    const int32_t ax = e2dDrawAt<int32_t>(m, 96), ay = e2dDrawAt<int32_t>(m, 100);
    for (Particle* hp = particleAt(g->mFirstLive); hp; hp = particleAt(hp->mNext)) {
        auto* p = reinterpret_cast<Sprite*>(hp);
        const uint32_t c = hp->cur(), q = hp->prev();
        uint32_t colour = e2dLerpColour(p->mColor[q], p->mColor[c], s);
        const uint32_t a = ((colour >> 24) * drawAlpha) >> 8;
        if (!a) continue;
        colour = (colour & 0x00FFFFFF) | (a > 255 ? 255 : a) << 24;
        float x = p->mPos[q][0] + (p->mPos[c][0] - p->mPos[q][0]) * f;
        float y = p->mPos[q][1] + (p->mPos[c][1] - p->mPos[q][1]) * f;
        if (wrap & 1) x = e2dWrap(x, ww);
        if (wrap & 2) y = e2dWrap(y, wh);
        const float px = x * scale[0] + origin[0], py = y * scale[1] + origin[1];
        const float wv = (p->mWidth[q] + (p->mWidth[c] - p->mWidth[q]) * f) * scale[2];
        const float hv = (p->mHeight[q] + (p->mHeight[c] - p->mHeight[q]) * f) * scale[3];
        const float rot = p->mRot[q] + (p->mRot[c] - p->mRot[q]) * f;
        const uint32_t ai = uint32_t(effectTruncate(rot * 651.8986f)) & 0xFFFF;
        const float sn = effectSin(ai & 4095), cs = effectSin((ai + 1024) & 4095);
        int32_t intensity = p->mIntensity[q] + (((p->mIntensity[c] - p->mIntensity[q]) * s) >> 8);
        if (pass) intensity = 256, colour |= 0x00FFFFFF;
        const uint16_t pattern = p->mTrack.mUser;
        const uint32_t frame = interpolatePatternFrame(&p->mTrack, p->mFrame[q], p->mFrame[c], f);
        rEffectAnim::Cell cell{};
        if (!anim->getCell(pattern, frame, &cell) || cell.width == 0 || cell.height == 0) continue;
        const float A = float(anim->getNominalWidth(pattern)) * wv, B = float(anim->getNominalHeight(pattern)) * hv;
        const float kx = A / float(cell.width), ky = B / float(cell.height);
        const float x0 = px - float(ax) * wv + kx * float(ax), y0 = py - float(ay) * hv + ky * float(ay);
        float corner[4][2];
        for (uint32_t k = 0; k < 4; ++k) {
            const float cx = float((k & 1) ? cell.width - ax : -ax), cy = float((k & 2) ? cell.height - ay : -ay);
            corner[k][0] = x0 + cs * kx * cx - sn * ky * cy;
            corner[k][1] = y0 + sn * kx * cx + cs * ky * cy;
        }
        const uint32_t bits = p->mPass[pass].mBits;
        int32_t uL = cell.x, uR = cell.x + cell.width, vT = cell.y, vB = cell.y + cell.height;
        if (bits & (1u << 26)) uL = cell.x + cell.width - 1, uR = cell.x - 1;
        if (bits & (1u << 27)) vT = cell.y + cell.height - 1, vB = cell.y - 1;
        int32_t uv[4][2] = {{uL, vT}, {uR, vT}, {uL, vB}, {uR, vB}};
        if (bits & (1u << 28)) {
            const int32_t turned[4][2] = {{uR - 1, vT}, {uR, vB}, {uL, vT}, {uL + 1, vB}};
            std::memcpy(uv, turned, sizeof uv);
        }
        const uint32_t material = (bits & ~0xC0000000u & ~(0x3FFu << 16) & ~0x1Fu) | (r->mTexHandle & 0x3FF) << 16 | 13;
        const uint32_t state = p->mPass[pass].mState | 0x400000u;
        float shifts[9][2] = {{0, 0}};
        uint32_t copies = 1;
        if (wrap) {
            // The box of the rotated cell about P, through the sine table.
            float box[4] = {0, 0, 0, 0};
            for (uint32_t k = 0; k < 4; ++k) {
                const float cx = float((k & 1) ? cell.width - ax : -ax) * kx;
                const float cy = float((k & 2) ? cell.height - ay : -ay) * ky;
                const float rx = cx * cs - cy * sn, ry = cx * sn + cy * cs;
                box[0] = std::min(box[0], rx), box[1] = std::min(box[1], ry);
                box[2] = std::max(box[2], rx), box[3] = std::max(box[3], ry);
            }
            box[0] += px, box[1] += py, box[2] += px, box[3] += py;
            float extra[16];
            const uint32_t n = getWrapOffsets(wrap, float(ww), float(wh), box, extra);
            for (uint32_t k = 0; k < n; ++k) shifts[copies][0] = extra[2 * k], shifts[copies][1] = extra[2 * k + 1], ++copies;
        }
        for (uint32_t k = 0; k < copies; ++k) {
            r->queueQuad(material, state, int32_t(priority), [&](PrimBufferVertex* out) {
                for (uint32_t i = 0; i < 4; ++i) {
                    auto* v = reinterpret_cast<uint8_t*>(&out[i]);
                    const float pos[3] = {corner[i][0] + shifts[k][0], corner[i][1] + shifts[k][1], depthZ};
                    std::memcpy(v, pos, 12);
                    std::memcpy(v + 12, &colour, 4);
                    e2dPut16(v, 16, uint32_t(uv[i][0]));
                    e2dPut16(v, 18, uint32_t(uv[i][1]));
                    e2dPut16(v, 20, 0);
                    e2dPut16(v, 22, uint32_t(intensity) - 32768u);
                    e2dPut16(v, 24, 0x8100);
                    e2dPut16(v, 26, 0x8000);
                    v[28] = 0x80, v[29] = 0x80, v[30] = 0x90, v[31] = 0;
                }
            });
        }
    }
}
