/*
 * Turns three chaotic oscillators into one wind vector that gusts around a base direction. Each
 * update steps the pitch, yaw and speed channels, maps their outputs through a centre and half
 * width, builds a direction about +Z, rotates it onto the base direction and stores it scaled by
 * the speed. The free functions adapt these members to the property list and write straight into
 * the channels and ranges that the next update reads.
 */
#include "engine/environment/cWind.h"

#include "engine/core/KxPropertyList.h"

#include <cmath>
#include <cstring>
#include <string>

KX_IMPLEMENT_CLASS(cWind, KxObject)

namespace {

cWind* asWind(void* o) { return static_cast<cWind*>(o); }

// The getter fills the caller's scratch buffer and returns it, so the result lasts no longer than
// that buffer.
const void* getWindDir(void* o, void* scratch, uint32_t) {
    *static_cast<vector3*>(scratch) = asWind(o)->getWindDirNormal();
    return scratch;
}
void setWindDir(void*, const void*, uint32_t) {}   // read-only: the update writes it

template <int C>
float getCycle(void* o, uint32_t) { return asWind(o)->mChannel[C].cycle; }
template <int C>
void setCycle(void* o, float v, uint32_t) { asWind(o)->mChannel[C].cycle = v; }
template <int C>
float getCycleAdd(void* o, uint32_t) { return asWind(o)->mChannel[C].cycleAdd; }
template <int C>
void setCycleAdd(void* o, float v, uint32_t) { asWind(o)->mChannel[C].cycleAdd = v; }
template <int C>
float getAmpValue(void* o, uint32_t) { return asWind(o)->mChannel[C].amplitude; }
// The logistic map sends both 0 and 1 to 0 and then stays there, so the amplitude is kept strictly
// between them. fmax ignores a NaN, which therefore becomes 0.01.
template <int C>
void setAmpValue(void* o, float v, uint32_t) { asWind(o)->mChannel[C].amplitude = std::fmin(std::fmax(v, 0.01f), 0.99f); }
template <int C>
float getAmpRate(void* o, uint32_t) { return asWind(o)->mChannel[C].rate; }
// Below about 3.57 the logistic map settles into repeating cycles, and above 4 its values leave
// 0..1. A rate of 5 is stored as 4.
template <int C>
void setAmpRate(void* o, float v, uint32_t) { asWind(o)->mChannel[C].rate = std::fmin(std::fmax(v, 3.57f), 4.0f); }
template <int C>
const void* getParamFn(void* o, void* scratch, uint32_t) {
    *static_cast<rangef*>(scratch) = asWind(o)->getParam(C);
    return scratch;
}
template <int C>
void setParamFn(void* o, const void* v, uint32_t) {
    rangef r;
    std::memcpy(&r, v, sizeof r);
    asWind(o)->setParam(C, r);
}

template <int C>
void addChannel(cWind* w, KxPropertyList* list, const char* group, const char* prefix) {
    const std::string p = prefix;
    // The list keeps the names' pointers: they live in static storage.
    static const std::string names[5] = {p + "Cycle", p + "CycleAdd", p + "AmpValue", p + "AmpRate", std::string()};
    // These statics exist once per C: the first call for a channel builds the names and later
    // calls reuse them, whatever prefix they pass.
    static const std::string param = C == cWind::CH_SPEED ? std::string("mSpeedParam") : p + "Param";
    list->addMarker(PT_GROUP, group);
    list->addAccessor(w, PT_F32, names[0].c_str(), &getCycle<C>, &setCycle<C>, PF_ACCESSOR);
    list->addAccessor(w, PT_F32, names[1].c_str(), &getCycleAdd<C>, &setCycleAdd<C>, PF_ACCESSOR);
    list->addAccessor(w, PT_F32, names[2].c_str(), &getAmpValue<C>, &setAmpValue<C>, PF_ACCESSOR);
    list->addAccessor(w, PT_F32, names[3].c_str(), &getAmpRate<C>, &setAmpRate<C>, PF_ACCESSOR);
    list->addAccessor(w, PT_RANGEF, param.c_str(), &getParamFn<C>, &setParamFn<C>, PF_ACCESSOR);
    list->addMarker(PT_GROUPEND, nullptr);
}

// A channel's step; a time step or phase that is not finite would make the
// table index undefined, so such a step keeps the phase and amplitude.
float stepChannel(cWind::Channel& ch, float dt) {
    if (!std::isfinite(ch.cycleAdd * dt + ch.cycle)) {
        // The copy takes the evaluation, so the channel itself is not advanced; a phase that is
        // not finite is replaced by 0 in the copy alone.
        cWind::Channel keep = ch;
        keep.cycleAdd = 0.0f;
        const float c = std::isfinite(ch.cycle) ? ch.cycle : 0.0f;
        keep.cycle = c;
        return evaluateOscillator(keep, 0.0f);
    }
    return evaluateOscillator(ch, dt);
}

} // namespace

void cWind::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addMarker(PT_GROUP, "Wind");
    list->addField(this, PT_VECTOR3, "mBaseDir", &mBaseDir);
    list->addAccessor(this, PT_VECTOR3, "mWindDir", &getWindDir, &setWindDir, PF_ACCESSOR | PF_READONLY);
    list->addMarker(PT_GROUPEND, nullptr);
    addChannel<CH_PITCH>(this, list, "WindDirPitch", "mDirPitch");
    addChannel<CH_YAW>(this, list, "WindDirYaw", "mDirYaw");
    addChannel<CH_SPEED>(this, list, "WindSpeed", "mSpeed");
}

vector3 cWind::getWindDirNormal() const {
    const vector3& v = mWindDir;
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (l < kNormaliseEpsilon) return {v.x, v.y, v.z, 0.0f};
    return {v.x / l, v.y / l, v.z / l, 0.0f};
}

rangef cWind::getParam(int ch) const {
    // The sign of the half width is dropped: centre 35 and half width -5 read as start 30, length
    // 10, and writing that back stores +5.
    const float h = std::fabs(mHalfWidth[ch]);
    return {mCentre[ch] - h, 2.0f * h};
}

void cWind::setParam(int ch, const rangef& r) {
    mCentre[ch] = r.start + r.length / 2.0f;
    mHalfWidth[ch] = r.length / 2.0f;
}

const vector3& cWind::update(float dt) {
    constexpr float kDegToRad = 0.017453292f;
    float out[CH_COUNT];
    for (int c = 0; c < CH_COUNT; ++c) out[c] = stepChannel(mChannel[c], dt);
    const float pitch = (out[CH_PITCH] * mHalfWidth[CH_PITCH] + mCentre[CH_PITCH]) * kDegToRad;
    const float yaw = (out[CH_YAW] * mHalfWidth[CH_YAW] + mCentre[CH_YAW]) * kDegToRad;
    const float speed = out[CH_SPEED] * mHalfWidth[CH_SPEED] + mCentre[CH_SPEED];
    const float sp = std::sin(pitch), cp = std::cos(pitch);
    const float sy = std::sin(yaw), cy = std::cos(yaw);
    // Unit length, since sy^2 + cy^2 * (sp^2 + cp^2) = 1. Zero angles give +Z, and at yaw 0 a
    // small positive pitch tips the direction towards -Y.
    const float d[3] = {sy, -sp * cy, cp * cy};

    // Shortest rotation from +Z onto the base direction, as a quaternion.
    float qx, qy, qz, qw;
    const float c = mBaseDir.z;
    // Near -Z the divisor s below goes to zero and the cross product gives no axis, so a base
    // within about 2.6 degrees of -Z is treated as -Z itself.
    if (c < -0.999f) {
        const float h = 1.5707964f;   // a half turn about Y
        qx = 0.0f;
        qy = std::sin(h);
        qz = 0.0f;
        qw = std::cos(h);
    } else {
        // s is twice the cosine of half the angle, which holds for a base direction of unit
        // length. Base (1, 0, 0) gives c = 0, s = 1.414 and qy = qw = 0.707, a quarter turn about
        // Y that carries +Z to +X.
        const float s = std::sqrt(2.0f * (1.0f + c));
        // +Z cross base = (-base.y, base.x, 0)
        qx = -mBaseDir.y / s;
        qy = mBaseDir.x / s;
        qz = 0.0f;
        qw = s / 2.0f;
    }
    // Rotation matrix of the quaternion applied to d (column form).
    const float xx = qx * qx, yy = qy * qy, zz = qz * qz;
    const float xy = qx * qy, xz = qx * qz, yz = qy * qz, wx = qw * qx, wy = qw * qy, wz = qw * qz;
    const float r[3] = {
        (1.0f - 2.0f * (yy + zz)) * d[0] + 2.0f * (xy - wz) * d[1] + 2.0f * (xz + wy) * d[2],
        2.0f * (xy + wz) * d[0] + (1.0f - 2.0f * (xx + zz)) * d[1] + 2.0f * (yz - wx) * d[2],
        2.0f * (xz - wy) * d[0] + 2.0f * (yz + wx) * d[1] + (1.0f - 2.0f * (xx + yy)) * d[2],
    };
    mWindDir = {r[0] * speed, r[1] * speed, r[2] * speed, 0.0f};
    return mWindDir;
}
