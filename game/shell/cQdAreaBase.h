// The base of every game area (the main area, the jackpot and party
// areas) and cQdAreaGame, the entry every game area is listed under.
//
// An area runs its own phase machine with Japanese state labels (restore,
// prepare, start the stations, open the wipes, main phase, close the
// wipes, clean up, choose the next area) and four station lines that
// start, show, end and replace each station's sub-area with the station
// wipes. Its state and its stations' sub-areas are kept in the current
// area record of the backup's resume record.
#pragma once
#include "engine/app/cArea.h"
#include "engine/core/KxArray.h"
#include "engine/core/KxString.h"

#include <cstdint>

class cUnit;
class cQdUnitSubAreaBase;

class cQdAreaGame : public cArea {
    KX_DECLARE_CLASS(cQdAreaGame, cArea)
public:
    cQdAreaGame() = default;
    void createPropertyList(KxPropertyList* list) override;
};

class cQdAreaBase : public cArea {
    KX_DECLARE_CLASS(cQdAreaBase, cArea)
public:
    static constexpr uint32_t kStations = 4;
    static constexpr uint32_t kTrackedCapacity = 500;
    static constexpr uint32_t kOwnedCapacity = 200;
    enum : uint8_t { PENDING_FUNC = 0x1, PENDING_LABEL = 0x2 };

    using StateFunc = void (cQdAreaBase::*)();
    using StationFunc = void (cQdAreaBase::*)(uint32_t station);

    cQdAreaBase();
    ~cQdAreaBase() override;

    void createPropertyList(KxPropertyList* list) override;
    bool loadPackage() override;
    void move() override { step(); }
    void finish() override;
    KxDTI* getParentAreaDTI() override { return &cQdAreaGame::DTI; }

    // True makes the area's end save its state once more.
    virtual bool cycleDisplayMode() { return false; }
    virtual void restoreState(const uint8_t* bytes) = 0;
    virtual void initState() = 0;
    virtual void saveState(uint8_t* bytes) = 0;
    virtual void prepareHook() {}
    virtual void finishHook() {}
    virtual void wipeOpenHook() {}
    virtual void wipeCloseHook() {}
    virtual cQdUnitSubAreaBase* createSubArea(uint32_t station, uint32_t code) = 0;
    virtual cQdUnitSubAreaBase* restoreSubArea(uint32_t station, uint32_t code, const uint8_t* bytes) = 0;
    virtual bool requestAreaChange(uint32_t code) = 0;
    // State "準備開始"; the base ends preparation at once.
    virtual void prepare();
    // State "メイン処理開始", the main phase; the base ends it at once.
    virtual void endMain();
    // State "後始末開始"; the base ends the clean-up at once.
    virtual void cleanup();
    // False pauses the state function and the station lines (main phase only).
    virtual bool canRun() { return true; }
    virtual void mainHook() {}

    // Called first by the concrete area's start.
    void beginPrepare();
    void step();
    // A null func stops; a null label keeps the scheduled one.
    void setState(StateFunc func, const char* label);
    template <class T>
    void setState(void (T::*func)(), const char* label) {
        setState(static_cast<StateFunc>(func), label);
    }
    void setStateLabel(const char* label);
    void setStationState(StationFunc func, uint32_t station, const char* label);
    template <class T>
    void setStationState(void (T::*func)(uint32_t), uint32_t station, const char* label) {
        setStationState(static_cast<StationFunc>(func), station, label);
    }

    bool appendUnitLocked(KxArray* list, cUnit* unit);
    // The current area record in the backup image; null without one.
    static uint8_t* getAreaRecord();
    bool storeToResumeRecord();
    void interruptForJpPay(uint32_t station);
    bool isStationWipeBusy(uint32_t station) const;
    bool chooseStationNext(uint32_t code, uint32_t station);

    StateFunc getStateFunc() const { return mStateFunc; }
    const char* getStateLabel() const { return mStateLabel.c_str(); }
    StationFunc getStationFunc(uint32_t s) const { return s < kStations ? mStationFunc[s] : nullptr; }
    const char* getStationLabel(uint32_t s) const { return s < kStations ? mStationLabel[s].c_str() : ""; }

    uint8_t mRunEnabled = 1;
    uint8_t mPending = 0;
    StateFunc mStateFunc = nullptr;
    StateFunc mNextStateFunc = nullptr;
    uint32_t mRunCount = 0;
    KxString mStateLabel;
    KxString mNextStateLabel;
    uint8_t mStationPending[kStations] = {};
    StationFunc mStationFunc[kStations] = {};
    StationFunc mStationNextFunc[kStations] = {};
    uint32_t mStationRunCount[kStations] = {};
    KxString mStationLabel[kStations];
    KxString mStationNextLabel[kStations];
    KxArray mTrackedUnits;
    KxArray mOwnedUnits;
    plat::CriticalSection mLock;
    KxDTI* mpNextAreaDTI = nullptr;
    uint32_t mAreaCode = 0;
    uint32_t mNextAreaCode = 0;
    uint8_t mPushOnLeave = 0;
    uint8_t mOutsideMain = 1;
    uint8_t mEndRequest = 0;
    uint8_t mSwitchRequest = 0;
    uint8_t mWipeOpenReady[kStations] = {};
    uint8_t mWipeOpenAllowed[kStations] = {};
    uint8_t mWipeCloseReady[kStations] = {};
    uint8_t mWipeCloseAllowed[kStations] = {};
    cQdUnitSubAreaBase* mSubArea[kStations] = {};
    uint32_t mSubAreaCode[kStations] = {};
    uint32_t mNextSubAreaCode[kStations] = {};
    rArchive* mpPackage = nullptr;
    uint8_t mMainPhase = 0;
    uint8_t mCenterOnly = 0;
    uint8_t mSpare = 0;

protected:
    // The area's states, in their order.
    void stateBegin();           // "事前準備"
    void statePrepared();        // "準備完了"
    void stateRestoreSubAreas(); // "サブエリア情報復元"
    void stateStartSubAreas();   // "サブエリア起動"
    void stateWaitSubOpen();     // "サブエリアワイプオープン待ち"
    void stateWipeOpenStart();   // "ワイプオープン開始"
    void stateWipeOpenDone();    // "ワイプオープン完了"
    void stateMainEnd();         // "メイン処理終了"
    void stateWaitSubClose();    // "サブエリアワイプクローズ待ち"
    void stateWipeCloseStart();  // "ワイプクローズ開始"
    void stateWipeCloseDone();   // "ワイプクローズ完了"
    void stateCleanupDone();     // "後始末完了"
    void finishArea();           // "事後処理"
    void stateWaitEnd();         // "終了待ち"
    // The jackpot areas' shared end state: every station's sub-area is
    // asked to end, and the main phase ends ("メイン処理完了").
    void endStationsAndMain();

    // A station line's functions.
    void lineStart(uint32_t s);   // "サブエリアを起動する"
    void lineOpen1(uint32_t s);   // "ワイプを開く"
    void lineOpen2(uint32_t s);
    void lineOpen3(uint32_t s);
    void lineRun(uint32_t s);     // "ゲーム実行"
    void lineClose1(uint32_t s);  // "ワイプを閉じる"
    void lineClose2(uint32_t s);
    void lineEnd(uint32_t s);     // "サブエリアを終了する"

private:
    bool allSubAreas(uint8_t phase) const;
    bool allStationWipes(bool busy) const;
};
