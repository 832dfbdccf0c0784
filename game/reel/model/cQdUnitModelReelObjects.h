// The blocks, items, treasure box, companions and enemies of the reel stage:
// reel models that their symbol objects create and drive by numbered
// actions, each a few motions with the sounds, effects and parts their
// frames cue.
#pragma once
#include "engine/model/uModel.h"
#include "game/reel/model/cQdUnitModelReelBase.h"

#include "engine/core/KxArray.h"

#include <cstdint>

// Declares the reel models as small state machines on a common base. A caller can ask hasAction
// whether a kind exists; setAction takes the kind, runAction plays it step by step and
// updateAction adds the cues of the motion. Classes differ mainly in the kinds they accept, how a
// kind becomes a motion, and what they must clean up on a skip or a kill. Items and enemies have
// their own intermediate bases for held effects, while the hammer stands apart on uModel and
// carries its own action state.
class uEffect;
class uScheduler;
class cUnitGuiEx;
class cQdUnitGuiReelSysParty;

// The common declarations of a reel stage model class.
#define QD_REEL_OBJECT_MODEL(Class)                                \
    KX_DECLARE_CLASS(Class, cQdUnitModelReelBase)                  \
public:                                                            \
    void start() override;                                         \
    void runAction() override;                                     \
    bool hasAction(int32_t kind) const override;

// ---- blocks ----

class cQdUnitModelReelBrick : public cQdUnitModelReelBase {
    // The macro ends in public access, so the members after it are public until the next
    // specifier.
    QD_REEL_OBJECT_MODEL(cQdUnitModelReelBrick)
    void move() override;
    void updateAction() override;
    bool m_bFlash = false;
    float m_fFlashTime = 0.0f;

protected:
    bool honoursSkip() const override { return true; }
    // Only the flag is cleared; m_fFlashTime keeps its value.
    void onSkip() override { m_bFlash = false; }
};

class cQdUnitModelReelQBlock : public cQdUnitModelReelBase {
    QD_REEL_OBJECT_MODEL(cQdUnitModelReelQBlock)
    int32_t m_iLightStep = 0;

protected:
    // A hook of the base, overridden in place of move or updateAction.
    void moveBeforeAction() override;
};

class cQdUnitModelReelQBlockStep : public cQdUnitModelReelBase {
    QD_REEL_OBJECT_MODEL(cQdUnitModelReelQBlockStep)
    void updateAction() override;
    void kill() override;
    int32_t m_iWaitFrames = 0;
    cQdUnitGuiReelSysParty* m_pGui = nullptr;
    uEffect* m_pEffect = nullptr;
};

// setAction drops its argument, so whatever kind a caller passes, action 0 is the one that runs.
class cQdUnitModelReelQBlockTsuta : public cQdUnitModelReelBase {
    QD_REEL_OBJECT_MODEL(cQdUnitModelReelQBlockTsuta)
    void setAction(int32_t = 0) override { cQdUnitModelReelBase::setAction(0); }
    void updateAction() override;
};

class cQdUnitModelReelRBlock : public cQdUnitModelReelBase {
    QD_REEL_OBJECT_MODEL(cQdUnitModelReelRBlock)
    void updateAction() override;
    bool m_bSpin = false;
    int32_t m_iSpinFrame = 0;
    // Starts true, unlike the spin flag above it, so a new block begins on face set A.
    bool m_bFaceSetA = true;

protected:
    bool honoursSkip() const override { return true; }
    void moveBeforeAction() override;
    void moveAfterAction() override;
};

// Has only the three common overrides; cues, skipping and kill stay as the base has them.
class cQdUnitModelReelChancePanel : public cQdUnitModelReelBase {
    QD_REEL_OBJECT_MODEL(cQdUnitModelReelChancePanel)
};

// ---- items ----

// The items of one motion and a table of cues: stars and power-ups.
class cQdUnitModelReelItemBase : public cQdUnitModelReelBase {
public:
    // One body serves all the items: it asks motionOfKind for the motion, so a derived class
    // changes the mapping and not the action.
    void runAction() override;
    void kill() override;
    // The one effect a later cue, a skip or kill may have to end. A class that needs two at a time
    // cannot use this base as it is.
    uEffect* m_pEffect = nullptr;

protected:
    // By default the kind is the motion number. Override it where the motions are not numbered
    // like the kinds, as the blaze bloom and the coin do.
    virtual uint32_t motionOfKind(int32_t kind) const { return uint32_t(kind); }
    bool honoursSkip() const override { return m_bSkips; }
    void onSkip() override;
    // True unless a constructor clears it, as those of QBlockStar and Coin do. honoursSkip returns
    // it, so onSkip matters only to items that leave it set.
    bool m_bSkips = true;
};

// Items use the plain class macro, because the reel one would declare a runAction that they
// inherit instead.
class cQdUnitModelReelQBlockStar : public cQdUnitModelReelItemBase {
    KX_DECLARE_CLASS(cQdUnitModelReelQBlockStar, cQdUnitModelReelItemBase)
public:
    cQdUnitModelReelQBlockStar() { m_bSkips = false; }
    void start() override;
    bool hasAction(int32_t kind) const override { return kind == 0; }
    void updateAction() override;
};

class cQdUnitModelReelRBlockStar : public cQdUnitModelReelItemBase {
    KX_DECLARE_CLASS(cQdUnitModelReelRBlockStar, cQdUnitModelReelItemBase)
public:
    void start() override;
    // The argument is ignored: this item has a single action, and hasAction accepts just that one.
    void setAction(int32_t = 0) override { cQdUnitModelReelBase::setAction(0); }
    bool hasAction(int32_t kind) const override { return kind == 0; }
    void updateAction() override;
};

class cQdUnitModelReelRBlockBlazeBloom : public cQdUnitModelReelItemBase {
    KX_DECLARE_CLASS(cQdUnitModelReelRBlockBlazeBloom, cQdUnitModelReelItemBase)
public:
    void start() override;
    bool hasAction(int32_t kind) const override { return kind == 0 || kind == 1; }
    void updateAction() override;

protected:
    // Kind 1 lives in the second motion list, which start loads for this purpose.
    uint32_t motionOfKind(int32_t kind) const override { return kind == 1 ? 256u : 0u; }
};

class cQdUnitModelReelRBlockPenguin : public cQdUnitModelReelItemBase {
    KX_DECLARE_CLASS(cQdUnitModelReelRBlockPenguin, cQdUnitModelReelItemBase)
public:
    void start() override;
    void setAction(int32_t = 0) override { cQdUnitModelReelBase::setAction(0); }
    bool hasAction(int32_t kind) const override { return kind == 0; }
    void updateAction() override;
};

class cQdUnitModelReelRBlockPropeller : public cQdUnitModelReelItemBase {
    KX_DECLARE_CLASS(cQdUnitModelReelRBlockPropeller, cQdUnitModelReelItemBase)
public:
    void start() override;
    void setAction(int32_t = 0) override { cQdUnitModelReelBase::setAction(0); }
    bool hasAction(int32_t kind) const override { return kind == 0; }
    void updateAction() override;
};

class cQdUnitModelReelCoin : public cQdUnitModelReelItemBase {
    KX_DECLARE_CLASS(cQdUnitModelReelCoin, cQdUnitModelReelItemBase)
public:
    cQdUnitModelReelCoin() { m_bSkips = false; }
    void start() override;
    // The upper bound has to match the seven entries of the table in motionOfKind.
    bool hasAction(int32_t kind) const override { return kind >= 0 && kind <= 6; }
    void updateAction() override;

protected:
    uint32_t motionOfKind(int32_t kind) const override;
};

class cQdUnitModelReelKey : public cQdUnitModelReelBase {
    QD_REEL_OBJECT_MODEL(cQdUnitModelReelKey)
    void updateAction() override;
    void kill() override;
    uEffect* m_pEffect = nullptr;
    // Needed beside the first because motion 1 holds two effects at the same time.
    uEffect* m_pEffect2 = nullptr;
};

class cQdUnitModelReelJpMedal : public cQdUnitModelReelBase {
    QD_REEL_OBJECT_MODEL(cQdUnitModelReelJpMedal)
    void updateAction() override;
    void kill() override;
    uEffect* m_pEffect = nullptr;

protected:
    // Skipping also needs onSkip below, as the medal may be holding an effect when the skip comes.
    bool honoursSkip() const override { return true; }
    void onSkip() override;
};

class cQdUnitModelReelEgg : public cQdUnitModelReelBase {
    QD_REEL_OBJECT_MODEL(cQdUnitModelReelEgg)
    void updateAction() override;
    void kill() override;
    // Held from the action of kind 0 into that of kind 1, so it can be set while no action is
    // running.
    uEffect* m_pEffect = nullptr;
};

class cQdUnitModelReelCappel : public cQdUnitModelReelBase {
    QD_REEL_OBJECT_MODEL(cQdUnitModelReelCappel)
    void setAction(int32_t = 0) override { cQdUnitModelReelBase::setAction(0); }
    void updateAction() override;
    void kill() override;
    // The 1-up notice at the mushroom's place on the station's screen; null
    // without a screen, a station camera or a view height.
    cUnitGuiEx* makeOneUpGui();
    uEffect* m_pEffect = nullptr;
    uEffect* m_pEffect2 = nullptr;
    // The 1-up notice. Unlike the other two it is a gui unit, but it is killed in the same way.
    cUnitGuiEx* m_pEffect3 = nullptr;

protected:
    bool honoursSkip() const override { return true; }
    // A skip drops the notice too, not just the effects.
    void onSkip() override { killAll(); }
    void killAll();
};

// ---- treasure box and companions ----

class cQdUnitModelReelTBox : public cQdUnitModelReelBase {
    QD_REEL_OBJECT_MODEL(cQdUnitModelReelTBox)
    void updateAction() override;
    // Seconds spent in the current pause of runPauses, reset whenever a motion of the series ends.
    float m_fWaitTime = 0.0f;
    // Outlives the action that sets it. Kinds 0 and 1 clear it, 6 and 7 set it, 8 and 9 read it.
    bool m_bPoseB = false;

protected:
    bool honoursSkip() const override { return true; }
    // Takes exactly three motions. A shorter brace list would still compile, with the missing ones
    // filled with 0, which is a valid motion number.
    void runPauses(const uint32_t (&motions)[3], uint32_t last);
};

class cQdUnitModelReelRedPelkwit : public cQdUnitModelReelBase {
    QD_REEL_OBJECT_MODEL(cQdUnitModelReelRedPelkwit)
    void updateAction() override;

protected:
    // No onSkip goes with this one, since the class holds no effect of its own.
    bool honoursSkip() const override { return true; }
};

// Leaves the skip handling to the base, unlike the treasure box and the red companion.
class cQdUnitModelReelZorpa : public cQdUnitModelReelBase {
    QD_REEL_OBJECT_MODEL(cQdUnitModelReelZorpa)
    void updateAction() override;
};

// ---- enemies ----

// The enemies that keep the effects they may have to kill on a skip.
class cQdUnitModelReelEnemyBase : public cQdUnitModelReelBase {
public:
    // Both arguments have defaults, so a derived class without a constructor gets station 0 and
    // capacity 0. The classes that name a capacity pass 4, 8 or 16.
    explicit cQdUnitModelReelEnemyBase(int32_t station = 0, uint32_t capacity = 0);
    // The list is emptied here, before the array member itself is destroyed.
    ~cQdUnitModelReelEnemyBase() override { m_aEffects.setLength(0); }
    void move() override;
    void kill() override;
    // Keeps a spawned effect in the list (null ones are not kept).
    void keep(uEffect* fx);
    // Holds the effects handed to keep; the single pointer below is separate from it.
    KxArray m_aEffects;
    uEffect* m_pEffect = nullptr;

protected:
    bool honoursSkip() const override { return true; }
    void onSkip() override;
    // The first clear flag of a chain of cues whose frame is reached fires.
    int32_t chainDue(uint32_t firstFlag, const float* frames, uint32_t n);
    // Off unless a derived class turns it on.
    bool m_bKeepsEffects = false;
};

class cQdUnitModelReelGrumb : public cQdUnitModelReelEnemyBase {
    KX_DECLARE_CLASS(cQdUnitModelReelGrumb, cQdUnitModelReelEnemyBase)
public:
    void start() override;
    void setAction(int32_t kind) override;
    void runAction() override;
    void updateAction() override;
    // Fourteen kinds, 0 to 13. setAction here takes the kind without a default, so callers have to
    // name one.
    bool hasAction(int32_t kind) const override { return kind >= 0 && kind <= 13; }
    bool m_bIdleLoop = false;

protected:
    void moveAfterAction() override;
};

class cQdUnitModelReelGrumbBig : public cQdUnitModelReelEnemyBase {
    KX_DECLARE_CLASS(cQdUnitModelReelGrumbBig, cQdUnitModelReelEnemyBase)
public:
    // Hides the capacity from callers, who choose only the station.
    explicit cQdUnitModelReelGrumbBig(int32_t station = 0) : cQdUnitModelReelEnemyBase(station, 8) {}
    void start() override;
    // Kinds 0 to 2 are the motion numbers themselves.
    void runAction() override { runMotionOnce(uint32_t(m_iActionKind)); }
    void updateAction() override;
    bool hasAction(int32_t kind) const override { return kind >= 0 && kind <= 2; }
};

class cQdUnitModelReelGrumbMax : public cQdUnitModelReelEnemyBase {
    KX_DECLARE_CLASS(cQdUnitModelReelGrumbMax, cQdUnitModelReelEnemyBase)
public:
    explicit cQdUnitModelReelGrumbMax(int32_t station = 0) : cQdUnitModelReelEnemyBase(station, 16) {}
    void start() override;
    void setAction(int32_t = 0) override { cQdUnitModelReelBase::setAction(0); }
    // Fixed to motion 0, in line with setAction above, which lets no other kind through.
    void runAction() override { runMotionOnce(0); }
    void updateAction() override;
    bool hasAction(int32_t kind) const override { return kind == 0; }
};

class cQdUnitModelReelTarpo : public cQdUnitModelReelEnemyBase {
    KX_DECLARE_CLASS(cQdUnitModelReelTarpo, cQdUnitModelReelEnemyBase)
public:
    explicit cQdUnitModelReelTarpo(int32_t station = 0) : cQdUnitModelReelEnemyBase(station, 4) {}
    void start() override;
    void runAction() override;
    void updateAction() override;
    bool hasAction(int32_t kind) const override { return kind >= 0 && kind <= 4; }
};

class cQdUnitModelReelPlotto : public cQdUnitModelReelEnemyBase {
    KX_DECLARE_CLASS(cQdUnitModelReelPlotto, cQdUnitModelReelEnemyBase)
public:
    void start() override;
    // The motions of this enemy start at 5, so kinds 0 to 4 play motions 5 to 9.
    void runAction() override { runMotionOnce(uint32_t(m_iActionKind) + 5u); }
    bool hasAction(int32_t kind) const override { return kind >= 0 && kind <= 4; }
};

class cQdUnitModelReelVellu : public cQdUnitModelReelEnemyBase {
    KX_DECLARE_CLASS(cQdUnitModelReelVellu, cQdUnitModelReelEnemyBase)
public:
    void start() override;
    void runAction() override;
    void updateAction() override;
    bool hasAction(int32_t kind) const override { return kind >= 0 && kind <= 3; }
    float m_fActionTime = 0.0f;
};

// The two bullets: one motion per kind, a smoke attached from its frame 0
// to its frame E, a sound at its frame S.
class cQdUnitModelReelBolter : public cQdUnitModelReelEnemyBase {
    KX_DECLARE_CLASS(cQdUnitModelReelBolter, cQdUnitModelReelEnemyBase)
public:
    // Both values are frames of the motion, as in the note above the class.
    struct Cue {
        float smokeEnd, sound;
    };
    void start() override;
    void runAction() override;
    void updateAction() override;
    // Asks the virtual kinds(), so a derived bullet changes the accepted range by overriding that
    // alone: 0 to 5 here, 0 to 2 for the magnum one.
    bool hasAction(int32_t kind) const override { return kind >= 0 && kind < kinds(); }

protected:
    virtual int32_t kinds() const { return 6; }
    // The cues of a motion; null for a motion without them.
    virtual const Cue* cueOf(uint32_t motion) const;
    virtual const char* smoke() const { return "eff_bolter_smk_c"; }
};

// Supplies only its resources, its number of kinds, its cues and its smoke. The running of the
// action and the cues is inherited, so a change there affects both bullets.
class cQdUnitModelReelMagnumBolter : public cQdUnitModelReelBolter {
    KX_DECLARE_CLASS(cQdUnitModelReelMagnumBolter, cQdUnitModelReelBolter)
public:
    void start() override;

protected:
    int32_t kinds() const override { return 3; }
    const Cue* cueOf(uint32_t motion) const override;
    const char* smoke() const override { return "eff_bolter_smk_b"; }
};

class cQdUnitModelReelDulkes : public cQdUnitModelReelEnemyBase {
    KX_DECLARE_CLASS(cQdUnitModelReelDulkes, cQdUnitModelReelEnemyBase)
public:
    void start() override;
    void setAction(int32_t kind) override;
    void runAction() override;
    void updateAction() override;
    bool hasAction(int32_t kind) const override { return kind >= 0 && kind <= 6; }
    // The idle loop's draw, from the game's generator.
    virtual float nextIdleRandom();
    bool m_bIdleLoop = false;
    // Kept beside the flag as a member, so the count carries over from one frame to the next.
    int32_t m_iIdleCount = 0;

protected:
    void moveAfterAction() override;
};

// A hammer flies a fixed arc of its table from its release to its landing,
// timed from its setAction.
class cQdUnitModelReelHammer : public uModel {
    KX_DECLARE_CLASS(cQdUnitModelReelHammer, uModel)
public:
    // One row of the table, with the velocity, the starting place and the times of a throw.
    struct Throw {
        float vx, vy, x0, y0, z, tStart, tEnd, tPause, tResume;
    };
    // Valid kinds are below this number, so 0 to 10.
    static constexpr int32_t kKinds = 11;
    static constexpr float kGravity = 0.65f;
    // Returns a reference, so the rows must outlive the call; a throw is picked by side and kind
    // together.
    static const Throw& throwOf(int32_t side, int32_t kind);

    void start() override;
    void move() override;
    virtual KxDTI* getParentDTI() { return &uModel::DTI; }
    virtual void setAction(int32_t kind);
    virtual void cueSound(uint32_t bank, int32_t request);

    int32_t m_iStation = 0;
    // The state of a new hammer is no kind at all and already done, so it counts as idle until
    // setAction is called.
    int32_t m_iActionKind = -1;
    int32_t m_iActionStep = 0;
    bool m_bActionDone = true;
    float m_fThrowTime = 0.0f;
    int32_t m_iSide = 0;
    bool m_bThrowTimeReset = false;

private:
    void runThrow();
    void placeAt(const Throw& t, float u);
};

// The boss junior and his clown car: matching motions, a damage schedule
// that flashes the model's materials inside the damage windows.
class cQdUnitModelReelDraxuJr : public cQdUnitModelReelBase {
    KX_DECLARE_CLASS(cQdUnitModelReelDraxuJr, cQdUnitModelReelBase)
public:
    // One schedule path for both classes, since the clown car derives from this one.
    static constexpr const char* kDamageSchedule = "QD/cmn/sch/enm/dam_mat_enm";
    void start() override;
    void move() override;
    void kill() override;
    void runAction() override;
    void updateAction() override;
    bool hasAction(int32_t kind) const override { return kind >= 0 && kind <= 6; }
    // The damage window of the playing motion, applied to the schedule.
    void runDamageFlash();

    // The three members below serve the damage flash and keep their values between frames.
    bool m_bMaterialBound = false;
    uScheduler* m_pDamageSchedule = nullptr;
    cUnit* m_pMaterialControl = nullptr;

protected:
    bool honoursSkip() const override { return true; }
    // Takes the resource names as arguments, so that a derived class can start with its own model,
    // list and setting.
    void startWith(const char* model, const char* list, const char* setting);
    // Empty here because this class holds no effects. The clown car overrides it, and it can be
    // called for either without a test.
    virtual void killActionEffects() {}
    virtual void riderCues();
};

// Inherits move, updateAction and the kinds 0 to 6, and puts its differences into the virtual
// hooks. Keep the two classes on the same kinds, since hasAction answers for both.
class cQdUnitModelReelDraxuClown : public cQdUnitModelReelDraxuJr {
    KX_DECLARE_CLASS(cQdUnitModelReelDraxuClown, cQdUnitModelReelDraxuJr)
public:
    void start() override;
    void kill() override;
    void runAction() override;
    uEffect* m_pEffect = nullptr;
    uEffect* m_pEffect2 = nullptr;

protected:
    // Skipping uses the same clean-up as the hook, so both held effects need handling in one
    // place.
    void onSkip() override { killActionEffects(); }
    void killActionEffects() override;
    void riderCues() override;
};

#undef QD_REEL_OBJECT_MODEL
