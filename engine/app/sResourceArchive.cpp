// The parallel form of archive reading: the manager's reader block, its
// archive inflate threads and the decompress stream they read entries with.
#include "engine/app/sResource.h"

#include "engine/app/rArchive.h"
#include "engine/app/rArchiveInflate.h"
#include "engine/core/KxAllocator.h"
#include "platform/base/Sync.h"
#include "platform/base/Thread.h"
#include "platform/base/Time.h"

#include <cstring>
#include <new>

using namespace archiveinflate;

// One entry of an archive being loaded in the parallel form.
struct sResource::ArchiveEntry {
    enum : uint32_t { FINISHED = 0x1, INFLATED = 0x2, SKIP = 0x4, THREAD_SHIFT = 8 };
    cResource* mpResource;
    uint32_t mOffset;   // from the first entry's data
    uint32_t mSize;
    uint32_t mCompressedSize;
    uint32_t mConsumed;
    uint32_t mFlags;
};

// The reader block of the parallel form, guarded by its own lock.
struct sResource::ArchiveReader {
    plat::CriticalSection mCS;
    KxStream* mpStream = nullptr;
    uint8_t* mpRing = nullptr;
    uint32_t mRingSize = 0;
    uint32_t mLowWater = 0;
    uint32_t mBytesRead = 0;
    uint32_t mDataSize = 0;   // bytes from the first entry's data to the end of the file
    uint32_t mCount = 0;
    uint32_t mNext = 0;
    uint32_t mFinished = 0;
    uint8_t mAbort = 0;
    uint8_t mBusy = 0;        // one archive at a time
    ArchiveEntry mEntries[kMaxArchiveEntries] = {};
};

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

KX_IMPLEMENT_CLASS_FLAGS(sResource::DecompressStream, KxStream, "sResource::DecompressStream", 0)

namespace {

constexpr uint32_t kChunk = sResource::kChunkSize;
// The reader keeps this much of the ring free of unconsumed data.
constexpr uint32_t kRingReserve = 2 * kChunk;

} // namespace

// ---- the reader block of the parallel form ----

void sResource::createArchiveReader() {
    mpReader = new (std::nothrow) ArchiveReader;
    if (!mpReader) return;
    // Chunks never wrap: the ring is the work buffer cut to whole chunks.
    mpReader->mpRing = mpWork;
    mpReader->mRingSize = mWorkSize / kChunkSize * kChunkSize;
}

void sResource::destroyArchiveReader() {
    delete mpReader;
    mpReader = nullptr;
}

bool sResource::isArchiveReaderBusy() {
    if (!mpReader) return false;
    plat::ScopedLock lock(mpReader->mCS);
    return mpReader->mBusy != 0;
}

bool sResource::acquireArchiveReader() {
    if (!mpReader || mpReader->mRingSize < kRingReserve + kChunk) return false;
    // Under the reader lock: a stop sets the quit flag before it finds the
    // reader idle and ends the threads, so no archive starts them after that.
    plat::ScopedLock lock(mpReader->mCS);
    if (mpReader->mBusy || isQuitting()) return false;
    for (uint32_t i = 0; i < mArchiveThreadCount; ++i)
        if (!mArchiveThreads[i].mpHandle) return false;
    mpReader->mBusy = 1;
    return true;
}

void sResource::releaseArchiveReader() {
    plat::ScopedLock lock(mpReader->mCS);
    // Entries claimed but never inflated (the load ended early) may be loaded again.
    for (uint32_t k = 0; k < mpReader->mCount; ++k) {
        const ArchiveEntry& e = mpReader->mEntries[k];
        if (!(e.mFlags & (ArchiveEntry::SKIP | ArchiveEntry::INFLATED)))
            e.mpResource->clearState(cResource::STATE_LOADING);
    }
    mpReader->mCount = 0;
    mpReader->mBusy = 0;
    mpReader->mpStream = nullptr;
}

void sResource::beginArchive(KxStream* stream, uint32_t dataSize) {
    plat::ScopedLock lock(mpReader->mCS);
    mpReader->mpStream = stream;
    mpReader->mLowWater = 0;
    mpReader->mBytesRead = 0;
    mpReader->mDataSize = dataSize;
    mpReader->mCount = 0;
    mpReader->mNext = 0;
    mpReader->mFinished = 0;
    mpReader->mAbort = 0;
    std::memset(mpReader->mEntries, 0, sizeof mpReader->mEntries);
}

cResource* sResource::addArchiveEntry(const char* path, KxDTI* type, uint32_t offset, uint32_t compressedSize,
                                      uint32_t size, uint32_t quality) {
    if (mpReader->mCount >= kMaxArchiveEntries || !path || std::strlen(path) >= cResource::kPathSize) return nullptr;
    cResource* r = registerOnly(type, path, makeKey(type, path), quality, size, nullptr);
    if (!r) return nullptr;
    // Only the claim's holder inflates: a resource loaded, failed, being
    // loaded on another thread or listed twice in this archive is skipped.
    const uint32_t flags = r->claimLoading() ? 0u : uint32_t(ArchiveEntry::SKIP);
    plat::ScopedLock lock(mpReader->mCS);
    mpReader->mEntries[mpReader->mCount++] = ArchiveEntry{r, offset, size, compressedSize, 0, flags};
    return r;
}

bool sResource::runArchive(rArchive* archive) {
    if (!mpReader) return false;
    ArchiveReader& rd = *mpReader;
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
    for (;;) {
        while (!t.mpStart->wait(plat::kInfinite)) {
        }
        if (isQuitting()) {
            // A load that started this thread as the stop came still gets its answer.
            t.mpDone->set();
            return 0;
        }
        ArchiveReader& rd = *mpReader;   // a load runs only with a reader block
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
