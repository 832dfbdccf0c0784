// The cabinet's message log: errors and events of the centre and the four
// stations and free-text system lines, kept in "d:\qd7\messagelog.dat"
// across power cuts. Records added during a frame are appended to the file
// at the unit's move; the newest of each station, of the centre and of the
// system stay in memory for the operator's viewers.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxArray.h"
#include "engine/core/KxString.h"

#include <cstdint>

class cHvtFile;

// The file layout, little-endian and packed.
namespace hvtlog {
constexpr char kMagic[] = "HVT-LOGv004";   // 11 bytes in the file, no zero
constexpr uint32_t kMagicSize = 11;
constexpr uint32_t kCountAt = 11;
constexpr uint32_t kCreatedAt = 16;
constexpr uint32_t kNewestAt = 24;
constexpr uint32_t kHeaderSize = 33;
constexpr uint8_t kHeaderEnd = 0x09;
constexpr uint32_t kRecordSize = 52;
constexpr uint32_t kTextAt = 12;
constexpr uint32_t kTextSize = 40;
// Every text byte of a record is stored XOR this key.
constexpr uint8_t kTextKey = 0x6B;
} // namespace hvtlog

class cHvtUnitMessageLog : public cUnit {
    KX_DECLARE_CLASS(cHvtUnitMessageLog, cUnit)
public:
    static constexpr const char* kDefaultPath = "d:\\qd7\\messagelog.dat";
    static constexpr uint32_t kStations = 4;
    static constexpr uint32_t kPendingCapacity = 50;
    static constexpr uint32_t kOtherLimit = 100;
    static constexpr uint32_t kStationLimit = 100;
    static constexpr uint32_t kSystemLimit = 200;
    static constexpr uint32_t kKindCentre = 10;
    static constexpr uint32_t kKindStation = 20;   // + station 0-3
    static constexpr uint32_t kSystemSubCode = 99;

    class LogRecord : public KxObject {
    public:
        uint32_t mCode = 0;
        uint32_t mSubCode = 0;
        uint32_t mKind = 0;
        int64_t mTime = 0;
        char mText[hvtlog::kTextSize + 1] = {};
    };

    // The type record's instance: no path, no reserved capacities.
    cHvtUnitMessageLog();
    explicit cHvtUnitMessageLog(const char* path);
    ~cHvtUnitMessageLog() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override { load(); }
    void move() override { save(); }

    // Index of the new record among the pending ones. Takes no lock.
    uint32_t addRecord(uint32_t code, uint32_t subCode, const char* text, uint32_t kind, int64_t time);
    void load();
    void save();
    void clear();

    // List index of the n-th distinct record of the kind, newest first;
    // the list's length when there are fewer.
    uint32_t findRecord(uint32_t kind, uint32_t n) const;
    uint32_t getRecordCode(uint32_t n, uint32_t kind) const;
    uint32_t getRecordSubCode(uint32_t n, uint32_t kind) const;
    int64_t getRecordTime(uint32_t n, uint32_t kind) const;
    const char* getRecordText(uint32_t n, uint32_t kind) const;
    int64_t getSystemRecordTime(uint32_t n) const;

    const KxArray& listOfKind(uint32_t kind) const;

    cHvtFile* mpFile = nullptr;
    uint32_t mRecordCount = 0;
    KxString mPath;
    KxArray mPendingRecords;
    KxArray mOtherList;
    KxArray mStationList[kStations];
    uint32_t mHiddenCount[kStations] = {};
    KxArray mSystemList;

private:
    void createFile();
    void fileRecord(LogRecord* record);
    const LogRecord* designated(uint32_t n, uint32_t kind) const;
    [[noreturn]] void failOpen(uint32_t code);
};
