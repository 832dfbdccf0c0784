#include "content/SampleFigureMotions.h"

#include "content/ArcWriter.h"
#include "content/LmtWriter.h"
#include "content/SampleFigure.h"
#include "engine/model/rMotionList.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace content {

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

struct Q {
    float x, y, z, w;
};

Q axisAngle(float x, float y, float z, float a) {
    const float l = std::sqrt(x * x + y * y + z * z), s = std::sin(a / 2) / l;
    return {x * s, y * s, z * s, std::cos(a / 2)};
}

uint8_t jointNo(uint32_t index) { return kSampleFigureJoints[index].number; }

using RotFn = std::function<Q(float)>;
using VecFn = std::function<void(float, float[3])>;

// Keys every `every` frames (and on the last frame); the reference is the
// value one frame past the end.
MotionTrackDesc rotTrack(uint8_t codec, uint32_t joint, uint32_t frames, uint32_t every, const RotFn& fn) {
    MotionTrackDesc t;
    t.codec = codec;
    t.kind = MotionTrack::KIND_ROT;
    t.jointNo = jointNo(joint);
    const bool perFrame = codec >= 8;
    for (uint32_t f = 0; f < frames; f += perFrame ? 1 : every) {
        MotionKeyValue k;
        k.frame = f;
        const Q q = fn(float(f));
        k.v[0] = q.x, k.v[1] = q.y, k.v[2] = q.z, k.v[3] = q.w;
        t.keys.push_back(k);
    }
    if (!perFrame && t.keys.back().frame != frames - 1) {
        MotionKeyValue k;
        k.frame = frames - 1;
        const Q q = fn(float(frames - 1));
        k.v[0] = q.x, k.v[1] = q.y, k.v[2] = q.z, k.v[3] = q.w;
        t.keys.push_back(k);
    }
    const Q r = fn(float(frames));
    t.reference[0] = r.x, t.reference[1] = r.y, t.reference[2] = r.z, t.reference[3] = r.w;
    return t;
}

MotionTrackDesc vecTrack(uint8_t codec, uint8_t kind, uint32_t joint, uint32_t frames, uint32_t every, const VecFn& fn) {
    MotionTrackDesc t;
    t.codec = codec;
    t.kind = kind;
    t.jointNo = jointNo(joint);
    const bool perFrame = codec >= 8;
    auto add = [&](uint32_t f) {
        MotionKeyValue k;
        k.frame = f;
        fn(float(f), k.v);
        k.v[3] = 0;
        t.keys.push_back(k);
    };
    for (uint32_t f = 0; f < frames; f += perFrame ? 1 : every) add(f);
    if (!perFrame && t.keys.back().frame != frames - 1) add(frames - 1);
    fn(float(frames), t.reference);
    t.reference[3] = 0;
    return t;
}

MotionTrackDesc constRot(uint32_t joint, const Q& q) {
    MotionTrackDesc t;
    t.codec = MotionTrack::CODEC_CONST_QUAT;
    t.kind = MotionTrack::KIND_ROT;
    t.jointNo = jointNo(joint);
    t.reference[0] = q.x, t.reference[1] = q.y, t.reference[2] = q.z, t.reference[3] = q.w;
    return t;
}

MotionTrackDesc restTrans(uint32_t joint) {
    MotionTrackDesc t;
    t.codec = MotionTrack::CODEC_CONST_VECTOR;
    t.kind = MotionTrack::KIND_TRANS;
    t.jointNo = jointNo(joint);
    const SampleFigureJoint& j = kSampleFigureJoints[joint];
    t.reference[0] = j.x, t.reference[1] = j.y, t.reference[2] = j.z, t.reference[3] = 0;
    return t;
}

MotionTrackDesc typed(MotionTrackDesc t, uint8_t type) {
    t.jointType = type;
    return t;
}

MotionTrackDesc constVec(uint32_t joint, float x, float y, float z) {
    MotionTrackDesc t;
    t.codec = MotionTrack::CODEC_CONST_VECTOR;
    t.kind = MotionTrack::KIND_TRANS;
    t.jointNo = jointNo(joint);
    t.reference[0] = x, t.reference[1] = y, t.reference[2] = z, t.reference[3] = 0;
    return t;
}

// Joint indices of the skeleton, by the name parts the motions use.
constexpr uint32_t kHips = 0, kSpine = 1, kChest = 2, kHead = 3;
constexpr uint32_t kThighL = 4, kShinL = 5, kFootL = 6, kThighR = 8, kShinR = 9, kFootR = 10;
constexpr uint32_t kArmL = 12, kForearmL = 13, kHandL = 14, kArmR = 15, kForearmR = 16, kHandR = 17, kTail1 = 18;

void addTail(MotionDesc& m, uint32_t frames, float amplitude, float period) {
    for (uint32_t i = 0; i < 5; ++i)
        m.tracks.push_back(rotTrack(MotionTrack::CODEC_FRAME_QUAT_POLAR, kTail1 + i, frames, 1, [=](float f) {
            return axisAngle(0, 1, 0, amplitude * std::sin(kTwoPi * f / period - 0.6f * float(i)));
        }));
}

MotionDesc idle() {
    MotionDesc m;
    m.frameNum = kFigureIdleFrames;
    m.loopFrame = 0;
    const float n = float(kFigureIdleFrames);
    m.tracks.push_back(restTrans(kHips));
    m.tracks.push_back(rotTrack(MotionTrack::CODEC_QUAT_U7, kChest, kFigureIdleFrames, 10,
                                [=](float f) { return axisAngle(1, 0, 0, 0.05f * std::sin(kTwoPi * f / n)); }));
    m.tracks.push_back(rotTrack(MotionTrack::CODEC_QUAT_S14, kHead, kFigureIdleFrames, 10,
                                [=](float f) { return axisAngle(0, 1, 0, 0.2f * std::sin(kTwoPi * f / n)); }));
    m.tracks.push_back(constRot(kArmL, axisAngle(0, 0, 1, -1.2f)));
    m.tracks.push_back(constRot(kArmR, axisAngle(0, 0, 1, 1.2f)));
    addTail(m, kFigureIdleFrames, 0.15f, n);
    return m;
}

MotionDesc walk() {
    MotionDesc m;
    const uint32_t frames = kFigureWalkFrames;
    const float n = float(frames);
    m.frameNum = frames;
    m.loopFrame = 0;
    // Root: straight along +z; the reference is where the next loop starts.
    m.tracks.push_back(vecTrack(MotionTrack::CODEC_VECTOR_F32, MotionTrack::KIND_ROOT_TRANS, kHips, frames, 31,
                                [=](float f, float v[3]) { v[0] = 0, v[1] = 0, v[2] = kFigureWalkStride * f / n; }));
    MotionTrackDesc rootRot;
    rootRot.codec = MotionTrack::CODEC_CONST_QUAT;
    rootRot.kind = MotionTrack::KIND_ROOT_ROT;
    m.tracks.push_back(rootRot);
    // The hips bob twice a stride, quantised to bytes.
    m.tracks.push_back(vecTrack(MotionTrack::CODEC_VECTOR_U8, MotionTrack::KIND_TRANS, kHips, frames, 4,
                                [=](float f, float v[3]) {
                                    v[0] = 0, v[1] = 100.0f + 2.0f * std::cos(2 * kTwoPi * f / n), v[2] = 0;
                                }));
    for (int side = 0; side < 2; ++side) {
        const float phase = side ? 0.5f : 0.0f;
        const uint32_t thigh = side ? kThighR : kThighL, shin = side ? kShinR : kShinL, foot = side ? kFootR : kFootL;
        m.tracks.push_back(rotTrack(MotionTrack::CODEC_FRAME_QUAT3, thigh, frames, 1, [=](float f) {
            return axisAngle(1, 0, 0, 0.5f * std::sin(kTwoPi * (f / n + phase)));
        }));
        m.tracks.push_back(rotTrack(MotionTrack::CODEC_QUAT_U7, shin, frames, 4, [=](float f) {
            return axisAngle(1, 0, 0, 0.4f + 0.4f * std::sin(kTwoPi * (f / n + phase) + 1.0f));
        }));
        m.tracks.push_back(rotTrack(MotionTrack::CODEC_QUAT_S14, foot, frames, 8, [=](float f) {
            return axisAngle(1, 0, 0, -0.2f * std::sin(kTwoPi * (f / n + phase)));
        }));
        const uint32_t arm = side ? kArmR : kArmL;
        m.tracks.push_back(rotTrack(MotionTrack::CODEC_QUAT_S14, arm, frames, 4, [=](float f) {
            const Q down = axisAngle(0, 0, 1, side ? 1.2f : -1.2f);
            const Q swing = axisAngle(1, 0, 0, -0.4f * std::sin(kTwoPi * (f / n + phase)));
            // swing after down, row vectors: down x swing.
            return Q{down.w * swing.x + down.x * swing.w + swing.y * down.z - swing.z * down.y,
                     down.w * swing.y + down.y * swing.w + swing.z * down.x - swing.x * down.z,
                     down.w * swing.z + down.z * swing.w + swing.x * down.y - swing.y * down.x,
                     down.w * swing.w - down.x * swing.x - down.y * swing.y - down.z * swing.z};
        }));
    }
    m.tracks.push_back(vecTrack(MotionTrack::CODEC_FRAME_VECTOR, MotionTrack::KIND_TRANS, kSpine, frames, 1,
                                [=](float f, float v[3]) { v[0] = 0, v[1] = 15.0f, v[2] = 0.5f * std::sin(kTwoPi * f / n); }));
    addTail(m, frames, 0.3f, n / 2);
    // Footfalls on channel 1: bit 0 left, bit 1 right.
    m.channels[1].entries = {{0x1, 1}, {0x0, 15}, {0x2, 1}, {0x0, 15}};
    return m;
}

MotionDesc wave() {
    MotionDesc m;
    const uint32_t frames = kFigureWaveFrames;
    m.frameNum = frames;
    m.loopFrame = -1;
    // Raise the right arm to frame 20 and lower it by the end.
    auto lift = [](float f) {
        const float t = f < 20 ? f / 20 : (40 - f) / 20;
        return t < 0 ? 0.0f : t;
    };
    m.tracks.push_back(restTrans(kHips));
    m.tracks.push_back(rotTrack(MotionTrack::CODEC_QUAT_S14, kArmR, frames, 5,
                                [=](float f) { return axisAngle(0, 0, 1, 1.2f - 2.6f * lift(f)); }));
    m.tracks.push_back(rotTrack(MotionTrack::CODEC_QUAT_U7, kForearmR, frames, 2, [=](float f) {
        return axisAngle(0, 0, 1, -0.6f * lift(f) * std::sin(kTwoPi * f / 10));
    }));
    m.tracks.push_back(rotTrack(MotionTrack::CODEC_FRAME_QUAT_POLAR, kHandR, frames, 1,
                                [=](float f) { return axisAngle(1, 0, 0, 0.3f * lift(f)); }));
    m.tracks.push_back(vecTrack(MotionTrack::CODEC_VECTOR_U16, MotionTrack::KIND_TRANS, kForearmR, frames, 10,
                                [](float, float v[3]) { v[0] = -28.0f, v[1] = 0, v[2] = 0; }));
    m.tracks.push_back(constRot(kArmL, axisAngle(0, 0, 1, -1.2f)));
    // Channel 0 switches parts: bit 0 is the flag in the raised hand.
    m.channels[0].target[0] = int16_t(kFigurePartFlag);
    m.channels[0].entries = {{0x0, kFigureWaveFlagFrom},
                             {0x1, kFigureWaveFlagTo - kFigureWaveFlagFrom},
                             {0x0, frames - kFigureWaveFlagTo}};
    // Channel 1: a game event on the top frame.
    m.channels[1].entries = {{0x0, kFigureWaveTopFrame}, {0x1, 1}, {0x0, frames - kFigureWaveTopFrame - 1}};
    // Key-frame values: the wave's strength (float, Hermite up, linear down)
    // and a step counter of waves (integer).
    MotionKeyFrameDesc strength;
    strength.type = 1;
    strength.work = 1;
    auto fkey = [](uint32_t frame, uint32_t interp, float v) {
        MotionKeyFrameKeyDesc k;
        k.frame = frame, k.interp = interp;
        std::memcpy(&k.value, &v, 4);
        return k;
    };
    strength.keys = {fkey(0, 2, 0.0f), fkey(20, 1, 1.0f), fkey(39, 0, 0.0f)};
    MotionKeyFrameDesc count;
    count.type = 0;
    count.work = 2;
    for (uint32_t i = 0; i < 4; ++i) {
        MotionKeyFrameKeyDesc k;
        k.frame = 10 * i, k.interp = 0, k.value = i;
        count.keys.push_back(k);
    }
    m.keyFrames = {strength, count};
    return m;
}

// The walk with typed limbs: the legs (types 7 and 8) put their feet where
// the motion wants them and the ground step lifts them onto the world; the
// arms (17 right, 18 left) reach for hands swinging at the sides.
MotionDesc typedWalk() {
    MotionDesc m;
    const uint32_t frames = kFigureWalkFrames;
    const float n = float(frames);
    m.frameNum = frames;
    m.loopFrame = 0;
    m.tracks.push_back(vecTrack(MotionTrack::CODEC_VECTOR_F32, MotionTrack::KIND_ROOT_TRANS, kHips, frames, 31,
                                [=](float f, float v[3]) { v[0] = 0, v[1] = 0, v[2] = kFigureWalkStride * f / n; }));
    MotionTrackDesc rootRot;
    rootRot.codec = MotionTrack::CODEC_CONST_QUAT;
    rootRot.kind = MotionTrack::KIND_ROOT_ROT;
    m.tracks.push_back(rootRot);
    m.tracks.push_back(restTrans(kHips));
    const float stride = kFigureWalkStride / 2;
    for (int side = 0; side < 2; ++side) {
        const float phase = side ? 0.5f : 0.0f, sx = side ? -10.0f : 10.0f;
        const uint32_t thigh = side ? kThighR : kThighL, foot = side ? kFootR : kFootL;
        // The hinge across the hips; the right leg's type turns it over.
        m.tracks.push_back(typed(constVec(thigh, side ? 1.0f : -1.0f, 0, 0), side ? 8 : 7));
        // The ankle in the model's space: planted and sliding back for half
        // the stride, then lifted forward; planted a little into the heel
        // height, so that the ground step holds it on the ground.
        m.tracks.push_back(vecTrack(MotionTrack::CODEC_FRAME_VECTOR, MotionTrack::KIND_TRANS, foot, frames, 1,
                                    [=](float f, float v[3]) {
                                        float p = f / n + phase;
                                        p -= std::floor(p);
                                        const bool planted = p < 0.5f;
                                        const float s = planted ? p / 0.5f : (p - 0.5f) / 0.5f;
                                        v[0] = sx;
                                        v[1] = planted ? 3.0f : 3.0f + 8.0f * std::sin(3.14159265f * s);
                                        v[2] = planted ? stride / 2 - stride * s : -stride / 2 + stride * s;
                                    }));
        m.tracks.push_back(constRot(foot, {0, 0, 0, 1}));
        const uint32_t arm = side ? kArmR : kArmL, hand = side ? kHandR : kHandL;
        // The hinge is the part of the hint across the shoulder-hand line,
        // and the elbow moves out to one side of the plane it spans with
        // that line: a hint pointing in across the body bends both elbows
        // back (the left arm's side sign turns the line over, and with it
        // the side). The hand's target is from the chest in lower-arm
        // lengths, about the hips' height, swinging forward and back: the
        // elbow bends by about 50 degrees.
        m.tracks.push_back(typed(constVec(arm, side ? 1.0f : -1.0f, 0, 0), side ? 17 : 18));
        m.tracks.push_back(vecTrack(MotionTrack::CODEC_FRAME_VECTOR, MotionTrack::KIND_TRANS, hand, frames, 1,
                                    [=](float f, float v[3]) {
                                        const float swing = std::sin(kTwoPi * (f / n + phase + 0.5f));
                                        v[0] = (side ? -22.0f : 22.0f) / 25.0f;
                                        v[1] = -33.0f / 25.0f;
                                        v[2] = (2.0f + 10.0f * swing) / 25.0f;
                                    }));
        m.tracks.push_back(constRot(hand, {0, 0, 0, 1}));
    }
    addTail(m, frames, 0.3f, n / 2);
    m.channels[1].entries = {{0x1, 1}, {0x0, 15}, {0x2, 1}, {0x0, 15}};
    return m;
}


// Going down on its heels with the typed limbs of the typed walk, a
// one-shot that holds its last frame: the hips sink from their rest height
// over the first frames (the motion, not a cross-fade, lowers them: a
// cross-fade would blend the typed limbs' solved values with their
// targets), both feet planted beside each other, the hands hanging before
// the knees. The tail is left to its chain, which lays it on the ground.
MotionDesc crouch() {
    MotionDesc m;
    const uint32_t frames = kFigureCrouchFrames;
    m.frameNum = frames;
    m.loopFrame = -1;
    MotionTrackDesc rootRot;
    rootRot.codec = MotionTrack::CODEC_CONST_QUAT;
    rootRot.kind = MotionTrack::KIND_ROOT_ROT;
    m.tracks.push_back(rootRot);
    const float rest = kSampleFigureJoints[kHips].y;
    m.tracks.push_back(vecTrack(MotionTrack::CODEC_FRAME_VECTOR, MotionTrack::KIND_TRANS, kHips, frames, 1,
                                [=](float f, float v[3]) {
                                    const float t = std::fmin(f / float(kFigureCrouchDownFrames), 1.0f);
                                    const float ease = t * t * (3.0f - 2.0f * t);
                                    v[0] = 0, v[1] = rest + (kFigureCrouchHipsY - rest) * ease, v[2] = 0;
                                }));
    for (int side = 0; side < 2; ++side) {
        const uint32_t thigh = side ? kThighR : kThighL, foot = side ? kFootR : kFootL;
        const uint32_t arm = side ? kArmR : kArmL, hand = side ? kHandR : kHandL;
        m.tracks.push_back(typed(constVec(thigh, side ? 1.0f : -1.0f, 0, 0), side ? 8 : 7));
        m.tracks.push_back(constVec(foot, side ? -12.0f : 12.0f, 3.0f, 2.0f));
        m.tracks.push_back(constRot(foot, {0, 0, 0, 1}));
        m.tracks.push_back(typed(constVec(arm, side ? 1.0f : -1.0f, 0, 0), side ? 17 : 18));
        m.tracks.push_back(constVec(hand, (side ? -22.0f : 22.0f) / 25.0f, -28.0f / 25.0f, 12.0f / 25.0f));
        m.tracks.push_back(constRot(hand, {0, 0, 0, 1}));
    }
    return m;
}
} // namespace

std::vector<uint8_t> sampleFigureMotionList() {
    const MotionDesc a = idle(), b = walk(), c = wave(), d = typedWalk(), e = crouch();
    return writeMotionList({&a, &b, &c, &d, &e});
}

bool addSampleFigureMotions(ArcWriter& arc) {
    const std::vector<uint8_t> bytes = sampleFigureMotionList();
    return !bytes.empty() && arc.add(kSampleFigurePath, &rMotionList::DTI, bytes);
}

} // namespace content
