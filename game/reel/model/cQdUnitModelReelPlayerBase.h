// The station's player character on the reel stage: the lead character at
// station 0, the mushroom-folk in blue and yellow at stations 1 and 3, the
// second character at station 2. It holds the models and parts settings of
// its five forms, rests between actions (choosing its next rest from the
// game's generator), spins its propeller in that form, acts out the
// numbered actions of the presentations and plays the sounds, effects and
// shots cued by its motions.
#pragma once
#include "engine/core/KxArray.h"
#include "game/reel/model/cQdUnitModelReelBase.h"

#include <cstdint>

class rModel;
class cResSeqSetting;
class uEffect;

class cQdUnitModelReelPlayerBase : public cQdUnitModelReelBase {
    KX_DECLARE_CLASS(cQdUnitModelReelPlayerBase, cQdUnitModelReelBase)
public:
    enum Form : uint32_t { FORM_BASIC, FORM_STAR, FORM_SMALL, FORM_PROPELLER, FORM_PENGUIN, FORM_COUNT };
    static constexpr uint32_t kMaskBasic = 0x1B60000u, kMaskPowered = 0x16D0000u, kMaskPenguin = 0x16F0000u;
    static constexpr uint32_t kDrawStar = 0x200000u;
    static constexpr uint32_t kEffectCues = 8, kSoundCues = 32;
    static constexpr int32_t kLastKind = 78;

    // The paths of one character's resources.
    struct Resources {
        const char* model[FORM_COUNT];
        const char* setting[FORM_COUNT];
        const char* motionList[3];
    };

    cQdUnitModelReelPlayerBase() : cQdUnitModelReelPlayerBase(0) {}
    explicit cQdUnitModelReelPlayerBase(int32_t station);
    ~cQdUnitModelReelPlayerBase() override;

    void move() override;
    void kill() override;

    void setAction(int32_t kind) override;
    void runAction() override;
    void updateAction() override;
    bool hasAction(int32_t kind) const override;
    void clearCues() override;

    void setFormBasic();
    void setFormPowered();
    void setFormSmall();
    void setFormPropeller();
    void setFormPenguin();
    void setFormStar();

    // The character's resources for a station.
    static const Resources& resourcesOf(const KxDTI* character, int32_t station);

    rModel* m_pFormModel[FORM_COUNT] = {};
    cResSeqSetting* m_pFormSeqSetting[FORM_COUNT] = {};
    int32_t m_iActionCounter = 0;
    bool m_bEffectCue[kEffectCues] = {};
    KxArray m_Effects;   // not owning
    bool m_bSoundCue[kSoundCues] = {};
    float m_fActionTimer = 0.0f;
    uEffect* m_pHoldEffect = nullptr;
    uEffect* m_pStarEffect = nullptr;
    Joint* m_pPropellerJoint = nullptr;
    float m_fPropellerSpeed = 11.0f;
    float m_fPropellerAngle = 0.0f;
    // The draw attribute of the form (1, the star form 0x200000); only stored.
    uint32_t m_uDrawAttr = 1;

protected:
    // Loads the forms, lists and settings in order; a missing one ends it.
    void startWith(const Resources& r);
    // The game's generator's next float in [0, 1), for the rest choice.
    virtual float nextIdleRandom();

private:
    void releaseForms();
    void killHeld();
    void killHeldStar();
    void applyForm(uint32_t model, uint32_t mask, uint32_t drawAttr);
    void idleCycle();
    void spinPropeller();
    void track(cUnit* unit);
    void runCues();
    bool effectDue(uint32_t i, float f);
    bool soundDue(uint32_t i, float f);
    // Play helpers of the action scripts (10 interpolation frames unless cut).
    void play(uint32_t no) { playMotion(no, 10.0f, 0.0f, 1.0f, 0); }
    void playCut(uint32_t no) { playMotion(no, 0.0f, 0.0f, 1.0f, 0); }
    void followUp(uint32_t first, uint32_t second);
    void chain(const uint32_t* motions, uint32_t count, bool doneAtLastStart);
    void doneAtFrame(uint32_t no, float frame, bool basicFirst);
    void hurt(uint32_t large, uint32_t small, float s, float d);
    void waiting();
    void powerUp(bool propeller);
    void poweredUp();
    void feverPowerUp();
    void feverStar();
    void fireShot(int32_t kind);
    void iceShot(int32_t joint);
    void effectAtJoint(const char* list, int32_t joint, float dx, float dy, bool groundY = false);
    void attachedEffect(const char* list, int32_t joint, bool hold = false);
};

class cQdUnitModelReelRenzil : public cQdUnitModelReelPlayerBase {
    KX_DECLARE_CLASS(cQdUnitModelReelRenzil, cQdUnitModelReelPlayerBase)
public:
    cQdUnitModelReelRenzil() : cQdUnitModelReelPlayerBase(0) {}
    explicit cQdUnitModelReelRenzil(int32_t station) : cQdUnitModelReelPlayerBase(station) {}
    void start() override;
};

class cQdUnitModelReelPelkwit : public cQdUnitModelReelPlayerBase {
    KX_DECLARE_CLASS(cQdUnitModelReelPelkwit, cQdUnitModelReelPlayerBase)
public:
    cQdUnitModelReelPelkwit() : cQdUnitModelReelPlayerBase(1) {}
    explicit cQdUnitModelReelPelkwit(int32_t station) : cQdUnitModelReelPlayerBase(station) {}
    void start() override;
};

class cQdUnitModelReelBrem : public cQdUnitModelReelPlayerBase {
    KX_DECLARE_CLASS(cQdUnitModelReelBrem, cQdUnitModelReelPlayerBase)
public:
    cQdUnitModelReelBrem() : cQdUnitModelReelPlayerBase(2) {}
    explicit cQdUnitModelReelBrem(int32_t station) : cQdUnitModelReelPlayerBase(station) {}
    void start() override;
};

// The player class of a station, constructed for it; null without memory.
cQdUnitModelReelPlayerBase* newReelPlayer(int32_t station);
