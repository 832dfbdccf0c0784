// The cannon the station's character is shot from, with its aiming guide
// on the muzzle joint and the shot model its fire bit sets off. Actions:
// 1 idle, 2 fire, 3 after the shot, 4 rest. Every motion is numbered from
// the layout's base (0 left-hand, 12 right-hand).
#pragma once
#include "engine/model/cUnitModelEx.h"
#include "game/jackpot/bonus/QdJpBonusModel.h"

class cQdUnitSubAreaBase;
class cQdUnitJpBonusModelCannonGuide;

class cQdUnitJpBonusModelCannon : public cUnitModelEx, public QdJpBonusControl {
    KX_DECLARE_CLASS(cQdUnitJpBonusModelCannon, cUnitModelEx)
public:
    static constexpr float kShotLife = 40.0f;
    explicit cQdUnitJpBonusModelCannon(int32_t station = 0);
    void start() override;
    void move() override;
    void kill() override;
    void onSequenceChannel0(uint32_t channel, uint32_t bits) override;
    virtual KxDTI* getParentDTI() { return &cUnitModelEx::DTI; }

    uModel* mShotModel = nullptr;
    cQdUnitJpBonusModelCannonGuide* mGuide = nullptr;
    cQdUnitSubAreaBase* mSubArea = nullptr;
    int32_t mView = 2;
    float mShotAge = 0.0f;
    int32_t mMotionBase = 0;
    QdJpBonusMotion mMot;

private:
    void stepAction();
    void shoot();
};

// The cannon's aiming guide: 1 and 3 hide it, 2 plays its aim once.
class cQdUnitJpBonusModelCannonGuide : public cUnitModelEx, public QdJpBonusControl {
    KX_DECLARE_CLASS(cQdUnitJpBonusModelCannonGuide, cUnitModelEx)
public:
    explicit cQdUnitJpBonusModelCannonGuide(int32_t station = 0);
    void start() override;
    void move() override;
    virtual KxDTI* getParentDTI() { return &cUnitModelEx::DTI; }
    // The sequence bits of channel 0 the motion keeps (the others forced off).
    static uint32_t keptBit(int32_t station);

    QdJpBonusMotion mMot;
};
