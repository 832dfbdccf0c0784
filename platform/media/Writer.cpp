/*
 * Stands in for a media writer: its reference-counted objects check their arguments and pass what
 * they are told to traceLine, but encode nothing and open no output file. A caller gets a manager
 * and a writer from the two create functions at the end, builds a profile and its streams through
 * the manager, then hands the profile to the writer, which gives out input properties only once it
 * has one. BeginWriting reports kNoEncoder unless faultFor supplies another code, and the calls
 * that would follow it are refused. Objects that keep one another hold a reference and release it
 * on destruction.
 */
#include "platform/media/MediaInternal.h"

#include <new>
#include <string>
#include <vector>

namespace plat::media {

namespace {

// Names as the trace shows them: ASCII as it stands, anything else as '?'.
std::string narrow(const char16_t* s) {
    std::string out;
    // A null pointer gives an empty string, so callers may trace an optional name unchecked. The
    // test is per UTF-16 unit: u"Añb" becomes "A?b", and a character outside the basic plane gives
    // two question marks.
    for (; s && *s; ++s) out += *s < 0x80 ? char(*s) : '?';
    return out;
}

// The override adds only a trace line. WriterImpl creates one of these on demand and shares it
// between callers.
class InputProps final : public HeldType<MediaProps> {
    void stored(const MediaType& type) override {
        traceLine("InputProps::SetMediaType(subtype 0x%08x, %dx%d, %u bits, bit rate %u, time per frame %lld)",
                  type.subtype, type.video.bmiHeader.biWidth, type.video.bmiHeader.biHeight,
                  unsigned(type.video.bmiHeader.biBitCount), type.video.dwBitRate,
                  static_cast<long long>(type.video.AvgTimePerFrame));
    }
};

// Properties are traced and then forgotten; nothing can be read back from here.
class Vault final : public Counted<PropertyVault> {
public:
    Result SetProperty(const char* name, AttrType type, const void* value, uint32_t size) override {
        if (!name || !value) return E_POINTER;
        uint32_t v = 0;
        // Assembles at most the first four bytes, lowest first, whatever the host's byte order or
        // the alignment of value. Bytes 10 27 00 00 (hex) trace as 10000. A shorter value leaves
        // the upper bytes zero, and of a longer one only the start is shown.
        for (uint32_t i = 0; i < size && i < 4; ++i) v |= uint32_t(static_cast<const uint8_t*>(value)[i]) << (8 * i);
        traceLine("PropertyVault::SetProperty(%s, type %u, %u)", name, unsigned(type), v);
        return S_OK;
    }
};

class VideoProps final : public HeldType<VideoMediaProps> {
public:
    Result GetType(uint32_t* major) override {
        if (!major) return E_POINTER;
        *major = MEDIATYPE_Video;
        return S_OK;
    }
    void stored(const MediaType& type) override {
        const VideoInfoHeader& v = type.video;
        traceLine("VideoMediaProps::SetMediaType(subtype 0x%08x, temporal %d, sample %u, bit rate %u, time per frame "
                  "%lld, %dx%d, %u bits, compression 0x%08x, image %u)",
                  type.subtype, type.bTemporalCompression ? 1 : 0, type.lSampleSize, v.dwBitRate,
                  static_cast<long long>(v.AvgTimePerFrame), v.bmiHeader.biWidth, v.bmiHeader.biHeight,
                  unsigned(v.bmiHeader.biBitCount), v.bmiHeader.biCompression, v.bmiHeader.biSizeImage);
    }
    Result SetMaxKeyFrameSpacing(int64_t spacing) override {
        traceLine("VideoMediaProps::SetMaxKeyFrameSpacing(%lld)", static_cast<long long>(spacing));
        return S_OK;
    }
    Result SetQuality(uint32_t quality) override {
        traceLine("VideoMediaProps::SetQuality(%u)", quality);
        return S_OK;
    }
};

// One stream's settings. The setters trace and succeed without keeping the value; state is limited
// to the major type and the two helper objects.
class Config final : public Counted<StreamConfig> {
public:
    explicit Config(uint32_t major) : mMajor(major) {}
    // Drops only the configuration's own references. A caller that still holds one from
    // QueryInterface keeps the helper object alive beyond this point.
    ~Config() override {
        if (mProps) mProps->Release();
        if (mVault) mVault->Release();
    }
    // The video properties and the property vault of the stream, made on
    // the first question and kept with the configuration.
    Result QueryInterface(Iid iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Only a video stream answers for video properties. With another major type the question
        // falls through to the base class at the end.
        if (iid == IID_IWMVideoMediaProps && mMajor == MEDIATYPE_Video) {
            if (!mProps) mProps = new (std::nothrow) VideoProps();
            if (!mProps) return E_OUTOFMEMORY;
            // The reference from creation stays with the configuration and this one goes to the
            // caller, so repeated questions return the same object and each answer needs its own
            // Release.
            mProps->AddRef();
            *out = static_cast<VideoMediaProps*>(mProps);
            return S_OK;
        }
        if (iid == IID_IWMPropertyVault) {
            if (!mVault) mVault = new (std::nothrow) Vault();
            if (!mVault) return E_OUTOFMEMORY;
            mVault->AddRef();
            *out = static_cast<PropertyVault*>(mVault);
            return S_OK;
        }
        return Counted<StreamConfig>::QueryInterface(iid, out);
    }
    Result SetBitrate(uint32_t bitrate) override { return note("SetBitrate(%u)", bitrate); }
    Result SetBufferWindow(uint32_t ms) override { return note("SetBufferWindow(%d)", ms); }
    Result SetStreamNumber(uint16_t number) override { return note("SetStreamNumber(%u)", number); }
    Result SetStreamName(const char16_t* name) override {
        traceLine("StreamConfig::SetStreamName(%s)", narrow(name).c_str());
        return S_OK;
    }
    Result SetLanguage(const char16_t* language) override {
        traceLine("StreamConfig::SetLanguage(%s)", narrow(language).c_str());
        return S_OK;
    }
    Result SetTransportType(uint32_t type) override { return note("SetTransportType(%u)", type); }

private:
    // The format must take exactly one 32-bit value, and callers pass literals only. Text beyond
    // 63 characters would be cut by snprintf rather than overrun the buffer.
    Result note(const char* format, uint32_t v) {
        char text[64];
        std::snprintf(text, sizeof text, format, v);
        traceLine("StreamConfig::%s", text);
        return S_OK;
    }
    uint32_t mMajor;
    // Null until first asked for, then owned through one reference until destruction.
    VideoProps* mProps = nullptr;
    Vault* mVault = nullptr;
};

class ProfileImpl final : public Counted<Profile> {
public:
    explicit ProfileImpl(uint32_t version) : mVersion(version) {}
    // Releases the one reference AddStream took for each entry; a configuration added twice is
    // held twice and released twice.
    ~ProfileImpl() override {
        for (StreamConfig* c : mStreams) c->Release();
    }
    Result SetName(const char16_t* name) override {
        traceLine("Profile::SetName(%s)", narrow(name).c_str());
        return S_OK;
    }
    // The new stream belongs to the caller and is not yet part of the profile; AddStream has to be
    // called for that. When allocation fails, *out is null.
    Result CreateNewStream(uint32_t major, StreamConfig** out) override {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) Config(major);
        traceLine("Profile::CreateNewStream(0x%08x)", major);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    Result AddStream(StreamConfig* config) override {
        if (!config) return E_POINTER;
        // The profile takes its own reference, so the caller can release the configuration
        // straight after adding it.
        config->AddRef();
        mStreams.push_back(config);
        // The number traced is the count after adding, so the first stream shows as 1.
        traceLine("Profile::AddStream(%u)", unsigned(mStreams.size()));
        return S_OK;
    }
    uint32_t mVersion;
    std::vector<StreamConfig*> mStreams;
};

class Manager final : public Counted<ProfileManager> {
public:
    Result CreateEmptyProfile(uint32_t version, Profile** out) override {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) ProfileImpl(version);
        traceLine("ProfileManager::CreateEmptyProfile(0x%08x)", version);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
};

// A sample buffer whose memory belongs to the object: pointers from GetBuffer carry no reference
// and end with the sample.
class Sample final : public Counted<NssBuffer> {
public:
    explicit Sample(uint32_t size) : mData(size) {}
    Result GetBuffer(uint8_t** out) override {
        if (!out) return E_POINTER;
        *out = mData.data();
        return S_OK;
    }
    Result GetBufferAndLength(uint8_t** out, uint32_t* length) override {
        if (!out || !length) return E_POINTER;
        *out = mData.data();
        *length = uint32_t(mData.size());
        return S_OK;
    }
    Result GetLength(uint32_t* length) override {
        if (!length) return E_POINTER;
        *length = uint32_t(mData.size());
        return S_OK;
    }
    // The length can only go down from the current size. Shrinking a vector does not reallocate,
    // so a pointer obtained from GetBuffer earlier stays valid for the bytes that remain.
    Result SetLength(uint32_t length) override { return length <= mData.size() ? (mData.resize(length), S_OK) : E_INVALIDARG; }
    Result GetMaxLength(uint32_t* length) override { return GetLength(length); }

private:
    std::vector<uint8_t> mData;
};

class WriterImpl final : public Counted<Writer> {
public:
    ~WriterImpl() override {
        if (mProfile) mProfile->Release();
        if (mInput) mInput->Release();
        // Traced once, when the object is destroyed, not at each Release call.
        traceLine("Writer::Release");
    }
    Result SetProfile(Profile* profile) override {
        if (!profile) return E_POINTER;
        // The new reference is taken before the old one is dropped. Setting the same profile again
        // could otherwise destroy it in between.
        profile->AddRef();
        if (mProfile) mProfile->Release();
        mProfile = profile;
        traceLine("Writer::SetProfile");
        return S_OK;
    }
    Result SetOutputFilename(const char16_t* name) override {
        if (!name) return E_POINTER;
        traceLine("Writer::SetOutputFilename(%s)", narrow(name).c_str());
        return S_OK;
    }
    Result GetInputProps(uint32_t input, MediaProps** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // There is a single input, number 0, and it exists only after SetProfile. Since *out is
        // cleared first, a refused call leaves null there.
        if (input != 0 || !mProfile) return E_INVALIDARG;
        if (!mInput) mInput = new (std::nothrow) InputProps();
        if (!mInput) return E_OUTOFMEMORY;
        mInput->AddRef();
        *out = mInput;
        return S_OK;
    }
    Result SetInputProps(uint32_t input, MediaProps* props) override {
        // The trace comes before the check, so refused calls appear in it too. The properties are
        // not kept and no reference is taken.
        traceLine("Writer::SetInputProps(%u)", input);
        return input == 0 && props ? S_OK : E_INVALIDARG;
    }
    Result BeginWriting() override {
        // A failure set up for this call takes precedence; S_OK from faultFor means none is, and
        // the result becomes kNoEncoder.
        Result r = faultFor("BeginWriting");
        if (r == S_OK) r = kNoEncoder;
        traceLine("Writer::BeginWriting = 0x%08x", unsigned(r));
        return r;
    }
    Result EndWriting() override {
        traceLine("Writer::EndWriting");
        return NS_E_INVALID_REQUEST;   // writing never began
    }
    Result AllocateSample(uint32_t size, NssBuffer** out) override {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) Sample(size);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    // The sample is neither read nor released, so the caller's reference remains its own to drop.
    Result WriteSample(uint32_t input, uint64_t time, uint32_t, NssBuffer*) override {
        traceLine("Writer::WriteSample(%u, %llu)", input, static_cast<unsigned long long>(time));
        return NS_E_INVALID_REQUEST;
    }

private:
    Profile* mProfile = nullptr;
    InputProps* mInput = nullptr;
};

} // namespace

// The caller receives the creation reference and ends it with Release. The first parameter is
// ignored.
Result createWriter(void*, Writer** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) WriterImpl();
    traceLine("WMCreateWriter");
    return *out ? S_OK : E_OUTOFMEMORY;
}

Result createProfileManager(ProfileManager** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) Manager();
    traceLine("WMCreateProfileManager");
    return *out ? S_OK : E_OUTOFMEMORY;
}

} // namespace plat::media
