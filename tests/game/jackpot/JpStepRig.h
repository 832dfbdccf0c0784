// A JP step panel game at station 1 on the main area's rig: the station's
// block holds a fresh game (code 2 or 4) with the reel's block pushed
// beneath, as the reel's hand-over leaves it, or a stored block of the
// game. The test's hand puts the character under a panel and punches; it
// can kill the game program between two frames and start it again on the
// same records. Its ledger is its own: the credit, the steps and the JP
// queue at the start, and what the panels it saw turned are worth.
#pragma once
#include "game/chance/QdChanceSubAreas.h"
#include "game/chance/cQdUnitJpStepResult.h"
#include "game/chance/cQdUnitJpStepUnits.h"
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/hardware/cQdUnitBackup.h"
#include "tests/game/shell/MainAreaRig.h"

#include <cstring>
#include <memory>
#include <vector>

namespace steprig {

constexpr uint32_t kStation = 0;

struct Game {
    mainrig::MainRig rig;
    cabrig::Cabinet& cab = rig.cab;
    std::unique_ptr<sCollision> collision = [this] {
        std::unique_ptr<sCollision> c{new sCollision};
        cab.collision = c.get();
        return c;
    }();
    uint32_t code = 2;
    uint16_t credit0 = 30;
    uint8_t steps0[2] = {1, 2};
    int8_t queue0 = 0;
    uint32_t history0 = 0;
    // The cells the hand punches, in order; -1 ends the hand's part.
    std::vector<int32_t> order;
    size_t next = 0;
    int32_t punching = -1;

    explicit Game(uint32_t subAreaCode = 2) : code(subAreaCode) {}
    // With the simulated board on the serial line: the inputs are its replies.
    struct WithBoard {};
    Game(uint32_t subAreaCode, WithBoard) : rig(true, true), code(subAreaCode) {}
    // A cabinet powered on from a card's image (a cut); the ledger's start
    // and the hand's order come with powerOn.
    explicit Game(const QdBackupImage* from) : rig(true, false, from) {}
    // more: layouts beside the main area's.
    Game(uint32_t subAreaCode, const screenrig::Layouts& more) : rig(true, false, nullptr, more), code(subAreaCode) {}
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;
    ~Game() { cab.collision = nullptr; }

    void seat() {
        cab.settings().mMaxCreditCode = 11;   // a ceiling of 999
        cab.sat().inPlay(kStation) = 1;
        cab.sat().mCredit[kStation] = credit0;
        cab.sat().mKeys[kStation][0] = steps0[0];
        cab.sat().mKeys[kStation][1] = steps0[1];
        queue0 = cab.sat().mJpQueue[kStation].count;
        history0 = cab.mgr(kStation).countPhaseHistory();
    }
    // The records a reel's hand-over leaves; a stored block when given.
    void enter(const jpstep::Resume* stored = nullptr) {
        seat();
        uint8_t* resume = gameResumeRecord();
        setAreaRecordCode(resume, 1);
        uint8_t* r = currentAreaRecord(resume);
        // A main area under way: a fresh one would set every station to its reel.
        r[qdresume::kAreaCreated] = 1;
        for (uint32_t s = 0; s < 4; ++s) {
            uint8_t* b = stationBlock(r, s);
            std::memset(b, 0, kStationBlockSize);
            const uint32_t reel = 1;
            std::memcpy(b + qdresume::kBlockCode, &reel, 4);
        }
        pushStationBlock(kStation, r);
        uint8_t* b = stationBlock(r, kStation);
        std::memset(b, 0, kStationBlockSize);
        std::memcpy(b + qdresume::kBlockCode, &code, 4);
        if (stored) {
            b[qdresume::kBlockCreated] = 1;
            stored->write(b + qdresume::kBlockState);
        }
        rig.enter(&cQdAreaMain::DTI, 0);
    }

    cQdUnitSubAreaJpStep* step() const {
        const cQdAreaMain* m = rig.main();
        return m ? kxCast<cQdUnitSubAreaJpStep>(m->mSubArea[kStation]) : nullptr;
    }
    bool done() const {
        const cQdAreaMain* m = rig.main();
        return m && !step() && rig.onReel(kStation);
    }
    const uint8_t* storedBlock() const {
        uint8_t* r = currentAreaRecord(gameResumeRecord());
        return stationBlock(r, kStation) + qdresume::kBlockState;
    }

    // The hand: while the character stands free, it is put under the next
    // panel of the order that is still closed and punches.
    void steer() {
        cQdUnitSubAreaJpStep* g = step();
        cQdModelJpStepPlayer* p = g ? g->mpPlayer : nullptr;
        if (!p || p->mLocked || p->getState() != 2 || !g->mRunning) return;
        while (next < order.size() && order[next] >= 0 && g->mpPanels[order[next]] &&
               g->mpPanels[order[next]]->getState() != cQdModelJpStepPanel::CLOSED)
            ++next;
        if (next >= order.size() || order[next] < 0) return;
        const int32_t c = order[next];
        p->mPos = {cQdUnitSubAreaJpStep::cellX(c), cQdUnitSubAreaJpStep::cellY(c) - 12.0f, 0.0f, 0.0f};
        // The punch as an A press starts it: the motion from its start.
        p->mRepeat = 0;
        p->mClock.play(36, 20.0f, false);
        p->mState = 5;
        punching = c;
    }
    void frame() {
        steer();
        rig.frame();
    }
    bool runTo(const std::function<bool()>& f, int n = 20000) {
        for (int i = 0; i < n && !f(); ++i) frame();
        return f();
    }
    bool runToEnd(int n = 20000) { return runTo([&] { return done(); }, n); }

    // The image the card holds once this frame's records are written.
    void saveImage(QdBackupImage* to) const {
        cQdUnitBackup& b = *cab.sys->mpBackup;
        b.serializeRecords();
        std::memcpy(to->mBytes, b.mpImage->mBytes, kBackupImageSize);
    }
    // What the ledger counts from, and the hand's order: a later life on
    // the card's image counts from the first life's start.
    struct Start {
        uint32_t code;
        uint16_t credit0;
        uint8_t steps0[2];
        int8_t queue0;
        uint32_t history0;
        std::vector<int32_t> order;
    };
    Start start() const { return {code, credit0, {steps0[0], steps0[1]}, queue0, history0, order}; }
    // The main area as the image has it.
    void powerOn(const Start& s) {
        code = s.code;
        credit0 = s.credit0;
        steps0[0] = s.steps0[0];
        steps0[1] = s.steps0[1];
        queue0 = s.queue0;
        history0 = s.history0;
        order = s.order;
        next = 0;
        rig.enter(&cQdAreaMain::DTI, 0);
    }
    uint32_t historyGain() const { return cab.mgr(kStation).countPhaseHistory() - history0; }

    void killAndRestart() {
        mainrig::killGameProgram(rig, &cQdAreaMain::DTI);
        frame();
        frame();
    }

    int32_t creditGain() const { return int32_t(cab.sat().mCredit[kStation]) - int32_t(credit0); }
    int32_t stepGain(int32_t kind) const { return int32_t(cab.sat().mKeys[kStation][kind]) - int32_t(steps0[kind]); }
    int32_t queueGain() const { return int32_t(cab.sat().mJpQueue[kStation].count) - int32_t(queue0); }
};

// The cells of a wall in the order that turns every pair of the paying
// kinds one after the other, and leaves the bosses and minions closed.
inline std::vector<int32_t> payingOrder(const int32_t kinds[jpstep::kCells]) {
    std::vector<int32_t> out;
    for (int32_t k = 4; k < jpstep::kKinds; ++k)
        for (int32_t c = 0; c < jpstep::kCells; ++c)
            if (kinds[c] == k) out.push_back(c);
    return out;
}

// A stored block of a game under way: the wall of the kinds given, nothing turned.
inline jpstep::Resume wallBlock(int32_t phase, std::initializer_list<int32_t> kinds) {
    jpstep::Resume b;
    b.phase = phase;
    int32_t i = 0;
    for (int32_t k : kinds) b.kinds[i++] = int8_t(k);
    return b;
}

} // namespace steprig
