// A cabinet for the area benchmarks: the accounting units without a board
// (the benchmark writes the node records and the line reads as up), the
// screens' content loaded as the game's archives leave it, the real wipes,
// and optionally an area manager with the boot's covered screens. One
// benchmark program includes it once.
#pragma once
#include "content/ArcWriter.h"
#include "content/GuiWriter.h"
#include "content/MainAreaContent.h"
#include "content/ReelContent.h"
#include "content/StationCockpitLayouts.h"
#include "content/StationNoticeLayouts.h"
#include "content/WipeLayouts.h"
#include "engine/app/rScheduler.h"
#include "engine/app/sArea.h"
#include "engine/app/sResource.h"
#include "engine/app/sUnit.h"
#include "engine/collision/sCollision.h"
#include "engine/core/KxPath.h"
#include "engine/gui/rGUI.h"
#include "engine/gui/sGUI.h"
#include "engine/render/sRender.h"
#include "engine/sound/sSound.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/hardware/cQdUnitQuorv2IO.h"
#include "game/reel/cQdUnitReelFade.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/shell/QdScreenWipes.h"
#include "game/shell/cHvtUnitWipeBase.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitSubAreaBase.h"
#include "platform/fs/PathMap.h"
#include "platform/gfx/TestAdapter.h"
#include "sim/cabinet/StationCabinet.h"

#include "BenchSupport.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The board's press edges of a frame: the serial unit clears them before
// each reply, so they are written after it, on its line.
namespace mainbench {
class PressEdges : public cUnit {
    KX_DECLARE_CLASS(PressEdges, cUnit)
public:
    PressEdges() { mUnitFlags |= FLAG_FIX; }
    void move() override {
        for (uint32_t s = 0; s < 4; ++s) {
            QdIoStationRecord& n = cQdSysSystem::getInstance()->mpIo->mpSerial->mNode[s + 1];
            n.mPressEdge |= mPress[s];
            n.mReleaseEdge |= mRelease[s];
            mPress[s] = mRelease[s] = 0;
        }
    }
    uint32_t mPress[4] = {}, mRelease[4] = {};
};
} // namespace mainbench

KX_IMPLEMENT_CLASS_FLAGS(mainbench::PressEdges, cUnit, "PressEdges", 0)

namespace {

namespace fs = std::filesystem;

// The content written as loose files and loaded at once, as the game's
// archives leave it; kept loaded for the cabinet's lifetime.
struct Content {
    std::string dir = bench::makeTempFolder();
    std::string savedBase = getBaseDirectoryText();
    std::string savedCwd = fs::current_path().string();
    std::unique_ptr<sResource> res;
    std::unique_ptr<sGUI> gui{new sGUI(4096)};
    std::vector<cResource*> held;

    Content() {
        fs::current_path(dir);
        res.reset(new sResource(0x1000000));
    }
    // Where the resource manager looks for the kind.
    void add(const std::string& path, KxDTI* type, const std::vector<uint8_t>& bytes) {
        std::string win = path;
        for (char& c : win)
            if (c == '/') c = '\\';
        char name[sResource::kFileNameSize], posix[plat::kMaxPosixPath];
        if (!res->makeFilePath(name, type, win.c_str()) || plat::toPosixPath(name, posix, sizeof posix) != 0) return;
        const std::string file = posix;
        fs::create_directories(fs::path(file).parent_path());
        content::writeFile(file, bytes);
        if (cResource* r = res->getResource(type, win.c_str(), sResource::FLAG_NOW)) held.push_back(r);
    }
    ~Content() {
        for (cResource* r : held) r->release();
        res->stopThreads();
        res.reset();
        setBaseDirectoryText(savedBase.c_str());
        fs::current_path(savedCwd);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// The accounting units without a board: the test side writes the node
// records, and the line reads as up.
struct Cabinet {
    Content content;
    std::unique_ptr<sUnit> units{new sUnit(32, 32)};
    std::unique_ptr<sSound> sound{new sSound};
    std::unique_ptr<cQdSysSystem> sys{new cQdSysSystem};
    std::unique_ptr<sArea> areas;
    mainbench::PressEdges* edges = nullptr;

    explicit Cabinet(bool mainArea) {
        for (auto&& layouts : {content::mainAreaLayouts(), content::stationNoticeLayouts(),
                               content::controlPanelLayouts(), content::stationCockpitLayouts(),
                               content::wipeLayouts(), content::reelLayouts()})
            for (const auto& [path, layout] : layouts)
                content.add(path, &rGUI::DTI, content::writeGui(layout));
        for (auto&& files : {content::mainBgSchedules(), content::demoSchedules()})
            for (const auto& [path, bytes] : files) content.add(path, &rScheduler::DTI, bytes);
        sys->mpBackup = new cQdUnitBackup;
        cQdUnitBackup::resetImage(sys->mpBackup->mpImage);
        sys->mpBackup->deserializeRecords();
        sim::createAccountingUnits(*sys);
        edges = new mainbench::PressEdges;
        units->addUnit(cQdUnitIo::kSerialLine, edges, nullptr);
        sys->mpIo->start();
        for (uint32_t s = 0; s < 4; ++s) {
            node(s).mLevel &= ~(1u << 9);   // as powered on, the doors closed
            sys->mpBackup->mpSatellite->setIdleTimer(s, 60.0f);
        }
        if (mainArea) {
            // The boot leaves every screen covered; the area opens them.
            for (int i = 0; i < 5; ++i) frame();
            for (int32_t screen = QdScreenWipes::kCentre; screen < 4; ++screen) startScreenWipe(screen, 0, 0);
            for (int i = 0; i < 300 && !covered(); ++i) frame();
            areas.reset(new sArea);
            setAreaRecordCode(gameResumeRecord(), QD_AREA_MAIN);
            areas->setNextArea(&cQdAreaMain::DTI);
        }
    }
    ~Cabinet() {
        if (areas) areas->reset();
        areas.reset();
        delete sys->mpBackup;
        sys->mpBackup = nullptr;
        sys.reset();
        units->reset();
    }
    static bool covered() {
        for (int32_t screen = QdScreenWipes::kCentre; screen < 4; ++screen) {
            const cHvtUnitWipeManagerBase* m = QdScreenWipes::get()->getManager(screen);
            if (!m || m->mManagerState != cHvtUnitWipeManagerBase::MANAGER_COVERED) return false;
        }
        return true;
    }
    QdIoStationRecord& node(uint32_t s) { return sys->mpIo->mpSerial->mNode[s + 1]; }
    // The contact pass between move and sync, as the game's frame runs it,
    // when a benchmark gives the cabinet a collision system.
    sCollision* collision = nullptr;
    void frame() {
        sys->mpIo->mpSerial->m_bConnected = true;
        if (areas) areas->update();
        if (collision) collision->beginFrame();
        units->update();
        if (collision) collision->update();
        units->sync();
        units->moveAfter();
        if (collision) collision->finishContacts();
        sound->update();
        stepReelFades();
    }
    // A reel's fade steps as it is drawn, and the benchmark's frame draws
    // nothing: each station's fade is drawn here as the screen would (no
    // primitive system takes its quad). Without it a fever scene waiting
    // for the dark would wait for good.
    static void stepReelFades() {
        const cQdAreaMain* m = cQdAreaMain::getCurrent();
        for (uint32_t s = 0; m && s < 4; ++s)
            if (auto* reel = kxCast<cQdUnitSubAreaReel>(m->mSubArea[s]); reel && reel->heldAlive(reel->m_pReelFade))
                reel->m_pReelFade->draw(nullptr);
    }
    // Every station keeps credit and presses start now and then, each
    // `stagger` frames after the one before; a press lasts a frame.
    void play(int n, int stagger = 7) {
        for (uint32_t s = 0; s < 4; ++s) {
            sys->mpBackup->mpSatellite->mCredit[s] = 40;   // below the cap, so no excess is paid out
            uint32_t& level = node(s).mLevel;
            const bool press = (n + int(s) * stagger) % 40 == 0;
            level = press ? level & ~(1u << 4) : level | (1u << 4);
            if (press) edges->mPress[s] |= 1u << 4;
            if ((n - 1 + int(s) * stagger) % 40 == 0) edges->mRelease[s] |= 1u << 4;
        }
    }
    bool playing() const {
        const cQdAreaMain* m = cQdAreaMain::getCurrent();
        if (!m) return false;
        for (uint32_t s = 0; s < 4; ++s)
            if (!m->mSubArea[s] || !m->mSubArea[s]->mMainPhase) return false;
        return true;
    }
};

// One run of a frame benchmark whose game draws models: with `game`, a
// device made before the cabinet's resources and gone after them, and a
// contact world made before the cabinet's units and gone after them;
// `add(cab)` loads the game's content. The cabinet plays until its
// stations reach their reels; with `game`, `start(cab)` then brings the
// game to the frame that is timed (false: it has set the error).
template <class Add, class Start>
void runDrawnGameFrame(benchmark::State& state, bool game, Add add, Start start) {
    setenv("QD7_COM1", "/nonexistent/qd7-no-line", 1);
    std::unique_ptr<sRender> render;
    if (game) {
        plat::gfx::resetAdapter();
        render = std::make_unique<sRender>(0x103, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE, 0x23E);
    }
    {
        std::unique_ptr<sCollision> collision;
        Cabinet cab(true);
        if (game) {
            add(cab);
            collision.reset(new sCollision);
            cab.collision = collision.get();
        }
        for (int n = 0; n < 8000 && !cab.playing(); ++n) {
            cab.play(n);
            cab.frame();
        }
        if (!cab.playing()) {
            state.SkipWithError("the stations never reached their reels");
        } else if (!game || start(cab)) {
            for (auto _ : state) cab.frame();
        }
        cab.collision = nullptr;
    }
    unsetenv("QD7_COM1");
}

} // namespace
