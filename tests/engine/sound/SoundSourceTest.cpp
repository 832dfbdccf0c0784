// Sound sources: Ogg Vorbis music and environment files with their loop
// comments, ADPCM sound effect files, kept in memory or read from disk.
#include "StreamTestSupport.h"

#include <vorbis/vorbisfile.h>

#include <climits>

using namespace soundtest;
using namespace streamtest;
using namespace nSoundWriter;

namespace {

// The order is the one ov_callbacks declares: read, seek, close, tell.
const ov_callbacks kCallbacks = {&rSoundSource::decoderRead, &rSoundSource::decoderSeek, &rSoundSource::decoderClose,
                                 &rSoundSource::decoderTell};

// Every frame the source gives through its own decoder callbacks.
Decoded decodeThrough(rSoundSource& s, bool* opened = nullptr) {
    Decoded d;
    uint32_t position = 0;
    rSoundSource::DataSource ds = {&s, &position};
    s.open();
    OggVorbis_File vf;
    const bool ok = ov_open_callbacks(&ds, &vf, nullptr, 0, kCallbacks) == 0;
    if (opened) *opened = ok;
    if (ok) {
        d = readFrames(vf);
        ov_clear(&vf);
    }
    s.close();
    return d;
}

// A stream that is neither a file nor memory: the source copies it.
class PlainStream : public KxStream {
public:
    // Keeps a reference, so the bytes must outlive the stream.
    explicit PlainStream(const Bytes& b) : mBytes(b) {}
    bool isReadable() override { return true; }
    uint32_t getSize() override { return uint32_t(mBytes.size()); }
    uint32_t tell() override { return mAt; }
    uint32_t read(void* buffer, uint32_t n) override {
        // mAt grows by no more than what is left, so it cannot pass the size and this subtraction
        // cannot wrap. At the end n becomes 0 and the copy is skipped.
        n = std::min<uint32_t>(n, uint32_t(mBytes.size()) - mAt);
        if (n) std::memcpy(buffer, mBytes.data() + mAt, n);
        mAt += n;
        return n;
    }

private:
    const Bytes& mBytes;
    uint32_t mAt = 0;
};

// A source loaded from a copy of what it is given (a memory stream is
// read in place, and the mutation run's bytes do not outlive the load).
template <class Base>
struct Copied : Base {
    // b and plain are gone when this returns, so the tests built on it also show that the source
    // keeps nothing from the stream it was loaded from.
    bool load(KxStream* s) override {
        Bytes b(s->getSize());
        if (!b.empty()) s->read(b.data(), uint32_t(b.size()));
        PlainStream plain(b);
        return Base::load(&plain);
    }
};

} // namespace

TEST(SoundSourceSeek, TargetsUpToTheSizeAreTakenAndBeyondStopsAtTheEnd) {
    // Origins 0, 1 and 2 count from the start, the current position and the end of 100 bytes. A
    // target past the end fails and leaves the position at 100; one before the start fails and
    // leaves it alone. INT64_MAX from position 20 would overflow 64 bits when added, and is
    // refused without moving.
    struct Case {
        int64_t offset;
        int origin;
        uint32_t from;
        int result;
        uint32_t position;
    } cases[] = {
        {0, 2, 7, 0, 100},        // the end itself: how the decoder finds the length
        {-10, 2, 7, 0, 90},
        {1, 2, 7, -1, 100},       // past the end stops there
        {40, 0, 7, 0, 40},
        {100, 0, 7, 0, 100},
        {101, 0, 7, -1, 100},
        {-1, 0, 7, -1, 7},        // before the start moves nothing
        {5, 1, 20, 0, 25},
        {-21, 1, 20, -1, 20},
        {50, 9, 20, 0, 0},        // an unknown origin is the start itself
        {INT64_MAX, 1, 20, -1, 20},
        {INT64_MIN, 2, 20, -1, 20},
    };
    for (const Case& c : cases) {
        uint32_t p = c.from;
        EXPECT_EQ(nSoundIO::seekTarget(c.offset, c.origin, &p, 100), c.result) << c.offset << " from " << c.origin;
        EXPECT_EQ(p, c.position) << c.offset << " from " << c.origin;
    }
}

TEST(SoundSourceComments, LoopPointsAndCountsOfEachChannelCount) {
    // A missing comment gives -1, while one without digits gives 0. Reading stops at the first
    // character that is not a digit, so 12abc is 12, and values too large for 32 bits are held to
    // INT32_MAX. A negative start is kept as written: the source does not judge loop points.
    struct Case {
        std::vector<std::string> comments;
        int32_t loopStart, loopEnd;
    } cases[] = {
        {loopComments(1000, 9000), 1000, 9000},
        {{}, -1, -1},
        {loopComments(0, 4800), 0, 4800},
        {{"LoopEnd=3000"}, -1, 3000},
        {{"TITLE=x", "LoopStart=-5", "LoopEnd=99999999999"}, -5, INT32_MAX},
        {{"LoopStart=12abc", "LoopEnd=x"}, 12, 0},
    };
    for (uint32_t ch : {1u, 2u, 6u}) {
        for (const Case& c : cases) {
            OggWave w = chordWave(ch, 9600, 4800, c.comments);
            const Bytes file = writeOgg(w);
            ASSERT_FALSE(file.empty());
            Copied<rSoundSourceMusic> s;
            ASSERT_TRUE(loadBytes(s, file)) << ch;
            EXPECT_EQ(s.getChannelCount(), ch);
            EXPECT_EQ(s.getTotalSamples(), 9600u);
            EXPECT_EQ(s.getLoopStart(), c.loopStart) << ch << " " << (c.comments.empty() ? "" : c.comments[0]);
            EXPECT_EQ(s.getLoopEnd(), c.loopEnd) << ch;
            // 9600 samples in 0.2 seconds is a rate of 48000 per second.
            EXPECT_NEAR(s.getDuration(), 0.2f, 1e-4f);
            EXPECT_EQ(s.getPeriodCount(), 0u);
            EXPECT_EQ(s.getSize(), file.size());
        }
    }
}

TEST(SoundSourceComments, PeriodMarksAreReadWithinTheirCommentsAndCapped) {
    // PeriodNum decides how many marks there are; P comments alone give none, nor does a negative
    // count. With PeriodNum=1000000 and two comments in all, the count becomes 2: the first mark
    // is 3,4 and the second stays 0,0.
    struct Case {
        std::vector<std::string> comments;
        std::vector<std::pair<uint32_t, uint32_t>> marks;
    } cases[] = {
        {loopComments(0, 100, {{10, 20}, {300, 40}}), {{10, 20}, {300, 40}}},
        // Marks beyond the count are dropped.
        {{"PeriodNum=1", "P=5,6", "P=7,8"}, {{5, 6}}},
        // No comma: no length.
        {{"PeriodNum=2", "P=42", "P=1,2"}, {{42, 0}, {1, 2}}},
        // A count above the number of comments is held to it; the marks
        // that are missing stay zero.
        {{"PeriodNum=1000000", "P=3,4"}, {{3, 4}, {0, 0}}},
        {{"PeriodNum=-3", "P=3,4"}, {}},
        {{"P=3,4"}, {}},
    };
    for (const Case& c : cases) {
        const Bytes file = writeOgg(chordWave(2, 4800, 4800, c.comments));
        Copied<rSoundSourceEnvironment> s;
        ASSERT_TRUE(loadBytes(s, file));
        ASSERT_EQ(s.getPeriodCount(), c.marks.size()) << c.comments[0];
        for (size_t i = 0; i < c.marks.size(); ++i) {
            EXPECT_EQ(s.getPeriods()[i].start, c.marks[i].first) << c.comments[0] << " " << i;
            EXPECT_EQ(s.getPeriods()[i].length, c.marks[i].second) << c.comments[0] << " " << i;
        }
    }
}

TEST(SoundSourceComments, NumbersAreReadWithinTheCommentLength) {
    const char text[] = "P=123,456";
    uint32_t end = 0;
    // Arguments are the text, its length, the index to start at and where to store the index after
    // the number. With length 4 and start 2 the digits at 2 and 3 are read, giving 12 and an end
    // of 4, although a 3 follows.
    EXPECT_EQ(soundCommentNumber(text, 4, 2, &end), 12);   // the length ends it, not the terminator
    EXPECT_EQ(end, 4u);
    EXPECT_EQ(soundCommentNumber(text, 9, 6), 456);
    // Starting at the length itself reads nothing and gives 0, as does a minus sign without
    // digits.
    EXPECT_EQ(soundCommentNumber(text, 9, 9), 0);
    EXPECT_EQ(soundCommentNumber("-", 1, 0), 0);
    EXPECT_EQ(soundCommentNumber("-99999999999", 12, 0), INT32_MIN);
}

TEST(SoundSourceMemory, AMemoryStreamIsReadInPlaceAndSavedBack) {
    const Bytes file = writeOgg(chordWave(2, 4800, 4800, loopComments(0, 4800)));
    // The source points into this buffer after the load, so it has to live as long as s; declared
    // first, it is destroyed last.
    Bytes buffer = file;
    KxMemoryStream ms(buffer.data(), uint32_t(buffer.size()), KxMemoryStream::FLAG_READ);
    rSoundSourceMusic s;
    ASSERT_TRUE(s.load(&ms));
    EXPECT_EQ(s.getData(), buffer.data());
    EXPECT_EQ(s.getFilePath()[0], 0);
    EXPECT_EQ(saveBytes(s), file);

    const Decoded plain = decodeAll(file);
    // The same bytes through the source's callbacks must give exactly the frames that decoding
    // them directly gives.
    const Decoded through = decodeThrough(s);
    EXPECT_EQ(through.channels, 2u);
    EXPECT_EQ(through.frames, plain.frames);
}

TEST(SoundSourceMemory, ReadAndSeekStayInTheData) {
    const Bytes file = writeXsew(tone(440, 0.01));
    Copied<rSoundSourceSE> s;
    ASSERT_TRUE(loadBytes(s, file));
    EXPECT_NE(s.getData(), nullptr);   // its own copy
    uint32_t at = 0;
    // This seek differs from nSoundIO::seekTarget, which lets the position equal the size. Here
    // the furthest place is size - 1, so the next read of 8 bytes gets 1, and the one after it,
    // now at the end, gets 0.
    s.seek(uint32_t(file.size()) + 50, &at);
    EXPECT_EQ(at, file.size() - 1);   // held to the last byte
    uint8_t b[8] = {};
    EXPECT_EQ(s.read(b, 8, &at), 1u);
    EXPECT_EQ(b[0], file.back());
    EXPECT_EQ(s.read(b, 8, &at), 0u);
    s.seek(4, &at);
    EXPECT_EQ(s.read(b, 4, &at), 4u);
    EXPECT_EQ(get32(Bytes(b, b + 4), 0), get32(file, 4));
}

TEST(SoundSourceAdpcm, TheWaveHeaderGivesTheDataSizeAndFormat) {
    const std::vector<int16_t> pcm = tone(300, 0.05);
    const Bytes file = writeXsew(pcm);
    Copied<rSoundSourceSE> s;
    ASSERT_TRUE(loadBytes(s, file));
    // The size is that of the encoded data, not of the whole file or of the samples before
    // encoding.
    EXPECT_EQ(s.getDataSize(), encodeAdpcm(pcm).size());
    EXPECT_EQ(s.getChannelCount(), 1u);
    EXPECT_EQ(s.getSampleBits(), 16u);
    // Without loop information an effect reports 0 for both points, whereas an Ogg source without
    // loop comments reports -1.
    EXPECT_EQ(s.getLoopStart(), 0);
    EXPECT_EQ(s.getLoopEnd(), 0);
    // The format is the 52 bytes after "fmt " and its size.
    EXPECT_EQ(std::memcmp(s.getFormat(), file.data() + 20, rSoundSourceADPCM::kFormatBytes), 0);
    EXPECT_EQ(saveBytes(s), file);
    rSoundSourceSEInterMediate im;
    EXPECT_EQ(im.mAttr, 12u);
}

TEST(SoundSourceMutation, MutatedMusicFilesLoadOrFailAndDecodeCleanly) {
    const Bytes file = writeOgg(chordWave(2, 9600, 4800, loopComments(0, 9600, {{0, 4800}})));
    // Copied is needed because the check decodes after loadBytes has freed the bytes it loaded
    // from. The resource type is given explicitly, since it cannot be deduced from a lambda passed
    // as std::function.
    mutate<Copied<rSoundSourceMusic>>(file, 2000, 24, [](rSoundSourceMusic& s) {
        EXPECT_LE(s.getPeriodCount(), 64u);
        // A damaged file may load and still not open in the decoder; d then stays empty and meets
        // the limit too.
        const Decoded d = decodeThrough(s);
        EXPECT_LE(d.count(), 1u << 20);
    });
}

TEST(SoundSourceMutation, MutatedEffectFilesLoadOrFailCleanly) {
    const Bytes file = writeXsew(tone(500, 0.02));
    mutate<Copied<rSoundSourceSE>>(file, 3000, 25, [](rSoundSourceSE& s) {
        uint8_t b[64];
        uint32_t at = 0;
        // 0xFFFFFFF0 plus the 64 bytes asked for wraps to 0x30 in 32 bits. Holding the position to
        // the last byte first is what keeps the read to one byte at most.
        s.seek(0xFFFFFFF0u, &at);
        EXPECT_LE(s.read(b, sizeof b, &at), 1u);
    });
}

class SoundSourceFiles : public ManagerFolder {};

TEST_F(SoundSourceFiles, ALooseFileKeepsOnlyItsPathAndOpensOncePerOpenCount) {
    const Bytes file = writeOgg(chordWave(6, 9600, 4800, loopComments(480, 9600)));
    putNative("snd\\bgm.sngw", file);
    // The path carries no extension; the resource type leads to the .sngw file.
    auto* s = static_cast<rSoundSourceMusic*>(mRes->getResource(&rSoundSourceMusic::DTI, "snd\\bgm", sResource::FLAG_NOW));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getData(), nullptr);
    EXPECT_NE(std::string(s->getFilePath()).find("bgm.sngw"), std::string::npos);
    // The length comes from the seek to the file's end.
    EXPECT_EQ(s->getTotalSamples(), 9600u);
    EXPECT_EQ(s->getChannelCount(), 6u);
    EXPECT_EQ(s->getLoopStart(), 480);
    EXPECT_FALSE(s->isFileOpen());   // the parse closed what it opened

    // Opens are counted: two opens need two closes before the file is let go, so one user closing
    // does not take the file from another.
    s->open();
    s->open();
    EXPECT_TRUE(s->isFileOpen());
    s->close();
    EXPECT_TRUE(s->isFileOpen());
    EXPECT_EQ(s->getOpenCount(), 1u);
    s->close();
    EXPECT_FALSE(s->isFileOpen());
    s->close();   // one close too many changes nothing
    EXPECT_EQ(s->getOpenCount(), 0u);

    // decodeThrough opens and closes the source itself, which is why the count has to be back at 0
    // here.
    const Decoded through = decodeThrough(*s);
    EXPECT_EQ(through.frames, decodeAll(file).frames);
    EXPECT_EQ(saveBytes(*s), file);
    s->release();
}

TEST_F(SoundSourceFiles, AFileSavedInPiecesIsCopiedWhole) {
    // Bytes after the data chunk are copied too: the save copies the file.
    Bytes file = writeXsew(tone(200, 0.01));
    const size_t head = file.size();
    // One full piece and 12345 bytes more, so the copy needs a second, shorter piece.
    file.resize(rSoundSource::kCopyPiece + 12345);
    // Overwrites the zeros that resize() added with changing values, so bytes that are lost or
    // left unwritten show in the comparison. The real file at the front stays as it is, so the
    // load still succeeds.
    for (size_t i = head; i < file.size(); ++i) file[i] = uint8_t(i * 7);
    putNative("snd\\big.xsew", file);
    auto* s = static_cast<rSoundSourceSE*>(mRes->getResource(&rSoundSourceSE::DTI, "snd\\big", sResource::FLAG_NOW));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getData(), nullptr);
    EXPECT_EQ(saveBytes(*s), file);
    // The save opens the file for itself and has to give that open back.
    EXPECT_EQ(s->getOpenCount(), 0u);
    s->release();
}

TEST_F(SoundSourceFiles, AFileThatFailsToParseIsLeftClosed) {
    Bytes junk(4000, 0x4F);
    putNative("snd\\junk.sngw", junk);
    EXPECT_EQ(mRes->getResource(&rSoundSourceMusic::DTI, "snd\\junk", sResource::FLAG_NOW), nullptr);
    // Loaded by hand through a file stream: refused, nothing held open.
    KxFile f;
    ASSERT_TRUE(f.openWith((mDir.path() + "/nativePC/snd/junk.sngw").c_str(), KxFile::MODE_READ, true));
    KxFileStream fs(&f);
    // Declared after the file and its stream, so it is destroyed before them.
    rSoundSourceMusic s;
    EXPECT_FALSE(s.load(&fs));
    EXPECT_FALSE(s.isFileOpen());
    EXPECT_EQ(s.getOpenCount(), 0u);
}

TEST_F(SoundSourceFiles, AFileGoneAfterTheLoadReadsAsEmpty) {
    const Bytes file = writeOgg(chordWave(2, 4800, 4800, {}));
    putNative("snd\\gone.sngw", file);
    auto* s = static_cast<rSoundSourceMusic*>(mRes->getResource(&rSoundSourceMusic::DTI, "snd\\gone", sResource::FLAG_NOW));
    ASSERT_NE(s, nullptr);
    // The load has already closed the file, so what follows depends on opening it again by its
    // path.
    std::filesystem::remove(mDir.path() + "/nativePC/snd/gone.sngw");
    s->open();
    EXPECT_FALSE(s->isFileOpen());
    uint8_t b[16];
    // With no file open a read gives 0 bytes, which the decoder takes as the end of the data; that
    // is why its open fails below.
    EXPECT_EQ(s->read(b, sizeof b), 0u);
    s->close();
    // Starts as true so that the false checked below must come from decodeThrough.
    bool opened = true;
    decodeThrough(*s, &opened);
    EXPECT_FALSE(opened);
    s->release();
}
