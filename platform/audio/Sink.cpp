// Where the mixed sound goes: nowhere, a WAV file or an ALSA device.
#include "platform/audio/AudioInternal.h"
#include "platform/audio/Trace.h"
#include "platform/base/System.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace plat::audio {

namespace {

// Read once, in the WavSink constructor, so a later store does not change the limit of a sink that
// is already open. Zero selects kMaxFrames.
std::atomic<uint64_t> gWavLimit{0};

// Scales by 32767, so 1.0 gives 32767, -1.0 gives -32767 and 0.5 gives 16383, the fraction being
// cut toward zero. Louder input clamps instead of wrapping round.
inline int16_t toS16(float v) {
    // NaN is the one value unequal to itself. It would fail both range tests below and reach the
    // integer conversion, which is undefined for it.
    if (!(v == v)) return 0;
    const float s = v * 32767.0f;
    return static_cast<int16_t>(s >= 32767.0f ? 32767 : s <= -32768.0f ? -32768 : static_cast<int32_t>(s));
}

class NullSink : public Sink {
public:
    void write(const float*, uint32_t) override {}
};

// 16-bit PCM. The header is rewritten every second and at close, so a
// killed program leaves a playable file; it ends after ten minutes.
class WavSink : public Sink {
public:
    static constexpr uint64_t kMaxFrames = uint64_t(kMixRate) * 600;

    WavSink(FILE* f, uint32_t channels) : mFile(f), mChannels(channels) {
        const uint64_t limit = gWavLimit.load();
        mMaxFrames = limit ? limit : kMaxFrames;
        // mFrames is still 0 here, so this writes the header of an empty file and leaves the
        // position at byte 44, where the samples begin.
        writeHeader();
    }
    ~WavSink() override { close(); }

    void write(const float* frames, uint32_t count) override {
        if (!mFile) return;
        if (mFrames >= mMaxFrames) {
            if (!mCapLogged) {
                std::fprintf(stderr, "qd7 audio: the WAV file holds its 10 minutes; later sound is not written\n");
                mCapLogged = true;
            }
            return;
        }
        // A block that crosses the limit is cut to fit: with a limit of 1000, 900 frames held and
        // 480 offered, 100 are written. The next call finds the file full and prints the message
        // once.
        if (mFrames + count > mMaxFrames) count = static_cast<uint32_t>(mMaxFrames - mFrames);
        const size_t n = size_t(count) * mChannels;
        mPcm.resize(n * 2);
        for (size_t i = 0; i < n; ++i) {
            const uint16_t s = static_cast<uint16_t>(toS16(frames[i]));
            // Low byte first, as WAV requires, whatever the byte order of the host.
            mPcm[2 * i] = static_cast<uint8_t>(s);
            mPcm[2 * i + 1] = static_cast<uint8_t>(s >> 8);
        }
        std::fwrite(mPcm.data(), 1, mPcm.size(), mFile);
        mFrames += count;
        mSinceHeader += count;
        if (mSinceHeader >= kMixRate) {
            mSinceHeader = 0;
            writeHeader();
        }
    }

    void close() override {
        if (!mFile) return;
        // Brings the sizes up to date with the frames written since the last periodic rewrite.
        // Clearing mFile afterwards lets the destructor call close again without effect.
        writeHeader();
        std::fclose(mFile);
        mFile = nullptr;
    }

private:
    static void put32(uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    static void put16(uint8_t* p, uint16_t v) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    }
    void writeHeader() {
        // Both sizes follow from mFrames: 1000 stereo frames make 4000 data bytes and a RIFF size
        // of 4036, which leaves out the first 8 bytes of the file.
        const uint32_t data = static_cast<uint32_t>(mFrames * mChannels * 2);
        uint8_t h[44];
        std::memcpy(h, "RIFF", 4);
        put32(h + 4, 36 + data);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        put32(h + 16, 16);
        put16(h + 20, 1);
        put16(h + 22, static_cast<uint16_t>(mChannels));
        put32(h + 24, kMixRate);
        put32(h + 28, kMixRate * mChannels * 2);
        put16(h + 32, static_cast<uint16_t>(mChannels * 2));
        put16(h + 34, 16);
        std::memcpy(h + 36, "data", 4);
        put32(h + 40, data);
        const long at = std::ftell(mFile);
        std::fseek(mFile, 0, SEEK_SET);
        std::fwrite(h, 1, sizeof h, mFile);
        std::fflush(mFile);
        // Returns to the end of the samples so that the next write appends. On the first call the
        // old position is 0, and going back there would let samples overwrite the header.
        std::fseek(mFile, at < 44 ? 44 : at, SEEK_SET);
    }

    FILE* mFile;
    uint32_t mChannels;
    uint64_t mFrames = 0;
    uint64_t mMaxFrames = kMaxFrames;
    uint32_t mSinceHeader = 0;
    bool mCapLogged = false;
    std::vector<uint8_t> mPcm;
};

// Blocking writes pace the mixer.
class AlsaSink : public Sink {
public:
    AlsaSink(snd_pcm_t* pcm, uint32_t channels) : mPcm(pcm), mChannels(channels) {}
    ~AlsaSink() override { close(); }

    void write(const float* frames, uint32_t count) override {
        if (!mPcm) return;
        mBuf.resize(size_t(count) * mChannels);
        for (size_t i = 0; i < mBuf.size(); ++i) mBuf[i] = toS16(frames[i]);
        const int16_t* p = mBuf.data();
        uint32_t left = count;
        // A short write and a recovered error each use up one of the four tries. Whatever is left
        // after them is dropped, so a failing device cannot hold the mixer here forever.
        for (int tries = 0; left > 0 && tries < 4; ++tries) {
            const snd_pcm_sframes_t n = snd_pcm_writei(mPcm, p, left);
            if (n < 0) {
                // Recovery readies the stream again after an underrun, a suspend or an interrupted
                // call. The same frames are then offered again, since p and left have not moved.
                if (snd_pcm_recover(mPcm, static_cast<int>(n), 1) < 0) return;
                continue;
            }
            left -= static_cast<uint32_t>(n);
            // ALSA counts frames while p steps over samples: 100 frames of 6 channels advance it
            // by 600.
            p += size_t(n) * mChannels;
        }
    }
    bool paces() const override { return true; }
    void close() override {
        if (!mPcm) return;
        // Waits until the queued frames have played; closing at once would cut off the end of the
        // sound.
        snd_pcm_drain(mPcm);
        snd_pcm_close(mPcm);
        mPcm = nullptr;
    }

private:
    snd_pcm_t* mPcm;
    uint32_t mChannels;
    std::vector<int16_t> mBuf;
};

} // namespace

void setWavLimitFrames(uint64_t frames) { gWavLimit.store(frames); }

uint32_t configuredChannels() {
    const char* v = getSetting("QD7_AUDIO_CHANNELS");
    // Only the exact text "2" selects stereo; an unset or different value gives 6 channels.
    return (v && std::strcmp(v, "2") == 0) ? 2 : 6;
}

// On failure the result is null and *error holds the reason, so error must point to a string. On
// success *error is left untouched.
std::unique_ptr<Sink> openSink(const char* target, uint32_t channels, std::string* error) {
    if (!target || !*target || std::strcmp(target, "null") == 0) return std::make_unique<NullSink>();
    if (std::strncmp(target, "wav:", 4) == 0) {
        const char* path = target + 4;
        FILE* f = *path ? std::fopen(path, "wb") : nullptr;
        if (!f) {
            *error = *path ? std::string("wav sink: cannot open ") + path + ": " + std::strerror(errno)
                           : std::string("wav sink: no file named");
            return nullptr;
        }
        return std::make_unique<WavSink>(f, channels);
    }
    // Accepts "alsa" and "alsa:device" but not a longer word such as "alsafoo". Both "alsa" and
    // "alsa:" open "default", and "alsa:hw:0" opens "hw:0".
    if (std::strncmp(target, "alsa", 4) == 0 && (target[4] == 0 || target[4] == ':')) {
        const char* device = target[4] == ':' && target[5] ? target + 5 : "default";
        snd_pcm_t* pcm = nullptr;
        int rc = snd_pcm_open(&pcm, device, SND_PCM_STREAM_PLAYBACK, 0);
        if (rc >= 0)
            rc = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, channels, kMixRate, 1,
                                    100000);
        if (rc < 0) {
            // pcm is still null if the open itself failed; it needs closing when only the
            // parameters were refused.
            if (pcm) snd_pcm_close(pcm);
            *error = std::string("alsa sink: ") + device + ": " + snd_strerror(rc);
            return nullptr;
        }
        return std::make_unique<AlsaSink>(pcm, channels);
    }
    *error = std::string("unknown QD7_AUDIO_OUT: ") + target;
    return nullptr;
}

} // namespace plat::audio
