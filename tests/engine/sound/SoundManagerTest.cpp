// The sound system's manager: the two queues, request starts with their
// codes, limits and stealing, chains, commands on voices, the main
// system's pause, the settings page, and queueing from other threads while
// the mixer runs.
#include "SoundTestSupport.h"
#include "content/SoundWriter.h"
#include "engine/app/sMain.h"
#include "engine/core/KxPropertyList.h"
#include "engine/sound/SoundTest.h"
#include "engine/sound/rSoundPackage.h"
#include "engine/sound/rSoundRequest.h"
#include "engine/sound/sSound.h"
#include "engine/sound/sSoundVoice.h"
#include "platform/audio/Trace.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cmath>
#include <thread>

namespace {

namespace sw = nSoundWriter;
using Voice = sSound::Voice;

// Package requests 0..n-1 with one entry each on wave i; wave n is empty.
sw::SpcPackage package(uint32_t waves, uint32_t retrigger = 0, uint32_t release = 0) {
    // Request i, entry i and wave i share one index, and each wave has its own pitch, 300 for wave
    // 0, 400 for wave 1. Tests change single entries by that index afterwards. The retrigger and
    // release values go to all entries alike.
    sw::SpcPackage p;
    for (uint32_t i = 0; i < waves; ++i) {
        sw::SpcWave w;
        w.samples = sw::encodeAdpcm(sw::tone(300.0 + 100.0 * i, 0.5));
        p.waves.push_back(w);
        sw::SpcRequest r;
        r.number = i;
        r.entryCount = 1;
        p.requests.push_back(r);
        sw::SpcEntry e;
        e.request = i;
        e.wave = int32_t(i);
        e.retrigger = retrigger;
        e.release = release;
        p.entries.push_back(e);
    }
    return p;
}

// The second argument is a request number inside the package, not a wave index. The two agree only
// because package() gives request i the wave i; a test that adds package requests by hand must
// keep them apart.
sw::SrqRequest play(uint16_t no, int16_t wave) {
    sw::SrqRequest r;
    r.requestNo = no;
    r.packageRequest = wave;
    r.priority = 64;
    r.lfeDb = -96;
    return r;
}

// Holds one sound system and one reference to the current table. Tests queue commands, call
// frame() to have them carried out, then look at the voices directly.
struct Manager : soundtest::ManagerFolder {
    std::unique_ptr<sSound> snd;
    rSoundRequest* table = nullptr;

    void SetUp() override {
        ManagerFolder::SetUp();
        // Stepped mode is set before the sound system is built, so the mixer moves only when
        // frame() steps it and voice states can be compared exactly.
        plat::audio::setStepped(true);
        snd.reset(new sSound);
        ASSERT_TRUE(snd->isEngineReady());
    }
    void TearDown() override {
        // The table goes back while the sound system and the resource manager still exist; the
        // folder underneath them is torn down last.
        if (table) table->release();
        table = nullptr;
        snd.reset();
        plat::audio::setStepped(false);
        ManagerFolder::TearDown();
    }
    void load(const sw::SrqTable& t, const sw::SpcPackage& p, const char* name = "snd\\tbl") {
        // The package is written before the table is loaded, because the table refers to it by
        // name and FLAG_NOW asks for the load to finish inside the call.
        putNative("snd\\pkg.spc", sw::writeSpc(p));
        putNative(std::string(name) + ".srq", sw::writeSrq(t));
        if (table) table->release();
        table = static_cast<rSoundRequest*>(mRes->getResource(&rSoundRequest::DTI, name, sResource::FLAG_NOW));
        ASSERT_NE(table, nullptr);
        ASSERT_GT(table->getRequestCount(), 0u);
    }
    sw::SrqTable tableOf(std::vector<sw::SrqRequest> rs) {
        sw::SrqTable t;
        t.requests = std::move(rs);
        t.packages = {"snd\\pkg"};
        return t;
    }
    // The update comes first so that commands queued by the test have reached the voices before
    // the mixer produces its next quantum.
    void frame(uint32_t quanta = 1) {
        snd->update();
        plat::audio::step(quanta);
    }
    // Returns the first busy match, or null if there is none. A voice that is fading in its
    // release is still busy, so null means gone, not merely stopped. Owner -1 accepts any owner.
    Voice* voiceOf(int32_t no, int32_t owner = -1) {
        for (uint32_t i = 0; i < snd->getSeVoiceNum(); ++i) {
            Voice* v = snd->getSeVoice(i);
            if (v->isBusy() && v->mRequestNo == no && (owner == -1 || v->mOwner == owner)) return v;
        }
        return nullptr;
    }
    uint32_t busy() {
        uint32_t n = 0;
        for (uint32_t i = 0; i < snd->getSeVoiceNum(); ++i) n += snd->getSeVoice(i)->isBusy() ? 1 : 0;
        return n;
    }
    // Queues one raw parameter; nothing changes until the next frame(). Here kind 28 is the
    // priority and kind 29 is steal-on-equal. Queued in the same frame as a start, the value
    // already counts when that start is decided.
    void option(int32_t no, int32_t owner, int32_t kind, uint32_t value, uint8_t chain = 0) {
        sSound::CommandValue v{};
        v.u[0] = value;
        snd->pushSeCommand(table, no, owner, &v, chain, sSound::MODE_PARAM, kind);
    }
};

TEST_F(Manager, StartCodesAsATable) {
    // A long retrigger guard on the waves lets request 7 fail below, one frame after request 6
    // used the same wave.
    sw::SpcPackage p = package(3, 1000);
    p.entries[2].retrigger = 0;   // the blocked request's wave has no guard
    p.waves.push_back(sw::SpcWave{});   // wave 3 present without samples
    p.requests.push_back({3, 1, 0, 0});
    sw::SpcEntry empty;
    empty.request = 3;
    empty.wave = 3;
    p.entries.push_back(empty);
    p.requests.push_back({4, 1, 0, 0});
    sw::SpcEntry none;
    none.request = 4;
    none.wave = -1;
    p.entries.push_back(none);

    sw::SrqRequest noPackage = play(1, 0);
    // Index -1 means that the request names no package at all, which is reported before its
    // package request is looked at.
    noPackage.packageName = -1;
    // Two different request numbers on one wave: the guard belongs to the wave, so request 7 is
    // refused although it has not played before.
    sw::SrqRequest guarded = play(6, 1), sameWave = play(7, 1);
    sw::SrqRequest blocked = play(8, 2);
    blocked.blockTime = 1000;
    // Request 2 asks for package request 99, which does not exist (-2). Request 3 reaches an entry
    // with wave -1 (-3), and request 5 reaches wave 3, which has no samples (-5).
    load(tableOf({noPackage, play(2, 99), play(3, 4), play(5, 3), play(0, 0), guarded, sameWave, blocked}), p);

    struct Case {
        int32_t no;
        int32_t code;
        const char* what;
    } cases[] = {
        {1, -1, "no package"},       {2, -2, "no entry"},        {3, -3, "entry without wave"},
        {5, -5, "wave without samples"}, {0, 0, "plays"},         {6, 0, "first of a guarded wave"},
        {7, -6, "same wave in its guard"}, {8, 0, "first of a blocked group"}, {8, -7, "inside its block time"},
    };
    // The order of the cases matters: 6 must start before 7, and the first 8 before the second,
    // since the later one of each pair is refused because of the earlier.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 99 is not a result code used here, so a start that is never processed cannot pass on the
        // result of the previous case.
        snd->mLastStartResult = 99;
        snd->requestSe(table, c.no, 0);
        frame();
        EXPECT_EQ(snd->mLastStartResult, c.code);
    }
    // A start without a table does nothing.
    snd->mLastStartResult = 99;
    snd->requestSe(nullptr, 0, 0);
    frame();
    EXPECT_EQ(snd->mLastStartResult, 99);
}

TEST_F(Manager, InstanceLimitAndVoiceStealing) {
    sw::SrqRequest limited = play(1, 0);
    limited.instanceLimit = 2;
    limited.matchMode = 1;   // the group keys alone: every owner counts
    // The release of 1000 keeps a stolen voice busy while it fades, so the test can still find it
    // and look at its envelope stage.
    load(tableOf({limited, play(2, 1)}), package(2, 0, 1000));

    // Equal priority without steal-on-equal: the third fails, the two play on.
    snd->requestSe(table, 1, 0);
    // Owners 0 and 1 fill the limit of 2. Match mode 1 ignores the owner, so owner 2 is the third
    // instance and gets -8.
    snd->requestSe(table, 1, 1);
    frame();
    snd->requestSe(table, 1, 2);
    frame();
    EXPECT_EQ(snd->mLastStartResult, -8);
    EXPECT_EQ(busy(), 2u);

    // With steal-on-equal the older of two equal ones releases.
    option(1, 3, 29, 1);
    snd->requestSe(table, 1, 3);
    frame();
    EXPECT_EQ(snd->mLastStartResult, 0);
    auto* first = static_cast<sSound::SeVoice*>(voiceOf(1, 0));
    ASSERT_NE(first, nullptr);
    // Stages 7 and 8 are the release. A stop command still waiting on the voice is accepted too,
    // as the fade may not have begun after one frame.
    EXPECT_TRUE(first->mEnvStage == 7 || first->mEnvStage == 8 || first->mCommand == Voice::CMD_STOP);
    auto* second = static_cast<sSound::SeVoice*>(voiceOf(1, 1));
    ASSERT_NE(second, nullptr);
    EXPECT_LT(second->mEnvStage, 7u);

    // No free voice: a start of lower priority than every voice fails with -10.
    snd->setSeVoiceNum(2);
    // Request -1 and owner -1 match everything, so both starts that follow get priority 100
    // instead of the table's 64. Against that, 10 is refused with -10 and 120 takes a voice.
    option(-1, -1, 28, 100);
    snd->requestSe(table, 2, 0);
    snd->requestSe(table, 2, 1);
    frame();
    EXPECT_EQ(busy(), 2u);
    option(2, 9, 28, 10, 0);
    snd->requestSe(table, 2, 9);
    frame();
    EXPECT_EQ(snd->mLastStartResult, -10);
    // A higher one takes the lowest voice at once.
    option(2, 8, 28, 120);
    snd->requestSe(table, 2, 8);
    frame();
    EXPECT_EQ(snd->mLastStartResult, 0);
    EXPECT_NE(voiceOf(2, 8), nullptr);
}

// Eight starts of one limited request by each of two owners in one frame
// (medals counted together at two stations): one voice each is heard, with
// or without steal-on-equal.
TEST_F(Manager, SameFrameStartsOfALimitedRequestSoundOncePerOwner) {
    sw::SrqRequest limited = play(1, 0);
    limited.instanceLimit = 1;
    limited.groupKey[0] = 1;   // match mode 0: this table, this key, this owner
    // With the long release, a voice that was replaced within the frame but left to fade would
    // still be busy and push the count above 2.
    load(tableOf({limited}), package(1, 0, 1000));
    // Without stealing, the first of an owner's eight starts stays and the other seven are
    // refused. With stealing, later starts replace earlier ones. Both ways must leave one voice
    // per owner, two in all.
    for (const uint32_t steal : {0u, 1u}) {
        SCOPED_TRACE(steal);
        // A null table with -1 and -1 matches all voices, which gives the second round an empty
        // pool.
        snd->stopSeImmediately(nullptr, -1, -1);
        frame();
        ASSERT_EQ(busy(), 0u);
        for (int32_t owner = 0; owner < 2; ++owner)
            for (uint32_t k = 0; k < 8; ++k) {
                option(1, owner, 29, steal);
                snd->requestSe(table, 1, owner);
            }
        frame();
        frame();
        EXPECT_EQ(busy(), 2u);
        for (int32_t owner = 0; owner < 2; ++owner) {
            Voice* v = voiceOf(1, owner);
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->mState.load(), Voice::PLAYING);
        }
    }
}

TEST_F(Manager, StealOrderIsPriorityThenDistanceThenAge) {
    load(tableOf({play(1, 0)}), package(1));
    // Two voices are filled by owners 0 and 1, so the start by owner 5 has to take one of them,
    // and the missing owner shows which was chosen.
    snd->setSeVoiceNum(2);
    struct Case {
        uint32_t prioA, prioB;
        float distA, distB;
        int32_t victim;   // owner of the voice that must go
        const char* what;
    } cases[] = {
        {10, 20, 1.0f, 1.0f, 0, "lower priority first"},
        {30, 20, 1.0f, 1.0f, 1, "lower priority, though newer"},
        {20, 20, 100.0f, 500.0f, 1, "equal priority: the farther"},
        {20, 20, 500.0f, 100.0f, 0, "equal priority: the farther, though older"},
        {20, 20, 100.0f, 100.0f, 0, "equal priority and distance: the older"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        snd->stopSeImmediately(nullptr, -1, -1);
        // Only x differs, so the distances compare as the two numbers in the case. In the third
        // case 500 is farther than 100, and owner 1 goes.
        const vector4 a = {c.distA, 0.0f, 0.0f, 0.0f}, b = {c.distB, 0.0f, 0.0f, 0.0f};
        option(1, 0, 28, c.prioA);
        snd->requestSeAtPosition(table, 1, 0, &a);
        // The frame between the two starts makes owner 0 the older voice, which decides the last
        // case, where priority and distance are equal.
        frame();
        option(1, 1, 28, c.prioB);
        snd->requestSeAtPosition(table, 1, 1, &b);
        frame();
        ASSERT_EQ(busy(), 2u);
        // 100 is above all the priorities in the table of cases, so the start cannot be refused
        // and only the choice of victim is tested.
        option(1, 5, 28, 100);
        snd->requestSe(table, 1, 5);
        frame();
        EXPECT_EQ(snd->mLastStartResult, 0);
        EXPECT_EQ(voiceOf(1, c.victim), nullptr);
        // The owners are 0 and 1, so 1 - victim is the other one, which must survive.
        EXPECT_NE(voiceOf(1, 1 - c.victim), nullptr);
        EXPECT_NE(voiceOf(1, 5), nullptr);
    }
}

TEST_F(Manager, ChainsPlayEachRequestOnceAndEndOnLoops) {
    sw::SrqRequest a = play(1, 0), b = play(2, 1), self = play(3, 2), c = play(4, 0);
    a.nextRequest = 2;
    b.nextRequest = 1;   // back to a: the walk must end
    // A request that links to itself ends after one voice, unlike the pair 1 and 2, whose walk
    // goes 1, 2, 1, 2 and ends at the table's four requests with four voices.
    self.nextRequest = 3;
    c.nextRequest = 5;   // a missing entry ends it
    load(tableOf({a, b, self, c}), package(3));
    struct Case {
        int32_t start;
        uint32_t voices;
    } cases[] = {{1, 4}, {2, 4}, {3, 1}, {4, 1}};   // 1 -> 2 -> 1 ...: as many steps as the table has requests
    for (const Case& k : cases) {
        SCOPED_TRACE(k.start);
        snd->stopSeImmediately(nullptr, -1, -1);
        snd->requestSe(table, k.start, 0);
        frame();
        EXPECT_EQ(busy(), k.voices);
    }

    // Stops: alone the named request, with follow-chain every one behind it.
    snd->stopSeImmediately(nullptr, -1, -1);
    snd->requestSe(table, 1, 0);
    frame();
    // Chain 0 stops request 2 only, though request 1 leads to it and it leads back to request 1.
    snd->stopSe(table, 2, 0, 0);
    frame();
    EXPECT_EQ(voiceOf(2), nullptr);
    EXPECT_NE(voiceOf(1), nullptr);
    snd->requestSe(table, 2, 0);
    frame();
    snd->stopSe(table, 1, 0, 1);   // 1 -> 2 -> 1: ends
    frame();
    EXPECT_EQ(busy(), 0u);
    snd->requestSe(table, 1, 0);
    frame();
    // This call acts at once and is not queued, so the voices are checked without a frame. From
    // request 2 the chain also reaches request 1.
    snd->stopSeImmediately(table, 2, -1, 1);
    EXPECT_EQ(busy(), 0u);
}

TEST_F(Manager, SameFrameParametersApplyAtStartAndAgain) {
    load(tableOf({play(1, 0)}), package(1));
    // The start is queued before its parameters. It still begins with them, because the start
    // looks at the parameters queued for it in the same frame.
    snd->requestSe(table, 1, 2);
    snd->setSePan(table, 1, 2, 224, 1);
    snd->setSeVolume(table, 1, 2, 0.5f, 1);
    sSound::CommandValue half{};
    half.f[0] = 0.5f;
    // Kind 2 multiplies instead of setting: 1 * 0.5 at the start, then * 0.5 in its own turn gives
    // 0.25. Pan and user volume are set, so applying them twice changes nothing.
    snd->pushSeCommand(table, 1, -1, &half, 0, sSound::MODE_PARAM, 2);
    frame();
    Voice* v = voiceOf(1, 2);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->mPan, 224);
    EXPECT_FLOAT_EQ(v->mUserVolume[0], 0.5f);
    EXPECT_FLOAT_EQ(v->mVolume1, 0.25f);   // multiplied at start and in its own turn
    EXPECT_EQ(v->mState, Voice::PLAYING);

    // A stop before a start leaves the new voice; one after it stops it.
    snd->stopSeImmediately(nullptr, -1, -1);
    // The queue is worked through in order: this stop finds no voice yet, and the start behind it
    // is not affected.
    snd->stopSe(table, 1, -1);
    snd->requestSe(table, 1, 0);
    frame();
    EXPECT_NE(voiceOf(1), nullptr);
    snd->requestSe(table, 1, 1);
    snd->stopSe(table, 1, 1);
    frame();
    EXPECT_EQ(voiceOf(1, 1), nullptr);
    EXPECT_NE(voiceOf(1, 0), nullptr);

    // Clamps after a parameter.
    struct Clamp {
        // The kinds are pitch, pan, priority and listener mask. Pitch 3000 becomes 2400, pan 300
        // becomes 255 and priority 200 becomes 127. Mask 16 has only bit 4, outside the four
        // listeners, so nothing is left of it.
        int32_t kind;
        int32_t value;
    } clamps[] = {{12, 3000}, {10, 300}, {28, 200}, {16, 16}};
    for (const Clamp& c : clamps) {
        sSound::CommandValue x{};
        x.i[0] = c.value;
        snd->pushSeCommand(table, 1, 0, &x, 0, sSound::MODE_PARAM, c.kind);
    }
    frame();
    v = voiceOf(1, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->mPitch, 2400);
    EXPECT_EQ(v->mPan, 255);
    EXPECT_EQ(v->mPriority, 127u);
    EXPECT_EQ(v->mListenerMask, 0u);
}

TEST_F(Manager, ReleasePauseResumeAndLoops) {
    sw::SpcPackage p = package(2);
    // Only entry 1 gets a release and only wave 1 loops, so requests 1 and 2 differ in both things
    // tested here.
    p.entries[1].release = 1000;
    p.waves[1].loop = true;
    p.waves[1].loopStart = 128;
    p.waves[1].loopEnd = 128 * 100 - 1;
    load(tableOf({play(1, 0), play(2, 1)}), p);
    EXPECT_FALSE(snd->isSeRequestLooped(table, 1));
    EXPECT_TRUE(snd->isSeRequestLooped(table, 2));
    EXPECT_FALSE(snd->isSeRequestLooped(table, 3));
    EXPECT_FALSE(snd->isSeRequestLooped(nullptr, 2));

    snd->requestSe(table, 1, 0);
    snd->requestSe(table, 2, 0);
    frame();
    ASSERT_EQ(busy(), 2u);
    // Release: without a release time at once, with one over it.
    snd->releaseSe(table, -1, 0);
    frame();
    EXPECT_EQ(voiceOf(1), nullptr);
    auto* v = static_cast<sSound::SeVoice*>(voiceOf(2));
    ASSERT_NE(v, nullptr);
    EXPECT_GE(v->mEnvStage, 7u);

    // Pause and resume commands by table and owner.
    snd->stopSeImmediately(nullptr, -1, -1);
    snd->requestSe(table, 2, 1);
    frame();
    snd->pushSeCommand(table, -1, 1, nullptr, 0, sSound::MODE_PAUSE, 0);
    frame();
    // The voice is looked up again because the new start may have landed in another slot than the
    // one found before.
    v = static_cast<sSound::SeVoice*>(voiceOf(2, 1));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->mState, Voice::PAUSED);
    snd->pushSeCommand(table, -1, 0, nullptr, 0, sSound::MODE_RESUME, 0);   // another owner
    frame();
    EXPECT_EQ(v->mState, Voice::PAUSED);
    // A null table stands for any table and owner -1 for any owner, so this resume reaches the
    // voice that the one for owner 0 left paused.
    snd->pushSeCommand(nullptr, 2, -1, nullptr, 0, sSound::MODE_RESUME, 0);
    frame();
    EXPECT_EQ(v->mState, Voice::PLAYING);
}

TEST_F(Manager, PauseOfTheMainSystemSuspendsAndDropsTheFramesCommands) {
    // Nothing passes this object to the sound system; its update finds the main system by itself
    // and reads mPause there. Being local, it is gone before the fixture is torn down.
    sMain main;
    load(tableOf({play(1, 0), play(2, 1)}), package(2));
    snd->requestSe(table, 1, 0);
    frame();
    Voice* v = voiceOf(1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->mState, Voice::PLAYING);
    main.mPause = true;
    // Queued while paused: the update empties the queue without carrying out the start, and the
    // voice already playing is paused, not stopped.
    snd->requestSe(table, 2, 0);
    frame();
    EXPECT_TRUE(snd->isSuspended());
    EXPECT_EQ(v->mState, Voice::PAUSED);
    EXPECT_EQ(snd->getSeQueueLength(), 0u);
    EXPECT_EQ(voiceOf(2), nullptr);
    main.mPause = false;
    frame();
    EXPECT_FALSE(snd->isSuspended());
    EXPECT_EQ(v->mState, Voice::PLAYING);
    EXPECT_EQ(voiceOf(2), nullptr);   // dropped, not delayed
}

TEST_F(Manager, StartCallbacksRunAtStartAndTheirCommandsWaitAFrame) {
    load(tableOf({play(1, 0), play(2, 1)}), package(2));
    // The callback is a plain function pointer and cannot capture, so its counter and table are
    // static. The counter is set back to 0 in case the test runs again in the same process.
    static std::atomic<int> calls;
    calls = 0;
    static rSoundRequest* sTable;
    sTable = table;
    snd->requestSe(table, 1, 0, +[](Voice** v, uint32_t user) {
        ASSERT_NE(*v, nullptr);
        EXPECT_EQ(user, 77u);
        // Only the first call queues the second request, so a callback that runs more than once
        // still leaves exactly one command waiting.
        if (calls++ == 0) ISound()->requestSe(sTable, 2, 0);
    }, 77);
    // Only the update is called, with no mixer step: starts, callbacks and the queue are handled
    // there.
    snd->update();
    EXPECT_GE(calls.load(), 1);
    EXPECT_EQ(voiceOf(2), nullptr);
    EXPECT_EQ(snd->getSeQueueLength(), 1u);
    snd->update();
    EXPECT_NE(voiceOf(2), nullptr);
}

TEST_F(Manager, QueuesDropWhenFullAndHoldTheirTables) {
    load(tableOf({play(1, 0)}), package(1));
    const int32_t held = table->getRefCount();
    // One command more than fits. The extra one is dropped and must not take a reference, so the
    // count grows by the queue size and not by one more.
    for (uint32_t i = 0; i < sSound::kSeQueueSize + 1; ++i) snd->stopSe(table, 1, 0);
    EXPECT_EQ(snd->getSeQueueLength(), sSound::kSeQueueSize);
    EXPECT_EQ(table->getRefCount(), held + int32_t(sSound::kSeQueueSize));
    for (uint32_t i = 0; i < sSound::kStreamQueueSize + 1; ++i) snd->stopStream(nullptr, 1, 0);
    EXPECT_EQ(snd->getStreamQueueLength(), sSound::kStreamQueueSize);
    snd->update();
    EXPECT_EQ(snd->getSeQueueLength(), 0u);
    EXPECT_EQ(snd->getStreamQueueLength(), 0u);
    // The update gives back one reference for each command it worked through, so a leak or a
    // double release would show here.
    EXPECT_EQ(table->getRefCount(), held);

    // The level is in decibels and is queued as a gain: -96 becomes exactly 0, and -6 becomes
    // 10^(-6/20), about 0.501. The channel travels beside it as an integer.
    snd->setStreamChannelLevel(nullptr, 1, 0, 2, -96.0f, 0, true);
    snd->setStreamChannelLevel(nullptr, 1, 0, 2, -6.0f, 0, true);
    // Takes the commands out of the queue without an update, so their stored values can be read
    // before any voice uses them.
    const auto q = SoundQueueAccess::takeStream(*snd);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].mValue.f[1], 0.0f);
    EXPECT_NEAR(q[1].mValue.f[1], 0.501f, 0.001f);
    EXPECT_EQ(q[1].mValue.i[0], 2);
}

TEST_F(Manager, VoiceCountsClampAndResetTheDefaults) {
    // The flag says whether the value is in decibels. This plain 0.5 is there to be lost: changing
    // the number of sound effect voices puts the volumes back to 1. The stream count does the same
    // below.
    snd->setTotalVolume(0.5f, false);
    snd->setSeVoiceNum(200);
    EXPECT_EQ(snd->getSeVoiceNum(), 128u);
    EXPECT_EQ(snd->getMasterVolume(sSound::MV_TOTAL), 1.0f);
    snd->setBgmVolume(-6.0f, true);
    EXPECT_NEAR(snd->getMasterVolume(sSound::MV_BGM), 0.501f, 0.001f);
    snd->setStreamVoiceNum(9);
    EXPECT_EQ(snd->getStreamVoiceNum(), 8u);
    EXPECT_EQ(snd->getMasterVolume(sSound::MV_BGM), 1.0f);
    snd->setBgmVolume(-200.0f, true);
    EXPECT_EQ(snd->getMasterVolume(sSound::MV_BGM), 0.0f);
    // The volume is already 0, so this shows that NaN does not get through, but not whether it is
    // ignored or turned into 0.
    snd->setBgmVolume(std::nanf(""), false);
    EXPECT_EQ(snd->getMasterVolume(sSound::MV_BGM), 0.0f);
}

TEST_F(Manager, ListenerMatricesAreCheckedAndInverted) {
    matrix44 rot;
    rot.setEulerXYZ({0.3f, 0.7f, -0.2f, 0.0f}, {10.0f, -4.0f, 250.0f, 0.0f});
    EXPECT_TRUE(snd->setListenerMatrix(rot, 2));
    // A matrix times its inverse must give the identity. The rotation about three axes and the
    // large offset make sure that neither part of the inverse is left out.
    const matrix44 p = snd->getListenerMatrix(2) * snd->getListenerInverse(2);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(p.m[r][c], r == c ? 1.0f : 0.0f, 1e-4f) << r << c;
    matrix44 scaled = rot;
    // One axis stretched by 1 percent is enough for refusal.
    for (int c = 0; c < 4; ++c) scaled.m[1][c] *= 1.01f;
    matrix44 nan = rot;
    // The NaN lies outside the upper 3x3 part, so checking the axes alone would miss it.
    nan.m[3][0] = std::nanf("");
    matrix44 inf = rot;
    inf.m[0][0] = INFINITY;
    for (const matrix44* bad : {&scaled, &nan, &inf}) {
        EXPECT_FALSE(snd->setListenerMatrix(*bad, 1));
        // Listener 1 was never set, so a 1 on its diagonal shows the starting matrix is still
        // there.
        EXPECT_EQ(snd->getListenerMatrix(1).m[1][1], 1.0f);   // kept
    }
    // Listeners are numbered 0 to 3, so a good matrix is refused for index 4.
    EXPECT_FALSE(snd->setListenerMatrix(rot, 4));
}

TEST_F(Manager, SettingsPage) {
    KxPropertyList list;
    snd->createPropertyList(&list);
    // Reports a missing name before the caller uses the null pointer, so the log tells which node
    // is absent.
    auto node = [&](const char* name) {
        KxPropertyNode* n = list.findByName(name);
        EXPECT_NE(n, nullptr) << name;
        return n;
    };
    // The page shows decibels while the manager stores gains, so values are read back through a
    // conversion. -100 is held at -96, and 10 is held at the largest gain, about 6 dB.
    node("TotalMasterVol")->setF32(-100.0f);
    EXPECT_FLOAT_EQ(node("TotalMasterVol")->getF32(), -96.0f);
    node("TotalMasterVol")->setF32(10.0f);
    EXPECT_FLOAT_EQ(snd->getMasterVolume(sSound::MV_TOTAL), sSound::kMaxVolume);
    EXPECT_NEAR(node("TotalMasterVol")->getF32(), 6.0f, 0.001f);
    node("EventMasterVol")->setF32(-6.0f);
    EXPECT_NEAR(snd->getMasterVolume(sSound::MV_EVENT), 0.501f, 0.001f);

    // Listener switches: clearing the last active one leaves listener 0.
    std::vector<KxPropertyNode*> active;
    for (uint32_t i = 0; i < list.getCount(); ++i)
        if (std::strcmp(list.getAt(i)->mName, "Active") == 0) active.push_back(list.getAt(i));
    ASSERT_EQ(active.size(), 4u);
    // Four set bits give 1 + 2 + 4 + 8 = 15. When all are cleared the mask falls to 1, not 0, so a
    // listener always remains.
    for (KxPropertyNode* n : active) n->setU8(1);
    EXPECT_EQ(snd->getDefaultListenerMask(), 15u);
    for (KxPropertyNode* n : active) n->setU8(0);
    EXPECT_EQ(snd->getDefaultListenerMask(), 1u);
    EXPECT_EQ(node("Mute")->getU8(), 0);

    // The scale is held between 0 and 1: 3 becomes 1 and -1 becomes 0.
    node("DopplerMasterScaler")->setF32(3.0f);
    EXPECT_EQ(snd->mDopplerScale, 1.0f);
    node("DopplerMasterScaler")->setF32(-1.0f);
    EXPECT_EQ(snd->mDopplerScale, 0.0f);

    node("EditEnable")->setU8(1);
    node("CenterGain")->setF32(-6.0f);
    EXPECT_NEAR(snd->getDownMixGain(0), 0.501f, 0.001f);
    // The button puts all four gains back to -3 dB, which is 10^(-3/20) or about 0.708, including
    // the centre gain just changed.
    node("Default Gain")->fireEvent();
    for (uint32_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(snd->getDownMixGain(i), 0.70794576f);
    node("EditEnable")->setU8(0);
    // 0 dB would be a gain of 1, so an edit that slipped through would be plain to see.
    node("LsGain")->setF32(0.0f);
    EXPECT_FLOAT_EQ(snd->getDownMixGain(2), 0.70794576f);   // ignored while editing is off

    node("SeVoiceNum")->setU32(300);
    EXPECT_EQ(node("SeVoiceNum")->getU32(), 128u);
    node("StreamVoiceNum")->setU32(6);
    EXPECT_EQ(snd->getStreamVoiceNum(), 6u);
}

// Job threads queue while the update runs and the mixer mixes on its own
// thread: every start arrives once.
struct Threaded : soundtest::ManagerFolder {};

TEST_F(Threaded, CommandsFromOtherThreadsWhileTheMixerRuns) {
    // The mixer has to run on its own thread here, so this test does not use Manager, whose setup
    // turns stepped mode on.
    plat::audio::setStepped(false);
    {
        auto& rig = *this;
        sSound snd;
        ASSERT_TRUE(snd.isEngineReady());
        sw::SrqTable t;
        t.requests = {play(1, 0)};
        t.requests[0].volumeDb = -96;
        t.packages = {"snd\\pkg"};
        rig.putNative("snd\\pkg.spc", sw::writeSpc(package(1)));
        rig.putNative("snd\\tbl.srq", sw::writeSrq(t));
        auto* table =
            static_cast<rSoundRequest*>(rig.mRes->getResource(&rSoundRequest::DTI, "snd\\tbl", sResource::FLAG_NOW));
        ASSERT_NE(table, nullptr);
        // One counter per start: 4 threads with 32 starts each give the ids 0 to 127. They are
        // static because the callback cannot capture.
        static std::atomic<uint32_t> seen[128];
        for (auto& s : seen) s = 0;
        constexpr uint32_t kThreads = 4, kEach = 32;
        std::vector<std::thread> threads;
        for (uint32_t t2 = 0; t2 < kThreads; ++t2)
            threads.emplace_back([&, t2] {
                for (uint32_t i = 0; i < kEach; ++i) {
                    const uint32_t id = t2 * kEach + i;
                    // The id serves as owner and as user value, so each start is its own match for
                    // the volume command behind it and its callback counts in its own slot.
                    snd.requestSe(table, 1, int32_t(id), +[](Voice**, uint32_t user) { seen[user & 127].fetch_add(1); },
                                  id);
                    snd.setSeVolume(table, 1, int32_t(id), 0.5f, 1);
                    std::this_thread::yield();
                }
            });
        auto allSeen = [&] {
            for (auto& s : seen)
                if (s.load() == 0) return false;
            return true;
        };
        // Updates run while the threads are still queueing. The upper bound turns a lost start
        // into a failed check instead of an endless loop.
        for (int f = 0; f < 20000 && !allSeen(); ++f) snd.update();
        // The threads use the sound system and table by reference, so they must end before either
        // goes. The few updates after this pick up commands queued after the last one in the loop.
        for (auto& th : threads) th.join();
        for (int f = 0; f < 4 && !allSeen(); ++f) snd.update();
        for (uint32_t i = 0; i < 128; ++i) EXPECT_GE(seen[i].load(), 1u) << i;
        snd.stopSeImmediately(nullptr, -1, -1);
        table->release();
    }
}

} // namespace

namespace {

// One request per station, played as the game's sound unit plays it (its
// angle and volume with follow-chain), into the WAV sink: each is heard on
// its station's speaker alone (stations 0-3 on FL, FR, LS, RS).
struct StationWav : soundtest::ManagerFolder {};

TEST_F(StationWav, EachStationIsAloneOnItsChannel) {
    const std::string wav = mDir.path() + "/out.wav";
    // The output settings are in place before the sound system is created below, as that is what
    // opens the output.
    setenv("QD7_AUDIO_OUT", ("wav:" + wav).c_str(), 1);
    setenv("QD7_AUDIO_CHANNELS", "6", 1);
    plat::audio::setStepped(true);
    // Pan values for the four stations, and the channel each must come out on. Channels 2 and 3
    // belong to no station and must stay quiet throughout.
    constexpr int32_t kPan[4] = {32, 96, 224, 160};
    constexpr uint32_t kChannel[4] = {0, 1, 4, 5};
    constexpr uint32_t kQuanta = 20;   // 0.2 s a station (the tone's length), then 0.1 s of silence
    {
        // The inner block destroys the sound system before the file is read, so the output is
        // finished by then.
        sSound snd;
        ASSERT_TRUE(snd.isEngineReady());
        // The sample pack's common station bank: requests 0-31 (and the reel's
        // beyond them), tones at 0 dB, lfeDb -96.
        for (const sw::PackFile& f : sw::soundSamplePack()) putNative(f.path, f.bytes);
        auto* bank =
            static_cast<rSoundRequest*>(mRes->getResource(&rSoundRequest::DTI, sw::kCommonBanks[1], sResource::FLAG_NOW));
        ASSERT_NE(bank, nullptr);
        ASSERT_GE(bank->getRequestCount(), 32u);
        for (int32_t s = 0; s < 4; ++s) {
            // Gives 5, 12, 19 and 26, all within the bank's first 32 requests.
            const int32_t no = 5 + s * 7;   // any request of the bank
            snd.requestSe(bank, no, s);
            // Queued in the same frame as the start, so the tone is on its speaker from the
            // beginning and not first at the default pan.
            snd.setSePan(bank, no, s, kPan[s], 1);
            snd.setSeVolume(bank, no, s, 1.0f, 1);
            for (uint32_t q = 0; q < kQuanta; ++q) {
                snd.update();
                plat::audio::step(1);
            }
            snd.stopSeImmediately(bank, -1, -1);
            for (uint32_t q = 0; q < kQuanta / 2; ++q) {
                snd.update();
                plat::audio::step(1);
            }
        }
        bank->release();
    }
    unsetenv("QD7_AUDIO_OUT");
    unsetenv("QD7_AUDIO_CHANNELS");
    plat::audio::setStepped(false);

    // Read whole: byte by byte it costs seconds under the sanitizers.
    std::ifstream in(wav, std::ios::binary | std::ios::ate);
    // The file was opened at its end, so the position is its size. If it could not be opened the
    // buffer is empty and the size check below ends the test.
    std::vector<uint8_t> b(in ? size_t(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
    ASSERT_GT(b.size(), 44u);
    ASSERT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
    uint16_t channels;
    std::memcpy(&channels, &b[22], 2);
    ASSERT_EQ(channels, 6);
    // The data chunk.
    size_t at = 12, data = 0;
    uint32_t dataSize = 0;
    // Chunks follow the 12 byte RIFF header, each with a 4 byte name, a 4 byte size and its data.
    // The condition keeps the 8 bytes read here inside the buffer.
    while (at + 8 <= b.size()) {
        uint32_t n;
        std::memcpy(&n, &b[at + 4], 4);
        if (std::memcmp(&b[at], "data", 4) == 0) {
            data = at + 8;
            dataSize = n;
            break;
        }
        at += 8 + n;
    }
    ASSERT_NE(data, 0u);
    // A frame is 6 channels of 2 bytes, 12 in all. The smaller of the two sizes is used, so a
    // header that claims more than the file holds cannot lead past the buffer.
    const size_t frames = std::min<size_t>(dataSize, b.size() - data) / 12;
    // (20 + 10) * 480 = 14400 frames: station 1 starts at frame 14400 and its tone part ends
    // before frame 24000.
    const size_t perStation = size_t(kQuanta + kQuanta / 2) * 480;
    ASSERT_GE(frames, perStation * 4);
    for (uint32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        double energy[6] = {};
        // The station's play, past its first quantum.
        for (size_t f = s * perStation + 480; f < s * perStation + kQuanta * 480; ++f)
            for (uint32_t c = 0; c < 6; ++c) {
                int16_t v;
                std::memcpy(&v, &b[data + f * 12 + c * 2], 2);
                energy[c] += double(v) * v;
            }
        // The sum runs over 19 * 480 = 9120 samples, so 1e9 asks for an average level of about 331
        // out of 32767: clearly a tone, not noise.
        EXPECT_GT(energy[kChannel[s]], 1e9);
        for (uint32_t c = 0; c < 6; ++c)
            if (c != kChannel[s]) {
                // 1e-4 of the energy is 40 dB down, or one hundredth of the amplitude, which
                // leaves room for rounding but not for a tone leaking to another speaker.
                EXPECT_LT(energy[c], energy[kChannel[s]] * 1e-4) << "channel " << c;
            }
    }
}

} // namespace
