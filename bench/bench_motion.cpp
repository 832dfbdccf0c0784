// Motion sampling: a 60-joint motion per codec family, keyed (4, 5 and 7)
// and per-frame (8, 9 and 10), sampled frame by frame through the track
// cursors, beside the closed-form functions its keys came from (a rotation
// by a sine of time about each joint's axis, a translation on a circle), in
// the same run. Prints samples per microsecond, ours / closed form, and the
// largest error against the closed form.
#include "bench/BenchSupport.h"
#include "content/LmtWriter.h"
#include "engine/core/KxStream.h"
#include "engine/model/rMotionList.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kJoints = 60;
// Keys are written for frames 0 to 119. Frame 120 is used for the reference values alone.
constexpr int kFrames = 120;

struct Joint {
    float ax, ay, az;   // unit axis
    float amp, omega, phase;
    float radius, height;
};

std::vector<Joint> makeJoints() {
    std::vector<Joint> j(kJoints);
    for (int i = 0; i < kJoints; ++i) {
        // The y part is 1 before scaling, so the length is at least 1 and the division below
        // cannot be by zero.
        const float ax = std::sin(0.7f * i), ay = 1.0f, az = std::cos(1.3f * i);
        const float l = std::sqrt(ax * ax + ay * ay + az * az);
        // The angle amplitude runs from 0.3 to 0.89 radians. The speeds give periods of 60, 30 or
        // 20 frames, all of which divide kFrames, so every joint's motion repeats after 120
        // frames.
        j[i] = {ax / l, ay / l, az / l, 0.3f + 0.01f * i, 6.2831853f / 60.0f * (1 + i % 3), 0.1f * i, 5.0f + i % 7, 1.0f * i};
    }
    return j;
}

// The closed form, as the keys were written from it.
inline quaternion rotationAt(const Joint& j, float t) {
    const float a = j.amp * std::sin(j.omega * t + j.phase);
    // A quaternion holds half the rotation angle. The axis has unit length, so the result does
    // too, and with half angles below 0.45 radians w stays positive.
    const float s = std::sin(a * 0.5f), c = std::cos(a * 0.5f);
    return {j.ax * s, j.ay * s, j.az * s, c};
}
// A circle in the x-z plane at a fixed height. It shares speed and phase with the joint's
// rotation.
inline vector3 translationAt(const Joint& j, float t) {
    const float a = j.omega * t + j.phase;
    return {j.radius * std::cos(a), j.height, j.radius * std::sin(a), 0.0f};
}

// Codec numbers for one test case. Index 0 serves even joints and index 1 odd ones, so a single
// motion mixes two codecs where the pair differs.
struct Family {
    const char* name;
    uint8_t rotCodec[2];
    uint8_t transCodec[2];
};
constexpr Family kFamilies[] = {{"keyed 4 5 7", {7, 7}, {4, 5}}, {"per-frame 8 9 10", {9, 10}, {8, 8}}};

// Encodes the closed form as a motion list in memory. Both families get a key at every frame, so
// they differ in codec and not in the curve they describe.
std::vector<uint8_t> buildList(const Family& fam, const std::vector<Joint>& joints) {
    content::MotionDesc m;
    m.frameNum = kFrames;
    m.loopFrame = 0;
    for (int i = 0; i < kJoints; ++i) {
        content::MotionTrackDesc r, t;
        r.codec = fam.rotCodec[i % 2];
        // Kind 0 marks the rotation track and kind 1, below, the translation track.
        r.kind = 0;
        r.jointNo = uint8_t(i);
        t.codec = fam.transCodec[i % 2];
        t.kind = 1;
        t.jointNo = uint8_t(i);
        for (int f = 0; f < kFrames; ++f) {
            content::MotionKeyValue kr, kt;
            kr.frame = kt.frame = uint32_t(f);
            const quaternion q = rotationAt(joints[i], float(f));
            kr.v[0] = q.x, kr.v[1] = q.y, kr.v[2] = q.z, kr.v[3] = q.w;
            const vector3 p = translationAt(joints[i], float(f));
            kt.v[0] = p.x, kt.v[1] = p.y, kt.v[2] = p.z;
            r.keys.push_back(kr);
            t.keys.push_back(kt);
        }
        // The reference is taken at frame 120, one past the last key at 119.
        const quaternion q = rotationAt(joints[i], float(kFrames));
        r.reference[0] = q.x, r.reference[1] = q.y, r.reference[2] = q.z, r.reference[3] = q.w;
        const vector3 p = translationAt(joints[i], float(kFrames));
        t.reference[0] = p.x, t.reference[1] = p.y, t.reference[2] = p.z;
        // Rotation goes in before translation, so joint i owns tracks 2i and 2i + 1. sampleOurs
        // picks its cursors by that rule, and changing the order here would feed it the wrong kind
        // of track.
        m.tracks.push_back(r);
        m.tracks.push_back(t);
    }
    return content::writeMotionList({&m});
}

// Keeps the encoded bytes, the list loaded from them and one cursor per track together for the
// whole run, so later repetitions and largestErrors reuse them.
struct Loaded {
    std::vector<uint8_t> bytes;
    std::unique_ptr<rMotionList> list;
    std::vector<KeyCursor> cursors;
};

Loaded gLoaded[2];
std::vector<Joint> gJoints;

// Builds a family on first use and returns the same one afterwards. It also fills gJoints, which
// sampleClosed reads, so it must be called before either sampler. A list that fails to load ends
// the program, since no figure would mean anything.
Loaded& loaded(int family) {
    Loaded& l = gLoaded[family];
    if (!l.list) {
        if (gJoints.empty()) gJoints = makeJoints();
        l.bytes = buildList(kFamilies[family], gJoints);
        l.list = std::make_unique<rMotionList>();
        KxMemoryStream s(l.bytes.data(), uint32_t(l.bytes.size()), KxMemoryStream::FLAG_READ);
        if (!l.list->load(&s)) {
            std::fprintf(stderr, "bench_motion: the list does not load\n");
            std::exit(1);
        }
        const MotionRecord& m = *l.list->getMotion(0);
        l.cursors.resize(m.mTrackNum);
        // Cursor i is bound to track i, which carries the track order of buildList over to the
        // cursors.
        for (uint32_t i = 0; i < m.mTrackNum; ++i) l.list->bindCursor(l.cursors[i], m, i);
    }
    return l;
}

struct Pose {
    quaternion q[kJoints];
    vector3 t[kJoints];
};

void sampleOurs(Loaded& l, float frame, Pose& out) {
    const quaternion id{0, 0, 0, 1};
    const vector3 zero{0, 0, 0, 0};
    // The last keyed frame, 119, and not the frame count.
    const float last = float(kFrames - 1);
    for (int i = 0; i < kJoints; ++i) {
        out.q[i] = sampleQuatTrack(l.cursors[2 * i], frame, last, id);
        out.t[i] = sampleVectorTrack(l.cursors[2 * i + 1], frame, last, zero);
    }
}

void sampleClosed(float frame, Pose& out) {
    for (int i = 0; i < kJoints; ++i) {
        out.q[i] = rotationAt(gJoints[i], frame);
        out.t[i] = translationAt(gJoints[i], frame);
    }
}

// The first argument picks the family, the second the closed form instead of the tracks.
void BM_Sample(benchmark::State& state) {
    const int family = int(state.range(0));
    const bool closed = state.range(1) != 0;
    // Called for the closed form as well, because that needs gJoints. It comes before the loop, so
    // building the list is not timed.
    Loaded& l = loaded(family);
    Pose pose;
    int frame = 0;
    for (auto _ : state) {
        if (closed) sampleClosed(float(frame), pose);
        else sampleOurs(l, float(frame), pose);
        benchmark::DoNotOptimize(pose);
        benchmark::ClobberMemory();
        // Frames run from 0 to 119 and then start over, so the cursors move forward except for one
        // jump back every 120 iterations.
        if (++frame == kFrames) frame = 0;
    }
    // One sample is one joint channel.
    state.SetItemsProcessed(state.iterations() * 2 * kJoints);
}
// Produces the names BM_Sample/family/closed, such as BM_Sample/1/0 for our sampling of the
// per-frame family. main looks the rates up by these names.
BENCHMARK(BM_Sample)->ArgsProduct({{0, 1}, {0, 1}})->Repetitions(9)->ReportAggregatesOnly(true);

// Largest component error over every frame, rotation and translation.
void largestErrors(int family, float& rot, float& trans) {
    Loaded& l = loaded(family);
    Pose a, b;
    rot = trans = 0;
    for (int f = 0; f < kFrames; ++f) {
        sampleOurs(l, float(f), a);
        sampleClosed(float(f), b);
        for (int i = 0; i < kJoints; ++i) {
            quaternion q = a.q[i];
            const quaternion& r = b.q[i];
            // q and -q are the same rotation. Without the flip, a w of -0.9 against 0.9 would
            // count as an error of 1.8 though the poses agree.
            if (q.x * r.x + q.y * r.y + q.z * r.z + q.w * r.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
            rot = std::max({rot, std::fabs(q.x - r.x), std::fabs(q.y - r.y), std::fabs(q.z - r.z), std::fabs(q.w - r.w)});
            trans = std::max({trans, std::fabs(a.t[i].x - b.t[i].x), std::fabs(a.t[i].y - b.t[i].y),
                              std::fabs(a.t[i].z - b.t[i].z)});
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // Ours and the closed form take turns, so a loaded machine slows both alike.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    // Goes right after the program name, so the caller's own arguments are kept and follow it.
    args.insert(args.begin() + 1, interleave);
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nmotion sampling, %d joints (rotation + translation per joint), frame by frame:\n", kJoints);
    for (int f = 0; f < 2; ++f) {
        // Rates are items per second, so dividing by a million gives samples per microsecond.
        const double ours = reporter.rates["BM_Sample/" + std::to_string(f) + "/0"] / 1e6;
        const double ref = reporter.rates["BM_Sample/" + std::to_string(f) + "/1"] / 1e6;
        float rot, trans;
        // Runs after the benchmarks, so the error check costs them no time. It builds the family
        // itself if a filter kept its benchmark from running.
        largestErrors(f, rot, trans);
        std::printf("  %-18s ours %8.1f samples/us  closed form %8.1f  ratio %.2f  largest error rot %.2e trans %.2e\n",
                    kFamilies[f].name, ours, ref, ref > 0 ? ours / ref : 0.0, rot, trans);
    }
    benchmark::Shutdown();
    return 0;
}
