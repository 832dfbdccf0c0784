// The software mixer. One engine lock serialises every call against the
// mix; callbacks are collected during a quantum and delivered after the
// lock is released, under a delivery lock that DestroyVoice also takes so
// a voice never goes while its callback runs.
#include "platform/audio/AudioInternal.h"
#include "platform/audio/Trace.h"
#include "platform/base/System.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

namespace plat::audio {

namespace {

std::mutex gFaultLock;
std::vector<std::string> gFaults;
// Read once, when Initialize runs: a later change affects only engines initialised after it.
std::atomic<bool> gStepped{false};

class EngineImpl;
// Guards gCurrent. The test controls hold it while they call into the engine, so it comes before
// the engine's own locks; taking it with one of those held could deadlock.
std::mutex gCurrentLock;
std::atomic<bool> gHoldCallbacks{false};
EngineImpl* gCurrent = nullptr;

constexpr uint32_t kMaxSends = 8;
constexpr uint32_t kMaxEffects = 4;

struct Event {
    enum Kind : uint8_t { BUFFER_START, BUFFER_END, LOOP_END, STREAM_END, PASS_START, PASS_END } kind;
    VoiceCallback* callback;
    void* context;
};

// The caller's descriptor with its regions worked out in samples; both ends are exclusive. The
// audio itself is not copied, so audioData must stay readable until the buffer has left the queue,
// which BUFFER_END reports.
struct QueuedBuffer {
    Buffer b;
    uint32_t total;      // samples in the buffer
    uint32_t playEnd;
    uint32_t loopBegin;
    uint32_t loopEnd;
    uint32_t loopsLeft;  // 255 endless
    bool started;
};

class Core;

// The raw pointer stays good because unlist refuses to remove a voice that another one still sends
// to.
struct Send {
    Core* dest;
    bool hasMatrix;
    float matrix[kMaxChannels * kMaxChannels];   // [dst * srcCh + src]
};

// Holds a reference to the effect, given back by releaseEffect. A disabled effect stays in the
// chain and is still called, with the flag passed to its Process.
struct FxSlot {
    Effect* fx;
    bool enabled;
};

struct Capture {
    bool on = false;
    uint32_t max = 0;
    std::vector<float> frames;
};

// What every voice kind shares.
class Core {
public:
    VoiceKind kind;
    EngineImpl* engine;
    Voice* iface = nullptr;
    uint32_t channels = 1;
    uint32_t rate = kMixRate;
    uint32_t flags = 0;
    uint32_t stage = 0;
    float volume = 1.0f;
    Send sends[kMaxSends];
    uint32_t sendCount = 0;
    FxSlot fx[kMaxEffects];
    uint32_t fxCount = 0;
    std::vector<float> accum;   // input of submixes and the mastering voice
    // Set by sendOut when a voice feeds this one and cleared at the start of each quantum; it
    // decides whether the effects are told their input is valid or silent.
    bool fed = false;
    bool lastSilent = true;
    Capture capture;

    Core(VoiceKind k, EngineImpl* e) : kind(k), engine(e) {}
    virtual ~Core() {
        for (uint32_t i = 0; i < fxCount; ++i) releaseEffect(i);
    }
    // Unlocks before the release, since the release may be the one that deletes the effect.
    void releaseEffect(uint32_t i) {
        if (fx[i].fx) {
            fx[i].fx->UnlockForProcess();
            fx[i].fx->Release();
            fx[i].fx = nullptr;
        }
    }
};

class SourceCore;

class EngineImpl final : public Engine {
public:
    std::recursive_mutex lock;
    // Where both are needed this one is taken before `lock`, in deliver and in destroy alike.
    std::recursive_mutex deliverLock;
    std::atomic<uint32_t> refs{1};
    bool initialised = false;
    bool running = false;
    uint32_t channels = 6;
    std::unique_ptr<Sink> sink;
    std::vector<Core*> voices;       // every live voice
    std::vector<Core*> submixOrder;  // submixes by stage
    Core* mastering = nullptr;
    // Filled under the engine's lock, by the mix and by a flush. deliver swaps it with
    // `delivering`, so the callbacks run from a list that the next mix does not touch.
    std::vector<Event> events;
    std::vector<Event> delivering;
    std::vector<float> out;
    uint64_t frames = 0;
    std::thread thread;
    std::atomic<bool> quit{false};
    bool stepped = false;

    ~EngineImpl() { shutdown(); }

    uint32_t AddRef() override { return ++refs; }
    // The last release deletes the engine, and the destructor shuts it down and joins the mixing
    // thread. It must therefore not come from a callback on that thread.
    uint32_t Release() override {
        const uint32_t n = --refs;
        if (n == 0) delete this;
        return n;
    }
    Result GetDeviceCount(uint32_t* count) override {
        if (!count) return E_INVALIDARG;
        *count = 1;
        return S_OK;
    }
    Result GetDeviceDetails(uint32_t index, DeviceDetails* d) override {
        if (!d) return E_INVALIDARG;
        if (index != 0) return E_INVALIDARG;
        std::memset(d, 0, sizeof *d);
        std::snprintf(d->deviceId, sizeof d->deviceId, "qd7-mixer");
        std::snprintf(d->displayName, sizeof d->displayName, "Software mixer");
        d->role = 0xF;
        const uint32_t ch = initialised ? channels : configuredChannels();
        // Samples are 32-bit floats, 4 bytes per channel: stereo gives a block of 8 bytes and six
        // channels one of 24. Before Initialize the configured channel count is reported,
        // afterwards the one in use.
        d->outputFormat = {3, static_cast<uint16_t>(ch), kMixRate, kMixRate * ch * 4, static_cast<uint16_t>(ch * 4), 32, 0};
        d->channelMask = ch == 2 ? 0x3u : 0x3Fu;
        return S_OK;
    }
    Result Initialize(uint32_t, uint32_t) override;
    Result CreateSourceVoice(SourceVoice** voice, const WaveFormat* format, uint32_t flags, float maxRatio,
                             VoiceCallback* callback, const VoiceSends* sends, const EffectChain* chain) override;
    Result CreateSubmixVoice(SubmixVoice** voice, uint32_t inputChannels, uint32_t inputSampleRate, uint32_t flags,
                             uint32_t stage, const VoiceSends* sends, const EffectChain* chain) override;
    Result CreateMasteringVoice(MasteringVoice** voice, uint32_t inputChannels, uint32_t inputSampleRate,
                                uint32_t flags, uint32_t deviceIndex, const EffectChain* chain) override;
    // Needed only after a StopEngine, as Initialize already leaves the engine running.
    Result StartEngine() override {
        std::lock_guard g(lock);
        running = initialised;
        return initialised ? S_OK : XAUDIO2_E_INVALID_CALL;
    }
    // Quanta go on being mixed and written while stopped, but as silence: sources are not
    // rendered, so their positions stand still.
    void StopEngine() override {
        std::lock_guard g(lock);
        running = false;
    }
    // Operation sets are not kept: the voice calls ignore that argument and take effect at once,
    // so nothing is left to commit.
    Result CommitChanges(uint32_t) override { return S_OK; }
    void SetDebugConfiguration(const DebugConfiguration*) override {}

    // Compares pointers only and does not read through `v`, so an unknown voice simply gives null.
    Core* find(Voice* v) {
        for (Core* c : voices)
            if (c->iface == v) return c;
        return nullptr;
    }
    Result setSends(Core* c, const VoiceSends* s);
    Result setChain(Core* c, const EffectChain* chain);
    void destroy(Core* c);
    // destroy's work, under the engine's lock.
    void unlist(Core* c);
    // Adds the voice with its sends and chain; on a failure it is taken out
    // again, under the lock its creation holds: never mixed, it has no
    // callbacks to wait for.
    Result enlist(Core* c, const VoiceSends* sends, const EffectChain* chain) {
        voices.push_back(c);
        Result r = setSends(c, sends);
        if (succeeded(r)) r = setChain(c, chain);
        if (failed(r)) unlist(c);
        return r;
    }
    // Ascending stage is the order of the mix. As setSends lets a submix send to another only at a
    // later stage, every submix has its whole input by the time its turn comes. Must run again
    // whenever a submix is added or removed.
    void sortSubmixes() {
        submixOrder.clear();
        for (Core* c : voices)
            if (c->kind == VoiceKind::SUBMIX) submixOrder.push_back(c);
        std::stable_sort(submixOrder.begin(), submixOrder.end(),
                         [](const Core* a, const Core* b) { return a->stage < b->stage; });
    }
    // One quantum into `out`; events collected.
    void mix();
    void runEffects(Core* c, bool valid);
    void sendOut(Core* c, const float* data, uint32_t srcCh);
    void deliver();
    uint32_t stepQuanta(uint32_t n);
    void threadBody();
    void shutdown();
};

// The interface objects: each kind of voice over one core.
template <class Iface>
class VoiceT : public Iface {
public:
    Core* core;
    explicit VoiceT(Core* c) : core(c) {}
    virtual ~VoiceT() = default;

    void GetVoiceDetails(VoiceDetails* d) override {
        if (!d) return;
        std::lock_guard g(core->engine->lock);
        d->creationFlags = core->flags;
        d->inputChannels = core->channels;
        d->inputSampleRate = core->rate;
    }
    Result SetOutputVoices(const VoiceSends* s) override {
        std::lock_guard g(core->engine->lock);
        return core->engine->setSends(core, s);
    }
    Result SetEffectChain(const EffectChain* chain) override {
        std::lock_guard g(core->engine->lock);
        return core->engine->setChain(core, chain);
    }
    Result EnableEffect(uint32_t i, uint32_t) override { return setEnabled(i, true); }
    Result DisableEffect(uint32_t i, uint32_t) override { return setEnabled(i, false); }
    // An index past the end of the chain reads as off.
    void GetEffectState(uint32_t i, bool* on) override {
        std::lock_guard g(core->engine->lock);
        if (on) *on = i < core->fxCount && core->fx[i].enabled;
    }
    Result SetEffectParameters(uint32_t i, const void* p, uint32_t bytes, uint32_t) override {
        std::lock_guard g(core->engine->lock);
        if (i >= core->fxCount) return E_INVALIDARG;
        const Result r = core->fx[i].fx->SetParameters(p, bytes);
        if (failed(r)) recordFault("SetEffectParameters: parameters refused");
        return r;
    }
    Result GetEffectParameters(uint32_t i, void* p, uint32_t bytes) override {
        std::lock_guard g(core->engine->lock);
        if (i >= core->fxCount) return E_INVALIDARG;
        return core->fx[i].fx->GetParameters(p, bytes);
    }
    Result SetVolume(float v, uint32_t) override {
        // NaN and infinity are refused here because one such gain would spread through every mix
        // the voice reaches. Negative levels pass and invert the signal.
        if (!std::isfinite(v) || std::fabs(v) > 16777216.0f) return E_INVALIDARG;
        std::lock_guard g(core->engine->lock);
        core->volume = v;
        return S_OK;
    }
    void GetVolume(float* v) override {
        std::lock_guard g(core->engine->lock);
        if (v) *v = core->volume;
    }
    Result SetOutputMatrix(Voice* dest, uint32_t srcCh, uint32_t dstCh, const float* levels, uint32_t) override {
        std::lock_guard g(core->engine->lock);
        Send* s = findSend(dest);
        // The source side must equal this voice's own channel count and the other side the
        // destination's input count. That also keeps srcCh * dstCh within the fixed matrix.
        if (!s || !levels || srcCh != outChannels() || dstCh != s->dest->channels) {
            recordFault("SetOutputMatrix: no such destination or wrong channel counts");
            return E_INVALIDARG;
        }
        // All levels are checked before the copy, so a refused matrix leaves the old one in force.
        for (uint32_t i = 0; i < srcCh * dstCh; ++i)
            if (!std::isfinite(levels[i])) {
                recordFault("SetOutputMatrix: level not finite");
                return E_INVALIDARG;
            }
        // Rows are destination channels. From stereo to six channels there are 12 levels, and the
        // right input's gain into output 4 is at 4 * 2 + 1 = 9.
        std::memcpy(s->matrix, levels, sizeof(float) * srcCh * dstCh);
        s->hasMatrix = true;
        return S_OK;
    }
    void GetOutputMatrix(Voice* dest, uint32_t srcCh, uint32_t dstCh, float* levels) override {
        std::lock_guard g(core->engine->lock);
        Send* s = findSend(dest);
        if (!s || !levels || srcCh != outChannels() || dstCh != s->dest->channels) return;
        // With no matrix set, the levels reported are those sendOut falls back to: each channel to
        // the one of the same index, nothing elsewhere.
        for (uint32_t d = 0; d < dstCh; ++d)
            for (uint32_t i = 0; i < srcCh; ++i)
                levels[d * srcCh + i] = s->hasMatrix ? s->matrix[d * srcCh + i] : (d == i ? 1.0f : 0.0f);
    }
    void DestroyVoice() override { core->engine->destroy(core); }

protected:
    // Input and output counts are the same, since setChain accepts only effects that keep the
    // voice's channels.
    uint32_t outChannels() const { return core->channels; }
    // A null destination stands for the single send and finds nothing when there are none or
    // several.
    Send* findSend(Voice* dest) {
        if (!dest) return core->sendCount == 1 ? &core->sends[0] : nullptr;
        for (uint32_t i = 0; i < core->sendCount; ++i)
            if (core->sends[i].dest->iface == dest) return &core->sends[i];
        return nullptr;
    }
    Result setEnabled(uint32_t i, bool on) {
        std::lock_guard g(core->engine->lock);
        if (i >= core->fxCount) return E_INVALIDARG;
        core->fx[i].enabled = on;
        return S_OK;
    }
};

class SubmixObj final : public VoiceT<SubmixVoice> {
public:
    using VoiceT::VoiceT;
};
class MasteringObj final : public VoiceT<MasteringVoice> {
public:
    using VoiceT::VoiceT;
};

class SourceCore final : public Core {
public:
    WaveFormat format{};
    bool adpcm = false;
    float maxRatio = 2.0f;
    float ratio = 1.0f;
    VoiceCallback* callback = nullptr;
    bool started = false;
    std::vector<QueuedBuffer> queue;   // front is playing
    uint32_t cursor = 0;               // next sample to read in queue[0]
    uint64_t samplesPlayed = 0;
    bool resetPlayed = false;          // after an END_OF_STREAM buffer
    // Applies to the buffer that is playing; readSlow clears it when that buffer ends.
    bool exitLoop = false;
    // Resampling state: the sample that plays, the one after it, and the
    // fraction between them in 32.32.
    float cur[kMaxChannels] = {};
    float next[kMaxChannels] = {};
    uint64_t frac = 0;
    bool primed = false;
    // ADPCM: the decoded block.
    const uint8_t* blockData = nullptr;
    uint32_t blockIndex = UINT32_MAX;
    int16_t block[kAdpcmBlockSamples] = {};
    float fblock[kAdpcmBlockSamples] = {};
    // The window of readNext: samples left before a boundary and where.
    uint32_t fastLeft = 0;
    const float* fastF = nullptr;
    const uint8_t* fastP = nullptr;
    std::vector<float> scratch;

    SourceCore(EngineImpl* e) : Core(VoiceKind::SOURCE, e) {}

    // Reads one sample as a float in -1 to just under 1. For ADPCM the whole block is decoded and
    // kept, so reading in order decodes each block once; the key is the data pointer together with
    // the block number.
    float sampleAt(const QueuedBuffer& q, uint32_t index, uint32_t ch) {
        if (adpcm) {
            const uint32_t b = index / kAdpcmBlockSamples;
            if (blockData != q.b.audioData || blockIndex != b) {
                decodeAdpcmBlock(q.b.audioData + size_t(b) * kAdpcmBlockBytes, block);
                for (uint32_t i = 0; i < kAdpcmBlockSamples; ++i) fblock[i] = block[i] * (1.0f / 32768.0f);
                blockData = q.b.audioData;
                blockIndex = b;
            }
            return fblock[index % kAdpcmBlockSamples];
        }
        // PCM samples are interleaved and little-endian: in stereo, sample 10 of channel 1 starts
        // at byte (10 * 2 + 1) * 2 = 42.
        const uint8_t* p = q.b.audioData + (size_t(index) * channels + ch) * 2;
        return static_cast<int16_t>(p[0] | (p[1] << 8)) * (1.0f / 32768.0f);
    }

    // The next sample of the stream into `dst`; false when nothing is queued.
    // Mono voices read straight through a window that holds no boundary.
    bool readNext(float* dst) {
        // Inside the window no buffer end, loop end or ADPCM block end can occur, so only the
        // counters and one pointer move. Whatever changes those boundaries must set fastLeft to 0.
        if (fastLeft) {
            --fastLeft;
            ++cursor;
            ++samplesPlayed;
            if (adpcm) {
                dst[0] = *fastF++;
            } else {
                dst[0] = static_cast<int16_t>(fastP[0] | (fastP[1] << 8)) * (1.0f / 32768.0f);
                fastP += 2;
            }
            return true;
        }
        return readSlow(dst);
    }

    // Handles every boundary, then returns one sample and opens a new window behind it. The loop
    // goes round again when a buffer ends, so one call can finish a buffer and deliver the first
    // sample of the next without a gap.
    bool readSlow(float* dst) {
        while (!queue.empty()) {
            QueuedBuffer& q = queue.front();
            if (!q.started) {
                q.started = true;
                // The count restarts with the first buffer after an end of stream, not at the end
                // itself, so the final total can still be read in between.
                if (resetPlayed) {
                    samplesPlayed = 0;
                    resetPlayed = false;
                }
                cursor = q.b.playBegin;
                if (callback) engine->events.push_back({Event::BUFFER_START, callback, q.b.context});
            }
            const bool looping = q.loopsLeft > 0 && !exitLoop;
            // loopsLeft counts the jumps back. For 1000 samples with the loop 200 to 500 and a
            // count of 2, it plays 0 to 500, then 200 to 500 twice, then 500 to 1000: 1600 samples
            // in all.
            if (looping && cursor >= q.loopEnd) {
                if (q.loopsLeft != XAUDIO2_LOOP_INFINITE) --q.loopsLeft;
                cursor = q.loopBegin;
                if (callback) engine->events.push_back({Event::LOOP_END, callback, q.b.context});
            }
            if (cursor < q.playEnd) {
                for (uint32_t c = 0; c < channels; ++c) dst[c] = sampleAt(q, cursor, c);
                ++cursor;
                ++samplesPlayed;
                if (channels == 1) {
                    // The window ends at the nearest of the loop end, the play end and, for ADPCM,
                    // the end of the decoded block. It starts at the advanced cursor, because the
                    // current sample has already been handed out.
                    const uint32_t limit = (q.loopsLeft > 0 && !exitLoop) ? q.loopEnd : q.playEnd;
                    uint32_t end = limit;
                    if (adpcm) {
                        const uint32_t blockEnd = (blockIndex + 1) * kAdpcmBlockSamples;
                        if (blockEnd < end) end = blockEnd;
                        fastF = fblock + (cursor - blockIndex * kAdpcmBlockSamples);
                    } else {
                        fastP = q.b.audioData + size_t(cursor) * 2;
                    }
                    fastLeft = end > cursor ? end - cursor : 0;
                }
                return true;
            }
            // The buffer is done.
            const bool eos = (q.b.flags & XAUDIO2_END_OF_STREAM) != 0;
            // Taken before the erase, which invalidates `q`.
            void* ctx = q.b.context;
            queue.erase(queue.begin());
            exitLoop = false;
            if (callback) {
                engine->events.push_back({Event::BUFFER_END, callback, ctx});
                if (eos) engine->events.push_back({Event::STREAM_END, callback, nullptr});
            }
            if (eos) resetPlayed = true;
        }
        return false;
    }

    // Renders one quantum at the voice's input channel count; false when
    // the voice fed nothing.
    bool render(float* outFrames) {
        // A stopped voice keeps its cursor and its resampling state, so a later Start goes on from
        // the same place.
        if (!started || queue.empty()) return false;
        // Input samples consumed per output frame. A voice at half the mix rate with ratio 1 gives
        // 0.5, so inc is 2^31 and each input sample spans two frames.
        const double step = double(ratio) * double(rate) / double(kMixRate);
        const uint64_t inc = static_cast<uint64_t>(step * 4294967296.0);
        // Interpolation needs two samples in hand. Priming reads them at the first quantum and
        // again after the queue has run dry.
        if (!primed) {
            for (uint32_t c = 0; c < channels; ++c) cur[c] = next[c] = 0.0f;
            if (!readNext(cur)) return false;
            // A buffer of a single sample is valid: it fades toward silence instead of failing.
            if (!readNext(next))
                for (uint32_t c = 0; c < channels; ++c) next[c] = 0.0f;
            frac = 0;
            primed = true;
        }
        const float vol = volume;
        if (channels == 1) {
            float c0 = cur[0], n0 = next[0];
            for (uint32_t f = 0; f < kQuantumFrames; ++f) {
                // The top 24 bits of the fraction, which a float holds exactly, scaled to 0 up to
                // but not including 1.
                const float t = static_cast<float>(frac >> 8) * (1.0f / 16777216.0f);
                outFrames[f] = (c0 + (n0 - c0) * t) * vol;
                frac += inc;
                // A loop and not a test, as a step above 1 passes several input samples in one
                // frame: from fraction 0, a step of 2.5 moves on by two and leaves 0.5.
                while (frac >= (uint64_t(1) << 32)) {
                    frac -= uint64_t(1) << 32;
                    c0 = n0;
                    if (!readNext(&n0)) n0 = 0.0f;
                }
            }
            cur[0] = c0;
            next[0] = n0;
            // Once the queue is empty the pair in hand is stale; buffers submitted later start
            // from a fresh pair.
            if (queue.empty()) primed = false;
            return true;
        }
        for (uint32_t f = 0; f < kQuantumFrames; ++f) {
            const float t = static_cast<float>(frac >> 8) * (1.0f / 16777216.0f);
            float* o = outFrames + size_t(f) * channels;
            for (uint32_t c = 0; c < channels; ++c) o[c] = (cur[c] + (next[c] - cur[c]) * t) * vol;
            frac += inc;
            while (frac >= (uint64_t(1) << 32)) {
                frac -= uint64_t(1) << 32;
                for (uint32_t c = 0; c < channels; ++c) cur[c] = next[c];
                if (!readNext(next))
                    for (uint32_t c = 0; c < channels; ++c) next[c] = 0.0f;
            }
        }
        if (queue.empty()) primed = false;   // the tail has played
        return true;
    }
};

class SourceObj final : public VoiceT<SourceVoice> {
public:
    SourceCore* src;
    explicit SourceObj(SourceCore* c) : VoiceT(c), src(c) {}

    Result Start(uint32_t, uint32_t) override {
        std::lock_guard g(core->engine->lock);
        src->started = true;
        return S_OK;
    }
    Result Stop(uint32_t, uint32_t) override {
        std::lock_guard g(core->engine->lock);
        src->started = false;
        return S_OK;
    }
    Result SubmitSourceBuffer(const Buffer* b) override;
    // Every dropped buffer still gets its BUFFER_END, so the owner can free its data the same way
    // as after normal play. The events wait for the next delivery.
    Result FlushSourceBuffers() override {
        std::lock_guard g(core->engine->lock);
        // The playing buffer stays while the voice runs.
        const size_t keep = (src->started && !src->queue.empty() && src->queue.front().started) ? 1 : 0;
        for (size_t i = keep; i < src->queue.size(); ++i)
            if (src->callback) core->engine->events.push_back({Event::BUFFER_END, src->callback, src->queue[i].b.context});
        src->queue.resize(keep);
        // With nothing kept, the window would go on reading from a buffer that has left the queue,
        // so it is closed along with the interpolation state.
        if (keep == 0) {
            src->primed = false;
            src->fastLeft = 0;
        }
        return S_OK;
    }
    Result Discontinuity() override { return S_OK; }
    Result ExitLoop(uint32_t) override {
        std::lock_guard g(core->engine->lock);
        src->exitLoop = true;
        // The open window ends at the loop's end; closing it makes readSlow work out the limit
        // again, now up to the end of the play region.
        src->fastLeft = 0;
        return S_OK;
    }
    void GetState(VoiceState* s) override {
        if (!s) return;
        std::lock_guard g(core->engine->lock);
        // Includes the buffer that is playing. A buffer leaves the count only when the mixer tries
        // to read past its end.
        s->buffersQueued = static_cast<uint32_t>(src->queue.size());
        s->currentBufferContext = src->queue.empty() ? nullptr : src->queue.front().b.context;
        s->samplesPlayed = src->samplesPlayed;
    }
    Result SetFrequencyRatio(float r, uint32_t) override {
        // NaN is refused because clamp would let it through. Other values are not errors: they are
        // pulled into the range from the minimum to the voice's own maximum.
        if (!(r == r)) return E_INVALIDARG;
        std::lock_guard g(core->engine->lock);
        src->ratio = std::clamp(r, XAUDIO2_MIN_FREQ_RATIO, src->maxRatio);
        return S_OK;
    }
    void GetFrequencyRatio(float* r) override {
        std::lock_guard g(core->engine->lock);
        if (r) *r = src->ratio;
    }
};

// Checks the descriptor, turns its regions into samples and queues a copy. All checks come before
// the push, so a refused buffer leaves the queue as it was. Submitting does not start the voice.
Result SourceObj::SubmitSourceBuffer(const Buffer* b) {
    if (!b || !b->audioData || b->audioBytes == 0) {
        recordFault("SubmitSourceBuffer: no data");
        return E_INVALIDARG;
    }
    std::lock_guard g(core->engine->lock);
    const uint32_t align = src->format.blockAlign;
    // blockAlign cannot be zero here, as CreateSourceVoice accepts only formats with a fixed block
    // size.
    if (b->audioBytes % align != 0) {
        recordFault("SubmitSourceBuffer: not whole blocks");
        return E_INVALIDARG;
    }
    QueuedBuffer q{};
    q.b = *b;
    // ADPCM counts a fixed number of samples per block; PCM has one sample per channel in each
    // block.
    q.total = src->adpcm ? (b->audioBytes / align) * kAdpcmBlockSamples : b->audioBytes / align;
    // A length of 0 means up to the end. With 1000 samples, begin 900 and length 200 reach 1100
    // and are refused. The sum is 64-bit so that a huge length cannot wrap round and pass.
    if (b->playBegin >= q.total || (b->playLength && uint64_t(b->playBegin) + b->playLength > q.total)) {
        recordFault("SubmitSourceBuffer: play region outside the buffer");
        return E_INVALIDARG;
    }
    q.playEnd = b->playLength ? b->playBegin + b->playLength : q.total;
    if (b->loopCount > 0) {
        // A loop length of 0 runs to the end of the play region. The loop may begin before
        // playBegin, but it must end after it and within the region, or the cursor would never
        // meet loopEnd properly.
        const uint64_t end = b->loopLength ? uint64_t(b->loopBegin) + b->loopLength : q.playEnd;
        if (b->loopBegin >= q.playEnd || end > q.playEnd || end <= b->playBegin || end <= b->loopBegin ||
            (b->loopCount > XAUDIO2_MAX_LOOP_COUNT && b->loopCount != XAUDIO2_LOOP_INFINITE)) {
            recordFault("SubmitSourceBuffer: loop outside the buffer");
            return E_INVALIDARG;
        }
        q.loopBegin = b->loopBegin;
        q.loopEnd = static_cast<uint32_t>(end);
        q.loopsLeft = b->loopCount;
    }
    // The limit covers the playing buffer too; the caller has to wait for a BUFFER_END before it
    // can submit more.
    if (src->queue.size() >= 64) {
        recordFault("SubmitSourceBuffer: queue full");
        return XAUDIO2_E_INVALID_CALL;
    }
    src->queue.push_back(q);
    return S_OK;
}

// Builds the new list aside and copies it only when every destination has passed, so on an error
// the voice keeps its old sends.
Result EngineImpl::setSends(Core* c, const VoiceSends* s) {
    Send fresh[kMaxSends];
    uint32_t n = 0;
    if (!s || s->sendCount == 0) {
        // A null list means the default, straight to the mastering voice, which must exist by
        // then. A list with a count of 0 is different: the voice is connected to nothing.
        if (c->kind != VoiceKind::MASTERING && s == nullptr) {
            if (!mastering) {
                recordFault("SetOutputVoices: no mastering voice");
                return XAUDIO2_E_INVALID_CALL;
            }
            fresh[n++] = {mastering, false, {}};
        }
    } else {
        if (s->sendCount > kMaxSends || !s->sends) return E_INVALIDARG;
        for (uint32_t i = 0; i < s->sendCount; ++i) {
            Core* d = find(s->sends[i].outputVoice);
            // Sources can feed any submix or the mastering voice. Between submixes the stage must
            // rise, which rules out cycles and lets a single pass in stage order mix them all.
            const bool ok = d && d != c && d->kind != VoiceKind::SOURCE &&
                            (c->kind == VoiceKind::SOURCE || d->kind == VoiceKind::MASTERING || d->stage > c->stage);
            if (!ok) {
                recordFault("SetOutputVoices: destination refused (missing, a source or not a later stage)");
                return E_INVALIDARG;
            }
            fresh[n++] = {d, false, {}};
        }
    }
    // A destination that stays keeps its matrix.
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < c->sendCount; ++j)
            if (c->sends[j].dest == fresh[i].dest) fresh[i] = c->sends[j];
    for (uint32_t i = 0; i < n; ++i) c->sends[i] = fresh[i];
    c->sendCount = n;
    return S_OK;
}

// Works in two passes: every new effect is checked and locked first, and only then is the old
// chain released and replaced. If one fails, those locked before it are unlocked again and the old
// chain stays in place.
Result EngineImpl::setChain(Core* c, const EffectChain* chain) {
    if (chain && chain->effectCount > kMaxEffects) return E_INVALIDARG;
    if (c->kind == VoiceKind::SOURCE && chain && chain->effectCount) {
        recordFault("SetEffectChain: source voices take no effects here");
        return E_NOTIMPL;
    }
    const uint32_t n = chain ? chain->effectCount : 0;
    WaveFormat f{3, static_cast<uint16_t>(c->channels), kMixRate, kMixRate * c->channels * 4,
                 static_cast<uint16_t>(c->channels * 4), 32, 0};
    // Input and output use the same description because effects work in place on the voice's own
    // buffer.
    LockParameters lp{&f, kQuantumFrames};
    for (uint32_t i = 0; i < n; ++i) {
        const EffectDescriptor& d = chain->descriptors[i];
        if (!d.effect || d.outputChannels != c->channels) {
            recordFault("SetEffectChain: an effect must keep the voice's channels");
            for (uint32_t k = 0; k < i; ++k) chain->descriptors[k].effect->UnlockForProcess();
            return E_INVALIDARG;
        }
        // An effect still locked from earlier use would refuse LockForProcess.
        if (d.effect->IsLocked()) d.effect->UnlockForProcess();
        if (failed(d.effect->LockForProcess(1, &lp, 1, &lp))) {
            recordFault("SetEffectChain: LockForProcess refused");
            for (uint32_t k = 0; k < i; ++k) chain->descriptors[k].effect->UnlockForProcess();
            return XAUDIO2_E_XAPO_CREATION_FAILED;
        }
    }
    for (uint32_t i = 0; i < c->fxCount; ++i) c->releaseEffect(i);
    for (uint32_t i = 0; i < n; ++i) {
        // The chain takes its own reference, so the caller may release its one after the call.
        chain->descriptors[i].effect->AddRef();
        c->fx[i] = {chain->descriptors[i].effect, chain->descriptors[i].initialState};
    }
    c->fxCount = n;
    return S_OK;
}

// Opens the sink and starts the mixing thread, or leaves the mixing to step() when stepped mode is
// on. A second call on an initialised engine succeeds at once and changes nothing. After a failure
// it can be called again, since nothing was marked as done.
Result EngineImpl::Initialize(uint32_t, uint32_t) {
    {
        std::lock_guard g(lock);
        if (initialised) return S_OK;
        channels = configuredChannels();
        std::string error;
        sink = openSink(getSetting("QD7_AUDIO_OUT"), channels, &error);
        if (!sink) {
            recordFault(("Initialize: " + error).c_str());
            std::fprintf(stderr, "qd7 audio: %s\n", error.c_str());
            return E_FAIL;
        }
        initialised = true;
        running = true;
        // Sized once, before the thread exists; the mastering voice has the same channel count, so
        // mix can copy straight into it.
        out.assign(size_t(kQuantumFrames) * channels, 0.0f);
        stepped = gStepped.load();
        // The thread's first mix waits for the lock held here, so it sees the finished set-up.
        if (!stepped) thread = std::thread([this] { threadBody(); });
    }
    // Outside the engine's lock: the test controls take the current-engine
    // lock first and the engine's second.
    std::lock_guard c(gCurrentLock);
    gCurrent = this;
    return S_OK;
}

// The format, the ratio limit and then the sends are checked in turn, and *voice stays null unless
// all of them pass. The voice starts out stopped, with an empty queue.
Result EngineImpl::CreateSourceVoice(SourceVoice** voice, const WaveFormat* format, uint32_t flags, float maxRatio,
                                     VoiceCallback* callback, const VoiceSends* sends, const EffectChain* chain) {
    if (!voice || !format) return E_INVALIDARG;
    *voice = nullptr;
    std::lock_guard g(lock);
    if (!initialised) return XAUDIO2_E_INVALID_CALL;
    bool adpcm = false;
    if (format->formatTag == WAVE_FORMAT_PCM) {
        const uint32_t ch = format->channels;
        if ((ch != 1 && ch != 2 && ch != 6) || format->bitsPerSample != 16 || format->blockAlign != ch * 2 ||
            format->samplesPerSec < 1000 || format->samplesPerSec > 200000) {
            recordFault("CreateSourceVoice: PCM format not supported");
            return E_INVALIDARG;
        }
    } else if (format->formatTag == WAVE_FORMAT_ADPCM) {
        const auto* a = reinterpret_cast<const AdpcmWaveFormat*>(format);
        // The order matters: cbSize is tested before any field of the extension is read. Its 32
        // bytes are two 16-bit fields and seven coefficient pairs, 4 + 7 * 4.
        bool ok = format->channels == 1 && format->blockAlign == kAdpcmBlockBytes && format->bitsPerSample == 4 &&
                  format->cbSize >= 32 && a->samplesPerBlock == kAdpcmBlockSamples && a->numCoef == 7 &&
                  format->samplesPerSec >= 1000 && format->samplesPerSec <= 200000;
        // The decoder uses its own table and ignores the one in the format, so a format with other
        // coefficients must be refused or it would decode wrongly.
        for (uint32_t i = 0; ok && i < 7; ++i)
            ok = a->coef[i].coef1 == kAdpcmCoefficients[i].coef1 && a->coef[i].coef2 == kAdpcmCoefficients[i].coef2;
        if (!ok) {
            recordFault("CreateSourceVoice: ADPCM format not supported");
            return E_INVALIDARG;
        }
        adpcm = true;
    } else {
        recordFault("CreateSourceVoice: format tag not supported");
        return E_INVALIDARG;
    }
    // Written as a negated comparison so that NaN is refused as well.
    if (!(maxRatio >= XAUDIO2_MIN_FREQ_RATIO) || maxRatio > XAUDIO2_MAX_FREQ_RATIO) return E_INVALIDARG;
    auto* c = new SourceCore(this);
    c->format = *format;
    c->adpcm = adpcm;
    c->channels = format->channels;
    c->rate = format->samplesPerSec;
    c->flags = flags;
    c->maxRatio = maxRatio;
    c->callback = callback;
    c->scratch.assign(size_t(kQuantumFrames) * c->channels, 0.0f);
    auto* obj = new SourceObj(c);
    c->iface = obj;
    // On a failure enlist has already deleted both the core and the interface object, so neither
    // may be touched here.
    if (const Result r = enlist(c, sends, chain); failed(r)) return r;
    *voice = obj;
    return S_OK;
}

Result EngineImpl::CreateSubmixVoice(SubmixVoice** voice, uint32_t inputChannels, uint32_t inputSampleRate,
                                     uint32_t flags, uint32_t stage, const VoiceSends* sends,
                                     const EffectChain* chain) {
    if (!voice) return E_INVALIDARG;
    *voice = nullptr;
    std::lock_guard g(lock);
    if (!initialised) return XAUDIO2_E_INVALID_CALL;
    // A rate of 0 means the mix rate. Only sources are resampled, so a submix cannot run at any
    // other rate.
    if (inputChannels < 1 || inputChannels > kMaxChannels || (inputSampleRate && inputSampleRate != kMixRate)) {
        recordFault("CreateSubmixVoice: channels or rate not supported");
        return E_INVALIDARG;
    }
    auto* c = new Core(VoiceKind::SUBMIX, this);
    c->channels = inputChannels;
    c->flags = flags;
    c->stage = stage;
    c->accum.assign(size_t(kQuantumFrames) * inputChannels, 0.0f);
    auto* obj = new SubmixObj(c);
    c->iface = obj;
    if (const Result r = enlist(c, sends, chain); failed(r)) return r;
    // Without this the new submix would be listed but never processed.
    sortSubmixes();
    *voice = obj;
    return S_OK;
}

Result EngineImpl::CreateMasteringVoice(MasteringVoice** voice, uint32_t inputChannels, uint32_t inputSampleRate,
                                        uint32_t flags, uint32_t deviceIndex, const EffectChain* chain) {
    if (!voice) return E_INVALIDARG;
    *voice = nullptr;
    std::lock_guard g(lock);
    // One mastering voice per engine. It has to come before voices that use the default send.
    if (!initialised || mastering) return XAUDIO2_E_INVALID_CALL;
    if (deviceIndex != 0 || (inputChannels && inputChannels != channels) ||
        (inputSampleRate && inputSampleRate != kMixRate)) {
        recordFault("CreateMasteringVoice: only device 0 with its own channels and rate");
        return E_INVALIDARG;
    }
    auto* c = new Core(VoiceKind::MASTERING, this);
    c->channels = channels;
    c->flags = flags;
    c->accum.assign(size_t(kQuantumFrames) * channels, 0.0f);
    auto* obj = new MasteringObj(c);
    c->iface = obj;
    // Listed directly and not through enlist, because the mastering voice has no destination and
    // the default send would look for itself.
    voices.push_back(c);
    const Result r = setChain(c, chain);
    if (failed(r)) {
        unlist(c);
        return r;
    }
    // Set only after the chain has been accepted, so a failed creation leaves the engine free to
    // try again.
    mastering = c;
    *voice = obj;
    return S_OK;
}

// The delivery lock first, as deliver takes them: no callback of the voice
// runs while it goes.
void EngineImpl::destroy(Core* c) {
    std::lock_guard d(deliverLock);
    std::lock_guard g(lock);
    unlist(c);
}

void EngineImpl::unlist(Core* c) {
    // Refusal comes before any change: a voice that others still send to remains fully alive, and
    // the caller has to redirect or destroy the senders first.
    for (Core* o : voices)
        for (uint32_t i = 0; i < o->sendCount; ++i)
            if (o != c && o->sends[i].dest == c) {
                recordFault("DestroyVoice: refused, another voice still sends to it");
                return;
            }
    voices.erase(std::remove(voices.begin(), voices.end(), c), voices.end());
    if (mastering == c) mastering = nullptr;
    if (c->kind == VoiceKind::SUBMIX) sortSubmixes();
    // Callbacks of this voice not yet delivered are dropped.
    VoiceCallback* cb = c->kind == VoiceKind::SOURCE ? static_cast<SourceCore*>(c)->callback : nullptr;
    if (cb) events.erase(std::remove_if(events.begin(), events.end(), [cb](const Event& e) { return e.callback == cb; }),
                         events.end());
    // Copied out because the core goes first. Its kind then tells which concrete class the
    // interface object has to be deleted as.
    Voice* iface = c->iface;
    const VoiceKind kind = c->kind;
    delete c;
    if (kind == VoiceKind::SOURCE) delete static_cast<SourceObj*>(static_cast<SourceVoice*>(iface));
    else if (kind == VoiceKind::SUBMIX) delete static_cast<SubmixObj*>(static_cast<SubmixVoice*>(iface));
    else delete static_cast<MasteringObj*>(static_cast<MasteringVoice*>(iface));
}

// Adds one quantum of a voice into the input of each destination. It adds and does not overwrite,
// so voices can arrive in any order once mix has cleared the buffers.
void EngineImpl::sendOut(Core* c, const float* data, uint32_t srcCh) {
    for (uint32_t s = 0; s < c->sendCount; ++s) {
        Send& sd = c->sends[s];
        Core* d = sd.dest;
        const uint32_t dstCh = d->channels;
        float* acc = d->accum.data();
        d->fed = true;
        if (srcCh == 1) {
            // One pass over the frames for every channel the matrix reaches.
            uint32_t chans[kMaxChannels];
            float gains[kMaxChannels];
            uint32_t n = 0;
            for (uint32_t dc = 0; dc < dstCh; ++dc) {
                // Without a matrix a mono voice reaches channel 0 only; it is not spread over the
                // others.
                const float m = sd.hasMatrix ? sd.matrix[dc] : (dc == 0 ? 1.0f : 0.0f);
                if (m != 0.0f) chans[n] = dc, gains[n++] = m;
            }
            if (n == 1 && dstCh == 1) {
                for (uint32_t f = 0; f < kQuantumFrames; ++f) acc[f] += data[f] * gains[0];
            } else if (n) {
                for (uint32_t f = 0; f < kQuantumFrames; ++f) {
                    const float x = data[f];
                    float* o = acc + size_t(f) * dstCh;
                    for (uint32_t k = 0; k < n; ++k) o[chans[k]] += x * gains[k];
                }
            }
            continue;
        }
        // Goes through the matrix one gain at a time and skips the zeros, so the cost follows the
        // number of channel pairs in use.
        for (uint32_t dc = 0; dc < dstCh; ++dc) {
            for (uint32_t sc = 0; sc < srcCh; ++sc) {
                const float m = sd.hasMatrix ? sd.matrix[dc * srcCh + sc] : (dc == sc ? 1.0f : 0.0f);
                if (m == 0.0f) continue;
                const float* in = data + sc;
                float* o = acc + dc;
                for (uint32_t f = 0; f < kQuantumFrames; ++f) o[size_t(f) * dstCh] += in[size_t(f) * srcCh] * m;
            }
        }
    }
}

// Finishes a submix or the mastering voice: effects in chain order, then volume, then the capture.
// A capture therefore holds what the voice passes on, after its volume.
void EngineImpl::runEffects(Core* c, bool valid) {
    ProcessBuffer pb{c->accum.data(), valid ? XAPO_BUFFER_VALID : XAPO_BUFFER_SILENT, kQuantumFrames};
    for (uint32_t i = 0; i < c->fxCount; ++i) {
        ProcessBuffer outb = pb;
        c->fx[i].fx->Process(1, &pb, 1, &outb, c->fx[i].enabled);
        // An effect's output flag becomes the next one's input flag. The effects run on silent
        // input too, so one with a tail can turn silence back into sound.
        pb.flags = outb.flags;
    }
    c->lastSilent = pb.flags == XAPO_BUFFER_SILENT;
    // A silent flag does not promise that the samples are zero, so they are cleared before anyone
    // copies them.
    if (c->lastSilent) std::fill(c->accum.begin(), c->accum.end(), 0.0f);
    if (c->volume != 1.0f)
        for (float& v : c->accum) v *= c->volume;
    if (c->capture.on) {
        const size_t have = c->capture.frames.size() / c->channels;
        // Takes only what still fits: with a limit of 1000 and 900 frames held, at most 100 more.
        // Once full, the capture stays on but adds nothing.
        const size_t take = std::min<size_t>(kQuantumFrames, c->capture.max > have ? c->capture.max - have : 0);
        c->capture.frames.insert(c->capture.frames.end(), c->accum.begin(), c->accum.begin() + take * c->channels);
    }
}

// The caller holds the engine's lock. Order is essential: clear the inputs, render the sources,
// run the submixes by stage, then the mastering voice, so that each buffer is complete before it
// is read.
void EngineImpl::mix() {
    for (Core* c : voices)
        if (c->kind != VoiceKind::SOURCE) {
            std::fill(c->accum.begin(), c->accum.end(), 0.0f);
            c->fed = false;
        }
    if (running) {
        for (Core* c : voices) {
            if (c->kind != VoiceKind::SOURCE) continue;
            auto* s = static_cast<SourceCore*>(c);
            if (s->render(s->scratch.data())) sendOut(s, s->scratch.data(), s->channels);
        }
        for (Core* c : submixOrder) {
            runEffects(c, c->fed);
            // A silent submix is not sent, which lets the voices after it see silent input as
            // well.
            if (!c->lastSilent) sendOut(c, c->accum.data(), c->channels);
        }
    }
    if (mastering) {
        // Runs even while the engine is stopped, with silent input, so mastering effects can play
        // out their tails.
        runEffects(mastering, mastering->fed);
        std::copy(mastering->accum.begin(), mastering->accum.end(), out.begin());
    } else {
        std::fill(out.begin(), out.end(), 0.0f);
    }
    frames += kQuantumFrames;
}

// The engine's lock is held just for the swap, so voice calls from other threads can go on while
// callbacks run. The delivery lock is held throughout, which makes a DestroyVoice from another
// thread wait until this round is over.
void EngineImpl::deliver() {
    std::lock_guard d(deliverLock);
    {
        std::lock_guard g(lock);
        delivering.swap(events);
        events.clear();
    }
    for (const Event& e : delivering) {
        switch (e.kind) {
        case Event::BUFFER_START: e.callback->OnBufferStart(e.context); break;
        case Event::BUFFER_END: e.callback->OnBufferEnd(e.context); break;
        case Event::LOOP_END: e.callback->OnLoopEnd(e.context); break;
        case Event::STREAM_END: e.callback->OnStreamEnd(); break;
        default: break;
        }
    }
    delivering.clear();
}

// Mixes, delivers and writes one quantum at a time on the caller's thread. A buffer submitted by a
// callback is thus queued in time for the next quantum.
uint32_t EngineImpl::stepQuanta(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        {
            std::lock_guard g(lock);
            mix();
        }
        if (!gHoldCallbacks.load()) deliver();
        sink->write(out.data(), kQuantumFrames);
    }
    return n;
}

void EngineImpl::threadBody() {
    auto nowNs = [] {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    // Length of a quantum in nanoseconds, multiplied before the division to keep the precision.
    const int64_t quantum = int64_t(1000000000) * kQuantumFrames / kMixRate;
    int64_t due = nowNs();
    std::vector<float> copy;
    while (!quit.load()) {
        {
            std::lock_guard g(lock);
            mix();
            copy = out;
        }
        deliver();
        // Written with no lock held, so a sink that blocks until the device is ready does not hold
        // up voice calls.
        sink->write(copy.data(), kQuantumFrames);
        // Only a sink that does not block by itself is timed here. Adding to the due time, instead
        // of sleeping for a fixed while, keeps small delays from building up.
        if (!sink->paces()) {
            due += quantum;
            const int64_t now = nowNs();
            // At 300 ms behind, the lost time is dropped and the schedule starts again from now.
            // At 100 ms behind it is kept, and the next quanta run without a sleep until they have
            // caught up.
            if (due < now - 200000000) due = now;   // fell far behind: do not race to catch up
            if (due > now) {
                timespec t{static_cast<time_t>(due / 1000000000), static_cast<long>(due % 1000000000)};
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr);
            }
        }
    }
}

// Also right for an engine that was never initialised, which has neither a thread nor a sink.
void EngineImpl::shutdown() {
    quit.store(true);
    // Has to come first: the thread uses the voices and the sink that are taken down below. It
    // must run without the engine's lock, which the thread needs to finish its quantum.
    if (thread.joinable()) thread.join();
    {
        std::lock_guard c(gCurrentLock);
        if (gCurrent == this) gCurrent = nullptr;
    }
    // Voices still alive go with the engine: sources first, then submixes
    // from the last stage, then the mastering voice.
    std::vector<Core*> left = voices;
    std::stable_sort(left.begin(), left.end(), [](const Core* a, const Core* b) {
        auto rank = [](const Core* c) { return c->kind == VoiceKind::SOURCE ? 0 : c->kind == VoiceKind::SUBMIX ? 1 : 2; };
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        return a->stage < b->stage;
    });
    // With all sends cut, no voice counts as a destination any more and unlist refuses none of
    // them.
    for (Core* c : left) c->sendCount = 0;
    for (Core* c : left) destroy(c);
    if (sink) sink->close();
    sink.reset();
}

} // namespace

void recordFault(const char* line) {
    std::lock_guard g(gFaultLock);
    // Keeps the latest 1024 lines; when full, the oldest goes and the indexes used by faultLine
    // move down by one.
    if (gFaults.size() >= 1024) gFaults.erase(gFaults.begin());
    gFaults.emplace_back(line);
}

// The caller owns the first reference. No voice can be created until Initialize has succeeded.
Result createEngine(Engine** engine) {
    if (!engine) return E_INVALIDARG;
    *engine = new EngineImpl;
    return S_OK;
}

// Effect base -----------------------------------------------------------

Effect::Effect(const EffectRegistration* registration, uint32_t parameterBytes)
    : mRegistration(registration), mParameterBytes(std::min(parameterBytes, kMaxParameterBytes)),
      mParamLock(new std::mutex) {}

// The mutex is held as an untyped pointer, so it has to be cast back for the delete.
Effect::~Effect() { delete static_cast<std::mutex*>(mParamLock); }

// The count is a plain integer, made atomic at each access; touching it any other way would break
// the counting between threads.
uint32_t Effect::AddRef() { return std::atomic_ref<uint32_t>(mRefs).fetch_add(1) + 1; }
uint32_t Effect::Release() {
    const uint32_t n = std::atomic_ref<uint32_t>(mRefs).fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
}

Result Effect::GetRegistrationProperties(EffectRegistration* out) const {
    if (!out || !mRegistration) return E_INVALIDARG;
    *out = *mRegistration;
    return S_OK;
}

Result Effect::IsInputFormatSupported(const WaveFormat*, const WaveFormat* requested) const {
    if (!requested) return E_INVALIDARG;
    return requested->formatTag == 3 && requested->bitsPerSample == 32 && requested->channels >= 1 &&
                   requested->channels <= kMaxChannels && requested->samplesPerSec == kMixRate
               ? S_OK
               : E_INVALIDARG;
}

// Refuses an effect that is already locked, then buffer counts outside the registered limits, then
// an unsupported input format. The state changes only at the end, so a refusal leaves the effect
// unlocked.
Result Effect::LockForProcess(uint32_t inputCount, const LockParameters* input, uint32_t outputCount,
                              const LockParameters* output) {
    if (mLocked) return XAUDIO2_E_INVALID_CALL;
    const uint32_t flags = mRegistration ? mRegistration->flags : 0;
    if (mRegistration && (inputCount < mRegistration->minInputBufferCount || inputCount > mRegistration->maxInputBufferCount ||
                          outputCount < mRegistration->minOutputBufferCount ||
                          outputCount > mRegistration->maxOutputBufferCount))
        return E_INVALIDARG;
    if (inputCount == 0 || !input || !input->format || failed(IsInputFormatSupported(nullptr, input->format)))
        return E_INVALIDARG;
    // Each property is compared only if its flag is registered; an effect with no registration has
    // no flags and no count limits.
    if (outputCount && output && output->format) {
        const WaveFormat& a = *input->format;
        const WaveFormat& b = *output->format;
        if (((flags & XAPO_FLAG_CHANNELS_MUST_MATCH) && a.channels != b.channels) ||
            ((flags & XAPO_FLAG_FRAMERATE_MUST_MATCH) && a.samplesPerSec != b.samplesPerSec) ||
            ((flags & XAPO_FLAG_BITSPERSAMPLE_MUST_MATCH) && a.bitsPerSample != b.bitsPerSample) ||
            ((flags & XAPO_FLAG_BUFFERCOUNT_MUST_MATCH) && inputCount != outputCount))
            return E_INVALIDARG;
    }
    mChannels = input->format->channels;
    mLocked = true;
    return S_OK;
}

void Effect::UnlockForProcess() { mLocked = false; }

bool Effect::validateParameters(const void*, uint32_t) const { return true; }

// Parameters go to a pending copy, which the next beginProcess takes over, so an effect does not
// see them change in the middle of a quantum. Two calls between quanta leave only the second in
// force.
Result Effect::SetParameters(const void* params, uint32_t bytes) {
    if (!params || bytes != mParameterBytes || mParameterBytes == 0 || !validateParameters(params, bytes))
        return E_INVALIDARG;
    std::lock_guard g(*static_cast<std::mutex*>(mParamLock));
    std::memcpy(mPending, params, bytes);
    mDirty = true;
    return S_OK;
}

Result Effect::GetParameters(void* params, uint32_t bytes) const {
    if (!params || bytes != mParameterBytes || mParameterBytes == 0) return E_INVALIDARG;
    std::lock_guard g(*static_cast<std::mutex*>(mParamLock));
    // Returns what was set last, even if no quantum has used it yet.
    std::memcpy(params, mDirty ? mPending : mCurrent, bytes);
    return S_OK;
}

// The result can be read without the lock because only this method writes the current copy. It
// stays unchanged until the next call, so it belongs to the processing thread alone.
const void* Effect::beginProcess(bool* changed) {
    std::lock_guard g(*static_cast<std::mutex*>(mParamLock));
    if (changed) *changed = mDirty;
    if (mDirty) {
        std::memcpy(mCurrent, mPending, mParameterBytes);
        mDirty = false;
    }
    return mCurrent;
}

// Test control -----------------------------------------------------------

void setStepped(bool on) { gStepped.store(on); }
bool isStepped() { return gStepped.load(); }

// Returns the number of quanta mixed: 0 when there is no engine or when a thread does the mixing.
uint32_t step(uint32_t quanta) {
    std::lock_guard c(gCurrentLock);
    if (!gCurrent || !gCurrent->stepped) return 0;
    return gCurrent->stepQuanta(quanta);
}

// While held, stepped quanta go on collecting events. Letting go delivers them all at once, in the
// order they arose. The mixing thread does not consult this setting.
void holdCallbacks(bool on) {
    std::lock_guard c(gCurrentLock);
    gHoldCallbacks.store(on);
    if (!on && gCurrent && gCurrent->stepped) gCurrent->deliver();
}

// Counts stopped and silent quanta as well, so it measures mixing time and not what was played.
uint64_t framesMixed() {
    std::lock_guard c(gCurrentLock);
    if (!gCurrent) return 0;
    std::lock_guard g(gCurrent->lock);
    return gCurrent->frames;
}

// No reference is added: the pointer is good only while someone else keeps the engine alive.
Engine* currentEngine() {
    std::lock_guard c(gCurrentLock);
    return gCurrent;
}

MasteringVoice* currentMasteringVoice() {
    std::lock_guard c(gCurrentLock);
    if (!gCurrent) return nullptr;
    std::lock_guard g(gCurrent->lock);
    return gCurrent->mastering ? static_cast<MasteringVoice*>(gCurrent->mastering->iface) : nullptr;
}

namespace {
// Runs `f` on the voice's core under both locks, so it sees no half-mixed quantum. A null voice
// means the mastering voice. Returns false, without calling `f`, if there is no engine or the
// voice is not alive.
template <class F>
bool withCore(Voice* v, F f) {
    std::lock_guard c(gCurrentLock);
    if (!gCurrent) return false;
    std::lock_guard g(gCurrent->lock);
    Core* core = v ? gCurrent->find(v) : gCurrent->mastering;
    if (!core) return false;
    f(core);
    return true;
}
} // namespace

bool traceVoice(Voice* voice, VoiceTrace* out) {
    if (!out) return false;
    return withCore(voice, [&](Core* c) {
        *out = {};
        out->kind = c->kind;
        out->channels = c->channels;
        out->stage = c->stage;
        out->sendCount = c->sendCount;
        out->effectCount = c->fxCount;
        out->volume = c->volume;
        // The remaining fields belong to sources only; for other kinds they keep the values of an
        // empty trace.
        if (c->kind == VoiceKind::SOURCE) {
            auto* s = static_cast<SourceCore*>(c);
            out->started = s->started;
            out->buffersQueued = static_cast<uint32_t>(s->queue.size());
            out->samplesPlayed = s->samplesPlayed;
            out->frequencyRatio = s->ratio;
            out->maxFrequencyRatio = s->maxRatio;
            out->formatTag = s->format.formatTag;
        }
    });
}

// Null for an unknown voice as well as for an index past the last send.
Voice* traceSend(Voice* voice, uint32_t index) {
    Voice* r = nullptr;
    withCore(voice, [&](Core* c) {
        if (index < c->sendCount) r = c->sends[index].dest->iface;
    });
    return r;
}

uint32_t liveVoiceCount() {
    std::lock_guard c(gCurrentLock);
    if (!gCurrent) return 0;
    std::lock_guard g(gCurrent->lock);
    return static_cast<uint32_t>(gCurrent->voices.size());
}

// Starting again throws away the frames taken so far and applies the new limit.
void startCapture(Voice* voice, uint32_t maxFrames) {
    withCore(voice, [&](Core* c) {
        c->capture.on = true;
        c->capture.max = maxFrames;
        c->capture.frames.clear();
    });
}

// Copies from the beginning each time and removes nothing, so a repeated call gives the same
// frames again. With a null `out` it only counts, which lets the caller size its buffer first.
uint32_t readCapture(Voice* voice, float* out, uint32_t maxFrames, uint32_t* channels) {
    uint32_t n = 0;
    withCore(voice, [&](Core* c) {
        if (channels) *channels = c->channels;
        n = static_cast<uint32_t>(std::min<size_t>(maxFrames, c->capture.frames.size() / c->channels));
        if (out) std::copy(c->capture.frames.begin(), c->capture.frames.begin() + size_t(n) * c->channels, out);
    });
    return n;
}

// Drops the captured frames too, so they have to be read before the stop.
void stopCapture(Voice* voice) {
    withCore(voice, [&](Core* c) {
        c->capture.on = false;
        c->capture.frames.clear();
    });
}

// Also true for a voice that is not alive or has not been through runEffects yet.
bool lastBufferSilent(Voice* voice) {
    bool r = true;
    withCore(voice, [&](Core* c) { r = c->lastSilent; });
    return r;
}

uint32_t faultCount() {
    std::lock_guard g(gFaultLock);
    return static_cast<uint32_t>(gFaults.size());
}

// The text belongs to the log, so it has to be used before another fault is recorded or the log is
// cleared. An index past the end gives an empty string.
const char* faultLine(uint32_t index) {
    std::lock_guard g(gFaultLock);
    return index < gFaults.size() ? gFaults[index].c_str() : "";
}

void clearFaults() {
    std::lock_guard g(gFaultLock);
    gFaults.clear();
}

} // namespace plat::audio
