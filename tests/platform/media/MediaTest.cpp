/*
 * Drives the media layer through its reader, writer and AVI calls and checks results, trace lines
 * and the files produced. The reader is fed either by a stream that counts the calls made on it or
 * by an installed script that stands in for a decoder. Script, faults and trace live outside the
 * tests, so the fixture resets them on entry, and it requires that no media object is left alive
 * at the end. A test must therefore release whatever it obtains, on failing paths too. AVI tests
 * write small pictures with known bytes and compare a text summary of the file read back.
 */
#include "platform/media/Media.h"
#include "platform/media/MediaTest.h"
#include "tests/support/ImageReader.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace plat::media;

namespace {

// A stream over bytes that notes what was asked of it.
class BytesStream final : public Stream {
public:
    explicit BytesStream(std::vector<uint8_t> b) : bytes(std::move(b)) {}
    Result QueryInterface(Iid, void**) override { return E_NOINTERFACE; }
    uint32_t AddRef() override { return ++refs; }
    // The count is kept but nothing is deleted at zero, because the tests hold the stream as a
    // local variable.
    uint32_t Release() override { return --refs; }
    Result Read(void* buffer, uint32_t count, uint32_t* read) override {
        ++reads;
        // Testing pos first keeps the unsigned subtraction from wrapping when a seek went past the
        // end. With 1000 bytes at position 0, a request for 64 gives 64; at position 990 it gives
        // 10.
        const size_t n = pos >= bytes.size() ? 0 : std::min<size_t>(count, bytes.size() - pos);
        std::memcpy(buffer, bytes.data() + pos, n);
        pos += n;
        if (read) *read = uint32_t(n);
        // A short read still counts as success; S_FALSE comes back only when no byte was copied.
        return n ? S_OK : S_FALSE;
    }
    Result Write(const void*, uint32_t, uint32_t*) override { return E_NOTIMPL; }
    Result Seek(int64_t move, uint32_t, uint64_t* at) override {
        // The move is taken as a position from the start, whatever origin is passed.
        pos = size_t(move);
        if (at) *at = pos;
        return S_OK;
    }
    Result SetSize(uint64_t) override { return E_NOTIMPL; }
    Result CopyTo(Stream*, uint64_t, uint64_t*, uint64_t*) override { return E_NOTIMPL; }
    Result Commit(uint32_t) override { return E_NOTIMPL; }
    Result Revert() override { return E_NOTIMPL; }
    Result LockRegion(uint64_t, uint64_t, uint32_t) override { return E_NOTIMPL; }
    Result UnlockRegion(uint64_t, uint64_t, uint32_t) override { return E_NOTIMPL; }
    Result Stat(StatStg* out, uint32_t flags) override {
        ++stats;
        // Only the form without a name is answered, so the caller gets no name string to free. The
        // call is counted even when it is refused.
        if (!out || flags != STATFLAG_NONAME) return E_INVALIDARG;
        *out = {};
        out->type = STGTY_STREAM;
        out->cbSize = bytes.size();
        return S_OK;
    }
    Result Clone(Stream**) override { return E_NOTIMPL; }
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    uint32_t refs = 1, reads = 0, stats = 0;
};

struct Media : TempFolderTest {
    void onEnter() override {
        clearFaults();
        clearTrace();
        installScript(nullptr);
    }
    void TearDown() override {
        installScript(nullptr);
        clearFaults();
        // An object that a test forgot to release shows up here, after the script and faults are
        // gone.
        EXPECT_EQ(liveObjects(), 0u);
        TempFolderTest::TearDown();
    }
    // Looks for the part anywhere within a line, so a test can name just the piece of the trace it
    // cares about.
    static bool traced(const std::string& part) {
        for (const std::string& l : trace())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST_F(Media, WithoutADecoderTheReaderReadsTheHeadAndRefusesTheStream) {
    EXPECT_EQ(coInitialize(), S_OK);
    SyncReader* r = nullptr;
    ASSERT_EQ(createSyncReader(nullptr, WMT_RIGHT_PLAYBACK, &r), S_OK);
    BytesStream s(std::vector<uint8_t>(1000, 0x30));
    uint32_t n = 7;
    EXPECT_EQ(r->GetOutputCount(&n), NS_E_INVALID_REQUEST);   // nothing open
    EXPECT_EQ(r->OpenStream(&s), kUnsupportedFormat);
    // One Stat for the size and one Read of 64 bytes are all the reader may ask for before it
    // refuses. The trace line below carries the same two numbers.
    EXPECT_EQ(s.stats, 1u);
    EXPECT_EQ(s.reads, 1u);
    EXPECT_EQ(s.pos, 64u);
    EXPECT_TRUE(traced("OpenStream(size 1000, read 64) = 0xc00d0bb8"));
    // The refused stream leaves the reader as it was before, with nothing open.
    EXPECT_EQ(r->GetOutputCount(&n), NS_E_INVALID_REQUEST);
    void* header = nullptr;
    EXPECT_LT(r->QueryInterface(IID_IWMHeaderInfo, &header), 0);
    // A count of zero also shows that the failed QueryInterface above added no reference.
    EXPECT_EQ(r->Release(), 0u);
    coUninitialize();
}

// Builds two interleaved streams of four samples each: video i lands at index 2 * i and audio i at
// 2 * i + 1. Tests rely on these positions, on the times in steps of 333333 and on the first byte
// of each sample.
Script twoOutputs() {
    Script s;
    ScriptOutput video;
    video.stream = 1;
    // The first format is the one in force after opening; the second, at index 1, is the one the
    // tests switch to.
    video.formats = {videoFormat(8, 4, 333333, MEDIASUBTYPE_WMV3, true), videoFormat(8, 4, 333333)};
    ScriptOutput audio;
    audio.stream = 2;
    audio.formats = {audioFormat(2, 48000, 16)};
    s.outputs = {video, audio};
    for (int i = 0; i < 4; ++i) {
        ScriptSample v;
        v.stream = 1;
        v.time = uint64_t(i) * 333333;
        v.duration = 333333;
        // 48 bytes make one 8 x 4 picture in YV12: 32 for luma and 8 for each of the two chroma
        // planes.
        v.data.assign(48, uint8_t(i));
        s.samples.push_back(v);
        ScriptSample a;
        a.stream = 2;
        a.time = uint64_t(i) * 333333;
        a.duration = 333333;
        // Audio bytes start at 0x80 and video bytes at 0, so the first byte alone tells both the
        // stream and the index.
        a.data.assign(32, uint8_t(0x80 + i));
        s.samples.push_back(a);
    }
    // Index 2 is the second video sample and index 4 the third.
    s.samples[2].unreadable = true;
    s.samples[4].flags = WM_SF_DATALOSS;
    s.duration = 4 * 333333;
    return s;
}

TEST_F(Media, AScriptedSourceOffersItsOutputsSamplesAndDuration) {
    const Script script = twoOutputs();
    installScript(&script);
    SyncReader* r = nullptr;
    ASSERT_EQ(createSyncReader(nullptr, WMT_RIGHT_PLAYBACK, &r), S_OK);
    BytesStream s({1, 2, 3});
    ASSERT_EQ(r->OpenStream(&s), S_OK);
    uint32_t outputs = 0, formats = 0;
    ASSERT_EQ(r->GetOutputCount(&outputs), S_OK);
    EXPECT_EQ(outputs, 2u);
    ASSERT_EQ(r->GetOutputFormatCount(0, &formats), S_OK);
    EXPECT_EQ(formats, 2u);
    MediaProps* p = nullptr;
    ASSERT_EQ(r->GetOutputProps(0, &p), S_OK);
    MediaType t{};
    p->GetMediaType(&t);
    EXPECT_EQ(t.subtype, uint32_t(MEDIASUBTYPE_WMV3));
    p->Release();
    ASSERT_EQ(r->GetOutputFormat(0, 1, &p), S_OK);
    EXPECT_EQ(r->SetOutputProps(0, p), S_OK);
    p->Release();
    // The properties are fetched anew to show that the reader kept the choice, not just that it
    // accepted the call.
    ASSERT_EQ(r->GetOutputProps(0, &p), S_OK);
    p->GetMediaType(&t);
    EXPECT_EQ(t.subtype, uint32_t(MEDIASUBTYPE_YV12));
    // A type the output does not have is refused.
    t.video.bmiHeader.biWidth = 16;
    p->SetMediaType(&t);
    EXPECT_EQ(r->SetOutputProps(0, p), E_INVALIDARG);
    p->Release();
    // The output has two formats, so index 2 is the first one out of range.
    EXPECT_EQ(r->GetOutputFormat(0, 2, &p), E_INVALIDARG);
    uint16_t stream = 0;
    // Outputs count from 0 while stream numbers come from the script, so output 1 is stream 2.
    EXPECT_EQ(r->GetStreamNumberForOutput(1, &stream), S_OK);
    EXPECT_EQ(stream, 2);
    EXPECT_EQ(r->SetReadStreamSamples(1, false), S_OK);
    EXPECT_EQ(r->SetReadStreamSamples(9, false), E_INVALIDARG);

    HeaderInfo* h = nullptr;
    ASSERT_EQ(r->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void**>(&h)), S_OK);
    // The length goes in as the room in the buffer, 8 bytes for a 64-bit duration.
    uint16_t s0 = 0, length = 8;
    AttrType type{};
    uint64_t duration = 0;
    EXPECT_EQ(h->GetAttributeByName(&s0, "Duration", &type, &duration, &length), S_OK);
    EXPECT_EQ(duration, 4u * 333333);
    EXPECT_EQ(type, WMT_TYPE_QWORD);
    EXPECT_NE(h->GetAttributeByName(&s0, "Title", &type, &duration, &length), S_OK);
    h->Release();

    // Samples in order: an unreadable one, a data-loss one, then the end.
    struct Got {
        uint16_t stream;
        uint64_t time;
        uint32_t flags;
        bool readable;
        uint8_t first;
    };
    std::vector<Got> got;
    for (;;) {
        NssBuffer* b = nullptr;
        uint64_t time = 0, dur = 0;
        // Output starts at 9, which no sample has, so the check below fails if the call leaves it
        // unset.
        uint32_t flags = 0, output = 9;
        uint16_t number = 0;
        // Stream 0 asks for the next sample of any stream, which is why both arrive in script
        // order. Only the end code leaves the loop; another failure stops the test.
        const Result res = r->GetNextSample(0, &b, &time, &dur, &flags, &output, &number);
        if (res == NS_E_NO_MORE_SAMPLES) break;
        ASSERT_EQ(res, S_OK);
        EXPECT_EQ(output, number == 1 ? 0u : 1u);
        uint8_t* data = nullptr;
        uint32_t len = 0;
        // An unreadable sample is still delivered with S_OK and fails only here, so its bytes may
        // be looked at only when this call succeeds.
        const bool readable = b->GetBufferAndLength(&data, &len) == S_OK;
        got.push_back({number, time, flags, readable, readable ? data[0] : uint8_t(0)});
        b->Release();
    }
    ASSERT_EQ(got.size(), 8u);
    EXPECT_FALSE(got[2].readable);
    EXPECT_EQ(got[4].flags, uint32_t(WM_SF_DATALOSS));
    // The last of the eight is audio sample 3, filled with 0x80 + 3.
    EXPECT_EQ(got[7].first, 0x83);
    // A range starts at the first sample at or after its start.
    ASSERT_EQ(r->SetRange(2 * 333333, 0), S_OK);
    NssBuffer* b = nullptr;
    uint64_t time = 0, dur = 0;
    uint32_t flags = 0;
    // Asking for stream 2 passes over the video sample with the same time 666666 and returns the
    // audio one, filled with 0x82. The output and stream number may be left out.
    ASSERT_EQ(r->GetNextSample(2, &b, &time, &dur, &flags, nullptr, nullptr), S_OK);
    EXPECT_EQ(time, 2u * 333333);
    uint8_t* data = nullptr;
    ASSERT_EQ(b->GetBuffer(&data), S_OK);
    EXPECT_EQ(data[0], 0x82);
    b->Release();
    EXPECT_EQ(r->Close(), S_OK);
    EXPECT_EQ(r->Release(), 0u);
}

// Runs one call sequence per case with a single call set to fail. The variable seen carries the
// first failure forward and every later step is skipped once it is not S_OK, so the final check
// sees the code of the chosen call. A fault that is never reached leaves S_OK and fails the case.
TEST_F(Media, ChosenCallsFail) {
    const Script script = twoOutputs();
    installScript(&script);
    struct Case {
        const char* name;
        uint32_t nth;
    };
    for (const Case& c : {Case{"WMCreateSyncReader", 1}, Case{"OpenStream", 1}, Case{"SetOutputProps", 1},
                          Case{"SetOutputSetting:EnableDiscreteOutput", 1}, Case{"GetNextSample", 3},
                          Case{"SetRange", 1}, Case{"QueryInterface", 1}, Case{"GetAttributeByName", 1}}) {
        SCOPED_TRACE(c.name);
        clearFaults();
        failCall(c.name, c.nth, E_OUTOFMEMORY);
        SyncReader* r = nullptr;
        const Result created = createSyncReader(nullptr, WMT_RIGHT_PLAYBACK, &r);
        // Without a reader there is nothing to go on with or to release, so this case ends here.
        if (std::strcmp(c.name, "WMCreateSyncReader") == 0) {
            EXPECT_EQ(created, E_OUTOFMEMORY);
            EXPECT_EQ(r, nullptr);
            continue;
        }
        ASSERT_EQ(created, S_OK);
        BytesStream s({1});
        Result seen = r->OpenStream(&s);
        if (seen == S_OK) {
            MediaProps* p = nullptr;
            r->GetOutputFormat(0, 1, &p);
            seen = r->SetOutputProps(0, p);
            p->Release();
        }
        if (seen == S_OK) {
            const int32_t on = 1;
            seen = r->SetOutputSetting(1, "EnableDiscreteOutput", WMT_TYPE_BOOL, &on, 4);
        }
        // Three rounds, because the GetNextSample case fails the third call after two good ones.
        for (int i = 0; seen == S_OK && i < 3; ++i) {
            NssBuffer* b = nullptr;
            uint64_t t, d;
            uint32_t f;
            seen = r->GetNextSample(0, &b, &t, &d, &f, nullptr, nullptr);
            // The failing call may leave no buffer, while the good ones hand over a reference that
            // must be given back.
            if (b) b->Release();
        }
        if (seen == S_OK) seen = r->SetRange(0, 0);
        HeaderInfo* h = nullptr;
        if (seen == S_OK) seen = r->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void**>(&h));
        if (seen == S_OK) {
            uint16_t st = 0, len = 8;
            AttrType type;
            uint64_t v;
            seen = h->GetAttributeByName(&st, "Duration", &type, &v, &len);
            h->Release();
        }
        EXPECT_EQ(seen, E_OUTOFMEMORY);
        // Reached by each case that created a reader, whichever step failed, so the fixture finds
        // no object left.
        r->Release();
    }
}

TEST_F(Media, TheWriterTakesItsProfileButCannotBeginWriting) {
    Writer* w = nullptr;
    ProfileManager* m = nullptr;
    ASSERT_EQ(createWriter(nullptr, &w), S_OK);
    ASSERT_EQ(createProfileManager(&m), S_OK);
    Profile* profile = nullptr;
    ASSERT_EQ(m->CreateEmptyProfile(WMT_VER_9_0, &profile), S_OK);
    profile->SetName(u"Custom Profile");
    StreamConfig* config = nullptr;
    ASSERT_EQ(profile->CreateNewStream(MEDIATYPE_Video, &config), S_OK);
    VideoMediaProps* props = nullptr;
    // The video properties and the property vault are further interfaces of the same stream
    // configuration, and each query adds a reference to release.
    ASSERT_EQ(config->QueryInterface(IID_IWMVideoMediaProps, reinterpret_cast<void**>(&props)), S_OK);
    props->SetQuality(100);
    props->Release();
    PropertyVault* vault = nullptr;
    ASSERT_EQ(config->QueryInterface(IID_IWMPropertyVault, reinterpret_cast<void**>(&vault)), S_OK);
    const uint32_t q = 90;
    vault->SetProperty("_VBRQUALITY", WMT_TYPE_DWORD, &q, 4);
    vault->Release();
    config->SetBitrate(100000);
    config->SetLanguage(u"ja");
    EXPECT_EQ(profile->AddStream(config), S_OK);
    config->Release();
    EXPECT_EQ(w->SetProfile(profile), S_OK);
    profile->Release();
    m->Release();
    MediaProps* input = nullptr;
    ASSERT_EQ(w->GetInputProps(0, &input), S_OK);
    EXPECT_EQ(w->SetInputProps(0, input), S_OK);
    input->Release();
    EXPECT_EQ(w->SetOutputFilename(u"z:\\out\\capture0000.wmv"), S_OK);
    EXPECT_EQ(w->BeginWriting(), kNoEncoder);
    // The setters above are called without looking at their results; these trace lines are what
    // proves that their values arrived.
    for (const char* line : {"Profile::SetName(Custom Profile)", "VideoMediaProps::SetQuality(100)",
                             "PropertyVault::SetProperty(_VBRQUALITY, type 0, 90)", "StreamConfig::SetBitrate(100000)",
                             "StreamConfig::SetLanguage(ja)", "Writer::SetOutputFilename(z:\\out\\capture0000.wmv)",
                             "Writer::BeginWriting = 0xc00d0bc3"})
        EXPECT_TRUE(traced(line)) << line;
    // Ending is called although beginning was refused, and the writer must still come down to a
    // count of zero.
    w->EndWriting();
    EXPECT_EQ(w->Release(), 0u);
}

// A 5 x 3 picture (rows padded to 16 bytes), three frames of it.
std::vector<uint8_t> frameBytes(int k) {
    // Five pixels of three bytes take 15 bytes, and bitmap rows are padded to a multiple of four,
    // hence 16 per row and 48 in all.
    std::vector<uint8_t> b(16 * 3, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            uint8_t* p = &b[size_t(y) * 16 + size_t(x) * 3];
            // The frame number k moves blue up and red down, so the three frames have different
            // checksums. The values stay within a byte: at x = 4 and k = 2 blue is 42 and red is
            // 170.
            p[0] = uint8_t(10 * x + k);       // blue
            p[1] = uint8_t(50 * y);           // green
            p[2] = uint8_t(200 - 7 * x - k);  // red
        }
    return b;
}

// The same picture as the reader prints it: top row first (the file's
// last), red, green, blue.
std::vector<uint8_t> expectedRgb(int k) {
    std::vector<uint8_t> out;
    // The formulas repeat those of frameBytes with red and blue exchanged and without the padding
    // byte, so both functions must change together.
    for (int y = 2; y >= 0; --y)
        for (int x = 0; x < 5; ++x) out.insert(out.end(), {uint8_t(200 - 7 * x - k), uint8_t(50 * y), uint8_t(10 * x + k)});
    return out;
}

AviStreamInfo videoInfo() {
    AviStreamInfo info{};
    info.fccType = streamtypeVIDEO;
    info.fccHandler = makeFourCC('D', 'I', 'B', ' ');
    // Rate over scale is 30000 / 1000, or 30 frames a second, which the reader prints as 33333
    // microseconds per frame.
    info.dwScale = 1000;
    info.dwRate = 30000;
    info.dwLength = 3;
    // All bits set reads as -1 in a signed field, which is how the summary prints the quality.
    info.dwQuality = 0xFFFFFFFFu;
    info.rcFrame = {0, 0, 5, 3};
    std::strcpy(info.szName, "Video #1");
    return info;
}

BitmapInfoHeader bitmap() {
    BitmapInfoHeader bh{};
    bh.biSize = 40;
    bh.biWidth = 5;
    // A positive height means the rows are stored bottom first, which is why expectedRgb starts
    // from y = 2.
    bh.biHeight = 3;
    bh.biPlanes = 1;
    bh.biBitCount = 24;
    bh.biSizeImage = 48;
    return bh;
}

TEST_F(Media, AviFilesAreRealUncompressedRiffAvi) {
    aviFileInit();
    AviFile* file = nullptr;
    ASSERT_EQ(aviFileOpen(&file, "movie.avi", OF_CREATE | OF_WRITE | OF_SHARE_DENY_NONE, nullptr), AVIERR_OK);
    AviStream* raw = nullptr;
    const AviStreamInfo info = videoInfo();
    ASSERT_EQ(aviFileCreateStream(file, &raw, &info), AVIERR_OK);
    CompVars vars{};
    vars.cbSize = sizeof vars;
    ASSERT_TRUE(icCompressorChoose(nullptr, ICMF_CHOOSE_KEYFRAME | ICMF_CHOOSE_DATARATE, nullptr, nullptr, &vars, nullptr));
    EXPECT_EQ(vars.fccHandler, makeFourCC('D', 'I', 'B', ' '));
    AviCompressOptions options{};
    options.fccType = streamtypeVIDEO;
    // The chosen handler is passed on, so the stream is made with DIB, the uncompressed form.
    options.fccHandler = vars.fccHandler;
    AviStream* compressed = nullptr;
    ASSERT_EQ(aviMakeCompressedStream(&compressed, raw, &options, nullptr), AVIERR_OK);
    const BitmapInfoHeader bh = bitmap();
    ASSERT_EQ(aviStreamSetFormat(compressed, 0, &bh, sizeof bh), AVIERR_OK);
    for (int k = 0; k < 3; ++k) {
        const std::vector<uint8_t> f = frameBytes(k);
        int32_t samples = 0, bytes = 0;
        ASSERT_EQ(aviStreamWrite(compressed, k, 1, f.data(), int32_t(f.size()), AVIIF_KEYFRAME, &samples, &bytes),
                  AVIERR_OK);
        EXPECT_EQ(samples, 1);
        EXPECT_EQ(bytes, 48);
    }
    // After three frames a format at position 3 is refused, even though it equals the one already
    // set.
    EXPECT_EQ(aviStreamSetFormat(compressed, 3, &bh, sizeof bh), AVIERR_UNSUPPORTED);
    aviStreamRelease(compressed);
    aviStreamRelease(raw);
    aviFileRelease(file);
    icCompressorFree(&vars);
    aviFileExit();
    // The handler code ends in a blank, which gives the two spaces before name. The keys are 1
    // because each frame was written with AVIIF_KEYFRAME.
    const std::string want = "avi 5 3 frames=3 scale=1000 rate=30000 quality=-1 handler=DIB  name=Video #1 usec=33333\n"
                             "frame 0 key=1 pixels=" + pixelCrc(expectedRgb(0)) + "\n"
                             "frame 1 key=1 pixels=" + pixelCrc(expectedRgb(1)) + "\n"
                             "frame 2 key=1 pixels=" + pixelCrc(expectedRgb(2)) + "\n";
    // The file was opened by its bare name, so this path holds only while the test's folder is the
    // current one.
    EXPECT_EQ(readImages({std::string(dir) + "/movie.avi"}), want);
}

TEST_F(Media, AviWithoutFramesAndAviFailures) {
    AviFile* file = nullptr;
    ASSERT_EQ(aviFileOpen(&file, "empty.avi", OF_CREATE | OF_WRITE, nullptr), AVIERR_OK);
    AviStream* raw = nullptr;
    const AviStreamInfo info = videoInfo();
    ASSERT_EQ(aviFileCreateStream(file, &raw, &info), AVIERR_OK);
    AviStream* second = nullptr;
    // A file takes one stream; the refused call leaves the first usable, as the steps below show.
    EXPECT_EQ(aviFileCreateStream(file, &second, &info), AVIERR_UNSUPPORTED);
    const std::vector<uint8_t> f = frameBytes(0);
    EXPECT_EQ(aviStreamWrite(raw, 0, 1, f.data(), 48, 0, nullptr, nullptr), AVIERR_FILEWRITE);   // no format yet
    const BitmapInfoHeader bh = bitmap();
    ASSERT_EQ(aviStreamSetFormat(raw, 0, &bh, sizeof bh), AVIERR_OK);
    aviStreamRelease(raw);
    aviFileRelease(file);
    // The stream info claims a length of 3, yet the summary must say 0: the count follows the
    // frames written.
    EXPECT_EQ(readImages({std::string(dir) + "/empty.avi"}),
              "avi 5 3 frames=0 scale=1000 rate=30000 quality=-1 handler=DIB  name=Video #1 usec=33333\n");

    // The names stand in the order of the calls below, so each round gets one step further before
    // it fails.
    for (const char* name : {"AVIFileOpen", "AVIFileCreateStream", "AVIMakeCompressedStream", "AVIStreamSetFormat",
                             "AVIStreamWrite"}) {
        SCOPED_TRACE(name);
        failCall(name, 1, AVIERR_MEMORY);
        Result seen = aviFileOpen(&file, "fail.avi", OF_CREATE | OF_WRITE, nullptr);
        AviStream* s = nullptr;
        AviStream* c = nullptr;
        if (seen == AVIERR_OK) seen = aviFileCreateStream(file, &s, &info);
        AviCompressOptions options{};
        options.fccHandler = makeFourCC('D', 'I', 'B', ' ');
        if (seen == AVIERR_OK) seen = aviMakeCompressedStream(&c, s, &options, nullptr);
        if (seen == AVIERR_OK) seen = aviStreamSetFormat(c, 0, &bh, sizeof bh);
        if (seen == AVIERR_OK) seen = aviStreamWrite(c, 0, 1, f.data(), 48, 0, nullptr, nullptr);
        EXPECT_EQ(seen, AVIERR_MEMORY);
        // Streams that were never made are still null here, so the release has to accept null.
        aviStreamRelease(c);
        aviStreamRelease(s);
        // When the open itself failed there is no file to release; in the other rounds the file
        // was opened and must be given back.
        if (seen != AVIERR_MEMORY || std::strcmp(name, "AVIFileOpen") != 0) aviFileRelease(file);
        file = nullptr;
    }
    EXPECT_EQ(aviFileOpen(&file, "no_such_folder\\x.avi", OF_CREATE | OF_WRITE, nullptr), AVIERR_FILEOPEN);
    cancelCompressorChoice(true);
    CompVars vars{};
    // A cancelled choice is reported as false, as when the user closes the dialog without
    // choosing.
    EXPECT_FALSE(icCompressorChoose(nullptr, 3, nullptr, nullptr, &vars, nullptr));
}

} // namespace
