// The movie unit over a scripted source on a clock that moves only when
// the test says so: opening and pre-rolling, frames shown on time, pause
// and resume, stop, seek, a looping rewind, lost and late frames, audio
// started at its first time, the statuses that refuse events, every reader
// failure back to status 0, and the stream the reader reads through.
#include "content/ShaderWriter.h"
#include "content/SystemShaderTable.h"
#include "engine/app/sMain.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/core/KxStream.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/rShader2.h"
#include "engine/sound/SoundTest.h"
#include "engine/sound/rMovie.h"
#include "engine/sound/sSound.h"
#include "engine/sound/sSoundVoice.h"
#include "engine/sound/uMovie.h"
#include "platform/audio/Trace.h"
#include "platform/media/MediaTest.h"
#include "tests/engine/render/RenderFixture.h"
#include "tests/support/SamplePrograms.h"
#include "tests/support/ShaderTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace pm = plat::media;

namespace {

// Small enough to check by hand: 128 bytes of Y and 32 each of V and U, 192 bytes a picture. Both
// sizes are even because the chroma planes are half as wide and half as high.
constexpr uint32_t kW = 16, kH = 8;
constexpr uint32_t kStepMs = 40;

// Time moves only when the test advances it; a sleep on it lets the other
// threads run for a moment of real time.
class StillClock final : public plat::ClockSource {
public:
    // Called from the player's threads as well as the test's, which is why the counter is atomic.
    uint64_t monotonicNs() override { return mNs.load(); }
    int64_t wallSeconds() override { return 1767225600; }
    // The requested length is ignored and the clock does not move, so a thread that waits for a
    // time must look at the clock again after each sleep.
    void sleepNs(uint64_t) override { std::this_thread::sleep_for(std::chrono::microseconds(100)); }
    void advanceMs(uint32_t ms) { mNs += uint64_t(ms) * 1000000u; }

private:
    // Starts at one second and not at zero, so a time of 0 never comes from this clock.
    std::atomic<uint64_t> mNs{uint64_t(1000) * 1000000u};
};

// Frame k of a clip: Y = k + 1, V = 100 + k, U = 150 + k (YV12 order).
std::vector<uint8_t> picture(uint32_t k) {
    std::vector<uint8_t> b(kW * kH * 3 / 2);
    // The planes lie at offsets 0, 128 and 160. Each holds a single value derived from k, so one
    // byte read back from a texture tells both the frame and the plane.
    std::memset(b.data(), int(k + 1), kW * kH);
    std::memset(b.data() + kW * kH, int(100 + k), kW * kH / 4);
    std::memset(b.data() + kW * kH * 5 / 4, int(150 + k), kW * kH / 4);
    return b;
}

// Builds a script with one video output on stream 1. Times are in units of 100 ns, so frame 3
// starts at 3 x 40 x 10000 = 1200000. The width and height change only the declared format; the
// pictures stay 16 x 8, which is enough for tests where the format is refused.
pm::Script clip(uint32_t frames, uint32_t width = kW, uint32_t height = kH) {
    pm::Script s;
    pm::ScriptOutput video;
    video.stream = 1;
    video.formats = {pm::videoFormat(width, height, kStepMs * 10000)};
    s.outputs.push_back(video);
    for (uint32_t k = 0; k < frames; ++k) {
        pm::ScriptSample f;
        f.stream = 1;
        f.time = uint64_t(k) * kStepMs * 10000;
        f.duration = kStepMs * 10000;
        f.data = picture(k);
        s.samples.push_back(f);
    }
    // The clip lasts until the end of its last frame: 20 frames give 800 ms.
    s.duration = uint64_t(frames) * kStepMs * 10000;
    return s;
}

template <class F>
bool waitFor(F done) {
    // Polls in real time, for at least ten seconds (20000 x 500 microseconds), because the
    // player's threads run whether or not the still clock moves. A condition that never comes true
    // ends in false and not in a hang.
    for (int i = 0; i < 20000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return done();
}

// Joins a movie unit, a scripted reader and the still clock. Tests install a script with use(),
// bring the unit to ready with open(), then move time with run() or by hand and call update(),
// which lets the decoder finish before the unit moves.
struct Movie : RenderFixture {
    StillClock clock;
    std::unique_ptr<plat::ScopedClock> scoped;
    std::unique_ptr<uMovie> unit;
    rMovie* movie = nullptr;
    pm::Script script;

    void onEnter() override {
        RenderFixture::onEnter();
        make();
        // Faults and trace are shared state of the scripted reader, so a fault armed by an earlier
        // test would otherwise strike in this one.
        pm::clearFaults();
        pm::clearTrace();
        // The clock is in place before the unit exists and is removed after the unit is gone, so a
        // player never sees time jump between two clocks.
        scoped.reset(new plat::ScopedClock(&clock));
        unit.reset(new uMovie);
        movie = new rMovie;
        // The content does not matter, since what is played comes from the installed script; the
        // resource only needs some data.
        const char bytes[] = "a movie file's head";
        ASSERT_TRUE(movie->setData(bytes, sizeof bytes));
    }
    void TearDown() override {
        // The unit goes first because its player may still be using the movie, the script and the
        // clock.
        unit.reset();
        if (movie) movie->release();
        pm::installScript(nullptr);
        pm::clearFaults();
        scoped.reset();
        RenderFixture::TearDown();
    }
    void use(const pm::Script& s) {
        // The reader is given a pointer to the script, so the fixture keeps its own copy; a script
        // passed as a temporary, as in use(clip(20)), would be gone by the time it is read.
        script = s;
        pm::installScript(&script);
    }
    uMovie::Player* player() const { return unit->getPlayer(); }
    // The decoder has filled its ring, reached the end, or given up.
    bool settle() {
        // Waits until the decoder can do no more at the current clock time. Without it the result
        // of an update would depend on how far the decoder thread had happened to get.
        return waitFor([&] {
            uMovie::Player* p = player();
            if (!p) return true;
            const uint32_t s = p->getState();
            if (s == uMovie::Player::CLOSED) return true;
            // In these states the player still has work under way, so the frame count is not final
            // yet.
            if (s == uMovie::Player::PREROLLING || s == uMovie::Player::PAUSE_REQUESTED ||
                s == uMovie::Player::OPEN_REQUESTED || s == uMovie::Player::CLOSE_REQUESTED)
                return false;
            if (p->getWaitingFrames() == uMovie::Player::kSlots || p->isEndOfStream()) return true;
            // Waiting for the voice to take more.
            sSound* snd = ISound();
            // With sound, the decoder can stop short of a full ring because the voice accepts no
            // more blocks. Without this case each such update would wait out the ten seconds.
            return p->hasAudio() && snd && !snd->canSubmitPcm(p->getOwner());
        });
    }
    void update() {
        // The result is not checked: if the decoder is stuck, the unit moves anyway and the test
        // fails on what it shows.
        settle();
        unit->move();
    }
    // "Movie", then the updates up to the ready status.
    void open() {
        // An ASSERT here leaves only this helper and not the test, so tests that need the ready
        // status check it again themselves.
        ASSERT_TRUE(unit->setMovie(movie));
        EXPECT_EQ(unit->mStatus, uint32_t(uMovie::ST_LOAD));
        unit->move();
        ASSERT_EQ(unit->mStatus, uint32_t(uMovie::ST_OPENING));
        // A closed player also ends the wait, so a failed opening is reported at once and not
        // after the timeout.
        ASSERT_TRUE(waitFor([&] { return unit->getPlayerState() == uMovie::Player::READY ||
                                         unit->getPlayerState() == uMovie::Player::CLOSED; }));
        // The player changes state by itself, but the unit takes over the new state only in
        // move().
        unit->move();
    }
    // The first Y byte of the picture on screen.
    int shown() {
        // Frame k reads as k + 1, and -1 means that there is no texture or that it could not be
        // locked.
        nDraw::Texture* y = unit->getPlane(unit->getRingIndex(), 0);
        if (!y) return -1;
        const nDraw::Texture::LockInfo l = y->lock(0, 0, nullptr);
        const int v = l.pData ? static_cast<const uint8_t*>(l.pData)[0] : -1;
        y->unlock(0);
        return v;
    }
    int plane(uint32_t p) {
        nDraw::Texture* t = unit->getPlane(unit->getRingIndex(), p);
        const nDraw::Texture::LockInfo l = t ? t->lock(0, 0, nullptr) : nDraw::Texture::LockInfo{nullptr, 0, 0};
        // Reads the second byte of the second row, so a plane copied with the wrong row pitch is
        // likely to show up as well.
        const int v = l.pData ? static_cast<const uint8_t*>(l.pData)[l.RowPitch + 1] : -1;
        if (t) t->unlock(0);
        return v;
    }
    // Updates every millisecond for ms; what was shown after each.
    std::vector<int> run(uint32_t ms) {
        // Entry i is the picture after i + 1 milliseconds, which is why the tests compare seen[t -
        // 1] with the time t.
        std::vector<int> seen;
        for (uint32_t i = 0; i < ms; ++i) {
            clock.advanceMs(1);
            update();
            seen.push_back(shown());
        }
        return seen;
    }
    bool traced(const char* part) const {
        for (const std::string& l : pm::trace())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// The frame k is shown from the first update after k x 40 ms (frame 0
// from the first after "Play").
int expectedAt(uint32_t t) { return int((t + kStepMs - 1) / kStepMs); }

TEST_F(Movie, OpensPrerollsAndShowsEachFrameOnTime) {
    use(clip(20));
    open();
    ASSERT_EQ(unit->mStatus, uint32_t(uMovie::ST_READY));
    EXPECT_EQ(unit->mVideoWidth, kW);
    EXPECT_EQ(unit->mVideoHeight, kH);
    // A sample duration of 40 ms is 25 frames a second, and 20 such frames last 0.8 s.
    EXPECT_FLOAT_EQ(unit->mVideoFrameRate, 25.0f);
    EXPECT_FLOAT_EQ(unit->mClipDuration, 0.8f);
    EXPECT_EQ(unit->mAudioChannels, 0u);
    EXPECT_EQ(unit->mDrawFrame, -1);
    // The ring is full at 16 of the clip's 20 frames, so the decoder has to stop and go on once
    // playing frees a slot.
    EXPECT_EQ(player()->getWaitingFrames(), 16u);   // pre-rolled
    for (uint32_t s = 0; s < 3; ++s)
        for (uint32_t p = 0; p < 3; ++p) {
            nDraw::Texture* t = unit->getPlane(s, p);
            ASSERT_NE(t, nullptr);
            // Plane 0 is the full-width Y plane; planes 1 and 2 are the half-width U and V planes.
            EXPECT_EQ(t->getWidth(), p ? kW / 2 : kW);
            EXPECT_EQ(t->Format, 18u);
        }

    unit->play();
    EXPECT_EQ(unit->mStatus, uint32_t(uMovie::ST_PLAYING));
    // The counter leaves -1 as soon as play is called, before a picture has been uploaded.
    EXPECT_EQ(unit->mDrawFrame, 0);
    update();   // the first fetch starts the clock
    EXPECT_FALSE(unit->isUploaded());
    const std::vector<int> seen = run(400);
    for (uint32_t t = 1; t <= 400; ++t) ASSERT_EQ(seen[t - 1], expectedAt(t)) << "at " << t << " ms";
    // At 400 ms frame 9 is on screen. The textures hold U in plane 1 and V in plane 2, the reverse
    // of the order in the sample, so a missed swap would give 109 here.
    EXPECT_EQ(plane(1), 150 + 9);   // U: the sample's third plane (YV12 order)
    EXPECT_EQ(plane(2), 100 + 9);
    // Counts the pictures shown so far, frames 0 to 9.
    EXPECT_EQ(unit->mDrawFrame, 10);
    EXPECT_FALSE(unit->mDelayVideo);
}

TEST_F(Movie, PauseResumeStopAndPlayAgainFromTheStart) {
    use(clip(20));
    open();
    unit->play();
    update();
    run(100);   // frame 2 on screen
    ASSERT_EQ(shown(), 3);
    // Pausing takes two steps: the call only asks for it, and the next update finds the player
    // paused.
    unit->pause();
    EXPECT_EQ(unit->mStatus, uint32_t(uMovie::ST_PAUSING));
    update();
    EXPECT_EQ(unit->mStatus, uint32_t(uMovie::ST_PAUSED));
    EXPECT_EQ(unit->getPlayerState(), uint32_t(uMovie::Player::PAUSED));
    // Half a second passes on the clock while paused. It must neither change the picture nor count
    // as lateness after resuming.
    clock.advanceMs(500);
    update();
    EXPECT_EQ(shown(), 3);
    unit->play();   // at 600 ms: everything is 500 ms later
    EXPECT_EQ(unit->mStatus, uint32_t(uMovie::ST_PLAYING));
    const std::vector<int> seen = run(100);
    // The clock stands 601 ms after the start on the first pass, less the 500 ms of pause: 101 ms,
    // still frame 2. Frame 3 follows at 121 ms of playing time.
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(seen[i], expectedAt(601 + i - 500)) << "at " << 601 + i << " ms";

    unit->stop();
    EXPECT_EQ(unit->mStatus, uint32_t(uMovie::ST_STOPPING));
    update();
    EXPECT_EQ(unit->mStatus, uint32_t(uMovie::ST_STOPPED));
    // Playing from stopped starts over at frame 0 with a new time base, whereas playing from
    // paused went on where it was.
    unit->play();
    update();
    const std::vector<int> again = run(100);
    for (uint32_t t = 1; t <= 100; ++t) ASSERT_EQ(again[t - 1], expectedAt(t)) << "again at " << t << " ms";
}

TEST_F(Movie, SeekStartsAtTheSeekTime) {
    use(clip(20));
    open();
    // In seconds: 0.4 becomes 4000000 units of 100 ns in the SetRange call checked below.
    unit->mSeekTime = 0.4f;
    unit->seek();
    EXPECT_EQ(unit->mStatus, uint32_t(uMovie::ST_SEEKING));
    update();
    EXPECT_EQ(unit->mStatus, uint32_t(uMovie::ST_SEEKED));
    EXPECT_TRUE(traced("SetRange(4000000, 0)"));
    unit->play();
    update();
    const std::vector<int> seen = run(200);
    // Frame 10 starts at 400 ms, so 1 ms after play the Y value is 10 + 1 = 11, and the time until
    // the next frame counts from the seek point.
    for (uint32_t t = 1; t <= 200; ++t) ASSERT_EQ(seen[t - 1], 10 + expectedAt(t)) << "at " << t << " ms";
}

TEST_F(Movie, TheEndOfAClipStopsItAndPlayStartsItAgain) {
    use(clip(4));
    open();
    unit->play();
    update();
    // One millisecond short of the end, so the next update is the one that has to notice it.
    run(159);
    EXPECT_EQ(shown(), 4);
    EXPECT_EQ(unit->mStatus, uint32_t(uMovie::ST_PLAYING));
    // The end is the last frame's start plus its duration, 120 + 40 ms, so the last picture gets
    // its full time on screen.
    run(1);   // the last sample ends at 160 ms
    EXPECT_EQ(unit->mStatus, uint32_t(uMovie::ST_STOPPING));
    update();
    EXPECT_EQ(unit->mStatus, uint32_t(uMovie::ST_STOPPED));
    unit->play();
    update();
    const std::vector<int> seen = run(100);
    for (uint32_t t = 1; t <= 100; ++t) ASSERT_EQ(seen[t - 1], expectedAt(t)) << "at " << t << " ms";
}

TEST_F(Movie, ALoopingClipRewindsWithoutAGap) {
    unit->mLoop = true;
    use(clip(5));
    open();
    unit->play();
    update();
    const std::vector<int> seen = run(600);
    // Three rounds of 200 ms. At 200 ms the value is 5, the last frame; at 201 ms expectedAt gives
    // 6, and (6 - 1) % 5 + 1 = 1 is the first frame again, with no extra millisecond between
    // rounds.
    for (uint32_t t = 1; t <= 600; ++t)
        ASSERT_EQ(seen[t - 1], (expectedAt(t) - 1) % 5 + 1) << "at " << t << " ms";
    EXPECT_TRUE(traced("SetRange(0, 0)"));
    EXPECT_EQ(unit->mStatus, uint32_t(uMovie::ST_PLAYING));
}

TEST_F(Movie, LostAndShortFramesAreSkippedInTheSameUpdate) {
    pm::Script s = clip(10);
    s.samples[3].flags |= pm::WM_SF_DATALOSS;
    // Only 128 of the 192 bytes are left, enough for the Y plane but not for V and U.
    s.samples[6].data.resize(kW * kH);   // shorter than its planes
    use(s);
    open();
    unit->play();
    update();
    // Stops at frame 8, before the end of the ten-frame clip could change the status.
    const std::vector<int> seen = run(360);
    for (uint32_t t = 1; t <= 360; ++t) {
        int want = expectedAt(t);
        // Values are one above the frame number, so 4 stands for frame 3. A skipped frame must not
        // shift later ones: frame 4 still appears at 161 ms.
        if (want == 4) want = 3;   // frame 3 lost: frame 2 stays
        if (want == 7) want = 6;
        ASSERT_EQ(seen[t - 1], want) << "at " << t << " ms";
    }
}

TEST_F(Movie, LateFramesAreSkippedAtMostEightAnUpdate) {
    use(clip(30));
    open();
    unit->play();
    update();
    // Shows frame 0 and leaves frame 1 waiting, which sets up the late case.
    run(1);
    ASSERT_EQ(shown(), 1);
    // At 1001 ms frame 25 would be due, far more than a single update may catch up on.
    clock.advanceMs(1000);
    update();
    EXPECT_EQ(shown(), 2);   // the frame pending since the last update
    EXPECT_TRUE(unit->mDelayVideo);
    // A negative wait means that the next frame's time has already passed.
    EXPECT_LT(unit->getWait(), 0);
    update();
    EXPECT_EQ(shown(), 10);   // frames 2 to 8 skipped, frame 9 shown
    update();
    // Again eight frames are taken: 10 to 16 are skipped and 17 is shown, whose value is 18.
    EXPECT_EQ(shown(), 18);
}

TEST_F(Movie, PresentationModeShowsTheNextFrameEveryUpdate) {
    unit->mPresentationMode = 1;
    use(clip(20));
    open();
    unit->play();
    update();
    const std::vector<int> seen = run(12);
    // The clock moves only 12 ms in all, less than one frame's time, and still each update brings
    // a new picture, so timestamps play no part in this mode.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(seen[size_t(i)], i + 1);
}

TEST_F(Movie, EventsInTheWrongStatusDoNothing) {
    use(clip(20));
    open();
    KxPropertyList list;
    unit->createPropertyList(&list);
    const uint32_t statuses[] = {uMovie::ST_NONE,     uMovie::ST_LOAD,     uMovie::ST_OPENING, uMovie::ST_PAUSING,
                                 uMovie::ST_STOPPING, uMovie::ST_SHUTDOWN, uMovie::ST_SEEKING};
    for (uint32_t st : statuses) {
        // The status is written straight into the unit while the real player stays ready, so a
        // refusal can only come from the status check.
        unit->mStatus = st;
        list.findByName("Play")->fireEvent();
        EXPECT_EQ(unit->mStatus, st);
        EXPECT_EQ(unit->mDrawFrame, -1) << st;
    }
    // Back to the status that matches the player, to show that the same event does work once it is
    // allowed.
    unit->mStatus = uMovie::ST_READY;
    list.findByName("Play")->fireEvent();
    ASSERT_EQ(unit->mStatus, uint32_t(uMovie::ST_PLAYING));
    // "Movie" is refused while playing.
    rMovie* other = new rMovie;
    EXPECT_FALSE(unit->setMovie(other));
    EXPECT_EQ(unit->mStatus, uint32_t(uMovie::ST_PLAYING));
    EXPECT_EQ(unit->getMovie(), movie);
    // A refused movie must not gain a reference, or the release below would leave it alive.
    EXPECT_EQ(other->getRefCount(), 1);
    other->release();
    // The debug page reads the player.
    EXPECT_EQ(list.findByName("PlayerStatus")->getU32(), unit->getPlayerState());
    EXPECT_EQ(list.findByName("PlayerStatus")->mFlags, 131);
    // Writes through the property list have to reach the running player and not just the unit.
    list.findByName("Volume")->setU32(64);
    EXPECT_EQ(player()->mVolume, 64u);
    list.findByName("Category")->setU32(3);
    EXPECT_EQ(player()->mCategory, 3u);

    // "ShutDown" closes the player; the unit is back at status 0.
    list.findByName("ShutDown")->fireEvent();
    EXPECT_EQ(unit->mStatus, uint32_t(uMovie::ST_SHUTDOWN));
    // The event only asks for closing. The player closes on its own, and the unit drops it and
    // clears its fields in the next move().
    ASSERT_TRUE(waitFor([&] { return unit->getPlayerState() == uMovie::Player::CLOSED; }));
    unit->move();
    EXPECT_EQ(unit->mStatus, uint32_t(uMovie::ST_NONE));
    EXPECT_EQ(player(), nullptr);
    EXPECT_EQ(unit->getMovie(), nullptr);
    EXPECT_EQ(unit->mDrawFrame, -1);
    EXPECT_EQ(unit->mVideoWidth, 0u);
    // Nothing the scripted reader handed out is still referenced after the player has closed.
    EXPECT_EQ(pm::liveObjects(), 0u);
}

TEST_F(Movie, EveryReaderFailureEndsAtStatusZero) {
    // Each row breaks opening or pre-rolling in one way: by the shape of the script, by failing
    // the nth call of a named function, or by a movie whose path leads nowhere. GetNextSample
    // fails on its third call, so some samples have already been delivered by then.
    struct Case {
        const char* what;
        std::function<void(pm::Script&)> shape;   // none: no script at all
        const char* fail;
        uint32_t nth;
        bool fromFile;
    };
    // The inner lambda copies w and h, because it is called long after the outer one has returned.
    auto yuv = [](uint32_t w, uint32_t h) { return [w, h](pm::Script& s) { s = clip(20, w, h); }; };
    const Case cases[] = {
        {"no decoder", nullptr, nullptr, 0, false},
        {"OpenStream", yuv(kW, kH), "OpenStream", 1, false},
        {"GetOutputCount", yuv(kW, kH), "GetOutputCount", 1, false},
        {"no YV12 output", [](pm::Script& s) { s = clip(4); s.outputs[0].formats = {pm::videoFormat(kW, kH, 400000, pm::MEDIASUBTYPE_IYUV)}; }, nullptr, 0, false},
        {"temporal compression", [](pm::Script& s) { s = clip(4); s.outputs[0].formats = {pm::videoFormat(kW, kH, 400000, pm::MEDIASUBTYPE_YV12, true)}; }, nullptr, 0, false},
        {"odd width", yuv(kW - 1, kH), nullptr, 0, false},
        {"odd height", yuv(kW, kH + 1), nullptr, 0, false},
        {"VideoSampleDurations", yuv(kW, kH), "SetOutputSetting:VideoSampleDurations", 1, false},
        {"SetReadStreamSamples", yuv(kW, kH), "SetReadStreamSamples", 1, false},
        {"SetRange", yuv(kW, kH), "SetRange", 1, false},
        {"GetNextSample", yuv(kW, kH), "GetNextSample", 3, false},
        {"a movie file that cannot be opened", yuv(kW, kH), nullptr, 0, true},
    };
    // The same unit goes through all the rows, so each also shows that the failure before it left
    // the unit ready for another movie.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pm::clearFaults();
        pm::Script s;
        if (c.shape) {
            c.shape(s);
            use(s);
        } else {
            pm::installScript(nullptr);
        }
        if (c.fail) pm::failCall(c.fail, c.nth);
        rMovie* m = movie;
        rMovie fileMovie;
        // A path instead of data makes the reader open a file, and the folder does not exist.
        if (c.fromFile) {
            fileMovie.setFilePath("no-such-folder/clip.wmv");
            fileMovie.addRef();   // the unit's references come and go; this one stays
            m = &fileMovie;
        }
        ASSERT_TRUE(unit->setMovie(m));
        unit->move();
        // The helper open() would also accept a ready player; here only a closed one is right.
        ASSERT_TRUE(waitFor([&] { return unit->getPlayerState() == uMovie::Player::CLOSED; }));
        unit->move();
        EXPECT_EQ(unit->mStatus, uint32_t(uMovie::ST_NONE));
        EXPECT_EQ(player(), nullptr);
        EXPECT_EQ(unit->mDrawFrame, -1);
        EXPECT_EQ(pm::liveObjects(), 0u);
        // One reference from construction and one added above, so the unit has given back its own.
        if (c.fromFile) { EXPECT_EQ(fileMovie.getRefCount(), 2); }
    }
    // The unit took and returned a reference to this movie for each row that used it.
    EXPECT_EQ(movie->getRefCount(), 1);
}

// Unusable audio must not stop the movie: in each row the unit still gets ready and shows frames,
// and only the reported channels and sample rate tell whether sound was accepted.
TEST_F(Movie, AudioIsOptionalAndItsFormatIsChecked) {
    struct Case {
        const char* what;
        pm::MediaType format;
        const char* fail;
        bool enabled;
        uint32_t channels;   // what the unit reports: 0 for none
    };
    const Case cases[] = {
        {"48 kHz PCM", pm::audioFormat(2, 48000, 16), nullptr, true, 2},
        {"44.1 kHz", pm::audioFormat(2, 44100, 16), nullptr, true, 0},
        {"8 bits", pm::audioFormat(2, 48000, 8), nullptr, true, 0},
        {"not PCM", pm::audioFormat(2, 48000, 16, 0x161), nullptr, true, 0},
        {"speaker setting refused", pm::audioFormat(2, 48000, 16), "SetOutputSetting:SpeakerConfig", true, 0},
        {"audio switched off", pm::audioFormat(2, 48000, 16), nullptr, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pm::clearFaults();
        pm::clearTrace();
        pm::Script s = clip(20);
        pm::ScriptOutput audio;
        audio.stream = 2;
        audio.formats = {c.format};
        s.outputs.push_back(audio);
        use(s);
        if (c.fail) pm::failCall(c.fail);
        // Set ahead of open() because the audio output is chosen while the movie opens.
        unit->mAudioEnable = c.enabled;
        open();
        ASSERT_EQ(unit->mStatus, uint32_t(uMovie::ST_READY));
        EXPECT_EQ(unit->mAudioChannels, c.channels);
        EXPECT_EQ(unit->mAudioSampleRate, c.channels ? 48000u : 0u);
        // Discrete output is requested before the format is judged, so the trace shows it for
        // refused formats too, and it is missing only when audio is switched off.
        EXPECT_EQ(traced("EnableDiscreteOutput"), c.enabled);
        unit->play();
        update();
        const std::vector<int> seen = run(50);
        EXPECT_EQ(seen.back(), expectedAt(50));   // plays on the clock alone
        // Brings the unit to stopped, a status in which the next row's movie is accepted.
        unit->stop();
        update();
    }
}

// ---- drawing into the render target ----

// The unit's draw recorded through a real draw context, with a program for
// every key it asks for.
struct MovieDraw : Movie {
    std::unique_ptr<sShader2> shaders;
    std::vector<uint32_t> misses = std::vector<uint32_t>(8192);
    rTexture* target = nullptr;
    void onEnter() override {
        Movie::onEnter();
        shaders.reset(new sShader2(nullptr, makeShaderTable(content::systemShaderTable(), content::kSystemRendererId)));
        target = new rTexture;
        target->setTexture(nDraw::Texture::createEx(64, 32, 1, 1, 39, 2, 0, nullptr, nullptr));
        ASSERT_NE(target->getTexture(), nullptr);
        unit->setRenderTarget(target);
    }
    void TearDown() override {
        // The unit is destroyed before the target it draws into and the shaders it draws with. The
        // base class resets it again, which does nothing to an empty pointer.
        unit.reset();
        if (target) target->release();
        shaders.reset();
        Movie::TearDown();
    }
    // Learns the programs (keeping the techniques asked for), then draws
    // the unit once more with the trace cleared.
    std::vector<sShader2::MissRequest> requests = std::vector<sShader2::MissRequest>(64);
    std::set<std::pair<uint32_t, uint32_t>> asked;   // technique, pass
    void drawn() {
        // Recorded twice: the first time to find out which programs are missing, the second time
        // with them in place so that the draws really happen.
        const auto body = [&](cDraw& d) { unit->draw(&d); };
        shaders->recordMisses(misses.data(), uint32_t(misses.size()));
        shaders->recordMissRequests(requests.data());
        recordFrame(body);
        const size_t n = std::min<size_t>(shaders->getMissCount(), requests.size());
        // A set, because the same key can be missed more than once but needs only one program.
        std::set<uint32_t> keys(misses.begin(), misses.begin() + n);
        asked.clear();
        for (size_t i = 0; i < n; ++i) asked.insert({requests[i].mTechnique, requests[i].mPass});
        // Recording stops here, so the second drawing leaves the collected techniques alone.
        shaders->recordMisses(nullptr, 0);
        shaders->recordMissRequests(nullptr);
        std::vector<content::SpkgProgram> programs;
        for (uint32_t k : keys) {
            content::SpkgProgram p;
            p.key = k;
            p.vsCode = content::shaderCode(0xFFFE0300);
            p.psCode = content::shaderCode(0xFFFF0300);
            p.layouts[0] = shobj::kScreenQuadFormat;
            programs.push_back(p);
        }
        if (!programs.empty()) pushPrograms(*shaders, programs);
        // The lines counted by the tests then belong to the second recording only.
        plat::gfx::clearTrace();
        recordFrame(body);
    }
};

TEST_F(MovieDraw, TheFrameIsAStripOverTheTargetAndPausedKeepsIt) {
    use(clip(20));
    open();
    // Ready: the target is cleared and nothing drawn.
    drawn();
    EXPECT_EQ(lines("Clear(").size(), 1u);
    EXPECT_EQ(lines("DrawPrimitive(").size(), 0u);

    unit->play();
    update();
    // Frame 1 is due at 40 ms and taken at 41, so this ends on the very update that uploads a
    // picture.
    run(41);   // frame 1 uploaded
    ASSERT_TRUE(unit->isUploaded());
    drawn();
    EXPECT_EQ(lines("Clear(").size(), 1u);
    const auto draws = lines("DrawPrimitive(");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(has(draws[0], "type 5 count 2 ")) << draws[0];   // a four-corner strip
    // The movie technique (its table index), pass 0.
    EXPECT_EQ(asked, (std::set<std::pair<uint32_t, uint32_t>>{{shaderIndex(0xA583B8BDu), 0u}}));

    // Paused: the last picture stays, neither cleared nor drawn again.
    unit->pause();
    update();
    ASSERT_EQ(unit->mStatus, uint32_t(uMovie::ST_PAUSED));
    drawn();
    EXPECT_EQ(lines("Clear(").size(), 0u);
    EXPECT_EQ(lines("DrawPrimitive(").size(), 0u);

    // Stopped: cleared to black.
    unit->stop();
    update();
    drawn();
    EXPECT_EQ(lines("Clear(").size(), 1u);
    EXPECT_EQ(lines("DrawPrimitive(").size(), 0u);
}

// ---- with the sound system ----

struct MovieSound : Movie {
    std::unique_ptr<sSound> snd;
    // Derived fixtures override this to send the sound elsewhere; it is read before the sound
    // system is built.
    virtual std::string output() { return "null"; }
    void onEnter() override {
        setenv("QD7_AUDIO_OUT", output().c_str(), 1);
        setenv("QD7_AUDIO_CHANNELS", "6", 1);
        // The mixer now advances only when a test calls step(), just as the movie's clock advances
        // only when told to.
        plat::audio::setStepped(true);
        Movie::onEnter();
        snd.reset(new sSound);
        ASSERT_TRUE(snd->isEngineReady());
        SoundQueueAccess::stopStreamThread(*snd);
    }
    void TearDown() override {
        // The player feeds the sound system's voice, so it has to be gone before the sound system
        // is. The environment is restored last, when nothing uses it any more.
        unit.reset();
        snd.reset();
        plat::audio::setStepped(false);
        unsetenv("QD7_AUDIO_OUT");
        unsetenv("QD7_AUDIO_CHANNELS");
        Movie::TearDown();
    }
    // A clip with 10 ms blocks of stereo audio from firstMs to lastMs.
    static pm::Script withAudio(uint32_t frames, uint32_t firstMs, uint32_t lastMs) {
        pm::Script s = clip(frames);
        pm::ScriptOutput audio;
        audio.stream = 2;
        audio.formats = {pm::audioFormat(2, 48000, 16)};
        s.outputs.push_back(audio);
        std::vector<pm::ScriptSample> all;
        for (const pm::ScriptSample& v : s.samples) all.push_back(v);
        // Both ends are included, so equal times give a single block.
        for (uint32_t t = firstMs; t <= lastMs; t += 10) {
            pm::ScriptSample a;
            a.stream = 2;
            a.time = uint64_t(t) * 10000;
            a.duration = 100000;
            // 480 frames of two 16-bit channels, 1920 bytes, are 10 ms at 48 kHz.
            a.data.assign(480 * 4, 0x11);
            all.push_back(a);
        }
        // The reader delivers samples in list order, so they are sorted by time. The sort is
        // stable and the video was added first, so a frame comes before an audio block of the same
        // time.
        std::stable_sort(all.begin(), all.end(), [](const pm::ScriptSample& a, const pm::ScriptSample& b) { return a.time < b.time; });
        s.samples = all;
        return s;
    }
};

TEST_F(MovieSound, TheVoiceStartsAtTheFirstAudioTime) {
    // One block, at 100 ms, so that starting the voice along with the video would be noticed.
    use(withAudio(20, 100, 100));
    open();
    ASSERT_EQ(unit->mAudioChannels, 2u);
    sSound::PcmVoice* voice = snd->getPcmVoice();
    ASSERT_NE(voice, nullptr);
    // The owner ties the voice to this player; blocks are submitted under it.
    EXPECT_EQ(voice->mOwner, player()->getOwner());
    unit->play();
    update();
    // The voice starts at the first fetch past the first audio time: the
    // unit fetches when its waiting frame is due, the one at 120 ms, which
    // it takes 1 ms after (it waits strictly longer than the frame's wait).
    uint32_t startedAt = 0;
    for (uint32_t ms = 1; ms <= 200 && !startedAt; ++ms) {
        run(1);
        if (voice->mState == sSound::Voice::PLAYING) startedAt = ms;
        if (ms <= 100) {
            EXPECT_FALSE(player()->isAudioStarted()) << ms;
        }
    }
    EXPECT_EQ(startedAt, 121u);
    EXPECT_TRUE(player()->isAudioStarted());
    EXPECT_FALSE(unit->isDelaySound());
    // The one block plays out: the voice runs dry and DelaySound stays set.
    plat::audio::step(20);
    run(1);
    EXPECT_TRUE(unit->isDelaySound());
    run(1);
    EXPECT_TRUE(unit->isDelaySound());
    // Pause stops the voice; it waits for the next first audio time.
    unit->pause();
    // The voice is idle as soon as pause is called, without waiting for an update as the unit's
    // own status does.
    EXPECT_EQ(uint32_t(voice->mState), uint32_t(sSound::Voice::IDLE));
    EXPECT_FALSE(player()->isAudioStarted());
}

// Into the WAV sink: 20 frames and 80 blocks of 10 ms audio, block k at
// +/-200 (k + 1) on its left and right channels. The mixer takes one 10 ms
// quantum every 10 ms of the clock, at the quantum's start.
struct MovieWav : MovieSound {
    std::string output() override { return "wav:" + std::string(dir) + "/movie.wav"; }
    // A different level for each block lets the recording show which block was playing when. The
    // largest, 200 x 80 = 16000 for block 79, still fits a 16-bit sample.
    static int16_t level(uint32_t block) { return int16_t(200 * (block + 1)); }
    static pm::Script clipWithSound() {
        pm::Script s = clip(20);
        pm::ScriptOutput audio;
        audio.stream = 2;
        audio.formats = {pm::audioFormat(2, 48000, 16)};
        s.outputs.push_back(audio);
        std::vector<pm::ScriptSample> all;
        for (uint32_t k = 0; k < 20; ++k) {
            all.push_back(s.samples[k]);
            // Frame k covers 40 ms and so gets blocks 4k to 4k + 3. For k = 2 these are blocks 8
            // to 11, from 80 to 110 ms, which keeps the list in time order without sorting.
            for (uint32_t b = 4 * k; b < 4 * k + 4; ++b) {
                pm::ScriptSample a;
                a.stream = 2;
                a.time = uint64_t(b) * 100000;
                a.duration = 100000;
                a.data.resize(480 * 4);
                for (uint32_t f = 0; f < 480; ++f) {
                    // Opposite signs make swapped or mixed-down channels show up.
                    const int16_t lr[2] = {level(b), int16_t(-level(b))};
                    std::memcpy(&a.data[f * 4], lr, 4);
                }
                all.push_back(a);
            }
        }
        s.samples = all;
        return s;
    }
};

TEST_F(MovieWav, PlaysOnTimeWithItsSound) {
    use(clipWithSound());
    open();
    ASSERT_EQ(unit->mStatus, uint32_t(uMovie::ST_READY));
    ASSERT_EQ(unit->mAudioChannels, 2u);
    unit->play();
    update();
    std::vector<int> seen;
    uint32_t dryAt = 0;
    // Goes 100 ms past the end of the clip, so the recording also shows that silence follows the
    // last block.
    for (uint32_t t = 1; t <= 900; ++t) {
        clock.advanceMs(1);
        update();
        seen.push_back(shown());
        if (!dryAt && unit->isDelaySound()) dryAt = t;
        // Steps at 1, 11, up to 891 ms: 90 quanta in all. It comes after the update, so the voice
        // started in the first millisecond is already running for quantum 0.
        if (t % 10 == 1) plat::audio::step(1);   // a device takes each quantum as it starts
    }
    for (uint32_t t = 1; t <= 800; ++t) ASSERT_EQ(seen[t - 1], expectedAt(t)) << "at " << t << " ms";
    EXPECT_EQ(unit->mStatus, uint32_t(uMovie::ST_STOPPED));
    // The voice runs dry only once the last block has been taken at 791 ms.
    EXPECT_EQ(dryAt, 792u);
    // The unit and then the sound system are shut down so that the file is finished before it is
    // read.
    unit.reset();
    snd.reset();

    // Read whole: byte by byte it costs seconds under the sanitizers.
    std::ifstream in(std::string(dir) + "/movie.wav", std::ios::binary | std::ios::ate);
    std::vector<uint8_t> b(in ? size_t(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
    // The plain WAV header takes 44 bytes, with the channel count at offset 22 and the data tag at
    // 36.
    ASSERT_GE(b.size(), 44u);
    ASSERT_EQ(std::memcmp(b.data() + 36, "data", 4), 0);
    uint16_t channels = 0;
    std::memcpy(&channels, &b[22], 2);
    ASSERT_EQ(channels, 6);
    // Six channels of two bytes make 12 bytes a frame.
    const size_t frames = (b.size() - 44) / 12;
    ASSERT_EQ(frames, size_t(90) * 480);
    auto sample = [&](size_t f, uint32_t c) {
        int16_t v;
        std::memcpy(&v, &b[44 + f * 12 + c * 2], 2);
        return int(v);
    };
    // The voice starts at 1 ms, just before the first quantum is mixed, so
    // quantum q carries block q; the gain is the music master's throughout.
    const double gain = sample(79 * 480, 0) / double(level(79));
    // With a gain near zero, silence would pass the comparisons below.
    ASSERT_GT(gain, 0.1);
    for (uint32_t q = 0; q < 90; ++q)
        for (size_t f = q * 480; f < (q + 1) * 480; f += 61) {
            // Quantum q must carry block q, and the ten quanta after block 79 must be silent.
            // Being one block off would change the level by 200 times the gain, well beyond the
            // tolerance of 2.
            const int want = q < 80 ? int(std::lround(level(q) * gain)) : 0;
            ASSERT_NEAR(sample(f, 0), want, 2) << "quantum " << q;
            ASSERT_NEAR(sample(f, 1), -want, 2) << "quantum " << q;
            // Stereo sound goes to the first two of the six channels and must not leak into the
            // others.
            for (uint32_t c = 2; c < 6; ++c) ASSERT_EQ(sample(f, c), 0) << "quantum " << q << " channel " << c;
        }
}

} // namespace

// ---- the reader's stream ----

namespace {

struct Adapter : TempFolderTest {};

TEST_F(Adapter, ReadSeekAndStatOverMemoryAndFile) {
    const char data[] = "0123456789";
    auto* s = new uMovie::ResourceStream;
    void* q = nullptr;
    // The object starts with one reference and each successful query adds one, making three. The
    // refused query adds none and sets the pointer to null, so the two releases return 2 and 1.
    EXPECT_EQ(s->QueryInterface(pm::IID_IStream, &q), pm::S_OK);
    EXPECT_EQ(q, s);
    EXPECT_EQ(s->QueryInterface(pm::IID_ISequentialStream, &q), pm::S_OK);
    EXPECT_EQ(s->QueryInterface(pm::IID_IWMHeaderInfo, &q), pm::E_NOINTERFACE);
    EXPECT_EQ(q, nullptr);
    EXPECT_EQ(s->Release(), 2u);
    EXPECT_EQ(s->Release(), 1u);

    pm::StatStg st{};
    EXPECT_EQ(s->Stat(&st, pm::STATFLAG_NONAME), pm::E_UNEXPECTED);   // nothing open
    // The length of 10 leaves out the string's terminating zero.
    ASSERT_TRUE(s->openMemory(data, 10));
    EXPECT_EQ(s->Stat(nullptr, pm::STATFLAG_NONAME), pm::E_INVALIDARG);
    // The default flag also asks for a name, which this stream does not supply.
    EXPECT_EQ(s->Stat(&st, pm::STATFLAG_DEFAULT), pm::E_INVALIDARG);
    ASSERT_EQ(s->Stat(&st, pm::STATFLAG_NONAME), pm::S_OK);
    EXPECT_EQ(st.type, uint32_t(pm::STGTY_STREAM));
    EXPECT_EQ(st.cbSize, 10u);

    // The steps run in order on one stream, and seeks from the current position depend on the
    // reads before them: after four bytes from 0, moving by 2 lands at 6.
    struct Step {
        int64_t move;
        uint32_t origin;
        uint64_t at;
        uint32_t ask, got;
        pm::Result result;
        char first;
    };
    const Step steps[] = {
        {0, pm::STREAM_SEEK_SET, 0, 4, 4, pm::S_OK, '0'},
        {2, pm::STREAM_SEEK_CUR, 6, 3, 3, pm::S_OK, '6'},
        {-3, pm::STREAM_SEEK_END, 7, 10, 3, pm::S_OK, '7'},    // cut at the end
        {0, pm::STREAM_SEEK_CUR, 10, 1, 0, pm::S_FALSE, 0},    // at the end
        {50, pm::STREAM_SEEK_SET, 10, 1, 0, pm::S_FALSE, 0},   // clamped to the size
        {-50, pm::STREAM_SEEK_CUR, 0, 1, 1, pm::S_OK, '0'},    // clamped to 0
    };
    for (const Step& k : steps) {
        // Starts at a value that no step expects, so a call that forgets to write its result is
        // caught.
        uint64_t at = 99;
        EXPECT_EQ(s->Seek(k.move, k.origin, &at), pm::S_OK);
        EXPECT_EQ(at, k.at) << k.move;
        char buf[16] = {};
        uint32_t got = 99;
        // A read cut short by the end still succeeds; the result is S_FALSE only when nothing at
        // all is left.
        EXPECT_EQ(s->Read(buf, k.ask, &got), k.result) << k.move;
        EXPECT_EQ(got, k.got) << k.move;
        if (k.got) { EXPECT_EQ(buf[0], k.first) << k.move; }
    }
    EXPECT_EQ(s->Write(data, 1, nullptr), pm::E_NOTIMPL);
    EXPECT_EQ(s->SetSize(1), pm::E_NOTIMPL);
    EXPECT_EQ(s->Commit(0), pm::E_NOTIMPL);
    EXPECT_EQ(s->Clone(nullptr), pm::E_NOTIMPL);

    // The same over a file.
    std::ofstream("clip.wmv", std::ios::binary) << "abcdefghijklmnop";
    // The same object is opened again, so the file has to replace the memory and the position with
    // it.
    ASSERT_TRUE(s->openFile("clip.wmv"));
    ASSERT_EQ(s->Stat(&st, pm::STATFLAG_NONAME), pm::S_OK);
    EXPECT_EQ(st.cbSize, 16u);
    uint64_t at = 0;
    EXPECT_EQ(s->Seek(-4, pm::STREAM_SEEK_END, &at), pm::S_OK);
    EXPECT_EQ(at, 12u);
    char buf[16] = {};
    uint32_t got = 0;
    // Asks for 8 bytes with 4 left after position 12.
    EXPECT_EQ(s->Read(buf, 8, &got), pm::S_OK);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buf, 4), "mnop");
    EXPECT_EQ(s->Read(buf, 8, &got), pm::S_FALSE);
    EXPECT_EQ(got, 0u);
    // Having reached the end does not stick: a seek makes reading possible again.
    EXPECT_EQ(s->Seek(3, pm::STREAM_SEEK_SET, &at), pm::S_OK);
    EXPECT_EQ(s->Read(buf, 2, &got), pm::S_OK);
    EXPECT_EQ(std::string(buf, 2), "de");
    // A file that is not there opens nothing (and ends nothing).
    EXPECT_FALSE(s->openFile("missing.wmv"));
    // The failed open has also let go of the earlier file, so the stream is back to having nothing
    // open.
    EXPECT_EQ(s->Seek(0, pm::STREAM_SEEK_SET, &at), pm::E_FAIL);
    EXPECT_EQ(s->Stat(&st, pm::STATFLAG_NONAME), pm::E_UNEXPECTED);
    // The last reference; the object is not to be touched after this.
    EXPECT_EQ(s->Release(), 0u);
}

TEST_F(Adapter, TheMovieResourceKeepsFileStreamsAsAPath) {
    std::ofstream("clip.wmv", std::ios::binary) << "0123456789";
    KxFile f;
    ASSERT_TRUE(f.openWith("clip.wmv", KxFile::MODE_READ, true));
    KxFileStream fs(&f);
    rMovie fromFile;
    ASSERT_TRUE(fromFile.load(&fs));
    // Only the path is kept for a file, so a large movie is not loaded into memory and can be read
    // piece by piece as it plays.
    EXPECT_EQ(fromFile.getData(), nullptr);
    EXPECT_EQ(fromFile.getDataSize(), 0u);
    EXPECT_NE(std::string(fromFile.getFilePath()).find("clip.wmv"), std::string::npos);
    f.close();

    // A memory stream has no path to return to, so its bytes have to be held by the resource. The
    // size includes the string's terminating zero.
    char bytes[] = "in memory";
    KxMemoryStream ms(bytes, sizeof bytes, KxMemoryStream::FLAG_READ);
    rMovie fromMemory;
    ASSERT_TRUE(fromMemory.load(&ms));
    ASSERT_NE(fromMemory.getData(), nullptr);
    EXPECT_EQ(fromMemory.getDataSize(), sizeof bytes);
    EXPECT_EQ(std::memcmp(fromMemory.getData(), bytes, sizeof bytes), 0);
    EXPECT_STREQ(fromMemory.getExtension(), "wmv");
    EXPECT_TRUE(fromMemory.mAttr & cResource::ATTR_NATIVE);
    fromMemory.unload();
    EXPECT_EQ(fromMemory.getData(), nullptr);
}

} // namespace
