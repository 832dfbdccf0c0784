/*
 * These tests drive the audio engine through its public calls and compare what it mixes, sample by
 * sample, with values worked out by hand. Most build a Rig, queue buffers on source voices,
 * advance a stepped engine by whole quanta of 480 frames, and read the captured floats back. A
 * capture has to be started before the step whose output it should hold, and sample data has to
 * outlive its playback. Sink choice and stepping are process-wide settings, so a Rig sets them
 * before it creates the engine and undoes them afterwards. The last tests cover WAV files, ALSA,
 * and a mixer running by itself under calls from several threads.
 */
#include "platform/audio/Audio.h"
#include "platform/audio/Trace.h"
#include "tests/platform/audio/AdpcmGolden.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace plat::audio;

namespace {

// A stepped engine with its mastering voice, on the sink the test names.
struct Rig {
    Engine* engine = nullptr;
    MasteringVoice* master = nullptr;

    // The environment and stepping mode are set before the engine is created and initialized. A
    // failed Initialize is kept in init and not reported here, because some tests expect it;
    // master then stays null.
    explicit Rig(const char* out = "null", const char* channels = "6", bool stepped = true) {
        setenv("QD7_AUDIO_OUT", out, 1);
        setenv("QD7_AUDIO_CHANNELS", channels, 1);
        setStepped(stepped);
        clearFaults();
        EXPECT_EQ(createEngine(&engine), S_OK);
        init = engine->Initialize(0, XAUDIO2_DEFAULT_PROCESSOR);
        if (succeeded(init)) { EXPECT_EQ(engine->CreateMasteringVoice(&master), S_OK); }
    }
    // The mastering voice goes before the engine it belongs to, and is skipped when Initialize
    // failed. Clearing the mode and variables keeps one test's sink from reaching the next.
    ~Rig() {
        if (master) master->DestroyVoice();
        engine->Release();
        setStepped(false);
        unsetenv("QD7_AUDIO_OUT");
        unsetenv("QD7_AUDIO_CHANNELS");
    }
    // Steps the engine itself, so each call continues where the last one stopped. The tests pass
    // null to read the final mix, which comes with the device's channel count.
    std::vector<float> capture(Voice* v, uint32_t quanta, uint32_t* channels = nullptr) {
        startCapture(v, quanta * kQuantumFrames);
        step(quanta);
        uint32_t ch = 0;
        // Room for six channels, the widest layout used here, since the real count is known only
        // after the read. The vector is then cut to the frames and channels delivered: two quanta
        // in stereo leave 960 * 2 floats.
        std::vector<float> out(size_t(quanta) * kQuantumFrames * 6);
        const uint32_t n = readCapture(v, out.data(), quanta * kQuantumFrames, &ch);
        out.resize(size_t(n) * ch);
        stopCapture(v);
        if (channels) *channels = ch;
        return out;
    }
    Result init = E_FAIL;
};

// 16-bit samples take two bytes, so mono at 48000 gives a block of 2 bytes and 96000 bytes per
// second.
WaveFormat pcm(uint16_t channels, uint32_t rate = 48000) {
    return {WAVE_FORMAT_PCM, channels, rate, rate * channels * 2u, static_cast<uint16_t>(channels * 2), 16, 0};
}

AdpcmWaveFormat adpcm() {
    AdpcmWaveFormat f{};
    // One mono block is 70 bytes: a 7-byte header that carries two samples, then 63 bytes of two
    // 4-bit samples each, which makes 128. The byte rate follows as 48000 * 70 / 128 = 26250, and
    // the 32 extra bytes are two 16-bit fields plus seven coefficient pairs of 4 bytes.
    f.wfx = {WAVE_FORMAT_ADPCM, 1, 48000, 26250, 70, 4, 32};
    f.samplesPerBlock = 128;
    f.numCoef = 7;
    const AdpcmCoefficient c[7] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    std::memcpy(f.coef, c, sizeof c);
    return f;
}

// Sample i of the ramp is i * 8, so what played can be read back exactly.
std::vector<int16_t> ramp(uint32_t n) {
    // Values stay distinct and positive up to n = 4096, whose last sample is 4095 * 8 = 32760. One
    // more would wrap to a negative number.
    std::vector<int16_t> s(n);
    for (uint32_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(i * 8);
    return s;
}

// The buffer only points into the vector, so the vector must live until playback is over; a
// temporary would dangle. Region and loop fields stay zero, which plays everything once.
Buffer bufferOf(const std::vector<int16_t>& s, uint32_t flags = XAUDIO2_END_OF_STREAM) {
    Buffer b{};
    b.flags = flags;
    b.audioBytes = static_cast<uint32_t>(s.size() * 2);
    b.audioData = reinterpret_cast<const uint8_t*>(s.data());
    return b;
}

// The values channel `ch` of the capture carried, as sample numbers of the ramp.
std::vector<int> rampIndices(const std::vector<float>& frames, uint32_t channels, uint32_t ch, size_t count) {
    std::vector<int> out;
    for (size_t f = 0; f < count && f * channels + ch < frames.size(); ++f)
        out.push_back(static_cast<int>(std::lround(frames[f * channels + ch] * 32768.0f / 8.0f)));
    // Undoes the scaling to float: sample 100 is stored as 800, plays as 800 / 32768, and comes
    // back as 100. The result is shorter than count when the capture runs out first.
    return out;
}

// Counts callbacks, and probes the lock only once a test has set voice. The pointer has to be
// filled in after creation, because the voice receives its callback object while it is being
// created.
struct Recorder : VoiceCallback {
    std::atomic<int> ends{0}, streamEnds{0}, loopEnds{0};
    SourceVoice* voice = nullptr;
    std::atomic<bool> lockFree{true};
    void OnBufferEnd(void*) override {
        ++ends;
        // Another thread must be able to call in: the engine's lock is not held.
        if (voice) {
            // The query runs on a second thread because a lock held by the calling thread might be
            // re-entrant and let its own call through. If the query has not returned in five
            // seconds, the lock counts as held.
            auto f = std::async(std::launch::async, [this] {
                VoiceState s;
                voice->GetState(&s);
            });
            if (f.wait_for(std::chrono::seconds(5)) != std::future_status::ready) lockFree = false;
        }
    }
    void OnStreamEnd() override { ++streamEnds; }
    void OnLoopEnd(void*) override { ++loopEnds; }
};

} // namespace

TEST(AudioMixer, DeviceDetailsAndDefaultRouting) {
    for (const char* ch : {"6", "2"}) {
        Rig rig("null", ch);
        ASSERT_EQ(rig.init, S_OK);
        DeviceDetails d;
        ASSERT_EQ(rig.engine->GetDeviceDetails(0, &d), S_OK);
        EXPECT_EQ(d.outputFormat.channels, std::atoi(ch));
        EXPECT_EQ(d.outputFormat.samplesPerSec, 48000u);
        // Without a matrix, mono channel 0 feeds channel 0 alone, sample-exact.
        const WaveFormat f = pcm(1);
        SourceVoice* v = nullptr;
        ASSERT_EQ(rig.engine->CreateSourceVoice(&v, &f), S_OK);
        const auto s = ramp(600);
        const Buffer b = bufferOf(s);
        ASSERT_EQ(v->SubmitSourceBuffer(&b), S_OK);
        v->Start();
        uint32_t chans = 0;
        const auto out = rig.capture(nullptr, 2, &chans);
        ASSERT_EQ(chans, uint32_t(std::atoi(ch)));
        const auto got = rampIndices(out, chans, 0, 600);
        // 600 samples run past the 480-frame quantum, so this also shows that nothing is lost or
        // repeated where two quanta meet.
        for (int i = 0; i < 600; ++i) ASSERT_EQ(got[i], i) << "frame " << i;
        for (size_t f2 = 0; f2 < 960; ++f2)
            for (uint32_t c = 1; c < chans; ++c) ASSERT_EQ(out[f2 * chans + c], 0.0f);
        v->DestroyVoice();
    }
}

TEST(AudioMixer, OutputMatrixPerDestination) {
    Rig rig;
    SubmixVoice* a = nullptr;
    SubmixVoice* b = nullptr;
    ASSERT_EQ(rig.engine->CreateSubmixVoice(&a, 6, 48000, 0, 1), S_OK);
    ASSERT_EQ(rig.engine->CreateSubmixVoice(&b, 1, 48000, 0, 1), S_OK);
    const WaveFormat f = pcm(1);
    SourceVoice* v = nullptr;
    // Both sends leave the same voice, and each has a matrix of its own, addressed by its
    // destination.
    const SendDescriptor sd[2] = {{0, a}, {0, b}};
    const VoiceSends sends = {2, sd};
    ASSERT_EQ(rig.engine->CreateSourceVoice(&v, &f, 0, 2.0f, nullptr, &sends), S_OK);
    const float toA[6] = {0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f};
    const float toB = 0.25f;
    EXPECT_EQ(v->SetOutputMatrix(a, 1, 6, toA), S_OK);
    EXPECT_EQ(v->SetOutputMatrix(b, 1, 1, &toB), S_OK);
    EXPECT_EQ(v->SetOutputMatrix(a, 1, 2, toA), E_INVALIDARG);   // wrong destination count
    const float bad[6] = {0.0f, NAN, 0.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(v->SetOutputMatrix(a, 1, 6, bad), E_INVALIDARG);
    float back[6] = {};
    v->GetOutputMatrix(a, 1, 6, back);
    // The two refused calls must leave the earlier matrix in force, so the 0.5 is still there.
    EXPECT_EQ(back[2], 0.5f);
    // 16384 is 0.5 as a float. Through the matrices it should arrive as 0.5 * 0.5 = 0.25 on
    // channel 2 of a, and as 0.5 * 0.25 = 0.125 on b.
    const std::vector<int16_t> s(960, 16384);
    const Buffer buf = bufferOf(s);
    v->SubmitSourceBuffer(&buf);
    v->Start();
    startCapture(a, 480);
    startCapture(b, 480);
    step(1);
    float fa[480 * 6], fb[480];
    uint32_t ca = 0, cb = 0;
    ASSERT_EQ(readCapture(a, fa, 480, &ca), 480u);
    ASSERT_EQ(readCapture(b, fb, 480, &cb), 480u);
    EXPECT_EQ(ca, 6u);
    EXPECT_EQ(cb, 1u);
    EXPECT_FLOAT_EQ(fa[100 * 6 + 2], 0.25f);
    EXPECT_EQ(fa[100 * 6 + 0], 0.0f);
    EXPECT_FLOAT_EQ(fb[100], 0.125f);
    // The source goes first, because a submix that is still a destination refuses to be destroyed.
    v->DestroyVoice();
    b->DestroyVoice();
    a->DestroyVoice();
}

TEST(AudioMixer, StagesSendsAndSilentBuffers) {
    Rig rig;
    SubmixVoice* late = nullptr;
    SubmixVoice* early = nullptr;
    // The final argument is the processing stage, 3 here against 1 for early. This voice is
    // created first since early needs its pointer as a destination.
    ASSERT_EQ(rig.engine->CreateSubmixVoice(&late, 2, 48000, 0, 3), S_OK);
    const SendDescriptor toLate = {0, late};
    const VoiceSends s1 = {1, &toLate};
    ASSERT_EQ(rig.engine->CreateSubmixVoice(&early, 2, 48000, 0, 1, &s1), S_OK);
    // A submix sends only to a later stage.
    const SendDescriptor toEarly = {0, early};
    const VoiceSends s2 = {1, &toEarly};
    EXPECT_EQ(late->SetOutputVoices(&s2), E_INVALIDARG);
    EXPECT_GT(faultCount(), 0u);
    step(1);
    EXPECT_TRUE(lastBufferSilent(early));
    EXPECT_TRUE(lastBufferSilent(late));
    const WaveFormat f = pcm(2);
    SourceVoice* v = nullptr;
    ASSERT_EQ(rig.engine->CreateSourceVoice(&v, &f, 0, 2.0f, nullptr, &s2), S_OK);
    const std::vector<int16_t> s(4800, 1000);
    const Buffer b = bufferOf(s);
    v->SubmitSourceBuffer(&b);
    v->Start();
    // A single step carries the sound through both submixes, which works only if early is mixed
    // before late within the quantum.
    step(1);
    EXPECT_FALSE(lastBufferSilent(early));
    EXPECT_FALSE(lastBufferSilent(late));
    // A voice still sent to cannot go.
    early->DestroyVoice();
    // The refused call left the voice in place, so it can still be traced. Once the source is
    // gone, the same call succeeds.
    VoiceTrace t;
    EXPECT_TRUE(traceVoice(early, &t));
    v->DestroyVoice();
    early->DestroyVoice();
    EXPECT_FALSE(traceVoice(early, &t));
    late->DestroyVoice();
}

TEST(AudioMixer, SampleExactLoopsAndPlayBegin) {
    Rig rig;
    const WaveFormat f = pcm(1);
    SourceVoice* v = nullptr;
    Recorder rec;
    ASSERT_EQ(rig.engine->CreateSourceVoice(&v, &f, 0, 2.0f, &rec), S_OK);
    const auto s = ramp(100);
    Buffer b = bufferOf(s);
    b.playBegin = 5;
    b.loopBegin = 10;
    b.loopLength = 10;
    // The loop count is the number of repeats after the first pass, so samples 10 to 19 are heard
    // three times. The whole sequence is 15 + 20 + 80 = 115 samples and fits in one quantum.
    b.loopCount = 2;
    ASSERT_EQ(v->SubmitSourceBuffer(&b), S_OK);
    v->Start();
    const auto out = rig.capture(nullptr, 1);
    std::vector<int> want;
    for (int i = 5; i < 20; ++i) want.push_back(i);
    for (int k = 0; k < 2; ++k)
        for (int i = 10; i < 20; ++i) want.push_back(i);
    for (int i = 20; i < 100; ++i) want.push_back(i);
    EXPECT_EQ(rampIndices(out, 6, 0, want.size()), want);
    // OnLoopEnd is expected once per jump back, so the pass that runs on past the loop adds none.
    EXPECT_EQ(rec.loopEnds.load(), 2);
    EXPECT_EQ(rec.ends.load(), 1);
    v->DestroyVoice();
}

TEST(AudioMixer, RefusedBuffersAndFormats) {
    Rig rig;
    const WaveFormat f = pcm(1);
    SourceVoice* v = nullptr;
    ASSERT_EQ(rig.engine->CreateSourceVoice(&v, &f), S_OK);
    const auto s = ramp(100);
    struct Case {
        uint32_t playBegin, playLength, loopBegin, loopLength, loopCount;
        bool ok;
    } cases[] = {
        {0, 0, 90, 20, 1, false},    // loop past the end
        {0, 50, 40, 20, 1, false},   // loop past the play region
        {0, 0, 100, 0, 1, false},    // loop starts outside
        {50, 0, 10, 20, 1, false},   // loop ends before the play region
        {0, 0, 0, 0, 300, false},    // loop count beyond the limit
        {0, 0, 90, 10, 255, true},
        {0, 0, 0, 0, 0, true},
        {100, 0, 0, 0, 0, false},    // play region outside
        {90, 20, 0, 0, 0, false},
    };
    // Against 100 samples, a region must end by 100 and a loop must end inside the region: 90 + 20
    // = 110 fails, 90 + 10 = 100 passes. A length of 0 means up to the end, which is why a begin
    // of 100 leaves nothing to play.
    for (const Case& c : cases) {
        Buffer b = bufferOf(s);
        b.playBegin = c.playBegin;
        b.playLength = c.playLength;
        b.loopBegin = c.loopBegin;
        b.loopLength = c.loopLength;
        b.loopCount = c.loopCount;
        clearFaults();
        EXPECT_EQ(succeeded(v->SubmitSourceBuffer(&b)), c.ok) << c.loopBegin << "+" << c.loopLength;
        if (!c.ok) { EXPECT_STRNE(faultLine(0), ""); }
    }
    // The voice was never started, so the accepted buffers are still queued.
    v->FlushSourceBuffers();
    // Formats the service does not play.
    const WaveFormat bad[] = {pcm(3), pcm(4), {WAVE_FORMAT_PCM, 1, 48000, 48000, 1, 8, 0}, {7, 1, 48000, 0, 2, 16, 0}};
    // Three and four channels, 8-bit samples, and a format tag that is neither PCM nor ADPCM. The
    // output pointer must stay null on failure.
    for (const WaveFormat& w : bad) {
        SourceVoice* x = nullptr;
        EXPECT_FALSE(succeeded(rig.engine->CreateSourceVoice(&x, &w)));
        EXPECT_EQ(x, nullptr);
    }
    // One changed coefficient is enough for refusal: the table has to hold the standard seven
    // pairs.
    AdpcmWaveFormat a = adpcm();
    a.coef[3].coef1 = 100;
    SourceVoice* x = nullptr;
    EXPECT_FALSE(succeeded(rig.engine->CreateSourceVoice(&x, &a.wfx)));
    v->DestroyVoice();
}

TEST(AudioMixer, EndOfStreamRestartsSamplesPlayedAndCallsOutsideTheLock) {
    Rig rig;
    const WaveFormat f = pcm(1);
    SourceVoice* v = nullptr;
    Recorder rec;
    ASSERT_EQ(rig.engine->CreateSourceVoice(&v, &f, 0, 2.0f, &rec), S_OK);
    // Set before Start, so the first OnBufferEnd already makes the probe from another thread.
    rec.voice = v;
    const auto s = ramp(300);
    const Buffer b = bufferOf(s);
    v->SubmitSourceBuffer(&b);
    v->Start();
    step(1);
    VoiceState st;
    v->GetState(&st);
    EXPECT_EQ(st.buffersQueued, 0u);
    EXPECT_EQ(st.samplesPlayed, 300u);
    EXPECT_EQ(rec.ends.load(), 1);
    EXPECT_EQ(rec.streamEnds.load(), 1);
    EXPECT_TRUE(rec.lockFree.load());
    // The voice is still started, so the second buffer plays without another Start. The
    // end-of-stream flag on the first buffer reset the count, which would otherwise read 600.
    v->SubmitSourceBuffer(&b);
    step(1);
    v->GetState(&st);
    EXPECT_EQ(st.samplesPlayed, 300u);   // counted again from 0
    v->DestroyVoice();
}

TEST(AudioMixer, RatioClampAndLinearResampling) {
    Rig rig;
    const WaveFormat f = pcm(1);
    SourceVoice* v = nullptr;
    ASSERT_EQ(rig.engine->CreateSourceVoice(&v, &f, 0, 2.0f), S_OK);
    float r = 0;
    // The voice was created with a maximum ratio of 2, so 4 is cut to 2 and 0 is raised to the
    // minimum. NAN has no order to clamp by and is refused instead.
    v->SetFrequencyRatio(4.0f);
    v->GetFrequencyRatio(&r);
    EXPECT_EQ(r, 2.0f);
    v->SetFrequencyRatio(0.0f);
    v->GetFrequencyRatio(&r);
    EXPECT_EQ(r, XAUDIO2_MIN_FREQ_RATIO);
    EXPECT_EQ(v->SetFrequencyRatio(NAN), E_INVALIDARG);
    // At this ratio the 200 samples last about 400 frames, so the 300 frames checked stay clear of
    // the end. Frame 3 reads 1.5, midway between samples 1 and 2.
    v->SetFrequencyRatio(0.5f);
    const auto s = ramp(200);
    const Buffer b = bufferOf(s);
    v->SubmitSourceBuffer(&b);
    v->Start();
    const auto out = rig.capture(nullptr, 1);
    // Half speed: every other frame lies half way between two samples.
    for (int fr = 0; fr < 300; ++fr) ASSERT_NEAR(out[size_t(fr) * 6] * 32768.0f / 8.0f, fr * 0.5f, 1e-3f) << fr;
    // Double speed on a 24 kHz wave is four samples a frame, clamped to twice.
    v->DestroyVoice();
    // A 24 kHz wave advances half a sample per 48 kHz output frame. Ratio 2 makes that one whole
    // sample, so frame 149 must read sample 149.
    const WaveFormat half = pcm(1, 24000);
    ASSERT_EQ(rig.engine->CreateSourceVoice(&v, &half, 0, 2.0f), S_OK);
    v->SetFrequencyRatio(2.0f);
    v->SubmitSourceBuffer(&b);
    v->Start();
    const auto out2 = rig.capture(nullptr, 1);
    for (int fr = 0; fr < 150; ++fr) ASSERT_NEAR(out2[size_t(fr) * 6] * 32768.0f / 8.0f, fr, 1e-3f) << fr;
    v->DestroyVoice();
}

TEST(AudioMixer, AdpcmMatchesTheIndependentDecoder) {
    Rig rig;
    const AdpcmWaveFormat f = adpcm();
    SourceVoice* v = nullptr;
    ASSERT_EQ(rig.engine->CreateSourceVoice(&v, &f.wfx), S_OK);
    Buffer b{};
    b.flags = XAUDIO2_END_OF_STREAM;
    b.audioBytes = sizeof kAdpcmBlocks;
    b.audioData = kAdpcmBlocks;
    Buffer partial = b;
    // One byte short of a 70-byte block.
    partial.audioBytes = 69;
    EXPECT_EQ(v->SubmitSourceBuffer(&partial), E_INVALIDARG);   // whole blocks only
    ASSERT_EQ(v->SubmitSourceBuffer(&b), S_OK);
    v->Start();
    const auto out = rig.capture(nullptr, 1);
    // 384 samples are three blocks of 128. Exact comparison is fair, since a 16-bit value divided
    // by 32768 has an exact float form.
    for (size_t i = 0; i < 384; ++i) ASSERT_EQ(out[i * 6], kAdpcmDecoded[i] / 32768.0f) << "sample " << i;
    // A block whose predictor index is outside the seven is silence.
    uint8_t badBlock[70];
    std::memcpy(badBlock, kAdpcmBlocks, 70);
    // The first header byte selects the coefficient pair, and only 0 to 6 exist. The voice is
    // still running, so the bad block plays on the next capture.
    badBlock[0] = 9;
    b.audioData = badBlock;
    b.audioBytes = 70;
    ASSERT_EQ(v->SubmitSourceBuffer(&b), S_OK);
    const auto out2 = rig.capture(nullptr, 1);
    for (size_t i = 0; i < 128; ++i) ASSERT_EQ(out2[i * 6], 0.0f);
    v->DestroyVoice();
}

namespace {
const EffectRegistration kGainRegistration = {
    {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, "Gain", "", 1, 0, 0x3f, 1, 1, 1, 1};

// Scales by its parameter; counts the silent buffers it saw.
struct GainEffect : Effect {
    // The parameter block is a single 4-byte float. It starts at 1, so a voice that never sets it
    // passes sound unchanged.
    GainEffect() : Effect(&kGainRegistration, 4) {
        const float one = 1.0f;
        SetParameters(&one, 4);
    }
    // Works in place: it scales the output buffer without copying the input, so both must be the
    // same memory. The flags are passed on before the early return, so silence stays marked as
    // silence and a disabled effect leaves the samples alone.
    void Process(uint32_t, const ProcessBuffer* in, uint32_t, ProcessBuffer* out, bool enabled) override {
        bool changed = false;
        const float g = *static_cast<const float*>(beginProcess(&changed));
        out->flags = in->flags;
        if (in->flags == XAPO_BUFFER_SILENT) ++silent;
        if (!enabled || in->flags != XAPO_BUFFER_VALID) return;
        auto* p = static_cast<float*>(out->buffer);
        for (uint32_t i = 0; i < in->validFrameCount * channels(); ++i) p[i] *= g;
    }
    int silent = 0;
};
} // namespace

TEST(AudioMixer, EffectChainsParametersAndLocking) {
    Rig rig;
    // The test holds its own reference until the final Release, which lets it query the effect
    // after the submix is destroyed.
    auto* fx = new GainEffect;
    // Two output channels on a mono submix. The failed creation must leave the effect unlocked, or
    // the valid chain below could not use it.
    const EffectDescriptor wrong = {fx, true, 2};
    const EffectChain wrongChain = {1, &wrong};
    SubmixVoice* sm = nullptr;
    EXPECT_FALSE(succeeded(rig.engine->CreateSubmixVoice(&sm, 1, 48000, 0, 1, nullptr, &wrongChain)));
    EXPECT_FALSE(fx->IsLocked());
    const EffectDescriptor d = {fx, true, 1};
    const EffectChain chain = {1, &d};
    ASSERT_EQ(rig.engine->CreateSubmixVoice(&sm, 1, 48000, 0, 1, nullptr, &chain), S_OK);
    EXPECT_TRUE(fx->IsLocked());
    EffectRegistration reg;
    ASSERT_EQ(fx->GetRegistrationProperties(&reg), S_OK);
    EXPECT_STREQ(reg.friendlyName, "Gain");
    step(1);
    EXPECT_EQ(fx->silent, 1);   // nothing fed it
    const WaveFormat f = pcm(1);
    SourceVoice* v = nullptr;
    const SendDescriptor toSm = {0, sm};
    const VoiceSends s = {1, &toSm};
    ASSERT_EQ(rig.engine->CreateSourceVoice(&v, &f, 0, 2.0f, nullptr, &s), S_OK);
    // 8192 is 0.25 as a float, so gain 3 gives 0.75 and the disabled effect gives 0.25 again. One
    // second of data outlasts both captures.
    const std::vector<int16_t> data(48000, 8192);
    const Buffer b = bufferOf(data);
    v->SubmitSourceBuffer(&b);
    v->Start();
    const float three = 3.0f;
    EXPECT_EQ(sm->SetEffectParameters(0, &three, 4), S_OK);
    EXPECT_EQ(sm->SetEffectParameters(0, &three, 8), E_INVALIDARG);
    const auto out = rig.capture(sm, 1);
    EXPECT_FLOAT_EQ(out[10], 0.75f);
    sm->DisableEffect(0);
    const auto off = rig.capture(sm, 1);
    EXPECT_FLOAT_EQ(off[10], 0.25f);
    v->DestroyVoice();
    sm->DestroyVoice();
    EXPECT_FALSE(fx->IsLocked());
    fx->Release();
}

TEST(AudioMixer, ReverbSilentAtMinus100AndDelayedOtherwise) {
    Rig rig;
    std::vector<int16_t> click(4800, 0);
    click[0] = 16384;
    const Buffer b = bufferOf(click);
    ReverbParameters p{};
    p.WetDryMix = 100.0f;
    p.ReflectionsDelay = 10;
    p.ReverbDelay = 20;
    p.DecayTime = 1.0f;
    p.RoomFilterMain = -100.0f;
    p.ReflectionsGain = -100.0f;
    p.ReverbGain = -100.0f;
    p.RoomSize = 100.0f;
    // A click through a fresh reverb with the given parameters.
    auto play = [&](std::vector<float>* out) {
        // Each run builds a new reverb so that no tail carries over. The parameters are captured
        // by reference, so edits to p between runs take effect. An ASSERT here leaves only the
        // lambda, so the caller checks the output size again.
        Effect* fx = nullptr;
        ASSERT_EQ(createReverb(&fx), S_OK);
        const EffectDescriptor d = {fx, true, 1};
        const EffectChain chain = {1, &d};
        SubmixVoice* rev = nullptr;
        ASSERT_EQ(rig.engine->CreateSubmixVoice(&rev, 1, 48000, 0, 1, nullptr, &chain), S_OK);
        // The submix keeps its own reference through the effect chain, so the test can drop this
        // one at once.
        fx->Release();
        ASSERT_EQ(rev->SetEffectParameters(0, &p, sizeof p), S_OK);
        ReverbParameters bad = p;
        bad.DecayTime = NAN;
        EXPECT_EQ(rev->SetEffectParameters(0, &bad, sizeof bad), E_INVALIDARG);
        const WaveFormat f = pcm(1);
        SourceVoice* v = nullptr;
        const SendDescriptor to = {0, rev};
        const VoiceSends s = {1, &to};
        ASSERT_EQ(rig.engine->CreateSourceVoice(&v, &f, 0, 2.0f, nullptr, &s), S_OK);
        v->SubmitSourceBuffer(&b);
        v->Start();
        *out = rig.capture(rev, 10);
        step(100);
        // After another second the muted reverb must report silence. The audible run is exempt,
        // since its tail may still be ringing.
        EXPECT_TRUE(lastBufferSilent(rev) || p.ReverbGain > -100.0f);
        v->DestroyVoice();
        rev->DestroyVoice();
    };
    std::vector<float> out;
    play(&out);
    ASSERT_EQ(out.size(), 4800u);
    for (float x : out) ASSERT_EQ(x, 0.0f);
    // 0 dB: the first reflection arrives 10 ms (480 frames) after the click.
    p.RoomFilterMain = 0.0f;
    p.ReflectionsGain = 0.0f;
    p.ReverbGain = 0.0f;
    play(&out);
    ASSERT_EQ(out.size(), 4800u);
    for (size_t i = 0; i < 480; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    // The click is 0.5, and a fully wet mix at 0 dB passes the first reflection on at full height.
    EXPECT_NEAR(out[480], 0.5f, 1e-6f);
    float late = 0.0f;
    // The reverb delay counts from the first reflection: 10 + 20 ms is 1440 frames. Absolute
    // values are added so that opposite signs cannot cancel out.
    for (size_t i = 1441; i < out.size(); ++i) late += std::fabs(out[i]);
    EXPECT_GT(late, 0.0f);   // the combs ring after the reverb delay
}

namespace {
// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    // The top byte is widened to unsigned before its shift, since 0x80 or more moved up 24 bits
    // would not fit a signed int. The caller must make sure that four bytes exist at the offset.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
std::string tempPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    // The process id keeps test runs at the same time from writing to each other's files.
    return std::string(dir ? dir : "/tmp") + "/qd7-audio-" + std::to_string(getpid()) + "-" + name;
}
} // namespace

TEST(AudioSinks, WavHeaderEverySecondAndAtCloseThenTheLimit) {
    const std::string path = tempPath("out.wav");
    {
        Rig rig(("wav:" + path).c_str(), "2");
        ASSERT_EQ(rig.init, S_OK);
        const WaveFormat f = pcm(1);
        SourceVoice* v = nullptr;
        ASSERT_EQ(rig.engine->CreateSourceVoice(&v, &f), S_OK);
        const std::vector<int16_t> s(48000 * 2, -16384);
        const Buffer b = bufferOf(s);
        v->SubmitSourceBuffer(&b);
        v->Start();
        // 150 quanta are 72000 frames, or one and a half seconds. The header is rewritten once a
        // second, so at this point it accounts for 48000 frames of 4 bytes.
        step(150);
        // A program killed now leaves a file whose header covers the first second.
        auto bytes = readFile(path);
        ASSERT_GE(bytes.size(), 44u);
        EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
        // The channel count is a 16-bit field, so the upper half of the four bytes read is masked
        // off.
        EXPECT_EQ(le32(bytes, 22) & 0xFFFF, 2u);
        EXPECT_EQ(le32(bytes, 24), 48000u);
        EXPECT_EQ(le32(bytes, 40), 48000u * 4);
        EXPECT_EQ(int16_t(bytes[44] | (bytes[45] << 8)), -16383);   // -0.5 as 16 bits
        v->DestroyVoice();
    }
    // Leaving the block destroyed the Rig and closed the sink, which brings the header up to the
    // full 72000 frames. The RIFF size at offset 4 is the data size plus the 36 header bytes that
    // follow it.
    auto bytes = readFile(path);
    EXPECT_EQ(le32(bytes, 40), 72000u * 4);
    EXPECT_EQ(le32(bytes, 4), 36 + 72000u * 4);
    EXPECT_EQ(bytes.size(), 44 + 72000u * 4);
    // Past the limit the file stops growing; one line says so.
    setWavLimitFrames(4800);
    {
        Rig rig(("wav:" + path).c_str(), "6");
        ASSERT_EQ(rig.init, S_OK);
        // 30 quanta are 14400 frames, three times the limit, so a message per dropped quantum
        // would show up as many lines. Capturing starts after the Rig is built, which keeps setup
        // messages out of the count.
        testing::internal::CaptureStderr();
        step(30);
        const std::string err = testing::internal::GetCapturedStderr();
        size_t lines = 0;
        for (char c : err) lines += c == '\n';
        EXPECT_EQ(lines, 1u) << err;
    }
    // The limit belongs to the process and not to the Rig, so it has to be put back for later
    // tests.
    setWavLimitFrames(0);
    bytes = readFile(path);
    // Six channels of 16 bits make 12 bytes a frame, so the file stops at 44 + 57600 bytes and its
    // header agrees.
    EXPECT_EQ(bytes.size(), 44 + 4800u * 12);
    EXPECT_EQ(le32(bytes, 40), 4800u * 12);
    std::remove(path.c_str());
}

TEST(AudioSinks, SinksThatCannotOpenFailInitialize) {
    // A path in a missing directory, an unknown ALSA device, an unknown sink name, and an empty
    // file path.
    for (const char* out : {"wav:/nonexistent-dir-qd7/x.wav", "alsa:no-such-device-qd7", "speaker", "wav:"}) {
        Rig rig(out);
        EXPECT_FALSE(succeeded(rig.init)) << out;
        EXPECT_EQ(rig.master, nullptr);
        SourceVoice* v = nullptr;
        const WaveFormat f = pcm(1);
        EXPECT_FALSE(succeeded(rig.engine->CreateSourceVoice(&v, &f)));
    }
}

TEST(AudioSinks, AlsaNullDevice) {
    for (const char* ch : {"6", "2"}) {
        Rig rig("alsa:null", ch);
        // On failure the latest fault line, if there is one, is printed as the reason.
        ASSERT_EQ(rig.init, S_OK) << (faultCount() ? faultLine(faultCount() - 1) : "");
        EXPECT_EQ(step(10), 10u);
    }
}

TEST(AudioThreads, CallsFromOtherThreadsWhileTheMixerRuns) {
    // Stepping is off, so the engine mixes by itself while the threads below make their calls.
    Rig rig("null", "6", false);
    ASSERT_EQ(rig.init, S_OK);
    const WaveFormat f = pcm(1);
    const auto s = ramp(480);
    std::atomic<int> ends{0};
    struct Count : VoiceCallback {
        std::atomic<int>* n;
        void OnBufferEnd(void*) override { ++*n; }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Declared outside the loop, so the callback object outlives each voice that uses it.
            Count cb;
            cb.n = &ends;
            for (int i = 0; i < 20; ++i) {
                SourceVoice* v = nullptr;
                ASSERT_EQ(rig.engine->CreateSourceVoice(&v, &f, 0, 2.0f, &cb), S_OK);
                const float m[6] = {0.1f, 0.1f, 0.1f, 0.0f, 0.1f, 0.1f};
                v->SetOutputMatrix(nullptr, 1, 6, m);
                const Buffer b = bufferOf(s);
                v->SubmitSourceBuffer(&b);
                v->Start();
                // Waits at most 50 * 2 ms for the buffer to finish, then goes on regardless, so a
                // slow machine may destroy voices that are still playing.
                for (int k = 0; k < 50; ++k) {
                    VoiceState st;
                    v->GetState(&st);
                    if (st.buffersQueued == 0) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                v->SetFrequencyRatio(1.5f);
                v->DestroyVoice();
            }
        });
    for (auto& t : threads) t.join();
    // Only some buffers have to end, because the wait above may give up early. The threads are
    // joined first, so the count is final.
    EXPECT_GT(ends.load(), 0);
    EXPECT_GT(framesMixed(), 0u);
}
