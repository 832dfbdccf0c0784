// What the two party areas share: the conductor of a party game. It owns
// the game's shared units, leads the four stations' party sub-areas
// through introduction, title, instructions, count-down, game and result
// by numbered commands, waiting each time for every station that takes
// part, excludes a station that becomes blocked, ends the game early when
// nobody is left, records each station's result and corrects the payout
// pool. Its whole resume state is its fresh flag. The two areas differ in
// numbers and in their shared units (cQdAreaPtJump, cQdAreaPtShooting).
#pragma once
#include "game/shell/cQdAreaBase.h"

#include <cstdint>

struct QdPartyCommand;

class QdPartyArea : public cQdAreaBase {
    // A shared body, not a registered class: its kinds register under cQdAreaBase.
    using Super = cQdAreaBase;
public:
    // The numbers that tell the two games apart.
    struct Numbers {
        uint32_t areaCode;
        uint32_t stationCode;
        uint32_t bankRow;
        int32_t streams[2];
        int32_t firstCommand;   // the introduction's command
        float poolK, poolM;
        bool centreTexture;     // the centre is drawn into its texture
    };
    // 1: the party has not yet begun on every station; 0: it has, and a
    // resumed party goes straight to the result; 2: the results are
    // recorded, and a resumed party records nothing more.
    enum Fresh : uint8_t { FRESH_BEGUN = 0, FRESH_NEW = 1, FRESH_RECORDED = 2 };
    enum Phase : int32_t { PHASE_INTRO = 1, PHASE_TITLE, PHASE_RULES, PHASE_READY, PHASE_GAME, PHASE_RESULT };
    static constexpr const char* kMusic = "Sound\\BGM\\BGM_PARTY\\bgm_party";
    static constexpr uint32_t kPartyTakes = 7;
    static constexpr uint32_t kSharedLine = 10;
    static constexpr uint32_t kBgLine = 8;

    explicit QdPartyArea(const Numbers& numbers);
    // The party area an area is, or null (it is not a registered class).
    static QdPartyArea* of(cQdAreaBase* area);

    bool loadPackage() override;
    void start() override;
    void restoreState(const uint8_t* bytes) override;
    void initState() override;
    void saveState(uint8_t* bytes) override;
    bool requestAreaChange(uint32_t) override { return true; }
    void prepare() override;
    void endMain() override;
    void cleanup() override;
    void mainHook() override;

    // How much the pool falls at the end of a party game (all in single
    // precision): the keys at their medal values and the medals won, less
    // the bets at the payout rate and the game's constant share.
    static float poolDrop(uint32_t keyA, uint32_t keyB, uint32_t win, uint32_t bet, uint8_t ratePercent, float k,
                          float m);
    // The command of a phase in this game.
    int32_t commandOf(int32_t phase) const { return phase + mNumbers.firstCommand - 1; }
    // The station's party sub-area, read through its station line: null
    // when the line holds none (or another kind).
    cQdUnitSubAreaBase* partySubArea(uint32_t station) const;
    bool takesPart(uint32_t station);

    Numbers mNumbers;
    uint8_t mFresh = FRESH_NEW;
    cQdUnitSubAreaBase* mOtherSubArea[kStations] = {};   // scratch of the main phase's start
    uint8_t mPartyStation[kStations] = {};   // the station's line held a party sub-area then
    uint8_t mStarted[kStations] = {};
    uint16_t mBetSum = 0;
    uint16_t mWinSum = 0;
    uint16_t mKeyASum = 0;
    uint16_t mKeyBSum = 0;
    uint8_t mGameRunning = 0;
    uint8_t mResultTaken[kStations] = {};
    uint8_t mMusicLoaded = 0;

protected:
    // ---- the game's own parts ----
    virtual bool isPartySubArea(const cQdUnitSubAreaBase* sub) const = 0;
    virtual QdPartyCommand* partyCommand(cQdUnitSubAreaBase* sub) const = 0;
    virtual int32_t progressOf(cQdUnitSubAreaBase* sub) const = 0;
    virtual void createSharedUnits() = 0;
    // True once the shared units report ready (and are set up for the game).
    virtual bool sharedUnitsReady() = 0;
    virtual void beginGame() = 0;
    virtual uint16_t* exclusionMask() = 0;
    virtual uint8_t* centreFinished() = 0;
    virtual bool playersRemain() = 0;
    virtual void requestSharedFinish() = 0;
    virtual bool sharedUnitsFinished() = 0;
    virtual void killSharedUnits() = 0;
    // Keeps what the station's sub-area counted, once, while it lives.
    virtual void takeResult(uint32_t station, cQdUnitSubAreaBase* sub) = 0;
    // Records the kept result (game log, history) and adds it to the sums.
    virtual void recordResult(uint32_t station) = 0;

    void storeAreaState();
    // Tracked by the area and on its move line; deleted (null) when either fails.
    cUnit* addSharedUnit(cUnit* unit, uint32_t line);
    template <class T>
    T* addShared(T* unit, uint32_t line) {
        return static_cast<T*>(addSharedUnit(unit, line));
    }

private:
    void statePrepareWait();
    void stateIntroStart();   // "導入開始"
    void stateIntroEnd();     // "導入終了"
    void stateTitleStart();   // "タイトル開始"
    void stateTitleEnd();     // "タイトル終了"
    void stateRulesStart();   // "説明開始"
    void stateRulesEnd();     // "説明終了"
    void stateCountStart();   // "カウントダウン開始"
    void stateCountEnd();     // "カウントダウン終了"
    void stateGameStart();    // "ゲーム開始"
    void stateGameEnd();      // "ゲーム終了"
    void stateResultStart();  // "結果開始"
    void stateResultEnd();    // "結果終了"
    void stateLeaveStart();   // "エリア移行開始"
    void stateLeave();        // "エリア終了"
    void stateCleanupWait();

    void startedCheck();
    void send(int32_t phase);
    bool waitFor(int32_t phase);
    void takeFinishedResults(bool all);
    void setPillarLamps(int32_t value);
};
