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

// The stations' buttons held and pressed this frame, and their station
// switches; a feed unit on the link's line writes them into the node
// records after the link's step, as a reply of the board would.
struct Buttons {
    uint32_t held[4] = {};
    uint32_t edge[4] = {};
    bool switchOff[4] = {};

    // The press of the next frame (down and up within it).
    void tap(uint32_t s, Button b) {
        const uint32_t bit = 1u << sim::buttonBit(b);
        edge[s] |= bit;
        held[s] |= bit;
        tapped[s] |= bit;
    }
    void hold(uint32_t s, Button b, bool down) {
        const uint32_t bit = 1u << sim::buttonBit(b);
        if (down && !(held[s] & bit)) edge[s] |= bit;
        held[s] = down ? held[s] | bit : held[s] & ~bit;
    }
    // After a frame: edges are gone, taps are released.
    void next() {
        for (uint32_t s = 0; s < 4; ++s) {
            edge[s] = 0;
            held[s] &= ~tapped[s];
            tapped[s] = 0;
        }
    }
    uint32_t tapped[4] = {};

    struct Feed : cUnit {
        Buttons& b;
        cQdSysSystem& sys;
        Feed(Buttons& buttons, cQdSysSystem& system) : b(buttons), sys(system) {}
        void move() override {
            qdRs232C* link = sys.mpIo ? sys.mpIo->mpSerial : nullptr;
            if (!link) return;
            link->m_bConnected = true;
            for (uint32_t s = 0; s < 4; ++s) {
                QdIoStationRecord& r = link->mNode[s + 1];
                constexpr uint32_t kButtons = 0x387Fu;   // bits 0-6 and 11-13
                r.mLevel = (r.mLevel | kButtons) & ~b.held[s];
                r.mLevel = b.switchOff[s] ? r.mLevel | kSwitchOffBit : r.mLevel & ~kSwitchOffBit;
                r.mPressEdge = b.edge[s];
            }
        }
    };
    // Adds the feed on the link's line, after the link (started first, so
    // that its step comes before the feed's).
    void feed(sUnit& units, cQdSysSystem& sys) {
        if (sys.mpIo) sys.mpIo->start();
        units.addUnit(cQdUnitIo::kSerialLine, new Feed(*this, sys), nullptr);
    }
};

// The game units ready for the test mode and the station screens shown.
inline void allowTestMode(cQdSysSystem& sys) {
    sys.mSystemFlags |= cQdAreaConfigMod::kTestModeAllowed;
    if (!sys.mpScreenDraw) sys.mpScreenDraw = new cQdUnitScreenDraw;
    sys.mpScreenDraw->mGameScreen = 1;
}

// The accounting units over the records of a card rig (its backup unit on
// its own line), ready for the test modes: the stations' buttons fed and
// the doors shut. The records stay the rig's.
struct CardUnits {
    cQdSysSystem sys;
    Buttons buttons;
    template <class CardRig>
    explicit CardUnits(CardRig& rig) {
        sys.mpBackup = rig.backup;
        sim::createAccountingUnits(sys, false);
        allowTestMode(sys);
        buttons.feed(*rig.units, sys);
        for (uint32_t s = 0; s < 4; ++s) sys.mpIo->mpSerial->mNode[s + 1].mLevel &= ~(1u << 9);
    }
    ~CardUnits() { sys.mpBackup = nullptr; }
};

struct MenuCabinet {
    cabrig::Cabinet cab;
    Buttons buttons;
    uint32_t (&held)[4] = buttons.held;
    bool (&switchOff)[4] = buttons.switchOff;

    explicit MenuCabinet(bool withBoard = false) : cab(withBoard) {
        allowTestMode(*cab.sys);
        if (!withBoard) buttons.feed(cab.units, *cab.sys);
        frames(2);   // the managers start and add their test units
    }

    void frame() {
        cab.frame();
        buttons.next();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Down and up within one frame, as a short press reads.
    void press(uint32_t s, Button b) {
        if (cab.board) {
            // The reply to the next request carries it; the frame after reads it.
            cab.board->press(int(s), b, 0);
            frames(3);
            return;
        }
        buttons.tap(s, b);
        frame();
    }
    void hold(uint32_t s, Button b, bool down) { buttons.hold(s, b, down); }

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
    // Before a menu's move outside a frame: the input blocks as between
    // frames, nothing pressed (the next frame decodes them again).
    void quietInputs() {
        for (QdStationInputs& in : cab.sys->mpIo->mInput)
            for (uint32_t b = 0; b < QdStationInputs::DOOR; ++b) in.mByte[b] = 0;
    }
    int32_t lamp(uint32_t which, uint32_t s) { return cab.sys->mpIo->mLamp[which][s]; }
    bool testByte(uint32_t s) { return cab.sys->mpGameManager->mTestModeFlag[s]; }
};

} // namespace menurig
