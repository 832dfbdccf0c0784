// Stream request tables: what their load checks and keeps, and the stream
// data through which the voices open, decode and close the music.
#include "StreamTestSupport.h"

#include "engine/sound/rSoundRandom.h"

#include <vorbis/vorbisfile.h>

using namespace soundtest;
using namespace streamtest;
using namespace nSoundWriter;

namespace {

using Table = rSoundStreamRequest;
using Data = rSoundStreamRequest::cStreamData;

// Request 3 plays stream 0 with emitters and leads on to request 9, which fades in stream 1;
// request 20 stops and names no stream (-1). The indices and counts here are what the refused
// cases below go just beyond: two streams, three requests, one emitter set.
StqTable streamSampleTable() {
    StqTable t;
    t.streams.push_back({"snd\\bgm_a", 1000, 96000, 2, 4800, 96000});
    t.streams.push_back({"snd\\bgm_b", 2000, 48000, 6, -1, -1});
    StqRequest a = playRequest(3, 0);
    a.category = 1;
    a.volumeDb = -6;
    a.fadeTime = 1500;
    a.stealFadeTime = 250;
    a.groupKey[0] = 7;
    a.nextRequest = 9;
    a.emitterSet = 0;
    StqRequest b = playRequest(9, 1, Table::KIND_FADE_IN);
    b.storageKind = 1;
    b.loadVariant = 2;
    b.randomPitchMax = 100;
    b.randomPitchMin = -100;
    StqRequest c = playRequest(20, -1, Table::KIND_STOP);
    t.requests = {a, b, c};
    t.hasRandom = true;
    t.random = "snd\\bgm_rand";
    t.sets.push_back({0, 0, 0});
    t.emitters.push_back({{1, 2, 3}, {0, 0.5f, 0}, 0});
    t.curves.push_back({2, 0, -6, 0});
    t.points = {{0, 0}, {3.14f, -6}};
    return t;
}

// The table's bytes with one word set.
Bytes withWord(Bytes b, size_t at, uint32_t v) {
    // b is a copy, so the caller's good bytes stay whole and each case carries one change.
    put32(b, at, v);
    return b;
}

// The stream entries follow the header directly, and the first word of an entry is the offset of
// its name.
constexpr size_t kStreams = Table::kHeaderSize;
// Gives the byte offset of a field in request i: the requests come after the header and all stream
// entries, so the result depends on how many streams t has.
size_t requestAt(const StqTable& t, size_t i, size_t field) {
    return Table::kHeaderSize + Table::kStreamSize * t.streams.size() + Table::kRequestSize * i + field;
}

} // namespace

TEST(StreamRequestTable, LoadsWhatTheWriterWroteAndSavesTheSameBytes) {
    const StqTable t = streamSampleTable();
    const Bytes file = writeStq(t);
    Table r;
    ASSERT_TRUE(loadBytes(r, file));
    ASSERT_EQ(r.getStreamCount(), 2u);
    ASSERT_EQ(r.getRequestCount(), 3u);
    EXPECT_STREQ(r.getRandomName(), "snd\\bgm_rand");

    const Table::Request* a = r.findRequest(3);
    // The load replaces the stream and emitter set indices with pointers into the table's own
    // arrays, so request 3 must give the same address as getStreamData(0).
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->volumeDb, -6.0f);
    EXPECT_EQ(a->fadeTime, 1500u);
    EXPECT_EQ(a->stealFadeTime, 250u);
    EXPECT_EQ(a->groupKey0, 7);
    EXPECT_EQ(a->nextRequest, 9);
    EXPECT_EQ(a->stream, r.getStreamData(0));
    ASSERT_NE(a->emitters, nullptr);
    EXPECT_EQ(a->emitters->first->offset[2], 3.0f);
    const Table::Request* b = r.findRequest(9);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->kind, uint32_t(Table::KIND_FADE_IN));
    EXPECT_EQ(b->randomPitchMin, -100);
    EXPECT_EQ(b->stream, r.getStreamData(1));
    EXPECT_EQ(b->emitters, nullptr);
    // An index of -1 becomes a null stream, so code that handles a request has to check before
    // using it.
    EXPECT_EQ(r.findRequest(20)->stream, nullptr);
    EXPECT_EQ(r.findRequest(4), nullptr);

    const Data* d0 = r.getStreamData(0);
    EXPECT_STREQ(d0->getName(), "snd\\bgm_a");
    EXPECT_EQ(d0->getTotalSamples(), 96000u);
    EXPECT_EQ(d0->getChannels(), 2u);
    EXPECT_EQ(d0->getLoopStart(), 4800);
    EXPECT_EQ(d0->getLoopEnd(), 96000);
    EXPECT_EQ(r.getStreamData(1)->getChannels(), 6u);

    EXPECT_EQ(saveBytes(r), file);
}

TEST(StreamRequestTable, OffsetsCountsAndIndicesOutsideTheFileAreRefused) {
    const StqTable t = streamSampleTable();
    const Bytes good = writeStq(t);
    // Each case changes one word of a good file. Offsets equal to the size start where no byte is
    // left, stream 2 of 2 and set 1 of 1 are one too far, and -2 is refused because -1 is the one
    // negative index that means none. 0xFFFFFFF0 is close enough to 2^32 for an offset plus a
    // length to wrap.
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"magic", withWord(good, 0, 0x51525454)},
        {"version", withWord(good, 4, 25)},
        {"stream count", withWord(good, 8, 0x10000000)},
        {"request count", withWord(good, 12, 4000)},
        {"stream table", withWord(good, 32, uint32_t(good.size()))},
        {"request table", withWord(good, 36, 0xFFFFFFF0u)},
        {"random name", withWord(good, 40, uint32_t(good.size()))},
        {"emitter sets", withWord(good, 44, uint32_t(good.size() - 4))},
        {"stream name", withWord(good, kStreams, uint32_t(good.size()))},
        {"stream index", withWord(good, requestAt(t, 0, 140), 2)},
        {"negative stream index", withWord(good, requestAt(t, 0, 140), uint32_t(-2))},
        {"emitter set index", withWord(good, requestAt(t, 0, 144), 1)},
        {"short", Bytes(good.begin(), good.begin() + 59)},
    };
    for (const Case& c : cases) {
        Table r;
        EXPECT_FALSE(loadBytes(r, c.bytes)) << c.what;
        // After a refusal both lists must be empty, so nothing half-built can be reached through
        // the table.
        EXPECT_EQ(r.getRequestCount(), 0u) << c.what;
        EXPECT_EQ(r.getStreamCount(), 0u) << c.what;
    }
    // The last name must end inside the file.
    Bytes cut = good;
    // The file ends with a name, so dropping one byte takes away its terminator.
    cut.pop_back();
    Table r;
    EXPECT_FALSE(loadBytes(r, cut));
}

TEST(StreamRequestTable, LoopPointsOutsideTheStreamPlayItOnce) {
    // A loop is kept when 0 <= start < end <= 48000, the stream's length in samples. So 0..48000
    // stays, while 0..48001 and the empty 200..200 become -1, -1. Both points go together: -5..200
    // does not keep its valid end.
    struct Case {
        int32_t start, end;
        int32_t wantStart, wantEnd;
    } cases[] = {
        {0, 48000, 0, 48000},      {100, 200, 100, 200}, {-1, -1, -1, -1},   {-5, 200, -1, -1},
        {200, 200, -1, -1},        {300, 200, -1, -1},   {0, 48001, -1, -1}, {100, -1, -1, -1},
    };
    for (const Case& c : cases) {
        StqTable t;
        t.streams.push_back({"snd\\x", 10, 48000, 2, c.start, c.end});
        t.requests.push_back(playRequest(0, 0));
        Table r;
        ASSERT_TRUE(loadBytes(r, writeStq(t)));
        EXPECT_EQ(r.getStreamData(0)->getLoopStart(), c.wantStart) << c.start << ".." << c.end;
        EXPECT_EQ(r.getStreamData(0)->getLoopEnd(), c.wantEnd) << c.start << ".." << c.end;
    }
}

TEST(StreamRequestTable, TheFirstRequestNamingAStreamDecidesHowItIsHeld) {
    StqTable t;
    for (int i = 0; i < 5; ++i) t.streams.push_back({"snd\\s" + std::to_string(i), 10, 4800, 2, -1, -1});
    // Storage 0 gives flags 1. Storage 1 adds 0x100, giving 0x101, and then variant 2 adds 4
    // (0x105) and variant 3 adds 8 (0x109). With storage 0 the variant has no effect: variant 3
    // still gives 1.
    struct Want {
        uint32_t storage, variant;
        uint32_t flags;
    } want[] = {{1, 2, 0x105}, {1, 3, 0x109}, {1, 0, 0x101}, {0, 3, 1}};
    for (uint32_t i = 0; i < 4; ++i) {
        StqRequest q = playRequest(uint16_t(i), int32_t(i));
        q.storageKind = want[i].storage;
        q.loadVariant = want[i].variant;
        t.requests.push_back(q);
        // A later request on the same stream changes nothing.
        StqRequest later = playRequest(uint16_t(100 + i), int32_t(i));
        // Asks for the opposite storage, so the result would change if a later request were
        // allowed to decide.
        later.storageKind = want[i].storage == 1 ? 0 : 1;
        t.requests.push_back(later);
    }
    // Stream 4 is named by no request: kept in memory.
    Table r;
    ASSERT_TRUE(loadBytes(r, writeStq(t)));
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.getStreamData(i)->getStorageKind(), want[i].storage) << i;
        EXPECT_EQ(r.getStreamData(i)->getLoadFlags(), want[i].flags) << i;
    }
    EXPECT_EQ(r.getStreamData(4)->getStorageKind(), 0u);
    EXPECT_EQ(r.getStreamData(4)->getLoadFlags(), 1u);
}

TEST(StreamRequestTable, NamesThatDoNotFitNameNothing) {
    StqTable t;
    // kNameSize counts the terminator: kNameSize characters do not fit and leave the name empty,
    // while one fewer fills the space exactly. The table itself loads in both cases.
    t.streams.push_back({std::string(Table::kNameSize, 'a'), 10, 4800, 2, -1, -1});
    t.streams.push_back({std::string(Table::kNameSize - 1, 'b'), 10, 4800, 2, -1, -1});
    Table r;
    ASSERT_TRUE(loadBytes(r, writeStq(t)));
    EXPECT_STREQ(r.getStreamData(0)->getName(), "");
    EXPECT_EQ(std::strlen(r.getStreamData(1)->getName()), Table::kNameSize - 1);
    // A stream with no name never opens.
    EXPECT_FALSE(r.getStreamData(0)->open());
}

TEST(StreamRequestTable, MutatedTablesLoadOrFailCleanly) {
    const Bytes file = writeStq(streamSampleTable());
    mutate<Table>(file, 3000, 26, [](Table& r) {
        for (uint32_t i = 0; i < r.getRequestCount(); ++i) {
            const Table::Request* q = r.getRequest(i);
            if (q->stream) {
                // A negative end means no loop, so the limit applies only to real loop ends.
                if (q->stream->getLoopEnd() >= 0) {
                    EXPECT_LE(uint32_t(q->stream->getLoopEnd()), q->stream->getTotalSamples());
                }
                // Without a loop the start must be negative too: -1 is less than 0. With one, the
                // start must come before the end, as in 4800 < 96000. Code that plays the stream
                // can then rely on a loop having at least one sample.
                EXPECT_LT(q->stream->getLoopStart(), q->stream->getLoopEnd() < 0 ? 0 : q->stream->getLoopEnd());
            }
            // 0xFFFF has no place in the look-up table. The test asks for a request and not for
            // this very one, because a mutation can give two requests the same number.
            if (q->requestNo < 0xFFFF) { EXPECT_NE(r.findRequest(q->requestNo), nullptr); }
        }
    });
}

// ---- stream data over sources in a cabinet folder ----

class StreamData : public ManagerFolder {
protected:
    // Goes through the resource manager, so stream sources and random tables named in t are
    // searched for in the same folder. They must have been written before this call. The reference
    // is kept in mHeld for TearDown to release, so a test must not release the table itself.
    Table* load(const StqTable& t) {
        putNative("snd\\bgm.stq", writeStq(t));
        auto* r = static_cast<Table*>(mRes->getResource(&Table::DTI, "snd\\bgm", sResource::FLAG_NOW));
        if (r) mHeld.push_back(r);
        return r;
    }
    // The tables go back first, while the manager that loaded them still exists;
    // ManagerFolder::TearDown then destroys it.
    void TearDown() override {
        for (cResource* r : mHeld) r->release();
        mHeld.clear();
        ManagerFolder::TearDown();
    }
    // A source in the native folder and its stream entry.
    StqStream put(const std::string& name, const OggWave& w, int32_t ls, int32_t le, Bytes* file = nullptr) {
        // file receives the encoded bytes, so a test can decode them directly and compare that
        // with what comes through the stream data.
        const Bytes b = writeOgg(w);
        putNative(name + ".sngw", b);
        if (file) *file = b;
        return streamOf(name, w, b, ls, le);
    }
    // Every frame through the stream data's decoder, from a position.
    static std::vector<float> decodeFrom(Data& d, uint32_t from, bool* opened = nullptr) {
        OggVorbis_File vf;
        uint32_t pos = 0;
        // The source is left null and the position alone is the caller's. Both ds and pos are used
        // by the decoder's callbacks, so they must stay in place until closeDecoder.
        Data::DataSource ds = {nullptr, &pos};
        std::vector<float> out;
        const bool ok = d.openDecoder(&ds, &vf);
        if (opened) *opened = ok;
        if (!ok) return out;
        if (from) { EXPECT_TRUE(d.seekSample(&vf, from)); }
        // Room for 4096 frames with the channel count of the table, which may be larger than that
        // of the file.
        std::vector<float> buf(size_t(4096) * d.getChannels());
        // decode returns frames, not floats, and 0 at the end. The last block is usually shorter,
        // so only n times the channel count is taken from the buffer.
        for (uint32_t n; (n = d.decode(&vf, buf.data(), 4096)) > 0;)
            out.insert(out.end(), buf.begin(), buf.begin() + size_t(n) * d.getChannels());
        d.closeDecoder(&vf);
        return out;
    }
    std::vector<cResource*> mHeld;
};

TEST_F(StreamData, AStreamInMemoryDecodesAsThePlainDecoderDoes) {
    Bytes file;
    StqTable t;
    t.streams.push_back(put("snd\\a", chordWave(2, 30000, 10000, {}), 0, 30000, &file));
    t.requests.push_back(playRequest(0, 0));
    Table* r = load(t);
    ASSERT_NE(r, nullptr);
    Data* d = r->getStreamData(0);
    ASSERT_NE(d->getSource(), nullptr);   // asked for at the table's load
    const Decoded plain = decodeAll(file);
    EXPECT_EQ(decodeFrom(*d, 0), plain.frames);
    // From a sample on.
    const std::vector<float> from = decodeFrom(*d, 12345);
    // 30000 - 12345 = 17655 frames remain, which is 35310 floats in stereo. Decoding from the
    // start must match exactly, while after a seek a difference of 1e-6 is allowed.
    ASSERT_EQ(from.size(), plain.frames.size() - 12345 * 2);
    for (size_t i = 0; i < from.size(); ++i) ASSERT_NEAR(from[i], plain.frames[12345 * 2 + i], 1e-6f) << i;
    // The loose file was read whole, once: nothing held open.
    EXPECT_FALSE(d->isFileOpen());
    EXPECT_STREQ(d->getFilePath(), "");
    EXPECT_EQ(d->getOpenCount(), 0u);
}

TEST_F(StreamData, ChannelsTheFileLacksAreSilent) {
    Bytes file;
    StqTable t;
    StqStream s = put("snd\\two", chordWave(2, 4800, 4800, {}), -1, -1, &file);
    s.channels = 6;   // the table says more than the file holds
    t.streams.push_back(s);
    t.requests.push_back(playRequest(0, 0));
    Table* r = load(t);
    ASSERT_NE(r, nullptr);
    const std::vector<float> got = decodeFrom(*r->getStreamData(0), 0);
    const Decoded plain = decodeAll(file);
    // The output follows the table's six channels: frame f starts at f * 6 there and at f * 2 in
    // the plain decode. Channels 0 and 1 match the file and 2 to 5 are filled with zeros, not left
    // as they were in the buffer.
    ASSERT_EQ(got.size(), size_t(plain.count()) * 6);
    for (uint32_t f = 0; f < plain.count(); ++f) {
        EXPECT_EQ(got[f * 6 + 0], plain.frames[f * 2 + 0]);
        EXPECT_EQ(got[f * 6 + 1], plain.frames[f * 2 + 1]);
        for (uint32_t c = 2; c < 6; ++c) ASSERT_EQ(got[f * 6 + c], 0.0f) << f;
    }
}

TEST_F(StreamData, AStreamReadFromDiskOpensWithTheFirstDecoderAndClosesWithTheLast) {
    Bytes file;
    StqTable t;
    t.streams.push_back(put("snd\\disk", chordWave(2, 20000, 10000, {}), -1, -1, &file));
    StqRequest q = playRequest(0, 0);
    // Storage 1 keeps the stream on disk; with the default the source would be loaded along with
    // the table.
    q.storageKind = 1;
    t.requests.push_back(q);
    Table* r = load(t);
    ASSERT_NE(r, nullptr);
    Data* d = r->getStreamData(0);
    EXPECT_EQ(d->getSource(), nullptr);   // asked for when it first opens
    EXPECT_FALSE(d->isFileOpen());

    // Each decoder needs a position of its own, because both read through one open file.
    OggVorbis_File a, b;
    uint32_t pa = 0, pb = 0;
    Data::DataSource sa = {nullptr, &pa}, sb = {nullptr, &pb};
    ASSERT_TRUE(d->openDecoder(&sa, &a));
    EXPECT_TRUE(d->isFileOpen());
    EXPECT_NE(std::string(d->getFilePath()).find("disk.sngw"), std::string::npos);
    ASSERT_TRUE(d->openDecoder(&sb, &b));
    EXPECT_EQ(d->getOpenCount(), 2u);
    // Two decoders, each at its own place in the one file.
    std::vector<float> fa(2 * 1000), fb(2 * 1000);
    // Moves b alone. The reads that follow take turns on the shared file, so a position kept in
    // the file itself would give a the wrong data.
    ASSERT_TRUE(d->seekSample(&b, 5000));
    ASSERT_EQ(d->decode(&a, fa.data(), 1000), 1000u);
    ASSERT_EQ(d->decode(&b, fb.data(), 1000), 1000u);
    const Decoded plain = decodeAll(file);
    for (size_t i = 0; i < fa.size(); ++i) {
        ASSERT_NEAR(fa[i], plain.frames[i], 1e-6f) << i;
        // Sample 5000 in stereo starts at float 5000 * 2 = 10000.
        ASSERT_NEAR(fb[i], plain.frames[10000 + i], 1e-6f) << i;
    }
    // The first close lowers the count to 1 and the file stays open for b; the second lets go of
    // the file and the source.
    d->closeDecoder(&a);
    EXPECT_TRUE(d->isFileOpen());
    d->closeDecoder(&b);
    EXPECT_FALSE(d->isFileOpen());
    EXPECT_FALSE(d->isPrepared());
    EXPECT_EQ(d->getSource(), nullptr);
    // Opened again, the source is loaded again.
    EXPECT_EQ(decodeFrom(*d, 0), plain.frames);
}

TEST_F(StreamData, AFileGoneFromDiskFailsTheOpenInsteadOfTheGame) {
    StqTable t;
    t.streams.push_back(put("snd\\gone", chordWave(2, 4800, 4800, {}), -1, -1));
    // No file is written for this name, yet the table must load: a missing source shows up when
    // its stream is opened.
    t.streams.push_back({"snd\\never", 100, 4800, 2, -1, -1});
    StqRequest q = playRequest(0, 0);
    q.storageKind = 1;
    t.requests = {q, playRequest(1, 1)};
    Table* r = load(t);
    ASSERT_NE(r, nullptr);
    Data* d = r->getStreamData(0);
    // Loaded, then the file goes while the game runs.
    ASSERT_TRUE(d->open());
    d->close();
    std::filesystem::remove(mDir.path() + "/nativePC/snd/gone.sngw");
    bool opened = true;
    decodeFrom(*d, 0, &opened);
    EXPECT_FALSE(opened);
    EXPECT_FALSE(d->isFileOpen());
    // A failed open must not be counted, or a later close would no longer match its open.
    EXPECT_EQ(d->getOpenCount(), 0u);
    // A stream whose file never was.
    EXPECT_FALSE(r->getStreamData(1)->open());
    EXPECT_EQ(r->getStreamData(1)->getOpenCount(), 0u);
}

TEST_F(StreamData, TheTableTakesItsRandomTable) {
    // The file carries the .srd extension, while the table names it without. One entry is enough,
    // because the test checks that the random table is found and draws nothing from it.
    putNative("snd\\bgm_rand.srd", writeSrd({{0, {1}, {1}, 1, 0}}));
    StqTable t;
    t.hasRandom = true;
    t.random = "snd\\bgm_rand";
    t.requests.push_back(playRequest(0, -1, Table::KIND_RANDOM));
    Table* r = load(t);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->getRandom(), nullptr);
}
