// Shared by the stream tests: Ogg Vorbis sources written by the content
// writer and decoded again the plain way, and a sound system on a stepped
// mixer whose stream thread the test serves itself.
#pragma once
#include "SoundTestSupport.h"
#include "content/SoundWriter.h"
#include "engine/app/sMain.h"
#include "engine/sound/SoundTest.h"
#include "engine/sound/rSoundSource.h"
#include "engine/sound/rSoundStreamRequest.h"
#include "engine/sound/sSoundVoice.h"
#include "platform/audio/Trace.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace streamtest {

namespace sw = nSoundWriter;
using Bytes = std::vector<uint8_t>;

// An Ogg Vorbis source of a chord whose period is the loop's length.
inline sw::OggWave chordWave(uint32_t channels, uint32_t frames, uint32_t period, std::vector<std::string> comments,
                             double baseHz = 220.0) {
    sw::OggWave w;
    w.channels = channels;
    w.frames = sw::chordFrames(channels, frames, {baseHz, baseHz * 1.25, baseHz * 1.5}, 0.6, period);
    w.comments = std::move(comments);
    return w;
}

// The file decoded whole by the plain stdio route of the decoder.
struct Decoded {
    uint32_t channels = 0;
    std::vector<float> frames;
    uint32_t count() const { return channels ? uint32_t(frames.size() / channels) : 0; }
};
// Every frame an open decoder still gives, interleaved.
inline Decoded readFrames(OggVorbis_File& vf) {
    Decoded d;
    d.channels = uint32_t(ov_info(&vf, -1)->channels);
    int bs = 0;
    for (;;) {
        float** pcm = nullptr;
        const long n = ov_read_float(&vf, &pcm, 1024, &bs);
        if (n <= 0) break;
        for (long i = 0; i < n; ++i)
            for (uint32_t c = 0; c < d.channels; ++c) d.frames.push_back(pcm[c][i]);
    }
    return d;
}
inline Decoded decodeAll(const Bytes& file) {
    FILE* f = fmemopen(const_cast<uint8_t*>(file.data()), file.size(), "rb");
    OggVorbis_File vf;
    if (!f || ov_open(f, &vf, nullptr, 0) != 0) {
        if (f) fclose(f);
        return {};
    }
    Decoded d = readFrames(vf);
    ov_clear(&vf);   // closes the file
    return d;
}

// The interleaved samples of a 16-bit WAV file, and its channel count.
inline std::vector<int16_t> wavSamples(const std::string& path, uint16_t* channels) {
    // Read whole: byte by byte it costs seconds under the sanitizers.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> b(in ? size_t(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
    std::vector<int16_t> out;
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0) return out;
    std::memcpy(channels, &b[22], 2);
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t n;
        std::memcpy(&n, &b[at + 4], 4);
        if (std::memcmp(&b[at], "data", 4) == 0) {
            const size_t bytes = std::min<size_t>(n, b.size() - at - 8) & ~size_t(1);
            out.resize(bytes / 2);
            std::memcpy(out.data(), &b[at + 8], bytes);
            break;
        }
        at += 8 + n;
    }
    return out;
}

// The 16-bit value the stream voice makes of a decoded sample.
inline int16_t toVoice16(float f) {
    f = f < -1.0f ? -1.0f : f > 1.0f ? 1.0f : f;
    return int16_t(f * 32767.0f);
}

// A sound system on a stepped mixer in a cabinet folder; the test serves
// the streams between mixer steps, as the thread would every 50 ms.
struct StreamRig : soundtest::ManagerFolder {
    std::unique_ptr<sMain> main;
    std::unique_ptr<sSound> snd;
    std::vector<cResource*> held;

    void SetUp() override {
        ManagerFolder::SetUp();
        setenv("QD7_AUDIO_OUT", "null", 1);
        setenv("QD7_AUDIO_CHANNELS", "6", 1);
        plat::audio::setStepped(steppedMixer);
        main.reset(new sMain);
        main->mActualFps = 100.0f;   // frames of 10 ms: one mixer quantum each
        snd.reset(new sSound);
        ASSERT_TRUE(snd->isEngineReady());
        if (stopThread) SoundQueueAccess::stopStreamThread(*snd);
    }
    bool stopThread = true;
    bool steppedMixer = true;   // false: the mixer's own thread, in real time
    void TearDown() override {
        for (cResource* r : held) r->release();
        held.clear();
        snd.reset();
        main.reset();
        plat::audio::setStepped(false);
        unsetenv("QD7_AUDIO_OUT");
        unsetenv("QD7_AUDIO_CHANNELS");
        ManagerFolder::TearDown();
    }
    // One 10 ms frame: the sound update, the stream thread's pass every
    // fifth frame (its 50 ms poll), one quantum of mixing. While recording,
    // the mastering voice's output is kept, and the first frame a watched
    // request is heard playing.
    uint64_t frameNo = 0;
    bool recording = false;
    std::vector<float> mixed;   // six channels
    int32_t watch = -1;
    int64_t startedAt = -1;     // in recorded frames
    void frame() {
        snd->update();
        if (frameNo++ % 5 == 0) snd->serviceStreams();
        plat::audio::Voice* m = plat::audio::currentMasteringVoice();
        if (recording) {
            if (watch >= 0 && startedAt < 0)
                if (sSound::StreamVoice* v = voiceOf(watch); v && v->mState == sSound::Voice::PLAYING)
                    startedAt = int64_t(mixed.size() / 6);
            plat::audio::startCapture(m, plat::audio::kQuantumFrames);
        }
        plat::audio::step(1);
        if (recording) {
            float out[plat::audio::kQuantumFrames * 6];
            uint32_t ch = 0;
            const uint32_t n = plat::audio::readCapture(m, out, plat::audio::kQuantumFrames, &ch);
            plat::audio::stopCapture(m);
            if (ch == 6) mixed.insert(mixed.end(), out, out + n * 6);
        }
    }
    void frames(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) frame();
    }
    rSoundStreamRequest* loadTable(const sw::StqTable& t, const char* name = "snd\\bgm") {
        putNative(std::string(name) + ".stq", sw::writeStq(t));
        auto* r = static_cast<rSoundStreamRequest*>(mRes->getResource(&rSoundStreamRequest::DTI, name, sResource::FLAG_NOW));
        if (r) held.push_back(r);
        return r;
    }
    // A source written into the native folder, and its stream entry.
    sw::StqStream putSource(const std::string& name, const sw::OggWave& w, int32_t loopStart, int32_t loopEnd,
                            Bytes* file = nullptr) {
        const Bytes b = sw::writeOgg(w);
        putNative(name + ".sngw", b);
        if (file) *file = b;
        return sw::streamOf(name, w, b, loopStart, loopEnd);
    }
    sSound::StreamVoice* voiceOf(int32_t no) {
        for (uint32_t i = 0; i < snd->getStreamVoiceNum(); ++i) {
            sSound::StreamVoice* v = snd->getStreamVoice(i);
            if (v->isBusy() && v->mRequestNo == no) return v;
        }
        return nullptr;
    }
};

inline sw::StqRequest playRequest(uint16_t no, int32_t stream, uint32_t kind = 1) {
    sw::StqRequest r;
    r.requestNo = no;
    r.streamIndex = stream;
    r.kind = kind;
    r.volumeDb = 0;
    r.lfeDb = 0;
    return r;
}

} // namespace streamtest
