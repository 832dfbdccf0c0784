// Draw type 7: each light of move type 7 projected to the viewport, faded
// at its edges, by the flare's view fade and by its intensity, and drawn as
// the flare's elements along the line from the light through the viewport
// centre: four vertices of kind 13 an element, in viewport pixels.
#include "engine/effect/EffectMath.h"
#include "engine/effect/EffectSprite.h"
#include "engine/effect/draw/ParticleDrawFrame.h"
#include "engine/effect/particle/ParticleDrawHelpers.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/system/sEffect.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/scene/sPrimitive.h"

#include <cmath>
#include <cstring>

namespace {

// Draws lens flares as textured quads in viewport pixels. For each light, drawLensFlares
// interpolates the position, projects it, and multiplies the edge weight, view fade and intensity
// into one strength, leaving as soon as a factor reaches zero. The elements listed in the particle
// block are then placed along the line through the viewport centre, each recorded as its own
// command. Vertex space is taken only once an element has passed every test, and a full tag list
// ends both loops.
void flarePut16(uint8_t* v, uint32_t at, uint32_t x) {
    const uint16_t w = uint16_t(x);
    std::memcpy(v + at, &w, 2);
}

} // namespace

int32_t flareEdgeFade256(float sx, float sy, float vw, float vh, float b) {
    const float ex = sx < 0.0f ? -sx : sx > vw ? sx - vw : 0.0f;
    const float ey = sy < 0.0f ? -sy : sy > vh ? sy - vh : 0.0f;
    int32_t m = 256;
    // A width of 0 never reaches the division, because no positive overshoot is below it. In a
    // 1280-wide viewport with width 64, sx = -16 gives 192.
    if (ex > 0.0f) m = ex < b ? effectTruncate((1.0f - ex / b) * 256.0f) : 0;
    if (ey > 0.0f) {
        if (ey >= b) return 0;
        // Being outside two edges multiplies the weights: 192 across and 128 down give 96.
        m = (effectTruncate((1.0f - ey / b) * 256.0f) * m) >> 8;
    }
    return m;
}


void cParticleGenerator::drawLensFlares(cDraw* d) {
    ParticleViewFade fade;
    // The fade record sits at a fixed offset in this block, so copyViewFade is not used and the
    // frame's own mFade stays at its default. The fades below read this local copy.
    std::memcpy(&fade, mpParticleBlock + 112, sizeof fade);
    const bool occlusion = (fade.mFlags & ParticleViewFade::FLAG_OCCLUSION) != 0;
    const sEffect* system = IEffect();
    if (occlusion && !(system && system->mOcclusionParticleDraw)) return;
    sPrimitive* primitives = IPrimitive();
    ParticleDrawFrame f;
    f.mpDraw = d;
    f.mpRecorder = primitives ? primitives->beginPrim(d, mPrimType, mpOwner) : nullptr;
    cPrim* r = f.mpRecorder;
    if (!r || !r->mpBuffer || !r->mpTagList) return;
    const int32_t generatorKey = prepareDraw(d, r);
    f.mMask = getLodLevel(d);
    bindFirstTexture(r);
    const uint32_t n = particle8(64);
    const float edge = float(particle16(66));
    const float params[4] = {particleF(96), particleF(100), particleF(104), particleF(108)};
    const rEffectAnim* anim = getPatternAnim();
    const float t = mInterpRate;
    const uint32_t w = mInterpWeight;
    const cDrawRect& view = d->state().mTarget.mViewport;
    const float vw = float(view.right - view.left), vh = float(view.bottom - view.top);
    const uint32_t viewIndex = d->state().mView;
    // A view index beyond the eight scales falls back to the first entry.
    const float lens = system ? system->mLensFlareScale[viewIndex < 8 ? viewIndex : 0] : 1.0f;
    const float* eyeAt = d->getCameraPosition();
    const vector3 eye = eyeAt ? vector3{eyeAt[0], eyeAt[1], eyeAt[2], 0.0f} : vector3{};
    cDraw* memory = r->getDrawContext() ? r->getDrawContext() : d;
    // 0x7FFF asks for a key per particle, but flares use one key for the whole draw, so it becomes
    // 0. A negative key draws nothing, and the cap of 32766 keeps large keys off the special
    // value.
    int32_t key = generatorKey == 0x7FFF ? 0 : generatorKey;
    if (key < 0) return;
    if (key > 32766) key = 32766;
    ParticleHeader* p = mpActiveHead;
    if (f.mMask) p = findNextDrawnParticle(p, f.mMask);
    for (ParticleHeader* next; p && !f.mFull; p = next) {
        // The successor is found before the body runs, so each continue below still advances the
        // walk.
        next = p->mpNext ? findNextDrawnParticle(p->mpNext, f.mMask) : nullptr;
        auto* m = static_cast<MultiColorParticle*>(p);
        const uint32_t cur = p->newest(), prev = p->older();
        const vector4& p0 = p->mPos[prev];
        const vector4& p1 = p->mPos[cur];
        const float pos[3] = {p0.x + (p1.x - p0.x) * t, p0.y + (p1.y - p0.y) * t, p0.z + (p1.z - p0.z) * t};
        vector3 v = {eye.x - pos[0], eye.y - pos[1], eye.z - pos[2], 0.0f};
        const float distance = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (distance >= kEffectEpsilon) v = {v.x / distance, v.y / distance, v.z / distance, 0.0f};
        float screen[4] = {};
        d->projectToScreen(screen, pos);
        if (screen[3] < 0.0f) continue;
        const float sx = screen[0], sy = screen[1];
        const int32_t edgeWeight = flareEdgeFade256(sx, sy, vw, vh, edge);
        if (edgeWeight <= 0) continue;
        const vector4& d0 = m->mWorldDir[prev];
        const vector4& d1 = m->mWorldDir[cur];
        const vector3 dir = {d0.x + (d1.x - d0.x) * t, d0.y + (d1.y - d0.y) * t, d0.z + (d1.z - d0.z) * t, 0.0f};
        // All weights are on a 0-256 scale, so each product is shifted back by 8. Fade 160 with
        // edge weight 192 gives 120, and intensity 0.5 then brings the strength to 60.
        const int32_t a = (computeParticleFade256(fade, distance, v, dir) * edgeWeight) >> 8;
        if (a <= 0) continue;
        const float intensity = m->mChannel[prev] + (m->mChannel[cur] - m->mChannel[prev]) * t;
        const int32_t strength = (effectTruncate(intensity * 256.0f) * a) >> 8;
        if (strength <= 0) continue;
        const float size = (p->mSize[prev] + (p->mSize[cur] - p->mSize[prev]) * t) * lens;
        const int32_t a0 = int32_t(p->mAlpha[prev]), a1 = int32_t(p->mAlpha[cur]);
        const uint32_t value = uint32_t(a0 + (((a1 - a0) * int32_t(w)) >> 8));
        // The light's mirror image through the viewport centre. At width 1280, a light at 320
        // mirrors to 960.
        const float mx = vw - sx, my = vh - sy;
        uint32_t occludedBit = 0;
        if (occlusion) {
            if (void* block = memory->takeCommandSpace(32)) {
                // One block per light serves all its elements: world position, occlusion size and
                // the four generator parameters.
                const float words[8] = {pos[0], pos[1], pos[2], fade.mOcclusionSize,
                                        params[0], params[1], params[2], params[3]};
                std::memcpy(block, words, sizeof words);
                r->mpExtraSlots[cPrim::SLOT_FLARE] = block;
                r->mBlocksChanged = true;
            }
            occludedBit = 0x80000000u;
        }
        const uint32_t* before = multiColorList(p, prev);
        const uint32_t* now = multiColorList(p, cur);
        for (uint32_t i = 0; i < n && !f.mFull; ++i) {
            // Element records are 32 bytes each and start at offset 288 of the particle block.
            const uint8_t* e = mpParticleBlock + 288 + 32 * i;
            uint32_t colour = lerpPackedColor(before[i], now[i], w);
            // The strength scales only alpha: 255 at strength 60 becomes 59. An element that ends
            // at 0 is skipped before it costs any vertex space.
            const uint32_t alpha = ((colour >> 24) * uint32_t(strength)) >> 8;
            if (!alpha) continue;
            colour = (colour & 0x00FFFFFFu) | (alpha & 0xFF) << 24;
            // An element naming a pattern or an entry the table lacks is not drawn.
            const PatternCells cells = PatternCells::of(anim, e[0]);
            if (e[1] >= cells.mCount) continue;
            int16_t cell[4];
            cells.cell(e[1], cell);
            float along, rot0, rotPerUnit, elementSize;
            std::memcpy(&elementSize, e + 16, 4);
            std::memcpy(&along, e + 20, 4);
            std::memcpy(&rot0, e + 24, 4);
            std::memcpy(&rotPerUnit, e + 28, 4);
            const uint32_t uvFlags = uint32_t(e[2] | e[3] << 8);
            uint32_t state = p->mPattern;
            // The element's flags are added to a copy of the particle's state word. That copy
            // steers the texel corners below and also goes into the command.
            if (uvFlags & 0x200) state |= 1u << 27;
            if (uvFlags & 0x100) state |= 1u << 26;
            if (uvFlags & 0x1000) state |= 1u << 28;
            // An along of 0 lies on the light, 0.5 on the viewport centre and 1 on the mirrored
            // point; values outside 0-1 carry on along the same line.
            const float centre[3] = {(1.0f - along) * sx + along * mx, (1.0f - along) * sy + along * my, 0.0f};
            const float s = elementSize * size;
            // The rotation changes with the light's distance from the eye, so a flare turns as the
            // camera approaches.
            const float rotation = rotPerUnit * distance + rot0;
            int32_t uv[4][2];
            spriteTexelCorners(cell[0], cell[1], cell[2], cell[3], state, uv);
            const int32_t px = int32_t(e[8] | e[9] << 8), py = int32_t(e[10] | e[11] << 8);
            // Corner offsets from the pivot are in steps of four texels around 128. A cell 64 wide
            // with its pivot at 32 gives 120 and 136. They are stored as single bytes, so offsets
            // must stay within -512 to 511 texels.
            const int32_t cx[2] = {128 + ((0 - px) >> 2), 128 + ((cell[2] - px) >> 2)};
            const int32_t cy[2] = {128 + ((0 - py) >> 2), 128 + ((cell[3] - py) >> 2)};
            uint8_t base[32] = {};
            std::memcpy(base, centre, 12);
            std::memcpy(base + 12, &colour, 4);
            // The 16-bit fields are stored minus 32768, modulo 65536: a value of 256 becomes
            // 0x8100.
            flarePut16(base, 22, value - 32768u);
            flarePut16(base, 24, uint32_t(effectTruncate(s * 256.0f - 32768.0f)));
            // Radians become 4096 steps a turn, and the mask wraps negative angles: -1 radian is
            // -651, stored as 3445 before the bias.
            const uint32_t angle = uint32_t(int16_t(effectTruncate(rotation * 651.8986f))) & 0xFFF;
            flarePut16(base, 26, angle - 32768u);
            base[30] = 0x90;
            base[31] = e[12];
            uint8_t quad[128];
            for (uint32_t k = 0; k < 4; ++k) {
                uint8_t* q = quad + 32 * k;
                std::memcpy(q, base, 32);
                flarePut16(q, 16, uint32_t(uv[k][0]));
                flarePut16(q, 18, uint32_t(uv[k][1]));
                // Bit 0 of the corner number picks left or right, bit 1 top or bottom.
                q[28] = uint8_t(cx[k & 1]);
                q[29] = uint8_t(cy[k >> 1]);
            }
            auto* out = static_cast<uint8_t*>(takeParticleVertices(f, 128));
            // If the tag list was full, mFull now ends both loops; if only the allocation failed,
            // the next element is still tried.
            if (!out) continue;
            std::memcpy(out, quad, sizeof quad);
            const uint32_t attr = p->mValue | 0x400000u | occludedBit;
            // Recorded directly rather than through recordParticlePrim, which would pass the
            // particle's own state word and lose the element's flags.
            if (recordParticleCommand(r, memory, state, attr, 13, out, 4, 6, key) == PrimRecord::Full) f.mFull = true;
        }
    }
}
