// The grass-wind animation: the file against an independent script's bytes,
// the writer's files through the loader, the limits a file must keep, mutated
// files, the animator's values and end rules against the script, and which
// properties a track binds.
#include "engine/app/cUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/environment/rGrassWind.h"
#include "engine/environment/uGrassWind.h"

#include "content/GrwWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {
#include "GrwGolden.inc"

// Stands in for an object held inside a unit. Its mPower shares a name with the unit's own
// property, so a test can tell which of the two a track found. Every float here and in GrwUnit
// starts at -1, a value the binding tests never animate to, so -1 afterwards means "not written".
class GrwMember : public KxObject {
    KX_DECLARE_CLASS(GrwMember, KxObject)
public:
    void createPropertyList(KxPropertyList* list) override {
        list->addField(this, PT_F32, "mPower", &mPower);
        list->addField(this, PT_F32, "mDepth", &mDepth);
    }
    float mPower = -1.0f;
    float mDepth = -1.0f;
};

// A unit with its own "mPower" or without it; both carry the member.
class GrwUnit : public cUnit {
    KX_DECLARE_CLASS(GrwUnit, cUnit)
public:
    void createPropertyList(KxPropertyList* list) override {
        // With mOwnPower false the unit leaves mPower out of its list, and the only property of
        // that name is the member's. The flag has to be set before an animator is bound, because
        // it decides what the list contains.
        if (mOwnPower) list->addField(this, PT_F32, "mPower", &mPower);
        list->addField(this, PT_F32, "mValue", &mValue);
        // The read-only float and the u32 below are there to be turned down: a track that names
        // either one must get no binding.
        list->addField(this, PT_F32, "mLocked", &mLocked, PF_READONLY);
        list->addField(this, PT_U32, "mCount", &mCount);
        list->addField(this, PT_CLASS, "mMember", &mMember);
        // mGust has no field entry, only a getter and a setter, so a value that arrives in it has
        // gone through setGust.
        list->addAccessor(this, PT_F32, "mGust", &getGust, &setGust, 0);
    }
    void move() override {}
    static float getGust(void* o, uint32_t) { return static_cast<GrwUnit*>(o)->mGust; }
    static void setGust(void* o, float v, uint32_t) { static_cast<GrwUnit*>(o)->mGust = v; }
    bool mOwnPower = true;
    float mGust = -1.0f;
    float mPower = -1.0f;
    float mValue = -1.0f;
    float mLocked = -1.0f;
    uint32_t mCount = 7;
    GrwMember mMember;
};

} // namespace

KX_IMPLEMENT_CLASS(GrwMember, KxObject)
KX_IMPLEMENT_CLASS(GrwUnit, cUnit)

namespace {

using Set = rGrassWind::cParamSet;

// Loads a resource from bytes in memory and reports the result through ok. The resource comes back
// even when the load failed, so a test can check what a refused file left behind. The deleter
// calls release() instead of delete. The const_cast only satisfies the stream's constructor; the
// stream is opened for reading.
std::unique_ptr<rGrassWind, void (*)(rGrassWind*)> grwLoad(const std::vector<uint8_t>& bytes, bool* ok) {
    auto* r = new rGrassWind;
    KxMemoryStream in(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    *ok = r->load(&in);
    return {r, [](rGrassWind* p) { p->release(); }};
}

std::vector<uint8_t> grwSaved(rGrassWind* r) {
    KxMemoryStream out;
    EXPECT_TRUE(r->save(&out));
    const auto* p = static_cast<const uint8_t*>(out.getBuffer());
    // After the save, tell() stands at the end of what was written, so it gives the length. The
    // bytes are copied out because the stream and its buffer end with this function.
    return std::vector<uint8_t>(p, p + out.tell());
}

// Makes a track, fills it and adds it to r. The returned pointer is for looking at only: no test
// deletes a set once it was added. The limits come here as low, then high, while the writer's
// track lists put the maximum first. With the default limits a key value of 65535 evaluates to 1.
Set* grwTrack(rGrassWind* r, const char* name, std::vector<uint32_t> keys, float lo = 0.0f, float hi = 1.0f) {
    auto* s = new Set(name);
    s->mMin = lo;
    s->mMax = hi;
    EXPECT_TRUE(s->setKeys(keys.data(), uint32_t(keys.size())));
    r->addParamSet(s);
    return s;
}

TEST(GrassWindFile, TheScriptsFileLoadsAndSavesToTheSameBytes) {
    const std::vector<uint8_t> bytes(kGrwSample, kGrwSample + sizeof kGrwSample);
    bool ok = false;
    auto r = grwLoad(bytes, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(r->mDTI, 0x1234ABCDu);
    EXPECT_EQ(r->mMaxFrame, 90u);
    EXPECT_EQ(r->mPriority, 7u);
    EXPECT_TRUE(r->mLoop);
    EXPECT_FALSE(r->mAutoDeath);
    ASSERT_EQ(r->getParamSetNum(), 3u);
    Set* a = r->getParamSet(0);
    EXPECT_STREQ(a->mName.c_str(), "mAmplification");
    EXPECT_EQ(a->mMax, 2.0f);
    EXPECT_EQ(a->mMin, 0.5f);
    ASSERT_EQ(a->mParamNum, 4u);
    EXPECT_EQ(Set::frameOf(a->mpParams[2]), 60u);
    EXPECT_EQ(r->getParamSet(1)->mParamNum, 0u);
    EXPECT_STREQ(r->getParamSet(2)->mName.c_str(), "");
    // The file must survive a load and a save byte for byte, including the track without keys.
    EXPECT_EQ(grwSaved(r.get()), bytes);

    // Our writer gives the script's bytes for the same animation.
    content::grw::File f;
    f.dti = 0x1234ABCD;
    f.maxFrame = 90;
    f.priority = 7;
    f.loop = true;
    f.tracks = {{"mAmplification", 2.0f, 0.5f, {{0, 0}, {30, 65535}, {60, 16384}, {90, 0}}},
                {"mFrequency", 1.0f, 0.0f, {}},
                {"", 3.0f, -3.0f, {{1, 1}}}};
    EXPECT_EQ(content::grw::write(f), bytes);
}

TEST(GrassWindFile, TheSampleAnimationsLoadThroughTheLoader) {
    const uint32_t dti = uGrassWindPoint::DTI.getClassId();
    for (const content::grw::File& f : {content::grw::gust(dti), content::grw::fadingMark(dti)}) {
        bool ok = false;
        auto r = grwLoad(content::grw::write(f), &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(r->mDTI, dti);
        EXPECT_EQ(r->mLoop, f.loop);
        EXPECT_EQ(r->mAutoDeath, f.autoDeath);
        ASSERT_EQ(r->getParamSetNum(), 1u);
        EXPECT_STREQ(r->getParamSet(0)->mName.c_str(), "mAmplification");
    }
    // A resource made empty is meant for directional winds, natively stored.
    rGrassWind fresh;
    EXPECT_EQ(fresh.mDTI, uGrassWindDirection::DTI.getClassId());
    EXPECT_EQ(fresh.mAttr, 18u);
    EXPECT_EQ(fresh.mMaxFrame, 100u);
    EXPECT_STREQ(fresh.getExtension(), "grw");
}

TEST(GrassWindFile, FilesOutsideTheLimitsAreRefused) {
    // Builds n tracks that differ in nothing, each with a name of the given length and the given
    // number of default keys, so a case can push one limit at a time.
    const auto withTracks = [](size_t n, size_t nameLength, uint32_t keys) {
        content::grw::File f;
        for (size_t i = 0; i < n; ++i)
            f.tracks.push_back({std::string(nameLength, 'x'), 1.0f, 0.0f,
                                std::vector<content::grw::Key>(keys, content::grw::Key{})});
        return content::grw::write(f);
    };
    // Overwrites the key count in a finished file that really holds one key. The offset, 41 in
    // all, is worked out for this single track and its name, so keep both as they are. A count of
    // 2^30 is chosen because 2^30 keys of 4 bytes make 2^32 bytes, which wraps to 0 in 32 bits and
    // would slip past a plain size check; one key fewer does not wrap and must fail as too long.
    const auto withCount = [](uint32_t count) {
        std::vector<uint8_t> b = content::grw::write({0, 10, 0, false, false, {{"mA", 1.0f, 0.0f, {{0, 1}}}}});
        std::memcpy(b.data() + 26 + 4 + 3 + 8, &count, 4);   // the track's key count
        return b;
    };
    std::vector<uint8_t> badMagic = withTracks(1, 2, 1);
    badMagic[3] = 'X';
    std::vector<uint8_t> badVersion = withTracks(1, 2, 1);
    badVersion[4] ^= 1;
    // The limits are tested in pairs, the last value that loads and the first that does not: 128
    // and 129 tracks, names of 255 and 256 characters, a key count of 1 and of 2 in a file with
    // one key.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool loads;
    } cases[] = {
        {"clean", withTracks(3, 5, 4), true},
        {"no tracks", withTracks(0, 0, 0), true},
        {"128 tracks", withTracks(128, 1, 0), true},
        {"a name of 255", withTracks(1, 255, 2), true},
        {"a name of 256", withTracks(1, 256, 2), false},
        {"129 tracks", withTracks(129, 1, 0), false},
        {"magic", badMagic, false},
        {"version", badVersion, false},
        {"key count 2^30", withCount(1u << 30), false},
        {"key count past the file", withCount(2), false},
        {"key count just below 2^30", withCount((1u << 30) - 1), false},
        {"key count at the file's end", withCount(1), true},
        {"empty", {}, false},
    };
    for (const auto& c : cases) {
        bool ok = false;
        auto r = grwLoad(c.bytes, &ok);
        EXPECT_EQ(ok, c.loads) << c.what;
        if (!ok) {
            // A refused file must not leave a half-read list of tracks in the resource.
            EXPECT_EQ(r->getParamSetNum(), 0u) << c.what;
        }
    }
    // Every cut of a clean file short of its end fails.
    const std::vector<uint8_t> clean = withTracks(2, 3, 3);
    // The cuts run from an empty file to one byte short, so each field of the format is cut off at
    // some point, and so is the last key.
    for (size_t cut = 0; cut < clean.size(); ++cut) {
        bool ok = true;
        grwLoad(std::vector<uint8_t>(clean.begin(), clean.begin() + long(cut)), &ok);
        EXPECT_FALSE(ok) << "cut at " << cut;
    }
}

// Mutated files load or fail, and what loads evaluates to finite values
// and saves again.
TEST(GrassWindFile, MutatedFilesLoadOrFailCleanly) {
    const std::vector<uint8_t> base(kGrwSample, kGrwSample + sizeof kGrwSample);
    // The fixed seed, with plain remainders instead of the library's distributions, gives the same
    // 3000 files on every run, so a failure can be repeated.
    std::mt19937 rng(0x6A77u);
    int loaded = 0;
    for (int m = 0; m < 3000; ++m) {
        std::vector<uint8_t> b = base;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = rng() % b.size();
            switch (rng() % 4) {
            case 0: b[at] = uint8_t(rng()); break;
            case 1: b[at] ^= uint8_t(1u << (rng() % 8)); break;
            // The new length is below the old one, so this edit cuts at least one byte, and at 0
            // it empties the file.
            case 2: b.resize(at); break;
            default: b.insert(b.begin() + long(at), uint8_t(rng())); break;
            }
            // Leaves the loop over the edits, since the next one would take a remainder by a size
            // of 0. The empty file still goes to the loader.
            if (b.empty()) break;
        }
        bool ok = false;
        auto r = grwLoad(b, &ok);
        if (!ok) continue;
        ++loaded;
        for (uint32_t t = 0; t < r->getParamSetNum(); ++t) {
            const Set* s = r->getParamSet(t);
            // The frames lie at the start, between whole frames and far past the end; the indices
            // are the first key, a middle one and one far beyond a short track. For a track
            // without keys the middle index is 0 as well, which evaluate must also bear.
            for (float frame : {0.0f, 7.5f, 1e6f})
                for (uint32_t i : {0u, s->mParamNum / 2, 0x7FFFu}) EXPECT_TRUE(std::isfinite(s->evaluate(i, frame)));
        }
        // The returned bytes are dropped; the check is the one inside grwSaved, that the save
        // succeeds.
        grwSaved(r.get());
    }
    // Keeps the test from passing on refusals alone: enough mutated files must load for the checks
    // above to mean something.
    EXPECT_GT(loaded, 100);
}

TEST(GrassWindAnimator, ValuesAndEndsFollowTheScript) {
    for (const GrwScenario& sc : kGrwScenarios) {
        rGrassWind r;
        r.mMaxFrame = sc.maxFrame;
        r.mLoop = sc.loop;
        r.mAutoDeath = sc.death;
        grwTrack(&r, "mValue", std::vector<uint32_t>(sc.keys, sc.keys + sc.keyCount), sc.lo, sc.hi);
        GrwUnit unit;
        rGrassWind::cParamAnimator anim;
        anim.bind(&unit, &r);
        ASSERT_EQ(anim.mBindingNum, 1u) << sc.name;
        // Holds the first update after which the unit is marked for killing, or -1 if that never
        // happens, the form in which the scenario's killAt is compared. The loop does not stop at
        // the kill, so values are still checked after it.
        int killedAt = -1;
        for (unsigned u = 0; u < sc.updates; ++u) {
            anim.update(sc.step);
            EXPECT_NEAR(unit.mValue, sc.expect[u], 1e-5 * (1.0 + std::fabs(sc.expect[u])))
                << sc.name << ", update " << u;
            if (killedAt < 0 && unit.getBeFlag() == cUnit::BE_KILL) killedAt = int(u);
        }
        EXPECT_EQ(killedAt, sc.killAt) << sc.name;
    }
}

TEST(GrassWindAnimator, TwoKeysOnOneFrameGiveTheLaterValue) {
    Set s("mValue");
    // Keys 1 and 2 both sit on frame 8, so the stretch between them has no length and a plain
    // interpolation would divide by 0. Index 1 picks that stretch for all three frames, even 12,
    // and the answer must be key 2's value, 0.
    const uint32_t keys[] = {Set::makeKey(0, 0), Set::makeKey(8, 65535), Set::makeKey(8, 0), Set::makeKey(16, 65535)};
    ASSERT_TRUE(s.setKeys(keys, 4));
    for (float frame : {8.0f, 8.5f, 12.0f}) {
        const float v = s.evaluate(1, frame);
        EXPECT_TRUE(std::isfinite(v)) << frame;
        EXPECT_EQ(v, 0.0f) << frame;
    }
    EXPECT_EQ(s.evaluate(9, 0.0f), 1.0f);   // past the end: the last key
    Set none;
    EXPECT_EQ(none.evaluate(0, 3.0f), 0.0f);
}

TEST(GrassWindAnimator, TracksBindF32PropertiesByExactNameOnceEach) {
    // The floats are the values expected after one update. A bound property reads 0.5 and an
    // untouched one keeps its -1.
    const struct {
        const char* what;
        bool ownPower;
        std::vector<const char*> tracks;
        uint32_t bindings;
        float power, memberPower, depth, locked, gust;
    } cases[] = {
        {"own property first", true, {"mPower"}, 1, 0.5f, -1.0f, -1.0f, -1.0f, -1.0f},
        {"a member's property", false, {"mPower"}, 1, -1.0f, 0.5f, -1.0f, -1.0f, -1.0f},
        {"two tracks of one name", true, {"mPower", "mPower"}, 2, 0.5f, -1.0f, -1.0f, -1.0f, -1.0f},
        {"case differs", true, {"mpower", "MPower"}, 0, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f},
        {"read-only and u32", true, {"mLocked", "mCount"}, 0, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f},
        {"members of members", true, {"mDepth", "mPower"}, 2, 0.5f, -1.0f, 0.5f, -1.0f, -1.0f},
        {"through its setter", true, {"mGust"}, 1, -1.0f, -1.0f, -1.0f, -1.0f, 0.5f},
    };
    for (const auto& c : cases) {
        rGrassWind r;
        // Both keys hold the same value, so the result does not depend on the frame reached. 32768
        // / 65535 is about 0.500008, not exactly 0.5, hence the tolerance of 1e-4.
        for (const char* name : c.tracks) grwTrack(&r, name, {Set::makeKey(0, 32768), Set::makeKey(1000, 32768)});
        GrwUnit unit;
        unit.mOwnPower = c.ownPower;
        rGrassWind::cParamAnimator anim;
        anim.bind(&unit, &r);
        EXPECT_EQ(anim.mBindingNum, c.bindings) << c.what;
        anim.update(1.0f);
        EXPECT_NEAR(unit.mPower, c.power, 1e-4) << c.what;
        EXPECT_NEAR(unit.mMember.mPower, c.memberPower, 1e-4) << c.what;
        EXPECT_NEAR(unit.mMember.mDepth, c.depth, 1e-4) << c.what;
        EXPECT_EQ(unit.mLocked, c.locked) << c.what;
        EXPECT_NEAR(unit.mGust, c.gust, 1e-4) << c.what;
        EXPECT_EQ(unit.mCount, 7u) << c.what;
    }
}

TEST(GrassWindAnimator, AtMost32BindingsAndAMissingPartnerKeepsThem) {
    rGrassWind r;
    // More tracks than the animator can bind, all aimed at one property; the surplus must be left
    // out without harm to the rest.
    for (int i = 0; i < 40; ++i) grwTrack(&r, "mValue", {Set::makeKey(0, 65535)});
    GrwUnit unit;
    rGrassWind::cParamAnimator anim;
    anim.bind(&unit, &r);
    EXPECT_EQ(anim.mBindingNum, rGrassWind::kMaxBindings);
    // A bind that lacks its unit or its resource must change nothing. The update further down
    // shows that the earlier bindings still work, not just that their number is unchanged.
    anim.bind(nullptr, &r);
    anim.bind(&unit, nullptr);
    EXPECT_EQ(anim.mBindingNum, rGrassWind::kMaxBindings);
    anim.update(1.0f);
    EXPECT_EQ(unit.mValue, 1.0f);
    // Unbound, an update writes nothing.
    GrwUnit other;
    rGrassWind::cParamAnimator idle;
    idle.update(1.0f);
    EXPECT_EQ(other.mValue, -1.0f);
}

} // namespace
