#include "engine/app/rArchive.h"

#include "engine/app/sResource.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "platform/base/Sync.h"
#include "platform/base/Thread.h"
#include "platform/base/Time.h"

#include <cstring>

// Inflates one entry of the archive in the reader's ring; lives on the
// stack of the inflate thread that took the entry.
class sResource::DecompressStream : public KxStream {
    KX_DECLARE_CLASS(DecompressStream, KxStream)
public:
    DecompressStream() = default;
    DecompressStream(ArchiveReader* reader, ArchiveEntry* entry) : mpReader(reader), mpEntry(entry) {}
    ~DecompressStream() override { end(); }

    bool start();
    void end();
    bool hasFailed() const { return mFailed != 0; }

    bool isReadable() override { return mpEntry != nullptr; }
    uint32_t tell() override { return mPosition; }
    uint32_t getSize() override { return mpEntry ? mpEntry->mSize : 0; }
    uint32_t read(void* buffer, uint32_t n) override;

private:
    bool nextPiece();
    uint32_t inputRemaining() const { return mpEntry->mCompressedSize - mpEntry->mConsumed - mHanded; }

    ArchiveReader* mpReader = nullptr;
    ArchiveEntry* mpEntry = nullptr;
    z_stream mZ = {};
    uint32_t mPosition = 0;
    uint32_t mHanded = 0;   // input handed to zlib and not yet counted as consumed
    uint8_t mZReady = 0;
    uint8_t mEnded = 0;
    uint8_t mFailed = 0;
};

KX_IMPLEMENT_CLASS(rArchive, cResource)
KX_IMPLEMENT_CLASS_FLAGS(rArchive::DecompressStream, KxStream, "rArchive::DecompressStream", 0)
KX_IMPLEMENT_CLASS_FLAGS(rArchive::CompressStream, KxStream, "rArchive::CompressStream", 0)
KX_IMPLEMENT_CLASS_FLAGS(sResource::DecompressStream, KxStream, "sResource::DecompressStream", 0)

namespace {

constexpr uint32_t kTemporaryCategory = 5;
constexpr uint32_t kChunk = sResource::kChunkSize;
// The reader keeps this much of the ring free of unconsumed data.
constexpr uint32_t kRingReserve = 2 * kChunk;

uint16_t readU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

uint32_t readU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// One "ARC" table record, read out of the file's bytes.
struct EntryRecord {
    const char* path;   // points into the table; its zero lies inside the field
    uint32_t classId;
    uint32_t compressedSize;
    uint32_t size;
    uint32_t qualityOffset;
    uint32_t offset;
};

EntryRecord readEntry(const uint8_t* table, uint32_t i) {
    const uint8_t* e = table + size_t(i) * rArchive::kEntrySize;
    EntryRecord r;
    r.path = reinterpret_cast<const char*>(e);
    r.classId = readU32(e + 64);
    r.compressedSize = readU32(e + 68);
    const uint32_t packed = readU32(e + 72);
    r.size = packed & 0x1FFFFFFFu;
    r.qualityOffset = packed >> 29;
    r.offset = readU32(e + 76);
    return r;
}

bool initInflate(z_stream& z) {
    z = z_stream{};
    z.zalloc = &archiveZAlloc;
    z.zfree = &archiveZFree;
    z.opaque = kxGetAllocator(kTemporaryCategory);   // freed through the same allocator
    return inflateInit(&z) == Z_OK;
}

// One inflate step; false when the stream cannot go on (an error, or no
// progress with input and room at hand).
bool inflateStep(z_stream& z, bool* ended) {
    const uInt in = z.avail_in;
    const uInt out = z.avail_out;
    const int ret = inflate(&z, Z_NO_FLUSH);
    if (ret == Z_STREAM_END) {
        *ended = true;
        return true;
    }
    if (ret != Z_OK) return false;
    return z.avail_in != in || z.avail_out != out;
}

// A step past the entry's last byte: the stream may only end there, with
// its checksum; any further output means the size was wrong.
bool finishStep(z_stream& z, bool* ended) {
    Bytef scratch[1];
    z.next_out = scratch;
    z.avail_out = 1;
    bool end = false;
    const bool ok = inflateStep(z, &end);
    if (!ok || z.avail_out == 0) return false;
    *ended = end;
    return true;
}

// The inflating part of a read, shared by both forms: at most n bytes into
// buffer, with refill called for more input whenever zlib has used its own
// up (false when it cannot be had). Returns the bytes made.
template <class Refill>
uint32_t inflateEntry(z_stream& z, void* buffer, uint32_t n, uint32_t size, uint32_t& position, uint8_t& ended,
                      uint8_t& failed, Refill refill) {
    z.next_out = static_cast<Bytef*>(buffer);
    z.avail_out = n;
    // zlib may still hold input and output of its own when its buffer is
    // empty: a step with no progress, not an empty buffer, ends the entry.
    while (z.avail_out && !ended) {
        if (z.avail_in == 0 && !refill()) {
            failed = 1;
            break;
        }
        bool end = false;
        if (!inflateStep(z, &end)) {
            failed = 1;
            break;
        }
        if (end) ended = 1;
    }
    const uint32_t got = n - z.avail_out;
    position += got;
    // A stream that ends before the entry's size is as broken as one that errs.
    if (ended && position < size) failed = 1;
    // At the entry's end the trailer is checked too: only the checksum tells
    // a changed byte of a stored block.
    while (!ended && !failed && position == size) {
        if (z.avail_in == 0 && !refill()) {
            failed = 1;
            break;
        }
        bool end = false;
        if (!finishStep(z, &end)) failed = 1;
        if (end) ended = 1;
    }
    return got;
}

rArchive* asArchive(void* o) { return static_cast<rArchive*>(o); }
uint64_t propTotalSize(void* o, uint32_t) { return asArchive(o)->getListedSize(); }
uint32_t propCount(void* o) { return asArchive(o)->getResourceCount(); }
KxObject* propResource(void* o, uint32_t i) { return asArchive(o)->getResourceAt(i); }

} // namespace

void* archiveZAlloc(void* opaque, unsigned items, unsigned size) {
    const uint64_t n = uint64_t(items) * size;
    KxAllocator* a = static_cast<KxAllocator*>(opaque);
    if (!a || n == 0 || n > KxAllocator::kMaxBlock) return Z_NULL;
    return a->alloc(static_cast<size_t>(n), 16);
}

void archiveZFree(void* opaque, void* block) {
    if (block && opaque) static_cast<KxAllocator*>(opaque)->free(block);
}

// ---- rArchive ----

rArchive::rArchive() { mAttr = ATTR_NATIVE; }

rArchive::~rArchive() { unload(); }

void rArchive::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addField(this, PT_U32, "ResourceNum", &mCount, PF_READONLY | PF_NOSAVE);
    list->addAccessor(this, PT_U64, "TotalSize", &propTotalSize, nullptr, PF_READONLY | PF_NOSAVE);
    list->addMarker(PT_GROUP, "ResourceList");
    list->addAccessor(this, PT_CLASSREF, "Resources", &propResource, nullptr,
                      PF_ARRAY | PF_REFONLY | PF_READONLY | PF_NOSAVE, &propCount);
    list->addMarker(PT_GROUPEND, nullptr);
}

uint64_t rArchive::getListedSize() const {
    uint64_t total = 0;
    for (uint32_t i = 0; i < mCount; ++i) {
        cResource* r = mpList[i];
        if (!r) continue;
        if (const rArchive* a = kxCast<rArchive>(r)) total += 8 + 8ull * a->mCount;
        else total += r->mSize;
    }
    return total;
}

void rArchive::unload() {
    if (mpList) {
        for (uint32_t i = 0; i < mCount; ++i)
            if (mpList[i]) mpList[i]->release();
        if (KxAllocator* a = DTI.getAllocator()) a->free(mpList);
    }
    mpList = nullptr;
    mCount = 0;
    mTotalSize = 0;
    mLoadedSize = 0;
}

bool rArchive::load(KxStream* stream) {
    unload();
    if (!stream || !IResource()) return false;
    uint8_t header[kHeaderSize];
    if (stream->read(header, kHeaderSize) != kHeaderSize) return false;
    bool keys;
    if (std::memcmp(header, "ARC\0", 4) == 0) keys = false;
    else if (std::memcmp(header, "ARCS", 4) == 0) keys = true;
    else return false;
    if (readU16(header + 4) != kVersion) return false;
    const uint32_t count = readU16(header + 6);
    if (count) {
        KxAllocator* a = DTI.getAllocator();
        mpList = a ? static_cast<cResource**>(a->alloc(count * sizeof(cResource*), 16)) : nullptr;
        if (!mpList) return false;
        std::memset(mpList, 0, count * sizeof(cResource*));
    }
    mCount = count;
    if (!(keys ? loadKeys(stream) : loadEntries(stream))) {
        unload();
        return false;
    }
    return true;
}

bool rArchive::loadKeys(KxStream* stream) {
    sResource* m = IResource();
    uint8_t block[512 * kKeySize];
    for (uint32_t done = 0; done < mCount;) {
        const uint32_t n = mCount - done < 512 ? mCount - done : 512;
        if (stream->read(block, n * kKeySize) != n * kKeySize) return false;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t crc = readU32(block + k * kKeySize);
            const uint32_t classId = readU32(block + k * kKeySize + 4);
            mpList[done + k] = m->findResourceByKey((uint64_t(classId) << 32) | crc);
        }
        done += n;
    }
    return true;
}

bool rArchive::loadEntries(KxStream* stream) {
    sResource* m = IResource();
    const uint32_t tableSize = mCount * kEntrySize;
    KxAllocator* temp = kxGetAllocator(kTemporaryCategory);
    uint8_t* table = nullptr;
    if (tableSize) {
        table = temp ? static_cast<uint8_t*>(temp->alloc(tableSize, 16)) : nullptr;
        if (!table) return false;
        if (stream->read(table, tableSize) != tableSize) {
            temp->free(table);
            return false;
        }
    }
    // Every record must name its data inside the file, past the table, and
    // end its path inside the field.
    const uint64_t fileSize = stream->getSize();
    const uint64_t tableEnd = kHeaderSize + uint64_t(tableSize);
    bool ok = true;
    bool ordered = true;
    uint64_t previousEnd = tableEnd;
    for (uint32_t i = 0; i < mCount && ok; ++i) {
        const EntryRecord e = readEntry(table, i);
        if (!std::memchr(e.path, 0, 64)) ok = false;
        const uint64_t end = uint64_t(e.offset) + e.compressedSize;
        if (e.offset < tableEnd || end > fileSize) ok = false;
        if (e.offset < previousEnd) ordered = false;
        previousEnd = end;
    }
    bool parallel = false;
    if (ok) {
        // More entries than the reader holds take the sequential form.
        parallel = !(mAttr & ATTR_SEQUENTIAL) && stream->canReadAsync() && mCount <= sResource::kMaxArchiveEntries &&
                   m->acquireArchiveReader();
        if (parallel) {
            // The ring streams the data in table order: entries out of order
            // would be waited for past the end of what is read.
            ok = ordered && loadParallel(stream, table);
            m->releaseArchiveReader();
        } else {
            ok = loadSequential(stream, table);
        }
    }
    if (table) temp->free(table);
    return ok;
}

namespace {
uint32_t entryQuality(uint32_t own, uint32_t offset) {
    const int32_t q = int32_t(own) + int32_t(offset) - 2;
    return q < 0 ? 0u : (q > 4 ? 4u : uint32_t(q));
}
} // namespace

bool rArchive::loadSequential(KxStream* stream, const uint8_t* table) {
    sResource* m = IResource();
    mTotalSize = 0;
    for (uint32_t i = 0; i < mCount; ++i) mTotalSize += readEntry(table, i).size;
    if (!mCount) return true;
    DecompressStream ds;
    if (!ds.setup(stream, this)) return false;
    for (uint32_t i = 0; i < mCount; ++i) {
        if (isStale()) return false;
        const EntryRecord e = readEntry(table, i);
        KxDTI* type = sResource::findResourceClass(e.classId);
        if (!type) return false;
        if (!ds.beginEntry(e.offset, e.compressedSize, e.size)) return false;
        cResource* r = m->loadFromStream(&ds, type, e.path, entryQuality(getQuality(), e.qualityOffset));
        const bool broken = ds.hasFailed();
        ds.endEntry();
        // Data that did not inflate whole fails the entry, whatever its load said.
        if (r && broken) {
            m->markFailed(r);
            r->release();
            r = nullptr;
        }
        mpList[i] = r;
        mLoadedSize += e.size;
        if (!r) return false;
    }
    return true;
}

bool rArchive::loadParallel(KxStream* stream, const uint8_t* table) {
    sResource* m = IResource();
    const uint32_t first = mCount ? readEntry(table, 0).offset : 0;
    stream->seek(static_cast<int32_t>(first), KxStream::ORIGIN_BEGIN);
    m->beginArchive(stream, stream->getSize() - first);
    mTotalSize = 0;
    for (uint32_t i = 0; i < mCount; ++i) {
        const EntryRecord e = readEntry(table, i);
        mTotalSize += e.size;
        KxDTI* type = sResource::findResourceClass(e.classId);
        if (!type) continue;   // an unknown class leaves its slot empty
        cResource* r = m->addArchiveEntry(e.path, type, e.offset - first, e.compressedSize, e.size,
                                          entryQuality(getQuality(), e.qualityOffset));
        if (!r) return false;
        mpList[i] = r;
    }
    return m->runArchive(this);
}

// ---- rArchive::DecompressStream ----

rArchive::DecompressStream::~DecompressStream() {
    waitReadAhead();   // a read still landing in a buffer must finish before it is freed
    endEntry();
    KxAllocator* a = kxGetAllocator(kTemporaryCategory);
    for (uint8_t*& b : mpBuffer) {
        if (b && a) a->free(b);
        b = nullptr;
    }
}

bool rArchive::DecompressStream::setup(KxStream* file, rArchive* archive) {
    if (!file || !file->canSeek()) return false;
    KxAllocator* a = kxGetAllocator(kTemporaryCategory);
    if (!a) return false;
    for (uint8_t*& b : mpBuffer) {
        b = static_cast<uint8_t*>(a->alloc(kBufferSize, 16));
        if (!b) return false;
    }
    mpFile = file;
    mpArchive = archive;
    mFileSize = file->getSize();
    mHolds[0] = mHolds[1] = 0;
    return true;
}

bool rArchive::DecompressStream::beginEntry(uint32_t offset, uint32_t compressedSize, uint32_t size) {
    endEntry();
    mOffset = offset;
    mCompressedSize = compressedSize;
    mSize = size;
    mPosition = 0;
    mConsumed = 0;
    mStarted = mEnded = mFailed = 0;
    if (!initInflate(mZ)) {
        mFailed = 1;
        return false;
    }
    mZReady = 1;
    return true;
}

void rArchive::DecompressStream::endEntry() {
    if (mZReady) inflateEnd(&mZ);
    mZReady = 0;
}

void rArchive::DecompressStream::waitReadAhead() {
    if (!mAheadPending) return;
    mpFile->waitAsync();
    mAheadPending = 0;
}

void rArchive::DecompressStream::readAhead(uint32_t into, uint32_t filePosition) {
    mStart[into] = filePosition;
    mHolds[into] = 1;
    if (filePosition >= mFileSize) {
        mFill[into] = 0;
        return;
    }
    const uint32_t left = mFileSize - filePosition;
    mpFile->seek(static_cast<int32_t>(filePosition), KxStream::ORIGIN_BEGIN);
    mFill[into] = mpFile->readAsync(mpBuffer[into], left < kBufferSize ? left : kBufferSize);
    mAheadPending = 1;
}

void rArchive::DecompressStream::feed(uint32_t buffer, uint32_t at) {
    uint32_t n = mFill[buffer] - at;
    if (n > inputLeft()) n = inputLeft();
    mZ.next_in = mpBuffer[buffer] + at;
    mZ.avail_in = n;
    mConsumed += n;
}

bool rArchive::DecompressStream::setUpInput() {
    const uint32_t o = mOffset;
    const uint32_t c = mCurrent;
    const uint32_t a = 1 - c;
    if (mHolds[c] && o >= mStart[c] && o - mStart[c] < mFill[c]) {
        feed(c, o - mStart[c]);
        return true;
    }
    if (mHolds[a] && o >= mStart[a] && o - mStart[a] < mFill[a]) {
        waitReadAhead();
        mCurrent = a;
        feed(a, o - mStart[a]);
        readAhead(c, mStart[a] + mFill[a]);
        return true;
    }
    waitReadAhead();
    const uint32_t chunk = o & ~(kBufferSize - 1);
    if (chunk >= mFileSize) return false;
    const uint32_t left = mFileSize - chunk;
    mpFile->seek(static_cast<int32_t>(chunk), KxStream::ORIGIN_BEGIN);
    mFill[0] = mpFile->read(mpBuffer[0], left < kBufferSize ? left : kBufferSize);
    mStart[0] = chunk;
    mHolds[0] = 1;
    mHolds[1] = 0;
    mCurrent = 0;
    if (o - chunk >= mFill[0]) return false;
    feed(0, o - chunk);
    readAhead(1, chunk + mFill[0]);
    return true;
}

bool rArchive::DecompressStream::switchToReadAhead() {
    const uint32_t old = mCurrent;
    const uint32_t a = 1 - old;
    if (!mHolds[a]) return false;
    waitReadAhead();
    if (mFill[a] == 0 || mStart[a] != mStart[old] + mFill[old]) return false;
    mCurrent = a;
    feed(a, 0);
    readAhead(old, mStart[a] + mFill[a]);
    return true;
}

uint32_t rArchive::DecompressStream::read(void* buffer, uint32_t n) {
    if (!mpFile || !mZReady || n == 0 || mPosition >= mSize || mFailed) return 0;
    if (n > mSize - mPosition) n = mSize - mPosition;
    if (!mStarted) {
        mStarted = 1;
        if (!setUpInput()) {
            mFailed = 1;
            return 0;
        }
    }
    return inflateEntry(mZ, buffer, n, mSize, mPosition, mEnded, mFailed,
                        [this] { return inputLeft() == 0 || switchToReadAhead(); });
}

// ---- rArchive::CompressStream ----

rArchive::CompressStream::~CompressStream() {
    if (mStarted) deflateEnd(&mZ);
}

bool rArchive::CompressStream::start() {
    mZ = z_stream{};
    mZ.zalloc = &archiveZAlloc;
    mZ.zfree = &archiveZFree;
    mZ.opaque = kxGetAllocator(kTemporaryCategory);
    if (deflateInit(&mZ, mLevel) != Z_OK) {
        mFailed = 1;
        return false;
    }
    mStarted = 1;
    mZ.next_out = mOut;
    mZ.avail_out = kOutSize;
    return true;
}

bool rArchive::CompressStream::flushOut() {
    const uint32_t n = kOutSize - mZ.avail_out;
    if (n && mpTarget->write(mOut, n) != n) return false;
    mZ.next_out = mOut;
    mZ.avail_out = kOutSize;
    return true;
}

uint32_t rArchive::CompressStream::write(const void* buffer, uint32_t n) {
    if (!mpTarget || mFailed || (!mStarted && !start())) return 0;
    mWritten += n;
    mZ.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
    mZ.avail_in = n;
    while (mZ.avail_in) {
        const int ret = deflate(&mZ, Z_NO_FLUSH);
        if ((ret != Z_OK && ret != Z_BUF_ERROR) || (mZ.avail_out == 0 && !flushOut())) {
            mFailed = 1;
            return 0;
        }
    }
    return n;
}

void rArchive::CompressStream::close() {
    if (!mpTarget || mFailed || (!mStarted && !start())) return;
    for (;;) {
        const int ret = deflate(&mZ, Z_FINISH);
        if (ret == Z_STREAM_END) break;
        if ((ret != Z_OK && ret != Z_BUF_ERROR) || (mZ.avail_out == 0 && !flushOut())) {
            mFailed = 1;
            break;
        }
    }
    if (!mFailed && !flushOut()) mFailed = 1;
    deflateEnd(&mZ);
    mStarted = 0;
    mpTarget->flush();
}

// ---- the reader block of the parallel form ----

bool sResource::acquireArchiveReader() {
    if (mReader.mRingSize < kRingReserve + kChunk) return false;
    // Under the reader lock: a stop sets the quit flag before it finds the
    // reader idle and ends the threads, so no archive starts them after that.
    plat::ScopedLock lock(mReader.mCS);
    if (mReader.mBusy || isQuitting()) return false;
    for (uint32_t i = 0; i < mArchiveThreadCount; ++i)
        if (!mArchiveThreads[i].mpHandle) return false;
    mReader.mBusy = 1;
    return true;
}

void sResource::releaseArchiveReader() {
    plat::ScopedLock lock(mReader.mCS);
    // Entries claimed but never inflated (the load ended early) may be loaded again.
    for (uint32_t k = 0; k < mReader.mCount; ++k) {
        const ArchiveEntry& e = mReader.mEntries[k];
        if (!(e.mFlags & (ArchiveEntry::SKIP | ArchiveEntry::INFLATED)))
            e.mpResource->clearState(cResource::STATE_LOADING);
    }
    mReader.mCount = 0;
    mReader.mBusy = 0;
    mReader.mpStream = nullptr;
}

void sResource::beginArchive(KxStream* stream, uint32_t dataSize) {
    plat::ScopedLock lock(mReader.mCS);
    mReader.mpStream = stream;
    mReader.mLowWater = 0;
    mReader.mBytesRead = 0;
    mReader.mDataSize = dataSize;
    mReader.mCount = 0;
    mReader.mNext = 0;
    mReader.mFinished = 0;
    mReader.mAbort = 0;
    std::memset(mReader.mEntries, 0, sizeof mReader.mEntries);
}

cResource* sResource::addArchiveEntry(const char* path, KxDTI* type, uint32_t offset, uint32_t compressedSize,
                                      uint32_t size, uint32_t quality) {
    if (mReader.mCount >= kMaxArchiveEntries || !path || std::strlen(path) >= cResource::kPathSize) return nullptr;
    cResource* r = registerOnly(type, path, makeKey(type, path), quality, size, nullptr);
    if (!r) return nullptr;
    // Only the claim's holder inflates: a resource loaded, failed, being
    // loaded on another thread or listed twice in this archive is skipped.
    const uint32_t flags = r->claimLoading() ? 0u : uint32_t(ArchiveEntry::SKIP);
    plat::ScopedLock lock(mReader.mCS);
    mReader.mEntries[mReader.mCount++] = ArchiveEntry{r, offset, size, compressedSize, 0, flags};
    return r;
}

bool sResource::runArchive(rArchive* archive) {
    ArchiveReader& rd = mReader;
    KxStream* stream = rd.mpStream;
    if (!stream || !archive) return false;
    for (uint32_t i = 0; i < mArchiveThreadCount; ++i) {
        mArchiveThreads[i].mpDone->reset();
        mArchiveThreads[i].mpStart->set();
    }
    bool result = true;
    uint32_t pending = 0;
    {
        const uint32_t n = rd.mDataSize < kChunk ? rd.mDataSize : kChunk;
        if (n) pending = stream->readAsync(rd.mpRing, n);
    }
    for (;;) {
        stream->waitAsync();
        bool allFinished;
        uint32_t bytesRead, lowWater;
        {
            plat::ScopedLock lock(rd.mCS);
            rd.mBytesRead += pending;
            pending = 0;
            const bool abort = archive->isStale() || isQuitting();
            while (rd.mFinished < rd.mCount && (rd.mEntries[rd.mFinished].mFlags & ArchiveEntry::FINISHED)) {
                if (rd.mEntries[rd.mFinished].mpResource->isFailed()) result = false;
                ++rd.mFinished;
            }
            if (rd.mFinished < rd.mCount) {
                const ArchiveEntry& e = rd.mEntries[rd.mFinished];
                rd.mLowWater = e.mOffset + e.mConsumed;
            } else if (rd.mCount) {
                const ArchiveEntry& e = rd.mEntries[rd.mCount - 1];
                rd.mLowWater = e.mOffset + e.mConsumed;
            }
            allFinished = rd.mFinished == rd.mCount;
            // A failed entry or a stop ends the load: every wait of the inflate
            // threads honours the abort, so none of them waits for data that
            // will no longer come.
            if (!result || abort) {
                rd.mAbort = 1;
                result = false;
            }
            bytesRead = rd.mBytesRead;
            lowWater = rd.mLowWater;
        }
        if (!result || allFinished) break;
        const uint32_t held = bytesRead > lowWater ? bytesRead - lowWater : 0;
        if (bytesRead < rd.mDataSize && held < rd.mRingSize - kRingReserve) {
            if (lowWater > bytesRead) {
                const uint32_t skip = (lowWater - bytesRead) & ~(kChunk - 1);
                if (skip) {
                    stream->seek(static_cast<int32_t>(skip), KxStream::ORIGIN_CURRENT);
                    plat::ScopedLock lock(rd.mCS);
                    rd.mBytesRead += skip;
                    bytesRead = rd.mBytesRead;
                }
            }
            const uint32_t left = rd.mDataSize - bytesRead;
            pending = stream->readAsync(rd.mpRing + bytesRead % rd.mRingSize, left < kChunk ? left : kChunk);
        } else {
            plat::sleepMs(1);
        }
    }
    for (uint32_t i = 0; i < mArchiveThreadCount; ++i)
        while (!mArchiveThreads[i].mpDone->wait(plat::kInfinite)) {
        }
    if (result) {
        for (uint32_t k = 0; k < rd.mCount; ++k) {
            ArchiveEntry& e = rd.mEntries[k];
            if (!(e.mFlags & ArchiveEntry::INFLATED)) continue;
            if (!e.mpResource->onLoaded()) {
                markFailed(e.mpResource);
                result = false;
                break;
            }
        }
    }
    return result;
}

uint32_t sResource::archiveEntry(void* record) {
    auto* t = static_cast<ArchiveThread*>(record);
    return t->mpOwner->archiveThread(t->mIndex);
}

uint32_t sResource::archiveThread(uint32_t index) {
    ArchiveThread& t = mArchiveThreads[index];
    ArchiveReader& rd = mReader;
    for (;;) {
        while (!t.mpStart->wait(plat::kInfinite)) {
        }
        if (isQuitting()) {
            // A load that started this thread as the stop came still gets its answer.
            t.mpDone->set();
            return 0;
        }
        for (;;) {
            ArchiveEntry* e = nullptr;
            rd.mCS.enter();
            while (!rd.mAbort && rd.mNext < rd.mCount) {
                ArchiveEntry& c = rd.mEntries[rd.mNext];
                if ((c.mFlags & ArchiveEntry::SKIP) || c.mpResource->isLoaded() || c.mOffset < rd.mBytesRead ||
                    rd.mBytesRead >= rd.mDataSize) {
                    c.mFlags |= index << ArchiveEntry::THREAD_SHIFT;
                    ++rd.mNext;
                    e = &c;
                    break;
                }
                rd.mCS.leave();
                plat::spinPause();
                plat::yieldThread();
                rd.mCS.enter();
            }
            rd.mCS.leave();
            if (!e) break;
            bool inflated = false;
            if (!(e->mFlags & ArchiveEntry::SKIP) && !e->mpResource->isLoaded()) {
                inflated = true;
                DecompressStream ds(&rd, e);
                // An empty entry fails here as on every other load path.
                const bool ok = e->mSize != 0 && ds.start() && e->mpResource->load(&ds) && !ds.hasFailed();
                ds.end();
                if (ok) markLoaded(e->mpResource);
                else markFailed(e->mpResource);
            }
            plat::ScopedLock lock(rd.mCS);
            e->mConsumed = e->mCompressedSize;
            e->mFlags |= ArchiveEntry::FINISHED | (inflated ? uint32_t(ArchiveEntry::INFLATED) : 0u);
        }
        t.mpDone->set();
    }
}

// ---- sResource::DecompressStream ----

bool sResource::DecompressStream::start() {
    mPosition = 0;
    mHanded = 0;
    mEnded = mFailed = 0;
    if (!mpReader || !mpEntry || !initInflate(mZ)) {
        mFailed = 1;
        return false;
    }
    mZReady = 1;
    return true;
}

void sResource::DecompressStream::end() {
    if (mZReady) inflateEnd(&mZ);
    mZReady = 0;
}

bool sResource::DecompressStream::nextPiece() {
    ArchiveReader& rd = *mpReader;
    ArchiveEntry& e = *mpEntry;
    rd.mCS.enter();
    e.mConsumed += mHanded;
    mHanded = 0;
    if (e.mConsumed >= e.mCompressedSize) {
        rd.mCS.leave();
        return false;
    }
    uint32_t piece = e.mCompressedSize - e.mConsumed;
    if (piece > kChunk) piece = kChunk;
    const uint32_t start = e.mOffset + e.mConsumed;
    const uint32_t at = start % rd.mRingSize;
    if (piece > rd.mRingSize - at) piece = rd.mRingSize - at;
    while (rd.mBytesRead < start + piece) {
        if (rd.mAbort) {
            rd.mCS.leave();
            return false;
        }
        rd.mCS.leave();
        plat::sleepMs(1);
        rd.mCS.enter();
    }
    rd.mCS.leave();
    mZ.next_in = rd.mpRing + at;
    mZ.avail_in = piece;
    mHanded = piece;
    return true;
}

uint32_t sResource::DecompressStream::read(void* buffer, uint32_t n) {
    if (!mZReady || n == 0 || mPosition >= mpEntry->mSize || mFailed) return 0;
    if (n > mpEntry->mSize - mPosition) n = mpEntry->mSize - mPosition;
    const uint32_t got = inflateEntry(mZ, buffer, n, mpEntry->mSize, mPosition, mEnded, mFailed,
                                      [this] { return inputRemaining() == 0 || nextPiece(); });
    {
        plat::ScopedLock lock(mpReader->mCS);
        mpEntry->mConsumed += mHanded;
        mHanded = 0;
    }
    return got;
}
