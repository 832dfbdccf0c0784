// The cabinet of CabinetRig.h ready for its operator test modes: the game
// units reported ready, the station screens shown, and the stations'
// buttons written into the node records that the I/O unit decodes each
// frame, as the board's replies would (with the board, its own buttons).
#pragma once
#include "tests/game/cabinet/CabinetRig.h"

#include "game/cabinet/cQdUnitError.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/shell/cHvtAreaBoot.h"
#include "game/shell/cHvtUnitMessageLog.h"
#include "game/testmenu/cQdUnitTest.h"
#include "game/testmenu/cQdUnitTestMenuBase.h"
#include "game/testmenu/cQdUnitTestMenuCenterCheck.h"
#include "game/testmenu/cQdUnitTestMenuTop.h"

#include <string>
#include <vector>

namespace menurig {

using sim::Button;

// The level bit of the station switch: set while the switch is off.
constexpr uint32_t kSwitchOffBit = 1u << 10;

// A line of a page as the menu printed it.
struct Printed {
    uint32_t column, row, colour;
    std::string text;
    bool operator==(const Printed&) const = default;
};

inline std::vector<Printed> printed(const cHvtUnitTestMenuBase& menu) {
    std::vector<Printed> out;
    for (uint32_t i = 0; i < menu.mLines.getLength(); ++i) {
        const auto* l = static_cast<const cHvtUnitTestMenuBase::MenuLine*>(menu.mLines.getElement(i));
        out.push_back({l->x / 6, l->y / 12, l->colour, l->text});
    }
    return out;
}

inline std::ostream& operator<<(std::ostream& o, const Printed& p) {
    return o << "(" << p.column << ", " << p.row << ", " << std::hex << p.colour << std::dec << ", " << p.text.size()
             << " bytes)";
}

struct MenuCabinet {
    cabrig::Cabinet cab;
    // Without the board: the buttons held and pressed this frame, per station.
    uint32_t held[4] = {};
    uint32_t edge[4] = {};
    bool switchOff[4] = {};

    explicit MenuCabinet(bool withBoard = false) : cab(withBoard) {
        cab.sys->mSystemFlags |= cQdAreaConfigMod::kTestModeAllowed;
        cab.sys->mpScreenDraw = new cQdUnitScreenDraw;
        cab.sys->mpScreenDraw->mGameScreen = 1;
        // Without the board the test's buttons reach the node records after
        // the link's step of the frame, as a reply would.
        if (!withBoard) cab.units.addUnit(cQdUnitIo::kSerialLine, new ButtonFeed(*this), nullptr);
        frames(2);   // the managers start and add their test units
    }

    struct ButtonFeed : cUnit {
        MenuCabinet& rig;
        explicit ButtonFeed(MenuCabinet& r) : rig(r) {}
        void move() override {
            if (!rig.cab.serial()) return;
            for (uint32_t s = 0; s < 4; ++s) {
                QdIoStationRecord& r = rig.cab.node(s);
                constexpr uint32_t kButtons = 0x387Fu;   // bits 0-6 and 11-13
                r.mLevel = (r.mLevel | kButtons) & ~rig.held[s];
                r.mLevel = rig.switchOff[s] ? r.mLevel | kSwitchOffBit : r.mLevel & ~kSwitchOffBit;
                r.mPressEdge = rig.edge[s];
            }
        }
    };

    void frame() {
        cab.frame();
        for (uint32_t& e : edge) e = 0;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Down and up within one frame, as a short press reads.
    void press(uint32_t s, Button b) {
        const uint32_t bit = 1u << sim::buttonBit(b);
        if (cab.board) {
            cab.board->press(int(s), b, 0);
            frames(2);
            return;
        }
        edge[s] |= bit;
        held[s] |= bit;
        frame();
        held[s] &= ~bit;
    }
    void hold(uint32_t s, Button b, bool down) {
        const uint32_t bit = 1u << sim::buttonBit(b);
        if (down) {
            if (!(held[s] & bit)) edge[s] |= bit;
            held[s] |= bit;
        } else {
            held[s] &= ~bit;
        }
    }

    cQdUnitTest& unit(uint32_t s) { return *cab.mgr(s).mTestUnit; }
    cQdUnitTestMenuBase* top(uint32_t s) { return kxCast<cQdUnitTestMenuBase>(unit(s).getTopMenu()); }
    template <class T>
    T* topAs(uint32_t s) {
        return kxCast<T>(unit(s).getTopMenu());
    }
    // The test button, then a frame with it released: the top menu takes input.
    void enter(uint32_t s) {
        press(s, Button::Test);
        frame();
    }
    // The live units of a line (killed ones wait there to be freed).
    std::vector<cUnit*> onLine(uint32_t line) {
        std::vector<cUnit*> out;
        for (cUnit* u = cab.units.getMoveLine(line)->getFirst(); u; u = u->getNextUnit())
            if (u->getBeFlag() <= cUnit::BE_ACTIVE) out.push_back(u);
        return out;
    }
    int32_t lamp(uint32_t which, uint32_t s) { return cab.sys->mpIo->mLamp[which][s]; }
    bool testByte(uint32_t s) { return cab.sys->mpGameManager->mTestModeFlag[s]; }
};

} // namespace menurig
