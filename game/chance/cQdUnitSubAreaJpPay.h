// The JP pay-out on one station's screen (sub-area code 6): a JP won in a
// jackpot area is handed out as treasure boxes and coin showers the
// character can catch, a run of eight red coins may bring a key worth a
// JP step, every medal is counted one a second onto the score and the sum
// is credited once at the end. The block is stored at every change, so a
// cut or a kill replays the show from its counters and pays nothing
// twice; an early stop pays at once what the show would have paid.
#pragma once
#include "game/chance/QdJpPayBlock.h"
#include "game/chance/QdJpPayLook.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cstdint>

class cQdModelJpPayPlayer;
class cQdUnitJpPayFireworks;
class cQdModelJpPayKey;
class cQdGuiJpPayInstruction;
class cQdUnitJpPayObjectBase;
class cQdModelJpPayCoin;
class cQdUnitSatelliteManager;
struct KxRandom;
class uEffect;
class uScheduler;

class cQdUnitSubAreaJpPay : public cQdUnitSubAreaBase {
    KX_DECLARE_CLASS(cQdUnitSubAreaJpPay, cQdUnitSubAreaBase)
public:
    static constexpr uint32_t kCode = 6;
    static constexpr uint32_t kObjects = 8;
    static constexpr uint32_t kCoins = 120;
    static constexpr uint32_t kLampSteps = 56;
    static constexpr uint32_t kBgmLayer = 4;

    cQdUnitSubAreaJpPay() = default;
    cQdUnitSubAreaJpPay(int32_t station, const QdJpPayBlock& block);
    ~cQdUnitSubAreaJpPay() override;

    static cQdUnitSubAreaJpPay* create(int32_t station);
    static cQdUnitSubAreaJpPay* restore(const uint8_t* block, int32_t station);
    // The pay-out sub-area of the running area's line of the station.
    static cQdUnitSubAreaJpPay* ofStation(int32_t station);
    // The lamp pattern's step: bit 0 the start lamp, bit 1 the BET lamp.
    static uint32_t lampStep(uint32_t step);
    // One frame of the pattern: the step's lamps when its 0.2 s are over
    // (a station in test mode keeps its lamps).
    static void tickLamps(float& time, uint32_t& step, cQdUnitSatelliteManager* manager);

    void start() override;
    void sync() override;
    void saveState(uint8_t* bytes) override;
    void prepare() override;
    void runMain() override;
    void cleanup() override;
    void wipeOpenHook() override;
    void wipeCloseHook() override;
    bool canRun() override;
    void mainHook() override;

    void countCoin();
    void countRedCoin();
    void addPending(uint32_t medals);
    bool playBlocked() const { return mPlayBlocked != 0; }
    uint32_t jpKind() const { return mJpKind; }

    QdJpPayBlock mBlock;
    uint32_t mJpKind = 0;
    cQdModelJpPayPlayer* mPlayer = nullptr;
    cQdUnitJpPayFireworks* mFireworks = nullptr;
    cQdModelJpPayKey* mKey = nullptr;
    cQdGuiJpPayInstruction* mInstruction = nullptr;
    uEffect* mConfetti = nullptr;
    uint8_t mPlayBlocked = 0;
    uint8_t mCrediting = 0;
    float mStateTime = 0.0f;
    float mCreditAccumulator = 0.0f;
    float mNextSpawnTime = 0.0f;
    cQdUnitJpPayObjectBase* mObjects[kObjects] = {};
    uint32_t mObjectCount = 0;
    cQdModelJpPayCoin* mCoins[kCoins] = {};
    uint32_t mCoinCount = 0;
    uint32_t mLaneMask = 0;
    float mLampTime = 0.0f;
    uint32_t mLampStep = kLampSteps;
    // The generator the spawns draw from (the game's own unless a test
    // gives one).
    KxRandom* mpRandom = nullptr;
    uint8_t mChanged = 0;
    // The stage: its background and light schedules, bound in turn while
    // the sub-area prepares; the pay and medal windows.
    uScheduler* mpBgSchedule = nullptr;
    uScheduler* mpLightSchedule = nullptr;
    uint32_t mBindStep = 0;
    uint32_t mSearches = 0;
    QdJpPayWindow mPayGui;
    QdJpPayWindow mMedalGui;

private:
    bool bindStage();
    cQdUnitSatelliteManager* manager() const;
    void store();
    void lamps();
    void lampsOff();
    void endMain();
    void spawn();
    void endOfShow();
    void credit();
    void awardStep();

    void stateIntro();          // "導入演出"
    void stateIntroWait();      // "導入演出終了待ち"
    void stateExplain();        // "ゲーム説明"
    void stateExplainWait();    // "ゲーム説明終了待ち"
    void stateShow();           // "払い出し演出"
    void stateFanfare();
    void stateResultWait();
    void stateNoticeClose();
    void stateResultNotice();   // "結果演出"
    void stateCredit();
    void stateKeyBonus();
    void stateKeyNoticeWait();
    void stateStepAward();
    void stateFinish();
};
