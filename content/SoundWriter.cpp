/*
 * Builds sound files in memory: wave packages, request tables, Ogg streams, curve tables and
 * effect settings, then a sample pack of tones made from them. Each binary writer appends records
 * to one byte buffer, and offsets are either computed from fixed record sizes or patched in once
 * the position is known, so a changed record needs its size constants changed too. The pack takes
 * a tone's pitch and wave number from the same table order, which ties the request banks to the
 * package they name.
 */
#include "content/SoundWriter.h"

#include "content/ArcWriter.h"
#include "engine/sound/rSoundRequest.h"

#include <vorbis/vorbisenc.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace nSoundWriter {

// Weights of the last two samples, in 256ths. Pair 1 extends a straight line: after 90 and 100 it
// predicts (100 * 512 - 90 * 256) >> 8 = 110.
const int16_t kAdpcmCoef[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
// Step growth in 256ths, indexed by the code's low four bits. Small codes shrink the step to about
// 0.9 (230/256), while -8, at index 8, triples it (768/256).
const int16_t kAdpcmAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

namespace {

// Appends to a buffer it only refers to, so that buffer must outlive it. Numbers are copied as
// they lie in memory, in the host's byte order and with no padding, so any alignment has to be
// written out by the caller.
struct W {
    Bytes& b;
    void bytes(const void* p, size_t n) {
        const uint8_t* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
    }
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) { bytes(&v, 2); }
    void s16(int16_t v) { bytes(&v, 2); }
    void u32(uint32_t v) { bytes(&v, 4); }
    void s32(int32_t v) { bytes(&v, 4); }
    void f32(float v) { bytes(&v, 4); }
    void text(const std::string& s) { bytes(s.c_str(), s.size() + 1); }
    void tag(const char* t) { bytes(t, 4); }
    size_t size() const { return b.size(); }
    // Overwrites four bytes written earlier and never grows the buffer; the slot must already be
    // there.
    void patch32(size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
};

// Pauses leak recording for its own scope and resumes it on every way out. Without the address
// sanitizer it is an empty object.
struct LeakCheckOff {
#if defined(__SANITIZE_ADDRESS__)
    LeakCheckOff() { __lsan_disable(); }
    ~LeakCheckOff() { __lsan_enable(); }
#endif
};

int16_t clamp16(int v) { return int16_t(std::clamp(v, -32768, 32767)); }

// The runs of fields the effect and stream request records share.
template <class R>
void writeGroup(W& w, const R& r) {
    w.u8(r.matchMode);
    w.u8(0);
    for (int16_t g : r.groupKey) w.s16(g);
    w.u8(r.priority);
    w.u8(r.stealEqual);
    // Two zero bytes fill up the two single bytes before them, so the limit starts on the next
    // word of the record.
    w.u16(0);
    w.u32(r.instanceLimit);
}
template <class R>
void writeLevels(W& w, const R& r) {
    w.f32(r.volumeDb);
    w.s32(r.pitchCents);
    w.f32(r.sendDb);
    w.f32(r.lfeDb);
    w.u32(r.randomEntry);
    w.u32(r.delay);
    w.u32(r.blockTime);
    w.u32(r.centrePercent);
    w.s32(r.volumeCurve);
    w.s32(r.sendCurve);
    w.s32(r.lfeCurve);
    w.s32(r.directionalCurve);
    w.s16(r.output);
    w.s16(r.sendRoute);
    w.s16(r.reverbGroup);
    w.u16(0);
    w.f32(r.spreadDistance);
    w.f32(r.dopplerFactor);
}
template <class R>
void writeRandom(W& w, const R& r) {
    for (int i = 0; i < 4; ++i) w.u32(0);
    w.f32(r.randomVolumeMaxDb);
    w.f32(r.randomVolumeMinDb);
    w.s16(r.randomPitchMax);
    w.s16(r.randomPitchMin);
}

// The four emitter tables, each offset patched at its slot from `slots` on.
void writeEmitterTables(W& w, const SrqShared& t, size_t slots) {
    // An empty table leaves its slot at the -1 the caller put there, which tells it apart from a
    // real offset. The slots are four bytes apart, in the order sets, emitters, curves, points.
    if (!t.sets.empty()) w.patch32(slots, uint32_t(w.size()));
    for (const SrqEmitterSet& s : t.sets) {
        w.u32(s.mode);
        w.u32(s.reserved);
        w.s32(s.first);
    }
    if (!t.emitters.empty()) w.patch32(slots + 4, uint32_t(w.size()));
    for (const SrqEmitter& e : t.emitters) {
        for (float v : e.offset) w.f32(v);
        for (float v : e.rotation) w.f32(v);
        w.s32(e.curve);
    }
    if (!t.curves.empty()) w.patch32(slots + 8, uint32_t(w.size()));
    for (const SrqCurve& c : t.curves) {
        w.u32(c.pointCount);
        w.f32(c.frontDb);
        w.f32(c.backDb);
        w.s32(c.first);
    }
    if (!t.points.empty()) w.patch32(slots + 12, uint32_t(w.size()));
    for (const SrqPoint& p : t.points) {
        w.f32(p.angle);
        w.f32(p.gainDb);
    }
}

// The random table's name (its slot at slots), zeros to a multiple of 16
// and the emitter tables (their slots after it).
void writeShared(W& w, const SrqShared& t, size_t slots) {
    // The slot at slots belongs to the random table's name and stays -1 without one. The padding
    // and the emitter tables follow either way. The padding counts from the start of the file, so
    // a size of 45 gets three zeros.
    if (t.hasRandom) {
        w.patch32(slots, uint32_t(w.size()));
        w.text(t.random);
    }
    while (w.size() % 16) w.u8(0);
    writeEmitterTables(w, t, slots + 4);
}

// One block with one predictor and starting step; returns the squared error.
double encodeBlock(const int16_t* s, int predictor, int delta0, uint8_t* out) {
    // The first two samples go into the seven-byte block head as they are, the later one first,
    // and each further sample becomes a four-bit code. The state is advanced with the decoded
    // value and not the source sample, just as a decoder does it, so the two stay in step and
    // errors do not pile up unseen.
    const int c1 = kAdpcmCoef[predictor][0], c2 = kAdpcmCoef[predictor][1];
    // At least 16, so that the division below never meets zero, and at most what the head's signed
    // 16-bit field can hold.
    int delta = std::max(16, std::min(delta0, 32767));
    int samp2 = s[0], samp1 = s[1];
    out[0] = uint8_t(predictor);
    const int16_t d16 = int16_t(delta), a = int16_t(samp1), b = int16_t(samp2);
    std::memcpy(out + 1, &d16, 2);
    std::memcpy(out + 3, &a, 2);
    std::memcpy(out + 5, &b, 2);
    double error = 0;
    for (uint32_t i = 2; i < kBlockSamples; ++i) {
        const int pred = (samp1 * c1 + samp2 * c2) >> 8;
        const double e = double(s[i] - pred) / delta;
        // With a prediction of 110, a sample of 150 and a step of 16, e is 2.5 and the code 3. The
        // decoded value is 110 + 48 = 158, the squared error 64, and the next step (230 * 16) >> 8
        // = 14, raised to 16.
        const int nib = std::clamp(int(std::lround(e)), -8, 7);
        const int value = clamp16(pred + nib * delta);
        error += double(value - s[i]) * double(value - s[i]);
        samp2 = samp1;
        samp1 = value;
        delta = std::max(16, (kAdpcmAdapt[nib & 15] * delta) >> 8);
        // Samples 2 and 3 share byte 7, samples 4 and 5 byte 8. The even one goes first into the
        // high half with a plain assignment, which also clears what an earlier trial left in the
        // buffer; the odd one is then added to the low half.
        uint8_t& byte = out[7 + (i - 2) / 2];
        if (i % 2 == 0) byte = uint8_t((nib & 15) << 4);
        else byte |= uint8_t(nib & 15);
    }
    return error;
}

} // namespace

// Cuts the samples into blocks that each carry their own predictor and start values, so a block
// decodes without its neighbours. The last block is filled up with zeros to full length, and empty
// input gives empty output.
Bytes encodeAdpcm(const std::vector<int16_t>& pcm) {
    Bytes out;
    const size_t blocks = (pcm.size() + kBlockSamples - 1) / kBlockSamples;
    out.resize(blocks * kBlockBytes);
    int16_t s[kBlockSamples];
    for (size_t k = 0; k < blocks; ++k) {
        for (uint32_t i = 0; i < kBlockSamples; ++i) {
            const size_t at = k * kBlockSamples + i;
            s[i] = at < pcm.size() ? pcm[at] : 0;
        }
        // The predictor and the starting step that fit the block best.
        double best = std::numeric_limits<double>::infinity();
        uint8_t trial[kBlockBytes], chosen[kBlockBytes] = {};
        // Tries 21 encodings per block: seven predictors, each with three starting steps taken
        // from its mean prediction error over the source samples. A tie keeps the earlier trial,
        // so a silent block stays with predictor 0, whose step of 0 is raised to 16 in
        // encodeBlock.
        for (int p = 0; p < 7; ++p) {
            const int c1 = kAdpcmCoef[p][0], c2 = kAdpcmCoef[p][1];
            double sum = 0;
            for (uint32_t i = 2; i < kBlockSamples; ++i) sum += std::abs(s[i] - ((s[i - 1] * c1 + s[i - 2] * c2) >> 8));
            const int mean = int(sum / (kBlockSamples - 2));
            for (int d : {mean / 4, mean / 2, mean}) {
                const double e = encodeBlock(s, p, d, trial);
                if (e < best) {
                    best = e;
                    std::memcpy(chosen, trial, kBlockBytes);
                }
            }
        }
        std::memcpy(out.data() + k * kBlockBytes, chosen, kBlockBytes);
    }
    return out;
}

// A sine with linear ramps at both ends, so that it starts and stops at zero without a click.
std::vector<int16_t> tone(double hz, double seconds, double peak) {
    const size_t n = size_t(seconds * kSampleRate);
    std::vector<int16_t> v(n);
    // Half the length at most keeps the two ramps from overlapping. For a single sample the fade
    // is 0, and neither division below is reached.
    const size_t fade = std::min<size_t>(n / 2, kSampleRate / 200);   // 5 ms
    for (size_t i = 0; i < n; ++i) {
        double g = peak;
        if (i < fade) g *= double(i) / fade;
        // Uses n - 1 - i so that the very last sample comes out as exactly zero.
        if (n - i <= fade) g *= double(n - 1 - i) / fade;
        v[i] = int16_t(std::lround(32767.0 * g * std::sin(2 * M_PI * hz * double(i) / kSampleRate)));
    }
    return v;
}

// Writes the chunk heads only. The sizes count the sample bytes, but the caller appends those
// itself, so wv.samples must be filled before this is called.
Bytes waveHeader(const SpcWave& wv) {
    Bytes b;
    W w{b};
    const uint32_t smpl = wv.loop ? 68 : 0;
    w.tag("RIFF");
    // Counts what follows this field: 4 for the form name, 8 + 50 for the format chunk, 8 for the
    // data head, the samples, and 68 (8 + 60) for a loop chunk.
    w.u32(uint32_t(4 + 8 + 50 + 8 + wv.samples.size() + smpl));
    w.tag("WAVE");
    w.tag("fmt ");
    w.u32(50);
    w.u16(2);   // ADPCM
    w.u16(1);
    w.u32(kSampleRate);
    // Average bytes per second. Multiplying before dividing keeps the integer division from losing
    // more than the final fraction.
    w.u32(kSampleRate * kBlockBytes / kBlockSamples);
    w.u16(kBlockBytes);
    w.u16(4);
    // The extra format bytes: 2 for the samples per block, 2 for the number of coefficient pairs
    // and 7 * 4 for the pairs.
    w.u16(32);
    w.u16(kBlockSamples);
    w.u16(7);
    for (const auto& c : kAdpcmCoef) {
        w.s16(c[0]);
        w.s16(c[1]);
    }
    w.tag("data");
    w.u32(uint32_t(wv.samples.size()));
    if (wv.loop) {
        w.tag("smpl");
        w.u32(60);
        w.u32(0);   // manufacturer
        w.u32(0);   // product
        // The length of one sample in nanoseconds, rounded down; a rate of 48000 would give 20833.
        w.u32(1000000000u / kSampleRate);
        w.u32(60);   // unity note
        w.u32(0);
        w.u32(0);
        w.u32(0);
        w.u32(wv.loopCount);
        w.u32(0);
        w.u32(0);   // cue point id
        w.u32(0);   // forward loop
        w.u32(wv.loopStart);
        w.u32(wv.loopEnd);
        w.u32(0);
        w.u32(0);
    }
    return b;
}

// The file is a 32-byte head, the wave heads, 20-byte requests, 44-byte entries and then the
// sample bytes of all waves. One unlooped wave has a 78-byte head, so with one request and one
// entry the offsets are 110, 130 and 174.
Bytes writeSpc(const SpcPackage& p) {
    Bytes b;
    W w{b};
    std::vector<Bytes> headers;
    size_t headerBytes = 0;
    for (const SpcWave& wv : p.waves) {
        // An absent wave still takes four marker bytes, which keeps its place in the order so that
        // the wave numbers in the entries stay right. It adds no sample bytes at the end.
        headers.push_back(wv.present ? waveHeader(wv) : Bytes{0xFF, 0xFF, 0xFF, 0xFF});
        headerBytes += headers.back().size();
    }
    const uint32_t requestAt = uint32_t(32 + headerBytes);
    const uint32_t entryAt = requestAt + 20 * uint32_t(p.requests.size());
    const uint32_t sampleAt = entryAt + 44 * uint32_t(p.entries.size());
    w.tag("SPAC");
    w.u32(11);
    w.u32(uint32_t(p.waves.size()));
    w.u32(uint32_t(p.requests.size()));
    w.u32(uint32_t(p.entries.size()));
    w.u32(requestAt);
    w.u32(entryAt);
    w.u32(sampleAt);
    for (const Bytes& h : headers) w.bytes(h.data(), h.size());
    for (const SpcRequest& r : p.requests) {
        w.u32(r.number);
        w.u32(r.entryCount);
        w.f32(r.volumeDb);
        w.s32(r.pitchCents);
        w.u32(0);
    }
    for (const SpcEntry& e : p.entries) {
        w.u32(e.request);
        w.u32(e.key);
        w.f32(e.volumeDb);
        w.s32(e.pitchCents);
        w.u32(e.attack);
        w.u32(e.decay);
        w.s32(e.sustainSlope);
        w.s32(e.sustainLevel);
        w.u32(e.release);
        w.u32(e.retrigger);
        w.s32(e.wave);
    }
    for (const SpcWave& wv : p.waves)
        if (wv.present) w.bytes(wv.samples.data(), wv.samples.size());
    return b;
}

// Requests come right after the head and have no offset of their own; everything behind them is
// found through the six slots, which are filled as each part is reached.
Bytes writeSrq(const SrqTable& t) {
    Bytes b;
    W w{b};
    w.tag("SREQ");
    w.u32(19);
    w.u32(uint32_t(t.requests.size()));
    w.u32(uint32_t(t.sets.size()));
    w.u32(uint32_t(t.emitters.size()));
    w.u32(uint32_t(t.curves.size()));
    w.u32(uint32_t(t.points.size()));
    const size_t offsets = w.size();
    // In order: the package name table, the random table's name, then the four emitter tables.
    // What is never patched stays -1.
    for (int i = 0; i < 6; ++i) w.s32(-1);
    for (const SrqRequest& r : t.requests) {
        w.u16(r.requestNo);
        w.u16(0);
        w.u32(r.category);
        w.u32(r.kind);
        writeGroup(w, r);
        w.s16(r.nextRequest);
        w.s16(r.packageRequest);
        w.s16(r.packageKey);
        w.s16(r.pan);
        writeLevels(w, r);
        writeRandom(w, r);
        w.s32(r.packageName);
        w.s32(r.emitterSet);
        w.u32(0);
        w.u32(0);
    }
    w.patch32(offsets, uint32_t(w.size()));
    // The offsets count from the start of the file and the texts start right behind the offset
    // table. For the names AB and C with a table at 100, they are 108 and 111, as each text
    // carries its closing zero.
    uint32_t text = uint32_t(w.size() + 4 * t.packages.size());
    for (const std::string& s : t.packages) {
        w.u32(text);
        text += uint32_t(s.size() + 1);
    }
    for (const std::string& s : t.packages) w.text(s);
    writeShared(w, t, offsets + 4);
    return b;
}

// Here the stream and request offsets are known beforehand: the head with its five slots takes 60
// bytes and each stream record 24. The stream names come last in the file, so their offsets are
// patched at the end.
Bytes writeStq(const StqTable& t) {
    Bytes b;
    W w{b};
    w.tag("STRQ");
    w.u32(26);
    w.u32(uint32_t(t.streams.size()));
    w.u32(uint32_t(t.requests.size()));
    w.u32(uint32_t(t.sets.size()));
    w.u32(uint32_t(t.emitters.size()));
    w.u32(uint32_t(t.curves.size()));
    w.u32(uint32_t(t.points.size()));
    w.u32(60);
    w.u32(uint32_t(60 + 24 * t.streams.size()));
    const size_t offsets = w.size();
    for (int i = 0; i < 5; ++i) w.s32(-1);
    // Remembers where each stream record starts, since its first word is the name's offset and is
    // still unknown here.
    std::vector<size_t> nameSlots;
    for (const StqStream& x : t.streams) {
        nameSlots.push_back(w.size());
        w.u32(0);
        w.u32(x.size);
        w.u32(x.totalSamples);
        w.u32(x.channels);
        w.s32(x.loopStart);
        w.s32(x.loopEnd);
    }
    for (const StqRequest& r : t.requests) {
        w.u16(r.requestNo);
        w.u16(0);
        w.u32(r.category);
        w.u32(r.kind);
        w.u32(r.storageKind);
        w.u32(r.loadVariant);
        writeGroup(w, r);
        w.s16(r.nextRequest);
        w.s16(r.pan);
        writeLevels(w, r);
        w.u32(r.fadeTime);
        w.u32(r.stealFadeTime);
        writeRandom(w, r);
        w.s32(r.streamIndex);
        w.s32(r.emitterSet);
        w.u32(0);
        w.u32(0);
    }
    writeShared(w, t, offsets);
    for (size_t i = 0; i < t.streams.size(); ++i) {
        w.patch32(nameSlots[i], uint32_t(w.size()));
        w.text(t.streams[i].name);
    }
    return b;
}

// Encodes interleaved float frames at a fixed 48000 Hz. Returns empty bytes when there are no
// channels, when the sample count is not a whole number of frames, or when the encoder refuses the
// channel count or quality.
Bytes writeOgg(const OggWave& in) {
    const uint32_t ch = in.channels;
    if (ch == 0 || in.frames.size() % ch) return {};
    vorbis_info vi;
    vorbis_info_init(&vi);
    int rc;
    {
        // The encoder's six-channel setup keeps one block that its own
        // clear never frees; that is the library's, not a leak of ours.
        [[maybe_unused]] LeakCheckOff off;
        rc = vorbis_encode_init_vbr(&vi, long(ch), 48000, in.quality);
    }
    if (rc != 0) {
        vorbis_info_clear(&vi);
        return {};
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    for (const std::string& c : in.comments) vorbis_comment_add(&vc, c.c_str());
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, in.serial);
    Bytes out;
    ogg_page og;
    auto put = [&](const ogg_page& page) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_packet header, comments, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &code);
    // The three header packets must be first in the stream. The flush after them closes their last
    // page, since Vorbis audio has to begin on a fresh page.
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &code);
    while (ogg_stream_flush(&os, &og)) put(og);
    const size_t total = in.frames.size() / ch;
    size_t at = 0;
    bool eos = false;
    while (!eos) {
        // Feeds at most 1024 frames a turn. When none are left, n is 0 and the encoder is told so
        // by a write of zero frames, which makes it finish its last blocks; empty input goes there
        // at once.
        const size_t n = std::min<size_t>(1024, total - at);
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            // The encoder wants a separate array per channel. In stereo, frame 5 of channel 1 is
            // read from index 5 * 2 + 1 = 11.
            float** buf = vorbis_analysis_buffer(&vd, int(n));
            for (size_t f = 0; f < n; ++f)
                for (uint32_t c = 0; c < ch; ++c) buf[c][f] = in.frames[(at + f) * ch + c];
            vorbis_analysis_wrote(&vd, int(n));
            at += n;
        }
        // One write can complete several blocks or none, so all that are ready are drained before
        // the next write. Each block passes through the bitrate stage, which hands out the
        // packets.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                // Gives out a page only when enough data has gathered, or at the end of the
                // stream.
                while (ogg_stream_pageout(&os, &og)) {
                    put(og);
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
        // If the last page was not seen above, whatever is still held goes out now. Ending here
        // also keeps the loop from running on with nothing left to feed.
        if (n == 0 && !eos) {
            while (ogg_stream_flush(&os, &og)) put(og);
            eos = true;
        }
    }
    // The block and the encoder state are cleared before the info they were set up from.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// A loop point of -1 means none and writes no comment. The number of marks goes ahead of the
// marks, which keep their given order.
std::vector<std::string> loopComments(int32_t loopStart, int32_t loopEnd,
                                      const std::vector<std::pair<uint32_t, uint32_t>>& marks) {
    std::vector<std::string> c;
    if (loopStart != -1) c.push_back("LoopStart=" + std::to_string(loopStart));
    if (loopEnd != -1) c.push_back("LoopEnd=" + std::to_string(loopEnd));
    if (!marks.empty()) c.push_back("PeriodNum=" + std::to_string(marks.size()));
    for (const auto& m : marks) c.push_back("P=" + std::to_string(m.first) + "," + std::to_string(m.second));
    return c;
}

// Makes a chord that repeats exactly every period frames, so a loop of whole periods has no seam.
// A zero period or an empty list of pitches gives silence of the full length.
std::vector<float> chordFrames(uint32_t channels, uint32_t frames, const std::vector<double>& hz, double peak,
                               uint32_t period) {
    std::vector<float> out(size_t(frames) * channels);
    if (!period || hz.empty()) return out;
    std::vector<double> cycles;
    // Rounds each pitch to whole cycles in a period, at least one. At a rate of 48000 and a period
    // of 100 frames, 1000 Hz is 2.08 cycles, becomes 2 and sounds at 960 Hz.
    for (double f : hz) cycles.push_back(std::max(1.0, std::round(f * period / kSampleRate)));
    const double each = peak / double(hz.size());
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = double(i % period) / period;   // in periods
        double sum = 0;
        for (double k : cycles) sum += std::sin(2 * M_PI * k * t);
        for (uint32_t c = 0; c < channels; ++c) {
            // Each channel swells at its own speed, c + 1 times a period, so the channels differ
            // and still repeat with the chord. The factor runs from 0.30 to 1.00, and with the
            // peak shared among the pitches the sum never exceeds it.
            const double swell = 0.65 + 0.35 * std::sin(2 * M_PI * (c + 1) * t);
            out[size_t(i) * channels + c] = float(each * sum * swell);
        }
    }
    return out;
}

StqStream streamOf(const std::string& name, const OggWave& w, const Bytes& file, int32_t loopStart, int32_t loopEnd) {
    StqStream s;
    s.name = name;
    s.size = uint32_t(file.size());
    // Counts frames, not single samples; zero channels would otherwise divide by zero.
    s.totalSamples = w.channels ? uint32_t(w.frames.size() / w.channels) : 0;
    s.channels = w.channels;
    s.loopStart = loopStart;
    s.loopEnd = loopEnd;
    return s;
}

Bytes writeXsew(const std::vector<int16_t>& pcm) {
    SpcWave w;
    // The samples go in before the header is made, because the header states their size.
    w.samples = encodeAdpcm(pcm);
    Bytes b = waveHeader(w);
    b.insert(b.end(), w.samples.begin(), w.samples.end());
    return b;
}

Bytes writeSrd(const std::vector<SrdEntry>& entries) {
    Bytes b;
    W w{b};
    w.tag("DNRS");
    w.u32(2);
    w.u32(uint32_t(entries.size()));
    w.s32(-1);
    // Records have a fixed 140 bytes: the id, 16 pairs of choice and weight, the repeat byte with
    // three zeros, and the last word.
    for (const SrdEntry& e : entries) {
        w.u32(e.id);
        for (int i = 0; i < 16; ++i) {
            w.u32(e.choice[i]);
            w.u32(e.weight[i]);
        }
        w.u8(e.repeat);
        w.u8(0);
        w.u8(0);
        w.u8(0);
        w.u32(e.last);
    }
    return b;
}

// Entries point at curves by file offset, so several can share one. Curve heads take 16 bytes and
// stand together, with all points behind them.
Bytes writeSds(const std::vector<SdsEntry>& entries, const std::vector<SdsCurve>& curves) {
    Bytes b;
    W w{b};
    w.tag("SDST");
    w.u32(6);
    w.u32(uint32_t(entries.size()));
    w.u32(uint32_t(curves.size()));
    const uint32_t curveAt = uint32_t(16 + 8 * entries.size());
    for (const SdsEntry& e : entries) {
        w.u32(e.number);
        // With two entries the curves start at 16 + 16 = 32, so curve 1 is at 48. Any negative
        // number is written as -1, for no curve.
        w.s32(e.curve < 0 ? -1 : int32_t(curveAt + 16 * uint32_t(e.curve)));
    }
    uint32_t pointAt = uint32_t(curveAt + 16 * curves.size());
    for (const SdsCurve& c : curves) {
        w.u32(uint32_t(c.points.size()));
        w.f32(c.zeroDb);
        w.f32(c.piDb);
        // A curve without points gets -1 and does not move pointAt. The loop that writes the
        // points below skips the same curves in the same order, and the offsets hold only as long
        // as both agree.
        w.s32(c.hasPoints ? int32_t(pointAt) : -1);
        if (c.hasPoints) pointAt += uint32_t(8 * c.points.size());
    }
    for (const SdsCurve& c : curves)
        if (c.hasPoints)
            for (const SdsPoint& p : c.points) {
                w.f32(p.x);
                w.f32(p.db);
            }
    return b;
}

Bytes writeScs(const std::vector<ScsEntry>& entries, const std::vector<ScsCurve>& curves) {
    Bytes b;
    W w{b};
    w.tag("SCST");
    w.u32(7);
    w.u32(uint32_t(entries.size()));
    w.u32(uint32_t(curves.size()));
    for (const ScsEntry& e : entries) {
        w.u16(e.unused);
        w.s16(e.volume);
        w.s16(e.send);
        w.s16(e.lfe);
    }
    // Curves vary in length, so a table of their offsets comes first. A curve is 28 bytes plus 8
    // for each point of its two sets: with the table at 24 and two curves, the first is at 32 and,
    // with three points, the second at 84.
    uint32_t at = uint32_t(w.size() + 4 * curves.size());
    for (const ScsCurve& c : curves) {
        w.u32(at);
        at += uint32_t(28 + 8 * (c.points[0].size() + c.points[1].size()));
    }
    for (const ScsCurve& c : curves) {
        w.u32(uint32_t(c.points[0].size()));
        w.u32(uint32_t(c.points[1].size()));
        w.f32(c.maxDistance);
        w.f32(c.startDb[0]);
        w.f32(c.startDb[1]);
        w.f32(c.endDb[0]);
        w.f32(c.endDb[1]);
        for (const auto& set : c.points)
            for (const SdsPoint& p : set) {
                w.f32(p.x);
                w.f32(p.db);
            }
    }
    return b;
}

namespace {
// Twelve bytes shared by both settings files; only the three letters of magic are copied, not its
// closing zero.
void settingsHeader(W& w, const char* magic, size_t records, int32_t count) {
    w.bytes(magic, 3);
    w.u8(0);
    w.u8(2);
    w.u8(0);
    // A negative count means the real number of records; any other value is stored as given,
    // whatever the list holds. The field keeps 16 bits.
    w.u16(uint16_t(count < 0 ? records : uint32_t(count)));
    w.u32(0);
}
} // namespace

// All records are written whatever count says, as it only reaches the head.
Bytes writeEqu(const std::vector<EquRecord>& records, int32_t count) {
    Bytes b;
    W w{b};
    settingsHeader(w, "EQU", records.size(), count);
    for (const EquRecord& r : records) {
        w.u32(r.id);
        w.u32(r.effectType);
        w.u32(r.category);
        w.u32(r.enable);
        w.u32(r.lowType);
        w.u32(r.highType);
        for (const auto& band : r.band)
            for (float v : band) w.f32(v);
    }
    return b;
}

Bytes writeRev(const std::vector<RevRecord>& records, int32_t count) {
    Bytes b;
    W w{b};
    settingsHeader(w, "REV", records.size(), count);
    for (const RevRecord& r : records) {
        w.u32(r.id);
        w.u32(r.kind);
        w.u32(r.group);
        w.f32(r.outputLevel);
        w.f32(r.wetDry);
        w.s32(r.room);
        w.s32(r.roomHF);
        w.f32(r.rolloff);
        w.f32(r.decay);
        w.f32(r.decayHF);
        w.s32(r.reflections);
        w.f32(r.reflectionsDelay);
        w.s32(r.reverb);
        w.f32(r.reverbDelay);
        w.f32(r.diffusion);
        w.f32(r.density);
        w.f32(r.hfReference);
    }
    return b;
}

// ---- the sample pack ----

const char* const kCommonBanks[4] = {"Sound\\SE\\SYSTEM\\SE_SYSTEM", "Sound\\SE\\COMMON\\SE_COMMON",
                                     "Sound\\SE\\CHARA\\PLC\\SE_PLC", "Sound\\SE\\VOICE\\COMMON\\SE_VOICE_COMMON"};
const char* const kSamplePackage = "Sound\\SE\\SAMPLE_TONES";
const char* const kEventBanks[kEventBankCount] = {"Sound\\SE\\JP\\SE_JP",
                                                 "Sound\\SE\\CHARA\\NPC\\SE_NPC",
                                                 "Sound\\SE\\CHARA\\EM\\EM_DRAXO\\SE_EM_DRAXO",
                                                 "Sound\\SE\\VOICE\\EM\\DRAXO\\SE_VOICE_DRAXO",
                                                 "Sound\\SE\\VOICE\\EM\\DRAXO_JR\\SE_VOICE_DRAXO_JR",
                                                 "Sound\\SE\\VOICE\\EM\\GORVIN\\SE_VOICE_GORVIN",
                                                 "Sound\\SE\\PARTY_GAME\\FIRE\\SE_PARTY_FIRE",
                                                 "Sound\\SE\\CHARA\\EM\\EM_GENERAL\\SE_EM_GENERAL",
                                                 "Sound\\SE\\CHARA\\EM\\EM_TESHITA\\SE_EM_TESHITA",
                                                 "Sound\\SE\\VOICE\\EM\\MURLA\\SE_VOICE_MURLA",
                                                 "Sound\\SE\\VOICE\\NPC\\RED_PELKWIT\\SE_VOICE_RED_PELKWIT",
                                                 "Sound\\SE\\ENDING\\SE_ENDING"};

// These two are banks 4 and 5 in the tone table below, following the four common banks 0 to 3.
const char* const kReelBanks[2] = {"Sound\\SE\\SLOT\\SE_SLOT", "Sound\\SE\\STEP_GET\\SE_STEP_GET"};
// A tone's place in this list fixes its pitch and its wave number, so inserting or reordering
// shifts those of every later tone, and package and banks must then be built anew together.
const ToneKey kReelTones[] = {
    {1, 42},  {1, 131}, {1, 145}, {2, 43},  {4, 0},   {4, 1},   {4, 2},   {4, 3},   {4, 4},   {4, 5},
    {4, 6},   {4, 7},   {4, 8},   {4, 9},   {4, 10},  {4, 12},  {4, 13},  {4, 14},  {4, 15},  {4, 27},
    {4, 28},  {4, 40},  {4, 41},  {4, 42},  {4, 66},  {4, 68},  {4, 69},  {4, 104}, {4, 120}, {4, 121},
    {4, 175}, {5, 7},   {5, 15}};
const uint32_t kReelToneCount = sizeof kReelTones / sizeof kReelTones[0];

namespace {

// Returns the tone's place in the list, or -1 for a pair that is not there.
int32_t reelToneIndex(uint32_t bank, uint32_t request) {
    for (uint32_t k = 0; k < kReelToneCount; ++k)
        if (kReelTones[k].bank == bank && kReelTones[k].request == request) return int32_t(k);
    return -1;
}

} // namespace

// Bank b takes the octave from 220 x 2^b Hz, its requests 1/32 octave apart:
// every tone of the four banks has a pitch of its own. The reel's tones lie
// halfway between those of the first octaves.
double sampleToneHz(uint32_t bank, uint32_t request) {
    // Bank 1, request 16 gives 220 * 2^1.5, about 622 Hz. The first reel tone lies half a step
    // above 220, at about 222.4 Hz, and an unknown pair gives 0.
    if (bank < 4 && request < 32) return 220.0 * std::pow(2.0, bank + request / 32.0);
    const int32_t k = reelToneIndex(bank, request);
    return k < 0 ? 0.0 : 220.0 * std::pow(2.0, (k + 0.5) / 32.0);
}

namespace {

// The package's wave of a tone: the common banks' 128, then the reel's.
uint32_t toneWave(uint32_t bank, uint32_t request) {
    // Needs a tone that exists: for an unknown pair the -1 would wrap round to wave 127, which
    // belongs to bank 3. Bank 2, request 5 is wave 69, and the first reel tone is wave 128.
    return bank < 4 && request < 32 ? bank * 32 + request : 128 + uint32_t(reelToneIndex(bank, request));
}

// Requests 0-31 of a bank (b below 4): the tones of sample bank b; with
// the reel's tones, those of bank b among them too.
Bytes sampleBank(uint32_t b, bool reelTones) {
    SrqTable t;
    t.packages = {kSamplePackage};
    std::vector<uint32_t> requests;
    // Banks from 4 on skip this loop and hold reel tones only. In the lower banks the reel's
    // request numbers are all above 31, so none occurs twice.
    for (uint32_t r = 0; b < 4 && r < 32; ++r) requests.push_back(r);
    for (uint32_t k = 0; reelTones && k < kReelToneCount; ++k)
        if (kReelTones[k].bank == b) requests.push_back(kReelTones[k].request);
    for (uint32_t r : requests) {
        SrqRequest q;
        q.requestNo = uint16_t(r);
        q.packageName = 0;
        // The package numbers its requests like its waves, so the wave number serves as the
        // request to ask for.
        q.packageRequest = int16_t(toneWave(b, r));
        q.packageKey = 0;
        q.volumeDb = 0;
        q.lfeDb = -96;
        // One tone at a time per station, from any of the four banks:
        // match mode 2 counts the voices of the same keys and owner (the
        // station) whatever their table, and every sample request has
        // the same key. So medals counted in one frame start their tone
        // once, tones never sum on a station's speaker, and a station
        // never silences another's. A start while a tone plays is
        // refused (equal priority, no stealing), so a burst's first tone
        // plays out whole. No retrigger guard: it would hold on every
        // station's voice of the wave.
        // A priority in the voices' range (0-127): above it, a start would
        // outrank its own voices once a parameter command (the sound
        // unit's pan and volume) had brought theirs down to 127.
        q.priority = 64;
        q.matchMode = 2;
        q.groupKey[0] = kSampleToneGroup;
        q.instanceLimit = kSampleInstanceLimit;
        q.stealEqual = 0;
        t.requests.push_back(q);
    }
    return writeSrq(t);
}

} // namespace

// Encodes every tone once into a single package and then writes the request banks that all refer
// to it.
std::vector<PackFile> soundSamplePack() {
    SpcPackage p;
    std::vector<ToneKey> tones;
    // This order has to match toneWave: the wave pushed for a tone must land at index n, because
    // its request and entry name it by that number.
    for (uint32_t b = 0; b < 4; ++b)
        for (uint32_t r = 0; r < 32; ++r) tones.push_back({b, r});
    tones.insert(tones.end(), kReelTones, kReelTones + kReelToneCount);
    for (const ToneKey& k : tones) {
        const uint32_t n = toneWave(k.bank, k.request);
        SpcWave w;
        w.samples = encodeAdpcm(tone(sampleToneHz(k.bank, k.request), 0.2, kSampleTonePeak));
        p.waves.push_back(std::move(w));
        p.requests.push_back({n, 1, 0.0f, 0});
        SpcEntry e;
        e.request = n;
        e.key = 0;
        e.release = 20;
        e.wave = int32_t(n);
        p.entries.push_back(e);
    }
    std::vector<PackFile> files;
    files.push_back({std::string(kSamplePackage) + ".spc", writeSpc(p)});
    for (uint32_t b = 0; b < 4; ++b) files.push_back({std::string(kCommonBanks[b]) + ".srq", sampleBank(b, true)});
    // The event areas' banks sound the common banks' tones in turn.
    for (uint32_t e = 0; e < kEventBankCount; ++e)
        files.push_back({std::string(kEventBanks[e]) + ".srq", sampleBank(e % 4, false)});
    for (uint32_t b = 0; b < 2; ++b) files.push_back({std::string(kReelBanks[b]) + ".srq", sampleBank(4 + b, true)});
    return files;
}

const char* const kSoundArchive = "QD\\arch\\qd7_sound";

// Adds only the request banks and leaves the package out. It stops at the first bank the archive
// refuses, and those added before it stay in.
bool addSoundSampleBanks(content::ArcWriter& arc) {
    for (const PackFile& f : soundSamplePack()) {
        // The length test comes first, so that the subtraction cannot wrap on a very short path.
        // The archive takes the name without its extension, with the resource type given beside
        // it.
        if (f.path.size() < 4 || f.path.compare(f.path.size() - 4, 4, ".srq") != 0) continue;
        if (!arc.add(f.path.substr(0, f.path.size() - 4), &rSoundRequest::DTI, f.bytes)) return false;
    }
    return true;
}

Bytes soundSampleArchive() {
    content::ArcWriter arc;
    // Empty bytes mean failure; an archive with only some of the banks is not returned.
    if (!addSoundSampleBanks(arc)) return {};
    return arc.build();
}

} // namespace nSoundWriter
