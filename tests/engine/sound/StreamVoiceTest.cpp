// Stream voices on a stepped mixer: what reaches the speakers, sample for
// sample, across loops and slot boundaries; the short stream looped by the
// engine; fades, stealing, the prepared kind, start codes; streams that
// end early; and the stream thread running while the voice count changes.
#include "StreamTestSupport.h"

#include "platform/base/TestClock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <set>
#include <thread>

using namespace soundtest;
using namespace streamtest;
using namespace nSoundWriter;
using SV = sSound::StreamVoice;
using Table = rSoundStreamRequest;

namespace {

// Where a stream is after p frames from a start position: through to the
// loop end, then round the loop.
uint32_t stitched(uint64_t p, uint32_t start, int32_t loopStart, int32_t loopEnd) {
    const uint64_t at = start + p;
    if (loopEnd < 0 || at < uint64_t(loopEnd)) return uint32_t(at);
    const uint64_t len = uint64_t(loopEnd - loopStart);
    return uint32_t(loopStart + (at - uint64_t(loopStart)) % len);
}

// Output speaker of each source channel of a stream without emitters.
const uint32_t kStereoOut[2] = {0, 1};
const uint32_t kSixOut[6] = {0, 1, 2, 3, 4, 5};

struct Heard {
    uint32_t frames = 0;         // compared
    uint32_t firstWrong = ~0u;   // frame of the first sample off, or none
    float worst = 0;
};

} // namespace

class StreamVoices : public StreamRig {
protected:
    // The recording from the watched start compared with the decode laid
    // out as the voice should play it: every sample within the 16-bit step.
    Heard compare(const Decoded& d, uint32_t frames, uint32_t start, int32_t loopStart, int32_t loopEnd,
                  float gain = 1.0f) {
        Heard h;
        const uint32_t* out = d.channels == 2 ? kStereoOut : kSixOut;
        if (startedAt < 0) return h;
        const uint64_t have = mixed.size() / 6 - uint64_t(startedAt);
        for (uint32_t p = 0; p < frames && p < have; ++p) {
            const uint32_t i = stitched(p, start, loopStart, loopEnd);
            for (uint32_t c = 0; c < d.channels; ++c) {
                const float want = gain * float(toVoice16(d.frames[size_t(i) * d.channels + c])) / 32768.0f;
                const float got = mixed[(size_t(startedAt) + p) * 6 + out[c]];
                const float e = std::fabs(got - want);
                h.worst = std::max(h.worst, e);
                if (e > gain * 1.5f / 32768.0f + 1e-6f && h.firstWrong == ~0u) h.firstWrong = p;
            }
            h.frames = p + 1;
        }
        return h;
    }
    // Peak of one speaker over recorded frames [from, to).
    float peak(uint32_t speaker, size_t from, size_t to) const {
        float m = 0;
        for (size_t f = from; f < to && f * 6 + speaker < mixed.size(); ++f)
            m = std::max(m, std::fabs(mixed[f * 6 + speaker]));
        return m;
    }
    SV* playing(int32_t no) {
        SV* v = voiceOf(no);
        return v && v->mState == sSound::Voice::PLAYING ? v : nullptr;
    }
    // Frames until the request plays; false after the limit.
    bool untilPlaying(int32_t no, uint32_t limit = 50) {
        for (uint32_t i = 0; i < limit; ++i) {
            if (playing(no)) return true;
            frame();
        }
        return playing(no) != nullptr;
    }
    bool untilIdle(int32_t no, uint32_t limit) {
        for (uint32_t i = 0; i < limit && voiceOf(no); ++i) frame();
        return voiceOf(no) == nullptr;
    }
    void fadeCommand(rSoundStreamRequest* t, int32_t no, int32_t kind, uint32_t ms, float v) {
        sSound::CommandValue x{};
        x.u[0] = ms;
        x.f[1] = x.f[2] = x.f[3] = v;
        snd->pushStreamCommand(t, no, -1, &x, 0, sSound::MODE_FADE, kind);
    }
    void startAt(rSoundStreamRequest* t, int32_t no, uint32_t position) {
        snd->requestStream(t, no, 0);
        sSound::CommandValue x{};
        x.u[0] = position;
        snd->pushStreamCommand(t, no, 0, &x, 0, sSound::MODE_PARAM, 32);
    }
    // A table of one stream of the given shape with request 0 playing it.
    rSoundStreamRequest* oneStream(uint32_t channels, uint32_t frames, int32_t loopStart, int32_t loopEnd,
                                   Decoded* decoded, uint32_t period = 9600, uint32_t storage = 0) {
        // Names of their own: the manager keeps what it loaded.
        const std::string n = std::to_string(++mTables);
        Bytes file;
        StqTable t;
        t.streams.push_back(
            putSource("snd\\music" + n, chordWave(channels, frames, period, {}), loopStart, loopEnd, &file));
        StqRequest q = playRequest(0, 0);
        q.storageKind = storage;
        t.requests.push_back(q);
        if (decoded) *decoded = decodeAll(file);
        return loadTable(t, ("snd\\bgm" + n).c_str());
    }
    uint32_t mTables = 0;
};

TEST_F(StreamVoices, LoopingStreamsPlayTheirDecodeStitchedAtTheLoopSampleForSample) {
    struct Case {
        uint32_t channels, frames;
        int32_t loopStart, loopEnd;
        uint32_t seconds;
    } cases[] = {
        {2, 150000, 30000, 150000, 60},   // ring of four slots round many loops
        {6, 60000, 12000, 57600, 20},     // the loop ends before the file does
        {2, 100000, 0, 100000, 6},        // loops to the very start
        {6, 60000, 2000, 12000, 6},       // the loop ends inside the ring's first fill
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, loop " << c.loopStart << ".." << c.loopEnd);
        Decoded d;
        rSoundStreamRequest* t = oneStream(c.channels, c.frames, c.loopStart, c.loopEnd, &d, 9600);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(d.count(), c.frames);
        mixed.clear();
        startedAt = -1;
        watch = 0;
        recording = true;
        snd->requestStream(t, 0, 0);
        ASSERT_TRUE(untilPlaying(0));
        SV* v = playing(0);
        EXPECT_FALSE(v->mShortStream);
        uint32_t wrapped = 0, last = 0;
        for (uint32_t i = 0; i < c.seconds * 100; ++i) {
            frame();
            ASSERT_EQ(playing(0), v) << "frame " << i;
            // The play position goes round the loop too.
            ASSERT_LT(v->mPlayPosition, uint32_t(c.loopEnd));
            if (v->mPlayPosition < last) ++wrapped;
            last = v->mPlayPosition;
        }
        recording = false;
        const uint32_t n = c.seconds * 48000 - 960;
        const Heard h = compare(d, n, 0, c.loopStart, c.loopEnd);
        EXPECT_EQ(h.frames, n);
        EXPECT_EQ(h.firstWrong, ~0u) << "worst " << h.worst;
        const uint64_t heard = mixed.size() / 6 - uint64_t(startedAt);
        EXPECT_NEAR(double(v->mPlayPosition), double(stitched(heard, 0, c.loopStart, c.loopEnd)), 960.0);
        EXPECT_GE(wrapped, uint32_t(heard / uint32_t(c.loopEnd - c.loopStart)) - 1);
        snd->stopStreamImmediately(t, 0, -1);
        EXPECT_EQ(voiceOf(0), nullptr);
        EXPECT_EQ(t->getStreamData(0)->getOpenCount(), 0u);
        frames(2);
    }
}

TEST_F(StreamVoices, RingSlotsHoldWholeFramesOfEachChannelCount) {
    struct Case {
        uint32_t channels, frames, slot;
    } cases[] = {{1, 140000, 32768}, {2, 70000, 16384}, {6, 30000, 5461}};
    for (const Case& c : cases) {
        rSoundStreamRequest* t = oneStream(c.channels, c.frames, -1, -1, nullptr);
        ASSERT_NE(t, nullptr);
        snd->requestStream(t, 0, 0);
        ASSERT_TRUE(untilPlaying(0)) << c.channels;
        SV* v = playing(0);
        EXPECT_EQ(v->slotFrames(), c.slot);
        for (uint32_t k = 0; k < SV::kSlots; ++k) EXPECT_EQ(v->mSlotFrames[k], c.slot) << c.channels << " slot " << k;
        plat::audio::VoiceState st{};
        v->mpSource->GetState(&st);
        EXPECT_GE(st.buffersQueued, 3u);
        snd->stopStreamImmediately(t, 0, -1);
        frames(1);
    }
}

TEST_F(StreamVoices, AStreamWithoutALoopPlaysOnceAndEndsByItself) {
    Decoded d;
    rSoundStreamRequest* t = oneStream(2, 80000, -1, -1, &d);
    ASSERT_NE(t, nullptr);
    watch = 0;
    recording = true;
    snd->requestStream(t, 0, 0);
    ASSERT_TRUE(untilPlaying(0));
    ASSERT_TRUE(untilIdle(0, 300));
    frames(20);
    recording = false;
    const Heard h = compare(d, 80000, 0, -1, -1);
    EXPECT_EQ(h.frames, 80000u);
    EXPECT_EQ(h.firstWrong, ~0u) << "worst " << h.worst;
    // Nothing after the end, and the decoder is closed.
    EXPECT_EQ(peak(0, size_t(startedAt) + 80000, mixed.size() / 6), 0.0f);
    EXPECT_EQ(t->getStreamData(0)->getOpenCount(), 0u);
}

TEST_F(StreamVoices, AShortStreamIsDecodedOnceAndLoopedByTheEngine) {
    struct Case {
        int32_t loopStart, loopEnd;
        uint32_t start;
        bool ends;
    } cases[] = {
        {4800, 24000, 0, false},
        {4800, 24000, 10000, false},   // from the start position, round the loop from its start
        {4800, 24000, 30000, false},   // past the loop end: from the loop start
        {-1, -1, 12000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "loop " << c.loopStart << " start " << c.start);
        Decoded d;
        rSoundStreamRequest* t = oneStream(2, 24000, c.loopStart, c.loopEnd, &d, 4800);
        ASSERT_NE(t, nullptr);
        mixed.clear();
        startedAt = -1;
        watch = 0;
        recording = true;
        startAt(t, 0, c.start);
        ASSERT_TRUE(untilPlaying(0));
        SV* v = playing(0);
        EXPECT_TRUE(v->mShortStream);
        EXPECT_EQ(v->mDecodedPosition, 24000u);
        frames(c.ends ? 60 : 300);
        recording = false;
        const uint32_t from = c.loopEnd >= 0 && c.start >= uint32_t(c.loopEnd) ? uint32_t(c.loopStart) : c.start;
        const uint32_t n = c.ends ? 24000 - from : 3 * 48000 - 960;
        const Heard h = compare(d, n, from, c.loopStart, c.loopEnd);
        EXPECT_EQ(h.frames, n);
        EXPECT_EQ(h.firstWrong, ~0u) << "worst " << h.worst;
        if (c.ends) {
            EXPECT_EQ(voiceOf(0), nullptr);
        } else {
            ASSERT_EQ(playing(0), v);
            EXPECT_EQ(v->mDecodedPosition, 24000u);   // never fed again
        }
        snd->stopStreamImmediately(t, 0, -1);
        frames(1);
    }
}

TEST_F(StreamVoices, ALongStreamStartsAtItsStartPosition) {
    Decoded d;
    rSoundStreamRequest* t = oneStream(2, 100000, 20000, 90000, &d);
    ASSERT_NE(t, nullptr);
    for (uint32_t start : {50000u, 95000u}) {
        mixed.clear();
        startedAt = -1;
        watch = 0;
        recording = true;
        startAt(t, 0, start);
        ASSERT_TRUE(untilPlaying(0));
        frames(150);
        recording = false;
        const uint32_t from = start >= 90000 ? 20000 : start;
        const Heard h = compare(d, 70000, from, 20000, 90000);
        EXPECT_EQ(h.firstWrong, ~0u) << start << " worst " << h.worst;
        snd->stopStreamImmediately(t, 0, -1);
        frames(1);
    }
}

TEST_F(StreamVoices, FadeCommandsOfEachKind) {
    // Command kinds 0-4: in, to, relative, percent of the request's own
    // level, out. The request plays at -6 dB.
    const float own = std::pow(10.0f, -6.0f / 20.0f);
    struct Case {
        int32_t kind;
        uint32_t ms;
        float value;
        float atStart, half, end;   // volume right after, at half time, at the end
        bool stops;
    } cases[] = {
        {0, 1000, 0.8f, 0.0f, 0.4f, 0.8f, false},
        {1, 1000, 0.25f, own, (own + 0.25f) / 2, 0.25f, false},
        {2, 1000, 0.5f, own, own * 0.75f, own * 0.5f, false},
        {3, 1000, 50.0f, own, own * 0.75f, own * 0.5f, false},
        {4, 1000, 0.0f, own, own * 0.5f, 0.0f, true},
        {4, 0, 0.0f, own, 0.0f, 0.0f, true},
        {1, 0, 0.3f, own, 0.3f, 0.3f, false},
    };
    Bytes file;
    StqTable tt;
    tt.streams.push_back(putSource("snd\\music", chordWave(2, 100000, 9600, {}), 0, 100000, &file));
    StqRequest q = playRequest(0, 0);
    q.volumeDb = -6;
    tt.requests.push_back(q);
    rSoundStreamRequest* t = loadTable(tt);
    ASSERT_NE(t, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " over " << c.ms);
        snd->requestStream(t, 0, 0);
        ASSERT_TRUE(untilPlaying(0));
        SV* v = playing(0);
        EXPECT_NEAR(v->mVolume1, own, 1e-5f);
        fadeCommand(t, 0, c.kind, c.ms, c.value);
        frame();
        // The fade steps in the frame of the command; a stop then waits
        // for the stream thread's next pass.
        if (c.ms == 0) {
            if (c.stops) {
                EXPECT_TRUE(untilIdle(0, 6));
                continue;
            }
            EXPECT_NEAR(v->mVolume1, c.end, 1e-5f);
        } else {
            EXPECT_NEAR(v->mVolume1, c.atStart + (c.half - c.atStart) * 0.02f, 0.02f);
            frames(49);
            EXPECT_NEAR(v->mVolume1, c.half, 0.012f);
            frames(48);
            EXPECT_NE(voiceOf(0), nullptr);
            frames(3);   // the last step may fall short by a rounding
            if (c.stops) {
                EXPECT_TRUE(untilIdle(0, 6));
                continue;
            }
            EXPECT_NEAR(v->mVolume1, c.end, 1e-5f);
            EXPECT_EQ(v->mFadeMode, SV::FADE_NONE);
        }
        snd->stopStreamImmediately(t, 0, -1);
        frames(1);
    }
}

TEST_F(StreamVoices, RequestKindsActOnTheirGroup) {
    StqTable tt;
    tt.streams.push_back(putSource("snd\\music", chordWave(2, 100000, 9600, {}), 0, 100000));
    StqRequest fadeIn = playRequest(0, 0, Table::KIND_FADE_IN);
    fadeIn.fadeTime = 500;
    fadeIn.volumeDb = -6;
    fadeIn.groupKey[0] = 4;
    StqRequest out = playRequest(1, -1, Table::KIND_FADE_OUT);
    out.fadeTime = 200;
    out.groupKey[0] = 4;
    StqRequest to = playRequest(2, -1, Table::KIND_FADE_TO);
    to.fadeTime = 100;
    to.volumeDb = -12;
    StqRequest other = playRequest(3, -1, Table::KIND_STOP);
    other.groupKey[0] = 5;   // another group: no one
    tt.requests = {fadeIn, out, to, other};
    rSoundStreamRequest* t = loadTable(tt);
    ASSERT_NE(t, nullptr);

    snd->requestStream(t, 0, 0);
    ASSERT_TRUE(untilPlaying(0));
    SV* v = playing(0);
    frames(25);   // half of the fade in
    EXPECT_NEAR(v->mVolume1, 0.5f * std::pow(10.0f, -6.0f / 20.0f), 0.02f);
    frames(30);
    EXPECT_NEAR(v->mVolume1, std::pow(10.0f, -6.0f / 20.0f), 1e-5f);
    snd->requestStream(t, 3, 0);
    frames(2);
    EXPECT_EQ(playing(0), v);
    snd->requestStream(t, 2, 0);
    frames(12);
    EXPECT_NEAR(v->mVolume1, std::pow(10.0f, -12.0f / 20.0f), 1e-5f);
    snd->requestStream(t, 1, 0);
    frames(10);
    EXPECT_EQ(playing(0), v);   // half way out
    EXPECT_GT(v->mVolume1, 0.0f);
    frames(15);
    EXPECT_EQ(voiceOf(0), nullptr);
}

TEST_F(StreamVoices, APreparedStreamWaitsForItsResume) {
    StqTable tt;
    tt.streams.push_back(putSource("snd\\music", chordWave(2, 100000, 9600, {}), 0, 100000));
    tt.requests = {playRequest(0, 0, Table::KIND_PREPARED), playRequest(1, -1, Table::KIND_RESUME)};
    rSoundStreamRequest* t = loadTable(tt);
    ASSERT_NE(t, nullptr);
    recording = true;
    snd->requestStream(t, 0, 0);
    frames(30);
    SV* v = voiceOf(0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->mState, sSound::Voice::PAUSED);
    EXPECT_TRUE(v->mDecoderOpen);   // prepared: the ring is full
    EXPECT_EQ(peak(0, 0, mixed.size() / 6), 0.0f);
    const size_t before = mixed.size() / 6;
    snd->requestStream(t, 1, 0);
    frames(10);
    EXPECT_EQ(playing(0), v);
    EXPECT_GT(peak(0, before, mixed.size() / 6), 0.01f);
}

TEST_F(StreamVoices, AStopWhileItPreparesEndsItCleanly) {
    rSoundStreamRequest* t = oneStream(2, 100000, 0, 100000, nullptr, 9600, 1);
    ASSERT_NE(t, nullptr);
    // Stopped before the thread has prepared it, and again after the
    // preparation but before it plays.
    for (uint32_t served : {0u, 1u}) {
        snd->requestStream(t, 0, 0);
        snd->update();
        ASSERT_NE(voiceOf(0), nullptr);
        EXPECT_EQ(voiceOf(0)->mState, sSound::Voice::PREPARING);
        if (served) snd->serviceStreams();
        snd->stopStream(t, 0, 0);
        frames(12);
        EXPECT_EQ(voiceOf(0), nullptr) << served;
        EXPECT_EQ(t->getStreamData(0)->getOpenCount(), 0u) << served;
        EXPECT_FALSE(t->getStreamData(0)->isFileOpen()) << served;
    }
}

TEST_F(StreamVoices, ALimitedGroupStealsWithTheVictimsFade) {
    StqTable tt;
    tt.streams.push_back(putSource("snd\\music", chordWave(2, 100000, 9600, {}), 0, 100000));
    StqRequest a = playRequest(0, 0);
    a.instanceLimit = 1;
    a.groupKey[0] = 3;
    a.stealFadeTime = 200;
    StqRequest b = a;
    b.requestNo = 1;
    b.stealEqual = 1;
    StqRequest c = a;
    c.requestNo = 2;
    c.stealEqual = 0;   // equal priority, no stealing
    tt.requests = {a, b, c};
    rSoundStreamRequest* t = loadTable(tt);
    ASSERT_NE(t, nullptr);
    snd->requestStream(t, 0, 0);
    ASSERT_TRUE(untilPlaying(0));
    SV* first = playing(0);
    snd->requestStream(t, 1, 0);
    frames(1);
    EXPECT_EQ(snd->mLastStreamResult, 0);
    EXPECT_TRUE(first->mGivingWay);
    EXPECT_EQ(first->mFadeMode, SV::FADE_OUT);
    ASSERT_TRUE(untilPlaying(1));
    EXPECT_EQ(playing(0), first);   // fading out beside the new one
    ASSERT_TRUE(untilIdle(0, 25));
    EXPECT_NE(playing(1), nullptr);
    // Equal priority without stealing: refused.
    snd->requestStream(t, 2, 0);
    frames(1);
    EXPECT_EQ(snd->mLastStreamResult, -4);
    EXPECT_EQ(voiceOf(2), nullptr);
}

TEST_F(StreamVoices, StartCodesAsATable) {
    putNative("snd\\rand.srd", writeSrd({{0, {5}, {100}, 1, 0}}));
    StqTable tt;
    tt.streams.push_back(putSource("snd\\music", chordWave(2, 100000, 9600, {}), 0, 100000));
    tt.hasRandom = true;
    tt.random = "snd\\rand";
    StqRequest blocked = playRequest(1, 0);
    blocked.blockTime = 1000;
    blocked.groupKey[0] = 7;
    StqRequest high = playRequest(2, 0);
    high.priority = 100;
    high.instanceLimit = 1;
    high.groupKey[0] = 8;
    StqRequest low = high;
    low.requestNo = 3;
    low.priority = 50;
    StqRequest random = playRequest(4, -1, Table::KIND_RANDOM);
    StqRequest picked = playRequest(5, 0);
    picked.volumeDb = -3;
    picked.groupKey[0] = 6;   // not the blocked group
    tt.requests = {playRequest(0, -1), blocked, high, low, random, picked};
    rSoundStreamRequest* t = loadTable(tt);
    ASSERT_NE(t, nullptr);
    struct Case {
        int32_t no;
        int32_t code;
    } cases[] = {
        {99, -1},   // no such request
        {0, -2},    // no stream
        {1, 0},  {1, -3},   // blocked while the first plays
        {2, 0},  {3, -4},   // the group's one voice outranks it
        {4, 0},
    };
    for (const Case& c : cases) {
        snd->requestStream(t, c.no, 0);
        frames(1);
        EXPECT_EQ(snd->mLastStreamResult, c.code) << c.no;
    }
    // The random request plays what it picked, answering to its own number.
    SV* v = voiceOf(4);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->mEntryNo, 5u);
    EXPECT_NEAR(v->mVolume1, std::pow(10.0f, -3.0f / 20.0f), 1e-5f);
    // Four voices busy at priority 64 and up: a fifth of lower priority finds none.
    snd->requestStream(t, 5, 0);
    frames(1);
    StqTable lowOnly = tt;
    lowOnly.requests = {playRequest(0, 0)};
    lowOnly.requests[0].priority = 10;
    rSoundStreamRequest* t2 = loadTable(lowOnly, "snd\\bgm2");
    ASSERT_NE(t2, nullptr);
    snd->requestStream(t2, 0, 0);
    frames(1);
    EXPECT_EQ(snd->mLastStreamResult, -5);
}

TEST_F(StreamVoices, TwoVoicesPlayOneStreamEachAtItsOwnPlace) {
    Decoded d;
    rSoundStreamRequest* t = oneStream(2, 100000, 0, 100000, &d, 9600, 1);
    ASSERT_NE(t, nullptr);
    watch = 0;
    recording = true;
    snd->requestStream(t, 0, 0);
    ASSERT_TRUE(untilPlaying(0));
    SV* a = playing(0);
    snd->requestStream(t, 0, 1);
    frames(10);
    EXPECT_EQ(t->getStreamData(0)->getOpenCount(), 2u);
    EXPECT_TRUE(t->getStreamData(0)->isFileOpen());
    uint32_t both = 0;
    for (uint32_t i = 0; i < snd->getStreamVoiceNum(); ++i)
        if (snd->getStreamVoice(i)->mState == sSound::Voice::PLAYING) ++both;
    EXPECT_EQ(both, 2u);
    snd->stopStreamImmediately(t, 0, 1);
    EXPECT_EQ(t->getStreamData(0)->getOpenCount(), 1u);
    frames(300);
    recording = false;
    // The first voice was not disturbed by the second's decoder: after the
    // second stopped, it is its decode alone.
    EXPECT_EQ(playing(0), a);
    const Heard h = compare(d, 3 * 48000 - 960, 0, 0, 100000);
    EXPECT_NE(h.firstWrong, ~0u);   // the two summed at the start
    Heard late;
    {
        const int64_t s = startedAt;
        const uint32_t skip = 20 * 480;
        startedAt = s + skip;
        late = compare(d, 2 * 48000, skip, 0, 100000);
        startedAt = s;
    }
    EXPECT_EQ(late.firstWrong, ~0u) << "worst " << late.worst;
    snd->stopStreamImmediately(t, -1, -1);
    EXPECT_EQ(t->getStreamData(0)->getOpenCount(), 0u);
    EXPECT_FALSE(t->getStreamData(0)->isFileOpen());
}

TEST_F(StreamVoices, ChannelLevelsReachTheirOwnSpeakers) {
    // The main area's layers: stations hear channels 0, 1, 4 and 5.
    rSoundStreamRequest* t = oneStream(6, 60000, 0, 57600, nullptr);
    ASSERT_NE(t, nullptr);
    const uint32_t speaker[6] = {sSound::Voice::FL, sSound::Voice::FR, sSound::Voice::C,
                                 sSound::Voice::LFE, sSound::Voice::LS, sSound::Voice::RS};
    for (uint32_t silent : {0u, 1u, 4u, 5u, 3u}) {
        snd->requestStream(t, 0, 0);
        ASSERT_TRUE(untilPlaying(0));
        snd->setStreamChannelLevel(t, 0, 0, int32_t(silent), 0.0f);
        frames(2);
        mixed.clear();
        recording = true;
        frames(20);
        recording = false;
        for (uint32_t c = 0; c < 6; ++c) {
            const float p = peak(speaker[c], 0, mixed.size() / 6);
            if (c == silent) EXPECT_EQ(p, 0.0f) << "channel " << c;
            else EXPECT_GT(p, 0.05f) << "channel " << c << " with " << silent << " silent";
        }
        snd->stopStreamImmediately(t, 0, -1);
        frames(1);
    }
}

TEST_F(StreamVoices, AStreamWhoseFileIsGoneOrShortEndsInsteadOfPlayingSilence) {
    // Its file removed after the table's load: the decoder cannot open.
    {
        rSoundStreamRequest* t = oneStream(2, 50000, 0, 50000, nullptr, 9600, 1);
        ASSERT_NE(t, nullptr);
        std::filesystem::remove(mDir.path() + "/nativePC/snd/music" + std::to_string(mTables) + ".sngw");
        snd->requestStream(t, 0, 0);
        EXPECT_TRUE(untilIdle(0, 30));
        EXPECT_EQ(t->getStreamData(0)->getOpenCount(), 0u);
    }
    // The table says more frames than the file holds, looping over them.
    {
        Bytes file;
        StqTable tt;
        StqStream s = putSource("snd\\short", chordWave(2, 60000, 9600, {}), 0, 200000, &file);
        s.totalSamples = 200000;
        s.loopEnd = 200000;
        tt.streams.push_back(s);
        tt.requests.push_back(playRequest(0, 0));
        rSoundStreamRequest* t = loadTable(tt, "snd\\bgm_short");
        ASSERT_NE(t, nullptr);
        snd->requestStream(t, 0, 0);
        ASSERT_TRUE(untilPlaying(0));
        EXPECT_TRUE(untilIdle(0, 400));   // the file's 1.25 s and the ring's tail
    }
}

TEST_F(StreamVoices, ReleaseAndDefaultsStopEveryStreamAtOnce) {
    rSoundStreamRequest* t = oneStream(2, 100000, 0, 100000, nullptr, 9600, 1);
    ASSERT_NE(t, nullptr);
    snd->requestStream(t, 0, 0);
    snd->requestStream(t, 0, 1);
    ASSERT_TRUE(untilPlaying(0));
    frames(5);
    EXPECT_EQ(t->getStreamData(0)->getOpenCount(), 2u);
    snd->lock();
    snd->releaseAll();
    EXPECT_EQ(t->getStreamData(0)->getOpenCount(), 0u);
    for (uint32_t i = 0; i < sSound::kStreamVoiceMax; ++i)
        EXPECT_EQ(snd->getStreamVoice(i)->mState, sSound::Voice::IDLE) << i;
    snd->setDefaults();
    snd->unlock();
    for (uint32_t i = 0; i < sSound::kStreamVoiceMax; ++i) EXPECT_FALSE(snd->getStreamVoice(i)->isBusy()) << i;
    // Playing again works.
    snd->requestStream(t, 0, 0);
    EXPECT_TRUE(untilPlaying(0));
}

TEST_F(StreamVoices, PauseResumeAndStopByCommandAndByRequestKind) {
    StqTable tt;
    tt.streams.push_back(putSource("snd\\music", chordWave(2, 100000, 9600, {}), 0, 100000));
    StqRequest first = playRequest(0, 0);
    first.nextRequest = 1;   // starts 1 too
    tt.requests = {first, playRequest(1, 0), playRequest(2, -1, Table::KIND_PAUSE),
                   playRequest(3, -1, Table::KIND_RESUME)};
    rSoundStreamRequest* t = loadTable(tt);
    ASSERT_NE(t, nullptr);
    snd->requestStream(t, 0, 0);
    ASSERT_TRUE(untilPlaying(0));
    ASSERT_TRUE(untilPlaying(1));
    auto command = [&](int32_t no, int32_t mode, int32_t kind = 0, uint8_t chain = 0) {
        snd->pushStreamCommand(t, no, 0, nullptr, chain, mode, kind);
        frames(2);
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        uint32_t state0, state1;
    } steps[] = {
        {"pause command", [&] { command(0, sSound::MODE_PAUSE); }, sSound::Voice::PAUSED, sSound::Voice::PLAYING},
        {"resume command", [&] { command(0, sSound::MODE_RESUME); }, sSound::Voice::PLAYING, sSound::Voice::PLAYING},
        {"pause kind", [&] { snd->requestStream(t, 2, 0); frames(2); }, sSound::Voice::PAUSED, sSound::Voice::PAUSED},
        {"resume kind", [&] { snd->requestStream(t, 3, 0); frames(2); }, sSound::Voice::PLAYING, sSound::Voice::PLAYING},
        {"a stop of another kind", [&] { command(0, sSound::MODE_STOP, 1, 1); }, sSound::Voice::PLAYING,
         sSound::Voice::PLAYING},
    };
    for (const Step& st : steps) {
        st.act();
        ASSERT_NE(voiceOf(0), nullptr) << st.what;
        ASSERT_NE(voiceOf(1), nullptr) << st.what;
        EXPECT_EQ(voiceOf(0)->mState, st.state0) << st.what;
        EXPECT_EQ(voiceOf(1)->mState, st.state1) << st.what;
    }
    // Paused, the ring keeps its place: nothing is fed or lost.
    command(0, sSound::MODE_PAUSE);
    const uint32_t decoded = voiceOf(0)->mDecodedPosition;
    frames(30);
    EXPECT_EQ(voiceOf(0)->mDecodedPosition, decoded);
    command(0, sSound::MODE_RESUME);
    // A stop that follows the chain ends both.
    command(0, sSound::MODE_STOP, 0, 1);
    EXPECT_TRUE(untilIdle(0, 10));
    EXPECT_TRUE(untilIdle(1, 10));
}

TEST_F(StreamVoices, APauseOfTheMainSystemHoldsTheMusicWhereItWas) {
    Decoded d;
    rSoundStreamRequest* t = oneStream(2, 100000, 0, 100000, &d);
    ASSERT_NE(t, nullptr);
    watch = 0;
    recording = true;
    snd->requestStream(t, 0, 0);
    ASSERT_TRUE(untilPlaying(0));
    SV* v = playing(0);
    frames(100);
    const size_t pausedAt = mixed.size() / 6;
    main->mPause = true;
    snd->requestStream(t, 0, 1);   // dropped with the frame's commands
    frames(50);
    EXPECT_TRUE(snd->isSuspended());
    EXPECT_EQ(v->mState, sSound::Voice::PAUSED);
    EXPECT_EQ(peak(0, pausedAt, mixed.size() / 6), 0.0f);
    const size_t resumedAt = mixed.size() / 6;
    main->mPause = false;
    frames(200);
    recording = false;
    EXPECT_EQ(playing(0), v);
    uint32_t voices = 0;
    for (uint32_t i = 0; i < snd->getStreamVoiceNum(); ++i) voices += snd->getStreamVoice(i)->isBusy();
    EXPECT_EQ(voices, 1u);
    // Heard without the pause, it is the decode from its start on.
    mixed.erase(mixed.begin() + std::ptrdiff_t(pausedAt * 6), mixed.begin() + std::ptrdiff_t(resumedAt * 6));
    const Heard h = compare(d, 290 * 480, 0, 0, 100000);
    EXPECT_EQ(h.frames, 290u * 480u);
    EXPECT_EQ(h.firstWrong, ~0u) << "worst " << h.worst;
}

// The mixer counts a buffer's end after its slot could have been refilled
// (its callbacks held, the stream thread's pass in between): the frames
// counted are those of the buffer that played, and the play position is
// the frames heard laid round the loop. Slot counts differ at the loop
// (16384 four times, then 4464 into the first slot, ...), so a refilled
// slot's count shows.
TEST_F(StreamVoices, ABufferEndCountedAfterTheStreamThreadsPassCountsTheFramesThatPlayed) {
    constexpr int32_t kLoopStart = 20000, kLoopEnd = 70000;
    rSoundStreamRequest* t = oneStream(2, 150000, kLoopStart, kLoopEnd, nullptr);
    ASSERT_NE(t, nullptr);
    snd->requestStream(t, 0, 0);
    ASSERT_TRUE(untilPlaying(0));
    SV* v = playing(0);
    ASSERT_EQ(v->slotFrames(), 16384u);
    plat::audio::VoiceTrace tr{};
    ASSERT_TRUE(plat::audio::traceVoice(v->mpSource, &tr));
    ASSERT_TRUE(tr.started);
    ASSERT_EQ(v->getPlayedFrames(), 0u);
    // Frames heard from here on: one per frame mixed, the ring never runs dry.
    const uint64_t heard0 = tr.samplesPlayed, mixed0 = plat::audio::framesMixed();
    struct Release {
        ~Release() { plat::audio::holdCallbacks(false); }
    } release;
    for (uint32_t round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        plat::audio::holdCallbacks(true);
        ASSERT_TRUE(plat::audio::traceVoice(v->mpSource, &tr));
        const uint32_t queued = tr.buffersQueued;
        for (uint32_t q = 0; q < 200 && tr.buffersQueued == queued; ++q) {
            plat::audio::step(1);
            ASSERT_TRUE(plat::audio::traceVoice(v->mpSource, &tr));
        }
        ASSERT_EQ(tr.buffersQueued, queued - 1);
        snd->serviceStreams();
        plat::audio::holdCallbacks(false);
        snd->serviceStreams();
        snd->update();
        ASSERT_EQ(playing(0), v);
        const uint64_t heard = heard0 + plat::audio::framesMixed() - mixed0;
        ASSERT_TRUE(plat::audio::traceVoice(v->mpSource, &tr));
        EXPECT_EQ(uint64_t(v->getPlayedFrames()) + tr.samplesPlayed, heard);
        EXPECT_EQ(v->mPlayPosition, stitched(heard, 0, kLoopStart, kLoopEnd));
        EXPECT_EQ(v->getUncountedBuffers(), 4u);
    }
    snd->stopStreamImmediately(t, 0, -1);
    frames(1);
}

// ---- with the stream thread running ----

class StreamThreadRunning : public StreamVoices {
protected:
    // The thread sleeps on the injected clock: it polls as fast as it can.
    void SetUp() override {
        mScoped = std::make_unique<plat::ScopedClock>(&mClock);
        stopThread = false;
        StreamVoices::SetUp();
    }
    void TearDown() override {
        StreamVoices::TearDown();
        mScoped.reset();
    }
    // A frame without a pass of our own; the thread serves the streams.
    void liveFrame() {
        snd->update();
        plat::audio::step(1);
        std::this_thread::yield();
    }
    plat::ManualClock mClock;
    std::unique_ptr<plat::ScopedClock> mScoped;
};

TEST_F(StreamThreadRunning, VoiceCountChangesWhileTheThreadServesTheStreams) {
    ASSERT_NE(snd->getStreamThread(), nullptr);
    rSoundStreamRequest* t = oneStream(2, 100000, 0, 100000, nullptr, 9600, 1);
    ASSERT_NE(t, nullptr);
    for (uint32_t round = 0; round < 6; ++round) {
        const uint32_t n = round % 2 ? 4 : 8;
        snd->setStreamVoiceNum(n);
        ASSERT_EQ(snd->getStreamVoiceNum(), n);
        for (int32_t owner = 0; owner < int32_t(n); ++owner) snd->requestStream(t, 0, owner);
        uint32_t playingNow = 0;
        for (uint32_t f = 0; f < 200000 && playingNow < n; ++f) {
            liveFrame();
            playingNow = 0;
            for (uint32_t i = 0; i < n; ++i)
                if (snd->getStreamVoice(i)->mState == sSound::Voice::PLAYING) ++playingNow;
        }
        EXPECT_EQ(playingNow, n) << "round " << round;
        for (uint32_t f = 0; f < 10; ++f) liveFrame();
    }
    snd->setStreamVoiceNum(4);
    EXPECT_EQ(t->getStreamData(0)->getOpenCount(), 0u);
}

// The mixer's thread and the stream thread both running in their own time:
// buffer ends are counted while the stream thread feeds the next slots and
// the update thread stops and starts voices.
class StreamThreadsRunning : public StreamThreadRunning {
protected:
    void SetUp() override {
        steppedMixer = false;
        StreamThreadRunning::SetUp();
    }
    SV* voiceOfOwner(int32_t owner) {
        for (uint32_t i = 0; i < snd->getStreamVoiceNum(); ++i) {
            SV* v = snd->getStreamVoice(i);
            if (v->isBusy() && v->mOwner == owner) return v;
        }
        return nullptr;
    }
};

TEST_F(StreamThreadsRunning, FramesCountedWhileSlotsAreFedAreAlwaysWholeBuffers) {
    constexpr int32_t kLoopStart = 12000, kLoopEnd = 30000;
    rSoundStreamRequest* t = oneStream(6, 60000, kLoopStart, kLoopEnd, nullptr);
    ASSERT_NE(t, nullptr);
    // The frames counted after each whole buffer: slots of 5461 frames fed
    // up to the loop's end, then on from its start.
    std::set<uint32_t> whole = {0};
    std::vector<uint32_t> after;   // after k buffers
    after.push_back(0);
    for (uint32_t at = 0, sum = 0; after.size() < 400;) {
        const uint32_t n = std::min<uint32_t>(5461, uint32_t(kLoopEnd) - at);
        sum += n;
        at += n;
        if (at >= uint32_t(kLoopEnd)) at = uint32_t(kLoopStart);
        whole.insert(sum);
        after.push_back(sum);
    }
    constexpr int32_t kVoices = 8;
    snd->setStreamVoiceNum(kVoices);
    uint32_t wrong = 0, seen = 0;
    for (uint32_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (int32_t owner = 0; owner < kVoices; ++owner)
            if (round == 0 || owner % 2) snd->requestStream(t, 0, owner);
        // Until every voice has counted six buffers since it started.
        for (bool done = false; !done;) {
            snd->update();
            done = true;
            for (int32_t owner = 0; owner < kVoices; ++owner) {
                SV* v = voiceOfOwner(owner);
                const uint32_t p = v ? v->getPlayedFrames() : 0;
                ++seen;
                if (!whole.count(p) && wrong++ == 0) ADD_FAILURE() << "owner " << owner << " counted " << p;
                if (v) { EXPECT_LE(v->getUncountedBuffers(), SV::kSlots); }
                if (!v || v->mState != sSound::Voice::PLAYING || p < after[6]) done = false;
            }
            std::this_thread::yield();
        }
        // The odd owners stop, to start again in the next round.
        for (int32_t owner = 1; owner < kVoices; owner += 2) snd->stopStreamImmediately(t, 0, owner);
    }
    EXPECT_EQ(wrong, 0u) << "of " << seen;
    // The stream thread closes the decoders.
    snd->stopStreamImmediately(t, 0, -1);
    while (t->getStreamData(0)->getOpenCount() != 0) liveFrame();
}

TEST_F(StreamVoices, DamagedFilesPlayOrEndButNeverHang) {
    // Bytes of the coded audio changed, or the file cut short: the decoder's
    // errors end the stream or play through; the voice is always let go.
    const Bytes good = writeOgg(chordWave(2, 100000, 9600, {}));
    std::mt19937 rng(128);
    for (uint32_t run = 0; run < 16; ++run) {
        Bytes b = good;
        if (run % 4 == 3) {
            b.resize(b.size() / 2 + rng() % (b.size() / 3));
        } else {
            for (uint32_t e = 0; e < 1 + run; ++e) b[4000 + rng() % (b.size() - 4000)] ^= uint8_t(1u << (rng() % 8));
        }
        const std::string n = "snd\\damaged" + std::to_string(run);
        putNative(n + ".sngw", b);
        StqTable t;
        t.streams.push_back(streamOf(n, chordWave(2, 100000, 9600, {}), b, run % 2 ? 0 : -1, run % 2 ? 100000 : -1));
        StqRequest q = playRequest(0, 0);
        q.storageKind = run % 3 == 0 ? 1 : 0;
        t.requests.push_back(q);
        rSoundStreamRequest* table = loadTable(t, ("snd\\damaged_table" + std::to_string(run)).c_str());
        ASSERT_NE(table, nullptr) << run;
        snd->requestStream(table, 0, 0);
        frames(250);   // 2.5 s: the file's length and more
        snd->stopStream(table, 0, 0);
        EXPECT_TRUE(untilIdle(0, 12)) << run;
        EXPECT_EQ(table->getStreamData(0)->getOpenCount(), 0u) << run;
    }
}
