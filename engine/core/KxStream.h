// The byte-stream interface and the core's streams: over a file, over
// memory (fixed or growing), a file through one memory window, and the
// clipboard. Positions, sizes and counts are 32-bit.
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/core/KxString.h"

#include <cstdint>

class KxAllocator;
class KxFile;

// The defaults describe a stream that can do nothing: queries answer false, and transfers and
// seeks return 0. A subclass overrides what it supports, and callers take 0 as nothing done.
class KxStream : public KxObject {
    KX_DECLARE_CLASS(KxStream, KxObject)
public:
    // In the memory, window and clipboard streams, ORIGIN_END subtracts the offset, so a positive
    // value moves back from the end.
    enum Origin : uint32_t { ORIGIN_BEGIN = 0, ORIGIN_CURRENT = 1, ORIGIN_END = 2 };

    virtual bool isReadable() { return false; }
    virtual bool isWritable() { return false; }
    virtual bool canSeek() { return false; }
    virtual bool canReadAsync() { return false; }
    virtual uint32_t tell() { return 0; }
    virtual void close() {}
    virtual void flush() {}
    virtual uint32_t read(void* buffer, uint32_t n);
    virtual uint32_t readAsync(void* buffer, uint32_t n);
    virtual void waitAsync() {}
    virtual uint32_t write(const void* buffer, uint32_t n);
    // A hint with no result to check. The growing streams enlarge their buffer, while
    // KxMemoryCachedStream uses it to cut its length.
    virtual void reserve(uint32_t n);
    virtual uint32_t getSize() { return 0; }
    // Returns the resulting position, so 0 can mean either the start or a refusal.
    virtual uint32_t seek(int32_t offset, uint32_t origin);
    void skip(int32_t n);
};

// Forwards to a KxFile that the caller keeps alive. There is no destructor here, so the file stays
// open unless close() is called.
class KxFileStream : public KxStream {
    KX_DECLARE_CLASS(KxFileStream, KxStream)
public:
    KxFileStream() = default;
    explicit KxFileStream(KxFile* file) : mpFile(file) {}

    bool isReadable() override;
    bool isWritable() override;
    bool canSeek() override;
    bool canReadAsync() override;
    uint32_t tell() override;
    void close() override;
    uint32_t read(void* buffer, uint32_t n) override;
    uint32_t readAsync(void* buffer, uint32_t n) override;
    void waitAsync() override;
    uint32_t write(const void* buffer, uint32_t n) override;
    uint32_t getSize() override;
    uint32_t seek(int32_t offset, uint32_t origin) override;
    // Swaps the pointer only; the previous file is neither closed nor flushed.
    virtual void setFile(KxFile* file) { mpFile = file; }
    KxFile* getFile() const { return mpFile; }

private:
    KxFile* mpFile = nullptr;   // not owned
};

// Works either on a caller's fixed block or on its own growing one. FLAG_GROW separates the two
// and also marks ownership of the buffer.
class KxMemoryStream : public KxStream {
    KX_DECLARE_CLASS(KxMemoryStream, KxStream)
public:
    enum : uint32_t { FLAG_READ = 1, FLAG_WRITE = 2, FLAG_GROW = 4 };

    KxMemoryStream();   // growing: 4096 bytes from TEMPORARY
    KxMemoryStream(void* buffer, uint32_t size, uint32_t flags);
    ~KxMemoryStream() override;

    bool isReadable() override;
    bool isWritable() override;
    bool canSeek() override { return true; }
    uint32_t tell() override { return mPosition; }
    void close() override;
    uint32_t read(void* buffer, uint32_t n) override;
    // Finishes before it returns, so the inherited empty waitAsync() is enough.
    uint32_t readAsync(void* buffer, uint32_t n) override { return read(buffer, n); }
    uint32_t write(const void* buffer, uint32_t n) override;
    void reserve(uint32_t n) override;
    // This is the buffer's size, not the count of bytes written: a new growing stream reports
    // 4096. After writes in sequence, tell() gives the count.
    uint32_t getSize() override { return mSize; }
    uint32_t seek(int32_t offset, uint32_t origin) override;
    // The pointer goes stale when write() or reserve() grows the buffer, and after close().
    virtual void* getBuffer() { return mpBuffer; }

private:
    bool grow(uint32_t newSize, uint32_t keep);

    unsigned char* mpBuffer = nullptr;
    uint32_t mPosition = 0;
    uint32_t mSize = 0;
    uint32_t mFlags = 0;
    // Set only by the growing constructor; null for a caller's block.
    KxAllocator* mpAllocator = nullptr;
};

// Keeps one aligned piece of the file in memory, so that small accesses near each other need no
// file calls. Crossing the piece's edge writes it back and loads another.
class KxMemoryCachedStream : public KxStream {
    KX_DECLARE_CLASS(KxMemoryCachedStream, KxStream)
public:
    KxMemoryCachedStream() = default;
    // Sets the file and the window size before first use; the window size
    // is kept once a window exists.
    void setup(const char* path, uint32_t windowSize, uint32_t length);
    ~KxMemoryCachedStream() override;

    bool isReadable() override;
    bool isWritable() override;
    bool canSeek() override { return isReadable(); }
    uint32_t tell() override { return mPosition; }
    void close() override;
    void flush() override;
    uint32_t read(void* buffer, uint32_t n) override;
    uint32_t write(const void* buffer, uint32_t n) override;
    void reserve(uint32_t n) override;
    // The logical length from setup(), raised by writes; the size of the file on disk may differ.
    uint32_t getSize() override { return mLength; }
    uint32_t seek(int32_t offset, uint32_t origin) override;

private:
    bool openFile();
    void writeWindowBack();

    // Created by the first write() and freed by close(). While it exists, the position lies from
    // mWindowStart up to, but not including, mWindowStart + mWindowSize.
    unsigned char* mpWindow = nullptr;
    uint32_t mPosition = 0;
    uint32_t mWindowSize = 0;
    uint32_t mWindowStart = 0;
    uint32_t mLength = 0;
    KxString* mpPath = nullptr;
    // Owned, unlike the file of KxFileStream: opened by openFile() and deleted in close().
    KxFile* mpFile = nullptr;
};

// Holds the system clipboard open from a successful open call until close() or destruction, so
// keep its lifetime short.
class KxClipboardStream : public KxStream {
    KX_DECLARE_CLASS(KxClipboardStream, KxStream)
public:
    enum : uint32_t { MODE_READ = 1, MODE_WRITE = 2 };

    KxClipboardStream() = default;
    ~KxClipboardStream() override;
    // Takes the clipboard and its data of the format for reading, or opens
    // it with a first buffer for writing.
    bool openForReading(uint32_t format);
    bool openForWriting(uint32_t format, uint32_t initialSize = 256);

    bool isReadable() override { return mMode == MODE_READ && mpBuffer; }
    bool isWritable() override { return mMode == MODE_WRITE && mpBuffer; }
    bool canSeek() override { return true; }
    uint32_t tell() override { return mPosition; }
    void close() override;
    uint32_t read(void* buffer, uint32_t n) override;
    uint32_t write(const void* buffer, uint32_t n) override;
    void reserve(uint32_t n) override;
    uint32_t getSize() override { return mSize; }
    uint32_t seek(int32_t offset, uint32_t origin) override;

private:
    // Belongs to the clipboard in read mode and to this stream in write mode, so only write mode
    // frees it.
    unsigned char* mpBuffer = nullptr;
    uint32_t mPosition = 0;
    uint32_t mFormat = 0;
    uint32_t mSize = 0;
    const void* mpHeld = nullptr;   // clipboard data held while reading
    // Zero while closed. It tells close() whether to publish the buffer or just let the clipboard
    // go.
    uint32_t mMode = 0;
};

// Returns a block to the GLOBAL allocator (category 1).
void globalFree(void* block);
