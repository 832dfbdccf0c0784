/*
 * Appends records to one binary log file and keeps the latest in memory lists. addRecord only
 * queues a record; save, run by each move, encodes the queue, writes it behind the counted records
 * and passes every record on to fileRecord, which picks its list and drops the oldest at the
 * limit. load, run by start, checks the header, trims the file to whole counted records and fills
 * the same lists through fileRecord. mRecordCount ties both together, as it gives the place in the
 * file of the next record. The getters search the lists and never touch the file.
 */
#include "game/shell/cHvtUnitMessageLog.h"

#include "engine/core/KxFatal.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxTime.h"
#include "game/shell/cHvtFile.h"
#include "game/shell/cHvtUnitError.h"
#include "platform/fs/File.h"
#include "platform/fs/PathMap.h"

#include <cstring>

KX_IMPLEMENT_CLASS(cHvtUnitMessageLog, cUnit)

using namespace hvtlog;

namespace {

int64_t nowSeconds() {
    KxTime t;
    t.setNow();
    return t.value;
}

void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void putS64(uint8_t* p, int64_t v) {
    const uint64_t u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
uint32_t getU32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
int64_t getS64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return static_cast<int64_t>(v);
}

// The code keeps 16 bits, low byte first, so 2301 (0x08FD) is stored as FD 08; kind and subcode
// keep 8 bits each. All 40 text bytes are written, the padding zeros too, which the key turns into
// 0x6B.
void encodeRecord(uint8_t* out, const cHvtUnitMessageLog::LogRecord& r) {
    out[0] = static_cast<uint8_t>(r.mKind);
    out[1] = static_cast<uint8_t>(r.mCode);
    out[2] = static_cast<uint8_t>(r.mCode >> 8);
    out[3] = static_cast<uint8_t>(r.mSubCode);
    putS64(out + 4, r.mTime);
    for (uint32_t i = 0; i < kTextSize; ++i) out[kTextAt + i] = static_cast<uint8_t>(r.mText[i]) ^ kTextKey;
}

void decodeRecord(const uint8_t* in, cHvtUnitMessageLog::LogRecord* r) {
    r->mKind = in[0];
    r->mCode = static_cast<uint32_t>(in[1]) | (static_cast<uint32_t>(in[2]) << 8);
    r->mSubCode = in[3];
    r->mTime = getS64(in + 4);
    for (uint32_t i = 0; i < kTextSize; ++i) r->mText[i] = static_cast<char>(in[kTextAt + i] ^ kTextKey);
    // A text of full 40 bytes has no terminator in the file, so it is put back here.
    r->mText[kTextSize] = 0;
}

// The kind and the text play no part, so two records of one event with different texts count as
// the same.
bool sameEvent(const cHvtUnitMessageLog::LogRecord* a, const cHvtUnitMessageLog::LogRecord* b) {
    return a->mCode == b->mCode && a->mSubCode == b->mSubCode && a->mTime == b->mTime;
}

bool isStationKind(uint32_t kind) {
    return kind >= cHvtUnitMessageLog::kKindStation && kind < cHvtUnitMessageLog::kKindStation + cHvtUnitMessageLog::kStations;
}

// Record offsets are computed in 64 bits; a log never grows past what a
// 32-bit seek reaches.
constexpr uint32_t kMaxRecords = (0x7FFFFFFFu - kHeaderSize) / kRecordSize;

} // namespace

cHvtUnitMessageLog::cHvtUnitMessageLog() {
    hvtMakeFixedUnit(this);
    mOtherList.mAutoDelete = true;
    for (KxArray& list : mStationList) list.mAutoDelete = true;
    mSystemList.mAutoDelete = true;
}

cHvtUnitMessageLog::cHvtUnitMessageLog(const char* path) : cHvtUnitMessageLog() {
    mPath = path ? path : kDefaultPath;
    mPendingRecords.setCapacity(kPendingCapacity);
    mOtherList.setCapacity(kOtherLimit);
    for (KxArray& list : mStationList) list.setCapacity(kStationLimit);
    mSystemList.setCapacity(kSystemLimit);
}

cHvtUnitMessageLog::~cHvtUnitMessageLog() {
    if (mpFile) {
        mpFile->close();
        delete mpFile;
        mpFile = nullptr;
    }
    // Pending records belong to no list yet.
    mPendingRecords.deleteAll();
    mOtherList.deleteAll();
    for (KxArray& list : mStationList) list.deleteAll();
    mSystemList.deleteAll();
}

void cHvtUnitMessageLog::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "MessageLog", 6);
    // The count places the next record in the file: shown, never loaded.
    list->addField(this, PT_U32, "ログインデックス", &mRecordCount, PF_READONLY);
    list->addMarker(PT_GROUPEND, nullptr);
}

void cHvtUnitMessageLog::failOpen(uint32_t code) {
    raiseFatalError("Failed open file. %s %d\n", mPath.c_str(), static_cast<int>(code));
}

// Queues a copy of the text, cut after 40 bytes; mText starts zeroed and has 41, so the terminator
// is there, and a null text leaves it empty. The returned index holds only until the next save
// empties the queue; 0xFFFFFFFF reports failure.
uint32_t cHvtUnitMessageLog::addRecord(uint32_t code, uint32_t subCode, const char* text, uint32_t kind, int64_t time) {
    LogRecord* r = new LogRecord;   // the "GLOBAL" allocator
    if (!r) return 0xFFFFFFFFu;
    r->mCode = code;
    r->mSubCode = subCode;
    r->mKind = kind;
    r->mTime = time;
    if (text) {
        size_t n = 0;
        while (n < kTextSize && text[n]) ++n;
        std::memcpy(r->mText, text, n);
    }
    const uint32_t index = mPendingRecords.add(r);
    if (index == 0xFFFFFFFFu) delete r;
    return index;
}

// Takes over the record: it ends in a list or is deleted here, so callers must not use it
// afterwards. The system test comes first, hence code 0 with subcode 99 is a system line whatever
// its kind.
void cHvtUnitMessageLog::fileRecord(LogRecord* r) {
    KxArray* target;
    uint32_t limit;
    if (r->mCode == 0 && r->mSubCode == kSystemSubCode) {
        target = &mSystemList;
        limit = kSystemLimit;
    } else if (isStationKind(r->mKind)) {
        const uint32_t station = r->mKind - kKindStation;
        if (r->mCode >= 2301 && r->mCode <= 2304) {
            ++mHiddenCount[station];   // counted, never listed
            delete r;
            return;
        }
        target = &mStationList[station];
        limit = kStationLimit;
    } else {
        target = &mOtherList;
        limit = kOtherLimit;
    }
    while (target->getLength() >= limit) target->removeAt(0);
    if (target->add(r) == 0xFFFFFFFFu) delete r;
}

void cHvtUnitMessageLog::createFile() {
    if (!mpFile) mpFile = new cHvtFile;
    if (!mpFile) failOpen(plat::kErrorNotEnoughMemory);
    // The folder, one level; one that differs only in letter case is the same folder.
    char directory[KxFile::kNameSize] = {};
    const char* path = mPath.c_str();
    size_t cut = 0;
    // Steps by whole Shift-JIS characters, as the second byte of one can equal a backslash. The
    // default path has its last backslash at index 6, which gives the folder "d:\qd7".
    for (size_t i = 0; path[i]; i += plat::sjisCharLength(path + i))
        if (path[i] == '\\') cut = i;
    if (cut > 0 && cut < sizeof directory) {
        std::memcpy(directory, path, cut);
        createDirectory(directory);   // an existing folder is fine
    }
    if (!mpFile->open(path, cHvtFile::MODE_READ_WRITE_ALWAYS)) failOpen(plat::getLastError());
    mpFile->seek(0, cHvtFile::ORIGIN_BEGIN);
    // The open mode keeps what the file holds, which load depends on, so an old log is cut off
    // here.
    mpFile->setSize(0);
    mRecordCount = 0;
    uint8_t header[kHeaderSize] = {};
    std::memcpy(header, kMagic, kMagicSize);
    putS64(header + kCreatedAt, nowSeconds());
    header[kHeaderSize - 1] = kHeaderEnd;
    mpFile->write(header, kHeaderSize);
    mpFile->flush();
}

void cHvtUnitMessageLog::load() {
    if (!mpFile) mpFile = new cHvtFile;
    if (!mpFile) failOpen(plat::kErrorNotEnoughMemory);
    const char* path = mPath.c_str();
    uint32_t count = 0;
    if (!mpFile->open(path, cHvtFile::MODE_READ)) {
        // Only a missing file is made anew; a file that is there but cannot
        // be opened is never emptied.
        const uint32_t code = plat::getLastError();
        if (code != plat::kErrorFileNotFound && code != plat::kErrorPathNotFound) failOpen(code);
        createFile();
    } else {
        if (!mpFile->open(path, cHvtFile::MODE_READ_WRITE_ALWAYS)) failOpen(plat::getLastError());
        mpFile->seek(0, cHvtFile::ORIGIN_BEGIN);
        uint8_t head[kMagicSize + 4] = {};
        const uint32_t got = mpFile->read(head, sizeof head);
        // A header cut short is no log either.
        if (got != sizeof head || std::memcmp(head, kMagic, kMagicSize) != 0 || mpFile->getSize() < kHeaderSize) {
            createFile();
        } else {
            count = getU32(head + kMagicSize);
            // A cut between the records and the count can leave either
            // behind: only whole records that the count covers are read.
            const uint32_t size = mpFile->getSize();
            // Integer division drops a torn last record: 209 bytes give (209 - 33) / 52 = 3, and a
            // count of 5 is then lowered to 3.
            uint32_t whole = size >= kHeaderSize ? (size - kHeaderSize) / kRecordSize : 0;
            if (size == 0xFFFFFFFFu) whole = 0;
            if (whole > kMaxRecords) whole = kMaxRecords;
            if (count > whole) count = whole;
        }
    }
    mRecordCount = count;
    mpFile->seek(static_cast<int32_t>(kHeaderSize), cHvtFile::ORIGIN_BEGIN);
    uint8_t buffer[kRecordSize * 64];
    // Reads up to 64 records at a time, so 150 come as 64, 64 and 22. They pass through fileRecord
    // oldest first, and the list limits leave the latest ones.
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = count - done < 64 ? count - done : 64;
        const uint32_t got = mpFile->read(buffer, n * kRecordSize) / kRecordSize;
        for (uint32_t i = 0; i < got; ++i) {
            LogRecord* r = new LogRecord;
            // A record without memory is missing from the lists but still counted, so the places
            // in the file stay right.
            if (!r) continue;
            decodeRecord(buffer + i * kRecordSize, r);
            fileRecord(r);
        }
        if (got < n) {   // the file ended early after all
            mRecordCount = done + got;
            break;
        }
        done += n;
    }
    // Bytes past the counted records belong to no record; the next save
    // writes there.
    const uint64_t end = kHeaderSize + uint64_t(mRecordCount) * kRecordSize;
    if (mpFile->getSize() > end) mpFile->setSize(static_cast<uint32_t>(end));
}

void cHvtUnitMessageLog::save() {
    const uint32_t pending = mPendingRecords.getLength();
    // Without an open file the records stay queued for a later move.
    if (pending == 0 || !mpFile || !mpFile->isOpen()) return;
    // The count places the records: a cut before the count was written
    // leaves them beyond it, and the next save writes over them.
    mpFile->seek(static_cast<int32_t>(kHeaderSize + mRecordCount * kRecordSize), cHvtFile::ORIGIN_BEGIN);
    constexpr uint32_t kChunk = 16;
    uint8_t buffer[kChunk * kRecordSize];
    int64_t newest = 0;
    for (uint32_t i = 0; i < pending;) {
        const uint32_t n = pending - i < kChunk ? pending - i : kChunk;
        for (uint32_t k = 0; k < n; ++k)
            encodeRecord(buffer + k * kRecordSize, *static_cast<LogRecord*>(mPendingRecords.getElement(i + k)));
        mpFile->write(buffer, n * kRecordSize);
        // Filing waits until the chunk is written, and the time is read before it, because
        // fileRecord may delete the record.
        for (uint32_t k = 0; k < n; ++k) {
            LogRecord* r = static_cast<LogRecord*>(mPendingRecords.getElement(i + k));
            newest = r->mTime;
            ++mRecordCount;
            fileRecord(r);
        }
        i += n;
    }
    uint8_t word[8];
    putU32(word, mRecordCount);
    mpFile->seek(static_cast<int32_t>(kCountAt), cHvtFile::ORIGIN_BEGIN);
    mpFile->write(word, 4);
    putS64(word, newest);
    mpFile->seek(static_cast<int32_t>(kNewestAt), cHvtFile::ORIGIN_BEGIN);
    mpFile->write(word, 8);
    mpFile->flush();
    mPendingRecords.resize(0);   // its records now belong to the lists
}

// Queued records are kept: createFile sets the count to 0, so the next save writes them as the
// first of the new file.
void cHvtUnitMessageLog::clear() {
    createFile();
    mOtherList.deleteAll();
    for (KxArray& list : mStationList) list.deleteAll();
    mSystemList.deleteAll();
    for (uint32_t& n : mHiddenCount) n = 0;
}

// Kinds other than a station's share mOtherList, so callers still have to compare mKind, as
// findRecord does.
const KxArray& cHvtUnitMessageLog::listOfKind(uint32_t kind) const {
    return isStationKind(kind) ? mStationList[kind - kKindStation] : mOtherList;
}

// Walks from the newest end and counts a run of equal neighbours once. For A, B, B, C of one kind,
// oldest first, n = 0 gives index 3, n = 1 gives 2 and n = 2 gives 0. Records of other kinds are
// passed over without breaking a run; the same event further back, past a different one, counts
// again.
uint32_t cHvtUnitMessageLog::findRecord(uint32_t kind, uint32_t n) const {
    const KxArray& list = listOfKind(kind);
    const uint32_t length = list.getLength();
    const LogRecord* previous = nullptr;
    uint32_t seen = 0;
    for (uint32_t i = length; i-- > 0;) {
        const LogRecord* r = static_cast<const LogRecord*>(list.getElement(i));
        if (!r || r->mKind != kind) continue;
        if (!previous || !sameEvent(previous, r)) {
            if (seen == n) return i;
            ++seen;
        }
        previous = r;
    }
    return length;
}

const cHvtUnitMessageLog::LogRecord* cHvtUnitMessageLog::designated(uint32_t n, uint32_t kind) const {
    // findRecord answers the list's length when there is no such record; the getters then depend
    // on getElement giving null for it.
    return static_cast<const LogRecord*>(listOfKind(kind).getElement(findRecord(kind, n)));
}

uint32_t cHvtUnitMessageLog::getRecordCode(uint32_t n, uint32_t kind) const {
    const LogRecord* r = designated(n, kind);
    return r ? r->mCode : 0;
}

uint32_t cHvtUnitMessageLog::getRecordSubCode(uint32_t n, uint32_t kind) const {
    const LogRecord* r = designated(n, kind);
    return r ? r->mSubCode : 0;
}

int64_t cHvtUnitMessageLog::getRecordTime(uint32_t n, uint32_t kind) const {
    const LogRecord* r = designated(n, kind);
    return r ? r->mTime : 0;
}

// Points into the record itself, so it is good only while the record stays in its list.
const char* cHvtUnitMessageLog::getRecordText(uint32_t n, uint32_t kind) const {
    const LogRecord* r = designated(n, kind);
    return r ? r->mText : nullptr;
}

// Counts back from the newest without merging equal records: with 5 lines, n = 1 reads index 3.
int64_t cHvtUnitMessageLog::getSystemRecordTime(uint32_t n) const {
    const uint32_t length = mSystemList.getLength();
    if (n >= length) return 0;
    return static_cast<const LogRecord*>(mSystemList.getElement(length - 1 - n))->mTime;
}
