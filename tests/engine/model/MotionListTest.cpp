// Motion lists ("lmt") and single motions ("mot") through their loaders:
// files from the content writers, every codec round-tripped, and mutations
// of each offset and count the loaders check.
#include "content/LmtWriter.h"
#include "content/MotWriter.h"
#include "engine/core/KxStream.h"
#include "engine/model/motion/rMotion.h"
#include "engine/model/rMotionList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace content;

// Writes motion lists and single motions with the content writers, loads the bytes through
// rMotionList and rMotion, and compares the result with the descriptions it came from. codecTrack
// builds a track for a given codec, and allCodecsMotion and sampleList gather codecs 1 to 10 into
// one list. The fault tests copy those good bytes, damage them and load again. loadAs returns null
// for a refused load, after checking that the object does not report itself ready, so a null
// result stands for a refusal throughout.
template <class R> std::unique_ptr<R> loadAs(const std::vector<uint8_t>& bytes) {
    auto r = std::make_unique<R>();
    KxMemoryStream s(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    if (!r->load(&s)) {
        EXPECT_FALSE(r->isReady());
        return nullptr;
    }
    return r;
}

template <class T> T getAt(const std::vector<uint8_t>& b, size_t at) {
    T v;
    // Copying the bytes works at any alignment. Neither this nor setAt checks the range, so the
    // caller must keep at + sizeof(T) within the buffer.
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}
template <class T> void setAt(std::vector<uint8_t>& b, size_t at, T v) { std::memcpy(b.data() + at, &v, sizeof v); }

quaternion rotationAbout(float x, float y, float z, float a) {
    // A unit quaternion uses the sine and cosine of half the angle. The axis may have any length
    // except 0, because it is divided by l.
    const float s = std::sin(a / 2), l = std::sqrt(x * x + y * y + z * z);
    return {x / l * s, y / l * s, z / l * s, std::cos(a / 2)};
}

// One track per codec; rotations turn about a tilted axis, vectors move
// along a line. Keys every 5 frames over 20 frames (per-frame: every frame).
MotionTrackDesc codecTrack(uint8_t codec, uint8_t joint) {
    MotionTrackDesc t;
    t.codec = codec;
    // These codecs hold rotations and get kind 0, the rest hold vectors and get kind 1. The
    // sampling tests pick the sampler by this kind.
    const bool rot = codec == 2 || codec == 6 || codec == 7 || codec == 9 || codec == 10;
    t.kind = rot ? 0 : 1;
    t.jointNo = joint;
    // Multiples of 0.25 are exact in a float, so the loaded weight can be compared for equality,
    // and each joint number gives a different weight.
    t.weight = 0.25f * joint;
    const bool perFrame = codec >= 8;
    // Codecs 8 to 10 store one entry per frame without frame numbers and so need all 20. The keyed
    // ones get keys at 0, 5, 10 and 15.
    const int step = perFrame ? 1 : 5;
    for (int f = 0; f < 20; f += step) {
        MotionKeyValue k;
        k.frame = uint32_t(f);
        if (rot) {
            const quaternion q = rotationAbout(0.3f, 1.0f, 0.2f, 0.05f * f);
            k.v[0] = q.x, k.v[1] = q.y, k.v[2] = q.z, k.v[3] = q.w;
        } else {
            // x equals the frame number, which gives the expected value between keys too: frame
            // 7.5 must sample as x = 7.5.
            k.v[0] = 1.0f * f, k.v[1] = -0.5f * f, k.v[2] = 3.0f, k.v[3] = 0.0f;
        }
        t.keys.push_back(k);
    }
    if (codec == 1) t.reference[0] = 4, t.reference[1] = 5, t.reference[2] = 6;
    if (codec == 2) {
        const quaternion q = rotationAbout(1, 0, 0, 0.5f);
        t.reference[0] = q.x, t.reference[1] = q.y, t.reference[2] = q.z, t.reference[3] = q.w;
    }
    // Codecs 1 and 2 are constant: their value is the reference, so the keys built above are
    // dropped.
    if (codec == 1 || codec == 2) t.keys.clear();
    return t;
}

MotionDesc allCodecsMotion() {
    MotionDesc m;
    m.frameNum = 20;
    m.loopFrame = 5;
    // Codec and joint both equal the track index plus 1. The checks on loaded tracks and the
    // offsets used by the mutations rely on this order.
    for (uint8_t c = 1; c <= 10; ++c) m.tracks.push_back(codecTrack(c, c));
    m.channels[0].target[3] = 7;
    // The entry lengths add up to frameNum: 4 + 10 + 6 = 20. Channel 2 covers the same span with
    // one entry.
    m.channels[0].entries = {{0x1, 4}, {0x6, 10}, {0x0, 6}};
    m.channels[2].entries = {{0x80000000u, 20}};
    MotionKeyFrameDesc kf;
    kf.type = 1;
    kf.work = 0x123;
    MotionKeyFrameKeyDesc a, b;
    a.frame = 0, a.interp = 1;
    // The key value is a raw 32-bit word, so the float's bits are copied in rather than converted
    // to an integer.
    float v0 = 0.0f, v1 = 2.0f;
    std::memcpy(&a.value, &v0, 4);
    b.frame = 19, b.interp = 0;
    std::memcpy(&b.value, &v1, 4);
    kf.keys = {a, b};
    m.keyFrames.push_back(kf);
    return m;
}

std::vector<uint8_t> sampleList() {
    // Built once and kept, since several tests ask for the list and the writer takes the motions
    // by pointer.
    static const MotionDesc m = allCodecsMotion();
    MotionDesc small;
    small.frameNum = 1;
    small.tracks.push_back(codecTrack(1, 0));
    // The null pointer leaves a gap, written as offset 0, so lookups must cope with a missing
    // motion between two present ones.
    return writeMotionList({&m, nullptr, &small});
}

// Largest quantisation step a codec's keys may lose.
float codecTolerance(uint8_t codec) {
    // Vector ranges are bounded by 20 units, above the largest key value of 15. Codec 4 divides
    // its range into 65520 steps and codec 5 into 240. Codec 6 steps by 1/4096, and codec 7 has
    // 112 steps over a range that is at most 1 here. The small additions leave room for float
    // rounding.
    switch (codec) {
    case 4: return 20.0f / 65520 + 1e-5f;
    case 5: return 20.0f / 240 + 1e-5f;
    case 6: return 1.0f / 4096;
    case 7: return 1.0f / 112;
    case 10: return 4e-3f;
    default: return 2e-6f;
    }
}

TEST(MotionList, WriterOutputLoadsAndEveryCodecSamplesItsKeys) {
    const std::vector<uint8_t> bytes = sampleList();
    ASSERT_FALSE(bytes.empty());
    auto list = loadAs<rMotionList>(bytes);
    ASSERT_TRUE(list);
    EXPECT_EQ(std::strcmp(list->getExtension(), "lmt"), 0);
    EXPECT_EQ(list->mAttr, 0x12u);
    ASSERT_EQ(list->getMotionNum(), 3u);
    EXPECT_EQ(list->getMotion(1), nullptr);   // offset 0: no motion
    EXPECT_EQ(list->getMotion(3), nullptr);
    ASSERT_NE(list->getMotion(2), nullptr);
    // Motion numbers: the index is bits 0-7; 0xFFFF is none.
    EXPECT_EQ(list->getMotionByNo(0x0200), list->getMotion(0));
    EXPECT_EQ(list->getMotionByNo(0x0202), list->getMotion(2));
    EXPECT_EQ(list->getMotionByNo(0x0203), nullptr);
    EXPECT_EQ(list->getMotionByNo(0xFFFF), nullptr);
    // The block keeps the file's bytes.
    ASSERT_EQ(list->getDataSize(), bytes.size());
    EXPECT_EQ(std::memcmp(list->getData(), bytes.data(), bytes.size()), 0);

    const MotionRecord& m = *list->getMotion(0);
    EXPECT_EQ(m.mFrameNum, 20u);
    EXPECT_EQ(m.mLoopFrame, 5);
    ASSERT_EQ(m.mTrackNum, 10u);
    const MotionDesc desc = allCodecsMotion();
    for (uint32_t i = 0; i < m.mTrackNum; ++i) {
        const MotionTrack& t = *list->getTrack(m, i);
        const MotionTrackDesc& d = desc.tracks[i];
        SCOPED_TRACE(testing::Message() << "codec " << int(t.mCodec));
        EXPECT_EQ(t.mCodec, i + 1);
        EXPECT_EQ(t.mJointNo, i + 1);
        // The cursor carries its position from one sample to the next, so each track gets a new
        // one.
        KeyCursor c;
        list->bindCursor(c, m, i);
        EXPECT_EQ(c.mWeight, 0.25f * float(i + 1));
        const bool rot = t.mKind == 0;
        // A constant track must return its reference at any frame. The defaults passed in differ
        // from the references, w 1 against cos(0.25) and z 0 against 6, so falling back to a
        // default would show.
        if (d.keys.empty()) {
            if (rot) EXPECT_EQ(sampleQuatTrack(c, 3, 19, {0, 0, 0, 1}).w, d.reference[3]);
            else EXPECT_EQ(sampleVectorTrack(c, 3, 19, {0, 0, 0, 0}).z, d.reference[2]);
            continue;
        }
        const float tol = codecTolerance(t.mCodec);
        for (const MotionKeyValue& k : d.keys) {
            if (rot) {
                quaternion q = sampleQuatTrack(c, float(k.frame), 19, {0, 0, 0, 1});
                const float dot = q.x * k.v[0] + q.y * k.v[1] + q.z * k.v[2] + q.w * k.v[3];
                // q and -q are the same rotation, so the sign is matched to the key before the
                // components are compared.
                if (dot < 0) q = {-q.x, -q.y, -q.z, -q.w};
                EXPECT_NEAR(q.x, k.v[0], tol) << k.frame;
                EXPECT_NEAR(q.y, k.v[1], tol) << k.frame;
                EXPECT_NEAR(q.z, k.v[2], tol) << k.frame;
                EXPECT_NEAR(q.w, k.v[3], tol) << k.frame;
            } else {
                const vector3 v = sampleVectorTrack(c, float(k.frame), 19, {0, 0, 0, 0});
                EXPECT_NEAR(v.x, k.v[0], tol) << k.frame;
                EXPECT_NEAR(v.y, k.v[1], tol) << k.frame;
                EXPECT_NEAR(v.z, k.v[2], tol) << k.frame;
            }
        }
        // Between keys (and frames) the line is followed too.
        if (!rot) { EXPECT_NEAR(sampleVectorTrack(c, 7.5f, 19, {0, 0, 0, 0}).x, 7.5f, tol + 1e-5f); }
    }
    // Sequence channels and key-frame value tracks.
    const MotionSequenceChannel& ch = m.mChannel[0];
    EXPECT_EQ(ch.mTarget[3], 7);
    // Target slots the description leaves unset come out as -1.
    EXPECT_EQ(ch.mTarget[0], -1);
    ASSERT_EQ(ch.mEntryNum, 3);
    const MotionSequenceEntry* e = list->getSequenceEntries(ch);
    EXPECT_EQ(e[1].mBits, 0x6u);
    EXPECT_EQ(e[1].mLength, 10u);
    EXPECT_EQ(list->getSequenceEntries(m.mChannel[1]), nullptr);
    EXPECT_EQ(list->getSequenceEntries(m.mChannel[2])->mBits, 0x80000000u);
    ASSERT_EQ(m.mKeyFrameTrackNum, 1u);
    const MotionKeyFrameTrack& kt = list->getKeyFrameTracks(m)[0];
    EXPECT_EQ(kt.getType(), 1u);
    EXPECT_EQ(kt.getWork(), 0x123u);
    ASSERT_EQ(kt.mKeyNum, 2u);
    const MotionKeyFrameKey* keys = list->getKeyFrameKeys(kt);
    EXPECT_EQ(keys[1].getFrame(), 19u);
    EXPECT_EQ(keys[0].getInterp(), 1u);
    float v1;
    std::memcpy(&v1, &keys[1].mValue, 4);
    EXPECT_EQ(v1, 2.0f);

    // Save writes nothing and says so; unload frees the block.
    KxMemoryStream out;
    EXPECT_FALSE(list->save(&out));
    EXPECT_EQ(out.tell(), 0u);
    // The records, entries and keys fetched above point into the block, so nothing may read them
    // after this call.
    list->unload();
    EXPECT_FALSE(list->isReady());
    EXPECT_EQ(list->getMotionNum(), 0u);
    EXPECT_EQ(list->getMotion(0), nullptr);
}

TEST(MotionList, EmptyListAndHeaderFaults) {
    auto empty = loadAs<rMotionList>(writeMotionList({}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->getMotionNum(), 0u);
    EXPECT_EQ(empty->getMotion(0), nullptr);
    EXPECT_FALSE(loadAs<rMotionList>({}));
    std::vector<uint8_t> b = sampleList();
    b[0] = 'X';
    EXPECT_FALSE(loadAs<rMotionList>(b));   // wrong magic keeps nothing
    b = sampleList();
    // b was rebuilt from good bytes, so only the 16-bit header word at offset 4 is wrong and the
    // magic cannot be what causes the refusal.
    setAt<uint16_t>(b, 4, 64);
    EXPECT_FALSE(loadAs<rMotionList>(b));
}

// Each mutation breaks one thing the loader must check; the load fails and
// keeps nothing.
TEST(MotionList, MutationsAreRefused) {
    const std::vector<uint8_t> good = sampleList();
    // The undamaged bytes have to load first, otherwise the refusals below would prove nothing.
    ASSERT_TRUE(loadAs<rMotionList>(good));
    // The table of record offsets starts at byte 8, after a header whose 16-bit word at 6 is the
    // motion count.
    const uint32_t rec = getAt<uint32_t>(good, 8);
    const uint32_t size = uint32_t(good.size());
    const uint32_t tracks = getAt<uint32_t>(good, rec);
    // Track records are 36 bytes each and stand in codec order, so codec 3 starts 72 bytes into
    // the table. Within a record the key data offset is at 12 and the bounds offset at 32.
    auto track = [&](int codec) { return tracks + 36 * (codec - 1); };
    // Four channels of 72 bytes follow the first 48 bytes of a record, ending at 48 + 4 * 72 =
    // 336. There the key-frame track count sits, with the table's offset at 340.
    auto ch = [&](int c) { return rec + 48 + 72 * c; };
    const uint32_t kt = getAt<uint32_t>(good, rec + 340);
    struct Mutation {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    // Many of the values start inside the block and run out of it, which a check of the offset
    // alone would miss. Per-frame data at size - 12 has room for one 12-byte codec 8 entry where
    // 20 are needed, and bounds at size - 16 have half of their 32 bytes.
    const Mutation cases[] = {
        {"motion count past the table", [&](auto& b) { setAt<uint16_t>(b, 6, uint16_t(size / 4)); }},
        {"record offset past the block", [&](auto& b) { setAt<uint32_t>(b, 8, size - 100); }},
        {"record offset misaligned", [&](auto& b) { setAt<uint32_t>(b, 8, rec + 2); }},
        {"track table past the block", [&](auto& b) { setAt<uint32_t>(b, rec, size - 36 * 9); }},
        {"track count too large", [&](auto& b) { setAt<uint32_t>(b, rec + 4, 0x10000000u); }},
        {"keyed key data past the block", [&](auto& b) { setAt<uint32_t>(b, track(3) + 12, size - 8); }},
        {"keyed walk without a last key", [&](auto& b) {
             // Every codec 5 key gets a length: the walk runs to the end.
             const uint32_t k = getAt<uint32_t>(b, track(5) + 12);
             // Byte 3 of a 4-byte codec 5 key is its length, and a length of 0 marks the last key.
             // Writing 1 into each one removes the stop.
             for (uint32_t at = k; at + 4 <= b.size(); at += 4) b[at + 3] = 1;
         }},
        {"key data offset 0", [&](auto& b) { setAt<uint32_t>(b, track(6) + 12, 0u); }},
        {"per-frame entries short of the frame count", [&](auto& b) { setAt<uint32_t>(b, rec + 8, size); }},
        {"per-frame data at the end", [&](auto& b) { setAt<uint32_t>(b, track(8) + 12, size - 12); }},
        {"bounds past the block", [&](auto& b) { setAt<uint32_t>(b, track(4) + 32, size - 16); }},
        {"sequence count negative", [&](auto& b) { setAt<int32_t>(b, ch(0) + 64, -1); }},
        {"sequence entries past the block", [&](auto& b) { setAt<int32_t>(b, ch(0) + 64, int32_t(size / 8)); }},
        {"sequence offset past the block", [&](auto& b) { setAt<uint32_t>(b, ch(2) + 68, size - 4); }},
        {"key-frame track count too large", [&](auto& b) { setAt<uint32_t>(b, rec + 336, size / 12); }},
        {"key-frame tracks past the block", [&](auto& b) { setAt<uint32_t>(b, rec + 340, size - 8); }},
        {"key-frame keys past the block", [&](auto& b) { setAt<uint32_t>(b, kt + 4, 0x40000000u); }},
        {"key-frame key offset past the block", [&](auto& b) { setAt<uint32_t>(b, kt + 8, size - 16 + 4); }},
    };
    for (const Mutation& m : cases) {
        std::vector<uint8_t> b = good;
        m.apply(b);
        EXPECT_FALSE(loadAs<rMotionList>(b)) << m.what;
    }
    // A track with codec 1 or 2 carries no key data: its offsets are ignored.
    std::vector<uint8_t> b = good;
    setAt<uint32_t>(b, track(1) + 12, 0xFFFFFFF0u);
    setAt<uint32_t>(b, track(2) + 32, 0xFFFFFFF0u);
    auto kept = loadAs<rMotionList>(b);
    ASSERT_TRUE(kept);
    for (uint32_t i : {0u, 1u}) {
        KeyCursor c;
        kept->bindCursor(c, *kept->getMotion(0), i);
        // Null pointers show that the bad offsets were not turned into addresses when the cursor
        // was bound.
        EXPECT_EQ(c.mpKeys, nullptr);
        EXPECT_EQ(c.mpBounds, nullptr);
    }
    // Every truncation fails: the file ends with the last motion's tracks.
    for (uint32_t n = 0; n < size; n += (n < 64 ? 1 : 7)) {
        // Each length below 64 is tried, which takes in the 8-byte header and the three table
        // offsets up to byte 20. Beyond that, steps of 7 keep the number of loads down while still
        // cutting at varying alignments.
        std::vector<uint8_t> t(good.begin(), good.begin() + n);
        EXPECT_FALSE(loadAs<rMotionList>(t)) << n;
    }
}

// Seeded byte corruptions: what still loads samples inside its block.
TEST(MotionList, CorruptedListsThatLoadSampleInsideTheBlock) {
    const std::vector<uint8_t> good = sampleList();
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so a failing round can be repeated. The
    // low 8 bits are dropped because they repeat with short periods.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    int loaded = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> b = good;
        for (int k = 0; k < 3; ++k) b[next() % b.size()] = uint8_t(next());
        auto list = loadAs<rMotionList>(b);
        // A refusal is a fine outcome here. The final check on loaded makes sure that some rounds
        // got through to the sampling.
        if (!list) continue;
        ++loaded;
        const uint8_t* lo = list->getData();
        const uint8_t* hi = lo + list->getDataSize();
        for (uint32_t i = 0; i < list->getMotionNum(); ++i) {
            const MotionRecord* m = list->getMotion(i);
            if (!m) continue;
            for (uint32_t t = 0; t < m->mTrackNum; ++t) {
                KeyCursor c;
                list->bindCursor(c, *m, t);
                const uint32_t size = motionKeySize(c.mpTrack->mCodec);
                if (c.mpTrack->isPerFrame()) {
                    // The count is widened to 64 bits so that a huge corrupted value cannot wrap
                    // the product and slip under the limit.
                    ASSERT_LE(c.mpKeys + uint64_t(c.mEntryNum) * size, hi);
                }
                // Bounds are eight floats, so the end of the block must lie at least 32 bytes past
                // their start.
                if (c.mpBounds) { ASSERT_LE(reinterpret_cast<const uint8_t*>(c.mpBounds + 8), hi); }
                // The order matters because the cursor is shared: the frames step back, forward,
                // far past the end and back again, so both walking directions start from varied
                // positions.
                for (float f : {3.0f, 0.5f, 19.5f, 7.25f, 40.0f, 2.0f, 1e7f}) {
                    // Both samplers run on each track whatever its kind, since a corrupted codec
                    // or kind can pair a track with the wrong one.
                    sampleQuatTrack(c, f, float(m->mFrameNum), {0, 0, 0, 1});
                    if (c.mpKey) {
                        ASSERT_GE(c.mpKey, lo);
                        ASSERT_LE(c.mpKey + size, hi);
                    }
                    sampleVectorTrack(c, f, float(m->mFrameNum), {0, 0, 0, 0});
                }
            }
        }
    }
    EXPECT_GT(loaded, 0);
}

TEST(MotionFile, LoadsTracksAndRefusesFaults) {
    std::vector<MotionTrackDesc> tracks;
    for (uint8_t c = 1; c <= 10; ++c) tracks.push_back(codecTrack(c, c));
    const std::vector<uint8_t> good = writeMotion(tracks);
    ASSERT_FALSE(good.empty());
    auto mot = loadAs<rMotion>(good);
    ASSERT_TRUE(mot);
    EXPECT_EQ(std::strcmp(mot->getExtension(), "mot"), 0);
    EXPECT_EQ(mot->mAttr, 18u);
    ASSERT_EQ(mot->getTrackNum(), 10u);
    EXPECT_EQ(mot->getTrack(10), nullptr);
    for (uint32_t i = 0; i < 10; ++i) {
        const MotionTrack& t = *mot->getTrack(i);
        SCOPED_TRACE(int(t.mCodec));
        KeyCursor c;
        mot->bindCursor(c, i);
        const MotionTrackDesc& d = tracks[i];
        // Constant tracks and rotations are passed over, which leaves codecs 3, 4, 5 and 8 to be
        // compared with the line at frame 15: x = 15, y = -0.5 * 15 = -7.5.
        if (d.keys.empty() || t.mKind != 1) continue;
        const float tol = codecTolerance(t.mCodec);
        const vector3 v = sampleVectorTrack(c, 15.0f, 19, {0, 0, 0, 0});
        EXPECT_NEAR(v.x, 15.0f, tol);
        EXPECT_NEAR(v.y, -7.5f, tol);
    }
    // Per-frame tracks read no further than the block.
    EXPECT_GE(mot->getEntryNum(7), 20u);
    // Track 7 is codec 8 with 12-byte entries. Its entry count may exceed the 20 frames written,
    // but the offset plus all entries must stay within the file. The ull suffix keeps the product
    // in 64 bits.
    EXPECT_LE(uint64_t(mot->getTrack(7)->mKeyOffset) + 12ull * mot->getEntryNum(7), good.size());
    KxMemoryStream out;
    EXPECT_FALSE(mot->save(&out));

    const uint32_t size = uint32_t(good.size());
    // A single motion has its track records straight after a 44-byte header, so no table offset
    // has to be read first.
    auto track = [](int codec) { return 44 + 36 * (codec - 1); };
    struct Mutation {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    // The overruns are small here too: bounds at size - 28 lack 4 of their 32 bytes, and codec 10
    // data at size - 2 cannot hold even one 4-byte entry.
    const Mutation cases[] = {
        {"version 56", [](auto& b) { setAt<uint16_t>(b, 4, 56); }},
        {"wrong magic", [](auto& b) { b[1] = 'X'; }},
        {"track count past the block", [&](auto& b) { setAt<uint16_t>(b, 6, uint16_t(size / 36)); }},
        {"keyed data past the block", [&](auto& b) { setAt<uint32_t>(b, track(4) + 12, size - 4); }},
        {"bounds past the block", [&](auto& b) { setAt<uint32_t>(b, track(7) + 32, size - 28); }},
        {"per-frame data past the block", [&](auto& b) { setAt<uint32_t>(b, track(10) + 12, size - 2); }},
        {"key data offset 0", [&](auto& b) { setAt<uint32_t>(b, track(3) + 12, 0u); }},
    };
    for (const Mutation& m : cases) {
        std::vector<uint8_t> b = good;
        m.apply(b);
        EXPECT_FALSE(loadAs<rMotion>(b)) << m.what;
    }
    // 43 bytes is one short of the header, the longest input that must fail before any track is
    // looked at.
    EXPECT_FALSE(loadAs<rMotion>(std::vector<uint8_t>(good.begin(), good.begin() + 43)));
    EXPECT_FALSE(loadAs<rMotion>({}));
    // A file without tracks is a valid empty motion.
    auto none = loadAs<rMotion>(writeMotion({}));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->getTrackNum(), 0u);
}

} // namespace
