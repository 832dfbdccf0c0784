// Speaker panning, the 3D levels over up to four listeners, doppler pitch
// and the stereo down-mix.
#include "engine/app/cUnit.h"
#include "engine/app/sMain.h"
#include "engine/sound/rSoundDirectionalSet.h"
#include "engine/sound/rSoundSetting.h"
#include "engine/sound/sSoundVoice.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace {
constexpr uint32_t FL = sSound::Voice::FL, FR = sSound::Voice::FR, C = sSound::Voice::C, LFE = sSound::Voice::LFE,
                   LS = sSound::Voice::LS, RS = sSound::Voice::RS;
constexpr float kPi = 3.14159265358979f;
constexpr float kNearTotal = 1.4749999f;   // the single-precision constant just below 1.475

int32_t wrap4096(int64_t a) { return static_cast<int32_t>(((a % 4096) + 4096) % 4096); }

int32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

float clamp01f(float v, float lo, float hi) { return !(v >= lo) ? lo : v > hi ? hi : v; }

} // namespace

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

void sSound::setSpeakerAngles(float lf, float rf, float lr, float rr) {
    lf = clamp01f(lf, 0.0f, 0.5f);
    rf = clamp01f(rf, 0.0f, 0.5f);
    lr = clamp01f(lr, 0.5f, 1.0f);
    rr = clamp01f(rr, 0.5f, 1.0f);
    mSpeakerAngle[0] = lf;
    mSpeakerAngle[1] = rf;
    mSpeakerAngle[2] = lr;
    mSpeakerAngle[3] = rr;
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
    mSpeakerVec[2][0] = 0.0f, mSpeakerVec[2][2] = 1.0f;
}

int32_t sSound::sourceAngle(uint32_t listener, const vector3& p) const {
    const vector3 q = transformPoint(p, mListenerInverse[listener & 3]);
    // A position that is not a number has no direction: straight ahead.
    if (!std::isfinite(q.x) || !std::isfinite(q.z)) return 1024;
    if (q.x == 0.0f && q.z == 0.0f) return 1024;
    const float a = 4096.0f - std::atan2(-q.x, -q.z) * 651.8986f + 1024.0f;
    return wrap4096(static_cast<int64_t>(a));
}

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
        const int32_t s = wrap4096(a - 1024), sLF = wrap4096(LF - 1024), sLR = wrap4096(LR - 1024);
        g[LS] = float(s - sLF) / float(sLR - sLF);
        g[FL] = 1.0f - g[LS];
    }
}

void sSound::spreadGains(float* g, float x, int32_t a) const {
    const float S = g[FL] + g[FR] + g[C] + g[LS] + g[RS];
    const float T = (kNearTotal - S) * (1.0f - x) + S;
    const float t = float(a) * kPi / 2048.0f;
    const float P[3] = {x * -std::cos(t), 0.0f, x * std::sin(t)};
    const int32_t LF = mAngleLF, RF = mAngleRF, LR = mAngleLR, RR = mAngleRR;
    static constexpr uint32_t kMain[5] = {FL, FR, C, LS, RS};   // the order of mSpeakerVec
    bool kept[6] = {};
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
            w[i] = 2.0f - std::sqrt(dx * dx + dz * dz);
            wSum += w[i];
        }
    }
    const float share = T - keptSum;
    for (uint32_t i = 0; i < 5; ++i)
        if (!kept[kMain[i]]) g[kMain[i]] = wSum > 0.0f ? share * w[i] / wSum : 0.0f;
    const float front = 0.16666f * x + 0.83333f, rear = 1.25f - 0.25f * x;
    g[FL] *= front;
    g[FR] *= front;
    g[C] *= front;
    g[LS] *= rear;
    g[RS] *= rear;
}

void sSound::centreShare(float* g, uint32_t percent) {
    const float p = float(percent) * 0.01f;
    const float h = g[C] * (1.0f - p) / 2.0f;
    g[FL] += h;
    g[FR] += h;
    g[C] *= p;
}

void sSound::correctGains(float* g, uint32_t percent, float x) const {
    if (!mCorrectVolume) return;
    const float k = g[C] == 0.0f ? 1.0f : (1.0f - float(percent) * 0.01f) * 0.18f + 0.82f;
    for (uint32_t ch = 0; ch < 6; ++ch) {
        // Gains above 1 (after spreading) read the last entry, not past it.
        const float v = 127.0f * g[ch];
        const int32_t idx = !(v >= 0.0f) ? 0 : v >= 127.0f ? 127 : static_cast<int32_t>(v);
        const float add = kCorrection[idx] * x;
        g[ch] += (ch == FL || ch == FR || ch == C) ? add * k : add;
    }
}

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

void sSound::computeLevels(Voice& v, float extra) {
    const float m = categoryGain(v.mCategory);
    const float A = m * extra * v.mUserVolume[0] * v.mVolume1;
    const float B = m * extra * v.mUserVolume[1] * v.mVolume2;
    const float L = m * extra * v.mUserVolume[2] * v.mVolume3;
    float* g = v.mGain;
    for (uint32_t i = 0; i < 6; ++i) g[i] = 0.0f;
    v.mSend = 0.0f;
    const uint32_t mask = (v.mListenerMask ? v.mListenerMask : mDefaultListenerMask) & 0xF;
    const float* lvl = v.mLevel;
    if (v.mChannels == 2) {
        g[FL] = lvl[0] * v.mScale[0] * A;
        g[FR] = lvl[1] * v.mScale[0] * A;
        v.mSend = v.mScale[1] * B;
    } else if (v.mChannels == 6) {
        for (uint32_t k : {0u, 1u, 2u, 4u, 5u}) g[k] = lvl[k] * v.mScale[0] * A;
        g[LFE] = lvl[3] * v.mScale[2] * L;
        v.mSend = v.mScale[1] * B;
    } else if (v.mChannels == 1 && v.mMode3D == Voice::MODE_NONE) {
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

void sSound::update3D(Voice& v) {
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
    for (uint32_t j = 0; j < 4; ++j) {
        if (!(mask & (1u << j))) continue;
        const float dx = v.mPos.x - mListener[j].m[3][0];
        const float dy = v.mPos.y - mListener[j].m[3][1];
        const float dz = v.mPos.z - mListener[j].m[3][2];
        before += v.mDistance[j];
        v.mDistance[j] = std::sqrt(dx * dx + dy * dy + dz * dz);
        after += v.mDistance[j];
        ++n;
    }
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
    const float c = S + delta * fps / dtFrames;
    const float r = c < 0.1f * S ? 10.0f : S / c;
    const float cents = std::log2(r) * 1200.0f * mDopplerScale * v.mDopplerFactor;
    // Speeds that are not numbers (a delta time of 0) give no doppler; the
    // rest is held inside what an integer can take.
    if (!std::isfinite(cents)) v.mDopplerPitch = 0;
    else v.mDopplerPitch = static_cast<int32_t>(cents < -1.0e9f ? -1.0e9f : cents > 1.0e9f ? 1.0e9f : cents);
}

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
    if (!v->mTrack3D) v->mUpdate3D = false;
}

void sSound::setDownMixGain(uint32_t which, float gain) {
    if (which > 3) return;
    uint32_t bits;
    std::memcpy(&bits, &gain, 4);
    std::atomic_ref<uint32_t>(mDownMixBits[which]).store(bits, std::memory_order_relaxed);
}

float sSound::getDownMixGain(uint32_t which) const {
    if (which > 3) return 0.0f;
    const uint32_t bits = std::atomic_ref<uint32_t>(const_cast<uint32_t&>(mDownMixBits[which])).load(std::memory_order_relaxed);
    float g;
    std::memcpy(&g, &bits, 4);
    return g;
}

void sSound::downMix(float* frames, uint32_t count) const {
    const float cg = getDownMixGain(0), lg = getDownMixGain(1), lsg = getDownMixGain(2), rsg = getDownMixGain(3);
    for (uint32_t f = 0; f < count; ++f) {
        float* s = frames + size_t(f) * 6;
        const float common = cg * s[C] + lg * s[LFE];
        const float l = s[FL] + common + lsg * s[LS];
        const float r = s[FR] + common + rsg * s[RS];
        s[0] = l;
        s[1] = r;
        s[2] = s[3] = s[4] = s[5] = 0.0f;
    }
}
