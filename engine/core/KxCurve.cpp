#include "engine/core/KxCurve.h"

#include "engine/core/KxMath.h"
#include "engine/core/KxPropertyList.h"

#include <cmath>

KX_IMPLEMENT_CLASS(KxFCurve, KxObject)
KX_IMPLEMENT_CLASS_FLAGS(KxFCurve::Key, KxObject, "KxFCurve::Key", 0)

// ---- KxFCurve ----

KxFCurve::KxFCurve() {
    mKeys.mAutoDelete = true;
    for (int i = 0; i < 2; ++i) {
        if (Key* k = new Key) mKeys.add(k);
    }
}

void KxFCurve::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_F32, "mDefaultValue", &mDefaultValue, 0);
    list->addField(this, PT_CLASS, "mKeys", &mKeys, 0);
}

void KxFCurve::Key::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_S32, "frame", &frame, 0);
    list->addField(this, PT_U32, "interpolation", &interpolation, 0);
    struct Member {
        const char* name;
        float Key::*field;
    };
    static constexpr Member kFloats[] = {{"value", &Key::value}, {"rtany", &Key::rtany}, {"ltany", &Key::ltany},
                                         {"right", &Key::right}, {"left", &Key::left},   {"rtanx", &Key::rtanx},
                                         {"ltanx", &Key::ltanx}};
    for (const Member& m : kFloats) {
        list->addField(this, PT_F32, m.name, &(this->*m.field), 0);
    }
}

float KxFCurve::evaluateCubic(const float c[4], float t) { return ((c[0] * t + c[1]) * t + c[2]) * t + c[3]; }

void KxFCurve::bezierCoefficients(float p0, float p1, float p2, float p3, float out[4]) {
    out[0] = -p0 + 3 * p1 - 3 * p2 + p3;
    out[1] = 3 * p0 - 6 * p1 + 3 * p2;
    out[2] = -3 * p0 + 3 * p1;
    out[3] = p0;
}

void KxFCurve::hermiteCoefficients(float p0, float m0, float p1, float m1, float out[4]) {
    out[0] = 2 * p0 + m0 - 2 * p1 + m1;
    out[1] = -3 * p0 - 2 * m0 + 3 * p1 - m1;
    out[2] = m0;
    out[3] = p0;
}

// ---- easecurve, hermitecurve ----

// Extended precision, so that t = 1 gives exactly 1 for any a and b.
float easecurve::evaluate(float t) const {
    const long double la = a;
    const long double lb = b;
    const long double lt = t;
    return float(((3 * la - 3 * lb + 1) * lt + (3 * lb - 6 * la)) * lt * lt + 3 * la * lt);
}

namespace {
// NaN counts as below the range.
float clampUnit(float r) {
    if (!(r > 0)) return 0;
    return r > 1 ? 1 : r;
}
} // namespace

float hermitecurve::evaluate(float x) const {
    if (x <= 0) return v[0];
    if (x >= 1) {
        for (int i = 0; i < 8; ++i)
            if (t[i] == 1) return v[i];
    }
    int i = 0;
    while (i < 8 && !(x <= t[i])) ++i;
    // Before a first key that lies above 0 there is no segment: the first value holds.
    if (i == 0) return v[0];
    const int k = i < 8 ? i - 1 : 0;
    const float D = t[k + 1] - t[k];
    const float step = v[k + 1] - v[k];
    // A neighbouring segment of zero length, or none after the last key,
    // gives the segment's own step as the tangent, as at the ends.
    float e = step;
    if (k > 0) {
        const float before = t[k] - t[k - 1];
        if (before != 0) e = (v[k + 1] - (v[k - 1] + (1 - D / before) * (v[k] - v[k - 1]))) / 2;
    }
    float d = step;
    if (t[k + 1] != 1 && k + 2 < 8) {
        const float after = t[k + 2] - t[k + 1];
        if (after != 0) d = (D / after * (v[k + 2] - v[k + 1]) + v[k + 1] - v[k]) / 2;
    }
    const float u = D != 0 ? (x - t[k]) / D : 0;
    const float r = (2 * v[k] - 2 * v[k + 1] + d + e) * u * u * u + (3 * v[k + 1] - 2 * e - 3 * v[k] - d) * u * u +
                    e * u + v[k];
    return clampUnit(r);
}

// ---- rect ----

int rect::subtract(const rect& b, rect out[4]) const {
    const rect& a = *this;
    // An empty or inverted B removes nothing; its sides would give overlapping pieces.
    const bool emptyB = b.right <= b.left || b.bottom <= b.top;
    if (emptyB || b.right <= a.left || b.bottom <= a.top || a.right <= b.left || a.bottom <= b.top) {
        out[0] = a;
        return 1;
    }
    if (b.left <= a.left && b.top <= a.top && a.right <= b.right && a.bottom <= b.bottom) return 0;

    enum { L = 1, T = 2, R = 4, B = 8 };
    const int sides = (b.left > a.left ? L : 0) | (b.top > a.top ? T : 0) | (b.right < a.right ? R : 0) |
                      (b.bottom < a.bottom ? B : 0);
    int n = 0;
    auto piece = [&](int32_t l, int32_t t, int32_t r, int32_t bt) { out[n++] = rect{l, t, r, bt}; };
    switch (sides) {
    case L | T | R | B:
        piece(a.left, a.top, b.left, a.bottom);
        piece(b.right, a.top, a.right, a.bottom);
        piece(b.left, a.top, b.right, b.top);
        piece(b.left, b.bottom, b.right, a.bottom);
        break;
    case L | R | B:
        piece(a.left, b.bottom, a.right, a.bottom);
        piece(a.left, a.top, b.left, b.bottom);
        piece(b.right, a.top, a.right, b.bottom);
        break;
    case L | T | B:
        piece(a.left, a.top, b.left, a.bottom);
        piece(b.left, a.top, a.right, b.top);
        piece(b.left, b.bottom, a.right, a.bottom);
        break;
    case L | T | R:
        piece(a.left, a.top, a.right, b.top);
        piece(a.left, b.top, b.left, a.bottom);
        piece(b.right, b.top, a.right, a.bottom);
        break;
    case T | R | B:
        piece(b.right, a.top, a.right, a.bottom);
        piece(a.left, a.top, b.right, b.top);
        piece(a.left, b.bottom, b.right, a.bottom);
        break;
    case L | B:
        piece(a.left, b.bottom, a.right, a.bottom);
        piece(a.left, a.top, b.left, b.bottom);
        break;
    case L | R:
        piece(a.left, a.top, b.left, a.bottom);
        piece(b.right, a.top, a.right, a.bottom);
        break;
    case L | T:
        piece(a.left, a.top, a.right, b.top);
        piece(a.left, b.top, b.left, a.bottom);
        break;
    case R | B:
        piece(a.left, b.bottom, a.right, a.bottom);
        piece(b.right, a.top, a.right, b.bottom);
        break;
    case T | B:
        piece(a.left, b.bottom, a.right, a.bottom);
        piece(a.left, a.top, a.right, b.top);
        break;
    case T | R:
        piece(a.left, a.top, a.right, b.top);
        piece(b.right, b.top, a.right, a.bottom);
        break;
    case B: piece(a.left, b.bottom, a.right, a.bottom); break;
    case L: piece(a.left, a.top, b.left, a.bottom); break;
    case R: piece(b.right, a.top, a.right, a.bottom); break;
    case T: piece(a.left, a.top, a.right, b.top); break;
    default: break;   // no side inside: B covers A, handled above
    }
    return n;
}

void rect::intersect(const rect& o) {
    if (o.left > left) left = o.left;
    if (o.top > top) top = o.top;
    if (o.right < right) right = o.right;
    if (o.bottom < bottom) bottom = o.bottom;
    if (left > right) left = right = 0;
    if (top > bottom) top = bottom = 0;
}

bool rect::operator!=(const rect& o) const {
    return left != o.left || top != o.top || right != o.right || bottom != o.bottom;
}

// ---- oscillator ----

int kxCrtRand() {
    thread_local uint32_t state = 1;
    state = state * 214013u + 2531011u;
    return int((state >> 16) & 0x7FFF);
}

namespace {

constexpr float kTwoPi = 6.2831855f;

float randomOffset(float amplitude) { return amplitude * (float(kxCrtRand()) * 2.0f / 32767.0f - 1.0f); }

// The cycle position of a phase time. A zero period would make it
// infinite or NaN for ever after: such a cycle stays at its start.
float cyclePosition(const KxOscillator* o, float phaseTime) {
    return o->period != 0 ? phaseTime * o->speed / o->period : 0;
}

struct Sawtooth {
    static void during(KxOscillator* o, float u, bool, bool, bool) { o->offset = o->amplitude - 2 * o->amplitude * u; }
    static void end(KxOscillator* o) { o->offset = -o->amplitude; }
};

struct Square {
    static void during(KxOscillator* o, float, bool wrapped, bool passedHalf, bool) {
        if (wrapped) o->offset = o->amplitude;
        if (passedHalf) o->offset = -o->amplitude;
    }
    static void end(KxOscillator* o) { o->offset = o->amplitude; }
};

struct Triangle {
    static void during(KxOscillator* o, float u, bool, bool, bool) {
        const float a = o->amplitude;
        o->offset = u < 0.5f ? a - 4 * a * u : 4 * a * (u - 0.5f) - a;
    }
    static void end(KxOscillator* o) { o->offset = o->amplitude; }
};

struct Sine {
    static void during(KxOscillator* o, float u, bool, bool, bool) { o->offset = o->amplitude * tableSin(kTwoPi * u); }
    static void end(KxOscillator* o) { o->offset = 0; }
};

struct Random {
    // Draws on the wrap and when the step itself crosses 0.5: a step from
    // the second half through the wrap into the next second half draws once.
    static void during(KxOscillator* o, float, bool wrapped, bool, bool crossedHalf) {
        if (wrapped) o->offset = randomOffset(o->amplitude);
        if (crossedHalf) o->offset = randomOffset(o->amplitude);
    }
    static void end(KxOscillator* o) { o->offset = randomOffset(o->amplitude); }
};

template <class Wave>
void runWave(KxOscillator* o, float step) {
    // A finished one-shot cycle keeps its end value.
    if (o->oneShot && o->finished) return;
    const float before = cyclePosition(o, o->phaseTime);
    o->phaseTime += step;
    float u = cyclePosition(o, o->phaseTime);
    bool wrapped = false;
    if (u >= 1) {
        if (o->oneShot) {
            Wave::end(o);
            o->value = o->base + o->offset;
            o->finished = 1;
            o->phaseTime = 0;
            return;
        }
        // Whole cycles are dropped, so a step longer than a cycle cannot
        // carry the position past the cycle's end.
        u -= std::floor(u);
        o->phaseTime = u * o->period / o->speed;
        wrapped = true;
    }
    // The half is passed when this cycle's position reaches 0.5 in this
    // step; a new cycle starts from 0.
    const bool passedHalf = u >= 0.5f && (wrapped || before < 0.5f);
    const bool crossedHalf = u >= 0.5f && before < 0.5f;   // measured against the position before the step
    Wave::during(o, u, wrapped, passedHalf, crossedHalf);
    o->value = o->base + o->offset;
}

constexpr KxOscillator::UpdateFn kWaves[KxOscillator::WAVE_COUNT] = {&runWave<Sawtooth>, &runWave<Square>,
                                                                      &runWave<Triangle>, &runWave<Sine>,
                                                                      &runWave<Random>};

bool validWaveform(int32_t index) { return index >= 0 && index < KxOscillator::WAVE_COUNT; }

} // namespace

KxOscillator::KxOscillator()
    : waveform(WAVE_SINE), base(0), value(0), amplitude(1), offset(0), period(60), speed(1), phaseTime(0), flag(1),
      flag2(0), oneShot(0), finished(0), extra0(1), extra1(0), update(nullptr) {
    selectWaveform(WAVE_SINE);
}

KxOscillator::KxOscillator(int32_t waveform_, float base_, float amplitude_, float speed_)
    : waveform(waveform_), base(base_), value(base_), amplitude(amplitude_), offset(0), period(60), speed(speed_),
      phaseTime(0), flag(1), flag2(0), oneShot(0), finished(0), extra0(1), extra1(0), update(nullptr) {
    // An index without a waveform takes the default one.
    selectWaveform(validWaveform(waveform_) ? waveform_ : WAVE_SINE);
}

void KxOscillator::setWaveform(int32_t index) {
    if (index == waveform || !validWaveform(index)) return;
    selectWaveform(index);
}

// Starts a new cycle: the phase is put at the cycle's end and a zero step
// wraps it. Without a speed the phase stays at 0 rather than infinity.
void KxOscillator::selectWaveform(int32_t index) {
    waveform = index;
    value = base;
    phaseTime = speed != 0 ? period / speed : 0;
    update = kWaves[index];
    update(this, 0);
}
