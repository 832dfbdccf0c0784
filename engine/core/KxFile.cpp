/*
 * Gives files two read paths over the platform layer. In plain modes the system keeps the position
 * and each call goes straight to it; sector mode keeps its own position and size and issues
 * overlapped reads from 2048-byte boundaries, with one sector buffer for partly covered sectors.
 * openWith sets up handle, name and buffer, and close waits for an outstanding read before giving
 * them up. A read left running by readAsync must be waited for on the thread that issued it.
 * Directory searches and path helpers follow at the end.
 */
#include "engine/core/KxFile.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxFatal.h"
#include "engine/core/KxPath.h"
#include "engine/core/KxPropertyList.h"
#include "platform/base/Thread.h"
#include "platform/base/Time.h"
#include "platform/fs/PathMap.h"

#include <cstring>

KX_IMPLEMENT_CLASS(KxFile, KxObject)
KX_IMPLEMENT_CLASS_FLAGS(KxFile::FileInfo, KxObject, "KxFile::FileInfo", 0)

namespace {

constexpr uint32_t kSectorMask = KxFile::kSectorSize - 1;

// The completion clears the pending flag; status and count stay in the record.
void onReadDone(uint32_t, uint32_t, plat::Overlapped* ov) { ov->event = 0; }

// Copies text into a fixed field, cut before a double-byte character that
// would not fit whole.
void copyBounded(char* dest, size_t destSize, const char* text) {
    size_t n = 0;
    while (text[n]) {
        const size_t c = plat::sjisCharLength(text + n);
        // The >= keeps one byte for the terminator: with a 260-byte field and n at 258, a
        // double-byte character stops the copy, and the text ends after 258 bytes.
        if (n + c >= destSize) break;
        n += c;
    }
    std::memcpy(dest, text, n);
    dest[n] = 0;
}

uint32_t clampToU32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

int64_t toEngineTime(int64_t utcSeconds) {
    plat::LocalTime lt;
    if (!plat::toLocalTime(utcSeconds, &lt)) return 0;
    // The local time counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    return makeTime(lt.year + 1900, lt.month + 1, lt.day, lt.hour, lt.minute, lt.second);
}

const char* fileInfoType(void* owner, uint32_t) { return static_cast<KxFile::FileInfo*>(owner)->getType(); }

} // namespace

// ---- KxFile ----

KxFile::KxFile(const char* path, uint32_t mode) {
    if (path) open(path, mode);
}

KxFile::~KxFile() { close(); }

// Takes the name from mName, so it must still be set when an operation is refused.
void KxFile::fail(uint32_t code) { raiseFatalError("Failed open file. %s %d\n", mName, static_cast<int>(code)); }

bool KxFile::open(const char* path, uint32_t mode) {
    // Returns only on success, since fail doesn't come back; callers that want to handle a refusal
    // use openWith with extended set.
    if (!openWith(path, mode, false)) fail(plat::getLastError());
    return true;
}

bool KxFile::openWith(const char* path, uint32_t mode, bool extended) {
    // An object can be reopened without an explicit close. This also empties mName, so path must
    // not be this object's own getName().
    close();
    if (!path) path = "";
    if (extended && std::strlen(path) >= kNameSize) {
        plat::setLastError(plat::kErrorFilenameTooLong);   // the name would not fit: no handle
        return false;
    }
    if (mode & MODE_SECTOR) {
        KxPathParts parts;
        makeAbsolutePath(&parts, path);
        uint32_t bytesPerSector = 0;
        // Disks with sectors larger than the buffer fall back to plain reading: MODE_SECTOR_READ,
        // 5, becomes 1, which is MODE_READ. If the sector size can't be found out, sector mode
        // stays.
        if (plat::getDiskSectorSize(parts.directory, &bytesPerSector) && bytesPerSector > kSectorSize)
            mode &= ~MODE_SECTOR;
    }
    uint32_t access = 0;
    uint32_t share = plat::kShareNone;
    // Zero marks a mode that no case below accepts; createFile is then never called.
    uint32_t creation = 0;
    uint32_t flags = plat::kFileAttributeNormalFlag;
    switch (mode) {
    case MODE_READ: access = plat::kGenericRead; share = plat::kShareRead; creation = plat::kOpenExisting; break;
    case MODE_WRITE: access = plat::kGenericWrite; creation = plat::kCreateAlways; break;
    case MODE_READ_WRITE: access = plat::kGenericRead | plat::kGenericWrite; creation = plat::kCreateAlways; break;
    case MODE_SECTOR_READ:
        access = plat::kGenericRead;
        share = plat::kShareRead;
        creation = plat::kOpenExisting;
        flags |= plat::kFileFlagOverlapped;
        break;
    case MODE_WRITE_ALWAYS:
        // Without extended, creation stays 0 and the mode is refused as an invalid parameter.
        if (extended) access = plat::kGenericWrite, creation = plat::kOpenAlways;
        break;
    case MODE_READ_WRITE_ALWAYS:
        if (extended) access = plat::kGenericRead | plat::kGenericWrite, creation = plat::kOpenAlways;
        break;
    default: break;
    }
    copyBounded(mName, sizeof mName, path);
    if (creation) mHandle = plat::createFile(path, access, share, creation, flags);
    else plat::setLastError(plat::kErrorInvalidParameter);   // no handle for other modes; the code says why
    if (!mHandle) {
        // The plain open keeps the name here because its caller, open, still prints it through
        // fail.
        if (extended) mName[0] = 0;
        return false;
    }
    mMode = mode;
    mSize = 0;
    mPosition = 0;
    if (mode & MODE_SECTOR) {
        uint64_t size = 0;
        if (!plat::getFileSize(mHandle, &size)) fail(plat::getLastError());
        // The size is taken once, at opening, and bounds each later sector read. Positions are
        // 32-bit, so a larger file counts as 0xFFFFFFFF bytes.
        mSize = clampToU32(size);
        // Given back to the same allocator, even if the table changes meanwhile.
        mpSectorAllocator = kxGetAllocator(kTemporaryCategory);
        mpSectorBuffer = mpSectorAllocator ? static_cast<uint8_t*>(mpSectorAllocator->alloc(kSectorSize, 16)) : nullptr;
        if (!mpSectorBuffer) fail(plat::kErrorNotEnoughMemory);
    }
    return true;
}

bool KxFile::flush() { return mHandle && plat::flushFileBuffers(mHandle); }

void KxFile::close() {
    if (mHandle) {
        // A read still outstanding would land in freed memory.
        waitForPendingRead();
        plat::closeFile(mHandle);
        mHandle = nullptr;
    }
    if (mpSectorBuffer) {
        mpSectorAllocator->free(mpSectorBuffer);
        mpSectorBuffer = nullptr;
        mpSectorAllocator = nullptr;
    }
    mMode = 0;
    mSize = 0;
    mPosition = 0;
    mName[0] = 0;
}

void KxFile::startRead(void* dest, uint32_t offset, uint32_t count) {
    // mOverlapped serves one read at a time, so callers make sure that the previous one has
    // finished before they come here.
    mOverlapped.offset = offset;
    mOverlapped.event = 1;
    mReadThread = plat::currentThreadId();
    if (!plat::readFileEx(mHandle, dest, count, &mOverlapped, &onReadDone)) {
        // No completion will run for a refused request, so a wait on a flag left at 1 would never
        // end.
        mOverlapped.event = 0;
        fail(plat::getLastError());
    }
}

void KxFile::waitForPendingRead() {
    if (!mOverlapped.event) return;
    // The completion runs only in the issuing thread's alertable waits: any
    // other thread, also once the issuer has ended, would wait for ever.
    if (plat::currentThreadId() != mReadThread)
        raiseFatalError("Failed wait file. %s: its read is pending on another thread\n", mName);
    while (mOverlapped.event) plat::sleepEx(plat::kSleepInfinite, true);
}

void KxFile::waitAsync() {
    if (!(mMode & MODE_SECTOR)) return;
    waitForPendingRead();
    const uint32_t status = mOverlapped.status;
    // Reaching the end of the file is no error here: the last sector is requested with its full
    // 2048 bytes although the file may stop earlier.
    if (status && status != plat::kErrorHandleEof) {
        mOverlapped.status = 0;
        fail(status);
    }
}

void KxFile::readSectorsNow(void* dest, uint32_t offset, uint32_t count) {
    startRead(dest, offset, count);
    waitAsync();
}

// Fills the sector buffer and waits for it. In a 5000-byte file the sector at 4096 delivers 904
// bytes, and the other 1144 are zeroed.
void KxFile::readSectorIntoBuffer(uint32_t sectorStart) {
    readSectorsNow(mpSectorBuffer, sectorStart, kSectorSize);
    // The last sector of the file is short: no stale bytes of an earlier one.
    const uint32_t got = mOverlapped.bytes < kSectorSize ? mOverlapped.bytes : kSectorSize;
    if (got < kSectorSize) std::memset(mpSectorBuffer + got, 0, kSectorSize - got);
}

uint32_t KxFile::clampSectorRead(uint32_t count) {
    // Overlapped record and sector buffer are shared by the object's reads, so an earlier
    // readAsync must finish before either is used again.
    waitAsync();
    // A seek from the beginning may have put the position past the end; without this test the
    // subtraction below would wrap. With size 5000 and position 4500, a request for 1000 bytes
    // becomes 500.
    if (mPosition >= mSize) return 0;
    return count > mSize - mPosition ? mSize - mPosition : count;
}

// True when the read ends in that first sector; else dst and cur move past
// the part copied.
bool KxFile::readLeadingSector(uint8_t*& dst, uint32_t& cur, uint32_t count) {
    // A position on a sector boundary has no leading part. Otherwise, for cur 5000 and count 2000,
    // start is 4096 and offset 904: 1144 bytes are copied, and cur moves on to 6144 for the rest.
    if (!(cur & kSectorMask)) return false;
    const uint32_t start = cur & ~kSectorMask;
    const uint32_t offset = cur - start;
    readSectorIntoBuffer(start);
    if (count <= kSectorSize - offset) {
        std::memcpy(dst, mpSectorBuffer + offset, count);
        return true;
    }
    std::memcpy(dst, mpSectorBuffer + offset, kSectorSize - offset);
    dst += kSectorSize - offset;
    cur = start + kSectorSize;
    return false;
}

// In sector mode the request is split into a leading part, whole sectors and a tail. From position
// 1000 with count 6000, end is 7000: 1048 bytes come from the first sector, 4096 bytes are read as
// whole sectors from 2048 to 6144, and the last 856 come through the buffer.
uint32_t KxFile::read(void* buffer, uint32_t count) {
    if (count && !buffer) fail(plat::kErrorInvalidParameter);
    if (!(mMode & MODE_SECTOR)) {
        uint32_t done = 0;
        if (!plat::readFile(mHandle, buffer, count, &done)) fail(plat::getLastError());
        return done;
    }
    count = clampSectorRead(count);
    if (count == 0) return 0;
    uint8_t* dst = static_cast<uint8_t*>(buffer);
    uint32_t cur = mPosition;
    const uint32_t end = mPosition + count;   // at most the size: no overflow
    if (readLeadingSector(dst, cur, count)) {
        mPosition += count;
        return count;
    }
    const uint32_t wholeEnd = end & ~kSectorMask;
    if (wholeEnd > cur) {
        // Only a destination on a 4-byte boundary is read into directly. The leading part can
        // shift it: from position 1001 dst moves by 1047 bytes, so an aligned caller buffer ends
        // in the sector-by-sector copy.
        if ((reinterpret_cast<uintptr_t>(dst) & 3) == 0) {
            readSectorsNow(dst, cur, wholeEnd - cur);
        } else {
            for (uint32_t s = cur; s < wholeEnd; s += kSectorSize) {
                readSectorIntoBuffer(s);
                std::memcpy(dst + (s - cur), mpSectorBuffer, kSectorSize);
            }
        }
        dst += wholeEnd - cur;
        cur = wholeEnd;
    }
    // What remains is less than a sector and starts on a boundary, so it is copied from the front
    // of the sector buffer.
    if (end > cur) {
        readSectorIntoBuffer(cur);
        std::memcpy(dst, mpSectorBuffer, end - cur);
    }
    mPosition += count;
    return count;
}

// Splits the request as read does, but leaves the whole sectors in flight. The returned count
// includes bytes that may not have arrived yet, so the buffer must stay alive and untouched until
// waitAsync, the next sector read or close has waited.
uint32_t KxFile::readAsync(void* buffer, uint32_t count) {
    if (!(mMode & MODE_SECTOR)) return read(buffer, count);
    if (count && !buffer) fail(plat::kErrorInvalidParameter);
    count = clampSectorRead(count);
    if (count == 0) return 0;
    uint8_t* dst = static_cast<uint8_t*>(buffer);
    uint32_t cur = mPosition;
    const uint32_t end = mPosition + count;
    if (readLeadingSector(dst, cur, count)) {
        mPosition += count;
        return count;
    }
    const uint32_t wholeEnd = end & ~kSectorMask;
    // The tail goes before the whole sectors: it waits for its own read and uses the same
    // overlapped record, which must be free again for the read that stays pending.
    if (end > wholeEnd) {
        readSectorIntoBuffer(wholeEnd);
        std::memcpy(dst + (wholeEnd - cur), mpSectorBuffer, end - wholeEnd);
    }
    if (wholeEnd > cur) startRead(dst, cur, wholeEnd - cur);   // waited for by waitAsync or the next read
    // The position moves on at once, so a following read continues behind the pending part.
    mPosition += count;
    return count;
}

uint32_t KxFile::write(const void* buffer, uint32_t count) {
    if (count && !buffer) fail(plat::kErrorInvalidParameter);
    uint32_t done = 0;
    if (!plat::writeFile(mHandle, buffer, count, &done)) fail(plat::getLastError());
    return done;
}

// In sector mode this only moves mPosition, and the next read uses it; a pending read isn't
// disturbed because its offset was fixed when it was issued.
uint32_t KxFile::seek(int32_t distance, uint32_t origin) {
    if (mMode & MODE_SECTOR) {
        int64_t p;
        switch (origin) {
        // Not clamped to the size: a read from beyond the end returns 0. The cast turns a negative
        // distance into an offset of 2 GB or more.
        case ORIGIN_BEGIN: mPosition = static_cast<uint32_t>(distance); return mPosition;
        case ORIGIN_CURRENT:
            p = static_cast<int64_t>(mPosition) + distance;
            // Clamped to the size; a step back past the start stops at 0.
            if (p > static_cast<int64_t>(mSize)) p = mSize;
            if (p < 0) p = 0;
            mPosition = static_cast<uint32_t>(p);
            return mPosition;
        case ORIGIN_END:
            // Here the distance counts back from the end: 100 in a 5000-byte file gives 4900, and
            // a distance of the whole size or more gives 0. A negative one lands past the end.
            if (static_cast<int64_t>(distance) >= static_cast<int64_t>(mSize)) p = 0;
            else p = static_cast<int64_t>(mSize) - distance;
            mPosition = clampToU32(static_cast<uint64_t>(p));
            return mPosition;
        default: return 0;
        }
    }
    if (origin < ORIGIN_BEGIN || origin > ORIGIN_END) return 0;
    uint64_t position = 0;
    // The engine's origins 1 to 3 become 0 to 2 for the system, and the distance is passed on with
    // its sign unchanged.
    if (!plat::setFilePointer(mHandle, distance, origin - 1, &position)) return 0xFFFFFFFFu;   // as the system reports it
    return clampToU32(position);
}

uint32_t KxFile::tell() {
    if (mMode & MODE_SECTOR) return mPosition;
    return seek(0, ORIGIN_CURRENT);
}

uint32_t KxFile::getSize() {
    if (mMode & MODE_SECTOR) return mSize;
    uint64_t size = 0;
    if (!plat::getFileSize(mHandle, &size)) return 0xFFFFFFFFu;
    return clampToU32(size);
}

// The end of the file is set at the file pointer, so the pointer is moved to length and afterwards
// put back where it was, also when setting the end is refused.
bool KxFile::setSize(uint32_t length) {
    uint64_t position = 0;
    if (!plat::setFilePointer(mHandle, 0, plat::kFileCurrent, &position)) return false;
    if (!plat::setFilePointer(mHandle, length, plat::kFileBegin, nullptr)) return false;
    const bool ok = plat::setEndOfFile(mHandle);
    plat::setFilePointer(mHandle, static_cast<int64_t>(position), plat::kFileBegin, nullptr);
    return ok;
}

// ---- KxFile::FileInfo ----

KxFile::FileInfo::~FileInfo() { closeSearch(); }

void KxFile::FileInfo::closeSearch() {
    if (mSearch) plat::findClose(mSearch);
    mSearch = nullptr;
}

void KxFile::FileInfo::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_STRING, "mName", &mName, 0);
    list->addField(this, PT_U64, "mSize", &mSize, 0);
    list->addField(this, PT_U32, "mAttr", &mAttr, 0);
    // Worked out by getType from mAttr and mName on request, so it has a getter and no setter.
    list->addAccessor(this, PT_CSTRING, "Type", &fileInfoType, nullptr, PF_READONLY);
    list->addField(this, PT_TIME, "mCreation", &mCreation, 0);
    list->addField(this, PT_TIME, "mLastAccess", &mLastAccess, 0);
    list->addField(this, PT_TIME, "mLastWrite", &mLastWrite, 0);
}

// Each success overwrites the fields with one entry; on false they keep their previous values.
// Null without an open search is simply false.
bool KxFile::FileInfo::find(const char* pattern) {
    plat::FindData data;
    if (pattern) {
        closeSearch();
        mSearch = plat::findFirstFile(pattern, &data);
        if (!mSearch) return false;
    } else {
        if (!mSearch) return false;
        if (!plat::findNextFile(mSearch, &data)) {
            // Closing at the end of the search makes further calls with null return false without
            // asking the system again.
            closeSearch();
            return false;
        }
    }
    fill(data);
    return true;
}

void KxFile::FileInfo::fill(const plat::FindData& d) {
    mName = d.name;
    mSize = d.size;
    uint32_t a = 0;
    if (d.attributes & plat::kAttributeDirectory) a |= ATTR_DIRECTORY;
    if (d.attributes & plat::kAttributeArchive) a |= ATTR_ARCHIVE;
    if (d.attributes & plat::kAttributeHidden) a |= ATTR_HIDDEN;
    if (d.attributes & plat::kAttributeNormal) a |= ATTR_NORMAL;
    if (d.attributes & plat::kAttributeReadOnly) a |= ATTR_READONLY;
    if (d.attributes & plat::kAttributeSystem) a |= ATTR_SYSTEM;
    mAttr = a;
    mCreation.value = toEngineTime(d.creationTime);
    mLastAccess.value = toEngineTime(d.lastAccessTime);
    mLastWrite.value = toEngineTime(d.lastWriteTime);
}

const char* KxFile::FileInfo::getType() const {
    // The directory bit wins over any dot in the name.
    if (mAttr & ATTR_DIRECTORY) return "Folder";
    const char* name = mName.c_str();
    if (name[0] == '.') return kxEmptyText;
    // Stops at the first dot, so "a.tar.gz" gives "tar.gz". The result points into mName and holds
    // only until that string changes.
    for (const char* p = name; *p; p += plat::sjisCharLength(p))
        if (*p == '.') return p + 1;
    return kxEmptyText;
}

// ---- free functions ----

bool fileExists(const char* path) { return plat::getFileAttributes(path) != plat::kInvalidFileAttributes; }

bool createDirectory(const char* path) { return plat::createDirectory(path); }

// Tries the whole directory first and cuts components until one can be created, then starts again.
// If only a exists of a\b\c, the first try is refused, a\b is created, and the restart creates
// a\b\c. The loop ends when each remaining prefix is refused and work is empty.
bool createDirectoryTree(const char* path) {
    if (!path) return false;
    KxPathParts parts;
    makeAbsolutePath(&parts, path);
    const char* whole = parts.directory;
    if (!whole[0]) return true;   // a bare name: its directory is the drive's root
    char work[sizeof parts.directory];
    std::memcpy(work, whole, sizeof work);
    while (work[0]) {
        if (plat::createDirectory(work)) {
            std::memcpy(work, whole, sizeof work);   // start again from the whole path
            continue;
        }
        // Cut the last component; the backslash is never a second byte here.
        char* lastSep = nullptr;
        for (char* p = work; *p; p += plat::sjisCharLength(p))
            if (*p == '\\') lastSep = p;
        if (lastSep) *lastSep = 0;
        else work[0] = 0;
    }
    // Whether the tree stands now, not "always true".
    const uint32_t attributes = plat::getFileAttributes(whole);
    return attributes != plat::kInvalidFileAttributes && (attributes & plat::kAttributeDirectory);
}

bool deleteFile(const char* path) { return plat::deleteFile(path); }

bool moveFile(const char* from, const char* to) { return plat::moveFile(from, to); }

bool copyFile(const char* from, const char* to) { return plat::copyFile(from, to, false); }

bool setBaseDirectory(const char* path) {
    if (!path) return false;
    const bool ok = plat::setCurrentDirectory(path);
    // The base text is replaced even when the system refuses the directory, so a false result
    // doesn't mean that the old base is still in force.
    setBaseDirectoryText(path);
    return ok;
}
