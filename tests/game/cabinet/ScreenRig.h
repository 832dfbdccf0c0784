// The cabinet of CabinetRig.h with GUI layouts already loaded, as after the
// game's archives: each layout is written as "resource/<path>.gui" in a
// folder of its own and loaded at once, so that the screen units find it
// by path. Helpers read what a GUI unit's slots play.
#pragma once
#include "CabinetRig.h"
#include "content/ArcWriter.h"
#include "content/GuiWriter.h"
#include "engine/app/sResource.h"
#include "engine/core/KxPath.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/gui/rGUI.h"
#include "engine/gui/sGUI.h"
#include "tests/support/FsTestUtil.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace screenrig {

using Layouts = std::vector<std::pair<std::string, content::GuiLayout>>;

struct LayoutFolder {
    fstest::TempDir dir;
    std::unique_ptr<fstest::ScopedCwd> cwd;
    std::string savedBase;
    std::unique_ptr<sResource> res;
    sGUI gui{4096};
    std::vector<rGUI*> loaded;

    explicit LayoutFolder(const Layouts& layouts) {
        namespace fs = std::filesystem;
        for (const auto& [path, layout] : layouts) {
            const std::string file = dir.path() + "/resource/" + path + ".gui";
            fs::create_directories(fs::path(file).parent_path());
            EXPECT_TRUE(content::writeFile(file, content::writeGui(layout))) << path;
        }
        cwd = std::make_unique<fstest::ScopedCwd>(dir.path());
        savedBase = getBaseDirectoryText();
        // No loader threads: their idle polls would sleep on the cabinet's
        // clock and move it on.
        plat::refuseThreadsForTest(1 + sResource::kMaxArchiveThreads);
        res.reset(new sResource(0x1000000));
        plat::refuseThreadsForTest(0);
        for (const auto& entry : layouts) {
            std::string win = entry.first;
            for (char& c : win)
                if (c == '/') c = '\\';
            auto* g = static_cast<rGUI*>(res->getResource(&rGUI::DTI, win.c_str(), sResource::FLAG_NOW));
            EXPECT_TRUE(g && g->isLoaded()) << entry.first;
            if (g) loaded.push_back(g);
        }
    }
    ~LayoutFolder() {
        for (rGUI* g : loaded) g->release();
        res.reset();
        setBaseDirectoryText(savedBase.c_str());
    }
};

// Layouts first: the cabinet's units go before the layouts they show.
struct ScreenCabinet {
    LayoutFolder folder;
    cabrig::Cabinet cab;
    explicit ScreenCabinet(const Layouts& layouts, bool withBoard = false) : folder(layouts), cab(withBoard) {}
};

// The identifier of the animation the slot plays, or "" when it plays none.
inline std::string playing(cUnitGuiEx* u, int32_t slot) {
    cUnitGuiEx::AnimSlot* s = u ? u->getSlot(slot) : nullptr;
    return s && s->mpInstance ? std::string(s->mpInstance->mIdentifier.c_str()) : std::string();
}
// The name waiting for the layout's start, or "".
inline std::string pending(cUnitGuiEx* u, int32_t slot) {
    cUnitGuiEx::AnimSlot* s = u ? u->getSlot(slot) : nullptr;
    return s && s->mPending.c_str() ? std::string(s->mPending.c_str()) : std::string();
}
inline bool shown(const cUnit* u) { return u && (u->mUnitFlags & cUnit::FLAG_DISP) != 0; }

} // namespace screenrig
