// The jackpot station's lottery inside the jackpot lottery area. The
// outcome was drawn at registration (kind, action, result); this sub-area
// turns it into the presentation in step with the area's phases, awards
// the jackpot or pays the consolation, records the result and corrects the
// station's payout pool. Its counts are kept in a 24-byte block of the
// station's sub-area block.
#pragma once
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cstdint>

class cQdUnitJpLotRoulette;
class cQdUnitJpLotAnnounce;
class cQdUnitJpCmnMes;
class cQdGuiJpCmnWaitMes;
class cQdGuiJpLotTitle;
class cQdGuiJpLotInstruction;
class cQdGuiJpLotResult;
class cQdUnitJpLotGuiPaymentMedal;

// The outcome of an action: roulette phase 5's slow turns and miss flag,
// then what follows (none, the miss creep, or the second chance).
struct QdJpLotOutcome {
    enum Path : int32_t { HIT, MISS, SECOND_HIT, SECOND_MISS };
    Path path;
    int32_t turns;
    uint8_t miss;
    int32_t creep;   // phase 6's parameter on a miss
    // Outside 0-11 (no registration draws one) result 0 plays row 0,
    // any other row 1, so the lottery still ends.
    static QdJpLotOutcome of(int32_t action, int32_t result);
};

class cQdUnitSubAreaJpLot : public cQdUnitSubAreaBase {
    KX_DECLARE_CLASS(cQdUnitSubAreaJpLot, cQdUnitSubAreaBase)
public:
    static constexpr uint32_t kBlockSize = 24;

    cQdUnitSubAreaJpLot() = default;
    cQdUnitSubAreaJpLot(int32_t station, int32_t kind, int32_t action, int32_t result);

    static cQdUnitSubAreaJpLot* createFresh(int32_t station, int32_t kind, int32_t action, int32_t result,
                                            uint8_t fresh);
    static cQdUnitSubAreaJpLot* createFromBlock(const uint8_t* block, int32_t station, int32_t areaPhase);
    // The consolation of a result 1-3 (0 for a won one).
    static uint16_t consolation(int32_t result);
    // The pool after the lottery, single precision: pool - (paid - spent x r
    // - (55.5 - 48.3 x r)), the counts taken as 16-bit values.
    static float poolAfter(float pool, uint32_t paid, uint32_t spent, uint8_t ratePercent);

    void start() override;
    void saveState(uint8_t* bytes) override;
    void prepare() override;
    void runMain() override;
    void cleanup() override;

    void applyPhase(int32_t phase);
    void recordResult();
    void interrupt();
    // The payment window pays: the credit, the result's records, phase 7
    // of the lottery and of the area, all in this frame; once.
    bool payConsolation(uint16_t amount);
    // A shot of the battle took a medal: counted and stored in its frame,
    // so that a cut never loses it from the lottery's records.
    void countShot();

    cQdUnitJpLotRoulette* mpRoulette = nullptr;
    cQdUnitJpLotAnnounce* mpAnnounce = nullptr;
    cQdUnitJpCmnMes* mpCmnMes = nullptr;
    cQdGuiJpCmnWaitMes* mpWaitMes = nullptr;
    cQdGuiJpLotTitle* mpTitleGui = nullptr;
    cQdGuiJpLotInstruction* mpInstructionGui = nullptr;
    cQdGuiJpLotResult* mpResultGui = nullptr;
    cQdUnitJpLotGuiPaymentMedal* mpPaymentGui = nullptr;
    int32_t m_nJpType = 0;
    int32_t m_nLotAction = 1;
    int32_t m_nLotResult = 1;
    int32_t m_nMedalsSpent = 0;
    int32_t m_nPayingHits = 0;
    int32_t m_nMedalsPaid = 0;
    uint8_t m_bFresh = 1;
    uint16_t m_nAmount = 0;
    int32_t m_nAreaPhase = 0;
    uint8_t m_bPhaseBusy = 0;
    uint8_t m_bResultDecided = 0;
    uint8_t m_bAborted = 0;
    uint8_t m_bEndWait = 0;
    uint8_t mPaidConsolation = 0;
    uint8_t mFromBlock = 0;   // restored: the block's counts go on

private:
    void statePrepare();
    void statePrepareWait();
    void stateIntroStart();    // "導入開始"
    void stateIntroEnd();      // "導入終了"
    void stateTitleStart();    // "タイトル開始"
    void stateTitleEnd();      // "タイトル終了"
    void stateRulesStart();    // "説明開始"
    void stateRulesEnd();      // "説明終了"
    void stateReadyStart();    // "準備開始"
    void stateReadyEnd();      // "準備終了"
    void statePhase2();        // "フェーズ２"
    void statePhase3Hit();     // "フェーズ３あたり"
    void statePhase3Miss();    // "フェーズ３はずれ"
    void statePhase4();        // "フェーズ４共通"
    void statePhase4Hit();     // "フェーズ４あたり"
    void statePhase4Miss();    // "フェーズ４はずれ"
    void stateAfterHit();
    void stateAfterMiss();
    void statePhaseEnd();      // "フェーズ終了"
    void stateResultStart();   // "結果開始"
    void statePayment();
    void stateResultEnd();     // "結果終了"
    void stateEndWait();       // "終了待機"
    void stateAborted();       // "中断"

    void createResult();
    void afterResult(int32_t phase, int32_t fadeCount);
    void allStationsSe(int32_t no) const;
    void copyDecided();
    int32_t mSubStep = 0;
};
