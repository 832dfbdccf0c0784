// The cabinet of CabinetRig.h with GUI layouts already loaded, as after the
// game's archives: each layout is written as "resource/<path>.gui" in a
// folder of its own and loaded at once, so that the screen units find it
// by path. Helpers read what a GUI unit's slots play.
#pragma once
#include "CabinetRig.h"
#include "content/ArcWriter.h"
#include "content/GuiWriter.h"
#include "engine/app/cArea.h"
#include "engine/app/sArea.h"
#include "engine/app/sResource.h"
#include "engine/core/KxPath.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/gui/rGUI.h"
#include "engine/gui/sGUI.h"
#include "engine/sound/rSoundRequest.h"
#include "game/cabinet/cQdUnitWipeManager.h"
#include "platform/fs/PathMap.h"
#include "tests/support/FsTestUtil.h"

#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace screenrig {

using Layouts = std::vector<std::pair<std::string, content::GuiLayout>>;

// Layouts as the GUI writer writes them. The writer is deterministic, so a
// rig built many times over (the power-cut tests) keeps one written copy.
using Files = std::vector<std::pair<std::string, std::vector<uint8_t>>>;
inline Files writeLayouts(const Layouts& layouts) {
    Files files;
    files.reserve(layouts.size());
    for (const auto& [path, layout] : layouts) files.emplace_back(path, content::writeGui(layout));
    return files;
}
struct Written {
    const Files& files;
};

struct LayoutFolder {
    fstest::TempDir dir;
    std::unique_ptr<fstest::ScopedCwd> cwd;
    std::string savedBase;
    std::unique_ptr<sResource> res;
    sGUI gui{4096};
    std::map<std::string, rGUI*> loaded;
    std::vector<cResource*> held;

    explicit LayoutFolder(const Layouts& layouts) : LayoutFolder(Written{writeLayouts(layouts)}) {}
    // more: an area's own layouts, written beside the kept copy.
    explicit LayoutFolder(Written written, const Layouts& more = {}) {
        namespace fs = std::filesystem;
        const Files extra = writeLayouts(more);
        for (const Files* list : {&written.files, &extra})
            for (const auto& [path, bytes] : *list) {
                const std::string file = dir.path() + "/resource/" + path + ".gui";
                fs::create_directories(fs::path(file).parent_path());
                EXPECT_TRUE(content::writeFile(file, bytes)) << path;
            }
        cwd = std::make_unique<fstest::ScopedCwd>(dir.path());
        savedBase = getBaseDirectoryText();
        // No loader threads: their idle polls would sleep on the cabinet's
        // clock and move it on.
        plat::refuseThreadsForTest(1 + sResource::kMaxArchiveThreads);
        res.reset(new sResource(0x1000000));
        plat::refuseThreadsForTest(0);
        for (const Files* list : {&written.files, &extra})
            for (const auto& entry : *list) {
                std::string win = entry.first;
                for (char& c : win)
                    if (c == '/') c = '\\';
                auto* g = static_cast<rGUI*>(res->getResource(&rGUI::DTI, win.c_str(), sResource::FLAG_NOW));
                EXPECT_TRUE(g && g->isLoaded()) << entry.first;
                if (g) loaded[entry.first] = g;
            }
    }
    // A resource of another kind, written where the resource manager looks
    // for its kind and loaded at once; kept until the folder goes.
    bool add(const std::string& path, KxDTI* type, const std::vector<uint8_t>& bytes) {
        namespace fs = std::filesystem;
        std::string win = path;
        for (char& c : win)
            if (c == '/') c = '\\';
        char name[sResource::kFileNameSize], posix[plat::kMaxPosixPath];
        if (!res->makeFilePath(name, type, win.c_str()) || plat::toPosixPath(name, posix, sizeof posix) != 0)
            return false;
        const std::string file = posix;
        fs::create_directories(fs::path(file).parent_path());
        if (!content::writeFile(file, bytes)) return false;
        cResource* r = res->getResource(type, win.c_str(), sResource::FLAG_NOW);
        if (r) held.push_back(r);
        return r && r->isLoaded();
    }
    ~LayoutFolder() {
        for (cResource* r : held) r->release();
        for (auto& [path, g] : loaded) g->release();
        res.reset();
        setBaseDirectoryText(savedBase.c_str());
    }
};

// Layouts first: the cabinet's units go before the layouts they show.
struct ScreenCabinet {
    LayoutFolder folder;
    cabrig::Cabinet cab;
    explicit ScreenCabinet(const Layouts& layouts, bool withBoard = false, const QdBackupImage* from = nullptr)
        : folder(layouts), cab(withBoard, from) {}
    // more: an area's own layouts, written beside the kept copy.
    explicit ScreenCabinet(Written layouts, bool withBoard = false, const QdBackupImage* from = nullptr,
                           const Layouts& more = {})
        : folder(layouts, more), cab(withBoard, from) {}
};

// The identifier of the animation the slot plays, or "" when it plays none.
inline std::string playing(cUnitGuiEx* u, int32_t slot) {
    cUnitGuiEx::AnimSlot* s = u ? u->getSlot(slot) : nullptr;
    return s && s->mpInstance ? std::string(s->mpInstance->mIdentifier.c_str()) : std::string();
}
// The name waiting for the layout's start, or "". A layout without its
// resource never starts: what its owner plays waits here.
inline std::string pending(cUnitGuiEx* u, int32_t slot) {
    cUnitGuiEx::AnimSlot* s = u ? u->getSlot(slot) : nullptr;
    return s && s->mPending.c_str() ? std::string(s->mPending.c_str()) : std::string();
}
// The waiting name and its loop count, cleared, so that the next read
// shows only what was played since.
struct Play {
    std::string name;
    int32_t loops = 0;
    bool operator==(const Play&) const = default;
};
inline Play takePending(cUnitGuiEx* u, int32_t slot) {
    cUnitGuiEx::AnimSlot* s = u ? u->getSlot(slot) : nullptr;
    if (!s || !s->mPending.c_str() || !s->mPending.c_str()[0]) return {};
    Play p{s->mPending.c_str(), s->mLoops};
    s->mPending = KxString("");
    return p;
}
// Whether the unit is still linked on the line (compared by address only).
inline bool onLine(sUnit& units, uint32_t line, const cUnit* u) {
    sUnit::MoveLine* l = units.getMoveLine(line);
    for (uint32_t k = 0; k < units.getLineUnitCount(l); ++k)
        if (units.getLineUnit(l, k) == u) return true;
    return false;
}
// The area framework's close of the whole cabinet: the stations follow
// the centre, which closes with the given kind.
inline void closeAllWipes(cabrig::Cabinet& cab, int32_t centreKind) {
    for (uint32_t s = 0; s < 4; ++s) {
        cQdUnitWipeManagerSatellite& m = *cab.mgr(s).mWipeManager;
        m.mKind = 1;
        m.mSecondKind = 2;
        ASSERT_TRUE(m.startWipe());
    }
    cQdUnitWipeManagerCenter& c = *cab.sys->mpCenterManager->mWipeManager;
    c.mKind = centreKind;
    ASSERT_TRUE(c.startWipe());
}
// The area framework's open: the covered wipe starts opening.
inline bool openWipe(cHvtUnitWipeManagerBase& m) {
    if (!cHvtUnitWipeBase::beginOpen(m.mpWipe)) return false;
    m.mManagerState = cHvtUnitWipeManagerBase::MANAGER_OPENING;
    return true;
}

// Areas made from records of the test, named as the game's classes.
class NamedArea : public cArea {
public:
    KxDTI* record = nullptr;
    KxDTI* getDTI() const override { return record; }
};
inline KxDTI* gNextAreaRecord = nullptr;
inline KxObject* makeNamedArea() {
    auto* a = new NamedArea;
    a->record = gNextAreaRecord;
    return a;
}
inline KxDTI areaRecord(const char* name, KxDTI* parent) {
    return KxDTI(name, parent, sizeof(NamedArea), 0, 0, 0, &makeNamedArea);
}
// The record's area becomes the current area.
inline void enterArea(sArea& areas, KxDTI* record) {
    gNextAreaRecord = record;
    areas.changeArea(record);
}
inline std::ostream& operator<<(std::ostream& o, const Play& p) { return o << p.name << "(" << p.loops << ")"; }
inline bool shown(const cUnit* u) { return u && (u->mUnitFlags & cUnit::FLAG_DISP) != 0; }

// Stand-in banks 0 and 1 of every station, so that the sound queue tells
// the banks apart; out of the sound unit again before it goes. They go in
// after a first frame, whose start of the sound unit lets its banks go.
struct SoundBanks {
    struct Se {
        int32_t station, bank, no;
        bool operator==(const Se&) const = default;
    };
    cabrig::Cabinet& cab;
    rSoundRequest banks[4][2];
    explicit SoundBanks(cabrig::Cabinet& c) : cab(c) {
        cab.frame();
        for (uint32_t s = 0; s < 4; ++s)
            for (uint32_t b = 0; b < 2; ++b) cab.sys->mpSound->mpBank[s][b] = &banks[s][b];
        cab.takeSe();
    }
    ~SoundBanks() {
        cab.takeSe();   // the queue holds the banks it names
        for (uint32_t s = 0; s < 4; ++s)
            for (uint32_t b = 0; b < 2; ++b) cab.sys->mpSound->mpBank[s][b] = nullptr;
    }
    // The effects started since the last call.
    std::vector<Se> take() {
        std::vector<Se> out;
        for (const sSound::RequestCommand& c : cab.takeSe()) {
            if (c.mMode != sSound::MODE_START) continue;
            int32_t bank = -1;
            for (int32_t b = 0; b < 2; ++b)
                if (c.mpResource == &banks[c.mOwner & 3][b]) bank = b;
            out.push_back({c.mOwner, bank, c.mRequestNo});
        }
        return out;
    }
};
inline std::ostream& operator<<(std::ostream& o, const SoundBanks::Se& e) {
    return o << "station " << e.station << " bank " << e.bank << " no " << e.no;
}

} // namespace screenrig
