/*
 * Moves bytes between callers and a KxFile, a memory block, a file seen through one window in
 * memory, or the system clipboard, behind one virtual interface. The memory, window and clipboard
 * streams keep their own position, which reads and writes advance; the plain file stream leaves
 * that to its KxFile. Bytes written to the window reach the file when the window moves, on flush()
 * or on close(), and clipboard bytes are handed over only in close(). Buffers allocated by the
 * streams come from allocator category 5 and go back to it. readUpTo() and readImage() build on
 * the virtual read() and getSize().
 */
#include "engine/core/KxStream.h"
#include "engine/core/KxStreamRead.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxFile.h"
#include "platform/window/Clipboard.h"

#include <cstring>
#include <new>

KX_IMPLEMENT_ABSTRACT(KxStream, KxObject)
KX_IMPLEMENT_CLASS(KxFileStream, KxStream)
KX_IMPLEMENT_CLASS(KxMemoryStream, KxStream)
KX_IMPLEMENT_CLASS(KxMemoryCachedStream, KxStream)
KX_IMPLEMENT_CLASS(KxClipboardStream, KxStream)

namespace {
// A block must be freed by the allocator that gave it, so the window and clipboard code calls this
// for both alloc and free, and the growing memory stream stores the pointer.
KxAllocator* temporary() { return kxGetAllocator(5); }
} // namespace

void globalFree(void* block) {
    if (block) kxGetAllocator(1)->free(block);
}

// ---- KxStream ----

uint32_t KxStream::read(void*, uint32_t) { return 0; }
uint32_t KxStream::readAsync(void*, uint32_t) { return 0; }
uint32_t KxStream::write(const void*, uint32_t) { return 0; }
void KxStream::reserve(uint32_t) {}
uint32_t KxStream::seek(int32_t, uint32_t) { return 0; }

// Moves forward only. A seekable stream jumps with one seek; another reads and discards in blocks,
// so skipping 2500 bytes asks for 1024, 1024 and then 452.
void KxStream::skip(int32_t n) {
    if (n <= 0) return;
    if (canSeek()) {
        seek(n, ORIGIN_CURRENT);
        return;
    }
    unsigned char scratch[1024];
    while (n > 0) {
        read(scratch, static_cast<uint32_t>(n < 1024 ? n : 1024));
        n -= 1024;   // a short read does not end the loop early
    }
}

// ---- KxFileStream ----

bool KxFileStream::isReadable() { return mpFile && mpFile->isReadable(); }
bool KxFileStream::isWritable() { return mpFile && mpFile->isWritable(); }
bool KxFileStream::canSeek() { return mpFile && (mpFile->isReadable() || mpFile->isWritable()); }
bool KxFileStream::canReadAsync() { return mpFile && mpFile->isSectorMode(); }
uint32_t KxFileStream::tell() { return mpFile ? mpFile->tell() : 0; }

// Closes the file but does not delete it, since the caller owns it. With the pointer cleared,
// later calls return 0 or false until setFile() supplies another file.
void KxFileStream::close() {
    if (mpFile) mpFile->close();
    mpFile = nullptr;
}

uint32_t KxFileStream::read(void* buffer, uint32_t n) { return isReadable() ? mpFile->read(buffer, n) : 0; }
uint32_t KxFileStream::readAsync(void* buffer, uint32_t n) { return mpFile ? mpFile->readAsync(buffer, n) : 0; }

void KxFileStream::waitAsync() {
    if (mpFile) mpFile->waitAsync();
}

uint32_t KxFileStream::write(const void* buffer, uint32_t n) { return isWritable() ? mpFile->write(buffer, n) : 0; }
uint32_t KxFileStream::getSize() { return mpFile ? mpFile->getSize() : 0; }

// An unknown origin is refused before the file is touched, so the file receives only 1, 2 or 3.
uint32_t KxFileStream::seek(int32_t offset, uint32_t origin) {
    if (!mpFile || origin > ORIGIN_END) return 0;
    return mpFile->seek(offset, origin + 1);   // the file counts origins from 1
}

// ---- KxMemoryStream ----

KxMemoryStream::KxMemoryStream() : mFlags(FLAG_WRITE | FLAG_GROW), mpAllocator(temporary()) {
    // FLAG_READ is not set here, so read() returns 0 and the written bytes are fetched through
    // getBuffer(). If this allocation fails, isWritable() is false and writes return 0.
    mpBuffer = static_cast<unsigned char*>(mpAllocator->alloc(4096, 16));
    mSize = mpBuffer ? 4096 : 0;
}

// The mask drops FLAG_GROW, the flag that makes close() free the buffer and write() replace it.
// The caller's block therefore stays the caller's and must outlive its use here.
KxMemoryStream::KxMemoryStream(void* buffer, uint32_t size, uint32_t flags)
    : mpBuffer(static_cast<unsigned char*>(buffer)), mSize(size), mFlags(flags & (FLAG_READ | FLAG_WRITE)) {}

KxMemoryStream::~KxMemoryStream() { close(); }

bool KxMemoryStream::isReadable() { return (mFlags & FLAG_READ) && mpBuffer && mSize != 0; }
bool KxMemoryStream::isWritable() { return (mFlags & (FLAG_WRITE | FLAG_GROW)) && mpBuffer; }

// Clearing the pointer makes a second call do nothing, so the destructor can follow an explicit
// close().
void KxMemoryStream::close() {
    if ((mFlags & FLAG_GROW) && mpBuffer && mpAllocator) mpAllocator->free(mpBuffer);
    mpBuffer = nullptr;
    mPosition = 0;
    mSize = 0;
}

uint32_t KxMemoryStream::read(void* buffer, uint32_t n) {
    if (!isReadable() || mPosition >= mSize) return 0;
    // The position was found below the size just above, so this subtraction cannot wrap.
    if (n > mSize - mPosition) n = mSize - mPosition;
    std::memcpy(buffer, mpBuffer + mPosition, n);
    mPosition += n;
    return n;
}

// The new block is filled before the old one is freed, so a failed allocation leaves the stream as
// it was. keep must not exceed either the old or the new size.
bool KxMemoryStream::grow(uint32_t newSize, uint32_t keep) {
    auto* b = static_cast<unsigned char*>(mpAllocator->alloc(newSize, 16));
    if (!b) return false;
    if (keep) std::memcpy(b, mpBuffer, keep);
    mpAllocator->free(mpBuffer);
    mpBuffer = b;
    mSize = newSize;
    return true;
}

uint32_t KxMemoryStream::write(const void* buffer, uint32_t n) {
    if (!isWritable()) return 0;
    if (mFlags & FLAG_GROW) {
        // Keeps at least one free byte behind the written data.
        while (uint64_t(mPosition) + n >= mSize) {
            // At position 4000 of 4096, writing 95 bytes fits, while 96 reaches 4096 and doubles
            // the buffer to 8192. A large write may double several times. The 64-bit product
            // cannot wrap before it is compared with the block limit, and on failure none of the n
            // bytes are written.
            const uint64_t doubled = uint64_t(mSize ? mSize : 1) * 2;
            if (doubled > KxAllocator::kMaxBlock || !grow(static_cast<uint32_t>(doubled), mPosition)) return 0;
        }
    } else {
        // A fixed buffer takes what fits and reports it.
        if (mPosition >= mSize) return 0;
        if (n > mSize - mPosition) n = mSize - mPosition;
    }
    std::memcpy(mpBuffer + mPosition, buffer, n);
    mPosition += n;
    return n;
}

void KxMemoryStream::reserve(uint32_t n) {
    // The whole buffer is kept: bytes written past the position after a seek back are data too.
    if ((mFlags & FLAG_GROW) && mpAllocator && mSize < n) grow(n, mSize);
}

// The position stays within 0 to mSize, which write() relies on when it copies and grows.
uint32_t KxMemoryStream::seek(int32_t offset, uint32_t origin) {
    uint32_t p;
    switch (origin) {
    case ORIGIN_BEGIN:
        p = static_cast<uint32_t>(offset);
        break;
    case ORIGIN_CURRENT:
        // Unsigned wraparound does the stepping back: 100 with offset -20 gives 80. Going below
        // zero, as 10 with -20, wraps to a huge value and is cut to mSize below.
        p = mPosition + static_cast<uint32_t>(offset);
        break;
    // The offset counts back from the end: 100 in a 4096-byte buffer gives 3996, and an offset
    // above the size stops at 0.
    case ORIGIN_END:
        // A negative offset would pass the end: it stops there, as the other origins do.
        if (offset < 0) mPosition = mSize;
        else mPosition = (offset <= static_cast<int64_t>(mSize)) ? mSize - static_cast<uint32_t>(offset) : 0;
        return mPosition;
    default:
        return 0;
    }
    mPosition = p > mSize ? mSize : p;
    return mPosition;
}

// ---- KxMemoryCachedStream ----

void KxMemoryCachedStream::setup(const char* path, uint32_t windowSize, uint32_t length) {
    // The string is made once and reused by later setups. openFile() keeps a file that is already
    // open, so a new path takes effect only after close().
    if (!mpPath) mpPath = new (std::nothrow) KxString();
    if (mpPath) mpPath->assign(path);
    // A window of the old size stays in use: its size cannot change under it.
    if (!mpWindow) mWindowSize = windowSize;
    mLength = length;
}

KxMemoryCachedStream::~KxMemoryCachedStream() {
    close();
    delete mpPath;
}

bool KxMemoryCachedStream::isReadable() { return mpFile ? mpFile->isReadable() : true; }
bool KxMemoryCachedStream::isWritable() { return mpFile ? mpFile->isWritable() : true; }

// Opens the file on first need and keeps it for later calls. The result says whether the file can
// be written, not merely whether it exists.
bool KxMemoryCachedStream::openFile() {
    if (mpFile) return mpFile->isWritable();
    if (!mpPath || mpPath->isEmpty()) return false;
    mpFile = new KxFile();
    if (!mpFile) return false;
    mpFile->open(mpPath->c_str(), 3);
    return mpFile->isWritable();
}

// Needs an open file and a window. It writes to mWindowStart, so it must run before that field
// moves on.
void KxMemoryCachedStream::writeWindowBack() {
    mpFile->seek(static_cast<int32_t>(mWindowStart), 1);
    mpFile->write(mpWindow, mWindowSize);
}

// Without a window only the position changes, and the first write() later places the window around
// it. With one, a target outside it swaps the window: write back, move, load.
uint32_t KxMemoryCachedStream::seek(int32_t offset, uint32_t origin) {
    if (!canSeek() || mWindowSize == 0) return 0;
    int64_t target;
    switch (origin) {
    case ORIGIN_BEGIN: target = offset; break;
    case ORIGIN_CURRENT: target = int64_t(mPosition) + offset; break;
    case ORIGIN_END: target = int64_t(mLength) - offset; break;
    default: target = 0; break;
    }
    if (target < 0 || target > mLength) return mPosition;   // beyond the length: unchanged
    const uint32_t t = static_cast<uint32_t>(target);
    if (mpWindow && (t < mWindowStart || t - mWindowStart >= mWindowSize)) {
        // A failure here leaves both position and window untouched, so the bytes in the window are
        // not lost.
        if (!openFile()) return 0;
        writeWindowBack();
        // Window starts are multiples of the window size: with 4096, target 10000 gives 4096 * 2 =
        // 8192.
        mWindowStart = mWindowSize * (t / mWindowSize);
        mpFile->seek(static_cast<int32_t>(mWindowStart), 1);
        const uint32_t fileSize = mpFile->getSize();
        // A window starting at or past the file's end has nothing to load, and the test also keeps
        // the subtraction from wrapping.
        if (fileSize > mWindowStart) {
            const uint32_t avail = fileSize - mWindowStart;
            mpFile->read(mpWindow, avail < mWindowSize ? avail : mWindowSize);
        }
    }
    mPosition = t;
    return mPosition;
}

uint32_t KxMemoryCachedStream::read(void* buffer, uint32_t n) {
    if (!isReadable() || !mpWindow) return 0;
    if (mPosition >= mLength) return 0;
    if (n > mLength - mPosition) n = mLength - mPosition;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    uint32_t left = n;
    while (left) {
        // The position lies inside the window, so at least one byte is available on each pass.
        const uint32_t inWindow = mWindowStart + mWindowSize - mPosition;
        const uint32_t piece = left < inWindow ? left : inWindow;
        std::memcpy(out, mpWindow + (mPosition - mWindowStart), piece);
        out += piece;
        left -= piece;
        // Seeking by the piece advances the position and, at the window's edge, brings in the next
        // window before the loop copies again.
        if (seek(static_cast<int32_t>(piece), ORIGIN_CURRENT) == 0 && piece) break;
    }
    return n - left;
}

// The first write creates the window, aligned around the current position, and loads what the file
// already holds there, so bytes next to the written ones survive the write-back. With no usable
// file the window starts as zeros.
uint32_t KxMemoryCachedStream::write(const void* buffer, uint32_t n) {
    if (!isWritable() || mWindowSize == 0) return 0;
    if (!mpWindow) {
        mpWindow = static_cast<unsigned char*>(temporary()->alloc(mWindowSize, 16));
        if (!mpWindow) return 0;
        std::memset(mpWindow, 0, mWindowSize);
        mWindowStart = mWindowSize * (mPosition / mWindowSize);
        if (openFile() && mpFile->getSize() > mWindowStart) {
            mpFile->seek(static_cast<int32_t>(mWindowStart), 1);
            const uint32_t avail = mpFile->getSize() - mWindowStart;
            mpFile->read(mpWindow, avail < mWindowSize ? avail : mWindowSize);
        }
    }
    const unsigned char* in = static_cast<const unsigned char*>(buffer);
    uint32_t left = n;
    while (left) {
        // With a 4096-byte window at 0 and position 4000, writing 200 bytes copies 96, moves the
        // window to 4096, then copies 104 and ends at 4200.
        const uint32_t inWindow = mWindowStart + mWindowSize - mPosition;
        const uint32_t piece = left < inWindow ? left : inWindow;
        std::memcpy(mpWindow + (mPosition - mWindowStart), in, piece);
        in += piece;
        left -= piece;
        // The length must grow before the seek below, because seek() refuses a target beyond
        // mLength.
        if (mPosition + piece > mLength) mLength = mPosition + piece;
        const uint32_t before = mPosition;
        seek(static_cast<int32_t>(piece), ORIGIN_CURRENT);
        if (mPosition != before + piece) break;   // the window could not move
    }
    return n - left;
}

// Allocates nothing: it only lowers the length, and a larger n is ignored. The position stays put,
// so read() returns 0 if it now lies at or past the length.
void KxMemoryCachedStream::reserve(uint32_t n) {
    if (n < mLength) mLength = n;
}

void KxMemoryCachedStream::flush() {
    if (!isWritable() || !mpWindow) return;
    if (!openFile()) return;
    writeWindowBack();
}

void KxMemoryCachedStream::close() {
    // Must come first, while the window, its start and the file are still there to write back.
    flush();
    if (mpWindow) temporary()->free(mpWindow);
    mpWindow = nullptr;
    delete mpFile;
    mpFile = nullptr;
    // The path and window size survive, but the length is gone, so setup() has to supply it again
    // before existing data can be read.
    mPosition = mWindowStart = mLength = 0;
}

// ---- KxClipboardStream ----

KxClipboardStream::~KxClipboardStream() { close(); }

// On success the clipboard stays open until close(), because the buffer points straight at its
// data.
bool KxClipboardStream::openForReading(uint32_t format) {
    close();
    if (!plat::openClipboard()) return false;
    size_t size = 0;
    const void* data = plat::getClipboardData(format, &size);
    if (!data) {
        plat::closeClipboard();
        return false;
    }
    mpHeld = data;
    mpBuffer = static_cast<unsigned char*>(const_cast<void*>(data));
    mSize = static_cast<uint32_t>(size);
    mFormat = format;
    mPosition = 0;
    mMode = MODE_READ;
    return true;
}

bool KxClipboardStream::openForWriting(uint32_t format, uint32_t initialSize) {
    close();
    // Doubling a size of 0 would never grow, and close() needs at least one byte for its zero.
    if (initialSize == 0) initialSize = 1;
    if (!plat::openClipboard()) return false;
    mpBuffer = static_cast<unsigned char*>(temporary()->alloc(initialSize, 16));
    if (!mpBuffer) {
        plat::closeClipboard();
        return false;
    }
    std::memset(mpBuffer, 0, initialSize);
    mSize = initialSize;
    mFormat = format;
    mPosition = 0;
    mMode = MODE_WRITE;
    return true;
}

uint32_t KxClipboardStream::read(void* buffer, uint32_t n) {
    if (!isReadable() || mPosition >= mSize) return 0;
    if (n > mSize - mPosition) n = mSize - mPosition;
    std::memcpy(buffer, mpBuffer + mPosition, n);
    mPosition += n;
    return n;
}

uint32_t KxClipboardStream::write(const void* buffer, uint32_t n) {
    if (!isWritable()) return 0;
    // Using >= leaves room for the zero that close() adds: at position 200 of 256, writing 56
    // bytes already doubles to 512.
    while (uint64_t(mPosition) + n >= mSize) {
        const uint64_t doubled = uint64_t(mSize) * 2;
        if (doubled > KxAllocator::kMaxBlock) return 0;
        auto* b = static_cast<unsigned char*>(temporary()->alloc(static_cast<uint32_t>(doubled), 16));
        if (!b) return 0;
        std::memset(b, 0, static_cast<size_t>(doubled));
        // seek() may have put the position past the buffer, so the copy is limited to the old
        // size; the gap stays zero from the memset.
        std::memcpy(b, mpBuffer, mPosition < mSize ? mPosition : mSize);
        temporary()->free(mpBuffer);
        mpBuffer = b;
        mSize = static_cast<uint32_t>(doubled);
    }
    std::memcpy(mpBuffer + mPosition, buffer, n);
    mPosition += n;
    return n;
}

void KxClipboardStream::reserve(uint32_t n) {
    if (mMode != MODE_WRITE || !mpBuffer || mSize >= n) return;
    auto* b = static_cast<unsigned char*>(temporary()->alloc(n, 16));
    if (!b) return;
    std::memset(b, 0, n);
    std::memcpy(b, mpBuffer, mSize);
    temporary()->free(mpBuffer);
    mpBuffer = b;
    mSize = n;
}

// Unlike the memory stream, the position is not cut to the size. read() and close() compare it
// with mSize, and write() grows the buffer to reach it.
uint32_t KxClipboardStream::seek(int32_t offset, uint32_t origin) {
    switch (origin) {
    case ORIGIN_BEGIN: mPosition = static_cast<uint32_t>(offset); break;
    case ORIGIN_CURRENT: mPosition += static_cast<uint32_t>(offset); break;
    case ORIGIN_END: mPosition = mSize - static_cast<uint32_t>(offset); break;
    default: return 0;
    }
    return mPosition;
}

// Publishes the bytes before the current position, so seeking back before closing shortens the
// result. Without a write or seek, a single zero byte replaces the clipboard's content.
void KxClipboardStream::close() {
    if (mMode == MODE_WRITE && mpBuffer) {
        // The text and its zero; a position moved past the buffer is cut to it.
        const uint32_t used = mPosition < mSize ? mPosition : mSize - 1;
        // After writing 3 bytes into 256, byte 3 becomes zero and 4 bytes are handed over.
        mpBuffer[used] = 0;
        plat::emptyClipboard();
        plat::setClipboardData(mFormat, mpBuffer, size_t(used) + 1);
        plat::closeClipboard();
        temporary()->free(mpBuffer);
    } else if (mMode == MODE_READ && mpHeld) {
        // The data read belongs to the clipboard, so it is released by closing and not freed here.
        plat::closeClipboard();
    }
    mpBuffer = nullptr;
    mpHeld = nullptr;
    mPosition = mFormat = mSize = 0;
    mMode = 0;
}

// Repeats short reads until the buffer is full or a read returns 0. The result is below size when
// the stream ran out early.
uint32_t readUpTo(KxStream* stream, uint8_t* buffer, uint32_t size) {
    uint32_t got = 0;
    while (got < size) {
        const uint32_t n = stream->read(buffer + got, size - got);
        if (!n) break;
        got += n;
    }
    return got;
}

// Returns the stream's content in a new array that the caller releases with delete[]. A short read
// still returns the array, so the caller compares *got with *size.
uint8_t* readImage(KxStream* stream, uint32_t minSize, uint32_t maxSize, uint32_t* size, uint32_t* got) {
    if (!stream) return nullptr;
    *size = stream->getSize();
    // *size is already set when the range test fails, so the caller can see the rejected size;
    // *got is not written then.
    if (*size < minSize || *size > maxSize) return nullptr;
    auto* image = new (std::nothrow) uint8_t[*size];
    if (!image) return nullptr;
    *got = readUpTo(stream, image, *size);
    return image;
}
