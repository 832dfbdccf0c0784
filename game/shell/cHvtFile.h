// The medal-game layer's file: the engine's file with a flush, the two
// open-always modes (8 write, 9 read and write) and an open that reports a
// refusal instead of ending the program. Reads and writes the system
// refuses end the program, as the engine's do.
#pragma once
#include "engine/core/KxFile.h"

class cHvtFile : public KxObject {
    KX_DECLARE_CLASS(cHvtFile, KxObject)
public:
    enum : uint32_t {
        MODE_READ = 1,
        MODE_WRITE = 2,
        MODE_READ_WRITE = 3,
        MODE_SECTOR_READ = 5,
        MODE_WRITE_ALWAYS = 8,
        MODE_READ_WRITE_ALWAYS = 9,
    };
    enum : uint32_t { ORIGIN_BEGIN = 1, ORIGIN_CURRENT = 2, ORIGIN_END = 3 };

    class cHvtFileInfo;

    cHvtFile() = default;
    ~cHvtFile() override = default;   // the engine file closes itself

    virtual bool open(const char* path, uint32_t mode) { return mFile.openWith(path, mode, true); }
    virtual void close() { mFile.close(); }
    virtual bool flush() { return mFile.flush(); }
    virtual uint32_t read(void* buffer, uint32_t count) { return mFile.read(buffer, count); }
    virtual uint32_t readAsync(void* buffer, uint32_t count) { return mFile.readAsync(buffer, count); }
    virtual void waitAsync() { mFile.waitAsync(); }
    virtual uint32_t write(const void* buffer, uint32_t count) { return mFile.write(buffer, count); }
    virtual uint32_t seek(int32_t distance, uint32_t origin) { return mFile.seek(distance, origin); }
    virtual uint32_t tell() { return mFile.tell(); }
    virtual uint32_t getSize() { return mFile.getSize(); }
    virtual bool setSize(uint32_t length) { return mFile.setSize(length); }
    virtual bool isReadable() { return (mFile.getMode() & 1) != 0; }
    virtual bool isWritable() { return (mFile.getMode() & (2 | 8)) != 0; }
    virtual bool isSectorMode() { return (mFile.getMode() & 4) != 0; }

    bool isOpen() const { return mFile.isOpen(); }
    const char* getName() const { return mFile.getName(); }
    uint32_t getMode() const { return mFile.getMode(); }
    // Ends the program with the refused-access message for this file.
    [[noreturn]] void fail(uint32_t code) { mFile.failWith(code); }

private:
    KxFile mFile;   // the engine's file holds the handle, mode, size, position, name and buffers
};

// The layer's directory-search record: the engine's, under the layer's name.
class cHvtFile::cHvtFileInfo : public KxFile::FileInfo {
    KX_DECLARE_CLASS(cHvtFileInfo, KxFile::FileInfo)
public:
    cHvtFileInfo() = default;
};
