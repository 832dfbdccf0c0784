/*
 * Loads a table of stream requests and feeds the bytes of each stream to the Ogg Vorbis decoder.
 * load() checks the image in parse(), sets up one cStreamData per stream entry and links the
 * requests to them; save() lays the same tables out again. To play, openDecoder() opens the data
 * and the decoder, decode() fills buffers and closeDecoder() ends it, while the decoder reads
 * through the static callbacks. mLock guards the file and the open count, which the users of one
 * stream share.
 */
#include "engine/sound/rSoundStreamRequest.h"

#include "engine/app/sResource.h"
#include "engine/core/KxAllocator.h"
#include "engine/sound/SoundFile.h"
#include "engine/sound/rSoundRandom.h"
#include "engine/sound/rSoundSource.h"

#include <vorbis/vorbisfile.h>

#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(rSoundStreamRequest, cResource)
KX_IMPLEMENT_CLASS_FLAGS(rSoundStreamRequest::cStreamData, KxObject, "rSoundStreamRequest::cStreamData", 0)

using namespace nSoundFile;

namespace {

const ov_callbacks kStreamCallbacks = {&rSoundStreamRequest::cStreamData::decoderRead,
                                 &rSoundStreamRequest::cStreamData::decoderSeek,
                                 &rSoundStreamRequest::cStreamData::decoderClose,
                                 &rSoundStreamRequest::cStreamData::decoderTell};

void copyName(char* to, const char* from) {
    const size_t n = from ? std::strlen(from) : 0;
    // A name that does not fit names nothing.
    if (n >= rSoundStreamRequest::kNameSize) {
        to[0] = 0;
        return;
    }
    std::memcpy(to, from ? from : "", n + 1);
}

} // namespace

// ---- the table ----

rSoundStreamRequest::rSoundStreamRequest() { mAttr = 18; }

rSoundStreamRequest::~rSoundStreamRequest() { releaseData(); }

void rSoundStreamRequest::unload() { releaseData(); }

void rSoundStreamRequest::releaseData() {
    // parse() raises mStreamCount only once an entry's data exists, so this also frees what a
    // parse that failed halfway had made. Cleared pointers and counts let it run again, as load()
    // and the destructor do.
    for (uint32_t i = 0; i < mStreamCount; ++i) delete mppStreamData[i];
    delete[] mppStreamData;
    mppStreamData = nullptr;
    delete[] mpStreams;
    mpStreams = nullptr;
    mStreamCount = 0;
    delete[] mpRequests;
    mpRequests = nullptr;
    mRequestCount = 0;
    releaseShared(DTI);
}

bool rSoundStreamRequest::load(KxStream* stream) {
    releaseData();
    mpBuffer = readWhole(stream, DTI, &mBufferSize);
    if (!mpBuffer || !parse()) {
        releaseData();
        return false;
    }
    sResource* m = IResource();
    for (uint32_t s = 0; s < mStreamCount; ++s) {
        // The first request that names the stream decides how it is held;
        // one that no request names is kept in memory.
        uint32_t storage = 0, variant = 0;
        for (uint32_t i = 0; i < mRequestCount; ++i)
            if (mpRequests[i].streamIndex == int32_t(s)) {
                storage = mpRequests[i].storageKind;
                variant = mpRequests[i].loadVariant;
                break;
            }
        // Storage kind 1 gives 0x105 for variant 2, 0x109 for variant 3 and 0x101 for the others;
        // other kinds give 1.
        const uint32_t flags = storage == 1 ? 0x100u | (variant == 2 ? 5u : variant == 3 ? 9u : 1u) : 1u;
        cStreamData* d = mppStreamData[s];
        d->setup(reinterpret_cast<const char*>(mpBuffer + mpStreams[s].nameOffset), mpStreams[s], storage, flags);
        // Streams of storage kind 1 get no source yet: prepare() fetches it at open() with the
        // flags stored by setup().
        if (storage != 1 && m && d->getName()[0])
            d->setSource(static_cast<rSoundSourceMusic*>(m->getResource(&rSoundSourceMusic::DTI, d->getName(), flags)));
    }
    for (uint32_t i = 0; i < mRequestCount; ++i)
        if (mpRequests[i].streamIndex >= 0) mpRequests[i].stream = mppStreamData[mpRequests[i].streamIndex];
    loadRandom(m);
    buildRequestLookup(mpRequests, mRequestCount);
    return true;
}

bool rSoundStreamRequest::parse() {
    const uint8_t* b = mpBuffer;
    const uint32_t size = mBufferSize;
    if (size < kHeaderSize || std::memcmp(b, "STRQ", 4) != 0 || loadLE<uint32_t>(b + 4) != kVersion) return false;
    const uint32_t streams = loadLE<uint32_t>(b + 8);
    const uint32_t requests = loadLE<uint32_t>(b + 12);
    mEmitters.setCount = loadLE<uint32_t>(b + 16);
    mEmitters.emitterCount = loadLE<uint32_t>(b + 20);
    mEmitters.curveCount = loadLE<uint32_t>(b + 24);
    mEmitters.pointCount = loadLE<uint32_t>(b + 28);
    const uint32_t streamAt = loadLE<uint32_t>(b + 32);
    const uint32_t requestAt = loadLE<uint32_t>(b + 36);
    const int32_t randomName = loadLE<int32_t>(b + 40);
    // Both tables must pass fits() before their counts size an array or an entry is read.
    if (!fits(streamAt, streams, kStreamSize, size) || !fits(requestAt, requests, kRequestSize, size)) return false;
    if (!mEmitters.parse(b, size, loadLE<int32_t>(b + 44), loadLE<int32_t>(b + 48), loadLE<int32_t>(b + 52),
                         loadLE<int32_t>(b + 56)))
        return false;
    if (!parseRandomName(randomName)) return false;
    if (streams) {
        mpStreams = new (std::nothrow) Stream[streams];
        mppStreamData = new (std::nothrow) cStreamData*[streams]();
        if (!mpStreams || !mppStreamData) return false;
    }
    for (uint32_t s = 0; s < streams; ++s) {
        const uint8_t* e = b + streamAt + size_t(s) * kStreamSize;
        Stream& x = mpStreams[s];
        x.nameOffset = loadLE<uint32_t>(e);
        x.size = loadLE<uint32_t>(e + 4);
        x.totalSamples = loadLE<uint32_t>(e + 8);
        x.channels = loadLE<uint32_t>(e + 12);
        x.loopStart = loadLE<int32_t>(e + 16);
        x.loopEnd = loadLE<int32_t>(e + 20);
        // load() and save() use the name as a C string inside the image, so its offset has to pass
        // here first.
        if (!textInside(b, size, x.nameOffset)) return false;
        if (!(mppStreamData[s] = new cStreamData)) return false;
        ++mStreamCount;
    }
    if (requests && !(mpRequests = new (std::nothrow) Request[requests]())) return false;
    mRequestCount = requests;
    for (uint32_t i = 0; i < requests; ++i) {
        const uint8_t* r = b + requestAt + size_t(i) * kRequestSize;
        Request& q = mpRequests[i];
        q.requestNo = loadLE<uint16_t>(r);
        q.reserved0 = loadLE<uint16_t>(r + 2);
        q.category = loadLE<uint32_t>(r + 4);
        q.kind = loadLE<uint32_t>(r + 8);
        q.storageKind = loadLE<uint32_t>(r + 12);
        q.loadVariant = loadLE<uint32_t>(r + 16);
        readGroup(q, r + 20);
        q.nextRequest = loadLE<int16_t>(r + 36);
        q.pan = loadLE<int16_t>(r + 38);
        readLevels(q, r + 40);
        q.fadeTime = loadLE<uint32_t>(r + 104);
        q.stealFadeTime = loadLE<uint32_t>(r + 108);
        readRandom(q, r + 112);
        q.streamIndex = loadLE<int32_t>(r + 140);
        q.emitterSet = loadLE<int32_t>(r + 144);
        // -1 stands for none. With 3 streams, -1 to 2 pass, while 3 or -2 fails the whole load;
        // load() later indexes without a range check.
        if (q.streamIndex < -1 || (q.streamIndex >= 0 && uint32_t(q.streamIndex) >= streams)) return false;
        if (q.emitterSet < -1 || (q.emitterSet >= 0 && uint32_t(q.emitterSet) >= mEmitters.setCount)) return false;
        q.stream = nullptr;
        q.emitters = q.emitterSet >= 0 ? &mEmitters.sets[q.emitterSet] : nullptr;
    }
    return true;
}

const rSoundStreamRequest::Request* rSoundStreamRequest::findRequest(uint32_t number) const {
    return lookupRequest(mpRequests, mRequestCount, number);
}

// Works in two passes over one layout: the first adds up sizes to find where each part goes, the
// second writes. A change to the layout must be made in both, or the stored offsets no longer
// match.
bool rSoundStreamRequest::save(KxStream* stream) {
    if (!mpBuffer) return false;
    const nSoundEmitter::Tables& t = mEmitters;
    // Header, streams, requests, the random name, zeros to a multiple of 16,
    // the emitter tables, then the stream names.
    uint64_t at = kHeaderSize + uint64_t(kStreamSize) * mStreamCount + uint64_t(kRequestSize) * mRequestCount;
    const Tail tail = placeTail(&at);
    const uint64_t namesAt = at;
    // Each name takes its length plus the terminator: "a" and "bc" take 2 and 3 bytes, so the
    // second starts 2 behind namesAt and the total grows by 5.
    for (uint32_t s = 0; s < mStreamCount; ++s)
        at += std::strlen(reinterpret_cast<const char*>(mpBuffer + mpStreams[s].nameOffset)) + 1;
    // The offsets of the random name and the emitter tables are signed 32-bit, so a larger file
    // cannot be described.
    if (at > 0x7FFFFFFF) return false;

    Out o(stream);
    o.bytes("STRQ", 4);
    o.u32(kVersion);
    o.u32(mStreamCount);
    o.u32(mRequestCount);
    o.u32(t.setCount);
    o.u32(t.emitterCount);
    o.u32(t.curveCount);
    o.u32(t.pointCount);
    o.u32(kHeaderSize);
    o.u32(uint32_t(kHeaderSize + uint64_t(kStreamSize) * mStreamCount));
    o.s32(mRandomName ? int32_t(tail.randomAt) : -1);
    for (int32_t offset : tail.tableAt) o.s32(offset);
    uint64_t name = namesAt;
    for (uint32_t s = 0; s < mStreamCount; ++s) {
        const Stream& x = mpStreams[s];
        o.u32(uint32_t(name));
        name += std::strlen(reinterpret_cast<const char*>(mpBuffer + x.nameOffset)) + 1;
        o.u32(x.size);
        o.u32(x.totalSamples);
        o.u32(x.channels);
        // These are the loop points as loaded, not the ones setup() may have set to -1, so saving
        // does not lose them.
        o.s32(x.loopStart);
        o.s32(x.loopEnd);
    }
    for (uint32_t i = 0; i < mRequestCount; ++i) {
        const Request& q = mpRequests[i];
        o.u16(q.requestNo);
        o.u16(q.reserved0);
        o.u32(q.category);
        o.u32(q.kind);
        o.u32(q.storageKind);
        o.u32(q.loadVariant);
        writeGroup(o, q);
        o.u16(uint16_t(q.nextRequest));
        o.u16(uint16_t(q.pan));
        writeLevels(o, q);
        o.u32(q.fadeTime);
        o.u32(q.stealFadeTime);
        writeRandom(o, q);
        o.s32(q.streamIndex);
        o.s32(q.emitterSet);
        // These two words stand at offsets 148 and 152 of the record; parse() does not read them.
        o.u32(0);
        o.u32(0);
    }
    writeTail(o, tail);
    for (uint32_t s = 0; s < mStreamCount; ++s) {
        const char* n = reinterpret_cast<const char*>(mpBuffer + mpStreams[s].nameOffset);
        o.bytes(n, uint32_t(std::strlen(n) + 1));
    }
    return o.ok;
}

// ---- stream data ----

rSoundStreamRequest::cStreamData::~cStreamData() {
    if (mFile.isOpen()) {
        mFileStream.setFile(&mFile);
        mFileStream.close();
    }
    // Only a copy made by prepare() is freed. Otherwise mpData is the source's memory, so the
    // pointer is dropped before the source is released.
    if (mOwnsData && mpData) DTI.getAllocator()->free(const_cast<uint8_t*>(mpData));
    mpData = nullptr;
    releaseSource();
}

void rSoundStreamRequest::cStreamData::setup(const char* name, const Stream& entry, uint32_t storageKind,
                                             uint32_t loadFlags) {
    copyName(mName, name);
    mTotalSamples = entry.totalSamples;
    mChannels = entry.channels;
    mSize = entry.size;
    // Loop points outside the stream play it once.
    const bool loops = entry.loopStart >= 0 && entry.loopStart < entry.loopEnd &&
                       uint32_t(entry.loopEnd) <= entry.totalSamples;
    // With 1000 samples, a loop from 200 to 1000 is kept, while 200 to 1001 or 200 to 200 becomes
    // -1 and -1.
    mLoopStart = loops ? entry.loopStart : -1;
    mLoopEnd = loops ? entry.loopEnd : -1;
    mStorageKind = storageKind;
    mLoadFlags = loadFlags;
}

// Takes over the caller's reference: none is added here, and releaseSource() gives it back. A null
// source just drops the old one.
void rSoundStreamRequest::cStreamData::setSource(rSoundSourceMusic* source) {
    releaseSource();
    mpSource = source;
}

void rSoundStreamRequest::cStreamData::releaseSource() {
    if (mpSource) mpSource->release();
    mpSource = nullptr;
}

// Gets the source if there is none and settles where the bytes come from: the source's own memory,
// a whole copy, or the file itself. open() calls it with mLock held. A failure leaves mPrepared
// false, so the next open() tries again.
bool rSoundStreamRequest::cStreamData::prepare() {
    if (mPrepared) return true;
    if (!mpSource) {
        sResource* m = IResource();
        if (m && mName[0])
            mpSource = static_cast<rSoundSourceMusic*>(m->getResource(&rSoundSourceMusic::DTI, mName, mLoadFlags));
        if (!mpSource) return false;
    }
    mFilePath[0] = 0;
    if (mpSource->getData()) {
        mpData = mpSource->getData();
        mSize = mpSource->getSize();
    } else if (mStorageKind == 0) {
        // The file read whole through the source, once.
        const uint32_t n = mpSource->getSize();
        KxAllocator* a = DTI.getAllocator();
        // Two bytes more than the file are allocated for the zeros set below, and the limit on n
        // keeps n + 2 within the largest block. mSize leaves them out, so they lie beyond what the
        // decoder can read.
        uint8_t* copy = n && n < KxAllocator::kMaxBlock - 2 && a ? static_cast<uint8_t*>(a->alloc(n + 2, 128)) : nullptr;
        if (!copy) return false;
        uint32_t at = 0;
        mpSource->open();
        const uint32_t got = mpSource->read(copy, n, &at);
        mpSource->close();
        if (got != n) {
            a->free(copy);
            return false;
        }
        copy[n] = copy[n + 1] = 0;
        if (mOwnsData && mpData) a->free(const_cast<uint8_t*>(mpData));
        mpData = copy;
        mOwnsData = true;
        mSize = n;
    } else if (mStorageKind == 1) {
        // Only the path is kept, and the bytes are read during playback. A path too long for
        // copyName() comes out empty and fails below.
        copyName(mFilePath, mpSource->getFilePath());
        mSize = mpSource->getSize();
        if (!mFilePath[0]) return false;
    } else {
        // Neither in memory nor read while playing: reads give nothing.
        mSize = 0;
    }
    mPosition = 0;
    mCachedPosition = 0;
    mPrepared = true;
    return true;
}

bool rSoundStreamRequest::cStreamData::open() {
    plat::ScopedLock lock(mLock);
    if (!prepare()) return false;
    // Only the first open touches the file. Later ones share it, and mCachedPosition tells
    // readFile() when another reader has moved it.
    if (mFilePath[0] && mOpenCount == 0) {
        // A file that has gone since the load ends the stream, not the game.
        if (!mFile.isOpen() && !nSoundIO::openForReading(mFile, mFileStream, mFilePath)) {
            // Undoing the preparation makes the next open() fetch the source again. The count has
            // not risen, so no close() is owed.
            mPrepared = false;
            releaseSource();
            return false;
        }
        mCachedPosition = 0;
    }
    ++mOpenCount;
    return true;
}

void rSoundStreamRequest::cStreamData::close() {
    plat::ScopedLock lock(mLock);
    if (mOpenCount == 0) return;
    // Only streams read from a file are torn down here; those in memory keep their data and source
    // for the next open().
    if (--mOpenCount == 0 && mFilePath[0]) {
        if (mFile.isOpen()) {
            mFileStream.setFile(&mFile);
            mFileStream.close();
        }
        mPrepared = false;
        releaseSource();
    }
}

// The decoder keeps the source pointer for its callbacks, so *source must live until
// closeDecoder(). Without a position of its own it uses mPosition, of which the stream has one:
// decoders that run at the same time each need their own.
bool rSoundStreamRequest::cStreamData::openDecoder(DataSource* source, OggVorbis_File* decoder) {
    if (!source || !decoder || !open()) return false;
    source->data = this;
    uint32_t* p = source->position ? source->position : &mPosition;
    source->position = p;
    *p = mSize ? 0 : 0xFFFFFFFFu;
    if (ov_open_callbacks(source, decoder, nullptr, 0, kStreamCallbacks) != 0) {
        // A failed open does not call the close callback, and that callback does nothing anyway,
        // so the count is put back here.
        close();
        return false;
    }
    return true;
}

// Call it once for each openDecoder() that gave true: it lowers the shared count even for a null
// decoder, and an extra call could shut the file under another decoder.
void rSoundStreamRequest::cStreamData::closeDecoder(OggVorbis_File* decoder) {
    if (decoder) ov_clear(decoder);
    close();
}

bool rSoundStreamRequest::cStreamData::seekSample(OggVorbis_File* decoder, uint32_t sample) {
    return decoder && ov_pcm_seek(decoder, ogg_int64_t(sample)) == 0;
}

bool rSoundStreamRequest::cStreamData::seekLoopStart(OggVorbis_File* decoder) {
    // A stream without a loop has -1 here and goes back to sample 0.
    return seekSample(decoder, mLoopStart > 0 ? uint32_t(mLoopStart) : 0);
}

// Fills the buffer with interleaved floats, so it must hold frames * mChannels of them. Gives the
// frames written; fewer than asked means the decoder ended or failed. It does not jump back for a
// loop: that is seekLoopStart().
uint32_t rSoundStreamRequest::cStreamData::decode(OggVorbis_File* decoder, float* buffer, uint32_t frames) {
    if (!decoder || !buffer) return 0;
    const uint32_t ch = mChannels;
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t want = frames - done < 1024 ? frames - done : 1024;
        float** pcm = nullptr;
        const long got = ov_read_float(decoder, &pcm, int(want), &mBitstream);
        if (got <= 0 || !pcm) break;
        const uint32_t n = uint32_t(got) < want ? uint32_t(got) : want;
        // Asked in each round because a chained stream can change its channel count between links.
        const vorbis_info* info = ov_info(decoder, -1);
        const uint32_t have = info && info->channels > 0 ? uint32_t(info->channels) : 0;
        float* out = buffer + size_t(done) * ch;
        for (uint32_t c = 0; c < ch; ++c) {
            // The output keeps to mChannels: extra decoded channels are dropped and missing ones
            // are silent. A mono stream with mChannels 2 puts its samples at 0, 2, 4 and zeros at
            // 1, 3, 5.
            const float* in = c < have ? pcm[c] : nullptr;
            for (uint32_t f = 0; f < n; ++f) out[size_t(f) * ch + c] = in ? in[f] : 0.0f;
        }
        done += n;
    }
    return done;
}

size_t rSoundStreamRequest::cStreamData::decoderRead(void* buffer, size_t size, size_t count, void* source) {
    auto* ds = static_cast<DataSource*>(source);
    if (!ds || !ds->data || !ds->position || !buffer) return 0;
    cStreamData& d = *ds->data;
    const uint64_t want = uint64_t(size) * uint64_t(count);
    const uint32_t n = want > 0x7FFFFFFF ? 0x7FFFFFFF : uint32_t(want);
    // Held for the whole read, because the seek, the read and the update of mCachedPosition must
    // not mix with those of another decoder on the same file.
    plat::ScopedLock lock(d.mLock);
    if (d.mpData) return nSoundIO::readMemory(d.mpData, d.mSize, buffer, n, ds->position);
    if (!d.mFilePath[0]) return 0;
    return nSoundIO::readFile(d.mFile, d.mFileStream, &d.mCachedPosition, buffer, n, ds->position);
}

int rSoundStreamRequest::cStreamData::decoderSeek(void* source, int64_t offset, int origin) {
    auto* ds = static_cast<DataSource*>(source);
    if (!ds || !ds->data || !ds->position) return -1;
    plat::ScopedLock lock(ds->data->mLock);
    // Only the position changes here; for a file, the next read moves the file itself if it stands
    // elsewhere.
    return nSoundIO::seekTarget(offset, origin, ds->position, ds->data->mSize);
}

int rSoundStreamRequest::cStreamData::decoderClose(void*) { return 0; }

long rSoundStreamRequest::cStreamData::decoderTell(void* source) {
    auto* ds = static_cast<DataSource*>(source);
    return ds && ds->position ? long(*ds->position) : 0;
}
