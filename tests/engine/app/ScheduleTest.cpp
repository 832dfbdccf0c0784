/*
 * Builds schedules in memory with SdlWriter, loads them with rScheduler and plays them with
 * uScheduler, then checks what the tracks wrote into their targets. In a typical test play() loads
 * the bytes and puts a player on its own line, each frame() updates the unit manager once, and
 * actor() gives the unit to inspect. uTestActor offers a property for each kind of track, while
 * uTestPart and TestMain stand for nested objects and members of the main system. A unit manager
 * normally has to exist before a schedule is built or loaded, because the file carries a signature
 * of its line names. The later tests patch or mutate the bytes and check that the loader refuses
 * them or that the result still plays.
 */
#include "ResourceTestSupport.h"

#include "engine/app/cUnit.h"
#include "engine/app/rScheduler.h"
#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/app/uScheduler.h"
#include "engine/core/KxPropertyList.h"

#include "content/SdlWriter.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace {

// Golden tables from schedule_golden.py (keys kFloatKeys and kIntKeys below).
const float kFloatAt[] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 10.03f, 9.76f, 9.25f, 8.56f, 7.75f, 6.88f, 6.01f, 5.2f, 4.51f, 4.0f, 3.6065f, 3.232f, 2.8855f, 2.576f, 2.3125f, 2.104f, 1.9595f, 1.888f, 1.8985f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
// Interpolated integers drop their fraction: from 0 to 100 over 8 frames, frame 1 is 12.5 and
// reads 12, and frame 3 is 37.5 and reads 37. Between 10 and 20, frame 27 is 13.75 and reads 13.
const int32_t kIntAt[] = {0, 12, 25, 37, 50, 62, 75, 87, 100, 101, 102, 103, 104, 105, 106, 107, -5, -5, -5, -5, -5, -5, -5, -5, 10, 11, 12, 13, 15, 16, 17, 18, 20, 20, 20, 20, 20, 20, 20, 20};
// Entry i is frame i / 2, so each even entry repeats kFloatAt: entry 22 is frame 11, 10.03 in
// both. The odd entries hold only if the player evaluates fractional frames.
const float kFloatAtHalf[] = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 4.5f, 5.0f, 5.5f, 6.0f, 6.5f, 7.0f, 7.5f, 8.0f, 8.5f, 9.0f, 9.5f, 10.0f, 10.0562f, 10.03f, 9.92875f, 9.76f, 9.53125f, 9.25f, 8.92375f, 8.56f, 8.16625f, 7.75f, 7.31875f, 6.88f, 6.44125f, 6.01f, 5.59375f, 5.2f, 4.83625f, 4.51f, 4.22875f, 4.0f, 3.80144f, 3.6065f, 3.41631f, 3.232f, 3.05469f, 2.8855f, 2.72556f, 2.576f, 2.43794f, 2.3125f, 2.20081f, 2.104f, 2.02319f, 1.9595f, 1.91406f, 1.888f, 1.88244f, 1.8985f, 1.93731f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 4.5f, 5.0f, 5.5f, 6.0f, 6.5f, 7.0f, 7.5f, 8.0f, 8.5f, 9.0f, 9.5f, 10.0f, 10.5f, 11.0f, 11.5f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 7.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

using Key = content::SdlWriter::Key;
// A key is a frame and a mode. As the golden values show, mode 3 runs straight to the next key, 5
// follows a curve, 1 adds the frames passed since the key and 0 holds. Frame 35 lies under the key
// {30, 1} with value 2, so it gives 2 + 5 = 7. After the last key its value stays, whatever its
// mode.
const std::vector<Key> kFloatKeys = {{0, 3}, {10, 5}, {20, 5}, {30, 1}, {40, 0}, {50, 3}};
const std::vector<float> kFloatValues = {0.0f, 10.0f, 4.0f, 2.0f, 7.0f, 1.0f};
// Mode 4 counts up from the key as mode 1 does for floats: frame 11 is 100 + 3 = 103. The table
// ends at frame 39, well inside the last key's hold.
const std::vector<Key> kIntKeys = {{0, 3}, {8, 4}, {16, 0}, {24, 3}, {32, 5}};
const std::vector<int32_t> kIntValues = {0, 100, -5, 10, 20};

// Target for tracks that reach through another object: a member track gets to it by
// uTestActor::mpPart, an object track by TestMain::mpThing.
class uTestPart : public KxObject {
    KX_DECLARE_CLASS(uTestPart, KxObject)
public:
    void createPropertyList(KxPropertyList* list) override {
        KxPropertyNode n;
        n.initField(this, PT_F32, "mValue", &mValue, 0);
        list->addProperty(n);
    }
    float mValue = 0.0f;
};

// A unit with one property of each kind a track can drive.
class uTestActor : public uCoord {
    KX_DECLARE_CLASS(uTestActor, uCoord)
public:
    // The two counters are compared after the units are killed, so a unit that is made and never
    // deleted shows up as a difference.
    uTestActor() {
        ++sCreated;
        mMat.setIdentity();
    }
    // Both resource pointers own a reference when set, so the unit has to give them back here.
    // mpTarget and mpPart own nothing and are left alone. The reference counts checked in
    // EveryKindOfValueReachesItsProperty depend on this split.
    ~uTestActor() override {
        if (mpTex) mpTex->release();
        if (mpHeld) mpHeld->release();
        ++sDeleted;
    }
    void createPropertyList(KxPropertyList* list) override {
        uCoord::createPropertyList(list);
        KxPropertyNode n;
        // A count of 0 describes a single value. Any other count marks the property as an array,
        // which lets a track address one element, as the mSlots tracks do.
        auto field = [&](uint16_t type, const char* name, void* at, uint32_t count = 0) {
            n.initField(this, type, name, at, count ? PF_ARRAY : 0, count);
            list->addProperty(n);
        };
        field(PT_S32, "mCount", &mCount);
        field(PT_F32, "mSpeedF", &mSpeedF);
        field(PT_BOOL, "mOn", &mOn);
        field(PT_STRING, "mLabel", &mLabel);
        field(PT_CLASSREF, "mTarget", &mpTarget);
        field(PT_MATRIX44, "mMat", &mMat);
        field(PT_S32, "mSlots", mSlots, 4);
        field(PT_VECTOR4, "mColorV", &mColorV);
        field(PT_CLASSREF, "mpPart", &mpPart);
        // mTex is exposed by its address, so whoever writes the property also has to keep the
        // reference counts. mHeld below covers the other way, where the setter does it.
        n.initCustom(this, "mTex", "resource", &mpTex, 0, 0);
        list->addProperty(n);
        n.initCustomAccessor(
            this, "mHeld", "resource",
            kxPropFn(+[](void* o, uint32_t) -> KxObject* { return static_cast<uTestActor*>(o)->mpHeld; }),
            kxPropFn(+[](void* o, KxObject* v, uint32_t) {
                // The new reference is taken before the old one is dropped. When a track sets the
                // resource already held, releasing first could free it while it is being stored. A
                // value that is null after the cast leaves the holder empty.
                auto* a = static_cast<uTestActor*>(o);
                cResource* r = kxCast<cResource>(v);
                if (r) r->addRef();
                if (a->mpHeld) a->mpHeld->release();
                a->mpHeld = r;
            }),
            0, nullptr, nullptr);
        list->addProperty(n);
        // An event has no stored value, so the unit counts the calls and keeps the last argument.
        // Together they tell one call with the later key's argument from two calls.
        n.initAccessor(this, PT_EVENT32, "Hit", kxPropFn(+[](void* o, uint32_t arg) {
                           auto* a = static_cast<uTestActor*>(o);
                           ++a->mHits;
                           a->mLastArg = arg;
                       }),
                       nullptr, 0, nullptr, nullptr);
        list->addProperty(n);
        n.initAccessor(this, PT_EVENT, "Ping", kxPropFn(+[](void* o) { ++static_cast<uTestActor*>(o)->mPings; }),
                       nullptr, 0, nullptr, nullptr);
        list->addProperty(n);
    }

    int32_t mCount = 0;
    float mSpeedF = 0.0f;
    bool mOn = false;
    KxString mLabel;
    // A plain pointer to a unit owned by the manager; no reference is taken, so it says nothing
    // about how long the target lives.
    KxObject* mpTarget = nullptr;
    cResource* mpTex = nullptr;
    cResource* mpHeld = nullptr;
    matrix44 mMat;
    int32_t mSlots[4] = {};
    vector4 mColorV = {0, 0, 0, 0};
    uTestPart mPart;
    // Points at the unit's own member, so the part lives exactly as long as the unit and is never
    // released through this pointer.
    KxObject* mpPart = &mPart;
    int mHits = 0;
    uint32_t mLastArg = 0;
    int mPings = 0;
    // Static because they have to outlive the units they count. SetUp sets them to zero, so each
    // test sees only its own units.
    static int sCreated;
    static int sDeleted;
};
int uTestActor::sCreated = 0;
int uTestActor::sDeleted = 0;

// A main system with one class reference, for object tracks.
class TestMain : public sMain {
    KX_DECLARE_CLASS(TestMain, sMain)
public:
    void createPropertyList(KxPropertyList* list) override {
        sMain::createPropertyList(list);
        KxPropertyNode n;
        n.initField(this, PT_CLASSREF, "mpThing", &mpThing, PF_REFONLY);
        list->addProperty(n);
    }
    uTestPart mThing;
    KxObject* mpThing = &mThing;
};

// A unit manager whose lines carry other names.
class sNamedUnit : public sUnit {
public:
    sNamedUnit() : sUnit(32, 32) {}
    // One changed name is enough to change the line signature, which
    // SchedulesForOtherLinesAreRefused relies on.
    const char* getLineName(uint32_t line) override { return line == 3 ? "Stage" : sUnit::getLineName(line); }
};

} // namespace

KX_IMPLEMENT_CLASS(uTestPart, KxObject)
KX_IMPLEMENT_CLASS(uTestActor, uCoord)
KX_IMPLEMENT_CLASS(TestMain, sMain)

namespace {

// Both numbers lie within the manager's lines, unlike the 40 used in
// UnitTracksKeepTheirUnitsOnTheirLine.
constexpr uint32_t kActorLine = 11;
constexpr uint32_t kPlayerLine = 16;

class Schedules : public ResourceFolder {
protected:
    // The base goes first, since it prepares the folder and the resource manager that schedules
    // load through. The counters are cleared last, just before the test body.
    void SetUp() override {
        ResourceFolder::SetUp();
        mUnits.reset(new sUnit(32, 32));
        uTestActor::sCreated = uTestActor::sDeleted = 0;
    }
    // Undoes SetUp backwards: units can hold schedules and resources, so they go before the base
    // is torn down. The first call is the manager's own reset, which clears its units; the second
    // destroys the manager. The check is needed because a test may already have destroyed it.
    void TearDown() override {
        if (mUnits) mUnits->reset();
        mUnits.reset();
        ResourceFolder::TearDown();
    }

    // Gives null when the file is refused; otherwise the caller owns one reference and must
    // release it. Callers pass temporary vectors such as w.build(), so the schedule cannot rely on
    // these bytes once load returns. The const_cast only satisfies the stream's parameter, as the
    // stream is opened for reading.
    static rScheduler* load(const std::vector<uint8_t>& bytes) {
        KxMemoryStream stream(const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()),
                              KxMemoryStream::FLAG_READ);
        auto* s = new rScheduler;
        if (!s->load(&stream)) {
            delete s;
            return nullptr;
        }
        return s;
    }
    // A running player of the schedule, on its own line.
    uScheduler* play(const content::SdlWriter& w, bool paused = false) {
        // A failed load is reported but does not stop the test here: the player is then given a
        // null schedule and the later checks fail.
        rScheduler* s = load(w.build());
        EXPECT_NE(s, nullptr);
        auto* p = new uScheduler;
        EXPECT_TRUE(mUnits->addUnit(kPlayerLine, p, nullptr));
        // The player takes its own reference, so the one from load is given back right after and
        // the player alone keeps the schedule alive.
        p->setScheduler(s);
        if (s) s->release();
        p->setPause(paused);
        return p;
    }
    // One call is one step for every unit in the manager, players and actors alike. A playing
    // schedule is evaluated at its current frame and then advanced by mSpeed, so the first call
    // shows frame 0.
    void frame() { mUnits->update(); }
    // The index counts unit tracks, not all tracks: with a plain "scene" track in front, the actor
    // is track 1 but unit 0. The cast is unchecked, so use it only where that unit track names
    // uTestActor.
    static uTestActor* actor(uScheduler* p, uint32_t i = 0) { return static_cast<uTestActor*>(p->getUnit(i)); }

    std::unique_ptr<sUnit> mUnits;
};

TEST_F(Schedules, LinearHermiteStepAndAddKeysFollowTheGoldenValues) {
    for (float speed : {1.0f, 0.5f}) {
        SCOPED_TRACE(speed);
        content::SdlWriter w;
        w.setLength(56);
        w.addPlain("scene");
        const uint32_t a = w.addUnit("actor", &uTestActor::DTI, kActorLine);
        w.addFloat("mSpeedF", a, PT_F32, kFloatKeys, kFloatValues);
        w.addInteger("mCount", a, PT_S32, kIntKeys, kIntValues);
        uScheduler* p = play(w);
        p->mSpeed = speed;
        p->mLoop = false;
        // One update per step until the length is reached: 56 / 1 or 56 / 0.5 = 112.
        const int frames = speed == 1.0f ? 56 : 112;
        for (int k = 0; k < frames; ++k) {
            frame();
            uTestActor* u = actor(p);
            ASSERT_NE(u, nullptr);
            EXPECT_NEAR(u->mSpeedF, speed == 1.0f ? kFloatAt[k] : kFloatAtHalf[k], 1e-4) << k;
            // The integer table covers 40 whole frames, so it is compared only at full speed.
            if (speed == 1.0f && k < 40) {
                EXPECT_EQ(u->mCount, kIntAt[k]) << k;
            }
        }
        // At the end the frame stands at the length and nothing more is written.
        frame();
        EXPECT_EQ(p->mFrame, 56.0f);
        // A value no key produces. Had any track written again at the end, it would have put back
        // 1, the last key's value.
        actor(p)->mSpeedF = 99.0f;
        frame();
        frame();
        EXPECT_EQ(actor(p)->mSpeedF, 99.0f);
        EXPECT_EQ(p->getFrameMax(), 56u);
        // The next speed starts with a fresh player on the same line, so this one and its actor
        // must stop first.
        p->kill();
    }
}

TEST_F(Schedules, TheFrameLoopsToZeroAndFloorFramesRoundDown) {
    content::SdlWriter w;
    // The second argument turns on floor frames. The half-speed run above leaves it out and gets
    // values at fractional frames.
    w.setLength(4, true);
    const uint32_t a = w.addUnit("actor", &uTestActor::DTI, kActorLine);
    w.addFloat("mSpeedF", a, PT_F32, {{0, 3}, {4, 3}}, {0.0f, 4.0f});
    uScheduler* p = play(w);
    p->mSpeed = 1.5f;
    // Only the evaluated frame is rounded; mFrame keeps its fraction, or the third step would be
    // at 2 and not 3. Wrapping restarts at 0 and drops the excess: had 4.5 become 0.5, the fifth
    // step would stand at 2 and give 2 where 1 is expected.
    const float expect[] = {0.0f, 1.0f, 3.0f, 0.0f, 1.0f};   // frames 0, 1.5, 3, (4.5 wraps) 0, 1.5
    for (float e : expect) {
        frame();
        EXPECT_EQ(actor(p)->mSpeedF, e);
    }
    EXPECT_TRUE(p->mFloorFrame);
}

// A schedule without tracks still runs its frame: it grows, loops and ends.
TEST_F(Schedules, AScheduleWithoutTracksStillRunsItsFrame) {
    for (bool loop : {true, false}) {
        SCOPED_TRACE(loop ? "loop" : "no loop");
        content::SdlWriter w;
        w.setLength(3);
        uScheduler* p = play(w);
        ASSERT_NE(p->getScheduler(), nullptr);
        EXPECT_EQ(p->getScheduler()->getTrackCount(), 0u);
        p->mLoop = loop;
        // mFrame is read after the update, so it is already the next frame to play. With length 3,
        // the third step reaches 3: a loop goes straight to 0, otherwise the frame stays at 3.
        const float expect[] = {1.0f, 2.0f, loop ? 0.0f : 3.0f, loop ? 1.0f : 3.0f};
        for (float e : expect) {
            frame();
            EXPECT_EQ(p->mFrame, e);
        }
    }
}

// The page lists the player's fields after the unit's, outside any group,
// then its groups "Marker Control" and "UnitList".
TEST_F(Schedules, ThePlayersPageFollowsTheUnitsPage) {
    uScheduler p;
    KxPropertyList list;
    p.createPropertyList(&list);
    std::vector<std::string> mine;
    for (KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer) {
        const std::string name = n->mName ? n->mName : "";
        // Collecting starts at the first field of the player and then takes every node, group
        // marks included. An extra, missing or moved property after that point therefore changes
        // the result.
        if (name == "mpScheduler" || !mine.empty())
            mine.push_back(n->mType == PT_GROUP ? "group " + name : n->mType == PT_GROUPEND ? "end" : name);
        EXPECT_NE(name, "Scheduler");
    }
    EXPECT_EQ(mine, (std::vector<std::string>{"mpScheduler", "Frame", "FrameF", "mSpeed", "mPause", "mLoop",
                                              "mFloorFrame", "group Marker Control", "mMarkerNo", "mMarkerFrame",
                                              "mMarkerAdjust", "end", "group UnitList", "mpUnitList", "end"}));
}

TEST_F(Schedules, UnitTracksKeepTheirUnitsOnTheirLine) {
    content::SdlWriter w;
    w.setLength(100);
    w.addUnit("actor", &uTestActor::DTI, kActorLine);
    w.addUnit("nothing", 0x7654321u, kActorLine);        // unknown class
    w.addUnit("blob", &rTestBlob::DTI, kActorLine);       // a class that is no unit
    w.addUnit("far", &uTestActor::DTI, 40);              // a line the manager does not have
    w.addUnit("second", &uTestActor::DTI, 12);
    // The player stays paused throughout, which shows that making, moving and replacing units does
    // not depend on the frame advancing.
    uScheduler* p = play(w, true);
    // The count is that of the unit tracks, whether or not they have a unit, so indices stay
    // stable when a track gets none.
    EXPECT_EQ(p->getUnitCount(), 5u);
    frame();
    uTestActor* u = actor(p);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->getMoveLine(), kActorLine);
    EXPECT_EQ(p->getUnit(1), nullptr);
    EXPECT_EQ(p->getUnit(2), nullptr);
    EXPECT_EQ(p->getUnit(3), nullptr);
    EXPECT_EQ(p->getTrackState(3)->mpTrack, nullptr);   // disabled; its unit was not kept
    EXPECT_EQ(uTestActor::sCreated, 3);
    EXPECT_EQ(uTestActor::sDeleted, 1);
    EXPECT_EQ(actor(p, 4)->getMoveLine(), 12u);
    // The search accepts a base class, matches the name with its case, and returns the unit
    // track's index or -1.
    EXPECT_EQ(p->findUnit(&uTestActor::DTI, "actor"), 0);
    EXPECT_EQ(p->findUnit(&uCoord::DTI, "second"), 4);
    EXPECT_EQ(p->findUnit(&uScheduler::DTI, "actor"), -1);
    EXPECT_EQ(p->findUnit(&uTestActor::DTI, "Actor"), -1);
    EXPECT_EQ(p->getUnit(5), nullptr);
    // The player's display bit goes to its units; a unit moved away comes back.
    p->setFlagBit14(false);
    mUnits->removeUnit(u);
    mUnits->addUnit(5, u, nullptr);
    frame();
    EXPECT_FALSE(u->mUnitFlags & cUnit::FLAG_DISP);
    EXPECT_EQ(u->getMoveLine(), kActorLine);
    // A unit killed by someone else is made again.
    u->kill();
    frame();
    uTestActor* again = actor(p);
    ASSERT_NE(again, nullptr);
    // Comparing addresses is meaningful only while the killed unit still occupies its memory; once
    // freed, the address could be handed out again.
    EXPECT_NE(again, u);
    EXPECT_EQ(uTestActor::sCreated, 4);
    frame();
    frame();
    EXPECT_EQ(uTestActor::sDeleted, 2);   // the killed one is gone
    // Killing the player kills its units; the schedule stays bound.
    p->kill();
    EXPECT_EQ(p->getUnitCount(), 0u);
    EXPECT_NE(p->getScheduler(), nullptr);
    // Killed units are deleted in later updates, not inside kill(), so a few frames pass before
    // the counters are compared.
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(uTestActor::sDeleted, uTestActor::sCreated);
}

TEST_F(Schedules, TriggerKeysAreWrittenOnceWhenTheFramePassesThem) {
    content::SdlWriter w;
    w.setLength(60);
    const uint32_t a = w.addUnit("actor", &uTestActor::DTI, kActorLine);
    // Mode 2 marks a trigger key. Its value is the argument passed to Hit, chosen as ten times the
    // frame so that the argument names the key.
    w.addEvent("Hit", a, PT_EVENT32, {{5, 2}, {6, 2}, {7, 2}, {20, 2}}, {50, 60, 70, 200});
    w.addEvent("Ping", a, PT_EVENT, {{0, 2}}, {0});
    uScheduler* p = play(w);
    p->mSpeed = 3.0f;
    p->mLoop = false;
    // A step covers the frames after the previous one up to and including the current one. From 3
    // to 6 it passes the keys at 5 and 6 but fires once, with the later argument, 60. From 6 to 9
    // it fires only 70, and the key at 20 fires on the step from 18 to 21.
    struct Step {
        int hits;
        uint32_t arg;
    } steps[] = {{0, 0}, {0, 0}, {1, 60}, {2, 70}, {2, 70}, {2, 70}, {2, 70}, {3, 200}, {3, 200}};
    for (const Step& s : steps) {   // frames 0, 3, 6, 9, ... 24
        frame();
        EXPECT_EQ(actor(p)->mHits, s.hits) << p->mFrame;
        EXPECT_EQ(actor(p)->mLastArg, s.arg) << p->mFrame;
    }
    EXPECT_EQ(actor(p)->mPings, 1);   // the trigger at frame 0, passed from "no frame"
}

TEST_F(Schedules, PauseHoldsTheFrameAndSettingItEvaluatesAgain) {
    content::SdlWriter w;
    w.setLength(50);
    const uint32_t a = w.addUnit("actor", &uTestActor::DTI, kActorLine);
    w.addFloat("mSpeedF", a, PT_F32, kFloatKeys, kFloatValues);
    uScheduler* p = play(w, true);
    frame();
    frame();   // the unit made in the first frame is bound; paused: still frame 0
    EXPECT_EQ(p->mFrame, 0.0f);
    // A hand-written value that survives the next update proves the tracks did not write while the
    // frame stood still.
    actor(p)->mSpeedF = 42.0f;
    frame();
    EXPECT_EQ(actor(p)->mSpeedF, 42.0f);   // the frame did not change: bound only
    KxPropertyList list;
    p->createPropertyList(&list);
    // Goes through the property, as an editor of the page would, so the setter behind it is
    // covered as well as the field.
    list.findByName("mPause")->setU8(0);
    EXPECT_FALSE(p->mPause);
    frame();
    EXPECT_EQ(actor(p)->mSpeedF, 0.0f);
    EXPECT_EQ(p->mFrame, 1.0f);
    // Moves to frame 12, which the next update evaluates, giving 9.76, before advancing to 13.
    list.findByName("Frame")->setU32(12);
    EXPECT_EQ(list.findByName("FrameF")->getF32(), 12.0f);
    frame();
    EXPECT_NEAR(actor(p)->mSpeedF, kFloatAt[12], 1e-4);
    EXPECT_EQ(list.findByName("Frame")->getU32(), 13u);
}

TEST_F(Schedules, AValueTrackBeforeItsOwnerIsBoundAFrameLater) {
    content::SdlWriter w;
    w.setLength(50);
    // The owner is given as 1 in advance: this track gets index 0, so the unit added next becomes
    // track 1.
    w.addFloat("mSpeedF", 1, PT_F32, kFloatKeys, kFloatValues);
    w.addUnit("actor", &uTestActor::DTI, kActorLine);
    uScheduler* p = play(w);
    frame();
    EXPECT_EQ(actor(p)->mSpeedF, 0.0f);
    // The default and the key value at frame 0 are both 0, so the first update alone proves
    // nothing. From -1, the second update must write frame 1's value, 1.
    actor(p)->mSpeedF = -1.0f;
    frame();
    EXPECT_NEAR(actor(p)->mSpeedF, kFloatAt[1], 1e-4);
}

// A track writes only a property of its own kind; any other is never bound.
TEST_F(Schedules, TracksBindOnlyPropertiesOfTheirKind) {
    content::SdlWriter w;
    w.setLength(50);
    const uint32_t a = w.addUnit("actor", &uTestActor::DTI, kActorLine);
    const std::vector<Key> k = {{0, 0}};
    // The type passed with each track matches the property it names, so refusal rests on the kind
    // of track. mTarget is refused for a resource track because it is a plain class reference, not
    // a "resource" property.
    const uint32_t first = w.addFlag("mCount", a, PT_S32, k, {1});
    w.addInteger("mLabel", a, PT_STRING, k, {7});
    w.addFloat("mCount", a, PT_S32, k, {2.0f});
    w.addString("mCount", a, PT_S32, k, {"text"});
    w.addMatrix("mSpeedF", a, PT_F32, k, {std::vector<float>(16, 3.0f)});
    w.addFloat4("mCount", a, PT_S32, k, {{1, 2, 3, 4}});
    w.addUnitRef("mCount", a, PT_S32, k, {a});
    w.addResource("mTarget", a, PT_CLASSREF, k, {{rTestBlob::DTI.getClassId(), "none"}});
    w.addEvent("mCount", a, PT_S32, k, {1});
    w.addInteger("mSlots", a, PT_S32, k, {5}, 7);   // element beyond the array
    w.addInteger("mNoSuchMember", a, PT_S32, k, {5});
    // The counterpart to the refused tracks: the same array with an element inside it. Its index
    // also ends the range checked below, so new refused tracks belong above this line.
    const uint32_t firstGood = w.addInteger("mSlots", a, PT_S32, k, {5}, 2);
    w.addFlag("mOn", a, PT_BOOL, k, {1});
    uScheduler* p = play(w, true);
    frame();
    frame();
    uTestActor* u = actor(p);
    EXPECT_EQ(u->mCount, 0);
    EXPECT_STREQ(u->mLabel.c_str(), "");
    EXPECT_EQ(u->mSpeedF, 0.0f);
    EXPECT_EQ(u->mpTarget, nullptr);
    EXPECT_EQ(u->mHits, 0);
    for (uint32_t i = first; i < firstGood; ++i) EXPECT_EQ(p->getTrackState(i)->mpTrack, nullptr) << i;
    EXPECT_EQ(u->mSlots[2], 5);
    EXPECT_TRUE(u->mOn);
}

TEST_F(Schedules, EveryKindOfValueReachesItsProperty) {
    putResource("tex\\a.blb", bytesOf("texture a"));
    putResource("tex\\b.blb", bytesOf("texture b"));
    content::SdlWriter w;
    w.setLength(30);
    w.addPlain("scene");   // track 0: a unit reference of 0 is "none"
    const uint32_t a = w.addUnit("actor", &uTestActor::DTI, kActorLine);
    const uint32_t b = w.addUnit("other", &uTestActor::DTI, kActorLine);
    const std::vector<Key> steps = {{0, 0}, {5, 0}, {10, 0}};
    // The values are track indices, so the target is "other", then none, then the actor itself.
    w.addUnitRef("mTarget", a, PT_CLASSREF, steps, {b, 0, a});
    w.addString("mLabel", a, PT_STRING, steps, {"first", "", "三つ目"});
    const uint32_t blob = rTestBlob::DTI.getClassId();
    // The third value of each resource track yields null, here by a class that is not known and in
    // mHeld by a file that does not exist.
    w.addResource("mTex", a, 0, steps, {{blob, "tex\\a"}, {blob, "tex\\b"}, {0x1234u, "tex\\a"}});
    w.addResource("mHeld", a, 0, steps, {{blob, "tex\\b"}, {blob, "tex\\b"}, {blob, "tex\\missing"}});
    std::vector<float> id(16, 0.0f), twice(16, 0.0f);
    // In a row of 16 floats, the diagonal of a 4x4 matrix lies at 0, 5, 10 and 15.
    for (int i = 0; i < 4; ++i) id[i * 5] = 1.0f, twice[i * 5] = 2.0f;
    w.addMatrix("mMat", a, PT_MATRIX44, {{0, 3}, {10, 3}}, {id, twice});
    // All four components are handled alike. At frame 5, y is halfway from 0 to 20, so 10; at
    // frame 12, mode 1 gives 10 + 2 for x and 40 + 2 for w.
    w.addFloat4("mColorV", a, PT_VECTOR4, {{0, 3}, {10, 1}}, {{0, 0, 0, 0}, {10, 20, 30, 40}});
    // The track carries four floats but the property has three, so the 4 has nowhere to go.
    w.addFloat4("mPos", a, PT_VECTOR3, {{0, 0}}, {{1, 2, 3, 4}});
    // The member track resolves mpPart to the object behind it, and mValue is then looked up on
    // that object, not on the actor.
    const uint32_t part = w.addMember("mpPart", a, PT_CLASSREF);
    w.addFloat("mValue", part, PT_F32, {{0, 3}, {10, 3}}, {0.0f, 1.0f});
    uScheduler* p = play(w, true);
    frame();   // binds the units
    rScheduler* s = p->getScheduler();
    // Tracks are numbered in the order they were added, so 5 is mTex and 6 is mHeld. Inserting a
    // track above them shifts these numbers.
    const cResource* texA = s->resourceValue(*s->getTrack(5), 0);
    const cResource* texB = s->resourceValue(*s->getTrack(5), 1);
    ASSERT_TRUE(texA && texB);
    EXPECT_EQ(s->resourceValue(*s->getTrack(5), 2), nullptr);   // unknown class
    EXPECT_EQ(s->resourceValue(*s->getTrack(6), 2), nullptr);   // missing file
    EXPECT_EQ(texA->getRefCount(), 2);   // the schedule's, and the field's from frame 0
    p->setPause(false);
    // Evaluates one chosen frame, jumping in either direction. A previous frame of -1 stands for
    // none, so the jump is never taken for a frame already written.
    auto at = [&](float f) {
        p->mFrame = f;
        p->mPrevFrame = -1.0f;
        p->setPause(true);
        p->setPause(false);
        frame();
    };
    at(0);
    uTestActor* u = actor(p);
    uTestActor* v = actor(p, 1);
    EXPECT_EQ(u->mpTarget, v);
    EXPECT_STREQ(u->mLabel.c_str(), "first");
    EXPECT_EQ(u->mpTex, texA);
    // Writing the same resource a second time leaves the count at 2, so the new reference and the
    // old one balance.
    EXPECT_EQ(texA->getRefCount(), 2);
    EXPECT_EQ(u->mpHeld, texB);
    EXPECT_EQ(u->mMat.m[0][0], 1.0f);
    EXPECT_EQ(u->mPos.x, 1.0f);
    EXPECT_EQ(u->mPos.z, 3.0f);
    at(5);
    EXPECT_EQ(u->mpTarget, nullptr);
    EXPECT_STREQ(u->mLabel.c_str(), "");
    EXPECT_EQ(u->mpTex, texB);
    EXPECT_EQ(texA->getRefCount(), 1);
    EXPECT_EQ(texB->getRefCount(), 5);   // three values of the schedule, the field and the accessor's holder
    EXPECT_FLOAT_EQ(u->mMat.m[0][0], 1.5f);
    EXPECT_FLOAT_EQ(u->mMat.m[3][3], 1.5f);
    EXPECT_FLOAT_EQ(u->mMat.m[0][1], 0.0f);
    EXPECT_FLOAT_EQ(u->mColorV.y, 10.0f);
    EXPECT_FLOAT_EQ(u->mPart.mValue, 0.5f);
    at(12);
    EXPECT_EQ(u->mpTarget, u);
    EXPECT_STREQ(u->mLabel.c_str(), "三つ目");
    EXPECT_EQ(u->mpTex, nullptr);
    EXPECT_EQ(u->mpHeld, nullptr);
    EXPECT_FLOAT_EQ(u->mColorV.x, 12.0f);   // mode 1 adds the distance past the key
    EXPECT_FLOAT_EQ(u->mColorV.w, 42.0f);
    EXPECT_FLOAT_EQ(u->mMat.m[1][1], 2.0f);
}

TEST_F(Schedules, KeysOutOfOrderInterpolateNothing) {
    content::SdlWriter w;
    w.setLength(20);
    const uint32_t a = w.addUnit("actor", &uTestActor::DTI, kActorLine);
    // Frames below 10 take the first key although the keys at 4 and 2 have been passed; from 10 on
    // the last key counts. Wherever the next key is at the same frame or earlier, the span is zero
    // or negative, and dividing by it would give infinite, undefined or wild values.
    w.addFloat("mSpeedF", a, PT_F32, {{10, 3}, {10, 5}, {4, 3}, {2, 5}}, {1.0f, 5.0f, 9.0f, 3.0f});
    w.addInteger("mCount", a, PT_S32, {{6, 3}, {6, 3}}, {10, 20});
    uScheduler* p = play(w);
    for (int f = 0; f < 20; ++f) {
        frame();
        const float v = actor(p)->mSpeedF;
        ASSERT_TRUE(std::isfinite(v)) << f;
        EXPECT_EQ(v, f < 10 ? 1.0f : 3.0f) << f;   // t = 0 wherever the next key is not later
        EXPECT_EQ(actor(p)->mCount, f < 6 ? 10 : 20) << f;
    }
}

TEST_F(Schedules, MarkersNameFramesAndHoldTheFrameBeforeThem) {
    content::SdlWriter w;
    w.setLength(40);
    const uint32_t a = w.addUnit("actor", &uTestActor::DTI, kActorLine);
    w.addFloat("mSpeedF", a, PT_F32, {{0, 3}, {20, 3}}, {0.0f, 20.0f});
    w.setMarkerTrack(w.addPlain("markers", {{0, 0}, {10, 0}, {25, 0}}));
    uScheduler* p = play(w, true);
    KxPropertyList list;
    p->createPropertyList(&list);
    KxPropertyNode* no = list.findByName("mMarkerNo");
    KxPropertyNode* at = list.findByName("mMarkerFrame");
    ASSERT_TRUE(no && at);
    struct Case {
        float frame;
        uint32_t marker;
        float offset;
    } reads[] = {{0, 0, 0}, {9.5f, 0, 9.5f}, {10, 1, 0}, {24.9f, 1, 14.9f}, {30, 2, 5}};
    // The marker is the last one at or before the frame, and the offset is counted from it: 24.9
    // is 14.9 past the marker at 10.
    for (const Case& c : reads) {
        p->mFrame = c.frame;
        EXPECT_EQ(no->getU32(), c.marker) << c.frame;
        EXPECT_NEAR(at->getF32(), c.offset, 1e-4) << c.frame;
    }
    no->setU32(1);
    EXPECT_EQ(p->mFrame, 10.0f);
    // A number beyond the last marker selects the last, at 25. Setting the offset to 100 would
    // then mean 125, which is held to 39; a negative offset stops at the marker itself.
    no->setU32(9);
    EXPECT_EQ(p->mFrame, 25.0f);
    at->setF32(100.0f);
    EXPECT_EQ(p->mFrame, 39.0f);   // one frame before the length
    no->setU32(1);
    at->setF32(100.0f);
    EXPECT_EQ(p->mFrame, 24.0f);   // one frame before the next marker
    at->setF32(-5.0f);
    EXPECT_EQ(p->mFrame, 10.0f);
    // Just before a marker the frame is held on its whole frame.
    p->mFrame = 9.5f;
    p->setPause(false);
    // With speed 0 the frame stays at 9.5, so the written value shows the adjustment alone: 9
    // while it is on, 9.5 once it is off.
    p->mSpeed = 0.0f;
    frame();
    frame();
    EXPECT_EQ(actor(p)->mSpeedF, 9.0f);
    p->mMarkerAdjust = false;
    p->setPause(true);
    frame();
    EXPECT_EQ(actor(p)->mSpeedF, 9.5f);
}

TEST_F(Schedules, WithoutMarkersTheMarkerFrameIsTheFrame) {
    // No marker track and a marker track without keys must behave alike: the number reads 0, the
    // offset is the frame itself, and setting either changes nothing.
    for (bool emptyTrack : {false, true}) {
        content::SdlWriter w;
        w.setLength(40);
        w.addPlain("first");
        if (emptyTrack) w.setMarkerTrack(w.addPlain("markers"));
        uScheduler* p = play(w, true);
        p->mFrame = 7.5f;
        EXPECT_EQ(p->getMarkerNo(), 0u);
        EXPECT_EQ(p->getMarkerFrame(), 7.5f);
        p->setMarkerNo(1);
        p->setMarkerFrame(3.0f);
        EXPECT_EQ(p->mFrame, 7.5f);
        p->kill();
    }
    // A player with no schedule has to answer these calls too.
    uScheduler none;
    EXPECT_EQ(none.getMarkerFrame(), 0.0f);
    EXPECT_EQ(none.getFrameMax(), 0u);
}

TEST_F(Schedules, ObjectTracksBindTheMainSystemsMembers) {
    // The player is never handed this object; the object track has to find the main system by
    // itself and pick the member by its class.
    auto* main = static_cast<TestMain*>(TestMain::DTI.newInstance());
    ASSERT_NE(main, nullptr);
    {
        content::SdlWriter w;
        w.setLength(20);
        const uint32_t thing = w.addObject("thing", &uTestPart::DTI);
        w.addObject("none", &uTestActor::DTI);
        w.addFloat("mValue", thing, PT_F32, {{0, 3}, {10, 3}}, {0.0f, 10.0f});
        uScheduler* p = play(w);
        frame();
        frame();
        frame();
        // Three updates evaluate frames 0, 1 and 2, and the track rises by 1 per frame.
        EXPECT_FLOAT_EQ(main->mThing.mValue, 2.0f);
        EXPECT_NE(p->getTrackState(0)->mpTrack, nullptr);
        EXPECT_EQ(p->getTrackState(1)->mpTrack, nullptr);   // nothing of that class: disabled
        // The player is bound to a member of main, so it is killed and given time to leave the
        // manager before main is deleted.
        p->kill();
        frame();
        frame();
    }
    delete main;
}

TEST_F(Schedules, SchedulesForOtherLinesAreRefused) {
    content::SdlWriter w;
    w.addPlain("only");
    uint32_t signature;
    // The signature is the four bytes at offset 8 of the file. The temporary vector lives until
    // the end of this statement, long enough for the copy.
    std::memcpy(&signature, w.build().data() + 8, 4);
    EXPECT_EQ(signature, rScheduler::computeLineSignature(mUnits.get()));
    EXPECT_EQ(signature, rScheduler::getMoveLineSignature());
    rScheduler* ok = load(w.build());
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->getTrackCount(), 1u);
    ok->release();
    // A single differing bit must be enough for refusal.
    content::SdlWriter other(content::SdlWriter::signatureOf(mUnits.get()) ^ 1u);
    other.addPlain("only");
    EXPECT_EQ(load(other.build()), nullptr);
    // The signature follows the names the running manager gives its lines.
    mUnits.reset();
    // The old manager was destroyed first, because passing a new one straight to reset would
    // construct it while the old still existed.
    mUnits.reset(new sNamedUnit);
    EXPECT_EQ(load(w.build()), nullptr);
    // A writer takes its signature when it is constructed: w still carries the old line names,
    // while this one carries those of sNamedUnit.
    content::SdlWriter named;
    named.addPlain("only");
    rScheduler* again = load(named.build());
    ASSERT_NE(again, nullptr);
    again->release();
}

// Without a unit manager there is no signature: a file stamped with what
// its absence reads as is refused, and the writer writes nothing.
TEST_F(Schedules, WithoutAUnitManagerNoScheduleLoadsOrIsWritten) {
    content::SdlWriter stamped(rScheduler::getMoveLineSignature());
    stamped.addPlain("only");
    // This file's signature equals the 0 that is read without a manager. A bare comparison would
    // accept it, so the loader has to reject the missing manager itself.
    content::SdlWriter zero(0u);
    zero.addPlain("only");
    mUnits.reset();
    ASSERT_EQ(IUnit(), nullptr);
    EXPECT_EQ(rScheduler::getMoveLineSignature(), 0u);
    EXPECT_EQ(load(stamped.build()), nullptr);
    EXPECT_EQ(load(zero.build()), nullptr);
    content::SdlWriter w;
    w.addPlain("only");
    EXPECT_TRUE(w.build().empty());
    EXPECT_FALSE(w.write(nativePath("none.sdl")));
    EXPECT_FALSE(std::filesystem::exists(nativePath("none.sdl")));
    // A signature given explicitly is written.
    w.setSignature(0x12345678u);
    EXPECT_FALSE(w.build().empty());
}

// Patches of a valid file, each of which must be refused.
TEST_F(Schedules, FilesWithFieldsOutsideTheirBlockAreRefused) {
    content::SdlWriter w;
    w.setLength(10);
    const uint32_t a = w.addUnit("actor", &uTestActor::DTI, kActorLine);
    w.addUnitRef("mTarget", a, PT_CLASSREF, {{0, 0}}, {a});
    w.addString("mLabel", a, PT_STRING, {{0, 0}}, {"text"});
    w.addResource("mTex", a, 0, {{0, 0}}, {{rTestBlob::DTI.getClassId(), "tex"}});
    const std::vector<uint8_t> good = w.build();
    // The unpatched file must load, otherwise every refusal below could have some other cause.
    rScheduler* unpatched = load(good);
    ASSERT_NE(unpatched, nullptr);
    unpatched->release();
    auto set32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    auto get32 = [](const std::vector<uint8_t>& b, size_t at) {
        uint32_t v;
        std::memcpy(&v, &b[at], 4);
        return v;
    };
    const uint32_t size = static_cast<uint32_t>(good.size());
    // The header takes 24 bytes and each track record 24 more, so the values offset of track 2 is
    // at 24 + 48 + 20 = 92. Used here are the kind at 0, key count at 2, owner at 4, name at 8,
    // keys at 16 and values at 20.
    auto track = [](uint32_t i, uint32_t field) { return 24 + 24 * i + field; };
    // Several patches miss by as little as possible. There are 4 tracks, so index 4 is the first
    // invalid one, and values starting at size - 3 leave three bytes for a four-byte value.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
    } cases[] = {
        {"magic", [&](auto& b) { b[2] = 'X'; }},
        {"version", [&](auto& b) { b[4] = 18; }},
        {"short header", [&](auto& b) { b.resize(20); }},
        {"track count past the end", [&](auto& b) { b[6] = 0xFF; }},
        {"data block past the end", [&](auto& b) { set32(b, 20, size + 1); }},
        {"marker past the tracks", [&](auto& b) { set32(b, 16, 4); }},
        {"kind 0", [&](auto& b) { b[track(0, 0)] = 0; }},
        {"kind 15", [&](auto& b) { b[track(1, 0)] = 15; }},
        {"name past the end", [&](auto& b) { set32(b, track(0, 8), size); }},
        {"name without its zero", [&](auto& b) { b.back() = 'x'; }},
        {"owner past the tracks", [&](auto& b) { set32(b, track(1, 4), 4); }},
        {"keys past the end", [&](auto& b) { set32(b, track(1, 16), size - 2); }},
        {"values past the end", [&](auto& b) { set32(b, track(2, 20), size - 3); }},
        {"key count past the end", [&](auto& b) { b[track(2, 2)] = 0xFF; }},
        {"unit reference past the tracks", [&](auto& b) { set32(b, get32(b, track(1, 20)), 4); }},
        {"string past the block", [&](auto& b) { set32(b, get32(b, track(2, 20)), size); }},
        {"resource record past the block", [&](auto& b) { set32(b, get32(b, track(3, 20)), size - get32(b, 20) - 2); }},
    };
    for (const Case& c : cases) {
        // Each case patches a fresh copy, so one refusal cannot hide behind an earlier patch.
        std::vector<uint8_t> b = good;
        c.change(b);
        EXPECT_EQ(load(b), nullptr) << c.what;
    }
}

// Flag values are one byte each: the last may be the block's last byte.
TEST_F(Schedules, FlagValuesEndingTheBlockAreReadAsOneByte) {
    content::SdlWriter w;
    w.setLength(10);
    const uint32_t a = w.addUnit("actor", &uTestActor::DTI, kActorLine);
    w.addFlag("mOn", a, PT_BOOL, {{0, 0}}, {1});
    std::vector<uint8_t> b = w.build();
    b.back() = 1;   // the last text's zero becomes the flag
    // The flag sits in the very last byte. A reader that took four bytes here would run three past
    // the end.
    const uint32_t values = static_cast<uint32_t>(b.size() - 1);
    std::memcpy(&b[24 + 24 * 1 + 20], &values, 4);
    // The name of track 1 ends at the block's end: give it a zero elsewhere.
    const uint32_t emptyName = 0;
    std::memcpy(&b[24 + 24 * 1 + 8], &emptyName, 4);
    rScheduler* s = load(b);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->flagValue(*s->getTrack(1), 0), 1);
    s->release();
}

TEST_F(Schedules, SchedulesNamingThemselvesStopAtTheNestingLimit) {
    content::SdlWriter w;
    w.setLength(10);
    const uint32_t a = w.addUnit("actor", &uTestActor::DTI, kActorLine);
    w.addResource("mTex", a, 0, {{0, 0}}, {{rScheduler::DTI.getClassId(), "self"}});
    putNative("self.sdl", w.build());
    cResource* s = mRes->getResource(&rScheduler::DTI, "self", sResource::FLAG_NOW);
    ASSERT_NE(s, nullptr);
    // The innermost load entered the table first; the outer ones found it there.
    int depth = 1;
    // Follows the chain from each schedule to the one its resource track holds, until a level has
    // none. The bound of 100 ends the walk if the schedules ever form a cycle, and the check after
    // it then fails.
    for (const cResource* at = s; at && depth < 100;) {
        const auto* sched = kxCast<rScheduler>(const_cast<cResource*>(at));
        ASSERT_NE(sched, nullptr);
        at = sched->resourceValue(*sched->getTrack(1), 0);
        if (at) ++depth;
    }
    EXPECT_LE(depth, int(rScheduler::kMaxNesting) + 1);
    s->release();
    // Releasing the outermost schedule must free the whole chain. If one held itself, its count
    // would not reach zero and it would still be in the table.
    EXPECT_EQ(mRes->findResourceByKey(sResource::makeKey(&rScheduler::DTI, "self")), nullptr);
}

// A few thousand deterministic mutations of a schedule with every kind of
// track: each loads or is refused, and what loads plays without harm.
TEST_F(Schedules, MutatedSchedulesLoadOrFailCleanly) {
    putResource("tex\\a.blb", bytesOf("texture"));
    content::SdlWriter w;
    w.setLength(30);
    const uint32_t a = w.addUnit("actor", &uTestActor::DTI, kActorLine);
    const uint32_t b = w.addUnit("other", &uTestActor::DTI, kActorLine);
    w.addFloat("mSpeedF", a, PT_F32, kFloatKeys, kFloatValues);
    w.addInteger("mCount", a, PT_S32, kIntKeys, kIntValues);
    w.addFloat4("mColorV", a, PT_VECTOR4, {{0, 5}, {10, 5}, {20, 3}}, {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 1, 2}});
    w.addFlag("mOn", a, PT_BOOL, {{0, 2}, {3, 0}}, {1, 0});
    w.addUnitRef("mTarget", a, PT_CLASSREF, {{0, 0}, {8, 0}}, {b, 0});
    w.addResource("mTex", b, 0, {{0, 0}}, {{rTestBlob::DTI.getClassId(), "tex\\a"}});
    w.addString("mLabel", b, PT_STRING, {{0, 0}, {4, 0}}, {"label", ""});
    w.addEvent("Hit", b, PT_EVENT32, {{2, 2}}, {9});
    w.addMatrix("mMat", b, PT_MATRIX44, {{0, 3}, {9, 3}}, {std::vector<float>(16, 1.0f), std::vector<float>(16, 2.0f)});
    const uint32_t part = w.addMember("mpPart", a, PT_CLASSREF);
    w.addFloat("mValue", part, PT_F32, {{0, 3}, {9, 5}}, {0.0f, 3.0f});
    w.addInteger("mSlots", b, PT_S32, {{0, 0}}, {3}, 1);
    w.setMarkerTrack(w.addPlain("markers", {{0, 0}, {12, 0}}));
    const std::vector<uint8_t> good = w.build();
    // The end of the track table: 24 bytes of header and 15 records, 384 in all. Adding or
    // removing a track above means changing the 15 here and in case 3.
    const uint32_t header = 24 + 24 * 15;
    const uint32_t classes[] = {uTestActor::DTI.getClassId(), rTestBlob::DTI.getClassId(), cUnit::DTI.getClassId(),
                                uScheduler::DTI.getClassId(), rScheduler::DTI.getClassId(), 0, 0xFFFFFFFFu};
    uint32_t x = 777;
    // A linear congruential generator that wraps at 32 bits. The low 8 bits are dropped because
    // they repeat after short periods, which would spoil the small remainders taken below.
    auto next = [&] { return x = x * 1103515245u + 12345u, x >> 8; };
    int played = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> m = good;
        switch (round % 5) {
        case 0: m[next() % m.size()] ^= static_cast<uint8_t>(1u << (next() % 8)); break;
        case 1: {
            // The start runs from 8 to 380, so the four bytes end at 384 at the latest. This
            // leaves out the magic, version and track count and need not be aligned, so one write
            // may straddle two fields.
            const uint32_t at = 8 + next() % (header - 11);
            const uint32_t values[] = {0, 1, 2, 15, 0xFFFFFFFFu, static_cast<uint32_t>(m.size()), next(), 0x80000000u};
            const uint32_t v = values[next() % 8];
            std::memcpy(&m[at], &v, 4);
            break;
        }
        case 2: m.resize(next() % m.size()); break;
        case 3: {
            // Offset 12 of a track record is its class id; this swaps in classes that are no unit,
            // are schedules or players themselves, or are unknown.
            const uint32_t at = 24 + (next() % 15) * 24 + 12;
            std::memcpy(&m[at], &classes[next() % 7], 4);
            break;
        }
        default:
            for (int k = 0; k < 6; ++k) m[header + next() % (m.size() - header)] = static_cast<uint8_t>(next());
            break;
        }
        rScheduler* s = load(m);
        if (!s) continue;
        ++played;
        uScheduler* p = uScheduler::allocate();
        ASSERT_NE(p, nullptr);
        mUnits->addUnit(kPlayerLine, p, nullptr);
        p->setScheduler(s);
        s->release();
        p->setPause(false);
        // Speed 4 takes the player over frames 0, 4, 8 and 12 in four updates, across keys of many
        // tracks. The marker calls afterwards use offsets that may have been mutated.
        p->mSpeed = 4.0f;
        for (int f = 0; f < 4; ++f) frame();
        p->setMarkerNo(1);
        p->setMarkerFrame(2.0f);
        frame();
        // Clears the units every round, so a player from one mutation cannot affect the next.
        mUnits->reset();
        // Stops at the first bad round. The seed is fixed, so the same round number gives the same
        // bytes on the next run.
        if (HasFailure()) {
            ADD_FAILURE() << "round " << round;
            return;
        }
    }
    // Guards against passing trivially: if nearly every mutation were refused, playback would
    // hardly be tested.
    EXPECT_GT(played, 300);
    EXPECT_EQ(uTestActor::sDeleted, uTestActor::sCreated);
}

} // namespace
