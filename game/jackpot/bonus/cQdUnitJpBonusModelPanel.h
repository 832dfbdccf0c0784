// A flip panel of the bonus wheel and its back face. What it holds
// (mContent: -1 no panel, 0 nothing, 1 a prize) is also the part it shows
// after its flip. Its prize, from the running event's bonus result of the
// panel: a key of kind 0 or 1, or a medal value. Actions: 1 flip in, 2
// timed reveal, 3 send its key, 4 the hit spin, which empties it.
#pragma once
#include "engine/model/uModel.h"
#include "game/jackpot/bonus/QdJpBonusModel.h"

class cQdUnitJpBonusModelKey;
class cQdUnitJpBonusGuiItemMedal;
class cQdUnitJpBonusGuiPanelObj;

class cQdUnitJpBonusModelPanel : public uModel, public QdJpBonusControl {
    KX_DECLARE_CLASS(cQdUnitJpBonusModelPanel, uModel)
public:
    explicit cQdUnitJpBonusModelPanel(int32_t station = 0, int32_t index = 0);
    void start() override;
    void move() override;
    void kill() override;
    virtual KxDTI* getParentDTI() { return &uModel::DTI; }

    // Gives the panel its prize; true when it is a key.
    bool prepareContent(int32_t hasPrize, int32_t level, int32_t number);
    bool requestAction(int32_t n);
    void reveal(bool fromTimer);
    void hit(const vector3& position);
    // Medals of a prize kind (0 for keys and kinds without a prize).
    static int32_t prizeMedals(int32_t kind);
    // A key prize: a key made, or, on a panel never prepared, a prize
    // without medals.
    bool holdsKey() const { return mContent == 1 && mMedalValue == 0 && (mKey || !mPrepared); }
    void freeze();

    uModel* mBack = nullptr;
    cQdUnitJpBonusModelKey* mKey = nullptr;
    cQdUnitJpBonusGuiItemMedal* mMedalGui = nullptr;
    cQdUnitJpBonusGuiPanelObj* mPanelGui = nullptr;
    int32_t mIndex = 0;
    int32_t mContent = -1;
    uint8_t mRevealed = 0;
    int32_t mMedalValue = 0;
    int32_t mKeyKind = 0;
    float mSpinTime = 0.0f;
    float mTimer = 0.0f;
    float mFlipAngle = 0.0f;
    uint8_t mPrepared = 0;

private:
    void flipEffect();
    void hitEffect(const vector3& position);
    void popMedals();
    void stepFlipIn();
    void stepSendKey();
    void stepHitSpin();
};
