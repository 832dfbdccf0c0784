// The main area of MainAreaRig.h with the reel game's content as the game's
// archives bring it: the thirteen symbol pictures and the reel layouts.
#pragma once
#include "content/GuiWriter.h"
#include "content/ReelContent.h"
#include "engine/render/rTexture.h"
#include "engine/render/sRender.h"
#include "game/reel/cQdUnitGuiReelBase.h"
#include "game/reel/cQdUnitGuiReelChanceNavi.h"
#include "game/reel/cQdUnitModelReelDokan.h"
#include "game/reel/cQdUnitReelFade.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/reel/qdUnitReelPicture.h"
#include "game/shell/QdUnitLists.h"
#include "platform/gfx/TestAdapter.h"
#include "tests/game/shell/MainAreaRig.h"

#include <fstream>
#include <memory>
#include <vector>

namespace reelrig {

struct ReelRig {
    // The textures live on the device: it goes after everything that holds them.
    std::unique_ptr<sRender> render;
    mainrig::MainRig rig;
    explicit ReelRig(bool withBoard = false, const QdBackupImage* from = nullptr) : rig(true, withBoard, from) {
        plat::gfx::resetAdapter();
        std::ofstream("config.ini") << "[DISPLAY]\r\nFullScreen=OFF\r\n";
        render = std::make_unique<sRender>(0x103, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE,
                                           0x23E);
        for (const auto& [path, bytes] : content::reelSymbolTextures())
            EXPECT_TRUE(rig.screen.folder.add(path, &rTexture::DTI, bytes)) << path;
        for (const auto& [path, layout] : content::reelLayouts())
            EXPECT_TRUE(rig.screen.folder.add(path, &rGUI::DTI, content::writeGui(layout))) << path;
    }
    ~ReelRig() {
        rig.areas->reset();
        rig.cab.units.update();
    }
    cQdUnitSubAreaReel* reel(uint32_t s) const { return rig.reel(s); }
    // A power cut: the units and the stack are gone, the record stays, the
    // boot covers the screens. Every unit a sub-area made goes with it: one
    // left alive would move on beside the next boot's.
    void powerCut() {
        if (cQdAreaMain* main = rig.main())
            for (cQdUnitSubAreaBase* sub : main->mSubArea) {
                if (!sub) continue;
                if (auto* reel = kxCast<cQdUnitSubAreaReel>(sub))
                    for (const cUnit* u : unitsOf(*reel))
                        if (u) const_cast<cUnit*>(u)->kill();
                for (KxArray* list : {&sub->mTrackedUnits, &sub->mOwnedUnits})
                    for (uint32_t i = 0; i < list->getLength(); ++i)
                        if (auto* u = static_cast<cUnit*>(list->getElement(i)); u && isUnitAlive(u)) u->kill();
                sub->kill();
            }
        rig.areas->reset();
        rig.cab.units.update();
        for (int32_t s = -1; s < 4; ++s) arearig::coverScreen(rig.cab.units, rig.wipes, s);
    }
    // Every unit the reel game made, by address.
    static std::vector<const cUnit*> unitsOf(const cQdUnitSubAreaReel& r) {
        std::vector<const cUnit*> out;
        for (const auto& row : r.m_pReelPic)
            for (const qdUnitReelPicture* p : row) out.push_back(p);
        for (const qdUnitReelPicture* p : r.m_pReelPicExtra) out.push_back(p);
        for (const cUnit* o : r.m_pReelObjGui) out.push_back(o);
        for (const cUnit* u : std::initializer_list<const cUnit*>{r.m_pBetLineGui, r.m_pChanceGui, r.m_pChanceLRGui,
                                                                  r.m_pChanceNaviGui, r.m_pFeverInfoGui,
                                                                  r.m_pEnemyRouletteGui, r.m_pDokan, r.m_pWindowGui,
                                                                  r.m_pReelFade})
            out.push_back(u);
        return out;
    }
};

} // namespace reelrig
