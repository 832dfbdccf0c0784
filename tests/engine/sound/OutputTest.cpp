// The sound system's output graph, voices, panning and equalisers, on a
// stepped mixer.
#include "engine/app/cUnit.h"
#include "engine/sound/sSoundEQ.h"
#include "engine/sound/sSoundVoice.h"
#include "platform/audio/Trace.h"
#include "tests/platform/audio/AdpcmGolden.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace plat::audio;
using V = sSound::Voice;

namespace {

// Puts the audio settings into the process environment and switches the mixer to stepped mode, so
// that sound advances only when a test calls step(). The destructor undoes both, which keeps one
// test's output and channel count from leaking into the next.
struct Env {
    Env(const char* out, const char* channels) {
        setenv("QD7_AUDIO_OUT", out, 1);
        setenv("QD7_AUDIO_CHANNELS", channels, 1);
        setStepped(true);
    }
    ~Env() {
        setStepped(false);
        unsetenv("QD7_AUDIO_OUT");
        unsetenv("QD7_AUDIO_CHANNELS");
    }
};

// Member order matters here: env is declared before sound, so the variables and stepped mode are
// in place while sSound is constructed, and they are taken away only after it is destroyed. The
// constructor is explicit and defaults to a null output with six channels.
struct SoundRig {
    Env env;
    sSound sound;
    explicit SoundRig(const char* out = "null", const char* channels = "6") : env(out, channels) {}
};

// Expected value of the gain correction at table index j: a sine hump of height 0.105, rounded to
// six decimals, and forced to 0 from index 127 on. correction(63) is 0.105 * 0.999699 = 0.104968,
// so a gain of one half is expected to become 0.604968.
float correction(int j) { return j >= 127 ? 0.0f : float(std::round(0.105 * std::sin(M_PI * j / 128) * 1e6) / 1e6); }

// A mono voice that plays now with volume 1 at pan p.
void prepare(V& v, int32_t pan) {
    // The reset comes before the fields are set, so that a voice reused from case to case starts
    // each one from the same state. Tests of 3D modes pass pan -1 and set the mode and position
    // after this call.
    v.reset();
    v.mVolume1 = 1.0f;
    v.mPan = pan;
    v.mChannels = 1;
}

// Records the given number of quanta and returns interleaved samples. Capture has to start before
// step(), because the mixer produces nothing between steps. With a null voice the samples come in
// the channel count of the configured output.
std::vector<float> capture(Voice* v, uint32_t quanta, uint32_t* ch) {
    startCapture(v, quanta * kQuantumFrames);
    step(quanta);
    // The channel count is known only after the read, so the buffer has room for six channels, the
    // widest output used here. The resize below then cuts it to the frames read times the real
    // count, and *ch must be filled by readCapture before that.
    std::vector<float> out(size_t(quanta) * kQuantumFrames * 6);
    const uint32_t n = readCapture(v, out.data(), quanta * kQuantumFrames, ch);
    out.resize(size_t(n) * *ch);
    stopCapture(v);
    return out;
}

} // namespace

TEST(SoundPan, GoldenGainsOfPans) {
    SoundRig rig;
    sSound& s = rig.sound;
    const float half = 0.5f + correction(63);
    // One pan step is 16 angle units, so pan 96 is 96 * 16 = 1536 and the 256 pans make a circle
    // of 4096. The speakers stand at pans 32, 64, 96, 160 and 224. Pan 0 is 32 steps from both 224
    // and 32, hence equal shares, each 0.5 plus its correction.
    struct Case {
        int32_t pan;
        float fl, fr, c, ls, rs;
    } cases[] = {
        {64, 0, 0, 1, 0, 0},         // ahead: the centre alone
        {96, 0, 1, 0, 0, 0},         // angle 1536: front right alone
        {32, 1, 0, 0, 0, 0},         // the stations' pans, each alone on its speaker
        {224, 0, 0, 0, 1, 0},
        {160, 0, 0, 0, 0, 1},
        {0, half, 0, 0, half, 0},    // between the left rear and the left front
    };
    V& v = *s.getSeVoice(0);
    for (const Case& c : cases) {
        prepare(v, c.pan);
        s.computeLevels(v, 1.0f);
        EXPECT_NEAR(v.mGain[V::FL], c.fl, 1e-6f) << c.pan;
        EXPECT_NEAR(v.mGain[V::FR], c.fr, 1e-6f) << c.pan;
        EXPECT_NEAR(v.mGain[V::C], c.c, 1e-6f) << c.pan;
        EXPECT_NEAR(v.mGain[V::LS], c.ls, 1e-6f) << c.pan;
        EXPECT_NEAR(v.mGain[V::RS], c.rs, 1e-6f) << c.pan;
        // The low frequency channel gets exactly nothing from panning, so this is compared without
        // a tolerance.
        EXPECT_EQ(v.mGain[V::LFE], 0.0f);
    }
    // Centre share 0: the centre's gain goes half to each front speaker.
    float g[6] = {0, 0, 1, 0, 0, 0};
    sSound::centreShare(g, 0);
    EXPECT_FLOAT_EQ(g[V::FL], 0.5f);
    EXPECT_FLOAT_EQ(g[V::FR], 0.5f);
    EXPECT_EQ(g[V::C], 0.0f);
}

TEST(SoundPan, SourceAtTheListenerSpreadsAndTwoListenersAreNoLouder) {
    SoundRig rig;
    sSound& s = rig.sound;
    V& v = *s.getSeVoice(0);
    // The masks select one, two and four listeners. The expected gains are the same for all three,
    // so the listeners' contributions must not simply add up.
    for (uint32_t mask : {1u, 3u, 15u}) {
        prepare(v, -1);
        v.mMode3D = V::MODE_POSITION;
        v.mSpreadDistance = 100.0f;
        v.mListenerMask = mask;
        s.update3D(v);
        s.computeLevels(v, 1.0f);
        // 0.295 on each of the five before the front and rear factors.
        EXPECT_NEAR(v.mGain[V::FL], 0.295f * 0.83333f, 1e-6f) << mask;
        EXPECT_NEAR(v.mGain[V::FR], 0.245832f, 1e-6f) << mask;
        EXPECT_NEAR(v.mGain[V::C], 0.245832f, 1e-6f) << mask;
        // The rear factor is 1.25, giving 0.295 * 1.25 = 0.36875, while the front speakers and the
        // centre get 0.295 * 0.83333 = 0.245832.
        EXPECT_NEAR(v.mGain[V::LS], 0.36875f, 1e-6f) << mask;
        EXPECT_NEAR(v.mGain[V::RS], 0.36875f, 1e-6f) << mask;
    }
    // A far source is panned alone, the same for one listener and two.
    for (uint32_t mask : {1u, 3u}) {
        prepare(v, -1);
        v.mMode3D = V::MODE_POSITION;
        // 500 units straight ahead is well past the spread distance of 100, so no part of the even
        // spread remains and the centre carries the whole gain.
        v.mPos = {0.0f, 0.0f, -500.0f, 0.0f};
        v.mSpreadDistance = 100.0f;
        v.mListenerMask = mask;
        s.update3D(v);
        s.computeLevels(v, 1.0f);
        EXPECT_NEAR(v.mGain[V::C], 1.0f, 1e-6f) << mask;
        EXPECT_NEAR(v.mGain[V::FL] + v.mGain[V::FR] + v.mGain[V::LS] + v.mGain[V::RS], 0.0f, 1e-6f);
    }
}

TEST(SoundPan, AnglesDopplerAndNonFiniteInput) {
    SoundRig rig;
    sSound& s = rig.sound;
    // Angles run from 0 at the left through 1024 ahead (negative z) and 2048 at the right to 3072
    // behind. A direction with a NaN or infinite component counts as straight ahead.
    EXPECT_EQ(s.sourceAngle(0, {0.0f, 0.0f, -1.0f, 0.0f}), 1024);
    EXPECT_EQ(s.sourceAngle(0, {1.0f, 0.0f, 0.0f, 0.0f}), 2048);
    EXPECT_EQ(s.sourceAngle(0, {-1.0f, 0.0f, 0.0f, 0.0f}), 0);
    EXPECT_EQ(s.sourceAngle(0, {0.0f, 0.0f, 1.0f, 0.0f}), 3072);
    EXPECT_EQ(s.sourceAngle(0, {NAN, 0.0f, 1.0f, 0.0f}), 1024);
    EXPECT_EQ(s.sourceAngle(0, {INFINITY, 0.0f, 1.0f, 0.0f}), 1024);

    V& v = *s.getSeVoice(0);
    // 6000 / 60 is exactly 100 units a frame, so the expected cents do not hang on rounding.
    s.mSonicSpeed = 6000.0f;   // exact steps in single precision
    const float S = s.mSonicSpeed;
    // Frames of 1/60 s: a step of S / 60 a frame is the speed of sound.
    struct Case {
        float step;
        int32_t cents;
    } cases[] = {{S / 60.0f, -1200}, {-0.95f * S / 60.0f, int32_t(std::log2(10.0f) * 1200.0f)}, {0.0f, 0}, {NAN, 0}};
    // Moving away at the speed of sound halves the frequency: 1 / (1 + 1) is -1200 cents.
    // Approaching at 0.95 of it would give 1 / 0.05 = 20, but the expected ratio is 10, the value
    // at 0.9, so the approach speed is bounded there. A NaN step must leave the pitch at 0.
    for (const Case& c : cases) {
        prepare(v, -1);
        v.mMode3D = V::MODE_POSITION;
        v.mDopplerFactor = 1.0f;
        v.mPos = {0.0f, 0.0f, -1000.0f, 0.0f};
        // Doppler comes from the change between two updates, so the first one only sets the
        // starting point at 1000 units. A step of 100 then puts the source at 1100 for the second.
        s.update3D(v);
        v.mPos.z -= c.step;
        s.update3D(v);
        EXPECT_EQ(v.mDopplerPitch, c.cents) << c.step;
    }
    // The correction index stays inside its table for any gain.
    float g[6] = {1.5f, -0.5f, NAN, 40.0f, INFINITY, 0.999f};
    // Gains outside 0 to 1 come back unchanged, as the first two entries show. The NaN, 40 and
    // infinite entries are there to be turned into an index, and their results are not compared.
    s.correctGains(g, 100, 1.0f);
    EXPECT_FLOAT_EQ(g[0], 1.5f);
    EXPECT_FLOAT_EQ(g[1], -0.5f);
    float send = NAN;
    float h[6] = {NAN, 3.0f, -INFINITY, 0.5f, 0.0f, 1.0f};
    // Non-finite gains become 0, the send included, and finite ones are held to at most 2, so 3.0
    // comes back as 2.0 while 0.5 is kept.
    sSound::sanitiseGains(h, &send);
    EXPECT_EQ(h[0], 0.0f);
    EXPECT_EQ(h[1], 2.0f);
    EXPECT_EQ(h[2], 0.0f);
    EXPECT_EQ(h[3], 0.5f);
    EXPECT_EQ(send, 0.0f);
}

TEST(SoundPan, LevelJobDropsAUnitNoLongerAlive) {
    SoundRig rig;
    sSound& s = rig.sound;
    cUnit unit;
    unit.setBeFlag(cUnit::BE_ACTIVE);
    sSound::SeVoice& v = *s.getSeVoice(3);
    prepare(v, 64);
    v.mState = V::PLAYING;
    v.mMode3D = V::MODE_JOINT;
    v.mpUnit = &unit;
    v.mTrack3D = false;   // as after parameter kind 21: one more update, then none
    v.mUpdate3D = true;
    v.mEnvStage = 3;
    // The unit is still alive here: the job uses up the pending 3D update and keeps the pointer.
    // The second call, after the kill flag, has no update pending and must still let go of the
    // unit.
    s.seLevelJob(3);
    EXPECT_FALSE(v.mUpdate3D);
    EXPECT_EQ(v.mpUnit, &unit);
    unit.setBeFlag(cUnit::BE_KILL);
    s.seLevelJob(3);
    EXPECT_EQ(v.mpUnit, nullptr);   // dropped although no 3D update ran
    // The state was set by hand without start(), so it is put back by hand before the rig is
    // destroyed.
    v.mState = V::IDLE;
}

TEST(SoundGraph, ReverbConversionExamples) {
    struct Case {
        float hfRatio, reflDelay;
        uint8_t low, high;
        float decay;
        uint32_t reflMs;
    } cases[] = {
        {0.1f, 0.5f, 8, 4, 1.0f, 299},
        {10.0f, 0.0f, 4, 8, 10.0f, 1},
        {1.0f, 0.02f, 8, 8, 1.0f, 20},
        {0.5f, 1.0f, 8, 7, 1.0f, 299},
        {NAN, NAN, 8, 7, 1.0f, 20},   // not numbers: the default group's values
    };
    // The EQ gains follow 4 * log10(ratio) around 8: a ratio of 0.1 gives 8 - 4 = 4 for the high
    // band, and 0.5 gives 8 - 1.2, expected as 7. Above 1 the low band drops instead and the decay
    // time is multiplied by the ratio, 1 * 10 = 10. Delays become milliseconds held between 1 and
    // 299, so 0.5 s ends at 299.
    for (const Case& c : cases) {
        sSound::I3DL2 in = sSound::kDefaultI3DL2;
        in.DecayHFRatio = c.hfRatio;
        in.ReflectionsDelay = c.reflDelay;
        ReverbParameters p;
        sSound::convertI3DL2(in, &p);
        EXPECT_EQ(p.LowEQGain, c.low) << c.hfRatio;
        EXPECT_EQ(p.HighEQGain, c.high) << c.hfRatio;
        EXPECT_FLOAT_EQ(p.DecayTime, c.decay) << c.hfRatio;
        EXPECT_EQ(p.ReflectionsDelay, c.reflMs) << c.reflDelay;
    }
    ReverbParameters p;
    sSound::convertI3DL2(sSound::kDefaultI3DL2, &p);
    EXPECT_EQ(p.ReverbDelay, 40);
    EXPECT_EQ(p.RoomFilterMain, -100.0f);
    EXPECT_EQ(p.EarlyDiffusion, 15);
    EXPECT_EQ(p.RoomFilterFreq, 5000.0f);
    sSound::I3DL2 late = sSound::kDefaultI3DL2;
    late.ReverbDelay = 0.2f;
    sSound::convertI3DL2(late, &p);
    // 0.2 s would be 200 ms, so 84 is the upper bound being applied.
    EXPECT_EQ(p.ReverbDelay, 84);
}

TEST(SoundGraph, BuiltOnceWithItsStagesAndVoices) {
    SoundRig rig;
    sSound& s = rig.sound;
    ASSERT_TRUE(s.isRunning());
    EXPECT_EQ(s.mOutputChannels, 6u);
    struct Slot {
        uint32_t slot, channels, stage;
    } slots[] = {{sSound::SLOT_FINAL, 6, 4}, {sSound::SLOT_MAIN, 6, 3}, {0, 6, 2}, {3, 6, 2},
                 {sSound::SLOT_REVERB, 1, 2}, {sSound::SLOT_EQ, 1, 1}, {sSound::SLOT_EQ + 3, 1, 1}};
    // Stages rise along the signal path, from the equalisers at 1 through the reverb and the
    // six-channel submixes at 2 to main at 3 and final at 4, so a submix is mixed before the one
    // that reads it.
    for (const Slot& sl : slots) {
        VoiceTrace t;
        ASSERT_TRUE(traceVoice(s.mpSubmix[sl.slot], &t)) << sl.slot;
        EXPECT_EQ(t.channels, sl.channels) << sl.slot;
        EXPECT_EQ(t.stage, sl.stage) << sl.slot;
        EXPECT_EQ(t.effectCount, 1u) << sl.slot;
    }
    EXPECT_EQ(traceSend(s.mpSubmix[sSound::SLOT_EQ + 2], 0), s.mpSubmix[sSound::SLOT_REVERB]);
    // Groups 1-3 come when first used; their matrix into the main submix.
    EXPECT_EQ(s.mpSubmix[sSound::SLOT_REVERB + 2], nullptr);
    EXPECT_TRUE(s.createReverbGroup(2));
    ASSERT_NE(s.mpSubmix[sSound::SLOT_REVERB + 2], nullptr);
    EXPECT_EQ(s.mReverb[2].state, 0);
    float m[6];
    s.mpSubmix[sSound::SLOT_REVERB + 2]->GetOutputMatrix(s.mpSubmix[sSound::SLOT_MAIN], 1, 6, m);
    // One mono source into six outputs: the reverb goes at full gain to the front and rear pairs
    // and leaves out the centre and the low frequency channel.
    const float want[6] = {1, 1, 0, 0, 1, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m[i], want[i]);
    VoiceTrace t;
    ASSERT_TRUE(traceVoice(s.getSeVoice(127)->mpSource, &t));
    EXPECT_EQ(t.formatTag, WAVE_FORMAT_ADPCM);
    // This ratio, fixed when the source is created, is the ceiling that applyPitch runs into in
    // PlaysOnceOrLoopsAndStopsItself.
    EXPECT_EQ(t.maxFrequencyRatio, 2.0f);
    // The default groups are silent.
    step(2);
    EXPECT_TRUE(lastBufferSilent(s.mpSubmix[sSound::SLOT_REVERB]));
}

TEST(SoundGraph, NoEngineWhenTheSinkFails) {
    // The directory does not exist, so the output cannot be opened. The sound object must still be
    // usable: start() leaves the voice idle, and the update, level and reverb calls below only
    // have to return.
    SoundRig rig("wav:/nonexistent-dir-qd7/out.wav");
    sSound& s = rig.sound;
    EXPECT_FALSE(s.isRunning());
    EXPECT_EQ(s.mpEngine, nullptr);
    sSound::SeVoice& v = *s.getSeVoice(0);
    v.setWave({kAdpcmBlocks, 210, 384, 0, 0});
    v.start();
    EXPECT_EQ(v.mState, V::IDLE);
    s.update();
    s.seLevelJob(0);
    s.applyReverbParameters(0);
    EXPECT_FALSE(s.createReverbGroup(1));
}

namespace {
// An SE voice playing the golden ADPCM blocks at pan p, levels applied.
void playGolden(sSound& s, sSound::SeVoice& v, int32_t pan, int32_t loopStart = 0, int32_t loopEnd = 0) {
    prepare(v, pan);
    v.setWave({kAdpcmBlocks, 210, 384, loopStart, loopEnd});
    // An all-zero envelope holds full level, so the samples reach the output scaled by the pan
    // gains alone.
    v.setEnvelope({});
    // Levels are computed before the start, so the first quantum already plays with the right
    // gains and can be compared from its first sample.
    s.computeLevels(v, 1.0f);
    v.start();
}
} // namespace

TEST(SoundGraph, SixChannelsPassAndTwoChannelsFoldLsToTheLeft) {
    for (const char* ch : {"6", "2"}) {
        // The rig is built anew on each pass because the channel count is handed over through the
        // environment at construction.
        SoundRig rig("null", ch);
        sSound& s = rig.sound;
        ASSERT_TRUE(s.isRunning());
        sSound::SeVoice& v = *s.getSeVoice(0);
        playGolden(s, v, 224);   // LS alone
        ASSERT_EQ(v.mState, V::PLAYING);
        uint32_t n = 0;
        const auto out = capture(nullptr, 1, &n);
        ASSERT_EQ(n, uint32_t(std::atoi(ch)));
        for (uint32_t i = 0; i < 384; ++i) {
            const float x = kAdpcmDecoded[i] / 32768.0f;
            if (n == 6) {
                // LS has a gain of exactly 1 at pan 224, so the decoded 16-bit samples divided by
                // 32768 must arrive bit for bit. The loop below checks the other five channels,
                // leaving out index 4, which is LS.
                ASSERT_EQ(out[i * 6 + V::LS], x) << i;
                for (uint32_t c : {0u, 1u, 2u, 3u, 5u}) ASSERT_EQ(out[i * 6 + c], 0.0f);
            } else {
                // 0.70794576 is -3 dB, 10 to the power -3/20. In the stereo fold the left rear
                // goes to the left side at that gain and not at all to the right.
                ASSERT_FLOAT_EQ(out[i * 2], x * 0.70794576f) << i;
                ASSERT_EQ(out[i * 2 + 1], 0.0f);
            }
        }
        v.stop();
    }
}

TEST(SoundVoice, PlaysOnceOrLoopsAndStopsItself) {
    SoundRig rig;
    sSound& s = rig.sound;
    sSound::SeVoice& once = *s.getSeVoice(0);
    sSound::SeVoice& loop = *s.getSeVoice(1);
    playGolden(s, once, 64);
    playGolden(s, loop, 64, 10, 300);
    EXPECT_TRUE(loop.waveLoops());
    for (int frame = 0; frame < 5; ++frame) {
        // The mixer steps first and the voices update after it, since it is in update() that a
        // voice finds its wave has run out and goes idle.
        step(1);
        once.update();
        loop.update();
    }
    EXPECT_EQ(once.mState, V::IDLE);
    EXPECT_EQ(loop.mState, V::PLAYING);
    // A loop that leaves its wave does not loop.
    sSound::SeVoice& bad = *s.getSeVoice(2);
    // The wave has 384 samples, so a loop end of 5000 lies outside it and the voice plays through
    // once.
    playGolden(s, bad, 64, 10, 5000);
    EXPECT_FALSE(bad.waveLoops());
    for (int frame = 0; frame < 5; ++frame) {
        step(1);
        bad.update();
    }
    EXPECT_EQ(bad.mState, V::IDLE);
    // Pitch and doppler beyond the range: 2400 cents, a ratio of 4, bounded at 2.
    loop.mPitch = 2000;
    // The two pitches add up to 3000 cents, beyond both the cents range and the source's own ratio
    // limit.
    loop.mDopplerPitch = 1000;
    loop.applyPitch();
    VoiceTrace t;
    ASSERT_TRUE(traceVoice(loop.mpSource, &t));
    EXPECT_EQ(t.frequencyRatio, 2.0f);
    // Pause and resume only from their states.
    loop.resume();
    EXPECT_EQ(loop.mState, V::PLAYING);
    loop.pause();
    EXPECT_EQ(loop.mState, V::PAUSED);
    ASSERT_TRUE(traceVoice(loop.mpSource, &t));
    EXPECT_FALSE(t.started);
    loop.pause();
    // Pauses do not count up: one resume is enough after two calls to pause().
    loop.resume();
    ASSERT_TRUE(traceVoice(loop.mpSource, &t));
    EXPECT_TRUE(t.started);
    loop.stop();
    EXPECT_EQ(loop.mState, V::IDLE);
}

TEST(SoundVoice, EnvelopeStagesAndRelease) {
    SoundRig rig;
    sSound::SeVoice& v = *rig.sound.getSeVoice(0);
    struct Case {
        sSound::SeVoice::Envelope env;
        float dt;
        int frames;
        bool stops;
        float level;
    } cases[] = {
        {{0, 0, 0, 0, 0}, 16.0f, 50, false, 1.0f},       // full level, held
        {{100, 0, 0, 0, 0}, 10.0f, 5, false, 0.5f},      // half way up the attack
        {{0, 0, -100, 0, 0}, 10.0f, 20, true, 0.0f},     // a falling sustain fades to silence and stops
        {{0, 100, 0, -50, 0}, 10.0f, 30, false, 0.5f},   // decay to the sustain level
    };
    // The loop ends early once the envelope asks for a stop. The attack case reaches 5 * 10 / 100
    // = 0.5. The falling sustain needs 100 / 10 = 10 frames, well within its 20, and the decay
    // case is past its 100 after 10 frames and then holds 0.5.
    for (const Case& c : cases) {
        v.setEnvelope(c.env);
        // The envelope reports its end by leaving a stop command on the voice, so the command of
        // the previous case has to be cleared first.
        v.mCommand = V::CMD_NONE;
        for (int i = 0; i < c.frames && v.mCommand != V::CMD_STOP; ++i) v.advanceEnvelope(c.dt);
        EXPECT_EQ(v.mCommand == V::CMD_STOP, c.stops) << c.env.attack << "/" << c.env.sustainTime;
        if (!c.stops) { EXPECT_NEAR(v.mEnvLevel, c.level, 1e-5f) << c.env.attack; }
    }
    v.setEnvelope({0, 0, 0, 0, 100});
    v.mCommand = V::CMD_NONE;
    v.advanceEnvelope(10.0f);
    // True means that a release has begun and the voice must go on being advanced. With a release
    // of 100 and steps of 10 the stop command is due after about 10 frames.
    EXPECT_TRUE(v.beginRelease());
    for (int i = 0; i < 20 && v.mCommand != V::CMD_STOP; ++i) v.advanceEnvelope(10.0f);
    EXPECT_EQ(v.mCommand, uint32_t(V::CMD_STOP));
    EXPECT_FALSE(v.beginRelease());   // already releasing
    v.setEnvelope({0, 0, 0, 0, 0});
    EXPECT_FALSE(v.beginRelease());   // no release time: stops at once
}

#include "engine/sound/rSoundRequest.h"

TEST(SoundPan, EmitterSetsPlaceEachChannelWithItsDirectivity) {
    SoundRig rig;
    sSound& s = rig.sound;
    const nSoundEmitter::Curve curve = {0, 0.0f, -96.0f, nullptr};   // 0 dB ahead, silent behind
    const nSoundEmitter::Emitter emitter = {{1000.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, &curve};
    nSoundEmitter::EmitterSet set = {0, 0, &emitter, 1};
    V& v = *s.getSeVoice(0);
    prepare(v, -1);
    v.mMode3D = V::MODE_POSITION;
    v.mpEmitterSet = &set;
    // No update3D call is needed for an emitter set: computeLevels places the emitters itself and
    // writes one matrix row per channel.
    s.computeLevels(v, 1.0f);
    // To the right (angle 2048): half on FR, half on RS; the listener is
    // square to the emitter's axis, half way along the curve.
    const float half = (0.5f + correction(63)) * 0.5f;
    EXPECT_NEAR(v.mMatrix[0][V::FR], half, 1e-5f);
    EXPECT_NEAR(v.mMatrix[0][V::RS], half, 1e-5f);
    EXPECT_EQ(v.mMatrix[0][V::C], 0.0f);
    // With one channel, the voice's plain gains are the same as row 0 of the matrix.
    EXPECT_EQ(v.mGain[V::FR], v.mMatrix[0][V::FR]);
    // A placement mode without a defined position gives nothing, safely.
    set.mode = 7;
    s.computeLevels(v, 1.0f);
    for (float x : v.mMatrix[0]) EXPECT_EQ(x, 0.0f);
    // The set is a local declared after the rig and is destroyed before it, so the voice must not
    // keep a pointer to it.
    v.mpEmitterSet = nullptr;
}
