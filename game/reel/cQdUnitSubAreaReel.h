// One station's reel game, as far as the main area drives it so far: the
// factories for a fresh and a restored game with the normal or fever mode,
// bet steps, a handed result shown for a fixed time, the jackpot
// announcement, and the round status published to the main area every
// frame. The presentation itself, and every win, come with the reel game.
#pragma once
#include "game/hardware/QdBackupImage.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cstdint>

class cQdUnitSubAreaReel : public cQdUnitSubAreaBase {
    KX_DECLARE_CLASS(cQdUnitSubAreaReel, cQdUnitSubAreaBase)
public:
    static constexpr uint32_t kStateSize = 48;
    static constexpr int32_t kFlowNew = -2;
    static constexpr int32_t kFlowIdle = -1;
    static constexpr int32_t kFlowResult = 0;
    static constexpr int32_t kFlowClose = 149;     // round decided, stored
    static constexpr int32_t kFlowAnnounce = 160;  // the jackpot announcement
    static constexpr uint32_t kPresentFrames = 60;
    static constexpr uint32_t kCloseFrames = 15;
    static constexpr uint32_t kAnnounceFrames = 60;

    cQdUnitSubAreaReel() = default;
    cQdUnitSubAreaReel(int32_t station, const uint8_t* state);

    // A fresh game: reels at random rows, nothing shown yet. Null without memory.
    static cQdUnitSubAreaReel* create(int32_t station);
    // The game of a stored state record (48 bytes). Null without memory.
    static cQdUnitSubAreaReel* createFromState(int32_t station, const uint8_t* state);

    // The start raises the station's demand for its music layer, the
    // clean-up lowers it again.
    void start() override;
    void cleanup() override;
    void saveState(uint8_t* bytes) override;
    void runMain() override;
    bool canRun() override;

    // One bet step more on the reel's bet display (at most five).
    void raiseBet();
    // Starts showing the result; the copy is kept.
    void applyGameResult(const QdGameResult& result, bool autoBet);
    // When idle, shows the jackpot of the kind (0 or 1); false otherwise.
    bool startJpAnnounce(int32_t kind);
    // -1 idle, 148 round finished, 178 busy.
    int32_t getStatus() const;
    void packResume();

    int32_t m_iVariant = 0;   // 0 normal, 1 fever: set by the area
    uint8_t m_bVariant = 0;
    int32_t m_iFlowNo = kFlowNew;
    int32_t m_iBetLineNum = 0;
    int32_t m_iReelPos[3] = {};
    int32_t m_iJpAnnounceKind = 0;
    uint8_t m_bAutoFlag = 0;
    uint8_t mResultShown = 0;   // the handed result has been shown
    uint32_t mFlowFrames = 0;
    uint8_t m_State[kStateSize] = {};
    QdGameResult mResult = {};   // the handed result's copy

private:
    void publish();
};
