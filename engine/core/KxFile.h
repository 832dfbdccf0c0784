// KxFile: the engine's door to files, with a sector mode that reads through
// 2048-byte sectors with overlapped reads; KxFile::FileInfo, a directory
// search; and the free functions over paths.
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/core/KxString.h"
#include "engine/core/KxTime.h"
#include "platform/fs/File.h"

#include <cstdint>

class KxFile : public KxObject {
    KX_DECLARE_CLASS(KxFile, KxObject)
public:
    enum : uint32_t {
        MODE_READABLE = 1,
        MODE_WRITABLE = 2,
        MODE_SECTOR = 4,
        MODE_READ = 1,
        MODE_WRITE = 2,
        MODE_READ_WRITE = 3,
        MODE_SECTOR_READ = 5,
        // Known only to the shared open with extended modes (the medal-game layer's file).
        MODE_OPEN_ALWAYS = 8,
        MODE_WRITE_ALWAYS = 8,
        MODE_READ_WRITE_ALWAYS = 9,
    };
    enum : uint32_t { ORIGIN_BEGIN = 1, ORIGIN_CURRENT = 2, ORIGIN_END = 3 };
    static constexpr uint32_t kSectorSize = 2048;
    static constexpr uint32_t kNameSize = 260;

    class FileInfo;

    explicit KxFile(const char* path = nullptr, uint32_t mode = MODE_READ);
    ~KxFile() override;

    virtual bool open(const char* path, uint32_t mode);
    virtual void close();
    virtual uint32_t read(void* buffer, uint32_t count);
    virtual uint32_t readAsync(void* buffer, uint32_t count);
    virtual void waitAsync();
    virtual uint32_t write(const void* buffer, uint32_t count);
    virtual uint32_t seek(int32_t distance, uint32_t origin);
    virtual uint32_t tell();
    virtual uint32_t getSize();
    virtual bool setSize(uint32_t length);
    virtual bool isReadable() { return (mMode & MODE_READABLE) != 0; }
    virtual bool isWritable() { return (mMode & MODE_WRITABLE) != 0; }
    virtual bool isSectorMode() { return (mMode & MODE_SECTOR) != 0; }

    // The open behind open(): with extended set, the open-always modes 8
    // and 9 are known too, a name of kNameSize characters or more is
    // refused, and a refused open returns false (the reason in the last
    // error) where open() ends the program.
    bool openWith(const char* path, uint32_t mode, bool extended);
    // The system's buffers of the open file to disk; false when closed or refused.
    bool flush();
    // Ends the program as a refused read or write does.
    [[noreturn]] void failWith(uint32_t code) { fail(code); }

    uint32_t getMode() const { return mMode; }
    bool isOpen() const { return mHandle != nullptr; }
    const char* getName() const { return mName; }
    bool isReadPending() const { return mOverlapped.event != 0; }

private:
    // An overlapped read of whole sectors, or of one sector into the sector
    // buffer, waited for in alertable sleeps.
    void readSectorsNow(void* dest, uint32_t offset, uint32_t count);
    void startRead(void* dest, uint32_t offset, uint32_t count);
    void readSectorIntoBuffer(uint32_t sectorStart);
    // Waits in alertable sleeps until the pending read's completion has run.
    void waitForPendingRead();
    // The two sector-mode reads start alike: once the read in flight is
    // done, the count is clamped to the rest of the file, and the part in
    // a partly covered first sector is copied through the sector buffer.
    uint32_t clampSectorRead(uint32_t count);
    bool readLeadingSector(uint8_t*& dst, uint32_t& cur, uint32_t count);
    [[noreturn]] void fail(uint32_t code);

    plat::File* mHandle = nullptr;   // null when closed
    uint32_t mMode = 0;
    uint32_t mSize = 0;
    uint32_t mPosition = 0;
    char mName[kNameSize] = {};
    plat::Overlapped mOverlapped;   // its event word is the read-pending flag
    uint32_t mReadThread = 0;       // the thread that issued the pending read
    uint8_t* mpSectorBuffer = nullptr;
    KxAllocator* mpSectorAllocator = nullptr;   // the one the buffer came from
};

class KxFile::FileInfo : public KxObject {
    KX_DECLARE_CLASS(FileInfo, KxObject)
public:
    // Engine attribute bits of mAttr.
    enum : uint32_t {
        ATTR_DIRECTORY = 0x01,
        ATTR_ARCHIVE = 0x02,
        ATTR_HIDDEN = 0x04,
        ATTR_NORMAL = 0x08,
        ATTR_READONLY = 0x10,
        ATTR_SYSTEM = 0x20,
    };

    FileInfo() = default;
    ~FileInfo() override;

    void createPropertyList(KxPropertyList* list) override;

    // With a pattern: starts a new search; with null: the next entry.
    bool find(const char* pattern);
    // "Folder" for a directory, else the text after the first dot of the
    // name ("" when there is none or the name starts with it).
    const char* getType() const;

    KxString mName;
    uint64_t mSize = 0;
    uint32_t mAttr = 0;
    KxTime mCreation;
    KxTime mLastAccess;
    KxTime mLastWrite;

private:
    void fill(const plat::FindData& data);
    void closeSearch();

    plat::FindHandle* mSearch = nullptr;   // null when no search is open
};

bool fileExists(const char* path);
bool createDirectory(const char* path);
// Creates the missing directories of the path's directory part (the last
// component is a file name); true when that directory exists afterwards.
bool createDirectoryTree(const char* path);
bool deleteFile(const char* path);
bool moveFile(const char* from, const char* to);
bool copyFile(const char* from, const char* to);
// Changes the current directory and keeps the path as the base of
// makeAbsolutePath; false when the directory could not be changed.
bool setBaseDirectory(const char* path);
