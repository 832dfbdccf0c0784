// The balloon chance game on one station's screen (sub-area code 7): the
// character climbs into the cannon, the player turns it within 20 seconds
// and fires once; every balloon the flight touches pays its medals, all
// paid together with phase 7. The block is stored at phase 1 and phase 7;
// a cut before the payment replays the same layout from the intro.
#pragma once
#include "game/chance/QdBalloonRules.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cstdint>

class cQdModelChanceBalloonPlayer;
class cQdUnitChanceBalloonBalloonManager;
class cQdUnitChanceGuiExplanation;
class cQdUnitSatelliteManager;
class uScheduler;
struct KxRandom;

class cQdUnitSubAreaChanceBalloon : public cQdUnitSubAreaBase {
    KX_DECLARE_CLASS(cQdUnitSubAreaChanceBalloon, cQdUnitSubAreaBase)
public:
    static constexpr int32_t kTimeLimit = 20;
    enum Schedule : int32_t { BACKGROUND = 0, LIGHT = 1, CAMERA = 2, INTRO_CAMERA = 3 };

    cQdUnitSubAreaChanceBalloon() = default;
    cQdUnitSubAreaChanceBalloon(int32_t station, const chballoon::Resume& block);
    static cQdUnitSubAreaChanceBalloon* create(int32_t station) { return new cQdUnitSubAreaChanceBalloon(station, {}); }
    static cQdUnitSubAreaChanceBalloon* restore(const uint8_t* block, int32_t station);

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void saveState(uint8_t* bytes) override { mBlock.write(bytes); }
    void prepare() override;
    void runMain() override;
    void cleanup() override;
    void wipeOpenHook() override { mainHook(); }
    void wipeCloseHook() override { mainHook(); }
    bool canRun() override;
    void mainHook() override;

    void awardMedals();

    chballoon::Resume mBlock;
    uScheduler* mpSchedules[4] = {};
    cQdModelChanceBalloonPlayer* mpPlayer = nullptr;
    cQdUnitChanceBalloonBalloonManager* mpManager = nullptr;
    cQdUnitChanceGuiExplanation* mpExplanation = nullptr;
    uint32_t mExplanationStep = 0;
    uint8_t mBlocked = 0, mForcedEndDone = 0, mLaunchPromptShown = 0;
    uint32_t mMedals = 0, mOnes = 0, mTwos = 0;
    float mWait = 0.0f;
    uint32_t mBeeps = 0;
    uint8_t mTimerActive = 0, mLaunchEnabled = 0;
    uint8_t mCameraSet = 0, mLightsSet = 0, mTitleShown = 0, mFinishShown = 0;
    // The debug page's values, one set for every station; no game reads them.
    struct DebugValues {
        bool stop = false, setPosition = false, same = false, blank = false;
        uint32_t tilt = 0, pattern = 1;
        bool alternate = false, swap = false;
    };
    static DebugValues sDebug;
    // The generator the layout is drawn from (the game's own unless a test gives one).
    KxRandom* mpRandom = nullptr;

private:
    cQdUnitSatelliteManager* manager() const;
    void setPhase(uint32_t phase, bool store);
    void stopTimerDisplay();
    void lamps(int32_t start, int32_t bet);
    void prompt(int32_t kind);
    float frameSeconds() const;

    void stateInit();         // "初期化処理"
    void stateIntro();        // "導入演出"
    void stateExplain();
    void stateCountdown();    // "カウントダウン"
    void stateStart();        // "スタート"
    void stateAim();          // "大砲角度変更"
    void stateFired();        // "発射！！"
    void stateNotFired();     // "発射せず"
    void stateResult();       // "結果表示"
    void statePay();
    void stateAwaitEnd();     // "終了待ち"
    void stateEnding();
};
