// The base of every station sub-area: the mini-program on one station's
// screen inside an area (the reel game, the chance games, the demo, ...).
// It runs a phase machine with Japanese state labels and hands the screen
// over with the station's wipe through phase flags that the area reads and
// two permission bits that the area sets. Its resumable state lives in its
// station's block of the current area record.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxArray.h"
#include "engine/core/KxString.h"
#include "platform/base/Sync.h"

#include <cstdint>

class cQdUnitSubAreaBase : public cUnit {
    KX_DECLARE_CLASS(cQdUnitSubAreaBase, cUnit)
public:
    enum : uint8_t {
        PHASE_READY = 0x01,          // ready to open
        PHASE_CLOSING = 0x02,
        PHASE_MAIN_RUNNING = 0x04,
        PHASE_MAIN_ENDED = 0x08,
        PHASE_OPEN_ALLOWED = 0x10,   // set by the area
        PHASE_CLOSE_ALLOWED = 0x20,  // set by the area
        PHASE_FINISHED = 0x40,
    };
    enum : uint8_t { PENDING_FUNC = 0x1, PENDING_LABEL = 0x2 };
    static constexpr uint32_t kTrackedCapacity = 500;
    static constexpr uint32_t kOwnedCapacity = 200;
    static constexpr uint32_t kSubAreaLine = 9;

    using StateFunc = void (cQdUnitSubAreaBase::*)();

    // The records' reduced body: no station, no lists' capacity, no state.
    cQdUnitSubAreaBase();
    explicit cQdUnitSubAreaBase(int32_t station);
    ~cQdUnitSubAreaBase() override;

    void createPropertyList(KxPropertyList* list) override;
    void move() override { step(); }

    // Writes the resumable state into the station block's 59 state bytes.
    virtual void saveState(uint8_t* bytes) = 0;
    // State "準備開始"; the base ends preparation at once.
    virtual void prepare();
    // State "メイン処理開始"; the base ends the main phase at once.
    virtual void runMain();
    // State "後始末開始"; the base ends the clean-up at once.
    virtual void cleanup();
    virtual void wipeOpenHook() {}
    virtual void wipeCloseHook() {}
    // False stops the state function for the frame (asked in the main phase).
    virtual bool canRun() { return true; }
    virtual void mainHook() {}

    void step();
    // Schedules func (null: none) for the next step; a null label keeps the
    // scheduled one.
    void setState(StateFunc func, const char* label);
    template <class T>
    void setState(void (T::*func)(), const char* label) {
        setState(static_cast<StateFunc>(func), label);
    }
    void setStateLabel(const char* label);

    bool appendUnitLocked(KxArray* list, cUnit* unit);
    // Tracked units are forgotten when the sub-area ends, owned ones killed.
    bool addUnit(cUnit* unit, uint32_t line);
    bool addOwnedUnit(cUnit* unit, uint32_t line);
    // Writes the state while the main phase runs; false otherwise.
    bool storeToResumeRecord();
    bool isCreatedInBackup() const;
    // The station's block (kStationBlockSize bytes) in the
    // current area record; null without one.
    uint8_t* resumeBlock() const;

    bool hasPhase(uint8_t flags) const { return (mPhaseFlags & flags) == flags; }
    StateFunc getStateFunc() const { return mStateFunc; }
    const char* getStateLabel() const { return mStateLabel.c_str(); }

    KxArray mTrackedUnits;
    KxArray mOwnedUnits;
    plat::CriticalSection mLock;
    uint8_t mRunEnabled = 1;
    int32_t mStation = 0;
    uint8_t mPhaseFlags = 0;
    uint8_t mFinishRequest = 0;
    uint8_t mLeaveRequest = 0;
    uint8_t mPending = 0;
    StateFunc mStateFunc = nullptr;
    StateFunc mNextStateFunc = nullptr;
    uint32_t mRunCount = 0;
    KxString mStateLabel;
    KxString mNextStateLabel;
    uint8_t mMainPhase = 0;

protected:
    // The base's states; derived sub-areas schedule them by these names.
    void stateBegin();         // "事前準備"
    void stateReady();         // "準備完了"
    void stateWipeOpenStart(); // "ワイプオープン開始"
    void stateWipeOpenDone();  // "ワイプオープン完了"
    void stateMainEnd();       // "メイン処理終了" (or the caller's label)
    void stateWipeCloseStart();// "ワイプクローズ開始"
    void stateWipeCloseDone(); // "ワイプクローズ完了"
    void stateCleanupDone();   // "後始末完了"
    void stateFinish();        // "事後処理"
    void stateWaitEnd();       // "終了待ち"
};

// The view bit of a station's screen: 4, 8, 16, 32 for stations 0-3, 512
// for any other value.
uint32_t stationBitMask(int32_t station);
