// Drawing of the screen effects: the frame draw of every generator's live
// sprites through the primitive recorder, with the distance fade, the
// screen scale and the wrap-around copies.
#include "engine/effect/EffectSprite.h"
#include "engine/effect/effect2d/uEffect2D.h"

#include "engine/collision/KxInterpCurve.h"
#include "engine/core/KxEndian.h"
#include "engine/effect/EffectMath.h"
#include "engine/effect/resource/rEffect2D.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/core/KxMath.h"
#include "engine/model/rModel.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/render/rTexture.h"
#include "engine/scene/sPrimitive.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Reads a value of type T at a byte offset into a raw resource block. Nothing here checks the
// length, so the block must reach at least off + sizeof(T).
template <class T>
T e2dDrawAt(const uint8_t* p, uint32_t off) {
    return loadLE<T>(p + off);
}

// Keeps the low 16 bits of x, so a negative number cast to uint32_t lands in the vertex as its
// two's complement form. The memcpy puts no alignment demand on v + off.
void e2dPut16(uint8_t* v, uint32_t off, uint32_t x) {
    const uint16_t w = uint16_t(x);
    std::memcpy(v + off, &w, 2);
}

// previous + ((current - previous) x s >> 8) per channel, s the sub-frame 0-255.
uint32_t e2dLerpColour(uint32_t prev, uint32_t cur, int32_t s) {
    uint32_t out = 0;
    for (uint32_t sh = 0; sh < 32; sh += 8) {
        const int32_t a = int32_t((prev >> sh) & 0xFF), b = int32_t((cur >> sh) & 0xFF);
        // With previous 200, current 100 and s 128 the step is -12800 >> 8 = -50, giving 150. At s
        // = 0 the result is exactly the previous value, but at s = 255 it stops just short of the
        // current one: 0 to 255 gives 254.
        out |= (uint32_t(a + (((b - a) * s) >> 8)) & 0xFF) << sh;
    }
    return out;
}

// A coordinate wrapped into [0, side]; a side of 0 wraps nothing.
float e2dWrap(float c, int32_t side) {
    if (side <= 0) return c;
    const int32_t i = effectTruncate(c);
    // The whole part is wrapped and the fraction added back, so movement stays smooth across the
    // edge. With side 640, -10.5 has i = -10 and becomes 630 - 0.5 = 629.5.
    if (i < 0) return float(side - ((-i) % side)) + (c - float(i));
    // With side 640, 650.25 becomes 0.25 + 10 = 10.25. A whole part equal to side is left as it
    // is.
    if (i > side) return (c - float(i)) + float(i % side);
    return c;
}

} // namespace

// Returns the alpha factor that the draw routines multiply in and shift down by 8, so 256 leaves
// alpha unchanged and 0 makes draw() skip the effect. Without bit 0 of the flags at body offset 2
// there is no distance fade, and the result is mAlphaRate x 256 with no upper limit; the callers
// cap the final alpha at 255 for that reason.
uint32_t uEffect2D::getDistanceAlpha(cDraw* context) const {
    const float a = mAlphaRate;
    const uint8_t* b = mpEffect2D ? mpEffect2D->getBody() : nullptr;
    if (!b || !(e2dDrawAt<uint16_t>(b, 2) & 1)) return uint32_t(std::max(0, effectTruncate(a * 256.0f)));
    // Elements 12 to 14 of the inverse view matrix are the camera's world position. Without a
    // context the distance is measured from the world origin.
    const float* inv = context ? context->getInvViewMatrix() : nullptr;
    const float c[3] = {inv ? inv[12] : 0.0f, inv ? inv[13] : 0.0f, inv ? inv[14] : 0.0f};
    const float dx = c[0] - mPos.x, dy = c[1] - mPos.y, dz = c[2] - mPos.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float ns = e2dDrawAt<float>(b, 416), nf = e2dDrawAt<float>(b, 420), fs = e2dDrawAt<float>(b, 424),
                fe = e2dDrawAt<float>(b, 428);
    const uint16_t flags = e2dDrawAt<uint16_t>(b, 2);
    float r;
    // The order of these tests keeps the divisions valid: the near ramp is reached only when ns <
    // d < nf, the far ramp only when fs < d < fe, so neither divisor is zero. With ns 100, nf 200,
    // d 150 and a rate of 1 the near ramp gives 128. Flags 0x400 and 0x800 replace the near and
    // far ramps with a hard cut to 0.
    if (d <= ns || d >= fe) r = 0.0f;
    else if (d < nf) r = (flags & 0x400) ? 0.0f : (d - ns) / (nf - ns) * a * 256.0f;
    else if (d > fs) r = (flags & 0x800) ? 0.0f : (1.0f - (d - fs) / (fe - fs)) * a * 256.0f;
    else r = a * 256.0f;
    return uint32_t(std::clamp(effectTruncate(r), 0, 256));
}

// Fills out[0] and out[1] with the x and y scale for positions, and out[2] and out[3] with the
// scale for sizes. Positions stretch with the viewport on both axes separately, while sizes take
// one common factor so that sprites keep their proportions.
void uEffect2D::getScreenScale(cDraw* context, float* out) const {
    out[0] = out[1] = out[2] = out[3] = mEffectScale;
    const uint32_t type = getSizeAdjustType();
    const sEffect* e = IEffect();
    if (!type || isRenderTargetMode() || !context || !e) return;
    const cDrawRect& v = context->state().mTarget.mViewport;
    const int32_t w = v.right - v.left, h = v.bottom - v.top;
    if (w == e->mDefaultScreenSize.width && h == e->mDefaultScreenSize.height) return;
    // Both default sides are divisors below, so a size that is not positive leaves the plain
    // mEffectScale in place.
    if (e->mDefaultScreenSize.width <= 0 || e->mDefaultScreenSize.height <= 0) return;
    const float rx = float(w) / float(e->mDefaultScreenSize.width), ry = float(h) / float(e->mDefaultScreenSize.height);
    out[0] = mEffectScale * rx, out[1] = mEffectScale * ry;
    // For a default size of 1280x720 and a viewport of 1920x720, rx is 1.5 and ry is 1: type 1
    // enlarges sizes by 1.5, types 2 and 3 by 1. Other non-zero types move positions but leave
    // sizes at mEffectScale.
    const float s = type == 1 ? rx : type == 2 ? ry : type == 3 ? std::min(rx, ry) : 1.0f;
    out[2] = out[3] = mEffectScale * s;
}

// Finds the shifts at which a box (left, top, right, bottom) that crosses a window edge must be
// drawn again, so that the cut-off part reappears on the opposite side. Bit 0 of flags covers x
// and bit 1 covers y. The unshifted draw is not part of the result. A box can cross both edges of
// both axes, which gives 2 + 2 + 4 = 8 pairs, so out needs room for 16 floats.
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
    // A box over a corner also needs the diagonal copies. In a 640x480 window the box (-10, 470,
    // 20, 500) gives (640, 0), (0, -480) and here (640, -480).
    for (uint32_t i = 0; i < nx; ++i)
        for (uint32_t j = 0; j < ny; ++j) out[2 * n] = xs[i], out[2 * n + 1] = ys[j], ++n;
    return n;
}

// Entry point of the frame draw. The alpha is worked out before a recorder is requested, so an
// effect faded to 0 opens no primitive at all. The normal draw uses pass 0.
void uEffect2D::draw(cDraw* context) {
    if (isSleepMode() || !mpEffect2D || !isBuilt() || !context) return;
    // Render-target mode draws its maps in the render-target passes only.
    if (isRenderTargetMode()) {
        if (isRenderTargetPass(context)) drawRenderTargets(context);
        return;
    }
    const uint32_t alpha = getDistanceAlpha(context);
    if (!alpha) return;
    sPrimitive* prim = IPrimitive();
    cPrim* r = prim ? prim->beginPrim(context, mDrawLayer, this) : nullptr;
    if (!r) return;
    drawGenerators(context, r, alpha, 0, trailScratch(context));
}

// The area is chosen by the context's thread number, so contexts with different numbers do not
// share one buffer. mTrailScratchSize must cover the layout that drawTrails() carves out for its
// largest trail, since drawTrails() does no size check of its own.
uint8_t* uEffect2D::trailScratch(cDraw* context) const {
    // The trail scratch of this context's thread (none: no trails are drawn).
    const sEffect* e = IEffect();
    return static_cast<uint8_t*>(mTrailScratchSize && e ? e->getWorkArea(context->mThreadNo, mTrailScratchSize)
                                                        : nullptr);
}

// Walks the generators and hands those with state bit 2 and a live particle to the routine for
// their move type: 0 for sprites, 1 to 3 for trails, 4 for models.
void uEffect2D::drawGenerators(cDraw* context, cPrim* r, uint32_t alpha, uint32_t pass, uint8_t* scratch) {
    for (uint32_t i = 0; i < mGeneratorNum; ++i) {
        Generator* g = getGenerator(i);
        const uint32_t type = g->mCode[1];
        if (!(g->mState & 2) || !g->mFirstLive || type > 4) continue;
        // Plain lines and models bind no texture; the others need the pass's.
        if (type < 3) {
            const rEffect2D::EntryRes* res = mpEffect2D->getEntryRes(g->mEntryRes);
            if (!res || !res->mpTexture[pass]) continue;
            // Bound before the draw call because drawSprites() and drawTrails() copy the
            // recorder's mTexHandle into their material words.
            r->setTexture(res->mpTexture[pass], nullptr, nullptr, nullptr);
        }
        if (type == 0) drawSprites(context, r, g, alpha, pass);
        else if (type == 4) drawModels(context, r, g, alpha, pass);
        else if (scratch) drawTrails(context, r, g, alpha, pass, scratch);
    }
}

// The common prologue of the draw routines; false when nothing of the
// generator is drawn (its origin behind the camera, or a negative priority
// where `clampPriority` asks for the 0-32766 range).
bool uEffect2D::drawPrologue(cDraw* context, Generator* g, bool clampPriority, DrawSetup* d) const {
    const uint8_t* emit = block(g, 0);
    d->origin[0] = d->origin[1] = d->origin[2] = d->origin[3] = 0.0f;
    // The parent's world position is projected first, and the emitter offset is then added in
    // screen units, so the offset does not shrink with distance. In the other modes the origin
    // stays at 0. A negative fourth component means the point lies behind the camera.
    if ((mFlags & FLAG_WORLD_POS) && !isRenderTargetMode()) {
        context->projectToScreen(d->origin, g->mParentOrigin);
        if (d->origin[3] < 0.0f) return false;
        d->origin[0] += e2dDrawAt<float>(emit, 16), d->origin[1] += e2dDrawAt<float>(emit, 20);
    }
    getScreenScale(context, d->scale);
    // Summed in 64 bits and then judged by its low 32 bits, so a draw priority with the top bit
    // set counts as negative and draws nothing.
    int64_t priority = int64_t(g->mIndex) + int64_t(mDrawPriority);
    if (clampPriority) {
        // This has to come before the upper limit, which would otherwise turn 32767 into 32766
        // instead of 0. A sum of 40000 becomes 32766.
        if (priority == 32767) priority = 0;
        if (int32_t(priority) < 0) return false;
        if (priority > 32766) priority = 32766;
    }
    d->priority = int32_t(priority);
    // f and s express the sub-frame position in two forms: f, from 0 to 1, blends the float
    // values, and s, from 0 to 255, blends the integer colours and intensities.
    d->f = std::clamp(mTimeInterpolationRate, 0.0f, 1.0f);
    d->s = int32_t(std::min<uint32_t>(mFrameFraction, 255));
    d->wrap = e2dDrawAt<uint32_t>(emit, 56) & 3;
    const uint8_t* body = mpEffect2D->getBody();
    const cDrawRect& vp = context->state().mTarget.mViewport;
    d->ww = e2dDrawAt<uint16_t>(body, 24), d->wh = e2dDrawAt<uint16_t>(body, 26);
    // The wrap window comes from the resource. If either side is 0 there, both sides are taken
    // from the viewport instead.
    if (!d->ww || !d->wh) d->ww = vp.right - vp.left, d->wh = vp.bottom - vp.top;
    // A side of 0 (an empty viewport) wraps nothing on that axis.
    if (d->ww <= 0) d->wrap &= ~1u;
    // Clearing the bits matters beyond e2dWrap(), which ignores such a side by itself:
    // getWrapOffsets() would still report a crossing and add a copy shifted by 0, drawn over the
    // first.
    if (d->wh <= 0) d->wrap &= ~2u;
    d->depthZ = e2dDrawAt<float>(emit, 24);
    return true;
}

// Blends every live sprite between its previous and current slots (q and c), turns its animation
// cell into a rotated quad and queues that quad once plus once per wrap copy. Colour is worked out
// first so that an invisible sprite leaves the loop before the geometry work.
void uEffect2D::drawSprites(cDraw* context, cPrim* r, Generator* g, uint32_t drawAlpha, uint32_t pass) {
    const uint8_t* m = block(g, 1);
    const rEffect2D::EntryRes* res = mpEffect2D->getEntryRes(g->mEntryRes);
    const auto* anim = res ? static_cast<const rEffectAnim*>(res->mpAnimOrModel) : nullptr;
    if (!anim) return;
    DrawSetup d;
    if (!drawPrologue(context, g, true, &d)) return;
    const float* origin = d.origin;
    const float* scale = d.scale;
    const int32_t priority = d.priority, s = d.s, ww = d.ww, wh = d.wh;
    const float f = d.f, depthZ = d.depthZ;
    const uint32_t wrap = d.wrap;
    // The pivot of the cell in texels, measured from its top left corner. Corners are placed
    // relative to it, so the sprite turns around this point.
    const int32_t ax = e2dDrawAt<int32_t>(m, 96), ay = e2dDrawAt<int32_t>(m, 100);
    for (Particle* hp = particleAt(g->mFirstLive); hp; hp = particleAt(hp->mNext)) {
        auto* p = reinterpret_cast<Sprite*>(hp);
        const uint32_t c = hp->cur(), q = hp->prev();
        uint32_t colour = e2dLerpColour(p->mColor[q], p->mColor[c], s);
        const uint32_t a = ((colour >> 24) * drawAlpha) >> 8;
        if (!a) continue;
        // drawAlpha can exceed 256 when there is no distance fade: 255 with a factor of 512 gives
        // 510, which without the cap would spill out of the top byte.
        colour = (colour & 0x00FFFFFF) | (a > 255 ? 255 : a) << 24;
        float x = p->mPos[q][0] + (p->mPos[c][0] - p->mPos[q][0]) * f;
        float y = p->mPos[q][1] + (p->mPos[c][1] - p->mPos[q][1]) * f;
        // Wrapping is applied after the blend and before the screen scale, so the coordinate here
        // is still in the effect's own units.
        if (wrap & 1) x = e2dWrap(x, ww);
        if (wrap & 2) y = e2dWrap(y, wh);
        const float px = x * scale[0] + origin[0], py = y * scale[1] + origin[1];
        const float wv = (p->mWidth[q] + (p->mWidth[c] - p->mWidth[q]) * f) * scale[2];
        const float hv = (p->mHeight[q] + (p->mHeight[c] - p->mHeight[q]) * f) * scale[3];
        const float rot = p->mRot[q] + (p->mRot[c] - p->mRot[q]) * f;
        // 651.8986 is 4096 / 2 pi, which converts radians to steps of a 4096-entry turn: 1 radian
        // gives index 651. The mask wraps negative angles into the same range, so -1 becomes 4095.
        // Adding 1024, a quarter turn, reads the cosine from the sine table.
        const uint32_t ai = uint32_t(effectTruncate(rot * 651.8986f)) & 0xFFFF;
        const float sn = effectSin(ai & 4095), cs = effectSin((ai + 1024) & 4095);
        int32_t intensity = p->mIntensity[q] + (((p->mIntensity[c] - p->mIntensity[q]) * s) >> 8);
        // Passes other than 0 ignore the sprite's own colour and intensity: they draw white at 256
        // and keep just the alpha.
        if (pass) intensity = 256, colour |= 0x00FFFFFF;
        const uint16_t pattern = p->mTrack.mUser;
        const uint32_t frame = interpolatePatternFrame(&p->mTrack, p->mFrame[q], p->mFrame[c], f);
        rEffectAnim::Cell cell{};
        // An empty cell must be dropped here, because its width and height are divisors below.
        if (!anim->getCell(pattern, frame, &cell) || cell.width == 0 || cell.height == 0) continue;
        // The cell is stretched to the pattern's nominal size, so frames with different cell sizes
        // cover the same area. With nominal width 64, cell width 32 and wv 1, kx is 2.
        const float A = float(anim->getNominalWidth(pattern)) * wv, B = float(anim->getNominalHeight(pattern)) * hv;
        const float kx = A / float(cell.width), ky = B / float(cell.height);
        // Moves the pivot so that the unrotated left edge falls at px - ax x wv whatever the cell
        // size. With kx 2, wv 1 and ax 16, x0 is px + 16 and a 32-texel cell spans px - 16 to px +
        // 48, the nominal 64.
        const float x0 = px - float(ax) * wv + kx * float(ax), y0 = py - float(ay) * hv + ky * float(ay);
        float corner[4][2];
        for (uint32_t k = 0; k < 4; ++k) {
            // Bit 0 of k selects the right side and bit 1 the bottom, so the order is top left,
            // top right, bottom left, bottom right. The texel corners and the vertices are indexed
            // the same way.
            const float cx = float((k & 1) ? cell.width - ax : -ax), cy = float((k & 2) ? cell.height - ay : -ay);
            corner[k][0] = x0 + cs * kx * cx - sn * ky * cy;
            corner[k][1] = y0 + sn * kx * cx + cs * ky * cy;
        }
        const uint32_t bits = p->mPass[pass].mBits;
        int32_t uv[4][2];
        spriteTexelCorners(cell.x, cell.y, cell.width, cell.height, bits, uv);
        // Clears bits 30-31, 16-25 and 0-4 of the stored word, then puts the texture handle in
        // bits 16-25 and the primitive kind 13 in the low five. The remaining bits pass through
        // from the sprite.
        const uint32_t material = (bits & ~0xC0000000u & ~(0x3FFu << 16) & ~0x1Fu) | (r->mTexHandle & 0x3FF) << 16 | 13;
        const uint32_t state = p->mPass[pass].mState | 0x400000u;
        // Entry 0 is the sprite itself; the other eight match the largest result of
        // getWrapOffsets().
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
            // The lambda captures loop variables by reference, so it has to run inside this call
            // and must not be kept for later.
            r->queueQuad(material, state, int32_t(priority), [&](PrimBufferVertex* out) {
                for (uint32_t i = 0; i < 4; ++i) {
                    auto* v = reinterpret_cast<uint8_t*>(&out[i]);
                    const float pos[3] = {corner[i][0] + shifts[k][0], corner[i][1] + shifts[k][1], depthZ};
                    std::memcpy(v, pos, 12);
                    std::memcpy(v + 12, &colour, 4);
                    e2dPut16(v, 16, uint32_t(uv[i][0]));
                    e2dPut16(v, 18, uint32_t(uv[i][1]));
                    e2dPut16(v, 20, 0);
                    // Intensity is stored with a bias of 32768 modulo 65536: 0 becomes 0x8000 and
                    // 256 becomes 0x8100.
                    e2dPut16(v, 22, uint32_t(intensity) - 32768u);
                    e2dPut16(v, 24, 0x8100);
                    e2dPut16(v, 26, 0x8000);
                    v[28] = 0x80, v[29] = 0x80, v[30] = 0x90, v[31] = 0;
                }
            });
        }
    }
}

// ---- trails (move types 1-3) ----

uint32_t uEffect2D::findDistinctRun(float* pts, uint32_t n) {
    auto near = [pts](uint32_t i) {
        const float dx = pts[2 * i + 2] - pts[2 * i], dy = pts[2 * i + 3] - pts[2 * i + 1];
        // Compares squared lengths, so points up to about 0.316 apart count as the same.
        return dx * dx + dy * dy <= 0.1f;
    };
    uint32_t first = 0;
    while (first + 1 < n && near(first)) ++first;
    if (first + 1 >= n) return n ? 1 : 0;
    uint32_t last = first;
    while (last + 1 < n && !near(last)) ++last;
    const uint32_t count = last - first + 1;
    // The source and target ranges can overlap, which memmove allows and memcpy does not.
    std::memmove(pts, pts + 2 * first, sizeof(float) * 2 * count);
    return count;
}

// Puts extra points on a smooth curve between neighbours and returns n + (n - 1) x extra points.
// It needs n of at least 2, because the end points are extended from their neighbours, and
// separate buffers, because in is still read while out is written.
uint32_t uEffect2D::subdivideTrailPoints(const float* in, uint32_t n, uint32_t extra, float* out) {
    uint32_t w = 0;
    for (uint32_t j = 0; j + 1 < n; ++j) {
        out[2 * w] = in[2 * j], out[2 * w + 1] = in[2 * j + 1], ++w;
        vector2 q[4];
        for (int k = -1; k <= 2; ++k) {
            const int32_t i = int32_t(j) + k;
            // Past either end there is no neighbour, so one is made by continuing the end segment
            // in a straight line: x values 0 and 10 give -10 in front. With four control points
            // only q[0] can fall before the list and only q[3] after it.
            if (i < 0) q[0] = {2.0f * in[0] - in[2], 2.0f * in[1] - in[3]};
            else if (i >= int32_t(n))
                q[3] = {2.0f * in[2 * n - 2] - in[2 * n - 4], 2.0f * in[2 * n - 1] - in[2 * n - 3]};
            else q[k + 1] = {in[2 * i], in[2 * i + 1]};
        }
        KxLagrangeCurve2 curve;
        curve.setPoints4(&q[0], &q[1], &q[2], &q[3]);
        for (uint32_t k = 1; k <= extra; ++k) {
            vector2 v;
            // The segment between q[1] and q[2] is the middle third of the curve, from 1/3 to 2/3.
            // One extra point is taken at 1/2; three are taken at 5/12, 1/2 and 7/12.
            curve.evaluate(v, 1.0f / 3.0f + float(k) * (1.0f / 3.0f) / float(extra + 1));
            out[2 * w] = v.x, out[2 * w + 1] = v.y, ++w;
        }
    }
    // The loop writes the start of each segment, so the last point has to be added separately.
    out[2 * w] = in[2 * n - 2], out[2 * w + 1] = in[2 * n - 1], ++w;
    return w;
}

// Builds the points to draw for one trail, relative to its position: blend the two slots, scale,
// optionally trim close points, then subdivide. Returns the number written to out, or 0 when there
// is nothing to draw. work is used only when extra is not 0, as subdivideTrailPoints() cannot work
// in place.
uint32_t uEffect2D::prepareTrailPoints(Generator* g, Particle* p, const float* scale, float f, bool trim,
                                       uint32_t extra, float* out, float* work) const {
    uint32_t kind, n;
    trailShape(g->mCode[1], block(g, 1), &kind, &n);
    const float* cur = trailPoints(g, p, p->cur());
    const float* prev = trailPoints(g, p, p->prev());
    if (!cur || n < 2) return 0;
    float* dst = extra ? work : out;
    for (uint32_t i = 0; i < 2 * n; ++i) dst[i] = (prev[i] + (cur[i] - prev[i]) * f) * scale[i & 1];
    uint32_t m = trim ? findDistinctRun(dst, n) : n;
    // Fewer than two points draw nothing.
    if (m < 2) return 0;
    if (!extra) return m;
    if (m == 2) {
        // Two points are spread to four on the same line, so x values 0 and 9 become 0, 3, 6, 9.
        // The ends are copied first because dst is overwritten, and dst needs room for four points
        // even when the trail has two.
        const float a[2] = {dst[0], dst[1]}, b[2] = {dst[2], dst[3]};
        for (uint32_t i = 0; i < 4; ++i)
            for (uint32_t c = 0; c < 2; ++c) dst[2 * i + c] = a[c] + (b[c] - a[c]) * (float(i) / 3.0f);
        m = 4;
    } else if (m == 3) {
        // Three points become four by the rule that raises a quadratic Bezier to a cubic one: x
        // values 0, 3, 9 become 0, 2, 5, 9. The middle point only shapes the result and is not
        // kept.
        const float a[2] = {dst[0], dst[1]}, mid[2] = {dst[2], dst[3]}, b[2] = {dst[4], dst[5]};
        for (uint32_t c = 0; c < 2; ++c) {
            dst[c] = a[c];
            dst[2 + c] = a[c] + (mid[c] - a[c]) * (2.0f / 3.0f);
            dst[4 + c] = b[c] + (mid[c] - b[c]) * (2.0f / 3.0f);
            dst[6 + c] = b[c];
        }
        m = 4;
    }
    return subdivideTrailPoints(dst, m, extra, out);
}

// The points are relative to pos, and the box starts at 0, so it includes pos itself. With pos 5,
// points from 0 to 20 and margin 8 the x range is -3 to 33.
void uEffect2D::getTrailBounds(const float* pos, const float* pts, uint32_t n, float margin, float* box) {
    box[0] = box[1] = box[2] = box[3] = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        box[0] = std::min(box[0], pts[2 * i]), box[1] = std::min(box[1], pts[2 * i + 1]);
        box[2] = std::max(box[2], pts[2 * i]), box[3] = std::max(box[3], pts[2 * i + 1]);
    }
    box[0] += pos[0] - margin, box[1] += pos[1] - margin;
    box[2] += pos[0] + margin, box[3] += pos[1] + margin;
}

namespace {

// The colour of vertex j between head h and tail t (gradient ratio q, 0-256).
uint32_t e2dGradient(uint32_t h, uint32_t t, int32_t q) {
    uint32_t out = 0;
    for (uint32_t sh = 0; sh < 32; sh += 8) {
        const int32_t a = int32_t((h >> sh) & 0xFF), b = int32_t((t >> sh) & 0xFF);
        // q reaches 256, so unlike e2dLerpColour() this can give the tail colour exactly.
        out |= (uint32_t(a + ((q * (b - a)) >> 8)) & 0xFF) << sh;
    }
    return out;
}

// Multiplies the alpha byte by drawAlpha / 256 and caps it at 255, leaving the other three bytes
// alone.
uint32_t e2dScaleAlpha(uint32_t c, uint32_t drawAlpha) {
    const uint32_t a = ((c >> 24) * drawAlpha) >> 8;
    return (c & 0x00FFFFFF) | (a > 255 ? 255 : a) << 24;
}

void e2dPutS16(uint8_t* v, uint32_t off, float x) { e2dPut16(v, off, uint32_t(effectTruncate(x))); }

} // namespace

// Draws move types 1 to 3. Type 1 is a textured ribbon with two vertices per point, type 2 a
// textured line and type 3 a plain line, both with one vertex per point. Points are prepared in
// the scratch area, coloured, then queued once per wrap copy.
void uEffect2D::drawTrails(cDraw* context, cPrim* r, Generator* g, uint32_t drawAlpha, uint32_t pass,
                           uint8_t* scratch) {
    const uint8_t* m = block(g, 1);
    const uint32_t type = g->mCode[1];
    const rEffect2D::EntryRes* res = mpEffect2D->getEntryRes(g->mEntryRes);
    const auto* anim = res && type != 3 ? static_cast<const rEffectAnim*>(res->mpAnimOrModel) : nullptr;
    if (type != 3 && !anim) return;
    DrawSetup d;
    if (!drawPrologue(context, g, true, &d)) return;
    const float* origin = d.origin;
    const float* scale = d.scale;
    const int32_t priority = d.priority, s = d.s, ww = d.ww, wh = d.wh;
    const float f = d.f, depthZ = d.depthZ;
    const uint32_t wrap = d.wrap;
    uint32_t kind, n;
    trailShape(type, m, &kind, &n);
    const uint32_t extra = kind >> 4;
    const bool trim = (e2dDrawAt<uint32_t>(m, 24) & 0x20000) != 0;
    // Mirrors the widening to four points in prepareTrailPoints(), so that most is an upper limit
    // for its result. With n 3 and extra 2 this gives 4 + 2 x 3 = 10. The two must be changed
    // together.
    const uint32_t widened = extra && n >= 2 && n < 4 ? 4 : n;
    const uint32_t most = extra ? widened + extra * (widened ? widened - 1 : 0) : n;
    if (most < 2) return;
    auto* points = reinterpret_cast<TrailPoint*>(scratch);
    // The scratch holds the TrailPoint array at 64 bytes a point, then the prepared points, then
    // the work buffer. For 10 points prepared starts at byte 640, and work follows 20 floats later
    // at byte 720.
    auto* prepared = reinterpret_cast<float*>(scratch + ((64u * most + 15) & ~15u));
    float* work = prepared + ((2 * most + 3) & ~3u);
    const uint32_t colourMode = m[type == 3 ? 82 : type == 2 ? 370 : 372] & 15;
    const uint32_t colourParam = type == 3 ? m[83] : type == 2 ? m[371] : m[373];
    const uint32_t widthMode = type == 1 ? m[374] & 15 : 0, widthParam = type == 1 ? m[375] : 0;
    const float posScale[2] = {scale[0], scale[1]};
    const uint32_t primKind = type == 1 ? 10 : 9;
    const uint32_t perPoint = type == 1 ? 2 : 1;
    std::vector<PrimBufferVertex> verts;
    // count does not exceed most, so the assign() calls below reuse this storage without
    // allocating again.
    verts.reserve(size_t(most) * perPoint);
    for (Particle* hp = particleAt(g->mFirstLive); hp; hp = particleAt(hp->mNext)) {
        TrailView t = trailView(g, hp);
        const uint32_t c = hp->cur(), q = hp->prev();
        const uint32_t count = prepareTrailPoints(g, hp, posScale, f, trim, extra, prepared, work);
        if (count < 2) continue;
        // Gradient parameters follow the points drawn.
        const bool sub = extra || trim;
        // The parameter is given in segments of the original trail and is rescaled to the number
        // drawn: 4 with n 5 and 13 points drawn becomes 4 x 12 / 4 = 12. n is at least 2 here,
        // because smaller trails already left at the test of most.
        const uint32_t cp = sub ? colourParam * (count - 1) / (n - 1) : colourParam;
        const uint32_t wp = sub ? widthParam * (count - 1) / (n - 1) : widthParam;
        const uint32_t head = e2dScaleAlpha(e2dLerpColour(t.mColor[q].mHead, t.mColor[c].mHead, s), drawAlpha);
        const uint32_t tail = e2dScaleAlpha(e2dLerpColour(t.mColor[q].mTail, t.mColor[c].mTail, s), drawAlpha);
        const int32_t intensity = t.mIntensity[q] + (((t.mIntensity[c] - t.mIntensity[q]) * s) >> 8);
        float headW = 0.0f, tailW = 0.0f;
        if (type == 1) {
            auto* rb = reinterpret_cast<Ribbon*>(hp);
            headW = (rb->mHeadWidth[q] + (rb->mHeadWidth[c] - rb->mHeadWidth[q]) * f) * scale[2];
            tailW = (rb->mTailWidth[q] + (rb->mTailWidth[c] - rb->mTailWidth[q]) * f) * scale[2];
        }
        for (uint32_t j = 0; j < count; ++j) {
            TrailPoint& pt = points[j];
            pt.mX = prepared[2 * j], pt.mY = prepared[2 * j + 1], pt.mZ = depthZ;
            pt.mColor = colourMode ? e2dGradient(head, tail,
                                                 effectTruncate(computeFadeRatio(colourMode, cp, count - 1, j) * 256.0f))
                                   : head;
            pt.mIntensity = uint16_t(intensity);
            pt.mWidth = widthMode ? headW + (tailW - headW) * computeFadeRatio(widthMode, wp, count - 1, j) : headW;
        }
        // The animation cell.
        rEffectAnim::Cell cell{};
        if (t.mTrack) {
            const uint32_t frame = interpolatePatternFrame(t.mTrack, t.mFrame[q], t.mFrame[c], f);
            if (!anim->getCell(t.mTrack->mUser, frame, &cell)) continue;
        }
        // Flag 0x1000 spreads the cell along u and holds v at the top edge; otherwise it is spread
        // along v with u at the left edge. Flags 0x100 and 0x200 reverse the direction. For a cell
        // at x 64, 32 wide, in a 256-wide texture, u runs from 0.25 to 0.375.
        if (type == 2) {
            // The frame rectangle spread along the line.
            const float iu = res->getInvWidth(), iv = res->getInvHeight();
            const uint16_t fl = t.mTrack->mFlags;
            for (uint32_t j = 0; j < count; ++j) {
                const float k = float(j) / float(count - 1);
                if (fl & 0x1000) {
                    float a = float(cell.x) * iu, b = float(cell.x + cell.width) * iu;
                    if (fl & 0x100) std::swap(a, b);
                    points[j].mU = a + (b - a) * k, points[j].mV = float(cell.y) * iv;
                } else {
                    float a = float(cell.y) * iv, b = float(cell.y + cell.height) * iv;
                    if (fl & 0x200) std::swap(a, b);
                    points[j].mV = a + (b - a) * k, points[j].mU = float(cell.x) * iu;
                }
            }
        }
        // Place, wrapped as the sprites are.
        const float* pos0 = t.mPos + 2 * q;
        const float* pos1 = t.mPos + 2 * c;
        float x = pos0[0] + (pos1[0] - pos0[0]) * f, y = pos0[1] + (pos1[1] - pos0[1]) * f;
        if (wrap & 1) x = e2dWrap(x, ww);
        if (wrap & 2) y = e2dWrap(y, wh);
        const float P[2] = {x * scale[0] + origin[0], y * scale[1] + origin[1]};
        float shifts[9][2] = {{0, 0}};
        uint32_t copies = 1;
        if (wrap) {
            float box[4];
            // The ribbon's wider end is used as margin, because its vertices sit on the centre
            // line and the width is not part of the points.
            getTrailBounds(P, prepared, count, type == 1 ? std::max(headW, tailW) : 0.0f, box);
            float more[16];
            const uint32_t k = getWrapOffsets(wrap, float(ww), float(wh), box, more);
            for (uint32_t i = 0; i < k; ++i) shifts[copies][0] = more[2 * i], shifts[copies][1] = more[2 * i + 1], ++copies;
        }
        // Texel corners of the ribbon.
        const uint32_t bits = t.mPass[pass].mBits;
        int32_t uL = cell.x, uR = cell.x + cell.width, vT = cell.y, vB = cell.y + cell.height;
        // Mirrors by running over the same texels from the last one down: x 10 with width 8 gives
        // 17 to 9 instead of 10 to 18. Bit 27 does the same for v.
        if (bits & (1u << 26)) uL = cell.x + cell.width - 1, uR = cell.x - 1;
        if (bits & (1u << 27)) vT = cell.y + cell.height - 1, vB = cell.y - 1;
        const bool turned = (bits & (1u << 28)) != 0;
        const uint32_t material = (bits & ~0xC0000000u & ~(0x3FFu << 16) & ~0x1Fu) | (r->mTexHandle & 0x3FF) << 16 |
                                  primKind;
        const uint32_t state = t.mPass[pass].mState | (type == 1 ? 0x400000u : 0u);
        for (uint32_t k = 0; k < copies; ++k) {
            // Resets the vertices for each copy, since types 2 and 3 leave some fields unwritten.
            // The same buffer serves the next copy, so queue() must be done with the data when it
            // returns.
            verts.assign(size_t(count) * perPoint, PrimBufferVertex{});
            for (uint32_t j = 0; j < count; ++j) {
                const TrailPoint& pt = points[j];
                const float at[3] = {pt.mX + P[0] + shifts[k][0], pt.mY + P[1] + shifts[k][1], pt.mZ};
                for (uint32_t side = 0; side < perPoint; ++side) {
                    auto* v = reinterpret_cast<uint8_t*>(&verts[size_t(j) * perPoint + side]);
                    std::memcpy(v, at, 12);
                    std::memcpy(v + 12, &pt.mColor, 4);
                    e2dPut16(v, 20, 0);
                    e2dPut16(v, 22, uint32_t(pt.mIntensity) - 32768u);
                    if (type == 2) {
                        // Stored as fixed point with 4096 for a full texture, so 0.25 becomes
                        // 1024. The ribbon below stores texel positions instead.
                        e2dPutS16(v, 16, pt.mU * 4096.0f);
                        e2dPutS16(v, 18, pt.mV * 4096.0f);
                    }
                    if (type != 1) continue;
                    const float k01 = float(j) / float(count - 1);
                    float u, tv;
                    // Normally the sides take the left and right texel edges and v runs along the
                    // trail. When turned, the sides take the top and bottom edges and u runs
                    // backwards: for a cell at 0, 32 wide, from 31 to 0 on side 0 and from 32 to 1
                    // on side 1.
                    if (!turned) {
                        u = float(side ? uR : uL), tv = float(vT) + float(vB - vT) * k01;
                    } else if (!side) {
                        tv = float(vT), u = float(uR - 1) + float(uL - (uR - 1)) * k01;
                    } else {
                        tv = float(vB), u = float(uR) + float(uL + 1 - uR) * k01;
                    }
                    e2dPutS16(v, 16, u);
                    e2dPutS16(v, 18, tv);
                    // Both vertices of a pair share one position and differ in the sign of this
                    // width, stored in sixteenths. Widths must stay below 2048 to fit the signed
                    // 16 bits.
                    e2dPutS16(v, 24, (side ? 16.0f : -16.0f) * pt.mWidth);
                    // The direction along the trail at this point.
                    const uint32_t a = j == 0 ? 0 : j + 1 == count ? j - 1 : j - 1;
                    const uint32_t b = j == 0 ? 1 : j + 1 == count ? j : j + 1;
                    // Inner points use the line from the previous to the next point, which smooths
                    // the bend; the two ends use their single segment.
                    float d[2] = {points[b].mX - points[a].mX, points[b].mY - points[a].mY};
                    const float l = std::sqrt(d[0] * d[0] + d[1] * d[1]);
                    // Nearly coincident points keep their tiny difference unscaled, which avoids a
                    // division by zero and packs as a direction close to none.
                    if (l >= kEffectEpsilon) d[0] /= l, d[1] /= l;
                    // Maps -1 to 1 onto 0 to 255, with 0 stored as 127.
                    v[28] = uint8_t(effectTruncate((d[0] + 1.0f) * 127.5f));
                    v[29] = uint8_t(effectTruncate((d[1] + 1.0f) * 127.5f));
                    v[30] = 0, v[31] = 0;
                }
            }
            const uint32_t vc = count * perPoint;
            // The last argument is the vertex count plus two for both shapes: 10 points give 20
            // and 22 for a ribbon, 10 and 12 for a line.
            r->queue(material, state, int32_t(priority), verts.data(), vc, type == 1 ? 2 * count + 2 : count + 2);
        }
    }
}

// ---- models (move type 4) ----

void uEffect2D::getModelMatrix(const float* scale, const float* angles, uint32_t order, float* out) {
    matrix44 m;
    m.setEuler({angles[0], angles[1], angles[2], 0.0f}, int(order));
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 4; ++c) out[4 * r + c] = m.m[r][c] * scale[r];
    out[12] = out[13] = out[14] = 0.0f, out[15] = 1.0f;
}

// Draws the particles of a model generator between beginScreenEffect() and endScreenEffect(). Each
// goes into a square of side pixels centred on its screen position, under one fixed camera. The
// wrap setting from the prologue is not applied to models.
void uEffect2D::drawModels(cDraw* context, cPrim* r, Generator* g, uint32_t drawAlpha, uint32_t pass) {
    const uint8_t* m = block(g, 1);
    const rEffect2D::EntryRes* res = mpEffect2D->getEntryRes(g->mEntryRes);
    auto* model = res ? static_cast<rModel*>(res->mpAnimOrModel) : nullptr;
    if (!model) return;
    DrawSetup d;
    if (!drawPrologue(context, g, false, &d)) return;
    const float* origin = d.origin;
    const float* scale = d.scale;
    const float f = d.f;
    const int32_t s = d.s;
    const uint16_t rf = e2dDrawAt<uint16_t>(m, 240);
    const uint32_t side = e2dDrawAt<uint32_t>(m, 272);
    const bool scrolls = e2dDrawAt<uint32_t>(m, 280) != 0;
    // The model draw takes the priority as it is.
    const uint32_t priority = uint32_t(g->mIndex) + mDrawPriority;
    const sphere bounds{{0.0f, 0.0f, 0.0f}, 100.0f};
    const cPrim::EffectCamera camera{{0.0f, 0.0f, -500.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 1.0f, 1000.0f, 45.0f};
    // From here on the loop skips particles with continue and must not return early, or
    // endScreenEffect() would be missed.
    r->beginScreenEffect(context, model, bounds, e2dDrawAt<uint32_t>(m, 256), camera, priority);
    for (Particle* hp = particleAt(g->mFirstLive); hp; hp = particleAt(hp->mNext)) {
        auto* p = reinterpret_cast<Model*>(hp);
        if (p->mPrimIndex == kNoPrimitive) continue;
        const uint32_t c = hp->cur(), q = hp->prev();
        uint32_t colour = e2dScaleAlpha(e2dLerpColour(p->mColor[q], p->mColor[c], s), drawAlpha);
        if (!(colour >> 24)) continue;
        int32_t intensity = p->mIntensity[q] + (((p->mIntensity[c] - p->mIntensity[q]) * s) >> 8);
        if (pass) intensity = 256, colour |= 0x00FFFFFF;
        const float px = (p->mPos[q][0] + (p->mPos[c][0] - p->mPos[q][0]) * f) * scale[0] + origin[0];
        const float py = (p->mPos[q][1] + (p->mPos[c][1] - p->mPos[q][1]) * f) * scale[1] + origin[1];
        float angles[3], sv[3];
        // The fourth component scales the other three together, so a vector of (1, 2, 1, 0.5)
        // gives 0.5, 1 and 0.5 before the screen scale.
        const float us = p->mScaleVec[q][3] + (p->mScaleVec[c][3] - p->mScaleVec[q][3]) * f;
        for (uint32_t k = 0; k < 3; ++k) {
            angles[k] = p->mAngle[q][k] + (p->mAngle[c][k] - p->mAngle[q][k]) * f;
            sv[k] = (p->mScaleVec[q][k] + (p->mScaleVec[c][k] - p->mScaleVec[q][k]) * f) * us * scale[2];
        }
        cPrim::TexTransform scroll{};
        // One transform is passed even without scrolling; its pair then keeps the initial value.
        scroll.mCount = 1;
        if (scrolls) {
            if (const auto* a = area<ScrollArea>(hp, p->mScrollOffset)) {
                vector2 uv;
                lerpVector2Pair(reinterpret_cast<const vector2*>(a->mUV), &uv, c, f);
                scroll.mPair[0][0] = uv.x, scroll.mPair[0][1] = uv.y;
            }
        }
        float world[16];
        getModelMatrix(sv, angles, rf & 15, world);
        // With px 100.7 and side 64 the rectangle runs from 100 - 32 = 68 to 132.
        const int32_t half = int32_t(side) / 2;
        const int32_t x0 = effectTruncate(px) - half, y0 = effectTruncate(py) - half;
        const cDrawRect rect{x0, y0, x0 + int32_t(side), y0 + int32_t(side)};
        // Packs the state into the high 32 bits and the material bits into the low 32, unmodified,
        // unlike the sprite and trail paths.
        const uint64_t words = uint64_t(p->mPass[pass].mState) << 32 | p->mPass[pass].mBits;
        r->drawScreenEffectPrimitive(context, rect, p->mPrimIndex, world, colour, uint32_t(intensity), words, 0,
                                     p->mModelValue, &scroll, (rf >> 4) & 1);
    }
    r->endScreenEffect(context);
}
