// The main area on the cabinet's accounting units: the cabinet of
// CabinetRig.h (no board; the test writes the node records), the area
// manager, wipes that cover and uncover in a few frames, and the main
// area's content as after the game's archives: its background and demo
// schedules, its announcement and attract layouts and the stations'
// screens.
#pragma once
#include "content/EnemyDamageSchedule.h"
#include "content/JackpotLotteryContent.h"
#include "content/MainAreaContent.h"
#include "content/StationCockpitLayouts.h"
#include "content/StationNoticeLayouts.h"
#include "engine/app/rScheduler.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cQdAreaMain.h"
#include "tests/game/cabinet/ScreenRig.h"
#include "tests/game/shell/AreaRig.h"

#include <cstring>
#include <functional>

namespace mainrig {

inline screenrig::Layouts mainLayouts() {
    screenrig::Layouts all = content::mainAreaLayouts();
    for (auto&& more : {content::stationNoticeLayouts(), content::controlPanelLayouts()})
        all.insert(all.end(), more.begin(), more.end());
    return all;
}
// Written once a process: the cut tests build the rig anew at every cut.
inline const screenrig::Files& mainLayoutFiles() {
    static const screenrig::Files files = screenrig::writeLayouts(mainLayouts());
    return files;
}
inline const screenrig::Files& mainSchedules() {
    static const screenrig::Files files = [] {
        screenrig::Files all = content::mainBgSchedules();
        for (auto&& f : content::demoSchedules()) all.push_back(f);
        return all;
    }();
    return files;
}

// Inputs of a station's node record: a held input clears its level bit.
enum Bit : uint32_t { DOWN = 2, A = 4, B = 5 };

// The board's press and release edges of a frame: the serial unit clears
// them before each reply, so they are written after it, on its line.
class RigEdges : public cUnit {
    KX_DECLARE_CLASS(RigEdges, cUnit)
public:
    RigEdges() { mUnitFlags |= FLAG_FIX; }
    void move() override;
    uint32_t mPress[4] = {}, mRelease[4] = {};
};

struct MainRig {
    screenrig::ScreenCabinet screen;
    cabrig::Cabinet& cab = screen.cab;
    std::unique_ptr<sArea> areas{new sArea};
    arearig::RigWipes wipes;
    RigEdges* edges = nullptr;

    // scene: the schedules too; without them the backgrounds never get ready.
    // withBoard and from as for the cabinet; more: layouts of the areas the
    // test enters, beside the main area's.
    explicit MainRig(bool scene = true, bool withBoard = false, const QdBackupImage* from = nullptr,
                     const screenrig::Layouts& more = {})
        : screen(screenrig::Written{mainLayoutFiles()}, withBoard, from, more) {
        if (scene) {
            for (const auto& [path, bytes] : mainSchedules())
                EXPECT_TRUE(screen.folder.add(path, &rScheduler::DTI, bytes)) << path;
        }
        // The jackpot lottery's boss waits for its damage flash's track
        // before its entrance: a lottery the main area hands over needs it.
        EXPECT_TRUE(screen.folder.add(content::kEnemyDamageSchedulePath, &rScheduler::DTI, content::enemyDamageSchedule()));
        edges = new RigEdges;
        cab.units.addUnit(cQdUnitIo::kSerialLine, edges, nullptr);
        arearig::makeWipes(cab.units, wipes);
        for (int32_t s = -1; s < 4; ++s) arearig::coverScreen(cab.units, wipes, s);
        release();
    }
    ~MainRig() {
        QdScreenWipes::setForTest(nullptr);
        areas->reset();
        areas.reset();
    }

    void frame() {
        areas->update();
        cab.frame();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    bool runTo(const std::function<bool()>& done, int n = 600) {
        for (int i = 0; i < n && !done(); ++i) frame();
        return done();
    }
    // A fresh record of the code; 0 keeps the record as it stands.
    void enter(KxDTI* area = &cQdAreaMain::DTI, uint32_t code = 1) {
        if (code) setAreaRecordCode(gameResumeRecord(), code);
        areas->setNextArea(area);
        frame();
        frame();
    }
    cQdAreaMain* main() const { return cQdAreaMain::getCurrent(); }
    cQdAreaBase* top() const {
        const uint32_t d = areas->getDepth();
        return d ? kxCast<cQdAreaBase>(areas->getArea(d - 1)) : nullptr;
    }
    cQdUnitSubAreaReel* reel(uint32_t s) const {
        return main() ? kxCast<cQdUnitSubAreaReel>(main()->mSubArea[s]) : nullptr;
    }
    // The station's reel game runs its main phase.
    bool onReel(uint32_t s) const {
        const cQdAreaMain* m = main();
        return m && reel(s) && m->mSubArea[s]->mMainPhase &&
               std::strcmp(m->getStationLabel(s), "ゲーム実行") == 0;
    }
    bool allOnReel() const {
        for (uint32_t s = 0; s < 4; ++s)
            if (!onReel(s)) return false;
        return true;
    }
    // Enters the main area and waits for every station's reel.
    bool play() {
        enter();
        return runTo([&] { return allOnReel(); });
    }

    // Inputs held down, every other one released.
    void hold(uint32_t s, std::initializer_list<Bit> bits) {
        if (!cab.serial()) return;
        uint32_t& level = cab.node(s).mLevel;
        for (Bit b : {DOWN, A, B}) level |= 1u << b;
        for (Bit b : bits) level &= ~(1u << b);
    }
    void release() {
        for (uint32_t s = 0; s < 4; ++s) hold(s, {});
    }
    // One press as the board reports it: held with its press edge for a
    // frame, then released with its release edge. The area sees it in the
    // second frame.
    void press(uint32_t s, Bit b) {
        hold(s, {b});
        edges->mPress[s] |= 1u << b;
        frame();
        hold(s, {});
        edges->mRelease[s] |= 1u << b;
        frame();
    }
    int32_t lamp(uint32_t s, uint32_t which) const { return cab.sys->mpIo->mLamp[which][s]; }
    uint8_t phase(uint32_t s) const { return main() ? main()->mStationPhase[s] : 0xFF; }
};

// The game program ends between two frames: its units and areas are gone,
// the records stay. The new program's station screens start afresh (timer
// stopped, no notice, nothing held), the boot covers the screens and
// enters the area given (the one the record names).
inline void killGameProgram(MainRig& rig, KxDTI* next) {
    if (cQdAreaBase* a = rig.top()) {
        for (cQdUnitSubAreaBase* sub : a->mSubArea) {
            if (!sub) continue;
            for (KxArray* list : {&sub->mTrackedUnits, &sub->mOwnedUnits})
                for (uint32_t i = 0; i < list->getLength(); ++i)
                    if (auto* u = static_cast<cUnit*>(list->getElement(i)); u && isUnitAlive(u)) u->kill();
            sub->kill();
        }
        for (uint32_t i = 0; i < a->mTrackedUnits.getLength(); ++i)
            if (auto* u = static_cast<cUnit*>(a->mTrackedUnits.getElement(i)); u && isUnitAlive(u)) u->kill();
    }
    rig.areas->reset();
    for (uint32_t s = 0; s < 4; ++s) {
        cQdUnitSatelliteManager& m = rig.cab.mgr(s);
        if (m.mTimer) m.mTimer->stop();
        if (m.mNotice) m.mNotice->closeNotice(true);
        rig.hold(s, {});
    }
    // The new program's wipes start from nothing.
    for (arearig::RigWipeManager* w : rig.wipes.mManager) {
        if (w->mpWipe) w->mpWipe->kill();
        w->mpWipe = nullptr;
        w->mManagerState = cHvtUnitWipeManagerBase::MANAGER_IDLE;
    }
    rig.cab.units.update();
    for (int32_t s = -1; s < 4; ++s) arearig::coverScreen(rig.cab.units, rig.wipes, s);
    rig.areas->setNextArea(next);
}

} // namespace mainrig
