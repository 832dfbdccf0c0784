// A party game on the cabinet of the main area's rig: the main area is
// saved underneath, the party area is entered as the main area's switch
// enters it, and the test plays the seated players' buttons frame by
// frame. It keeps an independent ledger of the medals (what was credited
// at the start and what the game paid, against the credits and the bets)
// and can kill the game program between two frames and start it again on
// the same records, as a restart after a power cut finds them.
#pragma once
#include "content/PartyJumpContent.h"
#include "content/PartyShootingContent.h"
#include "content/ReachContent.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/app/rScheduler.h"
#include "engine/collision/sCollision.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/render/sRender.h"
#include "engine/scene/rMaterial.h"
#include "platform/gfx/TestAdapter.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/jackpot/cQdAreaJackpot.h"
#include "game/party/cQdAreaPtShooting.h"
#include "game/party/cQdUnitPtJmpCenterCtrl.h"
#include "game/party/cQdUnitPtStgCenterCtrl.h"
#include "game/party/shooting/cQdUnitPtStgGetItem.h"
#include "game/shell/QdUnitLists.h"
#include "tests/game/party/ShootingResultSkip.h"
#include "tests/game/shell/MainAreaRig.h"
#include "tests/support/PrimQuads.h"
#include "game/party/jump/cQdUnitPtJmpEnemyCtrl.h"
#include "game/party/jump/cQdUnitPtJmpFade.h"
#include "game/party/jump/cQdGuiPtJmpInstruction.h"
#include "game/party/jump/cQdGuiPtJmpResult.h"
#include "game/party/jump/cQdGuiPtJmpTitle.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"

#include <map>
#include <tuple>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <barrier>
#include <thread>
#include <vector>

namespace partyrig {

enum Game { JUMP, SHOOTING };

inline KxDTI* areaOf(Game g) { return g == JUMP ? &cQdAreaPtJump::DTI : &cQdAreaPtShooting::DTI; }
inline uint32_t codeOf(Game g) { return g == JUMP ? cQdAreaPtJump::kAreaCode : cQdAreaPtShooting::kAreaCode; }
inline const char* gameName(Game g) { return g == JUMP ? "Jump" : "Shooting"; }

// The game-log counters of a station's party game: plays, BET, WIN.
inline uint32_t logCounter(cabrig::Cabinet& cab, uint32_t s, uint32_t k) {
    return cab.sys->mpGameManager->getGameLog()->counter(s, 4 * k);
}
constexpr uint32_t kJumpLog = 227, kShootingLog = 215;

// The device the jump stage's model buffers live on; made before the
// cabinet's resources and gone after them.
inline std::unique_ptr<sRender> partyRender() {
    plat::gfx::resetAdapter();
    return std::make_unique<sRender>(0x103, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE, 0x23E);
}

struct Party {
    std::unique_ptr<sRender> render = partyRender();
    mainrig::MainRig rig{false};
    cabrig::Cabinet& cab = rig.cab;
    Game game;
    // The short game of the tests, in seconds.
    int32_t timeLimit = 4;
    std::array<uint16_t, 4> credited{};   // medals the test put in
    std::vector<std::string> areaLabels;
    uint32_t frameCount = 0;
    // Called every frame of the game phase for each seated station.
    std::function<bool(uint32_t station, uint32_t frame)> presses = [](uint32_t, uint32_t f) { return f % 4 == 0; };
    std::array<uint8_t, 4> releaseDue{};

    std::unique_ptr<sCollision> collision{new sCollision};
    // The draw pass of the units that draw on the stations' views (the
    // jump game's veils, whose fades advance as they are drawn).
    std::unique_ptr<primtest::Recorder> veils;
    // The draw pass on draw job threads, one a station, after the move pass.
    bool drawOnThreads = false;
    // The jump game's title, rules and result play their whole timings (some
    // 35 seconds a game), and the shooting game's results; otherwise each is
    // done as soon as it is there (a shooting result steps through in a few
    // frames), so that a test reaches the game and its end within a few frames.
    bool playScreens = false;
    // With played screens, the shooting rules still turn their pages at
    // once unless they are played too.
    bool playRules = false;
    struct DrawThreads {
        std::array<cQdUnitPtJmpFade*, 4> fades{};
        cDraw* context = nullptr;
        bool stop = false;
        std::barrier<> gate{5};
        std::vector<std::thread> threads;
        DrawThreads() {
            for (uint32_t s = 0; s < 4; ++s)
                threads.emplace_back([this, s] {
                    for (;;) {
                        gate.arrive_and_wait();   // the draw pass begins
                        if (stop) return;
                        if (fades[s]) fades[s]->draw(context);
                        gate.arrive_and_wait();   // and ends
                    }
                });
        }
        ~DrawThreads() {
            stop = true;
            gate.arrive_and_wait();
            for (std::thread& t : threads) t.join();
        }
        void draw() {
            gate.arrive_and_wait();
            gate.arrive_and_wait();
        }
    };
    std::unique_ptr<DrawThreads> drawThreads;

    // The party scenes and the jump stage's models, as the game's archives hold them.
    // ownRender false: the test's fixture has made the device and renderer.
    explicit Party(Game g, bool ownRender = true) : render(ownRender ? partyRender() : nullptr), game(g) {
        // The shooting game's figures: its own writer's and the big mushroom of the reach games'.
        static const std::vector<content::PartyResource> models = [] {
            std::vector<content::PartyResource> all = content::partyResources();
            for (content::PartyResource& r : content::shootingResources()) all.push_back(std::move(r));
            for (content::PartyResource& r : content::reachResources())
                if (r.path.find("grumb_max") != std::string::npos) all.push_back(std::move(r));
            return all;
        }();
        static const std::vector<content::ScheduleFile> schedules = [] {
            std::vector<content::ScheduleFile> all = content::partySchedules();
            for (auto&& f : content::shootingSchedules()) all.push_back(f);
            for (auto&& f : content::mainBgSchedules())
                if (f.first == "QD/cmn/sch/play/play_lgt") all.push_back(f);
            return all;
        }();
        // Materials need the shader pack, which the rig has not: the models draw nothing here.
        for (const content::PartyResource& r : models)
            if (r.type != &rMaterial::DTI) {
                EXPECT_TRUE(rig.screen.folder.add(r.path, const_cast<KxDTI*>(r.type), r.bytes)) << r.path;
            }
        for (const auto& [path, bytes] : schedules) EXPECT_TRUE(rig.screen.folder.add(path, &rScheduler::DTI, bytes)) << path;
        static const auto effects = content::shootingEffects();
        for (const auto& [path, bytes] : effects) EXPECT_TRUE(rig.screen.folder.add(path, &rEffectList::DTI, bytes)) << path;
        cab.collision = collision.get();
    }
    ~Party() { cab.collision = nullptr; }

    void seat(uint32_t s, uint16_t credit) {
        cab.sat().inPlay(s) = 1;
        cab.sat().mCredit[s] = credit;
        credited[s] = uint16_t(credited[s] + credit);
    }
    // The main area is saved underneath, as its switch leaves it.
    void enter() {
        uint8_t* resume = gameResumeRecord();
        setAreaRecordCode(resume, 1);
        ASSERT_TRUE(pushAreaRecord(resume));
        rig.enter(areaOf(game), codeOf(game));
    }
    QdPartyArea* area() const { return dynamic_cast<QdPartyArea*>(rig.top()); }
    cQdAreaPtJump* jump() const { return dynamic_cast<cQdAreaPtJump*>(rig.top()); }
    cQdAreaPtShooting* shooting() const { return dynamic_cast<cQdAreaPtShooting*>(rig.top()); }
    cQdUnitSubAreaPtJmp* jumpSub(uint32_t s) const { return jump() ? kxCast<cQdUnitSubAreaPtJmp>(jump()->mSubArea[s]) : nullptr; }
    cQdUnitSubAreaPtStg* shootingSub(uint32_t s) const {
        if (cQdAreaJackpot* jp = jackpotHost()) return kxCast<cQdUnitSubAreaPtStg>(jp->mSubArea[s]);
        return shooting() ? kxCast<cQdUnitSubAreaPtStg>(shooting()->mSubArea[s]) : nullptr;
    }
    cQdUnitPtStgCenterCtrl* shootingCentre() const {
        if (cQdAreaJackpot* jp = jackpotHost()) return jp->mpShootingCtrl;
        return shooting() ? shooting()->mpCenterCtrl : nullptr;
    }
    bool inMain() const { return cQdAreaMain::getCurrent() != nullptr && !area() && !jackpotHost(); }
    // A jackpot area hosting the shooting game in its mode 1.
    cQdAreaJackpot* jackpotHost() const { return kxCast<cQdAreaJackpot>(rig.top()); }
    // The area's phase, by its label.
    std::string label() const { return area() ? area()->getStateLabel() : std::string(); }

    // The centre's clock of the short game.
    void shortenGame() {
        if (cQdAreaPtJump* a = jump(); a && a->mpCenterCtrl) a->mpCenterCtrl->mTimeLimit = float(timeLimit);
        if (cQdAreaPtShooting* a = shooting(); a && a->mpCenterCtrl) a->mpCenterCtrl->mTimeLimit = float(timeLimit);
    }
    bool gameRunning() const {
        if (cQdAreaPtJump* a = jump(); a && a->mpCenterCtrl)
            return a->mpCenterCtrl->mRno == cQdUnitPtJmpCenterCtrl::STATE_GAME;
        if (const cQdUnitPtStgCenterCtrl* c = shootingCentre()) return c->mRno == cQdUnitPtStgCenterCtrl::STATE_GAME;
        return false;
    }

    // One frame: the players' buttons (a press edge, released a frame later).
    void frame() {
        shortenGame();
        const bool running = gameRunning();
        for (uint32_t s = 0; s < 4; ++s) {
            if (releaseDue[s]) {
                rig.hold(s, {});
                rig.edges->mRelease[s] |= 1u << mainrig::A;
                releaseDue[s] = 0;
            } else if (running && cab.sat().inPlay(s) && presses(s, frameCount)) {
                rig.hold(s, {mainrig::A});
                rig.edges->mPress[s] |= 1u << mainrig::A;
                releaseDue[s] = 1;
            }
        }
        rig.frame();
        countRewards();
        drawVeils();
        skipScreens();
        ++frameCount;
        const std::string l = label();
        if (!l.empty() && (areaLabels.empty() || areaLabels.back() != l)) areaLabels.push_back(l);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // The shooting rewards' medals by station, each reward once as it shows
    // up (a unit at a freed one's address is told apart by its start).
    std::array<uint32_t, 4> rewardMedals{};
    std::map<const void*, std::tuple<int32_t, int32_t, int32_t>> rewardsLive;
    void countRewards() {
        std::map<const void*, std::tuple<int32_t, int32_t, int32_t>> now;
        for (uint32_t line = 0; line < 32; ++line)
            if (sUnit::MoveLine* l = cab.units.getMoveLine(line))
                for (cUnit* u = l->getFirst(); u; u = u->getNextUnit())
                    if (auto* g = kxCast<cQdUnitPtStgGetItem>(u)) {
                        const auto key = std::make_tuple(g->mStartX, g->mStartY, g->mMedals);
                        const auto it = rewardsLive.find(g);
                        if ((it == rewardsLive.end() || it->second != key) && g->mMedals > 0 && g->mStation >= 0 &&
                            g->mStation < 4)
                            rewardMedals[uint32_t(g->mStation)] += uint32_t(g->mMedals);
                        now[g] = key;
                    }
        rewardsLive.swap(now);
    }
    // The sub-area sees the screens' done flags at its next move.
    void skipScreens() {
        if (playScreens && game == SHOOTING && !playRules) stgskip::turnRules(rig.top());
        if (playScreens) return;
        // The shooting results run through every step, each wait over at
        // once: the bonus is still paid by the result, in its own frame.
        if (game == SHOOTING) stgskip::stepResults(rig.top());
        if (game != JUMP) return;
        for (uint32_t s = 0; s < 4; ++s)
            if (cQdUnitSubAreaPtJmp* sub = jumpSub(s)) {
                if (sub->mpTitleGui && isUnitAlive(sub->mpTitleGui)) sub->mpTitleGui->mDone = 1;
                if (sub->mpInstructionGui && isUnitAlive(sub->mpInstructionGui)) sub->mpInstructionGui->mDone = 1;
                if (sub->mpResultGui && isUnitAlive(sub->mpResultGui)) sub->mpResultGui->mDone = 1;
            }
    }
    void drawVeils() {
        if (game != JUMP) return;
        if (!veils) {
            veils = std::make_unique<primtest::Recorder>();
            veils->context.setViewport({0, 0, 160, 90});
        }
        veils->restart();
        std::array<cQdUnitPtJmpFade*, 4> fades{};
        for (uint32_t s = 0; s < 4; ++s)
            if (cQdUnitSubAreaPtJmp* sub = jumpSub(s); sub && sub->mpEnemyCtrl && sub->mpEnemyCtrl->mpFade)
                if (isUnitAlive(sub->mpEnemyCtrl->mpFade)) fades[s] = sub->mpEnemyCtrl->mpFade;
        if (!drawOnThreads) {
            for (cQdUnitPtJmpFade* f : fades)
                if (f) f->draw(&veils->context);
            return;
        }
        if (!drawThreads) drawThreads = std::make_unique<DrawThreads>();
        drawThreads->fades = fades;
        drawThreads->context = &veils->context;
        drawThreads->draw();
    }
    bool runTo(const std::function<bool()>& done, int n = 3000) {
        for (int i = 0; i < n && !done(); ++i) frame();
        return done();
    }
    bool runToMain(int n = 3000) { return runTo([&] { return inMain(); }, n); }

    // The game program ends between two frames: its units and areas are
    // gone, the records stay. The new program's station screens start
    // afresh (timer stopped, no notice), the boot covers the screens and
    // enters the area the record names.
    void killAndRestart() {
        const uint32_t code = getAreaRecordCode(currentAreaRecord(gameResumeRecord()));
        KxDTI* dti = code == cQdAreaPtJump::kAreaCode       ? &cQdAreaPtJump::DTI
                     : code == cQdAreaPtShooting::kAreaCode ? &cQdAreaPtShooting::DTI
                                                            : &cQdAreaMain::DTI;
        mainrig::killGameProgram(rig, dti);
        rewardsLive.clear();
        releaseDue = {};
        frame();
        frame();
    }

    // ---- the ledger ----
    uint32_t logFirst() const { return game == JUMP ? kJumpLog : kShootingLog; }
    uint32_t loggedPlays(uint32_t s) { return logCounter(cab, s, logFirst()); }
    uint32_t loggedBet(uint32_t s) { return logCounter(cab, s, logFirst() + 1); }
    uint32_t loggedWin(uint32_t s) { return logCounter(cab, s, logFirst() + 2); }
    // The jump game's keys of kind 0 and 1 in the game log.
    uint32_t loggedKeys(uint32_t s, uint32_t kind) {
        return game == JUMP ? logCounter(cab, s, logFirst() + 9 + (kind ? 1 : 0)) : 0;
    }
    uint32_t jpSteps(uint32_t s, uint32_t kind) { return cab.sat().mKeys[s][kind ? 1 : 0]; }
    // Medals in (what was credited) = credit + the payout held for the
    // hopper (credit above the ceiling) + bets - wins, station by station,
    // with the bets and wins of the game log.
    void expectLedger() {
        for (uint32_t s = 0; s < 4; ++s) {
            SCOPED_TRACE(testing::Message() << "station " << s);
            EXPECT_EQ(uint32_t(credited[s]), cab.sat().mCredit[s] + cab.sat().mPendingPayout[s] + loggedBet(s) - loggedWin(s));
        }
    }
};

} // namespace partyrig
