/*
 * Loads an archive file into a list of referenced resources, and supplies the zlib streams that
 * read and write packed data. load() checks the header and allocates a zeroed slot list, then
 * either looks up listed keys or validates a record table and loads its entries. Entries go
 * sequentially through a DecompressStream, whose two buffers alternate between being inflated and
 * being filled, or through the resource manager's archive reader. A DecompressStream needs setup()
 * once, then beginEntry() before an entry's reads. A CompressStream starts itself on first use and
 * needs close() to write the end of its data.
 */
#include "engine/app/rArchive.h"

#include "engine/app/rArchiveInflate.h"
#include "engine/app/sResource.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"

#include <cstring>

KX_IMPLEMENT_CLASS(rArchive, cResource)
KX_IMPLEMENT_CLASS_FLAGS(rArchive::DecompressStream, KxStream, "rArchive::DecompressStream", 0)
KX_IMPLEMENT_CLASS_FLAGS(rArchive::CompressStream, KxStream, "rArchive::CompressStream", 0)

using namespace archiveinflate;

namespace archiveinflate {

bool initInflate(z_stream& z) {
    // inflateInit() reads the allocation hooks, so they must be in place before the call.
    z = z_stream{};
    z.zalloc = &archiveZAlloc;
    z.zfree = &archiveZFree;
    z.opaque = kxGetAllocator(kTemporaryCategory);   // freed through the same allocator
    return inflateInit(&z) == Z_OK;
}

bool inflateStep(z_stream& z, bool* ended) {
    const uInt in = z.avail_in;
    const uInt out = z.avail_out;
    const int ret = inflate(&z, Z_NO_FLUSH);
    if (ret == Z_STREAM_END) {
        *ended = true;
        return true;
    }
    // Z_BUF_ERROR, zlib's report that no progress was possible, also counts as failure here.
    if (ret != Z_OK) return false;
    // Z_OK with both counts unchanged would let the callers' loops spin forever, so it is reported
    // as a failure.
    return z.avail_in != in || z.avail_out != out;
}

// The output space is a single scratch byte that must stay unused. If an entry is listed as 100
// bytes and its stream yields a 101st, avail_out drops to 0 and the step fails.
bool finishStep(z_stream& z, bool* ended) {
    Bytef scratch[1];
    z.next_out = scratch;
    z.avail_out = 1;
    bool end = false;
    const bool ok = inflateStep(z, &end);
    if (!ok || z.avail_out == 0) return false;
    *ended = end;
    // Success with *ended still false means the trailer has not been read whole; inflateEntry()
    // then refills and calls again.
    return true;
}

} // namespace archiveinflate

namespace {

// One "ARC" table record, read out of the file's bytes.
struct EntryRecord {
    const char* path;   // points into the table; its zero lies inside the field
    uint32_t classId;
    uint32_t compressedSize;
    // Inflated size, limited to 29 bits by the packed word.
    uint32_t size;
    // Ranges from 0 to 7; entryQuality() treats 2 as no change.
    uint32_t qualityOffset;
    // Counted from the start of the file, not from the end of the table.
    uint32_t offset;
};

EntryRecord readEntry(const uint8_t* table, uint32_t i) {
    const uint8_t* e = table + size_t(i) * rArchive::kEntrySize;
    EntryRecord r;
    r.path = reinterpret_cast<const char*>(e);
    r.classId = loadLE<uint32_t>(e + 64);
    r.compressedSize = loadLE<uint32_t>(e + 68);
    // One word carries two values: the size in the low 29 bits and the quality offset in the top
    // three. For example, 0x40000100 gives size 256 and quality offset 2.
    const uint32_t packed = loadLE<uint32_t>(e + 72);
    r.size = packed & 0x1FFFFFFFu;
    r.qualityOffset = packed >> 29;
    r.offset = loadLE<uint32_t>(e + 76);
    return r;
}

rArchive* asArchive(void* o) { return static_cast<rArchive*>(o); }
uint64_t propTotalSize(void* o, uint32_t) { return asArchive(o)->getListedSize(); }
uint32_t propCount(void* o) { return asArchive(o)->getResourceCount(); }
KxObject* propResource(void* o, uint32_t i) { return asArchive(o)->getResourceAt(i); }

} // namespace

void* archiveZAlloc(void* opaque, unsigned items, unsigned size) {
    // The product is taken in 64 bits so that it cannot wrap: 0x10000 items of 0x10000 bytes would
    // come out as 0 in 32 bits.
    const uint64_t n = uint64_t(items) * size;
    KxAllocator* a = static_cast<KxAllocator*>(opaque);
    // zlib takes Z_NULL as an out-of-memory result, so the init or inflate call that asked for the
    // block fails in the ordinary way.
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
    // The value is recomputed from the list through getListedSize(); it is not the mTotalSize
    // member, which sums the sizes in the entry table.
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
        // A nested archive is counted by its entry count and its contents are not followed, so one
        // with three entries adds 32 bytes.
        if (const rArchive* a = kxCast<rArchive>(r)) total += 8 + 8ull * a->mCount;
        else total += r->mSize;
    }
    return total;
}

// Also the cleanup path for a load that stops halfway: the list starts zeroed, so only the slots
// already filled are released. The members are reset, which makes a second call harmless.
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
    // All four bytes are compared, including the zero, since the two forms differ only in the last
    // one.
    if (std::memcmp(header, "ARC\0", 4) == 0) keys = false;
    else if (std::memcmp(header, "ARCS", 4) == 0) keys = true;
    else return false;
    if (loadLE<uint16_t>(header + 4) != kVersion) return false;
    // A 16-bit count keeps later size products small: 65535 records of 80 bytes are 5,242,800
    // bytes, well inside 32 bits.
    const uint32_t count = loadLE<uint16_t>(header + 6);
    if (count) {
        KxAllocator* a = DTI.getAllocator();
        mpList = a ? static_cast<cResource**>(a->alloc(count * sizeof(cResource*), 16)) : nullptr;
        if (!mpList) return false;
        std::memset(mpList, 0, count * sizeof(cResource*));
    }
    // Set only once the list exists, because getResourceAt() tests the index against mCount and
    // not the pointer.
    mCount = count;
    if (!(keys ? loadKeys(stream) : loadEntries(stream))) {
        unload();
        return false;
    }
    return true;
}

// Reads the keys in batches through a fixed stack block, so no table is allocated; 1000 keys
// arrive as 512 and then 488. Resources are only looked up here, none is loaded from the stream.
bool rArchive::loadKeys(KxStream* stream) {
    sResource* m = IResource();
    uint8_t block[512 * kKeySize];
    for (uint32_t done = 0; done < mCount;) {
        const uint32_t n = mCount - done < 512 ? mCount - done : 512;
        if (stream->read(block, n * kKeySize) != n * kKeySize) return false;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t crc = loadLE<uint32_t>(block + k * kKeySize);
            const uint32_t classId = loadLE<uint32_t>(block + k * kKeySize + 4);
            // The class id forms the upper half of the key and the path's crc word the lower half,
            // the reverse of their order in the file.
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
    // With no entries the table stays null, and the loops below never touch it.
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
    // Stays true only while each record starts at or after the end of the one before. With two
    // records the table ends at 168: data at 168 (100 bytes) then 300 is ordered, while the same
    // two records swapped are not.
    bool ordered = true;
    uint64_t previousEnd = tableEnd;
    for (uint32_t i = 0; i < mCount && ok; ++i) {
        const EntryRecord e = readEntry(table, i);
        if (!std::memchr(e.path, 0, 64)) ok = false;
        // Added in 64 bits, so a large offset plus a large size cannot wrap round to a small end
        // and pass the test.
        const uint64_t end = uint64_t(e.offset) + e.compressedSize;
        if (e.offset < tableEnd || end > fileSize) ok = false;
        if (e.offset < previousEnd) ordered = false;
        previousEnd = end;
    }
    bool parallel = false;
    if (ok) {
        // More entries than the reader holds take the sequential form; so do
        // entries out of file order, since the ring streams the data in table
        // order and would wait for them past the end of what it read.
        parallel = !(mAttr & ATTR_SEQUENTIAL) && stream->canReadAsync() && mCount <= sResource::kMaxArchiveEntries &&
                   ordered && m->acquireArchiveReader();
        // Acquiring the reader is the last operand of the condition, so it is taken only when the
        // parallel form will really be used.
        if (parallel) {
            ok = loadParallel(stream, table);
            // Given back whether or not the load succeeded.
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
    // Signed arithmetic lets the sum go below zero before it is clamped to 0 to 4: own 3 with
    // offset 1 gives 2, own 0 with offset 0 gives -2 and so 0.
    const int32_t q = int32_t(own) + int32_t(offset) - 2;
    return q < 0 ? 0u : (q > 4 ? 4u : uint32_t(q));
}
} // namespace

bool rArchive::loadSequential(KxStream* stream, const uint8_t* table) {
    sResource* m = IResource();
    mTotalSize = 0;
    // Summed before any entry loads, so getTotalSize() is already final while getLoadedSize()
    // grows entry by entry.
    for (uint32_t i = 0; i < mCount; ++i) mTotalSize += readEntry(table, i).size;
    if (!mCount) return true;
    DecompressStream ds;
    if (!ds.setup(stream, this)) return false;
    for (uint32_t i = 0; i < mCount; ++i) {
        // Tested between entries, so a stale archive gives up before it starts another one; load()
        // then releases what was loaded.
        if (isStale()) return false;
        const EntryRecord e = readEntry(table, i);
        KxDTI* type = sResource::findResourceClass(e.classId);
        // An unknown class ends the sequential load, whereas loadParallel() skips such an entry.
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
        // From here the slot owns the reference, and unload() releases it if a later entry fails.
        mpList[i] = r;
        mLoadedSize += e.size;
        if (!r) return false;
    }
    return true;
}

bool rArchive::loadParallel(KxStream* stream, const uint8_t* table) {
    sResource* m = IResource();
    // Offsets are passed on relative to the first entry's data. The subtraction below cannot wrap
    // because this form is chosen only for tables in file order: with a first offset of 168, an
    // entry at 300 becomes 132.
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
        // Entries added so far are already in mpList, so the unload() in load() releases them.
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

// Meant to be called once per stream. If the second buffer cannot be had, the first is left for
// the destructor to free, and mpFile stays null so that read() returns 0.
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

// Resets the entry's state but leaves both buffers as they are, so a small entry that follows
// closely can be served from a chunk already in memory. No file data is touched until the first
// read().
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

// May be called repeatedly, since mZReady guards inflateEnd(). A pending read-ahead is left
// running, and mFailed keeps its value until the next beginEntry().
void rArchive::DecompressStream::endEntry() {
    if (mZReady) inflateEnd(&mZ);
    mZReady = 0;
}

void rArchive::DecompressStream::waitReadAhead() {
    if (!mAheadPending) return;
    mpFile->waitAsync();
    mAheadPending = 0;
}

// Starts filling a buffer that zlib is no longer reading. mHolds is set before the bytes arrive,
// so waitReadAhead() must come before any use of the data. At the end of the file no read starts
// and a fill of 0 marks that there is nothing more.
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

// Caps the input at what is left of this entry, so zlib never sees the next entry's bytes. With
// 200 compressed bytes starting at 131000 in a full buffer of 131072, 72 are handed over now and
// 128 from the next buffer.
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
    // The entry starts in the read-ahead chunk: wait for it, make it current, and reuse the old
    // buffer for the chunk after it.
    if (mHolds[a] && o >= mStart[a] && o - mStart[a] < mFill[a]) {
        waitReadAhead();
        mCurrent = a;
        feed(a, o - mStart[a]);
        readAhead(c, mStart[a] + mFill[a]);
        return true;
    }
    // Neither buffer covers the offset. The pending read has to finish before the file is moved
    // and the buffers are assigned anew.
    waitReadAhead();
    // Rounds down to a chunk boundary, which works because kBufferSize is a power of two: offset
    // 300000 gives chunk 262144, with the entry 37856 bytes in.
    const uint32_t chunk = o & ~(kBufferSize - 1);
    if (chunk >= mFileSize) return false;
    const uint32_t left = mFileSize - chunk;
    mpFile->seek(static_cast<int32_t>(chunk), KxStream::ORIGIN_BEGIN);
    mFill[0] = mpFile->read(mpBuffer[0], left < kBufferSize ? left : kBufferSize);
    mStart[0] = chunk;
    mHolds[0] = 1;
    // The old read-ahead no longer follows buffer 0, and must not be matched if the next test
    // returns early.
    mHolds[1] = 0;
    mCurrent = 0;
    if (o - chunk >= mFill[0]) return false;
    feed(0, o - chunk);
    readAhead(1, chunk + mFill[0]);
    return true;
}

// Called only once zlib has used up its input, which is what allows the old buffer to be
// overwritten by the next read.
bool rArchive::DecompressStream::switchToReadAhead() {
    const uint32_t old = mCurrent;
    const uint32_t a = 1 - old;
    if (!mHolds[a]) return false;
    waitReadAhead();
    // The chunk must begin exactly where the current one ends, or zlib would be fed bytes from the
    // wrong place; a fill of 0 is the end of the file.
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
    // With no compressed input left the refill still answers true, because zlib may hold output of
    // its own; if it does not, inflateStep() sees no progress and fails the entry.
    return inflateEntry(mZ, buffer, n, mSize, mPosition, mEnded, mFailed,
                        [this] { return inputLeft() == 0 || switchToReadAhead(); });
}

// ---- rArchive::CompressStream ----

rArchive::CompressStream::~CompressStream() {
    // Frees zlib's state only. Output still held back is written by close(), not here.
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
    // The used part of mOut: 1000 bytes free of 4096 means 3096 to write. Zero is a success
    // without a write.
    const uint32_t n = kOutSize - mZ.avail_out;
    if (n && mpTarget->write(mOut, n) != n) return false;
    mZ.next_out = mOut;
    mZ.avail_out = kOutSize;
    return true;
}

uint32_t rArchive::CompressStream::write(const void* buffer, uint32_t n) {
    if (!mpTarget || mFailed || (!mStarted && !start())) return 0;
    // Counts uncompressed bytes, so tell() gives the position in the input and not in the target.
    mWritten += n;
    mZ.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
    mZ.avail_in = n;
    while (mZ.avail_in) {
        const int ret = deflate(&mZ, Z_NO_FLUSH);
        // Z_BUF_ERROR only means no progress was possible in this call and is not fatal. A full
        // output buffer must be emptied before the next call can go on.
        if ((ret != Z_OK && ret != Z_BUF_ERROR) || (mZ.avail_out == 0 && !flushOut())) {
            mFailed = 1;
            return 0;
        }
    }
    return n;
}

void rArchive::CompressStream::close() {
    if (!mpTarget || mFailed || (!mStarted && !start())) return;
    // Z_FINISH has to be repeated, with the buffer emptied in between, until zlib reports the
    // stream's end. With nothing written before, this still produces a complete empty stream.
    for (;;) {
        const int ret = deflate(&mZ, Z_FINISH);
        if (ret == Z_STREAM_END) break;
        if ((ret != Z_OK && ret != Z_BUF_ERROR) || (mZ.avail_out == 0 && !flushOut())) {
            mFailed = 1;
            break;
        }
    }
    // The loop leaves the last, partly filled buffer unwritten.
    if (!mFailed && !flushOut()) mFailed = 1;
    deflateEnd(&mZ);
    // Keeps the destructor from ending the same state twice.
    mStarted = 0;
    mpTarget->flush();
}
