// Speaker panning, the 3D levels over up to four listeners, doppler pitch
// and the stereo down-mix.
#include "engine/app/cUnit.h"
#include "engine/app/sMain.h"
#include "engine/sound/rSoundDirectionalSet.h"
#include "engine/sound/rSoundRequest.h"
#include "engine/sound/rSoundSetting.h"
#include "engine/sound/sSoundVoice.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace {
// Turns a voice's position, volumes and curves into six speaker gains, a reverb send and a doppler
// pitch, and folds six channels into two for stereo devices. seLevelJob drives one voice: update3D
// refreshes distances, then computeLevels finds angles and passes each through panGains,
// spreadGains, centreShare and correctGains, in that order. Angles run 4096 to a turn: 0 is left,
// 1024 ahead, 2048 right and 3072 behind. setSpeakerAngles must have run first, since it sets the
// boundaries used for panning. Down-mix gains cross to the mixer thread through atomics.
constexpr uint32_t FL = sSound::Voice::FL, FR = sSound::Voice::FR, C = sSound::Voice::C, LFE = sSound::Voice::LFE,
                   LS = sSound::Voice::LS, RS = sSound::Voice::RS;
constexpr float kPi = 3.14159265358979f;
// Five speakers at 0.295 each, the even spread that spreadGains reaches at distance zero.
constexpr float kNearTotal = 1.4749999f;   // the single-precision constant just below 1.475

// The second modulo brings negative angles into range, as % keeps the sign: -16 gives 4080.
int32_t wrap4096(int64_t a) { return static_cast<int32_t>(((a % 4096) + 4096) % 4096); }

int32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The test is written as a negation so that a value that is not a number takes lo.
float clamp01f(float v, float lo, float hi) { return !(v >= lo) ? lo : v > hi ? hi : v; }

} // namespace

// Extra gain indexed by 127 times the gain: zero at both ends and 0.105 at entry 64, so a sound
// shared by two speakers is lifted most and one sitting on a single speaker is not.
const float sSound::kCorrection[128] = {
    0.000000f, 0.002577f, 0.005152f, 0.007724f, 0.010292f, 0.012853f, 0.015407f, 0.017951f,
    0.020484f, 0.023006f, 0.025513f, 0.028005f, 0.030480f, 0.032937f, 0.035373f, 0.037789f,
    0.040182f, 0.042550f, 0.044893f, 0.047209f, 0.049497f, 0.051754f, 0.053981f, 0.056175f,
    0.058335f, 0.060460f, 0.062548f, 0.064599f, 0.066611f, 0.068583f, 0.070514f, 0.072402f,
    0.074246f, 0.076046f, 0.077800f, 0.079507f, 0.081166f, 0.082776f, 0.084337f, 0.085846f,
    0.087304f, 0.088710f, 0.090062f, 0.091359f, 0.092602f, 0.093789f, 0.094919f, 0.095992f,
    0.097007f, 0.097964f, 0.098862f, 0.099700f, 0.100479f, 0.101196f, 0.101853f, 0.102449f,
    0.102982f, 0.103454f, 0.103864f, 0.104210f, 0.104494f, 0.104715f, 0.104874f, 0.104968f,
    0.105000f, 0.104968f, 0.104874f, 0.104715f, 0.104494f, 0.104210f, 0.103864f, 0.103454f,
    0.102982f, 0.102449f, 0.101853f, 0.101196f, 0.100479f, 0.099700f, 0.098862f, 0.097964f,
    0.097007f, 0.095992f, 0.094919f, 0.093789f, 0.092602f, 0.091359f, 0.090062f, 0.088710f,
    0.087304f, 0.085846f, 0.084337f, 0.082776f, 0.081166f, 0.079507f, 0.077800f, 0.076046f,
    0.074246f, 0.072402f, 0.070514f, 0.068583f, 0.066611f, 0.064599f, 0.062548f, 0.060460f,
    0.058335f, 0.056175f, 0.053981f, 0.051754f, 0.049497f, 0.047209f, 0.044893f, 0.042550f,
    0.040182f, 0.037789f, 0.035373f, 0.032937f, 0.030480f, 0.028005f, 0.025513f, 0.023006f,
    0.020484f, 0.017951f, 0.015407f, 0.012853f, 0.010292f, 0.007724f, 0.005152f, 0.000000f,
};

// Takes each speaker's angle from straight ahead as a fraction of a half turn. The values 0.25,
// 0.25, 0.75, 0.75 place left front at 512, right front at 1536, right rear at 2560 and left rear
// at 3584.
void sSound::setSpeakerAngles(float lf, float rf, float lr, float rr) {
    lf = clamp01f(lf, 0.0f, 0.5f);
    rf = clamp01f(rf, 0.0f, 0.5f);
    lr = clamp01f(lr, 0.5f, 1.0f);
    rr = clamp01f(rr, 0.5f, 1.0f);
    mSpeakerAngle[0] = lf;
    mSpeakerAngle[1] = rf;
    mSpeakerAngle[2] = lr;
    mSpeakerAngle[3] = rr;
    // These limits keep the order LF < 1024 < RF < RR < LR strict. panGains divides by the gaps
    // between neighbours, so two equal angles would divide by zero.
    mAngleLF = clampInt(static_cast<int32_t>(2048.0f * (1.0f - lf)) - 1024, 0, 1023);
    mAngleRF = clampInt(1024 + static_cast<int32_t>(2048.0f * rf), 1025, 2047);
    mAngleLR = clampInt(3072 + static_cast<int32_t>(2048.0f * (1.0f - lr)), 3072, 4095);
    mAngleRR = clampInt(1024 + static_cast<int32_t>(2048.0f * rr), 2048, 3071);
    const int32_t angles[5] = {mAngleLF, mAngleRF, 1024, mAngleLR, mAngleRR};
    for (uint32_t i = 0; i < 5; ++i) {
        const float t = float(angles[i]) * 0.00048828125f * kPi;
        mSpeakerVec[i][0] = -std::cos(t);
        mSpeakerVec[i][1] = 0.0f;
        mSpeakerVec[i][2] = std::sin(t);
    }
    // The computed cosine of a quarter turn is not exactly zero, so the centre vector is set by
    // hand.
    mSpeakerVec[2][0] = 0.0f, mSpeakerVec[2][2] = 1.0f;
}

// Angle of a world position as the listener hears it; height is ignored. In listener space ahead
// is -z, so (0, 0, -1) gives 1024 and (1, 0, 0) gives 2048.
int32_t sSound::sourceAngle(uint32_t listener, const vector3& p) const {
    const vector3 q = transformPoint(p, mListenerInverse[listener & 3]);
    // A position that is not a number has no direction: straight ahead.
    if (!std::isfinite(q.x) || !std::isfinite(q.z)) return 1024;
    // A source at the listener, or directly above or below, has no bearing and is treated as
    // ahead.
    if (q.x == 0.0f && q.z == 0.0f) return 1024;
    const float a = 4096.0f - std::atan2(-q.x, -q.z) * 651.8986f + 1024.0f;
    return wrap4096(static_cast<int64_t>(a));
}

// Cross-fades linearly between the two speakers on either side of the angle, so the pair sums to
// 1. It writes only those two entries; the caller must pass a zeroed array. With the front left at
// 512, angle 768 gives centre 256 / 512 = 0.5 and front left 0.5.
void sSound::panGains(int32_t a, float* g) const {
    const int32_t LF = mAngleLF, RF = mAngleRF, LR = mAngleLR, RR = mAngleRR;
    if (a > LF && a <= 1024) {
        g[C] = float(a - LF) / float(1024 - LF);
        g[FL] = 1.0f - g[C];
    } else if (a > 1024 && a <= RF) {
        g[FR] = float(a - 1024) / float(RF - 1024);
        g[C] = 1.0f - g[FR];
    } else if (a > RF && a <= RR) {
        g[RS] = float(a - RF) / float(RR - RF);
        g[FR] = 1.0f - g[RS];
    } else if (a > RR && a <= LR) {
        g[LS] = float(a - RR) / float(LR - RR);
        g[RS] = 1.0f - g[LS];
    } else {
        // The rear-left to front-left arc crosses the 4096 wrap, so angles are shifted by 1024 to
        // make it continuous. With speakers at 512 and 3584, angle 0 becomes 3072 between 3584 and
        // 2560, giving 0.5 to each.
        const int32_t s = wrap4096(a - 1024), sLF = wrap4096(LF - 1024), sLR = wrap4096(LR - 1024);
        g[LS] = float(s - sLF) / float(sLR - sLF);
        g[FL] = 1.0f - g[LS];
    }
}

// Widens a near sound over the five main speakers. At x = 1, the edge of the spread distance,
// gains stay practically as panned; at x = 0 they are even before the front and rear weights. It
// expects the output of panGains for the same angle.
void sSound::spreadGains(float* g, float x, int32_t a) const {
    const float S = g[FL] + g[FR] + g[C] + g[LS] + g[RS];
    // The target sum slides from the panned sum to 1.475: with S = 1 and x = 0.5 it is 0.475 * 0.5
    // + 1 = 1.2375.
    const float T = (kNearTotal - S) * (1.0f - x) + S;
    const float t = float(a) * kPi / 2048.0f;
    const float P[3] = {x * -std::cos(t), 0.0f, x * std::sin(t)};
    const int32_t LF = mAngleLF, RF = mAngleRF, LR = mAngleLR, RR = mAngleRR;
    static constexpr uint32_t kMain[5] = {FL, FR, C, LS, RS};   // the order of mSpeakerVec
    bool kept[6] = {};
    // Picks the speakers panGains used for this angle, so these tests must follow the same
    // boundaries. Exactly ahead keeps the centre alone.
    if (a > LR || a <= LF) kept[FL] = kept[LS] = true;
    else if (a < 1024) kept[FL] = kept[C] = true;
    else if (a == 1024) kept[C] = true;
    else if (a <= RF) kept[C] = kept[FR] = true;
    else if (a <= RR) kept[FR] = kept[RS] = true;
    else kept[RS] = kept[LS] = true;
    float keptSum = 0.0f, wSum = 0.0f, w[5] = {};
    for (uint32_t i = 0; i < 5; ++i) {
        const uint32_t ch = kMain[i];
        if (kept[ch]) {
            g[ch] = (g[ch] - 0.295f) * x + 0.295f;
            keptSum += g[ch];
        } else {
            const float dx = P[0] - mSpeakerVec[i][0], dz = P[2] - mSpeakerVec[i][2];
            // The source point lies within the unit circle and the speakers on it, so the distance
            // is at most 2 and nearer speakers weigh more.
            w[i] = 2.0f - std::sqrt(dx * dx + dz * dz);
            wSum += w[i];
        }
    }
    // What the kept speakers leave of the target goes to the others by weight. At x = 0 two kept
    // ones hold 0.59, and the remaining 0.885 splits into three times 0.295.
    const float share = T - keptSum;
    for (uint32_t i = 0; i < 5; ++i)
        if (!kept[kMain[i]]) g[kMain[i]] = wSum > 0.0f ? share * w[i] / wSum : 0.0f;
    // Moves some level from front to rear as the sound gets near. At x = 0 the fronts get 0.83333
    // and the rears 1.25, which still adds up to about 1.475 for an even spread.
    const float front = 0.16666f * x + 0.83333f, rear = 1.25f - 0.25f * x;
    g[FL] *= front;
    g[FR] *= front;
    g[C] *= front;
    g[LS] *= rear;
    g[RS] *= rear;
}

// Keeps the given percentage in the centre and gives half of the rest to each front, so the sum is
// unchanged. At 25 percent a centre of 0.8 becomes 0.2, and each front gains 0.3.
void sSound::centreShare(float* g, uint32_t percent) {
    const float p = float(percent) * 0.01f;
    const float h = g[C] * (1.0f - p) / 2.0f;
    g[FL] += h;
    g[FR] += h;
    g[C] *= p;
}

// Adds the table's lift, scaled by x so that it fades out as a sound spreads. A gain of 0.5 reads
// entry 63 and becomes about 0.605 at x = 1, before any front weighting.
void sSound::correctGains(float* g, uint32_t percent, float x) const {
    if (!mCorrectVolume) return;
    // With centre signal present the three front lifts are reduced, down to 0.82 when the centre
    // keeps 100 percent.
    const float k = g[C] == 0.0f ? 1.0f : (1.0f - float(percent) * 0.01f) * 0.18f + 0.82f;
    for (uint32_t ch = 0; ch < 6; ++ch) {
        // Gains above 1 (after spreading) read the last entry, not past it.
        const float v = 127.0f * g[ch];
        const int32_t idx = !(v >= 0.0f) ? 0 : v >= 127.0f ? 127 : static_cast<int32_t>(v);
        const float add = kCorrection[idx] * x;
        g[ch] += (ch == FL || ch == FR || ch == C) ? add * k : add;
    }
}

// Last step before gains are used: infinite or non-number values become silence and values above 2
// are cut to 2. Negative values pass unchanged.
void sSound::sanitiseGains(float* g, float* send) {
    auto fix = [](float& v) {
        if (v == 0.0f) return;
        if (!std::isfinite(v)) v = 0.0f;
        else if (v > 2.0f) v = 2.0f;
    };
    for (uint32_t i = 0; i < 6; ++i) fix(g[i]);
    fix(*send);
}

// The request's directional curve at the angle: 1 without a set or curve.
float sSound::directionalGain(const Voice& v, int32_t angle) const {
    if (!mpSoundDirectionalSet || v.mDirectionalCurve < 0) return 1.0f;
    return mpSoundDirectionalSet->getValue(uint32_t(v.mDirectionalCurve),
                                           rSoundDirectionalSet::directionToX(uint32_t(angle)));
}

namespace {

// At -96 dB and below the result is exact silence rather than a tiny gain.
float dbToLinear(float dB) { return dB <= -96.0f ? 0.0f : std::pow(10.0f, dB / 20.0f); }

// Directivity of an emitter: its curve at the angle between its forward axis
// and the direction to the listener; 1 without a curve.
float directivity(const nSoundEmitter::Emitter& e, const vector3& q, const vector3& forward) {
    if (!e.curve) return 1.0f;
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    // An emitter on top of the listener has no direction, so no directivity is applied; this also
    // avoids dividing by zero.
    if (!(len >= 1.1920929e-7f)) return 1.0f;
    const float fl = std::sqrt(forward.x * forward.x + forward.y * forward.y + forward.z * forward.z);
    if (!(fl > 0.0f)) return 1.0f;
    // q points from listener to emitter, hence the minus sign: c is 1 when the emitter faces the
    // listener and -1 when it faces away.
    const float c = -(q.x * forward.x + q.y * forward.y + q.z * forward.z) / (len * fl);
    const nSoundEmitter::Curve& k = *e.curve;
    if (c >= 1.0f) return dbToLinear(k.frontDb);
    if (c <= -1.0f) return dbToLinear(k.backDb);
    if (!std::isfinite(c)) return 1.0f;
    const float u = std::acos(c) / kPi;
    // The curve starts at the front gain, passes through the points and ends at the back gain at
    // 1. Points must be in ascending angle. Interpolation is on linear gain, not decibels: from 0
    // dB to silence, halfway round gives 0.5.
    float x0 = 0.0f, g0 = dbToLinear(k.frontDb);
    const uint32_t n = k.points ? k.pointCount : 0;
    for (uint32_t i = 0; i <= n; ++i) {
        const float x1 = i < n ? k.points[i].angle : 1.0f;
        const float g1 = dbToLinear(i < n ? k.points[i].gainDb : k.backDb);
        if (u <= x1) return x1 > x0 ? g0 + (g1 - g0) * (u - x0) / (x1 - x0) : g1;
        x0 = x1;
        g0 = g1;
    }
    return g0;
}

matrix44 rotationOf(float x, float y, float z) {
    matrix44 m;
    m.setEulerXYZ({x, y, z, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f});
    return m;
}

// Builds a row-vector matrix with the translation in the fourth row. The quaternion must have unit
// length, or the frame would also scale.
matrix44 quaternionFrame(const quaternion& r, const vector3& p) {
    const float x = r.x, y = r.y, z = r.z, w = r.w;
    matrix44 m;
    m.m[0][0] = 1 - 2 * (y * y + z * z), m.m[0][1] = 2 * (x * y + z * w), m.m[0][2] = 2 * (x * z - y * w), m.m[0][3] = 0;
    m.m[1][0] = 2 * (x * y - z * w), m.m[1][1] = 1 - 2 * (x * x + z * z), m.m[1][2] = 2 * (y * z + x * w), m.m[1][3] = 0;
    m.m[2][0] = 2 * (x * z + y * w), m.m[2][1] = 2 * (y * z - x * w), m.m[2][2] = 1 - 2 * (x * x + y * y), m.m[2][3] = 0;
    m.m[3][0] = p.x, m.m[3][1] = p.y, m.m[3][2] = p.z, m.m[3][3] = 1;
    return m;
}

// Same formula as sourceAngle, for a point already in listener space; the two must stay in step.
int32_t angleOf(const vector3& q) {
    if (!std::isfinite(q.x) || !std::isfinite(q.z)) return 1024;
    if (q.x == 0.0f && q.z == 0.0f) return 1024;
    return wrap4096(static_cast<int64_t>(4096.0f - std::atan2(-q.x, -q.z) * 651.8986f + 1024.0f));
}

} // namespace

// Where emitter `ch` is relative to listener j, its forward axis there and
// its directivity gain; false when the set has no emitter for the channel.
bool sSound::emitterPlace(Voice& v, uint32_t ch, uint32_t j, vector3* q, float* gain) const {
    const auto* set = static_cast<const nSoundEmitter::EmitterSet*>(v.mpEmitterSet);
    const nSoundEmitter::Emitter* e = set ? set->get(ch) : nullptr;
    if (!e) return false;
    const vector3 o = {e->offset[0], e->offset[1], e->offset[2], 0.0f};
    const vector3 ahead = {0.0f, 0.0f, 1.0f, 0.0f};
    vector3 fwd;
    const matrix44& view = mListenerInverse[j & 3];
    // The mode tells what the offset is relative to: 0 the listener, with only the rotation about
    // y applied, 1 the world, 2 the voice's own frame.
    switch (set->mode) {
    case 0:
        *q = o;
        fwd = transformVector(ahead, rotationOf(0.0f, e->rotation[1], 0.0f));
        break;
    case 1:
        *q = transformPoint(o, view);
        fwd = transformVector(transformVector(ahead, rotationOf(e->rotation[0], e->rotation[1], e->rotation[2])), view);
        break;
    case 2: {
        matrix44 frame;
        frame.setIdentity();
        // A joint voice that has lost its unit falls through to its stored rotation and position,
        // so its emitters stay where they last were.
        if (v.mMode3D == Voice::MODE_JOINT && v.mpUnit) {
            if (uCoord* coord = kxCast<uCoord>(v.mpUnit)) frame = coord->getJointMatrix(v.mJoint);
        } else if (v.mMode3D != Voice::MODE_NONE) {
            frame = quaternionFrame(v.mRot, v.mPos);
        }
        *q = transformPoint(transformPoint(o, frame), view);
        const vector3 f0 = transformVector(ahead, rotationOf(e->rotation[0], e->rotation[1], e->rotation[2]));
        fwd = transformVector(transformVector(f0, frame), view);
        break;
    }
    default:
        return false;   // no defined position
    }
    *gain = directivity(*e, *q, fwd);
    return true;
}

// Computes the gains from the distances left by update3D, so that must run first when the position
// has changed. Voices with an emitter set get one row per channel; others are split by channel
// count. A count that matches no branch leaves the gains at zero.
void sSound::computeLevels(Voice& v, float extra) {
    const float m = categoryGain(v.mCategory);
    // A scales the speakers, B the send and L the low-frequency channel. Each has its own user and
    // voice volume, sharing the category gain and the extra factor, which carries the envelope
    // level.
    const float A = m * extra * v.mUserVolume[0] * v.mVolume1;
    const float B = m * extra * v.mUserVolume[1] * v.mVolume2;
    const float L = m * extra * v.mUserVolume[2] * v.mVolume3;
    float* g = v.mGain;
    for (uint32_t i = 0; i < 6; ++i) g[i] = 0.0f;
    v.mSend = 0.0f;
    // A voice without its own listener mask uses the default one; only four listeners exist, so
    // higher bits are dropped.
    const uint32_t mask = (v.mListenerMask ? v.mListenerMask : mDefaultListenerMask) & 0xF;
    const float* lvl = v.mLevel;
    if (v.mpEmitterSet) {
        const uint32_t channels = v.mChannels < Voice::kMaxChannels ? v.mChannels : Voice::kMaxChannels;
        for (uint32_t ch = 0; ch < channels; ++ch) {
            float* row = v.mMatrix[ch];
            for (uint32_t k = 0; k < 6; ++k) row[k] = 0.0f;
            float largest = 0.0f, total = 0.0f, lfe = 0.0f, send = 0.0f;
            uint32_t contributors = 0;
            for (uint32_t j = 0; j < 4; ++j) {
                if (!(mask & (1u << j))) continue;
                // Without the 3D flag, the angles, distances and directivity stored by the last
                // update are reused.
                if (v.mUpdate3D) {
                    vector3 q;
                    float dg = 1.0f;
                    if (!emitterPlace(v, ch, j, &q, &dg)) continue;
                    v.mEmitterAngle[ch][j] = static_cast<uint16_t>(angleOf(q));
                    v.mEmitterDistance[ch][j] = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
                    v.mEmitterGain[ch][j] = dg;
                }
                const int32_t a = v.mEmitterAngle[ch][j];
                const float D = directionalGain(v, a) * v.mEmitterGain[ch][j];
                const float dj = v.mEmitterDistance[ch][j];
                const rSoundCurveSet* cs = mpSoundCurveSet;
                const float Gv = cs && v.mVolumeCurve >= 0 ? cs->getVolume(uint32_t(v.mVolumeCurve), dj, uint32_t(a)) : 1.0f;
                const float Gs = cs && v.mSendCurve >= 0 ? cs->getSend(uint32_t(v.mSendCurve), dj, uint32_t(a)) : 1.0f;
                const float Gl = cs && v.mLowCurve >= 0 ? cs->getLfe(uint32_t(v.mLowCurve), dj, uint32_t(a)) : 1.0f;
                float pg[6] = {};
                panGains(a, pg);
                float x = 1.0f;
                // x is the fraction of the spread distance: at 2 of 8 it is 0.25, and at or beyond
                // 8 it stays 1 with no spreading.
                if (v.mSpreadDistance > 0.0f && dj < v.mSpreadDistance) {
                    x = dj / v.mSpreadDistance;
                    if (!(x >= 0.0f)) x = 0.0f;
                    spreadGains(pg, x, a);
                }
                centreShare(pg, v.mCenterPercent);
                correctGains(pg, v.mCenterPercent, x);
                const float lj = lvl[6 + j];
                const float n = v.mScale[0] * lvl[ch < 6 ? ch : 0] * Gv * lj * D * A;
                float sum = 0.0f;
                // Entry 3, the low-frequency channel, is left out because it is not panned; it
                // takes the loudest listener's value below, as the send does.
                for (uint32_t k : {0u, 1u, 2u, 4u, 5u}) {
                    row[k] += n * pg[k];
                    sum += n * pg[k];
                }
                if (sum > largest) largest = sum;
                total += sum;
                ++contributors;
                const float l = v.mScale[2] * lvl[ch < 6 ? ch : 0] * Gl * lj * D * L;
                if (l > lfe) lfe = l;
                const float sd = v.mScale[1] * lj * D * B * Gs;
                if (sd > send) send = sd;
            }
            // Keeps each channel's panning mix but brings its sum back to the loudest listener's.
            // Two listeners at 0.5 each add up to 1.0 and are scaled by 0.5.
            if (contributors > 1 && total > 0.0f)
                for (uint32_t k : {0u, 1u, 2u, 4u, 5u}) row[k] *= largest / total;
            row[LFE] = lfe;
            v.mChannelSend[ch] = send;
            sanitiseGains(row, &v.mChannelSend[ch]);
        }
        // Channel 0 also fills the voice-wide gains and send.
        for (uint32_t k = 0; k < 6; ++k) g[k] = v.mMatrix[0][k];
        v.mSend = v.mChannelSend[0];
        return;
    }
    if (v.mChannels == 2) {
        g[FL] = lvl[0] * v.mScale[0] * A;
        g[FR] = lvl[1] * v.mScale[0] * A;
        v.mSend = v.mScale[1] * B;
    } else if (v.mChannels == 6) {
        for (uint32_t k : {0u, 1u, 2u, 4u, 5u}) g[k] = lvl[k] * v.mScale[0] * A;
        g[LFE] = lvl[3] * v.mScale[2] * L;
        v.mSend = v.mScale[1] * B;
    } else if (v.mChannels == 1 && v.mMode3D == Voice::MODE_NONE) {
        // mPan has 256 steps to a turn, so 64 means 64 * 16 = 1024, straight ahead.
        const int32_t a = wrap4096(int64_t(v.mPan) * 16);
        const float D = directionalGain(v, a);
        float P = 1.0f;
        for (uint32_t j = 0; j < 4; ++j)
            if (mask & (1u << j)) P *= lvl[6 + j];
        float pg[6] = {};
        panGains(a, pg);
        centreShare(pg, v.mCenterPercent);
        correctGains(pg, v.mCenterPercent, 1.0f);
        const float n = v.mScale[0] * lvl[0] * P * D * A;
        for (uint32_t k : {0u, 1u, 2u, 4u, 5u}) g[k] = pg[k] * n;
        g[LFE] = v.mScale[2] * lvl[0] * P * D * L;
        v.mSend = v.mScale[1] * P * D * B;
    } else if (v.mChannels == 1) {
        float largest = 0.0f, total = 0.0f, lfe = 0.0f, send = 0.0f;
        uint32_t contributors = 0;
        for (uint32_t j = 0; j < 4; ++j) {
            if (!(mask & (1u << j))) continue;
            // A pan other than -1 overrides the direction from the position, while the distance
            // still drives the curves.
            if (v.mUpdate3D)
                v.mListenerAngle[j] = static_cast<uint16_t>(v.mPan != -1 ? wrap4096(int64_t(v.mPan) * 16)
                                                                         : sourceAngle(j, v.mPos));
            const int32_t a = v.mListenerAngle[j];
            const float D = directionalGain(v, a);
            const rSoundCurveSet* cs = mpSoundCurveSet;
            const float dj = v.mDistance[j];
            const float Gv = cs && v.mVolumeCurve >= 0 ? cs->getVolume(uint32_t(v.mVolumeCurve), dj, uint32_t(a)) : 1.0f;
            const float Gs = cs && v.mSendCurve >= 0 ? cs->getSend(uint32_t(v.mSendCurve), dj, uint32_t(a)) : 1.0f;
            const float Gl = cs && v.mLowCurve >= 0 ? cs->getLfe(uint32_t(v.mLowCurve), dj, uint32_t(a)) : 1.0f;
            float pg[6] = {};
            panGains(a, pg);
            const float dist = v.mDistance[j];
            float x = 1.0f;
            if (v.mSpreadDistance > 0.0f && dist < v.mSpreadDistance) {
                x = dist / v.mSpreadDistance;
                if (!(x >= 0.0f)) x = 0.0f;
                spreadGains(pg, x, a);
            }
            centreShare(pg, v.mCenterPercent);
            correctGains(pg, v.mCenterPercent, x);
            const float lj = lvl[6 + j];
            const float n = v.mScale[0] * lvl[0] * Gv * lj * D * A;
            float sum = 0.0f;
            for (uint32_t k : {0u, 1u, 2u, 4u, 5u}) {
                g[k] += n * pg[k];
                sum += n * pg[k];
            }
            if (sum > largest) largest = sum;
            total += sum;
            ++contributors;
            const float l = v.mScale[2] * lvl[0] * Gl * lj * D * L;
            if (l > lfe) lfe = l;
            const float s = v.mScale[1] * lj * D * B * Gs;
            if (s > send) send = s;
        }
        // Two listeners that hear it equally do not make it louder than one.
        if (contributors > 1 && total > 0.0f)
            for (uint32_t k : {0u, 1u, 2u, 4u, 5u}) g[k] *= largest / total;
        g[LFE] = lfe;
        v.mSend = send;
    }
    sanitiseGains(g, &v.mSend);
}

// Refreshes distances and derives the doppler pitch from how the mean distance changed since the
// last update. The stored distances are read before being overwritten.
void sSound::update3D(Voice& v) {
    // The unit is checked before its joints are read; one that is neither new nor active is
    // forgotten, and the voice keeps its last position.
    if (v.mpUnit) {
        const uint32_t be = v.mpUnit->getBeFlag();
        if (be != cUnit::BE_NEW && be != cUnit::BE_ACTIVE) v.mpUnit = nullptr;
    }
    if (v.mpUnit && v.mChannels == 1)
        if (uCoord* coord = kxCast<uCoord>(v.mpUnit)) {
            const matrix44& jm = coord->getJointMatrix(v.mJoint);
            v.mPos = {jm.m[3][0], jm.m[3][1], jm.m[3][2], 0.0f};
        }
    const uint32_t mask = (v.mListenerMask ? v.mListenerMask : mDefaultListenerMask) & 0xF;
    float before = 0.0f, after = 0.0f;
    uint32_t n = 0;
    if (v.mpEmitterSet) {
        // Emitters: each channel's distances, averaged over channels too.
        const uint32_t channels = v.mChannels < Voice::kMaxChannels ? v.mChannels : Voice::kMaxChannels;
        for (uint32_t ch = 0; ch < channels; ++ch)
            for (uint32_t j = 0; j < 4; ++j) {
                vector3 q;
                float dg;
                if (!(mask & (1u << j)) || !emitterPlace(v, ch, j, &q, &dg)) continue;
                v.mEmitterPrevDistance[ch][j] = v.mEmitterDistance[ch][j];
                before += v.mEmitterDistance[ch][j];
                v.mEmitterDistance[ch][j] = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
                after += v.mEmitterDistance[ch][j];
                ++n;
            }
    }
    for (uint32_t j = 0; j < 4 && !v.mpEmitterSet; ++j) {
        if (!(mask & (1u << j))) continue;
        const float dx = v.mPos.x - mListener[j].m[3][0];
        const float dy = v.mPos.y - mListener[j].m[3][1];
        const float dz = v.mPos.z - mListener[j].m[3][2];
        before += v.mDistance[j];
        v.mDistance[j] = std::sqrt(dx * dx + dy * dy + dz * dz);
        after += v.mDistance[j];
        ++n;
    }
    // Both means cover the same listeners, so the difference is movement alone. With no
    // contributing listener both are zero.
    const float oldMean = n ? before / float(n) : 0.0f;
    v.mMeanDistance = n ? after / float(n) : 0.0f;
    const float delta = v.mMeanDistance - oldMean;
    if (v.mDopplerFactor <= 0.0f) {
        v.mDopplerPitch = 0;
        return;
    }
    const sMain* main = IMain();
    const float fps = main ? main->mFps : 60.0f;
    const float dtFrames = main ? main->mDeltaTime : 1.0f;
    const float S = mSonicSpeed;
    // The change per update becomes a speed per second and is added to the speed of sound. With S
    // = 340, a distance growing by 0.5 per frame at 60 frames gives 370, a ratio of 0.919 and
    // about -146 cents before scaling.
    const float c = S + delta * fps / dtFrames;
    // A source approaching near or above the speed of sound would make c tiny or negative; the
    // ratio is held at 10, about 3986 cents.
    const float r = c < 0.1f * S ? 10.0f : S / c;
    const float cents = std::log2(r) * 1200.0f * mDopplerScale * v.mDopplerFactor;
    // Speeds that are not numbers (a delta time of 0) give no doppler; the
    // rest is held inside what an integer can take.
    if (!std::isfinite(cents)) v.mDopplerPitch = 0;
    else v.mDopplerPitch = static_cast<int32_t>(cents < -1.0e9f ? -1.0e9f : cents > 1.0e9f ? 1.0e9f : cents);
}

// Order matters: distances first, then the envelope, then the levels that use both. A paused or
// delayed voice still gets levels, but its envelope stands still.
void sSound::seLevelJob(uint32_t index) {
    SeVoice* v = getSeVoice(index);
    if (!v || !(v->mState == Voice::PLAYING || v->mState == Voice::PAUSED || v->waitsForDelay())) return;
    // A unit that is no longer new or active is dropped by every level job,
    // not only while the 3D update flag is set: after a one-off 3D update
    // the voice would keep a unit that is later freed.
    if (v->mpUnit) {
        const uint32_t be = v->mpUnit->getBeFlag();
        if (be != cUnit::BE_NEW && be != cUnit::BE_ACTIVE) v->mpUnit = nullptr;
    }
    if (v->mUpdate3D) update3D(*v);
    if (v->mState == Voice::PLAYING) v->advanceEnvelope(mFrameTime);
    computeLevels(*v, v->mEnvLevel);
    // A voice that does not track gets one 3D update per request, then keeps its stored angles and
    // distances.
    if (!v->mTrack3D) v->mUpdate3D = false;
}

// The float is stored as its bits in one atomic word, so the mixer never reads a half-written
// gain. Relaxed order suffices because each gain stands alone; a buffer may see some of the four
// changed before the others.
void sSound::setDownMixGain(uint32_t which, float gain) {
    if (which > 3) return;
    uint32_t bits;
    std::memcpy(&bits, &gain, 4);
    std::atomic_ref<uint32_t>(mDownMixBits[which]).store(bits, std::memory_order_relaxed);
}

float sSound::getDownMixGain(uint32_t which) const {
    if (which > 3) return 0.0f;
    // atomic_ref needs a non-const object; the cast serves a load and nothing is written.
    const uint32_t bits = std::atomic_ref<uint32_t>(const_cast<uint32_t&>(mDownMixBits[which])).load(std::memory_order_relaxed);
    float g;
    std::memcpy(&g, &bits, 4);
    return g;
}

namespace {
// Centre and low-frequency signals go equally to both sides, while each rear goes to its own. With
// gains of 0.708, a front left of 0.2 and centre of 0.5 give 0.554 on the left. The sum is not
// limited here.
inline void fold(const float* s, float cg, float lg, float lsg, float rsg, float* l, float* r) {
    const float common = cg * s[C] + lg * s[LFE];
    *l = s[FL] + common + lsg * s[LS];
    *r = s[FR] + common + rsg * s[RS];
}
} // namespace

void sSound::downMix(float* frames, uint32_t count) const {
    // Gains are read once per call, so they stay constant within a buffer.
    const float cg = getDownMixGain(0), lg = getDownMixGain(1), lsg = getDownMixGain(2), rsg = getDownMixGain(3);
    for (uint32_t f = 0; f < count; ++f) {
        float* s = frames + size_t(f) * 6;
        float l, r;
        // The pair is computed into locals first, since the frame is overwritten in place. Frames
        // stay six wide, with the last four channels silent.
        fold(s, cg, lg, lsg, rsg, &l, &r);
        s[0] = l;
        s[1] = r;
        s[2] = s[3] = s[4] = s[5] = 0.0f;
    }
}

// Applies the mixer's current fold to one set of six values, so a caller gets the same stereo
// balance as downMix produces.
void sSound::foldToPair(const float* six, float* left, float* right) const {
    fold(six, getDownMixGain(0), getDownMixGain(1), getDownMixGain(2), getDownMixGain(3), left, right);
}
