// The enemy a station's character faces in the bonus game, of a kind by
// the bonus level (0 dulks, 1 gorvin, 2 the boss junior, who rides his
// clown car and drives its actions alongside his own). Actions: 1 hidden,
// 2 enter, 3 attack (its hit raises mHitDone), 4 hurt, 5 reaction, 6 leave.
// Every motion comes as a pair: m left-hand, m + 1 right-hand layout.
#pragma once
#include "engine/model/cUnitModelEx.h"
#include "game/jackpot/bonus/QdJpBonusModel.h"

class cQdUnitSubAreaBase;
class cQdUnitJpBonusModelClown;

class cQdUnitJpBonusModelEnemy : public cUnitModelEx, public QdJpBonusControl {
    KX_DECLARE_CLASS(cQdUnitJpBonusModelEnemy, cUnitModelEx)
public:
    static float hitFrame(int32_t kind);
    explicit cQdUnitJpBonusModelEnemy(int32_t station = 0, int32_t kind = 0);
    void start() override;
    void move() override;
    void kill() override;
    void onSequenceChannel0(uint32_t channel, uint32_t bits) override;
    virtual KxDTI* getParentDTI() { return &cUnitModelEx::DTI; }

    bool requestAction(int32_t action) {
        if (!QdJpBonusControl::requestAction(action)) return false;
        mHitDone = 0;
        mSoundToggle = 0;
        return true;
    }

    cQdUnitJpBonusModelClown* mClown = nullptr;
    uEffect* mKeptEffect = nullptr;
    cQdUnitSubAreaBase* mSubArea = nullptr;
    int32_t mKind = 0;
    int32_t mView = 2;
    int32_t mHitDone = 0;
    int32_t mEffectBit = -1;
    uint8_t mSoundToggle = 0;
    QdJpBonusMotion mMot;

private:
    void stepAction();
    uint32_t side(uint32_t m) const { return nQdJpBonus::leftSide(mStation) ? m : m + 1; }
    bool currentPair(uint32_t m) const { return mMot.current(m) || mMot.current(m + 1); }
    void playPair(uint32_t m) { mMot.play(this, side(m)); }
    void clown(int32_t action);
    void se(uint32_t bank, int32_t request);
    uEffect* spawn(const char* name, int32_t joint, bool held, bool lowered = false);
};

// The boss junior's clown car: its actions mirror the enemy's; its
// propeller turns while it is about.
class cQdUnitJpBonusModelClown : public cUnitModelEx, public QdJpBonusControl {
    KX_DECLARE_CLASS(cQdUnitJpBonusModelClown, cUnitModelEx)
public:
    explicit cQdUnitJpBonusModelClown(int32_t station = 0);
    void start() override;
    void move() override;
    void kill() override;
    void onSequenceChannel0(uint32_t channel, uint32_t bits) override;
    virtual KxDTI* getParentDTI() { return &cUnitModelEx::DTI; }

    uEffect* mEffect = nullptr;
    uModel::Joint* mPropellerJoint = nullptr;
    int32_t mEffectBit = -1;
    float mPropellerAngle = 0.0f;
    QdJpBonusMotion mMot;

private:
    void stepAction();
    void turnPropeller();
    uint32_t side(uint32_t m) const { return nQdJpBonus::leftSide(mStation) ? m : m + 1; }
    bool currentPair(uint32_t m) const { return mMot.current(m) || mMot.current(m + 1); }
    void playPair(uint32_t m) { mMot.play(this, side(m)); }
};
