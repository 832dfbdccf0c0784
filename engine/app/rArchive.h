// rArchive: a resource whose file packs many zlib-compressed resources
// ("ARC"), or lists the keys of resources already loaded ("ARCS"). Loading
// it registers and loads every resource inside; the archive then holds one
// reference to each. Also the archive's decompress and compress streams.
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxStream.h"

#include <cstdint>
#include <zlib.h>

class rArchive : public cResource {
    KX_DECLARE_CLASS(rArchive, cResource)
public:
    static constexpr uint32_t kVersion = 7;
    static constexpr uint32_t kHeaderSize = 8;
    static constexpr uint32_t kEntrySize = 80;
    static constexpr uint32_t kKeySize = 8;
    static constexpr uint32_t kBufferSize = 131072;

    // Reads the entries of one archive through a 128 KB double buffer and
    // inflates them one after another (sequential form).
    class DecompressStream : public KxStream {
        KX_DECLARE_CLASS(DecompressStream, KxStream)
    public:
        DecompressStream() = default;
        ~DecompressStream() override;

        // False when the buffers cannot be had or the file cannot seek.
        bool setup(KxStream* file, rArchive* archive);
        bool beginEntry(uint32_t offset, uint32_t compressedSize, uint32_t size);
        void endEntry();
        // The entry's data could not be inflated whole.
        bool hasFailed() const { return mFailed != 0; }

        bool isReadable() override { return mpFile != nullptr; }
        uint32_t tell() override { return mPosition; }
        uint32_t getSize() override { return mSize; }
        uint32_t read(void* buffer, uint32_t n) override;

    private:
        bool setUpInput();
        bool switchToReadAhead();
        void readAhead(uint32_t into, uint32_t filePosition);
        void waitReadAhead();
        uint32_t inputLeft() const { return mCompressedSize - mConsumed; }
        void feed(uint32_t buffer, uint32_t at);

        KxStream* mpFile = nullptr;
        rArchive* mpArchive = nullptr;
        uint32_t mPosition = 0;
        uint32_t mSize = 0;
        uint32_t mCompressedSize = 0;
        uint32_t mOffset = 0;
        uint32_t mConsumed = 0;   // compressed input handed to zlib
        uint8_t* mpBuffer[2] = {};
        uint32_t mStart[2] = {};   // file position of each buffer's chunk
        uint32_t mFill[2] = {};
        uint8_t mHolds[2] = {};    // the buffer holds its chunk (or, read ahead, will)
        uint32_t mCurrent = 0;     // the buffer being consumed
        uint8_t mAheadPending = 0;
        uint32_t mFileSize = 0;
        uint8_t mStarted = 0;
        uint8_t mEnded = 0;
        uint8_t mFailed = 0;
        uint8_t mZReady = 0;
        z_stream mZ = {};
    };

    // Deflates what is written into a target stream (level 6).
    class CompressStream : public KxStream {
        KX_DECLARE_CLASS(CompressStream, KxStream)
    public:
        static constexpr uint32_t kOutSize = 4096;
        CompressStream() = default;
        ~CompressStream() override;

        void setTarget(KxStream* target) { mpTarget = target; }
        bool isWritable() override { return mpTarget != nullptr && !mFailed; }
        uint32_t tell() override { return mWritten; }
        uint32_t write(const void* buffer, uint32_t n) override;
        void close() override;

    private:
        bool start();
        bool flushOut();

        uint8_t mOut[kOutSize] = {};
        KxStream* mpTarget = nullptr;
        z_stream mZ = {};
        uint32_t mWritten = 0;
        int mLevel = 6;
        uint8_t mStarted = 0;
        uint8_t mFailed = 0;
    };

    rArchive();
    ~rArchive() override;

    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "arc"; }
    bool load(KxStream* stream) override;
    void unload() override;

    uint32_t getResourceCount() const { return mCount; }
    cResource* getResourceAt(uint32_t i) const { return i < mCount ? mpList[i] : nullptr; }
    uint64_t getTotalSize() const { return mTotalSize; }
    uint64_t getLoadedSize() const { return mLoadedSize; }
    // "TotalSize": the listed resources' sizes, an archive counting 8 plus 8 per entry.
    uint64_t getListedSize() const;

private:
    bool loadKeys(KxStream* stream);
    bool loadEntries(KxStream* stream);
    bool loadSequential(KxStream* stream, const uint8_t* table);
    bool loadParallel(KxStream* stream, const uint8_t* table);

    cResource** mpList = nullptr;
    uint32_t mCount = 0;
    uint64_t mTotalSize = 0;
    uint64_t mLoadedSize = 0;
};

// zlib's allocation hooks over the temporary allocator.
void* archiveZAlloc(void* opaque, unsigned items, unsigned size);
void archiveZFree(void* opaque, void* block);
