// What the GAME DATA normal-game page shows of a station: its cells of the
// BET rows, drawn once on the cabinet's statistics as they stand.
#pragma once
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/shell/cQdSysSystem.h"
#include "game/testmenu/cQdUnitTestMenuRecord.h"

#include <map>
#include <memory>
#include <string>

namespace statsrig {

// Row (6-10: 1 to 5 BET) to the station's cell text.
inline std::map<uint32_t, std::string> normalBetCells(cQdSysSystem& sys, uint32_t station) {
    if (!sys.mpScreenDraw) sys.mpScreenDraw = new cQdUnitScreenDraw;
    sys.mpScreenDraw->mGameScreen = 1;
    std::unique_ptr<cQdUnitTestMenuRecordNormal> page(new cQdUnitTestMenuRecordNormal(260, 0));
    page->start();
    page->move();
    std::map<uint32_t, std::string> out;
    for (uint32_t i = 0; i < page->mLines.getLength(); ++i) {
        const auto* l = static_cast<const cHvtUnitTestMenuBase::MenuLine*>(page->mLines.getElement(i));
        const uint32_t row = l->y / 12;
        if (l->x / 6 == 54 + 20 * station && row >= 6 && row <= 10) out[row] = l->text;
    }
    return out;
}

// The cells that counts of 1 to 5 BET games show.
inline std::map<uint32_t, std::string> betCellsOf(const uint32_t (&played)[6]) {
    std::map<uint32_t, std::string> out;
    for (uint32_t n = 1; n <= 5; ++n) {
        char text[16];
        std::snprintf(text, sizeof text, "%8d", int(played[n]));
        out[5 + n] = text;
    }
    return out;
}

} // namespace statsrig
