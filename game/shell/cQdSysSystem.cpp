/*
 * Keeps the game's single system object, which creates the cabinet's units, hands them to numbered
 * move lines and takes them down again. Other code reaches it through getInstance(), and the free
 * record functions go through it to the resume record inside the backup image. It also writes log
 * lines through the message log unit and answers questions about the stations. The wipe selectors
 * stand apart from this state: they look up an open and close pattern in tables built at compile
 * time.
 */
#include "game/shell/cQdSysSystem.h"

#include "engine/app/rArchive.h"
#include "engine/app/sUnit.h"
#include "engine/collision/KxRandom.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxTime.h"
#include "game/cabinet/cQdUnitCenterManager.h"
#include "game/cabinet/cQdUnitDialog.h"
#include "game/cabinet/cQdUnitError.h"
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/shell/cHvtUnitError.h"
#include "game/shell/cHvtUnitMessageLog.h"
#include "game/shell/cQdUnitInput.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

KX_IMPLEMENT_CLASS(cQdSystemData, KxObject)
KX_IMPLEMENT_CLASS(cQdSysSystem, cSystem)

namespace {

// Set by the first constructor and cleared only by the destructor of that same object.
cQdSysSystem* gInstance = nullptr;

// Takes a unit off its move line and deletes it.
template <class T>
void releaseUnit(T*& unit) {
    // Null is accepted, so the destructor can release units that were never created.
    if (!unit) return;
    // The unit leaves its line before the delete, so that the line is not left pointing at freed
    // memory.
    if (sUnit* manager = IUnit()) manager->removeUnit(unit);
    delete unit;
    unit = nullptr;
}

// Creates a unit through its class's allocator and hands it to its move line.
template <class T, class... Args>
void createUnit(T*& member, uint32_t line, Args... args) {
    // A second call keeps the existing unit, so the create methods can be repeated.
    if (member) return;
    member = new T(args...);
    if (sUnit* manager = IUnit()) manager->addUnit(line, member, nullptr);
}

template <class T>
void releaseArchive(T*& archive) {
    if (archive) archive->release();
    archive = nullptr;
}

// The page is written even for a null unit, which keeps the begin and end markers paired and the
// set of pages the same.
void addPage(KxPropertyList* list, const char* name, KxObject* unit) {
    list->addMarker(PT_PAGEBEGIN, name);
    if (unit) unit->createPropertyList(list);
    list->addMarker(PT_PAGEEND, nullptr);
}

} // namespace

cQdSysSystem* cQdSysSystem::getInstance() { return gInstance; }

// Only the first instance registers itself, creates mpData and seeds the random generator with the
// low 32 bits of the time; a later one leaves at once with mpData untouched.
cQdSysSystem::cQdSysSystem() {
    if (gInstance) return;
    gInstance = this;
    QdStationQuery::setCurrent(this);
    mpData = new cQdSystemData;
    KxTime now;
    now.setNow();
    gRandom.setSeed(static_cast<uint32_t>(now.value));
}

// Units go in the order the cabinet was built to take them down in.
cQdSysSystem::~cQdSysSystem() {
    // Once the log is released its pointer is null, so a logf() call from a later unit's teardown
    // returns without touching it.
    releaseUnit(mpMessageLog);
    releaseUnit(mpBackup);
    releaseUnit(mpIo);
    releaseUnit(mpNet);
    releaseUnit(mpInput);
    releaseUnit(mpSound);
    releaseUnit(mpCenterManager);
    for (cQdUnitSatelliteManager*& m : mpSatelliteManager) releaseUnit(m);
    releaseUnit(mpGameManager);
    releaseUnit(mpDialog);
    releaseUnit(mpScreenDraw);
    delete mpData;
    mpData = nullptr;
    // Archives are released only after the units, so they outlast every unit taken down above.
    releaseArchive(mpArchiveSdl);
    releaseArchive(mpArchiveChr);
    releaseArchive(mpArchiveSound);
    releaseArchive(mpArchiveSc);
    releaseArchive(mpArchiveSystem);
    // A second instance never owned the singleton.
    if (gInstance == this) {
        // Cleared last: while the units are being deleted, getInstance() still returns this
        // object.
        gInstance = nullptr;
        QdStationQuery::setCurrent(nullptr);
    }
}

// Points into the live backup image, so writes through it change the image itself. Null until the
// backup unit and its image exist; the pointer must not be used after the backup unit is released.
uint8_t* gameResumeRecord() {
    cQdSysSystem* system = cQdSysSystem::getInstance();
    if (!system || !system->mpBackup || !system->mpBackup->mpImage) return nullptr;
    return system->mpBackup->mpImage->mBytes + qdimage::kResume;
}

void setAreaRecordCode(uint32_t code) {
    if (uint8_t* r = gameResumeRecord()) setAreaRecordCode(r, code);
}

// False also when there is no record to push to.
bool pushAreaRecord() {
    uint8_t* r = gameResumeRecord();
    return r && pushAreaRecord(r);
}

void popAreaRecord() {
    if (uint8_t* r = gameResumeRecord()) popAreaRecord(r);
}

void cQdSysSystem::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_GROUP, "データ", 6);
    if (mpData) mpData->createPropertyList(list);
    list->addMarker(PT_GROUPEND, nullptr);
    addPage(list, "バックアップ", mpBackup);
    addPage(list, "I/O", mpIo);
    addPage(list, "センター", mpCenterManager);
    static const char* const kStations[kStationCount] = {"サテライト１", "サテライト２", "サテライト３", "サテライト４"};
    for (uint32_t s = 0; s < kStationCount; ++s) addPage(list, kStations[s], mpSatelliteManager[s]);
}

void cQdSysSystem::update() { stepRandom(); }

// Draws and discards one number per update, so later draws also depend on how many updates have
// run.
void cQdSysSystem::stepRandom() { gRandom.next(); }

void cQdSysSystem::createMessageLog() { createUnit(mpMessageLog, 30, cHvtUnitMessageLog::kDefaultPath); }
void cQdSysSystem::createBackup() { createUnit(mpBackup, 31); }
void cQdSysSystem::createIo() { createUnit(mpIo, 1); }
void cQdSysSystem::createNet() { createUnit(mpNet, 2); }
void cQdSysSystem::createInput() { createUnit(mpInput, 0); }
void cQdSysSystem::createSound() { createUnit(mpSound, 2); }
// The centre and satellite managers copy the game manager's statistics
// reference when they are made: it comes first.
void cQdSysSystem::createGameManager() { createUnit(mpGameManager, 3); }
void cQdSysSystem::createCenterManager() { createUnit(mpCenterManager, 4); }
void cQdSysSystem::createDialog() { createUnit(mpDialog, 29); }
void cQdSysSystem::createScreenDraw() { createUnit(mpScreenDraw, 1); }

uCamera* cQdSysSystem::getStationCamera(uint32_t station) const {
    return mpScreenDraw && station <= 3 ? mpScreenDraw->getStationCamera(station) : nullptr;
}
// Stops at the first station that already has its manager.
void cQdSysSystem::createSatelliteManagers() {
    // The index is passed on as the station number. If station 2 alone has a manager, 0 and 1 are
    // created and the loop ends before 3.
    for (uint32_t s = 0; s < kStationCount && !mpSatelliteManager[s]; ++s) createUnit(mpSatelliteManager[s], 5, int32_t(s));
}

void cQdSysSystem::logf(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Cuts the text at 1023 characters plus the terminator. Formatting comes before the lock,
    // which covers only the adding of the record.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (!mpMessageLog) return;
    KxTime now;
    now.setNow();
    cSystemLock lock(this);
    mpMessageLog->addRecord(0, cHvtUnitMessageLog::kSystemSubCode, text, 0, now.value);
}

// Stores the key pointer, not a copy, so the key must live as long as this object; a string
// literal does. Keys are compared by content and fill the slots from the front, so the first empty
// slot proves the key is new. Once all slots are taken, a new key logs nothing.
void cQdSysSystem::logOnce(const char* key, const char* text) {
    for (const char*& k : mLoggedOnce) {
        if (k && std::strcmp(k, key) == 0) return;
        if (!k) {
            k = key;
            // Passed through "%s" so that a percent sign in the text is not read as a format.
            logf("%s", text);
            return;
        }
    }
}

// ---- wipe patterns ----
// Tables of 17 x 17 (open, close) pairs: row = index of the to code,
// column = index of the from code.

namespace {

struct WipePair {
    uint8_t open, close;
};
using WipeTable = WipePair[17][17];

// Maps a sub-area code from 0 to 18 to its table index. Codes 0, 1, 7 to 12 and 18 share index 0.
constexpr uint8_t kSubAreaIndex[19] = {0, 0, 2, 1, 6, 8, 9, 0, 0, 0, 0, 0, 0, 10, 12, 11, 13, 15, 0};

// Starts with (3, 4) in every cell and then overwrites the exceptions. Rows and columns are
// indexes, not codes: row 1, column 8 is the change from code 5 to code 3 and gives (9, 10), while
// the way back, row 8, column 1, gives (11, 12).
constexpr auto kSubAreaTable = [] {
    struct T {
        WipeTable t;
    } r{};
    for (auto& row : r.t)
        for (auto& e : row) e = {3, 4};
    for (uint32_t c : {1u, 3u, 5u}) r.t[0][c] = {6, 4};
    for (uint32_t c : {2u, 4u, 9u}) r.t[0][c] = {5, 4};
    for (uint32_t c : {0u, 4u, 6u, 9u}) r.t[1][c] = {5, 4};
    for (uint32_t c : {5u, 7u}) r.t[1][c] = {6, 4};
    r.t[1][8] = {9, 10};
    r.t[8][1] = {11, 12};
    return r;
}();

constexpr uint8_t kAreaIndex[8] = {0, 0, 10, 12, 14, 15, 16, 0};

// The default is (1, 2), and direction matters: from code 3 to 1 is row 0, column 12 and gives (3,
// 2), but from 1 to 3 is row 12, column 0 and keeps (1, 2).
constexpr auto kAreaTable = [] {
    struct T {
        WipeTable t;
    } r{};
    for (auto& row : r.t)
        for (auto& e : row) e = {1, 2};
    for (uint32_t row : {0u, 1u}) {
        for (uint32_t c : {12u, 13u}) r.t[row][c] = {3, 2};
        for (uint32_t c : {15u, 16u}) r.t[row][c] = {5, 6};
    }
    for (uint32_t c : {10u, 11u}) r.t[14][c] = {3, 2};
    for (uint32_t row : {15u, 16u})
        for (uint32_t c : {0u, 1u}) r.t[row][c] = {5, 6};
    return r;
}();

// Either output pointer may be null when the caller wants only one of the two patterns.
void put(const WipePair& p, uint32_t* open, uint32_t* close) {
    if (open) *open = p.open;
    if (close) *close = p.close;
}

} // namespace

void selectSubAreaWipePatterns(uint32_t from, uint32_t to, uint32_t* open, uint32_t* close) {
    // The index array has 19 entries, so a larger code must be turned away before the lookup; it
    // gets the table's default pair.
    if (from > 18 || to > 18) return put({3, 4}, open, close);
    put(kSubAreaTable.t[kSubAreaIndex[to]][kSubAreaIndex[from]], open, close);
}

void selectJpStepWipePatterns(bool rowFlag, uint32_t from, uint32_t to, uint32_t* open, uint32_t* close) {
    if (from > 18 || to > 18) return put({3, 4}, open, close);
    uint32_t column = kSubAreaIndex[from];
    // The flag moves codes 2 and 4 to columns that kSubAreaIndex never yields. From 4 to 3 the
    // column becomes 7 instead of 6, which gives (6, 4) instead of (5, 4).
    if (rowFlag && from == 2) column = 3;
    if (rowFlag && from == 4) column = 7;
    put(kSubAreaTable.t[kSubAreaIndex[to]][column], open, close);
}

void selectAreaWipePatterns(uint32_t from, uint32_t to, uint32_t* open, uint32_t* close) {
    if (from > 7 || to > 7) return put({1, 2}, open, close);
    put(kAreaTable.t[kAreaIndex[to]][kAreaIndex[from]], open, close);
}

// Also does the range check for the station queries below, which index the array only after it
// returns true.
bool cQdSysSystem::hasSatelliteManager(uint32_t station) const {
    return station < kStationCount && mpSatelliteManager[station] != nullptr;
}

bool cQdSysSystem::isStationTestRunning(uint32_t station) const {
    return hasSatelliteManager(station) && mpSatelliteManager[station]->isTestRunning();
}

bool cQdSysSystem::isStationErrorBlocking(uint32_t station) const {
    // An active centre error blocks every station, so it is tested before the station number is
    // even checked.
    if (mpCenterManager && mpCenterManager->mErrorUnit && mpCenterManager->mErrorUnit->isActive()) return true;
    if (!hasSatelliteManager(station)) return false;
    const cQdUnitErrorSatellite* e = mpSatelliteManager[station]->mErrorUnit;
    // A station is also blocked while its error unit reports the switch off, even with no active
    // error.
    return e && (e->isActive() || e->isSwitchOff());
}
