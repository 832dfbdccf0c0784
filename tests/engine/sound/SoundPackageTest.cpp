/*
 * Builds sound packages in memory with the writer, loads them through rSoundPackage, and checks
 * the waves, requests, entries and loops that come out. The encoder is measured first, through a
 * separate decoder and a signal-to-noise figure. Most package tests then turn a described package
 * into bytes, load them and compare the result with that description or with the bytes of a second
 * save. One small sample package is shared by several tests, so its numbers come back as literals
 * in their expectations. The last tests damage its bytes and check that a load either refuses them
 * or stays within its own data.
 */
#include "content/SoundWriter.h"
#include "engine/sound/rSoundPackage.h"
#include "tests/engine/sound/SoundTestSupport.h"

#include <cmath>

using namespace soundtest;
namespace sw = nSoundWriter;

namespace {

// A decoder written from the format's description, apart from the writer:
// header predictor, step, newest and older sample; then nibbles high first.
std::vector<int16_t> decodeAdpcm(const Bytes& data) {
    // The coefficients are fixed point with 256 as 1.0. Pair 1 (512, -256) therefore predicts 2 *
    // s1 - s2, a straight line through the last two samples.
    static const int kCoef1[7] = {256, 512, 0, 192, 240, 460, 392};
    static const int kCoef2[7] = {0, -256, 0, 64, 0, -208, -232};
    static const int kAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
    std::vector<int16_t> out;
    // A block is 70 bytes: 7 of header and 63 of nibbles. That gives 126 coded samples plus the 2
    // in the header, 128 in all. Bytes left after the last whole block are not decoded.
    for (size_t at = 0; at + 70 <= data.size(); at += 70) {
        const uint8_t* b = data.data() + at;
        const int p = b[0];
        // The tables have seven pairs, so a larger predictor would index past them; the whole
        // result is dropped instead.
        if (p > 6) return {};
        int delta = int16_t(b[1] | b[2] << 8);
        int s1 = int16_t(b[3] | b[4] << 8);
        int s2 = int16_t(b[5] | b[6] << 8);
        // The older sample goes out first, because the output is in time order while the header
        // stores the newest one first.
        out.push_back(int16_t(s2));
        out.push_back(int16_t(s1));
        for (int i = 0; i < 126; ++i) {
            const int byte = b[7 + i / 2];
            int n = i % 2 == 0 ? byte >> 4 : byte & 15;
            // The step table is indexed by the raw nibble, 0 to 15, while the sample uses it as a
            // signed number. Nibble 15 means n = -1 but still picks kAdapt[15].
            const int code = n;
            if (n >= 8) n -= 16;
            int pred = (s1 * kCoef1[p] + s2 * kCoef2[p]) / 256;
            // Integer division rounds towards zero, so a negative sum with a remainder is moved
            // down by one: -300 / 256 gives -1 and becomes -2.
            if (s1 * kCoef1[p] + s2 * kCoef2[p] < 0 && (s1 * kCoef1[p] + s2 * kCoef2[p]) % 256) --pred;   // floor
            int v = pred + n * delta;
            // The clamp comes before v enters the history, so later predictions start from the
            // value that was really output.
            v = v < -32768 ? -32768 : v > 32767 ? 32767 : v;
            s2 = s1;
            s1 = v;
            out.push_back(int16_t(v));
            // The step changes only after it was used, so it applies to the next nibble. A step of
            // 100 grows to 300 after code 8 and shrinks to 89 after code 0. The floor of 16 keeps
            // it from reaching zero, where it could never grow again.
            delta = kAdapt[code] * delta / 256;
            if (delta < 16) delta = 16;
        }
    }
    return out;
}

// Samples missing from got count as zero and so add noise, while extra ones, such as the padding
// of the last block, are ignored. The small constant avoids a division by zero on an exact match.
double snrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& got) {
    double sig = 0, noise = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        sig += double(ref[i]) * ref[i];
        const double d = double(ref[i]) - (i < got.size() ? got[i] : 0);
        noise += d * d;
    }
    return 10 * std::log10(sig / (noise + 1e-9));
}

sw::SpcWave wave(double hz, double seconds) {
    sw::SpcWave w;
    w.samples = sw::encodeAdpcm(sw::tone(hz, seconds));
    return w;
}

// Three waves (the second an empty place), two requests and four entries.
sw::SpcPackage samplePackage() {
    sw::SpcPackage p;
    p.waves.push_back(wave(440, 0.05));
    p.waves.push_back({});
    p.waves.back().present = false;
    p.waves.push_back(wave(880, 0.02));
    // The loop end is written as the last sample played, so 200 in the file is reported as 201
    // after loading.
    p.waves.back().loop = true;
    p.waves.back().loopStart = 10;
    p.waves.back().loopEnd = 200;
    // Requests take their entries as consecutive runs: request 7 has the first three, request 2
    // the fourth. The counts must add up to the entries below, in the same order.
    p.requests = {{7, 3, -3.0f, 100}, {2, 1, 0.0f, 0}};
    p.entries.resize(4);
    // The values differ from each other so that a field read from the wrong offset shows up. The
    // load test expects 10 as attack, -30 and -50 as the sustain slope and level, and 60 as
    // retrigger.
    p.entries[0] = {7, 1, -1.0f, 5, 10, 20, -30, -50, 40, 60, 0};
    p.entries[1].request = 7;
    p.entries[1].key = 2;
    p.entries[1].wave = 1;
    p.entries[2].request = 7;
    p.entries[2].key = 1;   // a second entry of key 1: never found
    p.entries[2].wave = 2;
    p.entries[3].request = 2;
    p.entries[3].key = 9;
    p.entries[3].wave = 2;
    return p;
}

} // namespace

TEST(SoundAdpcm, EncoderOutputDecodesCloseToTheTone) {
    for (double hz : {100.0, 440.0, 3000.0, 12000.0}) {
        const std::vector<int16_t> pcm = sw::tone(hz, 0.1, 0.8);
        const Bytes enc = sw::encodeAdpcm(pcm);
        ASSERT_EQ(enc.size() % 70, 0u);
        // The block count rounds up: 4800 samples need 37.5 blocks and so take 38.
        EXPECT_EQ(enc.size() / 70, (pcm.size() + 127) / 128);
        const std::vector<int16_t> dec = decodeAdpcm(enc);
        ASSERT_EQ(dec.size(), enc.size() / 70 * 128);
        EXPECT_GT(snrDb(pcm, dec), hz < 10000 ? 25.0 : 12.0) << hz;
        for (size_t k = 0; k < enc.size(); k += 70) EXPECT_LE(enc[k], 6);
    }
    // Silence stays silence; a full-scale square does not wrap round.
    const Bytes zero = sw::encodeAdpcm(std::vector<int16_t>(256, 0));
    for (int16_t v : decodeAdpcm(zero)) EXPECT_EQ(v, 0);
    std::vector<int16_t> square(1280);
    // Each level lasts 40 samples, so the signal jumps across the whole 16-bit range. A value that
    // wrapped would change sign and pull the ratio far below the limit.
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 40) % 2 ? 32767 : -32768;
    EXPECT_GT(snrDb(square, decodeAdpcm(sw::encodeAdpcm(square))), 10.0);
}

TEST(SoundPackage, LoadsWavesRequestsAndEntries) {
    const sw::SpcPackage src = samplePackage();
    rSoundPackage p;
    ASSERT_TRUE(loadBytes(p, sw::writeSpc(src)));
    ASSERT_EQ(p.getWaveCount(), 3u);
    const rSoundPackage::cWaveData* w0 = p.getWave(0);
    EXPECT_EQ(w0->getSampleSize(), src.waves[0].samples.size());
    EXPECT_EQ(0, std::memcmp(w0->getSamples(), src.waves[0].samples.data(), w0->getSampleSize()));
    EXPECT_EQ(w0->getChannelCount(), 1u);
    EXPECT_FALSE(w0->isLooped());
    EXPECT_EQ(w0->getHeaderSize(), sw::waveHeader(src.waves[0]).size());
    // The empty place: nothing, and the next header read 4 bytes on.
    const rSoundPackage::cWaveData* w1 = p.getWave(1);
    EXPECT_EQ(w1->getHeader(), nullptr);
    EXPECT_EQ(w1->getSampleSize(), 0u);
    const rSoundPackage::cWaveData* w2 = p.getWave(2);
    EXPECT_EQ(0, std::memcmp(w2->getSamples(), src.waves[2].samples.data(), w2->getSampleSize()));
    EXPECT_EQ(w2->getLoopStart(), 10u);
    EXPECT_EQ(w2->getLoopEnd(), 201u);

    const rSoundPackage::Entry* e = p.findEntry(7, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->wave, w0);   // the first of two entries with key 1
    EXPECT_EQ(e->attack, 10u);
    EXPECT_EQ(e->sustainSlope, -30);
    EXPECT_EQ(e->sustainLevel, -50);
    EXPECT_EQ(e->retrigger, 60u);
    // An entry may name an empty place. Its wave pointer is then not null, but the wave has no
    // samples.
    EXPECT_EQ(p.findEntry(7, 2)->wave, w1);
    EXPECT_EQ(p.findEntry(2, 9)->wave, w2);
    EXPECT_EQ(p.findEntry(2, 1), nullptr);   // outside request 2's run
    EXPECT_EQ(p.findEntry(3, 1), nullptr);
    EXPECT_EQ(p.findEntry(8, 1), nullptr);
    EXPECT_EQ(p.findRequest(7)->volumeDb, -3.0f);
    EXPECT_EQ(p.findRequest(7)->pitchCents, 100);
    // The lookup is as long as the highest request number plus one, here 7 + 1. Request 3 above is
    // a gap inside it, and 8 is the first number beyond it.
    EXPECT_EQ(p.getLookupLength(), 8u);
}

TEST(SoundPackage, LoopsFromTheSampleChunk) {
    struct Case {
        uint32_t count, start, end;
        uint32_t wantStart, wantEnd;
    } cases[] = {
        {1, 0, 127, 0, 128},      // one whole block
        {2, 5, 6, 5, 7},          // the first loop counts
        {0, 5, 100, 0, 0},        // no loop
        {1, 0, 0, 0, 0},          // an end of 0 does not loop
        {1, 10, 255, 10, 256},    // to the last sample of two blocks
        {1, 10, 256, 0, 0},       // past the wave: plays once
        {1, 300, 20, 0, 0},       // start after end
        {1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0},
    };
    // Two blocks hold 256 samples, so 255 is the last end that loops. A bad loop does not refuse
    // the file: the load succeeds and both ends read 0. The last case would wrap to 0 if one were
    // added to its end without a check.
    for (const Case& c : cases) {
        sw::SpcPackage src;
        src.waves.push_back(wave(500, 250.0 / 48000));   // two blocks
        ASSERT_EQ(src.waves[0].samples.size(), 140u);
        src.waves[0].loop = true;
        src.waves[0].loopCount = c.count;
        src.waves[0].loopStart = c.start;
        src.waves[0].loopEnd = c.end;
        src.requests = {{0, 1, 0, 0}};
        src.entries.resize(1);
        src.entries[0].wave = 0;
        rSoundPackage p;
        ASSERT_TRUE(loadBytes(p, sw::writeSpc(src)));
        EXPECT_EQ(p.getWave(0)->getLoopStart(), c.wantStart) << c.start << " " << c.end;
        EXPECT_EQ(p.getWave(0)->getLoopEnd(), c.wantEnd) << c.start << " " << c.end;
    }
}

TEST(SoundPackage, SaveGivesTheWriterBytes) {
    const Bytes file = sw::writeSpc(samplePackage());
    rSoundPackage p;
    ASSERT_TRUE(loadBytes(p, file));
    bool ok = false;
    // Equal bytes also mean that the empty place and the second entry of key 1, which no lookup
    // returns, are kept by the load and written again.
    EXPECT_EQ(saveBytes(p, &ok), file);
    EXPECT_TRUE(ok);
}

TEST(SoundPackage, SaveKeepsReferencedWavesAndLaterWavesInPlace) {
    // A wave of no samples between two others: its save takes no sample
    // bytes, so the later wave reads back the same samples.
    sw::SpcPackage src;
    src.waves.push_back(wave(300, 0.01));
    src.waves.push_back({});   // present, zero samples
    src.waves.push_back(wave(600, 0.01));
    src.waves.push_back(wave(900, 0.01));   // referenced by nothing
    src.requests = {{1, 3, 0, 0}};
    src.entries.resize(3);
    for (int i = 0; i < 3; ++i) {
        src.entries[i].request = 1;
        src.entries[i].key = uint32_t(i);
        src.entries[i].wave = i;
    }
    rSoundPackage p;
    ASSERT_TRUE(loadBytes(p, sw::writeSpc(src)));
    const Bytes saved = saveBytes(p);
    rSoundPackage q;
    ASSERT_TRUE(loadBytes(q, saved));
    EXPECT_EQ(q.getWaveCount(), 3u);
    EXPECT_EQ(q.getWave(1)->getSampleSize(), 0u);
    // The size is asserted first because the comparison below reads that many bytes from the
    // loaded wave.
    ASSERT_EQ(q.findEntry(1, 2)->wave->getSampleSize(), src.waves[2].samples.size());
    EXPECT_EQ(0, std::memcmp(q.findEntry(1, 2)->wave->getSamples(), src.waves[2].samples.data(),
                             src.waves[2].samples.size()));
    // With the unreferenced last wave taken out of the description, the writer must give exactly
    // what the save gave.
    src.waves.pop_back();
    EXPECT_EQ(saved, sw::writeSpc(src));
}

TEST(SoundPackage, NumbersTheTableCannotHoldAreFoundByNoOne) {
    sw::SpcPackage src;
    src.requests = {{65535, 0, 0, 0}, {70000, 0, 0, 0}, {3, 0, 0, 0}};
    rSoundPackage p;
    ASSERT_TRUE(loadBytes(p, sw::writeSpc(src)));
    // Only request 3 sizes the lookup, to 3 + 1. The other two still keep their places in the
    // request list, which is why request 3 is at position 2.
    EXPECT_EQ(p.getLookupLength(), 4u);
    EXPECT_EQ(p.findRequest(65535), nullptr);
    EXPECT_EQ(p.findRequest(70000), nullptr);
    EXPECT_EQ(p.findRequest(3), p.getRequest(2));
}

TEST(SoundPackage, RefusedFilesLeaveNothingLoaded) {
    // The edits use fixed offsets into these bytes. The first wave header starts at byte 32, with
    // its fmt size 16 bytes in and its data size 74 bytes in. The wave index is 40 bytes into the
    // first entry, and 3 is one past the last of the three waves.
    const Bytes good = sw::writeSpc(samplePackage());
    struct Case {
        const char* what;
        std::function<void(Bytes&)> edit;
    } cases[] = {
        {"magic", [](Bytes& b) { b[0] = 'X'; }},
        {"version", [](Bytes& b) { put32(b, 4, 10); }},
        {"wave count", [](Bytes& b) { put32(b, 8, 0x40000000); }},
        {"request table", [](Bytes& b) { put32(b, 20, uint32_t(b.size())); }},
        {"entry count", [](Bytes& b) { put32(b, 16, 1000); }},
        {"sample area", [](Bytes& b) { put32(b, 28, uint32_t(b.size() + 1)); }},
        {"fmt size", [](Bytes& b) { put32(b, 32 + 16, 0xFFFFFFF0u); }},
        {"data size", [](Bytes& b) { put32(b, 32 + 24 + 50, 0xFFFFFF00u); }},
        {"riff size", [](Bytes& b) { put32(b, 32 + 4, 3); }},
        {"wave index", [](Bytes& b) { put32(b, get32(b, 24) + 40, 3); }},
        {"cut short", [](Bytes& b) { b.pop_back(); }},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        c.edit(b);
        rSoundPackage p;
        // The good file is loaded first, so a refusal must also clear what the package already
        // held.
        ASSERT_TRUE(loadBytes(p, good));
        EXPECT_FALSE(loadBytes(p, b)) << c.what;
        EXPECT_EQ(p.getWaveCount(), 0u) << c.what;
        EXPECT_EQ(p.findEntry(7, 1), nullptr) << c.what;
    }
}

TEST(SoundPackage, MutatedFilesLoadOrFailCleanly) {
    mutate<rSoundPackage>(sw::writeSpc(samplePackage()), 3000, 23, [](rSoundPackage& p) {
        // Whatever loaded stays inside its own file.
        for (uint32_t i = 0; i < p.getEntryCount(); ++i) {
            const rSoundPackage::Entry* e = p.getEntry(i);
            if (const rSoundPackage::cWaveData* w = e->wave) {
                // The volatile sink keeps the compiler from dropping the reads. Touching the last
                // byte of the samples and of the header shows whether the sizes reach outside the
                // loaded data.
                volatile uint8_t sink = 0;
                if (w->getSampleSize()) sink = sink + w->getSamples()[w->getSampleSize() - 1];
                if (w->getHeaderSize()) sink = sink + w->getHeader()[w->getHeaderSize() - 1];
                // The loop end is one past the last looped sample, so it may equal the sample
                // count.
                EXPECT_LE(w->getLoopEnd(), w->getSampleCount());
            }
            (void)p.findEntry(e->request, e->key);
        }
        for (uint32_t i = 0; i < p.getRequestCount(); ++i) {
            const rSoundPackage::Request* r = p.getRequest(i);
            for (uint32_t k = 0; r->first && k < r->entryCount; ++k) (void)r->first[k].key;
        }
    });
}
