/*
 * Plays a prepared list of samples through the synchronous reader interface, and keeps the trace
 * and the planned failures that the media services share. A reader takes hold of the installed
 * script when it is created, and a successful OpenStream makes its outputs and samples available.
 * From then on a single cursor walks the samples: SetRange places it and GetNextSample moves it
 * on, copying each sample it delivers into a buffer object. Calls that need an open stream go
 * through one check, which also lets a planned failure strike. The trace, the failures and the
 * current script sit behind one mutex, while the count of live objects is a separate atomic.
 */
#include "platform/media/MediaInternal.h"
#include "platform/media/MediaTest.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace plat::media {

// Outside the unnamed namespace because the Counted template, built into other sources as well,
// changes it. Being atomic, it needs no lock.
std::atomic<uint32_t> gLiveObjects{0};

namespace {

// Not recursive: a function that holds it must not call traceLine, faultFor or another function
// here that locks it.
std::mutex gMutex;
std::vector<std::string> gTrace;
// Lines past 65,536 are dropped, so a long run cannot grow the trace without end; the oldest lines
// are the ones kept.
constexpr size_t kTraceLimit = 1u << 16;
struct Fault {
    std::string name;
    // Matching calls still to come, the failing one included; failCall keeps it at 1 or more.
    uint32_t left;
    Result code;
};
std::vector<Fault> gFaults;
bool gCancelChoice = false;
// The script behind the pointer is const and is replaced as a whole, so readers can use it without
// the lock.
std::shared_ptr<const Script> gScript;

std::shared_ptr<const Script> currentScript() {
    std::lock_guard<std::mutex> g(gMutex);
    return gScript;
}

} // namespace

// Formats into a local buffer before taking the lock, which keeps the locked part short. Text
// beyond 511 characters is cut off.
void traceLine(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> g(gMutex);
    if (gTrace.size() < kTraceLimit) gTrace.emplace_back(text);
}

Result faultFor(const char* name) {
    std::lock_guard<std::mutex> g(gMutex);
    for (size_t i = 0; i < gFaults.size(); ++i) {
        if (gFaults[i].name != name) continue;
        // Counts this call and fires on reaching zero: with left at 3, two calls pass and the
        // third fails.
        if (--gFaults[i].left) continue;
        // Copied out first, because erase destroys the entry. A failure strikes once and is then
        // gone.
        const Result code = gFaults[i].code;
        gFaults.erase(gFaults.begin() + long(i));
        return code;
    }
    return S_OK;
}

bool compressorChoiceCancelled() {
    std::lock_guard<std::mutex> g(gMutex);
    return gCancelChoice;
}

void installScript(const Script* script) {
    std::lock_guard<std::mutex> g(gMutex);
    // Copies the caller's script, so the caller may change or destroy its own afterwards. Readers
    // already created keep the script they hold.
    gScript = script ? std::make_shared<const Script>(*script) : nullptr;
}

void failCall(const char* name, uint32_t nth, Result code) {
    std::lock_guard<std::mutex> g(gMutex);
    // A count of 0 is taken as 1; otherwise the decrement in faultFor would wrap to the largest
    // uint32_t.
    gFaults.push_back({name, nth ? nth : 1, code});
}

void cancelCompressorChoice(bool on) {
    std::lock_guard<std::mutex> g(gMutex);
    gCancelChoice = on;
}

void clearFaults() {
    std::lock_guard<std::mutex> g(gMutex);
    gFaults.clear();
    gCancelChoice = false;
}

void clearTrace() {
    std::lock_guard<std::mutex> g(gMutex);
    gTrace.clear();
}

std::vector<std::string> trace() {
    std::lock_guard<std::mutex> g(gMutex);
    // Returns a copy made under the lock, so the caller can walk it while other threads go on
    // tracing.
    return gTrace;
}

uint32_t liveObjects() { return gLiveObjects.load(); }

Result coInitialize() { return S_OK; }
void coUninitialize() {}

MediaType videoFormat(uint32_t width, uint32_t height, int64_t timePerFrame, uint32_t subtype, bool temporal) {
    MediaType t{};
    t.majortype = MEDIATYPE_Video;
    t.subtype = subtype;
    t.bFixedSizeSamples = !temporal;
    t.bTemporalCompression = temporal;
    // A full-size brightness plane plus two colour planes of a quarter each make 3/2 bytes per
    // pixel: 640 by 480 gives 460,800.
    t.lSampleSize = width * height * 3 / 2;
    t.formattype = FORMAT_VideoInfo;
    t.video.rcSource = t.video.rcTarget = {0, 0, int32_t(width), int32_t(height)};
    t.video.AvgTimePerFrame = timePerFrame;
    // The size in bytes of BitmapInfoHeader, whose fields add up to 40 without padding.
    t.video.bmiHeader.biSize = 40;
    t.video.bmiHeader.biWidth = int32_t(width);
    t.video.bmiHeader.biHeight = int32_t(height);
    t.video.bmiHeader.biPlanes = 1;
    t.video.bmiHeader.biBitCount = 12;
    t.video.bmiHeader.biCompression = subtype;
    t.video.bmiHeader.biSizeImage = t.lSampleSize;
    return t;
}

MediaType audioFormat(uint16_t channels, uint32_t samplesPerSecond, uint16_t bits, uint32_t subtype) {
    MediaType t{};
    t.majortype = MEDIATYPE_Audio;
    t.subtype = subtype;
    t.bFixedSizeSamples = true;
    t.formattype = FORMAT_WaveFormatEx;
    t.wave.wFormatTag = uint16_t(subtype == MEDIASUBTYPE_PCM ? WAVE_FORMAT_PCM : 0xFFFE);
    t.wave.nChannels = channels;
    t.wave.nSamplesPerSec = samplesPerSecond;
    t.wave.wBitsPerSample = bits;
    // One sample for all channels together: 2 channels of 16 bits make 4 bytes, and at 44,100
    // samples per second the byte rate below becomes 176,400.
    t.wave.nBlockAlign = uint16_t(channels * bits / 8);
    t.wave.nAvgBytesPerSec = samplesPerSecond * t.wave.nBlockAlign;
    t.lSampleSize = t.wave.nBlockAlign;
    return t;
}

namespace {

// Compares field by field because the structs contain padding, which a memcmp would also compare.
// Rectangles and bit rates are left out, so types that differ only there count as the same.
bool sameType(const MediaType& a, const MediaType& b) {
    const VideoInfoHeader &v = a.video, &w = b.video;
    return a.majortype == b.majortype && a.subtype == b.subtype && a.formattype == b.formattype &&
           a.bTemporalCompression == b.bTemporalCompression && a.bFixedSizeSamples == b.bFixedSizeSamples &&
           a.lSampleSize == b.lSampleSize && v.AvgTimePerFrame == w.AvgTimePerFrame &&
           v.bmiHeader.biWidth == w.bmiHeader.biWidth && v.bmiHeader.biHeight == w.bmiHeader.biHeight &&
           v.bmiHeader.biCompression == w.bmiHeader.biCompression && a.wave.nChannels == b.wave.nChannels &&
           a.wave.nSamplesPerSec == b.wave.nSamplesPerSec && a.wave.wBitsPerSample == b.wave.wBitsPerSample &&
           a.wave.wFormatTag == b.wave.wFormatTag;
}

// A media type held as an object.
class Props final : public HeldType<MediaProps> {
public:
    explicit Props(const MediaType& type) : HeldType(type) {}
};

// Holds its own copy of the sample's bytes. The caller may write into it or shorten it without
// touching the script, and the same sample can be delivered intact after another SetRange.
class SampleBuffer final : public Counted<NssBuffer> {
public:
    explicit SampleBuffer(const ScriptSample& s) : mData(s.data), mUnreadable(s.unreadable) {}
    Result GetBuffer(uint8_t** out) override {
        if (!out) return E_POINTER;
        // Leaves *out as it was. GetLength still answers for an unreadable sample.
        if (mUnreadable) return E_FAIL;
        *out = mData.data();
        return S_OK;
    }
    Result GetBufferAndLength(uint8_t** out, uint32_t* length) override {
        if (!out || !length) return E_POINTER;
        if (mUnreadable) return E_FAIL;
        *out = mData.data();
        *length = uint32_t(mData.size());
        return S_OK;
    }
    Result GetLength(uint32_t* length) override {
        if (!length) return E_POINTER;
        *length = uint32_t(mData.size());
        return S_OK;
    }
    // A length above the current one is refused, so resize only shrinks here. That never moves the
    // data, and pointers handed out before stay valid.
    Result SetLength(uint32_t length) override { return length <= mData.size() ? (mData.resize(length), S_OK) : E_INVALIDARG; }
    Result GetMaxLength(uint32_t* length) override { return GetLength(length); }

private:
    std::vector<uint8_t> mData;
    bool mUnreadable;
};

// Header needs the name for its pointer, and Reader creates Headers, so Header's member functions
// are defined after both classes.
class Reader;

class Header final : public Counted<HeaderInfo> {
public:
    explicit Header(Reader* reader);
    ~Header() override;
    Result GetAttributeByName(uint16_t* stream, const char* name, AttrType* type, void* value, uint16_t* length) override;

private:
    // A counted reference: the reader stays alive while a header object exists, even after the
    // caller has released the reader itself.
    Reader* mReader;
};

class Reader final : public Counted<SyncReader> {
public:
    Reader() : mScript(currentScript()) {}
    // Traced when the last reference goes, not at each Release; an outstanding header object
    // delays it.
    ~Reader() override { traceLine("SyncReader::Release"); }

    Result QueryInterface(Iid iid, void** out) override {
        // Other ids get the shared answer from Counted and leave no line in the trace.
        if (iid != IID_IWMHeaderInfo) return Counted<SyncReader>::QueryInterface(iid, out);
        if (!out) return E_POINTER;
        *out = nullptr;
        Result r = faultFor("QueryInterface");
        if (r == S_OK && !mOpen) r = NS_E_INVALID_REQUEST;
        if (r == S_OK) {
            // A new Header starts with one reference, which becomes the caller's, so no AddRef
            // follows. The cast to HeaderInfo* before the pointer becomes void* matters, because
            // the caller will turn it back into exactly that type.
            Header* h = new (std::nothrow) Header(this);
            if (!h) return E_OUTOFMEMORY;
            *out = static_cast<HeaderInfo*>(h);
        }
        traceLine("SyncReader::QueryInterface(IWMHeaderInfo) = 0x%08x", unsigned(r));
        return r;
    }

    Result OpenStream(Stream* stream) override {
        // A null stream is turned down before faultFor, so it does not use up a planned failure.
        Result r = stream ? S_OK : E_POINTER;
        if (r == S_OK) r = faultFor("OpenStream");
        if (r == S_OK) {
            // The head of the stream is read as a decoder would sniff it.
            StatStg st{};
            r = stream->Stat(&st, STATFLAG_NONAME);
            uint64_t at = 0;
            if (r == S_OK) r = stream->Seek(0, STREAM_SEEK_SET, &at);
            uint8_t head[64];
            uint32_t got = 0;
            if (r == S_OK) r = stream->Read(head, sizeof head, &got);
            // Stored even when a step failed, because the trace line below reports both numbers;
            // they are 0 if the step that supplies them did not run.
            mStreamSize = st.cbSize;
            mHeadBytes = got;
            // Tests succeeded() rather than S_OK because a stream may answer a short read with
            // S_FALSE. With a script the result then becomes plain S_OK.
            if (succeeded(r)) r = mScript ? S_OK : kUnsupportedFormat;
        }
        if (r == S_OK) {
            mOpen = true;
            // Opening again starts afresh: format choices go back to each output's first format
            // and the cursor to the first sample. An output without formats still gets an empty
            // entry, so that the indexes match those of the script.
            mOutputs.clear();
            for (const ScriptOutput& o : mScript->outputs)
                mOutputs.push_back(o.formats.empty() ? MediaType{} : o.formats[0]);
            mCursor = 0;
        }
        traceLine("SyncReader::OpenStream(size %llu, read %u) = 0x%08x", static_cast<unsigned long long>(mStreamSize),
                  mHeadBytes, unsigned(r));
        return r;
    }

    Result Close() override {
        traceLine("SyncReader::Close");
        // The format choices and cursor stay in place, but check() refuses access to them until
        // the next successful OpenStream.
        mOpen = false;
        return S_OK;
    }

    Result GetOutputCount(uint32_t* count) override {
        if (!count) return E_POINTER;
        Result r = check("GetOutputCount");
        *count = r == S_OK ? uint32_t(mOutputs.size()) : 0;
        return r;
    }

    Result GetOutputProps(uint32_t output, MediaProps** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        Result r = checkOutput("GetOutputProps", output);
        if (r == S_OK) {
            *out = new (std::nothrow) Props(mOutputs[output]);
            if (!*out) r = E_OUTOFMEMORY;
        }
        return r;
    }

    Result SetOutputProps(uint32_t output, MediaProps* props) override {
        Result r = checkOutput("SetOutputProps", output);
        if (r == S_OK && !props) r = E_POINTER;
        MediaType t{};
        // Asks through the interface, so props may be any implementation of MediaProps and not
        // just a Props made here.
        if (r == S_OK) r = props->GetMediaType(&t);
        if (r == S_OK) {
            // Only the output's own formats can be chosen.
            bool known = false;
            // For an output without formats nothing matches, so each choice is refused.
            for (const MediaType& f : mScript->outputs[output].formats) known |= sameType(f, t);
            if (!known) r = E_INVALIDARG;
        }
        // Keeps the caller's type as given, including the fields that sameType does not compare.
        if (r == S_OK) mOutputs[output] = t;
        traceLine("SyncReader::SetOutputProps(%u) = 0x%08x", output, unsigned(r));
        return r;
    }

    Result GetOutputFormatCount(uint32_t output, uint32_t* count) override {
        if (!count) return E_POINTER;
        Result r = checkOutput("GetOutputFormatCount", output);
        *count = r == S_OK ? uint32_t(mScript->outputs[output].formats.size()) : 0;
        return r;
    }

    Result GetOutputFormat(uint32_t output, uint32_t format, MediaProps** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        Result r = checkOutput("GetOutputFormat", output);
        if (r == S_OK && format >= mScript->outputs[output].formats.size()) r = E_INVALIDARG;
        if (r == S_OK) {
            *out = new (std::nothrow) Props(mScript->outputs[output].formats[format]);
            if (!*out) r = E_OUTOFMEMORY;
        }
        return r;
    }

    Result GetStreamNumberForOutput(uint32_t output, uint16_t* stream) override {
        if (!stream) return E_POINTER;
        Result r = checkOutput("GetStreamNumberForOutput", output);
        *stream = r == S_OK ? mScript->outputs[output].stream : 0;
        return r;
    }

    Result SetOutputSetting(uint32_t output, const char* name, AttrType type, const void* value,
                            uint16_t length) override {
        Result r = checkOutput("SetOutputSetting", output);
        // Two names can strike here: checkOutput counts the plain "SetOutputSetting" first, and
        // only if that passes is the name with the setting counted.
        if (r == S_OK && name) r = faultFor((std::string("SetOutputSetting:") + name).c_str());
        if (r == S_OK && (!name || !value)) r = E_POINTER;
        uint32_t v = 0;
        // Takes at most 4 bytes for the trace line. A shorter value leaves the upper bytes zero: a
        // 2-byte 5 shows as 5 on a little-endian machine.
        if (value) std::memcpy(&v, value, length < 4 ? length : 4);
        traceLine("SyncReader::SetOutputSetting(%u, %s, type %u, %u) = 0x%08x", output, name ? name : "(null)",
                  unsigned(type), v, unsigned(r));
        return r;
    }

    Result SetReadStreamSamples(uint16_t stream, bool compressed) override {
        Result r = check("SetReadStreamSamples");
        if (r == S_OK && !knownStream(stream)) r = E_INVALIDARG;
        traceLine("SyncReader::SetReadStreamSamples(%u, %d) = 0x%08x", stream, compressed ? 1 : 0, unsigned(r));
        return r;
    }

    Result SetRange(uint64_t start, int64_t duration) override {
        Result r = check("SetRange");
        if (r == S_OK) {
            // Searches from the first sample each time, so a range can also go backwards. With
            // samples at 0, 400,000 and 800,000, a start of 500,000 stops at the third. A start
            // past them all leaves the cursor at the end, and the next read returns
            // NS_E_NO_MORE_SAMPLES.
            mCursor = 0;
            while (mCursor < mScript->samples.size() && mScript->samples[mCursor].time < start) ++mCursor;
        }
        traceLine("SyncReader::SetRange(%llu, %lld) = 0x%08x", static_cast<unsigned long long>(start),
                  static_cast<long long>(duration), unsigned(r));
        return r;
    }

    Result GetNextSample(uint16_t stream, NssBuffer** sample, uint64_t* time, uint64_t* duration, uint32_t* flags,
                         uint32_t* output, uint16_t* streamNumber) override {
        // The output and stream number pointers are missing from this test because they are
        // optional.
        if (!sample || !time || !duration || !flags) return E_POINTER;
        *sample = nullptr;
        Result r = check("GetNextSample");
        if (r != S_OK) return r;
        while (mCursor < mScript->samples.size() && stream && mScript->samples[mCursor].stream != stream) ++mCursor;
        // Reached at the end of the script, or when no sample of the requested stream is left
        // after the cursor.
        if (mCursor >= mScript->samples.size()) return NS_E_NO_MORE_SAMPLES;
        // The reference points into the script, which mScript keeps alive, so it stays valid while
        // the cursor moves on.
        const ScriptSample& s = mScript->samples[mCursor++];
        *sample = new (std::nothrow) SampleBuffer(s);
        if (!*sample) return E_OUTOFMEMORY;
        *time = s.time;
        *duration = s.duration;
        *flags = s.flags;
        if (streamNumber) *streamNumber = s.stream;
        // Finds the output by its stream number. The answer is 0 when no output has that stream,
        // and the last match when several do.
        if (output) {
            *output = 0;
            for (uint32_t i = 0; i < mScript->outputs.size(); ++i)
                if (mScript->outputs[i].stream == s.stream) *output = i;
        }
        return S_OK;
    }

    // Does the work for Header. It does not go through check(), so a header obtained earlier still
    // answers after Close.
    Result attribute(uint16_t* stream, const char* name, AttrType* type, void* value, uint16_t* length) {
        Result r = faultFor("GetAttributeByName");
        if (r == S_OK && (!stream || !name || !type || !length)) r = E_POINTER;
        // "Duration" is the one attribute known; any other name, or a script without a duration,
        // gives E_FAIL.
        if (r == S_OK && (std::strcmp(name, "Duration") != 0 || !mScript->hasDuration)) r = E_FAIL;
        if (r == S_OK) {
            *type = WMT_TYPE_QWORD;
            // A null value asks for the size only. A buffer under 8 bytes fails with E_INVALIDARG,
            // but *length still receives the 8 it needs.
            if (value && *length >= 8) std::memcpy(value, &mScript->duration, 8);
            else if (value) r = E_INVALIDARG;
            *length = 8;
        }
        traceLine("HeaderInfo::GetAttributeByName(%s) = 0x%08x", name ? name : "(null)", unsigned(r));
        return r;
    }

private:
    Result check(const char* name) {
        // Tested before faultFor, so a call on a closed reader does not count towards a planned
        // failure.
        if (!mOpen) return NS_E_INVALID_REQUEST;
        return faultFor(name);
    }
    Result checkOutput(const char* name, uint32_t output) {
        Result r = check(name);
        // While the reader is open, mOutputs has as many entries as the script's outputs, so this
        // one test covers indexing into both.
        if (r == S_OK && output >= mOutputs.size()) r = E_INVALIDARG;
        return r;
    }
    bool knownStream(uint16_t stream) const {
        for (const ScriptOutput& o : mScript->outputs)
            if (o.stream == stream) return true;
        return false;
    }

    std::shared_ptr<const Script> mScript;
    bool mOpen = false;
    std::vector<MediaType> mOutputs;
    // Index of the next sample to look at, shared by all streams; equal to the number of samples
    // at the end.
    size_t mCursor = 0;
    uint64_t mStreamSize = 0;
    uint32_t mHeadBytes = 0;
};

// Takes the reference that the destructor gives back; the two must stay paired.
Header::Header(Reader* reader) : mReader(reader) { mReader->AddRef(); }
// May be the reader's last reference, in which case the reader is destroyed here.
Header::~Header() { mReader->Release(); }
Result Header::GetAttributeByName(uint16_t* stream, const char* name, AttrType* type, void* value, uint16_t* length) {
    return mReader->attribute(stream, name, type, value, length);
}

} // namespace

// The certificate is ignored and the rights go only into the trace. On success the caller owns the
// reader's first reference; on failure *out is null.
Result createSyncReader(void*, uint32_t rights, SyncReader** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    Result r = faultFor("WMCreateSyncReader");
    if (r == S_OK) {
        *out = new (std::nothrow) Reader();
        if (!*out) r = E_OUTOFMEMORY;
    }
    traceLine("WMCreateSyncReader(rights 0x%x) = 0x%08x", rights, unsigned(r));
    return r;
}

} // namespace plat::media
