/*
 * Holds one encoded sound and reads it at a given byte position. load() borrows a memory stream's
 * buffer, copies the bytes of other streams, and for a file keeps only the path; parseHeader() of
 * the concrete class then reads the header through open(), read() and close(). read() serves
 * memory and file alike, from the caller's position or the shared mPosition. Opens are counted, so
 * each open() needs its close(), and reading from a file needs one open.
 */
#include "engine/sound/rSoundSource.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxEndian.h"
#include "engine/sound/SoundFile.h"
#include "platform/fs/File.h"

#include <vorbis/vorbisfile.h>

#include <climits>
#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(rSoundSource, cResource)
KX_IMPLEMENT_CLASS(rSoundSourceADPCM, rSoundSource)
KX_IMPLEMENT_CLASS(rSoundSourceSE, rSoundSourceADPCM)
KX_IMPLEMENT_CLASS(rSoundSourceSEInterMediate, rSoundSourceSE)
KX_IMPLEMENT_CLASS(rSoundSourceOggVorbis, rSoundSource)
KX_IMPLEMENT_CLASS(rSoundSourceMusic, rSoundSourceOggVorbis)
KX_IMPLEMENT_CLASS(rSoundSourceMusicInterMediate, rSoundSourceMusic)
KX_IMPLEMENT_CLASS(rSoundSourceEnvironment, rSoundSourceOggVorbis)
KX_IMPLEMENT_CLASS(rSoundSourceEnvironmentInterMediate, rSoundSourceEnvironment)

namespace nSoundIO {

// With a size of 100, origin 2 and offset 0 set the position to 100 and give 0; offset 1 also
// leaves it at 100 but gives -1. A target before the start leaves the position untouched.
int seekTarget(int64_t offset, int origin, uint32_t* position, uint32_t size) {
    int64_t base = 0;
    if (origin == 1) base = int64_t(*position);
    else if (origin == 2) base = int64_t(size);
    else if (origin != 0) offset = 0;
    // Half the 64-bit range is ample for 32-bit sizes and keeps base + offset from overflowing.
    if (offset > INT64_MAX / 2 || offset < INT64_MIN / 2) return -1;
    const int64_t target = base + offset;
    if (target < 0) return -1;
    // The end itself is a position: the decoder finds a stream's length by
    // seeking there and asking where it is.
    if (target > int64_t(size)) {
        *position = size;
        return -1;
    }
    *position = uint32_t(target);
    return 0;
}

uint32_t readMemory(const uint8_t* data, uint32_t size, void* buffer, uint32_t n, uint32_t* position) {
    if (!data || *position >= size) return 0;
    // The check above makes size - *position at least 1, so it cannot wrap. At position 90 of 100,
    // a request for 20 gives 10.
    if (n > size - *position) n = size - *position;
    std::memcpy(buffer, data + *position, n);
    *position += n;
    return n;
}

uint32_t readFile(KxFile& file, KxFileStream& stream, uint32_t* cached, void* buffer, uint32_t n,
                  uint32_t* position) {
    // The file seek takes a signed 32-bit offset, so larger positions read nothing; that includes
    // the 0xFFFFFFFF that parseHeader() sets for an empty file.
    if (!file.isOpen() || *position > uint32_t(INT32_MAX)) return 0;
    // cached is where the file itself stands. Readers with their own positions can share one file,
    // and a run of reads by one reader needs no seek.
    if (*position != *cached) {
        stream.seek(int32_t(*position), KxStream::ORIGIN_BEGIN);
        *cached = *position;
    }
    const uint32_t got = stream.read(buffer, n);
    *position += got;
    *cached += got;
    return got;
}

// Opens for reading without ending the program when the file has gone.
bool openForReading(KxFile& file, KxFileStream& stream, const char* path) {
    const uint32_t a = plat::getFileAttributes(path);
    if (a == plat::kInvalidFileAttributes || (a & plat::kAttributeDirectory)) return false;
    if (!file.openWith(path, KxFile::MODE_READ, true)) return false;
    stream.setFile(&file);
    return true;
}

} // namespace nSoundIO

int32_t soundCommentNumber(const char* text, uint32_t length, uint32_t at, uint32_t* end) {
    uint32_t i = at;
    bool negative = false;
    if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t v = 0;
    while (i < length && text[i] >= '0' && text[i] <= '9') {
        // Digits are no longer added once v is past 2147483648, so the 64-bit value cannot
        // overflow, yet the loop still steps over them and end lands behind the whole number.
        if (v <= int64_t(INT32_MAX) + 1) v = v * 10 + (text[i] - '0');
        ++i;
    }
    if (end) *end = i;
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return int32_t(v);
}

rSoundSource::rSoundSource() { mAttr = 16; }

rSoundSource::~rSoundSource() {
    if (mOpenCount) {
        // However many opens are outstanding, a count of 1 makes this one close() shut the file.
        mOpenCount = 1;
        close();
    }
    freeData();
}

void rSoundSource::freeData() {
    // A buffer borrowed from a memory stream is not freed: mOwnsData is set only for the copy
    // load() allocates.
    if (mOwnsData && mpData) DTI.getAllocator()->free(mpData);
    mpData = nullptr;
    mDataBytes = 0;
    mOwnsData = false;
    delete[] mpPeriods;
    mpPeriods = nullptr;
    mPeriodCount = 0;
}

void rSoundSource::unload() {
    if (mOpenCount) {
        mOpenCount = 1;
        close();
    }
    freeData();
    mFilePath[0] = 0;
}

bool rSoundSource::load(KxStream* stream) {
    freeData();
    mFilePath[0] = 0;
    mPosition = 0;
    mCachedPosition = 0;
    if (!stream) return false;
    if (KxFileStream* fs = kxCast<KxFileStream>(stream)) {
        const char* name = fs->getFile() ? fs->getFile()->getName() : "";
        const size_t n = std::strlen(name);
        if (n < kPathSize) std::memcpy(mFilePath, name, n + 1);
        mFileSize = stream->getSize();
    } else if (KxMemoryStream* ms = kxCast<KxMemoryStream>(stream)) {
        // The buffer is borrowed, so it must stay valid until unload() or the next load().
        mpData = static_cast<uint8_t*>(ms->getBuffer());
        mDataBytes = mpData ? ms->getSize() : 0;
        mFileSize = mDataBytes;
    } else {
        const uint32_t n = stream->getSize();
        KxAllocator* a = DTI.getAllocator();
        uint8_t* block = n && n <= KxAllocator::kMaxBlock && a ? static_cast<uint8_t*>(a->alloc(n, 16)) : nullptr;
        if (block && stream->read(block, n) == n) {
            mpData = block;
            mDataBytes = n;
            mOwnsData = true;
        } else if (block) {
            a->free(block);
        }
        mFileSize = mDataBytes;
    }
    return parseHeader();
}

bool rSoundSource::save(KxStream* stream) {
    if (!stream) return false;
    if (mpData) return stream->write(mpData, mDataBytes) == mDataBytes;
    if (!mFilePath[0]) return false;
    KxAllocator* temp = kxGetAllocator(5);
    uint8_t* buffer = temp ? static_cast<uint8_t*>(temp->alloc(kCopyPiece, 16)) : nullptr;
    if (!buffer) return false;
    open();
    // A local position leaves mPosition alone. A file of 2500000 bytes goes in pieces of 1048576,
    // 1048576 and 402848; a short read, as from a file that has gone, ends the loop with false.
    uint32_t at = 0;
    bool ok = true;
    while (ok && at < mFileSize) {
        const uint32_t want = mFileSize - at < kCopyPiece ? mFileSize - at : kCopyPiece;
        const uint32_t got = read(buffer, want, &at);
        ok = got == want && stream->write(buffer, got) == got;
    }
    close();
    temp->free(buffer);
    return ok;
}

void rSoundSource::rewind(uint32_t* position) { *(position ? position : &mPosition) = 0; }

// The plain class knows no format, so its load() gives false; the derived classes supply the
// parsing.
bool rSoundSource::parseHeader() { return false; }

void rSoundSource::open() {
    if (mFilePath[0] && mOpenCount == 0) {
        // A file that has gone since the load reads as empty.
        nSoundIO::openForReading(mFile, mFileStream, mFilePath);
        mCachedPosition = 0;
    }
    // The count rises even when the file could not be opened or the bytes are in memory, so
    // close() is owed in each case.
    ++mOpenCount;
}

void rSoundSource::close() {
    if (mOpenCount == 0) return;
    if (--mOpenCount == 0 && mFile.isOpen()) {
        mFileStream.setFile(&mFile);
        mFileStream.close();
    }
}

uint32_t rSoundSource::read(void* buffer, uint32_t n, uint32_t* position) {
    uint32_t* p = position ? position : &mPosition;
    if (!buffer || !n) return 0;
    if (mpData) return nSoundIO::readMemory(mpData, mDataBytes, buffer, n, p);
    return nSoundIO::readFile(mFile, mFileStream, &mCachedPosition, buffer, n, p);
}

void rSoundSource::seek(uint32_t position, uint32_t* variable) {
    // Unlike the decoder's seek, this stops at the last byte, not the end: with a size of 100, a
    // position of 100 becomes 99.
    const uint32_t last = mFileSize ? mFileSize - 1 : 0;
    *(variable ? variable : &mPosition) = position < last ? position : last;
}

size_t rSoundSource::decoderRead(void* buffer, size_t size, size_t count, void* source) {
    auto* ds = static_cast<DataSource*>(source);
    if (!ds || !ds->source || !buffer) return 0;
    const uint64_t want = uint64_t(size) * uint64_t(count);
    const uint32_t n = want > 0x7FFFFFFF ? 0x7FFFFFFF : uint32_t(want);
    return ds->source->read(buffer, n, ds->position);
}

int rSoundSource::decoderSeek(void* source, int64_t offset, int origin) {
    auto* ds = static_cast<DataSource*>(source);
    if (!ds || !ds->source) return -1;
    return nSoundIO::seekTarget(offset, origin, ds->position, ds->source->mFileSize);
}

// ov_clear() calls this, but the code that opened the source calls close() itself, so closing here
// too would lower the count twice.
int rSoundSource::decoderClose(void*) { return 0; }

long rSoundSource::decoderTell(void* source) {
    auto* ds = static_cast<DataSource*>(source);
    return ds && ds->position ? long(*ds->position) : 0;
}

// ---- ADPCM WAVE ----

bool rSoundSourceADPCM::parseHeader() {
    open();
    mPosition = mFileSize ? 0 : 0xFFFFFFFFu;
    // The buffers start as zeros, so a short or empty file gives zeros and not leftover values.
    uint8_t riff[12] = {}, chunk[8] = {}, data[8] = {};
    std::memset(mFormat, 0, sizeof mFormat);
    read(riff, sizeof riff);
    read(chunk, sizeof chunk);
    read(mFormat, sizeof mFormat);
    // The next chunk starts after the 12 and 8 header bytes plus the first chunk's size: a size of
    // 50 gives offset 70, and mDataSize comes from bytes 74 to 77. The 64-bit sum keeps a huge
    // size from wrapping to a small offset.
    const uint64_t at = uint64_t(loadLE<uint32_t>(chunk + 4)) + 20;
    mPosition = at > mFileSize ? (mFileSize ? mFileSize - 1 : 0) : uint32_t(at);
    read(data, sizeof data);
    mDataSize = loadLE<uint32_t>(data + 4);
    close();
    mChannels = 1;
    mSampleBits = 16;
    mBitRate = 0;
    mDuration = 0.0f;
    mTotalSamples = 0;
    mLoopStart = 0;
    mLoopEnd = 0;
    return true;
}

// ---- Ogg Vorbis ----

namespace {

const ov_callbacks kCallbacks = {&rSoundSource::decoderRead, &rSoundSource::decoderSeek, &rSoundSource::decoderClose,
                                 &rSoundSource::decoderTell};

// The first comment that holds the key, or -1.
int32_t findComment(const vorbis_comment* vc, const char* key) {
    for (int i = 0; i < vc->comments; ++i) {
        const char* c = vc->user_comments[i];
        const uint32_t len = vc->comment_lengths ? uint32_t(vc->comment_lengths[i]) : 0;
        if (c && len && memmem(c, len, key, std::strlen(key))) return i;
    }
    return -1;
}

uint32_t commentLength(const vorbis_comment* vc, int i) { return vc->comment_lengths ? uint32_t(vc->comment_lengths[i]) : 0; }

} // namespace

bool rSoundSourceOggVorbis::parseHeader() {
    open();
    DataSource ds = {this, &mPosition};
    mPosition = mFileSize ? 0 : 0xFFFFFFFFu;
    OggVorbis_File vf;
    // A failed open has already cleared vf and does not call the close callback, so only our own
    // open() is undone.
    if (ov_open_callbacks(&ds, &vf, nullptr, 0, kCallbacks) != 0) {
        close();
        return false;
    }
    // info and vc belong to vf, so what is needed from them must be copied out before ov_clear().
    vorbis_info* info = ov_info(&vf, -1);
    vorbis_comment* vc = ov_comment(&vf, -1);
    if (!info || !vc) {
        ov_clear(&vf);
        close();
        return false;
    }
    mChannels = info->channels > 0 ? uint32_t(info->channels) : 0;
    mSampleBits = 0;
    mBitRate = info->bitrate_nominal > 0 ? uint32_t(info->bitrate_nominal) : 0;
    mDuration = float(ov_time_total(&vf, -1));
    const ogg_int64_t total = ov_pcm_total(&vf, -1);
    mTotalSamples = total < 0 ? 0 : total > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(total);

    // A missing key gives the absent value, a key without digits gives 0. "LoopStart=44100" is
    // read from offset 10 and gives 44100.
    auto value = [&](const char* key, int32_t absent) {
        const int32_t i = findComment(vc, key);
        return i < 0 ? absent
                     : soundCommentNumber(vc->user_comments[i], commentLength(vc, i), uint32_t(std::strlen(key)));
    };
    mLoopStart = value(kLoopStartKey, -1);
    mLoopEnd = value(kLoopEndKey, -1);
    int32_t count = value(kPeriodNumKey, 0);
    // No more marks can be given than the stream has comments.
    if (count < 0) count = 0;
    if (count > vc->comments) count = vc->comments;
    delete[] mpPeriods;
    // The marks start as zeros and mPeriodCount keeps the announced number: "PeriodNum=3" with two
    // "P=" comments leaves the third mark at 0, 0.
    mpPeriods = count ? new (std::nothrow) PeriodMark[uint32_t(count)]() : nullptr;
    mPeriodCount = mpPeriods ? uint32_t(count) : 0;
    // Marks beyond the count are dropped; each is read within its comment.
    uint32_t filled = 0;
    for (int i = 0; i < vc->comments && filled < mPeriodCount; ++i) {
        const char* c = vc->user_comments[i];
        const uint32_t len = commentLength(vc, i);
        if (!c || !memmem(c, len, "P=", 2)) continue;
        PeriodMark& m = mpPeriods[filled++];
        // "P=1000,500" gives start 1000 from offset 2 and, with the comma at 6, length 500 from
        // offset 7. Without a comma the length is 0.
        m.start = uint32_t(soundCommentNumber(c, len, 2));
        const void* comma = len > 2 ? std::memchr(c + 2, ',', len - 2) : nullptr;
        m.length = comma ? uint32_t(soundCommentNumber(c, len, uint32_t(static_cast<const char*>(comma) - c) + 1)) : 0;
    }
    ov_clear(&vf);
    close();
    return true;
}
