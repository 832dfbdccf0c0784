#include "engine/effect/particle/ParticleDrawHelpers.h"

#include "engine/effect/particle/ParticleRecords.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/particle/uEffectJoint.h"
#include "engine/effect/system/sEffect.h"
#include "engine/render/cDraw.h"

#include <cmath>

#include <cstring>

uint32_t lerpPackedColor(uint32_t from, uint32_t to, uint32_t w) {
    uint32_t out = 0;
    for (uint32_t i = 0; i < 32; i += 8) {
        const int32_t a = int32_t((from >> i) & 0xFF), b = int32_t((to >> i) & 0xFF);
        // The shift rounds toward minus infinity: 255 to 0 at 128 gives 127.
        out |= (uint32_t(a + ((b - a) * int32_t(w) >> 8)) & 0xFF) << i;
    }
    return out;
}

namespace {

uint8_t* storeBlend(const uint32_t pair[2], const ParticleHeader* p, uint8_t* out, uint32_t w) {
    const uint32_t c = lerpPackedColor(pair[p->older()], pair[p->newest()], w);
    std::memcpy(out, &c, 4);
    return out;
}

} // namespace

uint8_t* lerpColorA(const ColorPointParticle* p, uint8_t* out, uint32_t w) { return storeBlend(p->mColor, p, out, w); }
uint8_t* lerpColorB(const SimpleSpriteParticle* p, uint8_t* out, uint32_t w) {
    return storeBlend(p->mColor, p, out, w);
}
uint8_t* lerpColorC(const SpriteParticle* p, uint8_t* out, uint32_t w) { return storeBlend(p->mColor, p, out, w); }

uint32_t lerpParticleAlpha(const ParticleHeader* p, uint32_t w) {
    const int64_t a = int32_t(p->mAlpha[p->older()]), b = int32_t(p->mAlpha[p->newest()]);
    return uint32_t(a + ((b - a) * int64_t(w) >> 8));
}

int32_t computeFadeWeight256(int32_t mode, int32_t a, int32_t b, int32_t c) {
    if (c == 0 || mode == 0) return 0;
    const auto ramp = [](int64_t n, int64_t d, int32_t empty) { return d ? int32_t(n * 256 / d) : empty; };
    switch (mode) {
    case 1: return c < b ? ramp(c, b, 256) : 256;
    case 2:
        if (c == b) return 0;
        if (c < a) return ramp(c, a, 256);
        if (c > a) return ramp(int64_t(b) - c, int64_t(b) - a, 0);
        return 256;
    case 3: return c > a ? ramp(int64_t(c) - a, int64_t(b) - a, 256) : 0;
    case 4: return c < a ? ramp(c, a, 256) : 256;
    default: return 256;
    }
}

ParticleHeader* findNextDrawnParticle(ParticleHeader* p, uint32_t level) {
    if (level == 0) return p;
    while (p && (p->mIndex & level & 3)) p = p->mpNext;
    return p;
}


uint32_t cParticleGenerator::getLodLevel(const cDraw* d) const {
    const uint32_t type = (mDrawConfig >> 8) & 0xF;
    const sEffect* e = IEffect();
    if (type >= 6 || !e || !d) return 0;
    const float* v = d->getViewMatrix();
    if (!v) return 0;
    const vector3 o = mpJoint ? mpJoint->position() : vector3{};
    const float x = v[12] - o.x, y = v[13] - o.y, z = v[14] - o.z;
    return e->getLodLevel(type, std::sqrt(x * x + y * y + z * z));
}
