// The reel stage's symbol objects and their models: each station's
// objects make their models in order, every request acts on them as the
// independent tables say (golden_objects.py), kills leave none alive, and
// the models' actions, cues, arcs and windows keep to their numbers; what
// cannot be had (a model, a list, a sub-area) never wedges a wait.
#include "content/ArcWriter.h"
#include "content/EnemyDamageSchedule.h"
#include "content/GuiWriter.h"
#include "content/ModWriter.h"
#include "content/JackpotLotteryContent.h"
#include "content/PackRecipe.h"
#include "content/PartyJumpContent.h"
#include "content/PartyShootingContent.h"
#include "content/ReachContent.h"
#include "content/ReelObjectContent.h"
#include "content/ReelStageContent.h"
#include "content/SampleEffects.h"
#include "engine/app/rArchive.h"
#include "engine/collision/KxRandom.h"
#include "engine/app/rScheduler.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "engine/app/uScheduler.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/gui/cResSeqSetting.h"
#include "engine/gui/rGUI.h"
#include "engine/model/rModel.h"
#include "engine/model/rMotionList.h"
#include "engine/model/uMaterialControl.h"
#include "engine/scene/rMaterial.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelKey.h"
#include "game/party/jump/cQdModelPtJmpBlocks.h"
#include "game/reel/cQdUnitEffectReelDraxuJr.h"
#include "game/reel/cQdUnitMobReel.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/reel/model/cQdUnitModelReelObjects.h"
#include "game/reel/model/cQdUnitModelReelPlayerBase.h"
#include "tests/game/reel/ReelRig.h"
#include "tests/game/reel/StageArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

#include "tests/game/reel/objects_golden.inc"
#include "tests/game/reel/model_frames_golden.inc"

// An object's models in field order, as units.
std::vector<cUnit*> objModelsOf(cUnit* mob) {
    // The object's class picks the branch: the casts to other classes give null, and a unit of
    // none of these classes gives an empty list. The order of the adds is the contract here, since
    // callers use an entry's place as the index into the golden tables' classes and outcomes. Null
    // fields are kept as null entries, so a missing model does not shift the ones after it.
    std::vector<cUnit*> v;
    auto add = [&](auto* p) { v.push_back(p); };
    if (auto* o = kxCast<cQdUnitMobReelBolter>(mob)) for (auto* p : o->m_apModel) add(p);
    if (auto* o = kxCast<cQdUnitMobReelMagnumBolter>(mob)) for (auto* p : o->m_apModel) add(p);
    if (auto* o = kxCast<cQdUnitMobReelBrick>(mob)) add(o->m_pModel);
    if (auto* o = kxCast<cQdUnitMobReelRedPelkwit>(mob)) add(o->m_pModel);
    // Small mushrooms come first, then the big ones, then the single largest. Moving one of these
    // adds would shift the index j under which the golden rows name the rest.
    if (auto* o = kxCast<cQdUnitMobReelGrumb>(mob)) {
        for (auto* p : o->m_apGrumb) add(p);
        for (auto* p : o->m_apGrumbBig) add(p);
        add(o->m_pGrumbMax);
    }
    if (auto* o = kxCast<cQdUnitMobReelTarpo>(mob)) {
        for (auto* p : o->m_apTarpo) add(p);
        for (auto* p : o->m_apPlotto) add(p);
    }
    if (auto* o = kxCast<cQdUnitMobReelVellu>(mob)) add(o->m_pModel);
    if (auto* o = kxCast<cQdUnitMobReelDulkes>(mob)) {
        add(o->m_pModel);
        for (auto* p : o->m_apHammer) add(p);
    }
    if (auto* o = kxCast<cQdUnitMobReelDraxuJr>(mob)) {
        add(o->m_pModel);
        add(o->m_pClown);
        for (auto* p : o->m_apEffect) add(p);
    }
    if (auto* o = kxCast<cQdUnitMobReelQBlock>(mob)) add(o->m_pQBlock), add(o->m_pStep), add(o->m_pTsuta);
    if (auto* o = kxCast<cQdUnitMobReelCoin>(mob)) for (auto* p : o->m_apCoin) add(p);
    if (auto* o = kxCast<cQdUnitMobReelEgg>(mob)) for (auto* p : o->m_apEgg) add(p);
    if (auto* o = kxCast<cQdUnitMobReelZorpa>(mob)) add(o->m_pModel);
    if (auto* o = kxCast<cQdUnitMobReelChancePanel>(mob)) add(o->m_pModel);
    if (auto* o = kxCast<cQdUnitMobReelKey>(mob)) add(o->m_pModel);
    if (auto* o = kxCast<cQdUnitMobReelCappel>(mob)) add(o->m_pModel);
    if (auto* o = kxCast<cQdUnitMobReelRBlock>(mob))
        add(o->m_pRBlock), add(o->m_pBlazeBloom), add(o->m_pStar), add(o->m_pPropeller), add(o->m_pPenguin);
    if (auto* o = kxCast<cQdUnitMobReelTBox>(mob)) {
        for (auto* p : o->m_apTBox) add(p);
        for (auto* p : o->m_apJpMedal) add(p);
    }
    return v;
}

// The action fields of whichever kind of unit a model is.
int32_t* objKindOf(cUnit* u) {
    // Returns the field's address, so a test can both plant a value and read it back. The hammer
    // and the car's effect are reached through their own classes because they are not tried under
    // the models' base. Any other unit gives null, and EveryRequestActs dereferences the result
    // directly, so a new kind of model needs a branch here.
    if (auto* m = dynamic_cast<cQdUnitModelReelBase*>(u)) return &m->m_iActionKind;
    if (auto* h = kxCast<cQdUnitModelReelHammer>(u)) return &h->m_iActionKind;
    if (auto* e = kxCast<cQdUnitEffectReelDraxuJr>(u)) return &e->m_iActionKind;
    return nullptr;
}
// An unchecked downcast, meant for units that come out of m_pMob or newReelMobs. Passing one of an
// object's models here would be undefined behaviour.
cQdUnitMobReelBase* objMob(cUnit* u) { return static_cast<cQdUnitMobReelBase*>(u); }

struct Objects : testing::Test {
    reelrig::ReelRig r;
    // A short name for the rig inside r. Members are initialised in declaration order, so r has to
    // stay above this line.
    mainrig::MainRig& rig = r.rig;
};

TEST_F(Objects, EachStationMakesItsObjectsAndTheirModelsInOrderOnItsLineAndScreen) {
    ASSERT_TRUE(rig.play());
    for (uint32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        cQdUnitSubAreaReel* reel = r.reel(s);
        ASSERT_NE(reel, nullptr);
        for (int32_t i = 0; i < cQdUnitSubAreaReel::kMobs; ++i) {
            // The slot number is also the row number of kGoldenObjects, so the order of m_pMob and
            // the order of the table have to change together.
            const GoldenObject& g = kGoldenObjects[i];
            cUnit* mob = reel->m_pMob[i];
            ASSERT_NE(mob, nullptr) << g.name;
            EXPECT_STREQ(mob->getDTI()->getName(), g.name);
            EXPECT_EQ(mob->getDTI()->getParent(), &cUnit::DTI) << g.name;
            EXPECT_EQ(objMob(mob)->m_iStation, int32_t(s));
            EXPECT_TRUE(screenrig::onLine(rig.cab.units, 12 + s, mob)) << g.name;
            const std::vector<cUnit*> models = objModelsOf(mob);
            // The count is asserted first because j then indexes both models and g.classes, and a
            // shorter list would be read past its end.
            ASSERT_EQ(int32_t(models.size()), g.models) << g.name;
            for (int32_t j = 0; j < g.models; ++j) {
                ASSERT_NE(models[j], nullptr) << g.name << " " << j;
                EXPECT_STREQ(models[j]->getDTI()->getName(), g.classes[j]);
                EXPECT_TRUE(screenrig::onLine(rig.cab.units, 12 + s, models[j])) << g.name << " " << j;
                EXPECT_EQ(models[j]->getDrawView(), stationBitMask(int32_t(s)));
            }
            // Nothing asked yet: done.
            EXPECT_TRUE(objMob(mob)->isRequestDone()) << g.name;
        }
        // Slot 10 has to be the coin object. The cast gives null for any other class and the
        // assert stops there. The coins themselves were found to be non-null in the loop above.
        auto* coins = kxCast<cQdUnitMobReelCoin>(reel->m_pMob[10]);
        ASSERT_NE(coins, nullptr);
        for (auto* c : coins->m_apCoin) EXPECT_EQ(c->mLightGroup, 2048u);
    }
}

TEST_F(Objects, EveryRequestActsOnTheModelsItsTableNamesAndNoOthers) {
    ASSERT_TRUE(rig.play());
    cQdUnitSubAreaReel* reel = r.reel(1);
    ASSERT_NE(reel, nullptr);
    // The requests follow one another on station 1's objects with no frame run in between, so what
    // is seen afterwards is the work of the request call itself and not of a later move.
    for (const GoldenRequest& g : kGoldenRequests) {
        SCOPED_TRACE(std::string(kGoldenObjects[g.object].name) + " request " + std::to_string(g.request));
        cUnit* mob = reel->m_pMob[g.object];
        const std::vector<cUnit*> models = objModelsOf(mob);
        // Each model is put back to a known state, so nothing left by the row before can pass for
        // this row's result. Kind -1 stands for not acted on, and the flag is raised so that a
        // request that hides the model can be told from one that leaves it alone.
        for (cUnit* m : models) {
            *objKindOf(m) = -1;
            m->setFlagBit14(true);
        }
        objMob(mob)->request(g.request);
        EXPECT_EQ(objMob(mob)->m_iRequest, g.request);
        for (size_t j = 0; j < models.size(); ++j) {
            const int32_t kind = *objKindOf(models[j]);
            // Folds kind and visibility into one number as the table has it. A model given kind 3
            // reads 3 whether in view or not; one still at -1 reads -1 while displayed and -2 once
            // hidden.
            const int32_t seen = kind != -1 ? kind : (models[j]->mUnitFlags & cUnit::FLAG_DISP) ? -1 : -2;
            EXPECT_EQ(seen, g.outcome[j]) << "model " << j;
        }
    }
}

TEST_F(Objects, KillingAnObjectKillsAllItsModelsAtOnceAndASecondKillFindsNone) {
    ASSERT_TRUE(rig.play());
    cQdUnitSubAreaReel* reel = r.reel(2);
    ASSERT_NE(reel, nullptr);
    for (int32_t i = 0; i < cQdUnitSubAreaReel::kMobs; ++i) {
        SCOPED_TRACE(kGoldenObjects[i].name);
        cUnit* mob = reel->m_pMob[i];
        // The models are copied out before the kill, because the kill clears the object's own
        // pointers. The copies can still be read after it since no frame has run, and it is during
        // the frames that the manager deletes killed units.
        const std::vector<cUnit*> models = objModelsOf(mob);
        mob->kill();
        for (cUnit* m : models) EXPECT_EQ(m->getBeFlag(), uint32_t(cUnit::BE_KILL));
        for (cUnit* m : objModelsOf(mob)) EXPECT_EQ(m, nullptr);
        EXPECT_EQ(mob->getBeFlag(), uint32_t(cUnit::BE_KILL));
        // By now the object's model pointers are null, so the second kill has nothing to pass on.
        // The request must still count as done, or a wait on a dead object would hang.
        mob->kill();
        EXPECT_TRUE(objMob(mob)->isRequestDone());
    }
    // The sub-area's end leaves none of them alive.
    rig.frames(2);
}

// The files of the models whose paths name `which` in the area's folder:
// models, lists, settings, and the damage schedule.
void objAddFiles(mainrig::MainRig& rig, const char* which) {
    // One four-entry setting serves for each model that matches, so the tests that use these files
    // cannot tell models apart by their sequence settings.
    const int32_t kinds[4] = {0x1000, 0, 0, 0};
    for (const content::ObjectModel& m : content::reelObjectModels()) {
        const std::string p = m.path;
        // A plain substring test on the path, so the caller chooses how wide it reaches: a folder
        // such as "enm/bolter/" or just a part of a name such as "draxo".
        if (p.find(which) == std::string::npos) continue;
        EXPECT_TRUE(rig.screen.folder.add(p, &rModel::DTI, content::writeMod(content::reelObjectModel(m)))) << p;
        EXPECT_TRUE(rig.screen.folder.add(m.setting, &cResSeqSetting::DTI, content::writeSqs(kinds))) << p;
    }
    for (const content::ObjectMotionList& l : content::reelObjectMotionLists()) {
        std::string p = l.path;
        if (p.find(which) == std::string::npos) continue;
        EXPECT_TRUE(rig.screen.folder.add(p, &rMotionList::DTI, content::reelObjectMotionList(l, false))) << p;
        // The list for the other side has the same path with its last letter replaced by 'r'.
        // Passing true to the same generator gives that side's contents.
        p.back() = 'r';
        EXPECT_TRUE(rig.screen.folder.add(p, &rMotionList::DTI, content::reelObjectMotionList(l, true))) << p;
    }
    // Added whatever `which` matched, as the schedule has a path of its own that the filter does
    // not look at.
    EXPECT_TRUE(rig.screen.folder.add(content::kEnemyDamageSchedulePath, &rScheduler::DTI, content::enemyDamageSchedule()));
}

TEST_F(Objects, TheBossJuniorBindsItsDamageScheduleAndFlashesOnlyInsideTheWindow) {
    // The files go in before play(), because the models are made during play() and the checks
    // below expect the schedule and the material to be bound already when it returns.
    objAddFiles(rig, "draxo");
    ASSERT_TRUE(rig.play());
    auto* mob = kxCast<cQdUnitMobReelDraxuJr>(r.reel(2)->m_pMob[cQdUnitSubAreaReel::kMobDraxuJr]);
    ASSERT_NE(mob, nullptr);
    // The car's model is cast to the boss's class so that both pointers fit one initializer list.
    // They share the schedule and material fields, so the same checks serve for both.
    for (cQdUnitModelReelDraxuJr* m : {mob->m_pModel, static_cast<cQdUnitModelReelDraxuJr*>(mob->m_pClown)}) {
        ASSERT_NE(m, nullptr);
        ASSERT_NE(m->m_pDamageSchedule, nullptr);
        EXPECT_TRUE(screenrig::onLine(rig.cab.units, 16, m->m_pDamageSchedule));
        // Bound but paused: the schedule has to wait for the window of the damage motion, and as
        // it does not loop, it runs once through when resumed.
        EXPECT_TRUE(m->m_pDamageSchedule->mPause);
        EXPECT_FALSE(m->m_pDamageSchedule->mLoop);
        EXPECT_TRUE(m->m_bMaterialBound);
        auto* mc = kxCast<uMaterialControl>(m->m_pMaterialControl);
        ASSERT_NE(mc, nullptr);
        EXPECT_EQ(mc->mpTarget, m);
        // 0x100000 shifted down by sixteen bits is 0x10, the view the control is expected to draw
        // in.
        EXPECT_EQ(mc->getDrawView(), 0x100000u >> 16);
    }
    cQdUnitModelReelDraxuJr* jr = mob->m_pModel;
    uScheduler* s = jr->m_pDamageSchedule;
    // This request has to bring the boss model to kind 2, the action with the damage window. The
    // loop keeps a sample just for frames spent in that kind, pairing the motion frame with
    // whether the schedule runs.
    mob->request(3);
    std::vector<std::pair<float, bool>> running;
    // The limit of 400 frames turns a request that does not finish into a failed check below
    // instead of an endless loop.
    for (int i = 0; i < 400 && !mob->isRequestDone(); ++i) {
        rig.frame();
        if (jr->m_iActionKind == 2) running.push_back({jr->motionFrame(), !s->mPause});
    }
    EXPECT_TRUE(mob->isRequestDone());
    bool inside = false, after = false;
    // The samples are judged in three bands. Before 172 no sample may run, from 174 to 180 at
    // least one has to, and from 182 on none may. Frames between the bands, 173 or 181 for
    // instance, are not judged, which leaves room for the step on which the window opens or
    // closes.
    for (const auto& [f, on] : running) {
        if (f >= 174 && f <= 180) inside = inside || on;
        if (f >= 182) after = after || on;
        if (f < 172) {
            EXPECT_FALSE(on) << f;
        }
    }
    EXPECT_TRUE(inside);
    EXPECT_FALSE(after);
    // Pausing alone would leave the schedule where the window closed. Frame 0 shows that it was
    // also rewound, ready for the next hit.
    EXPECT_FLOAT_EQ(s->mFrame, 0.0f);
    // The car's damage effect replaced its attached one, and the end removed it.
    EXPECT_EQ(mob->m_pClown->m_pEffect, nullptr);
    EXPECT_EQ(mob->m_pClown->m_pEffect2, nullptr);
}

TEST_F(Objects, AnOwnedEffectThatEndedOnItsOwnIsNotTouchedAgain) {
    // A one-entry list under the smoke's own path is enough for the request to make a real effect.
    // Without it m_pEffect could stay null and the case under test would not arise.
    ASSERT_TRUE(rig.screen.folder.add("QD/cmn/eff/efl/eff_bolter_smk_c", &rEffectList::DTI,
                                      content::sampleSimpleList(1)));
    objAddFiles(rig, "enm/bolter/");
    ASSERT_TRUE(rig.play());
    auto* mob = kxCast<cQdUnitMobReelBolter>(r.reel(1)->m_pMob[0]);
    ASSERT_NE(mob, nullptr);
    cQdUnitModelReelBolter* b = mob->m_apModel[0];
    ASSERT_NE(b, nullptr);
    // The request creates the smoke within the call, so the pointer can be checked with no frame
    // run.
    mob->request(1);
    ASSERT_NE(b->m_pEffect, nullptr);
    // The smoke goes by itself and the manager deletes it; the model's kill
    // then finds its pointer on no line and leaves it.
    b->m_pEffect->kill();
    rig.frames(3);
    mob->kill();
    // b was killed along with its object but can still be read, because no frame has run since.
    // The read has to stay above the frames that follow.
    EXPECT_EQ(b->m_pEffect, nullptr);
    rig.frames(2);
}

// The player's star and held effects as well: one that went by itself and
// was deleted is not killed again by a form change or the player's end.
TEST_F(Objects, ThePlayersStarAndHeldEffectsThatEndedOnTheirOwnAreNotTouchedAgain) {
    ASSERT_TRUE(rig.screen.folder.add("QD/cmn/eff/efl/eff_star", &rEffectList::DTI, content::sampleSimpleList(1)));
    ASSERT_TRUE(rig.play());
    cQdUnitModelReelPlayerBase* p = r.reel(1)->m_pPlayer;
    ASSERT_NE(p, nullptr);
    // The star form makes its effect at once. The test then kills that effect behind the player's
    // back and lets three frames delete it, which leaves the player holding a stale pointer.
    p->setFormStar();
    ASSERT_NE(p->m_pStarEffect, nullptr);
    p->m_pStarEffect->kill();
    rig.frames(3);
    // Leaving the star form is where the player would kill the star effect. It has to see that the
    // effect is gone and just clear the field.
    p->setFormPowered();
    EXPECT_EQ(p->m_pStarEffect, nullptr);
    // A held effect, as the penguin's cue holds one, gone before the player.
    uEffect* held = cHvtSysUtility::newEffect("QD/cmn/eff/efl/eff_star", p->getDrawView());
    ASSERT_NE(held, nullptr);
    // The effect is handed over and put in the field by hand, so the test does not depend on
    // playing the action that would normally create it.
    ASSERT_TRUE(p->adoptEffect(held));
    p->m_pHoldEffect = held;
    held->kill();
    rig.frames(3);
    // The player ends with its game.
    r.powerCut();
    rig.frames(2);
}

// This runs without the fixture, so no rig, sub-area or loaded file is there. The station numbers
// include -1 and 7, which lie outside the 0 to 3 of the stage, and they have to be stored as
// given.
TEST(ObjectsAlone, WithoutTheStationsSubAreaNothingIsMadeAndEveryRequestIsDone) {
    cUnit* mobs[18] = {};
    for (int32_t station : {-1, 0, 3, 7}) {
        newReelMobs(station, mobs);
        for (cUnit* u : mobs) {
            ASSERT_NE(u, nullptr);
            auto* mob = objMob(u);
            EXPECT_EQ(mob->m_iStation, station);
            // Before start: stored, nothing else.
            mob->request(3);
            EXPECT_EQ(mob->m_iRequest, 3);
            mob->start();
            for (cUnit* m : objModelsOf(u)) EXPECT_EQ(m, nullptr);
            // Requests 0 to 11 go to each object whether or not its own table reaches that far.
            // With no models there is nothing to wait for, so each must read as done straight
            // away.
            for (int32_t k = 0; k < 12; ++k) {
                mob->request(k);
                EXPECT_TRUE(mob->isRequestDone());
            }
            // The mushroom object also reports the end of its motion. With null models it has to
            // answer false and not reach through them.
            if (auto* g = kxCast<cQdUnitMobReelGrumb>(u)) {
                EXPECT_FALSE(g->isMotionEnd());
            }
            // No manager looks after these units, so the test owns them: it kills each one first
            // and then deletes it itself.
            u->kill();
            delete u;
        }
    }
}

// ---- the models on the sample content ----

struct Heard {
    int32_t frame;
    // Bank 1 request 42 is written 1042, and bank 10 request 62 is 10062. The packing stays
    // unambiguous as long as requests are below 1000.
    int32_t sound;   // bank * 1000 + request
    bool operator==(const Heard&) const = default;
};

// A model whose sounds are written down and whose effects are kept here
// (the model may kill them; this deletes them).
template <class T>
struct ObjRec : T {
    std::vector<Heard> heard;
    // Owning the effects here means one the model has killed can still be looked at, as the bullet
    // test does with its smoke. These members are destroyed before the T part, so the tests call
    // kill() on the model first, while the effects still exist.
    std::vector<std::unique_ptr<cUnit>> effects;
    std::vector<std::string> lists;
    int32_t frame = 0;
    void cueSound(uint32_t bank, int32_t request) override { heard.push_back({frame, int32_t(bank) * 1000 + request}); }
    std::vector<int32_t> adoptedAt;   // the frames the effects came
    // Returning true tells the model that the effect was taken, just as on the stage, but it is
    // put on no line. So it does not move by itself, and its end comes from the model or from this
    // record.
    bool adoptEffect(cUnit* u) override {
        effects.emplace_back(u);
        adoptedAt.push_back(frame);
        return true;
    }
};

struct ObjectStage : reelrig::StageArchive {
    // Builds an archive in memory and loads it. It returns void because ASSERT_TRUE needs a
    // function it can leave with a bare return.
    void loadObjects() {
        content::ArcWriter w;
        ASSERT_TRUE(content::addReelObjectModelsBare(w));
        ASSERT_TRUE(content::addReelObjectScreens(w));
        load(w);
    }
};

template <class T>
std::unique_ptr<ObjRec<T>> objStarted(int32_t station) {
    auto m = std::make_unique<ObjRec<T>>();
    // The station is set before start(), so that whatever start() and the later actions take from
    // it belongs to the right side.
    m->m_iStation = station;
    m->start();
    return m;
}

// Moves until done; the frames from setAction (0), -1 past the limit.
template <class T>
int32_t objFramesUntilDone(T& m, int32_t kind, int32_t limit = 600) {
    // Anything cued inside setAction is stamped frame 0, and whatever the nth move cues is stamped
    // n. Done is tested before moving, so an action that ends within setAction gives 0 and one
    // that ends in its first move gives 1. The limit itself is still tested, and then -1 is
    // returned.
    m.frame = 0;
    m.setAction(kind);
    for (int32_t t = 0; t <= limit; ++t) {
        m.frame = t;
        if (m.m_bActionDone) return t;
        m.frame = t + 1;
        m.move();
    }
    return -1;
}

TEST_F(ObjectStage, EveryFileOfTheObjectsLoadsThroughItsLoader) {
    loadObjects();
    auto loads = [](const char* path, KxDTI* type) {
        cResource* r = cHvtSysUtility::loadResource(path, type);
        // Finding something at the path is not enough: the type has to match exactly. The answer
        // is taken before the release, since the resource may not be touched after it.
        const bool ok = r && r->getDTI() == type;
        if (r) r->release();
        return ok;
    };
    for (const content::ObjectModel& m : content::reelObjectModels()) {
        EXPECT_TRUE(loads(m.path, &rModel::DTI)) << m.path;
        if (m.setting) {
            EXPECT_TRUE(loads(m.setting, &cResSeqSetting::DTI)) << m.setting;
        }
    }
    for (const content::ObjectMotionList& l : content::reelObjectMotionLists()) {
        EXPECT_TRUE(loads(l.path, &rMotionList::DTI)) << l.path;
        std::string right = l.path;
        right.back() = 'r';
        // A list marked single serves both sides and has no file ending in 'r', so the second path
        // is tried just for the paired ones.
        if (!l.single) {
            EXPECT_TRUE(loads(right.c_str(), &rMotionList::DTI)) << right;
        }
    }
    EXPECT_TRUE(loads("QD/reel/gui/fever_1up", &rGUI::DTI));
    for (const char* e : content::reelObjectEffectNames())
        EXPECT_TRUE(loads((std::string("QD/cmn/eff/efl/") + e).c_str(), &rEffectList::DTI)) << e;
}

// The pack holds the party, reach and shooting games' enemies at the
// stage's own paths, written first. The stage places its objects by the
// root joint's motion alone (the unit stays at the origin), so a model whose primitives
// are not skinned to the joints stands at the origin whatever its list
// says: the fever mushroom stood inside the pipe.
TEST_F(ObjectStage, InThePackEveryObjectModelFollowsItsRootJoint) {
    content::ArcWriter w;
    for (auto* resources : {content::partyResources, content::reachResources, content::shootingResources})
        for (const content::PartyResource& r : resources()) {
            if (r.type == &rMaterial::DTI) continue;   // materials need the shader pack
            std::string path = r.path;
            // Archive entries are kept with backslashes while the resource tables use slashes.
            // Without the change the search below would find no match and add the same file twice.
            std::replace(path.begin(), path.end(), '/', '\\');
            bool there = false;
            // Path and class together identify an entry, because a model, its setting and its
            // motions may share one path. The first writer wins, and later games' copies of the
            // same file are skipped.
            for (const content::ArcWriter::Entry& e : w.entries())
                there = there || (e.path == path && e.classId == r.type->getClassId());
            if (!there) {
                ASSERT_TRUE(w.add(path, const_cast<KxDTI*>(r.type), r.bytes)) << r.path;
            }
        }
    // The reel's own models come after the other games' files, to get the order of the pack, in
    // which a path both of them write was written first by the other game.
    ASSERT_TRUE(content::addReelObjectModelsBare(w));
    load(w);
    for (const content::ObjectModel& m : content::reelObjectModels()) {
        cResource* r = cHvtSysUtility::loadResource(m.path, &rModel::DTI);
        auto* model = kxCast<rModel>(r);
        ASSERT_NE(model, nullptr) << m.path;
        // A model without primitives would go through the loop below with nothing checked, so the
        // count has to be above zero first.
        ASSERT_GT(model->getPrimitiveCount(), 0u) << m.path;
        for (uint32_t i = 0; i < model->getPrimitiveCount(); ++i)
            EXPECT_NE(model->mpPrimitives[i].getSkinningKind(), 0u) << m.path << " primitive " << i;
        r->release();
    }
}

// The key every game shares is written once in the pack, whichever games'
// writers name it, and its sequence setting switches parts on channel 0:
// the reel's key shows only the ring while it comes out, the party jump's
// and the bonus game's keys load the same files.
TEST_F(ObjectStage, TheSharedKeyIsWrittenOnceAndSwitchesItsMarksOnChannelZero) {
    const std::string keyPath = "QD\\cmn\\mod\\obj\\key\\obj_key";
    for (const content::PackArchive& row : content::packRecipe()) {
        if (std::string(row.path) != "QD\\arch\\qd7_chr") continue;   // the models' archive
        content::ArcWriter pack;
        ASSERT_TRUE(content::buildPackArchive(row, pack)) << row.path;
        uint32_t models = 0, settings = 0;
        for (const content::ArcWriter::Entry& e : pack.entries()) {
            if (e.path != keyPath) continue;
            // The comparison adds 1 for a match and 0 otherwise, so these are counts and a second
            // copy of the key would give 2.
            models += e.classId == rModel::DTI.getClassId();
            settings += e.classId == cResSeqSetting::DTI.getClassId();
        }
        EXPECT_EQ(models, 1u);
        EXPECT_EQ(settings, 1u);
    }
    content::ArcWriter w;
    for (auto* resources : {content::partyResources, content::jackpotLotteryModels})
        for (const content::PartyResource& r : resources()) {
            if (r.type == &rMaterial::DTI) continue;   // materials need the shader pack
            // Of the bonus game's models just the key's motion is wanted here. The test compares
            // the function pointer to know which table it is walking, so the party table is not
            // filtered.
            if (resources == content::jackpotLotteryModels && r.path != "QD/jp/mot/obj/key/key") continue;
            std::string path = r.path;
            std::replace(path.begin(), path.end(), '/', '\\');
            // The tables may name the same file, so this goes through the writer that accepts a
            // repeat, where the plain add was guarded by a search in the test above.
            ASSERT_TRUE(content::addReelFileOnce(w, path, r.type, r.bytes)) << r.path;
        }
    ASSERT_TRUE(content::addReelObjectModelsBare(w));
    load(w);
    cResource* r = cHvtSysUtility::loadResource("QD/cmn/mod/obj/key/obj_key", &cResSeqSetting::DTI);
    auto* setting = kxCast<cResSeqSetting>(r);
    ASSERT_NE(setting, nullptr);
    EXPECT_EQ(setting->mSequence[0], cResSeqSetting::kParts);
    r->release();
    r = cHvtSysUtility::loadResource("QD/cmn/mod/obj/key/obj_key", &rModel::DTI);
    auto* model = kxCast<rModel>(r);
    ASSERT_NE(model, nullptr);
    // Parts 16, 17 and 18 become bits 0, 1 and 2, so 1 + 2 + 4 = 7 means that each has at least
    // one primitive. Several primitives of one part set the same bit again.
    uint32_t marks = 0;
    for (uint32_t i = 0; i < model->getPrimitiveCount(); ++i) {
        const uint32_t part = model->mpPrimitives[i].getPartId();
        if (part >= 16 && part <= 18) marks |= 1u << (part - 16);
    }
    EXPECT_EQ(marks, 7u) << "the two kinds' marks and the ring";
    r->release();

    // The reel's key as it comes out (kind 0): the ring only.
    auto key = objStarted<cQdUnitModelReelKey>(0);
    ASSERT_NE(key->mpModel, nullptr);
    // Five moves are enough for the sequence to have set the parts. Part 18, the ring, is in view
    // then, and the two kinds' marks, 16 and 17, are off.
    key->setAction(0);
    for (int32_t t = 0; t < 5; ++t) key->move();
    EXPECT_TRUE(key->getPartsDisp(18));
    EXPECT_FALSE(key->getPartsDisp(16));
    EXPECT_FALSE(key->getPartsDisp(17));
    key->kill();
    // The party jump's and the bonus game's keys find the same model and
    // setting, and their own motions.
    cQdModelPtJmpBlockKey jump(0, 1, true);
    jump.start();
    cQdUnitJpBonusModelKey bonus(3, 0);
    bonus.start();
    // The list's type is spelled out because the two addresses have different types and the
    // compiler could not deduce a common one.
    for (uModel* u : std::initializer_list<uModel*>{&jump, &bonus}) {
        SCOPED_TRACE(u->getDTI()->getName());
        EXPECT_NE(u->mpModel, nullptr);
        EXPECT_NE(u->getMotionList(0), nullptr);
        const cResSeqSetting* seq = static_cast<cUnitModelEx*>(u)->getSeqSetting();
        ASSERT_NE(seq, nullptr);
        EXPECT_EQ(seq->mSequence[0], cResSeqSetting::kParts);
    }
    jump.kill();
    bonus.kill();
}

// Without any file every kind of every class ends, and a kind outside a
// class's table is done at once.
template <class T>
void objEveryKindEnds(int32_t kinds) {
    SCOPED_TRACE(T::DTI.getName());
    // Two kinds on either side of the table are tried as well. With 4 kinds k runs from -2 to 5: 0
    // to 3 have to end within 400 moves, while -2, -1, 4 and 5 have to be done in setAction
    // itself.
    for (int32_t k = -2; k <= kinds + 1; ++k) {
        // Odd kinds run on station 1 and even ones on station 0, which brings both sides in
        // without doubling the work. A new model for each kind keeps one action from leaning on
        // the state of the last.
        auto m = objStarted<T>(k & 1 ? 1 : 0);
        const int32_t t = objFramesUntilDone(*m, k, 400);
        EXPECT_GE(t, 0) << "kind " << k;
        if (k < 0 || k >= kinds) {
            EXPECT_EQ(t, 0) << "kind " << k;
        }
        m->kill();
    }
}

// What one action of a model did on the sample content, from setAction (0).
struct ObjWalk {
    // Stays -1 when the action did not end within the limit, which no valid done frame can equal.
    int32_t done = -1;
    bool shown = false;
    // Over the first frames in view, after a frame idle as on the stage:
    // the body (part 0) was drawn with the model.
    bool bodyShown = true;
    std::vector<std::pair<int32_t, int32_t>> sounds;
    std::vector<int32_t> effects;
};

// The hammer is a plain model: its sounds are written down, it spawns nothing.
struct HammerRec : cQdUnitModelReelHammer {
    // The fields carry the same names as in ObjRec, so that objFramesUntilDone and objWalk compile
    // for either. adoptedAt is there just for that and stays empty.
    std::vector<Heard> heard;
    std::vector<int32_t> adoptedAt;
    int32_t frame = 0;
    void cueSound(uint32_t bank, int32_t request) override { heard.push_back({frame, int32_t(bank) * 1000 + request}); }
};

template <class T>
auto objRecStarted(int32_t station) {
    // The two branches return different types. That works with an auto return because if constexpr
    // discards the branch not taken for the given T.
    if constexpr (std::is_same_v<T, cQdUnitModelReelHammer>) {
        auto m = std::make_unique<HammerRec>();
        m->m_iStation = station;
        m->start();
        return m;
    } else {
        return objStarted<T>(station);
    }
}

template <class T>
ObjWalk objWalk(int32_t kind) {
    // Two separate models are walked. The first acts straight after start() to get clean timings;
    // the second idles for one move first, which would shift nothing in the tables but does change
    // which parts have been set up.
    auto m = objRecStarted<T>(0);
    ObjWalk w;
    w.done = objFramesUntilDone(*m, kind);
    w.shown = (m->mUnitFlags & cUnit::FLAG_DISP) != 0;
    for (const Heard& h : m->heard) w.sounds.push_back({h.frame, h.sound});
    w.effects = m->adoptedAt;
    m->kill();
    // On the stage a model moves hidden, with no motion, before its first
    // action; the parts it then shows must include its body.
    auto b = objRecStarted<T>(0);
    b->move();
    b->setAction(kind);
    // Looks at the first three frames in view within at most 40 moves, and gives up early once the
    // action is done and the model hidden. A model that does not come into view leaves bodyShown
    // at true, since there was no frame to judge.
    for (int32_t t = 0, inView = 0; t < 40 && inView < 3 && !(b->m_bActionDone && !(b->mUnitFlags & cUnit::FLAG_DISP));
         ++t) {
        b->move();   // the parts as drawn after this frame's move
        if (b->mUnitFlags & cUnit::FLAG_DISP) {
            ++inView;
            if (!b->getPartsDisp(0)) w.bodyShown = false;
        }
    }
    b->kill();
    return w;
}

// The blocks, items, treasure box, companions, enemies, bullets, the
// hammer-thrower and his hammers, the boss junior and his car walked
// through every action kind: the done frame,
// in view or not at the end, and the frames of each sound and each effect,
// against the walk of golden_model_frames.py over the sample lengths.
TEST_F(ObjectStage, EveryObjectModelsActionEndsAndCuesOnTheFramesOfItsTables) {
    loadObjects();
    // The golden walk was worked out from these motion lengths and loop flags. They are compared
    // first, so that a changed sample motion is reported by its list and entry and not just as a
    // row of shifted cue frames.
    for (const GoldenModelLength& g : kGoldenModelLengths) {
        const content::ObjectMotionList* list = nullptr;
        for (const content::ObjectMotionList& l : content::reelObjectMotionLists())
            if (std::string(l.path) == g.list) list = &l;
        ASSERT_NE(list, nullptr) << g.list;
        const auto m = std::find_if(list->motions.begin(), list->motions.end(),
                                    [&](const content::ObjectMotionLength& x) { return x.motion == g.entry; });
        ASSERT_NE(m, list->motions.end()) << g.list << " " << g.entry;
        EXPECT_EQ(m->frames, g.frames) << g.list << " " << g.entry;
        EXPECT_EQ(m->loop, g.loops) << g.list << " " << g.entry;
    }
    using Walker = ObjWalk (*)(int32_t);
    // The golden rows name a class as text, while objWalk needs it as a template argument. This
    // table joins the two, and a golden row whose class is not listed here fails at the search
    // below.
    const std::vector<std::pair<std::string, Walker>> walkers = {
        {"cQdUnitModelReelBrick", &objWalk<cQdUnitModelReelBrick>},
        {"cQdUnitModelReelQBlock", &objWalk<cQdUnitModelReelQBlock>},
        {"cQdUnitModelReelQBlockTsuta", &objWalk<cQdUnitModelReelQBlockTsuta>},
        {"cQdUnitModelReelRBlock", &objWalk<cQdUnitModelReelRBlock>},
        {"cQdUnitModelReelChancePanel", &objWalk<cQdUnitModelReelChancePanel>},
        {"cQdUnitModelReelQBlockStar", &objWalk<cQdUnitModelReelQBlockStar>},
        {"cQdUnitModelReelRBlockStar", &objWalk<cQdUnitModelReelRBlockStar>},
        {"cQdUnitModelReelRBlockBlazeBloom", &objWalk<cQdUnitModelReelRBlockBlazeBloom>},
        {"cQdUnitModelReelRBlockPenguin", &objWalk<cQdUnitModelReelRBlockPenguin>},
        {"cQdUnitModelReelRBlockPropeller", &objWalk<cQdUnitModelReelRBlockPropeller>},
        {"cQdUnitModelReelCoin", &objWalk<cQdUnitModelReelCoin>},
        {"cQdUnitModelReelKey", &objWalk<cQdUnitModelReelKey>},
        {"cQdUnitModelReelJpMedal", &objWalk<cQdUnitModelReelJpMedal>},
        {"cQdUnitModelReelEgg", &objWalk<cQdUnitModelReelEgg>},
        {"cQdUnitModelReelTBox", &objWalk<cQdUnitModelReelTBox>},
        {"cQdUnitModelReelRedPelkwit", &objWalk<cQdUnitModelReelRedPelkwit>},
        {"cQdUnitModelReelZorpa", &objWalk<cQdUnitModelReelZorpa>},
        {"cQdUnitModelReelBolter", &objWalk<cQdUnitModelReelBolter>},
        {"cQdUnitModelReelMagnumBolter", &objWalk<cQdUnitModelReelMagnumBolter>},
        {"cQdUnitModelReelGrumb", &objWalk<cQdUnitModelReelGrumb>},
        {"cQdUnitModelReelGrumbBig", &objWalk<cQdUnitModelReelGrumbBig>},
        {"cQdUnitModelReelGrumbMax", &objWalk<cQdUnitModelReelGrumbMax>},
        {"cQdUnitModelReelTarpo", &objWalk<cQdUnitModelReelTarpo>},
        {"cQdUnitModelReelPlotto", &objWalk<cQdUnitModelReelPlotto>},
        {"cQdUnitModelReelVellu", &objWalk<cQdUnitModelReelVellu>},
        {"cQdUnitModelReelQBlockStep", &objWalk<cQdUnitModelReelQBlockStep>},
        {"cQdUnitModelReelCappel", &objWalk<cQdUnitModelReelCappel>},
        {"cQdUnitModelReelDulkes", &objWalk<cQdUnitModelReelDulkes>},
        {"cQdUnitModelReelHammer", &objWalk<cQdUnitModelReelHammer>},
        {"cQdUnitModelReelDraxuJr", &objWalk<cQdUnitModelReelDraxuJr>},
        {"cQdUnitModelReelDraxuClown", &objWalk<cQdUnitModelReelDraxuClown>},
    };
    for (const GoldenModelAction& g : kGoldenModelActions) {
        SCOPED_TRACE(testing::Message() << g.model << " kind " << g.kind);
        const auto w = std::find_if(walkers.begin(), walkers.end(), [&](const auto& p) { return p.first == g.model; });
        ASSERT_NE(w, walkers.end());
        const ObjWalk got = w->second(g.kind);
        EXPECT_EQ(got.done, g.done);
        EXPECT_EQ(got.shown, g.shown);
        EXPECT_TRUE(got.bodyShown);
        std::vector<std::pair<int32_t, int32_t>> sounds;
        for (int i = 0; i < g.sounds; ++i) sounds.push_back({g.sound[i][0], g.sound[i][1]});
        // The vectors are compared whole, so an extra sound, a missing one, another order or a
        // shift by one frame all fail.
        EXPECT_EQ(got.sounds, sounds);
        EXPECT_EQ(got.effects, std::vector<int32_t>(g.effect, g.effect + g.effects));
    }
}

// Where a model stands once its first action plays: its box in the world,
// on the given station's side.
struct ObjBox {
    float min[2], max[2];
};
template <class T>
ObjBox objStandsAt(int32_t station) {
    auto m = objStarted<T>(station);
    // Kind 0 and three moves put the root joint in place. The model's own box is then shifted by
    // the root: a root at x 100 with a box from -10 to 10 gives 90 to 110. Turning and scaling are
    // not taken into account. Without a model the box shrinks to the root point.
    m->setAction(0);
    for (int i = 0; i < 3; ++i) m->move();
    const vector3 root = m->jointPosition(0);
    ObjBox b{{root.x, root.y}, {root.x, root.y}};
    if (const rModel* model = m->mpModel) {
        b.min[0] += model->mBoxMin.x, b.min[1] += model->mBoxMin.y;
        b.max[0] += model->mBoxMax.x, b.max[1] += model->mBoxMax.y;
    }
    m->kill();
    return b;
}

// The pipe stands at the stage's origin; nothing the stage places stands
// in it, on either side.
TEST_F(ObjectStage, NoObjectStandsInThePipe) {
    loadObjects();
    const content::ModModel pipe = content::pipeModel();
    using Stand = ObjBox (*)(int32_t);
    const std::vector<std::pair<const char*, Stand>> models = {
        {"brick", &objStandsAt<cQdUnitModelReelBrick>}, {"? block", &objStandsAt<cQdUnitModelReelQBlock>},
        {"? step block", &objStandsAt<cQdUnitModelReelQBlockStep>},
        {"vine", &objStandsAt<cQdUnitModelReelQBlockTsuta>}, {"roulette", &objStandsAt<cQdUnitModelReelRBlock>},
        {"chance panel", &objStandsAt<cQdUnitModelReelChancePanel>},
        {"coin", &objStandsAt<cQdUnitModelReelCoin>}, {"key", &objStandsAt<cQdUnitModelReelKey>},
        {"JP medal", &objStandsAt<cQdUnitModelReelJpMedal>}, {"egg", &objStandsAt<cQdUnitModelReelEgg>},
        {"1-up", &objStandsAt<cQdUnitModelReelCappel>}, {"box", &objStandsAt<cQdUnitModelReelTBox>},
        {"red companion", &objStandsAt<cQdUnitModelReelRedPelkwit>}, {"companion", &objStandsAt<cQdUnitModelReelZorpa>},
        {"mushroom", &objStandsAt<cQdUnitModelReelGrumb>}, {"big mushroom", &objStandsAt<cQdUnitModelReelGrumbBig>},
        {"giant mushroom", &objStandsAt<cQdUnitModelReelGrumbMax>}, {"turtle", &objStandsAt<cQdUnitModelReelTarpo>},
        {"winged turtle", &objStandsAt<cQdUnitModelReelPlotto>}, {"plant", &objStandsAt<cQdUnitModelReelVellu>},
        {"bullet", &objStandsAt<cQdUnitModelReelBolter>}, {"giant bullet", &objStandsAt<cQdUnitModelReelMagnumBolter>},
        {"hammer-thrower", &objStandsAt<cQdUnitModelReelDulkes>}, {"boss junior", &objStandsAt<cQdUnitModelReelDraxuJr>},
        {"clown car", &objStandsAt<cQdUnitModelReelDraxuClown>},
    };
    for (const auto& [name, stand] : models)
        for (int32_t station : {0, 1}) {
            const ObjBox b = stand(station);
            // Two boxes overlap when they do so on both axes, so standing above the pipe or beside
            // it passes. The comparisons are strict, and boxes that merely touch at an edge do not
            // count.
            const bool inX = b.max[0] > pipe.boxMin[0] && b.min[0] < pipe.boxMax[0];
            const bool inY = b.max[1] > pipe.boxMin[1] && b.min[1] < pipe.boxMax[1];
            EXPECT_FALSE(inX && inY) << name << " on station " << station << ": x " << b.min[0] << " to "
                                     << b.max[0] << ", y " << b.min[1] << " to " << b.max[1];
        }
}

TEST_F(ObjectStage, WithoutFilesEveryActionOfEveryModelStillEnds) {
    // No archive is loaded here, so the actions have to end without models or motion lengths. The
    // number is the size of the class's table of kinds: with 4, kinds 4 and 5 are expected to be
    // refused at once, so a new kind means raising its number here.
    objEveryKindEnds<cQdUnitModelReelBrick>(4);
    objEveryKindEnds<cQdUnitModelReelQBlock>(4);
    objEveryKindEnds<cQdUnitModelReelQBlockStep>(4);
    objEveryKindEnds<cQdUnitModelReelRBlock>(8);
    objEveryKindEnds<cQdUnitModelReelChancePanel>(9);
    objEveryKindEnds<cQdUnitModelReelQBlockStar>(1);
    objEveryKindEnds<cQdUnitModelReelRBlockBlazeBloom>(2);
    objEveryKindEnds<cQdUnitModelReelCoin>(7);
    objEveryKindEnds<cQdUnitModelReelKey>(4);
    objEveryKindEnds<cQdUnitModelReelJpMedal>(8);
    objEveryKindEnds<cQdUnitModelReelEgg>(2);
    objEveryKindEnds<cQdUnitModelReelTBox>(10);
    objEveryKindEnds<cQdUnitModelReelRedPelkwit>(6);
    objEveryKindEnds<cQdUnitModelReelZorpa>(9);
    objEveryKindEnds<cQdUnitModelReelGrumb>(14);
    objEveryKindEnds<cQdUnitModelReelGrumbBig>(3);
    objEveryKindEnds<cQdUnitModelReelTarpo>(5);
    objEveryKindEnds<cQdUnitModelReelPlotto>(5);
    objEveryKindEnds<cQdUnitModelReelVellu>(4);
    objEveryKindEnds<cQdUnitModelReelBolter>(6);
    objEveryKindEnds<cQdUnitModelReelMagnumBolter>(3);
    objEveryKindEnds<cQdUnitModelReelDulkes>(7);
    objEveryKindEnds<cQdUnitModelReelDraxuJr>(7);
    objEveryKindEnds<cQdUnitModelReelDraxuClown>(7);
}

TEST_F(ObjectStage, TheQStepBlockWithoutANoticeUnitWaitsItsNinetyFrames) {
    loadObjects();
    auto m = objStarted<cQdUnitModelReelQBlockStep>(0);
    // Motion 0 (67 frames), the wait of 90 frames on motion 1, motion 2 (40).
    const int32_t t = objFramesUntilDone(*m, 1);
    // The three parts add up to 197, so a result from 194 to 200 passes.
    EXPECT_GE(t, 67 + 90 + 40 - 3);
    EXPECT_LE(t, 67 + 90 + 40 + 3);
    // Its cues: bank 1 requests 12 (motion 0 at 55), 13 (motion 2 at 0), 21 (party).
    ASSERT_EQ(m->heard.size(), 3u);
    EXPECT_EQ(m->heard[0].sound, 1012);
    EXPECT_EQ(m->heard[1].sound, 1013);
    EXPECT_EQ(m->heard[2].sound, 1021);
    m->kill();
}

TEST_F(ObjectStage, TheRouletteStopShowsItsFaceAloneFromFrame8To12AndTheSpinStaysOff) {
    loadObjects();
    // One bit for each of the parts 16 to 20, both ends included, since the stops below expect
    // faces 16 and 20 to show up through this mask.
    const uint32_t faces = cQdUnitModelReelBase::partBits(16, 20);
    struct Stop {
        int32_t kind;
        uint32_t face;
        float from, to;
    };
    // Kinds 1 to 3 stop the spin of kind 0 and show their face from frame 8 to 12. Kinds 5 to 7
    // stop the spin of kind 4 and show it from 4 to 8.
    for (const Stop& c : {Stop{1, 16, 8, 12}, Stop{2, 17, 8, 12}, Stop{3, 18, 8, 12}, Stop{5, 19, 4, 8},
                          Stop{6, 20, 4, 8}, Stop{7, 17, 4, 8}}) {
        SCOPED_TRACE(c.kind);
        auto m = objStarted<cQdUnitModelReelRBlock>(2);
        m->setAction(c.kind < 4 ? 0 : 4);   // spinning first
        for (int i = 0; i < 40; ++i) m->move();
        EXPECT_TRUE(m->m_bSpin);
        m->setAction(c.kind);
        for (int i = 0; i < 200 && !m->m_bActionDone; ++i) {
            const float f = m->motionFrame();
            // The mask tells which parts the sequence governs and the value whether they are on,
            // so a face shows when both bits are set. Parts outside the face range are cut away.
            const uint32_t shown = m->mSeqMask[0] & m->mSeqValue[0] & faces;
            // The first frame of the span is left out to give the switch time to land: for kind 1
            // the face is required from 9 up to, but not including, 12. The exact comparison also
            // means that no other face may be on with it.
            if (m->m_iActionStep >= 2 && f >= c.from + 1 && f < c.to) {
                EXPECT_EQ(shown, 1u << c.face) << f;
                EXPECT_FALSE(m->m_bSpin);
            }
            if (m->m_iActionStep >= 3) {
                EXPECT_EQ(shown, 0u) << f;
            }
            m->move();
        }
        EXPECT_TRUE(m->m_bActionDone);
        EXPECT_FALSE(m->mUnitFlags & cUnit::FLAG_DISP);
        m->kill();
    }
}

TEST_F(ObjectStage, TheTreasureBoxsLastMotionsFollowItsPose) {
    loadObjects();
    struct Case {
        int32_t before, kind;
        uint32_t motion;
    };
    // The same closing kind has to choose another motion depending on the pose: kind 8 plays 11
    // after kind 6, but 13 after kind 0. A `before` of -1 means that no action came first, and
    // this has to behave as after kind 0.
    for (const Case& c : {Case{6, 8, 11}, Case{7, 9, 10}, Case{0, 8, 13}, Case{1, 9, 12}, Case{-1, 8, 13}}) {
        auto m = objStarted<cQdUnitModelReelTBox>(1);
        if (c.before >= 0) objFramesUntilDone(*m, c.before);
        m->move();
        m->setAction(c.kind);
        EXPECT_EQ(m->motionNo(), c.motion) << c.before << " " << c.kind;
        m->kill();
    }
    // The appear kinds: the smoke and its sound at once, the box three moves later.
    auto m = objStarted<cQdUnitModelReelTBox>(0);
    m->setAction(0);
    ASSERT_EQ(m->effects.size(), 1u);
    EXPECT_EQ(m->heard.front().sound, 10062);
    EXPECT_FLOAT_EQ(static_cast<uEffect*>(m->effects[0].get())->mPos.x, -150.5f);
    for (int i = 0; i < 2; ++i) m->move();
    // Checked after two moves and again after the third, so a box that comes early fails as well
    // as one that comes late.
    EXPECT_FALSE(m->m_bActionDone);
    m->move();
    EXPECT_TRUE(m->m_bActionDone);
    EXPECT_EQ(m->motionNo(), 3u);
    m->kill();
}

TEST_F(ObjectStage, TheMushroomsIdleLoopAlternatesUntilTheNextAction) {
    loadObjects();
    auto m = objStarted<cQdUnitModelReelGrumb>(0);
    m->setAction(7);
    std::vector<uint32_t> seen;
    for (int i = 0; i < 400; ++i) {
        m->move();
        // Notes a motion just when it differs from the last one noted, so the list holds the
        // changes and not the 400 frames.
        if (seen.empty() || seen.back() != m->motionNo()) seen.push_back(m->motionNo());
    }
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(seen[0], 256u);
    // After the opening 256, odd places hold 257 and even ones 263, so the list begins 256, 257,
    // 263, 257, 263. At least five entries are asked for above, to see the pair come round again.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], i % 2 ? 257u : 263u) << i;
    m->setAction(0);
    for (int i = 0; i < 60; ++i) m->move();
    // Another action has to clear the loop flag too. If it stayed set, the alternation would take
    // over again and the motion would not rest at 0.
    EXPECT_FALSE(m->m_bIdleLoop);
    EXPECT_EQ(m->motionNo(), 0u);
    m->kill();
}

TEST_F(ObjectStage, TheBulletsSmokeComesInTheCallAndGoesAtItsFrameTheSoundAtItsOwn) {
    loadObjects();
    struct Case {
        int32_t kind;
        float smokeEnd, sound;
        bool magnum;
    };
    for (const Case& c : {Case{0, 72, 27, false}, Case{2, 80, 43, false}, Case{5, 113, 87, false},
                          Case{0, 75, 7, true}, Case{2, 150, 87, true}}) {
        SCOPED_TRACE(c.kind);
        // Just one of the two holders is filled. The giant bullet is handled through the ordinary
        // bullet's class, but the recorders are separate types, so the list of sounds needs its
        // own pointer.
        std::unique_ptr<ObjRec<cQdUnitModelReelBolter>> b;
        std::unique_ptr<ObjRec<cQdUnitModelReelMagnumBolter>> mb;
        cQdUnitModelReelBolter* m = nullptr;
        std::vector<Heard>* heard = nullptr;
        if (c.magnum) mb = objStarted<cQdUnitModelReelMagnumBolter>(3), m = mb.get(), heard = &mb->heard;
        else b = objStarted<cQdUnitModelReelBolter>(3), m = b.get(), heard = &b->heard;
        m->setAction(c.kind);
        ASSERT_NE(m->m_pEffect, nullptr);
        // Kept aside because the model clears its field when the smoke ends. The recorder still
        // owns the effect, so its flag can be read after the loop.
        uEffect* smoke = m->m_pEffect;
        float soundAt = -1, goneAt = -1;
        for (int i = 0; i < 300 && !m->m_bActionDone; ++i) {
            m->move();
            if (soundAt < 0 && !heard->empty()) soundAt = m->motionFrame();
            if (goneAt < 0 && !m->m_pEffect) goneAt = m->motionFrame();
        }
        EXPECT_EQ(smoke->getBeFlag(), uint32_t(cUnit::BE_KILL));
        // Up to a frame and a half of lateness is allowed, as the motion frame is read after the
        // move that noticed it. For an end at 72, anything from 72 up to but not including 73.5
        // passes.
        EXPECT_GE(goneAt, c.smokeEnd);
        EXPECT_LT(goneAt, c.smokeEnd + 1.5f);
        EXPECT_GE(soundAt, c.sound);
        EXPECT_LT(soundAt, c.sound + 1.5f);
        ASSERT_EQ(heard->size(), 1u);
        EXPECT_EQ(heard->front().sound, 6001);
        m->kill();
    }
}

TEST_F(ObjectStage, TheHammersFlyTheArcsOfTheirTable) {
    loadObjects();
    for (const GoldenHammer& g : kGoldenHammers) {
        SCOPED_TRACE(std::to_string(g.side) + " kind " + std::to_string(g.kind));
        cQdUnitModelReelHammer h;
        h.m_iStation = g.side == 1 ? 1 : 2;
        h.start();
        h.setAction(g.kind);
        int32_t released = -1, landed = -1;
        std::vector<std::pair<float, float>> at;
        // n is the number of moves made. At n = 0 the state straight after setAction is looked at,
        // so a release or a landing within that call is counted as frame 0.
        for (int32_t n = 0; n <= 200 && landed < 0; ++n) {
            if (n > 0) h.move();
            if (released < 0 && h.m_iActionStep >= 1) released = n;
            // Holds the positions in flight, from the move of the release to the last one before
            // landing. at[0] is thus the release point and at[5] five moves later, which is why
            // six entries are required below.
            if (released >= 0 && !h.m_bActionDone) at.push_back({h.mPos.x, h.mPos.y});
            if (h.m_bActionDone) landed = n;
            if (released >= 0 && !h.m_bActionDone) {
                EXPECT_FLOAT_EQ(h.mPos.z, g.z);
            }
        }
        EXPECT_EQ(released, g.release);
        EXPECT_EQ(landed, g.land);
        ASSERT_GE(at.size(), 6u);
        EXPECT_NEAR(at[0].first, g.x[0], 1e-3);
        EXPECT_NEAR(at[0].second, g.y[0], 1e-3);
        EXPECT_NEAR(at[5].first, g.x[1], 1e-3);
        EXPECT_NEAR(at[5].second, g.y[1], 1e-3);
        // The end of the arc gets ten times the tolerance of the first two points, as small
        // rounding differences add up over the flight.
        EXPECT_NEAR(at.back().first, g.x[2], 1e-2);
        EXPECT_NEAR(at.back().second, g.y[2], 1e-2);
        EXPECT_FALSE(h.mUnitFlags & cUnit::FLAG_DISP);
        h.kill();
    }
    // A kind without a throw lands at once.
    for (int32_t kind : {-1, 11, 40}) {
        cQdUnitModelReelHammer h;
        h.start();
        h.setAction(kind);
        EXPECT_TRUE(h.m_bActionDone) << kind;
        h.move();
        // The refused kind is also dropped: after one move the hammer is back at -1 and no longer
        // carries the number it was given.
        EXPECT_EQ(h.m_iActionKind, -1) << kind;
    }
}

TEST_F(ObjectStage, WithoutItsScheduleTheBossJuniorNeverBindsAndItsWindowOnlyPausesAndResumes) {
    loadObjects();
    auto m = objStarted<cQdUnitModelReelDraxuJr>(2);
    // No sub-area here: start makes no schedule, and the windows find none.
    EXPECT_EQ(m->m_pDamageSchedule, nullptr);
    // The first pass has no schedule at all, so the window opens and closes with nothing to act
    // on, and the action still has to reach its end.
    m->setAction(2);
    for (int i = 0; i < 300 && !m->m_bActionDone; ++i) m->move();
    EXPECT_TRUE(m->m_bActionDone);
    // A schedule without its resource: paused and resumed, never bound.
    uScheduler s;
    s.setPause(true);
    m->m_pDamageSchedule = &s;
    // The same action is run a second time, now with a schedule of the test's own. It is judged by
    // the bands used for the real one: running at some time from 174 to 180, and paused from 182
    // on.
    m->setAction(2);
    std::vector<std::pair<float, bool>> running;
    for (int i = 0; i < 300 && !m->m_bActionDone; ++i) {
        m->move();
        running.push_back({m->motionFrame(), !s.mPause});
    }
    EXPECT_FALSE(m->m_bMaterialBound);
    bool inside = false, after = false;
    for (const auto& [f, on] : running) {
        if (f >= 174 && f <= 180) inside = inside || on;
        if (f >= 182) after = after || on;
    }
    EXPECT_TRUE(inside);
    EXPECT_FALSE(after);
    // The schedule lives on this function's stack and does not belong to the model. The pointer is
    // taken away before the kill, so that the model cannot try to end it.
    m->m_pDamageSchedule = nullptr;
    m->kill();
}

TEST_F(ObjectStage, TheOneUpMushroomWithoutAScreenShowsNoNoticeAndStillEnds) {
    loadObjects();
    auto m = objStarted<cQdUnitModelReelCappel>(0);
    const int32_t t = objFramesUntilDone(*m, 0);
    EXPECT_GE(t, 227);
    EXPECT_LE(t, 230);
    // This is the field for the notice. It stays null because no screen is there to show one, and
    // the action must not wait for it.
    EXPECT_EQ(m->m_pEffect3, nullptr);
    EXPECT_EQ(m->m_pEffect, nullptr);   // killed at 228
    ASSERT_EQ(m->heard.size(), 1u);
    EXPECT_EQ(m->heard[0].sound, 1042);
    // Counts what was handed over and not what is still alive, so the effect killed at 228 is
    // included.
    EXPECT_EQ(m->effects.size(), 2u);   // the two 1-up effects
    m->kill();
}

TEST_F(ObjectStage, TheTurtlesHitsLandTwentyUnitsToTheirSideAndItsTwoPartsNeverShow) {
    loadObjects();
    for (int32_t station : {0, 1}) {
        auto m = objStarted<cQdUnitModelReelTarpo>(station);
        m->setAction(1);
        for (int i = 0; i < 170; ++i) m->move();
        // The three hits have to be there after 170 moves, and the loop below indexes them
        // directly.
        ASSERT_EQ(m->m_aEffects.getLength(), 3u);
        const vector3 root = m->jointPosition(0);
        for (uint32_t i = 0; i < 3; ++i) {
            auto* fx = static_cast<uEffect*>(m->m_aEffects.getElement(i));
            // The distance is measured from the root joint and not from the origin: 20 to the
            // right on station 1 and 20 to the left on station 0.
            EXPECT_NEAR(fx->mPos.x - root.x, station == 1 ? 20.0f : -20.0f, 1e-3);
        }
        // Parts 17 and 19 never show.
        EXPECT_EQ(m->mSeqMask[0] & 0xA0000u, 0xA0000u);
        // 0xA0000 is bit 17 (0x20000) plus bit 19 (0x80000). The mask must hold both bits and the
        // value neither, because a part that the mask leaves out would not be switched off by it.
        EXPECT_EQ(m->mSeqValue[0] & 0xA0000u, 0u);
        m->kill();
    }
}

} // namespace

// ---- the awards with the real objects ----

namespace {

QdGameResult objResultOf(int32_t kind, std::initializer_list<std::pair<uint32_t, int32_t>> fields) {
    // Starts from zeroes, puts the kind in the first four bytes and then each value at its byte
    // offset, so {20, 3} writes a 3 into bytes 20 to 23. The offsets follow the layout of
    // QdGameResult and have to be changed along with it.
    QdGameResult g{};
    std::memcpy(reinterpret_cast<uint8_t*>(&g), &kind, 4);
    for (const auto& [offset, v] : fields) std::memcpy(reinterpret_cast<uint8_t*>(&g) + offset, &v, 4);
    return g;
}

// What the station holds that an award pays into, and the round's states.
struct ObjAwardRun {
    // The flow numbers in the order they were entered, one entry for each change, so two runs can
    // agree even if their states last for different times.
    std::vector<int32_t> states;
    // These are the changes over the run, not the totals: the values from before the bet are
    // subtracted at the end.
    std::vector<int32_t> held;   // credit, gauge, JP steps 0 and 1, JP and party queues
    bool objectsActed = false;
};

ObjAwardRun objRunAward(bool withObjects, const QdGameResult& result) {
    ObjAwardRun out;
    reelrig::ReelRig r;
    rArchive* archive = nullptr;
    // The archive is written to disk and loaded before play(), so that the files are at hand when
    // the objects are made.
    if (withObjects) {
        content::ArcWriter w;
        EXPECT_TRUE(content::addReelObjectModelsBare(w));
        sResource* res = r.rig.screen.folder.res.get();
        char name[sResource::kFileNameSize], posix[plat::kMaxPosixPath];
        // The resource system builds the file name in its own form, which is then turned into a
        // host path for the directory call and the writer. Parent directories are created first
        // because the writer needs them.
        EXPECT_TRUE(res->makeFilePath(name, &rArchive::DTI, "QD\\arch\\qd7_objs"));
        EXPECT_EQ(plat::toPosixPath(name, posix, sizeof posix), 0);
        std::filesystem::create_directories(std::filesystem::path(posix).parent_path());
        EXPECT_TRUE(content::writeFile(posix, w.build()));
        // FLAG_NOW has the load finished within the call, so isLoaded can be tested right after
        // it. The reference is held until the run is over, which keeps the objects' files loaded
        // throughout.
        archive = static_cast<rArchive*>(res->getResource(&rArchive::DTI, "QD\\arch\\qd7_objs", sResource::FLAG_NOW));
        EXPECT_TRUE(archive && archive->isLoaded());
    }
    EXPECT_TRUE(r.rig.play());
    constexpr uint32_t s = 1;
    cQdUnitSubAreaReel* reel = r.reel(s);
    // For the bare run the objects are killed and their slots cleared, so the sub-area has to get
    // through the award with null slots.
    if (!withObjects)
        for (cUnit*& mob : reel->m_pMob) {
            mob->kill();
            mob = nullptr;
        }
    r.rig.cab.sat().mCredit[s] = 10;
    EXPECT_TRUE(r.rig.runTo([&] { return reel->m_iFlowNo == cQdUnitSubAreaReel::kFlowIdle; }));
    // Both runs start from the same seed at the same point, on reaching idle. Otherwise a random
    // choice in the award could make them differ for reasons that have nothing to do with the
    // objects.
    gRandom.setSeed(11);
    cQdBackupDataSatellite& sat = r.rig.cab.sat();
    // Taken before the bet is raised, so the cost of the bet is part of the differences. It is the
    // same in both runs and does not disturb the comparison.
    const std::vector<int32_t> before = {sat.mCredit[s], sat.mJpStepGauge[s], sat.mKeys[s][0], sat.mKeys[s][1],
                                         int32_t(sat.mJpQueue[s].count), int32_t(sat.mPartyQueue[s].count)};
    reel->raiseBet();
    reel->applyGameResult(result, false);
    for (int i = 0; i < 6000; ++i) {
        r.rig.frame();
        if (out.states.empty() || out.states.back() != reel->m_iFlowNo) out.states.push_back(reel->m_iFlowNo);
        // Empty slots are skipped, so the bare run cannot set this. It is looked at on each frame
        // because a request may be over long before the round is.
        for (cUnit* mob : reel->m_pMob)
            if (mob && !objMob(mob)->isRequestDone()) out.objectsActed = true;
        // The first state noted may itself be idle. Asking for more than two entries means the
        // round has left idle and come back, as in idle, award, idle.
        if (reel->m_iFlowNo == cQdUnitSubAreaReel::kFlowIdle && out.states.size() > 2) break;
    }
    out.held = {sat.mCredit[s], sat.mJpStepGauge[s], sat.mKeys[s][0], sat.mKeys[s][1], int32_t(sat.mJpQueue[s].count),
                int32_t(sat.mPartyQueue[s].count)};
    for (size_t i = 0; i < out.held.size(); ++i) out.held[i] -= before[i];
    // Given back while r still exists, since the archive belongs to the resource system inside it.
    if (archive) archive->release();
    return out;
}

struct ObjAwardCase {
    const char* name;
    QdGameResult result;
    // The flow number the round is expected to pass through. It proves that the result led to its
    // award, as returning to idle alone would not.
    int32_t award;
};

TEST(ObjectAwards, EachAwardWithItsObjectsOnStageEndsAndPaysAsWithoutThem) {
    const ObjAwardCase cases[] = {
        {"coins", objResultOf(4, {{20, 3}}), 156},     {"party step", objResultOf(4, {{20, 12}}), 156},
        {"jp step", objResultOf(4, {{20, 10}}), 156},
        {"egg award", objResultOf(3, {{16, 2}}), 157}, {"treasure box", objResultOf(14, {{24, 1}}), 155},
    };
    for (const ObjAwardCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ObjAwardRun bare = objRunAward(false, c.result);
        const ObjAwardRun staged = objRunAward(true, c.result);
        ASSERT_FALSE(staged.states.empty());
        EXPECT_EQ(staged.states.back(), cQdUnitSubAreaReel::kFlowIdle);
        EXPECT_NE(std::find(staged.states.begin(), staged.states.end(), c.award), staged.states.end());
        // The bare run serves as the reference: with objects on stage the round must take the same
        // states in the same order and pay the same amounts.
        EXPECT_EQ(staged.states, bare.states);
        EXPECT_EQ(staged.held, bare.held);
        // Without this pair the comparison could hold for the wrong reason, with the objects
        // standing idle in both runs.
        EXPECT_TRUE(staged.objectsActed);
        EXPECT_FALSE(bare.objectsActed);
    }
}

} // namespace
