// The reel round's mechanics: bet steps, the stop targets that show the
// payout decision's outcome, the reel actions and the frame-by-frame
// motion; and the hand-over of the decided result into the round's
// settings, with the round's history once it is paid.
#include "engine/collision/KxRandom.h"
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/reel/qdUnitReelPicture.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/cQdAreaMain.h"

#include <cstring>

using namespace nQdMainArea;

namespace {

constexpr int32_t kN = cQdUnitSubAreaReel::kStripRows;

// The C++ remainder keeps the sign of v, so the second addition is needed: -1 gives -1 % kN = -1,
// then kN - 1, the last row of the strip. Any sum of target and offset may be passed in without a
// range check first.
int32_t wrap24(int32_t v) { return ((v % kN) + kN) % kN; }

// The line shift (0-4) of a line setting, and back.
int32_t shiftOfSetting(int32_t setting) {
    // Settings 0 and 1 trade places and 2 to 4 stay as they are, so settingOfShift undoes this on
    // 0-4. Any other setting reads as shift 0, which moves no reel.
    switch (setting) {
    case 0: return 1;
    case 1: return 0;
    case 2: case 3: case 4: return setting;
    default: return 0;
    }
}
int32_t settingOfShift(int32_t shift) { return shift == 0 ? 1 : shift == 1 ? 0 : shift; }

// Indexed by a stored egg value of 0 to 6. Values from 7 up are specials and must be sorted out
// before this table is read.
constexpr int32_t kMultiplier[7] = {0, 1, 2, 3, 5, 8, 10};
constexpr int32_t kEggAward[9] = {5, 10, 15, 20, 30, 40, 50, 70, 100};
constexpr int32_t kBlockCoins[10] = {5, 10, 15, 20, 25, 30, 35, 40, 45, 50};

// In these columns revive 14 and redraw 12 are the values that switch something on in the round;
// 15 and 13 are their neutral counterparts. Row 0 only keeps the index equal to the pattern
// number, since applyGameResult handles patterns of 0 or less without the table and folds 30 and
// above into 1.
struct PatternRow {
    int8_t reach, hit, revive, redraw;
};
// By presentation pattern 1-29.
constexpr PatternRow kPattern[30] = {
    {3, 9, 15, 13}, {3, 9, 15, 13}, {3, 9, 15, 12}, {3, 9, 14, 13}, {3, 7, 15, 13}, {3, 7, 15, 13},
    {3, 7, 15, 12}, {3, 7, 15, 12}, {3, 6, 15, 13}, {3, 6, 15, 13}, {3, 6, 15, 13}, {3, 6, 15, 12},
    {3, 6, 15, 12}, {3, 6, 15, 12}, {1, 9, 15, 13}, {1, 9, 15, 12}, {1, 9, 14, 13}, {1, 7, 15, 13},
    {1, 7, 15, 13}, {1, 7, 15, 12}, {1, 7, 15, 12}, {1, 6, 15, 13}, {1, 6, 15, 13}, {1, 6, 15, 13},
    {1, 6, 15, 12}, {1, 6, 15, 12}, {1, 6, 15, 12}, {2, 9, 15, 13}, {2, 9, 15, 12}, {2, 9, 14, 13},
};

// Notice kinds of presentation rows 23-36 by column; rows 0-22 give the row.
constexpr int8_t kNotice[14][4] = {
    {13, 12, 0, 0},  {14, 13, 12, 0}, {14, 13, 0, 0},  {15, 14, 13, 12}, {15, 14, 13, 0},
    {17, 16, 0, 0},  {18, 17, 16, 0}, {18, 17, 0, 0},  {20, 19, 0, 0},   {21, 20, 19, 0},
    {21, 20, 0, 0},  {22, 21, 20, 19}, {22, 21, 20, 0}, {22, 21, 0, 0},
};

struct Sound {
    uint32_t bank;
    int32_t request;
};
constexpr Sound kVariationSound[5] = {{0, 2}, {1, 3}, {5, 7}, {2, 43}, {1, 42}};

// Reads by byte offset through memcpy, which avoids alignment and aliasing trouble. The offset is
// not checked, so a caller must keep offset + 4 within QdGameResult.
int32_t field(const QdGameResult& g, uint32_t offset) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&g) + offset, sizeof v);
    return v;
}

} // namespace

// The draws in these methods all come from one shared generator, so adding, dropping or reordering
// a draw changes the outcome of those that follow.
uint32_t cQdUnitSubAreaReel::nextRandom() { return gRandom.next(); }

uint32_t cQdUnitSubAreaReel::maxBetSetting() const { return cQdAreaMain::maxBet(); }

// ---- bets ----

void cQdUnitSubAreaReel::raiseBet() {
    int32_t k = m_iBetLineNum;
    if (k < 0 || k >= 5) return;
    // With a maximum bet of 3 the step runs 0, 1, 3, 5, so three presses reach the top. Steps 2
    // and 4 do not belong to that ladder and are left alone.
    if (maxBetSetting() == 3) {
        if (k == 2 || k == 4) return;
        k = k == 0 ? 1 : k + 2;
    } else {
        ++k;
    }
    m_iBetLineNum = k;
    // The flow number follows the step: step 1 gives 8, step 3 gives 12, step 5 gives 16.
    m_iFlowNo = 6 + 2 * k;
}

// ---- stop targets ----

void cQdUnitSubAreaReel::setStopTargetBySymbol(int32_t reel, int32_t symbol) {
    // Reels count from 1 here, with 0 standing for all of them, whereas shiftStopTarget and
    // setReelPosition count from 0. Mixing the two moves the neighbouring reel.
    if (reel == 0) {
        for (int32_t r = 1; r <= kReels; ++r) setStopTargetBySymbol(r, symbol);
        return;
    }
    if (reel < 1 || reel > kReels) return;
    const int32_t k = reel - 1;
    // The search starts at the row the reel shows now and runs forward once around the strip, so
    // of several equal symbols the nearest one ahead is taken.
    const int32_t p = wrap24(m_iReelPos[k]);
    int32_t found = -1;
    for (int32_t i = 0; i < kN && found < 0; ++i)
        if (kStrip[k][(p + i) % kN] == symbol) found = (p + i) % kN;
    if (found >= 0) m_iStopPos[k] = found;
    // The target is stored two rows before the symbol's own row, and the line shifts are applied
    // on top of that. A symbol found on row 1 gives -1, which wraps to the last row.
    m_iStopPos[k] = wrap24(m_iStopPos[k] - 2);
}

void cQdUnitSubAreaReel::shiftStopTarget(int32_t reel, int32_t delta) {
    if (reel >= 0 && reel < kReels) m_iStopPos[reel] = wrap24(m_iStopPos[reel] + delta);
}

void cQdUnitSubAreaReel::setReelPosition(int32_t reel, int32_t position) {
    if (reel >= 0 && reel < kReels) m_iReelPos[reel] = wrap24(position);
}

int32_t cQdUnitSubAreaReel::chooseLineShift(int32_t line) {
    // Turns a line setting into the shift that is really used. Only a reach without an egg or
    // block win can change it; the rest keep the plain translation.
    int32_t shift = shiftOfSetting(line);
    if (m_bQBlockWin || m_bEggWin || !m_bReachEnable) return shift;
    const int32_t n = m_iBetLineNum;
    if (m_bHitEnable) {
        if (m_iSymbolKind == 1) {
            // Settings 0 and 3 are shifts 1 and 3. Symbol 1 trades them for one of 0, 2 and 4 that
            // the bet step covers: any of the three at step 5, 0 or 2 at steps 3 and 4, and 0 at
            // step 2.
            if (line == 0 || line == 3) {
                if (n == 5) {
                    static constexpr int32_t kBy[3] = {0, 2, 4};
                    shift = kBy[nextRandom() % 3];
                } else if (n == 3 || n == 4) {
                    shift = nextRandom() & 1 ? 2 : 0;
                } else if (n == 2) {
                    shift = 0;
                }
            } else if (n == 2) {
                shift = 0;
            }
        } else if (m_iSymbolKind == 9 && line == 2) {
            // Here symbol 9 gives up shift 2 for another one below the bet step. At step 4 that
            // leaves 0, 1 and 3; at step 3 only 0 and 1.
            if (n == 5) {
                static constexpr int32_t kBy[4] = {0, 1, 3, 4};
                shift = kBy[nextRandom() & 3];
            } else if (n == 4) {
                static constexpr int32_t kBy[3] = {0, 1, 3};
                shift = kBy[nextRandom() % 3];
            } else if (n == 3) {
                shift = nextRandom() & 1 ? 1 : 0;
            }
        } else if (m_iSymbolKind == 12) {
            shift = 0;
        }
        // This test stands last so that it overrides the choices above. These flows and kinds need
        // the unshifted line whatever was drawn.
        if (m_iFlowNo == 130 || m_iFlowNo == 126 || m_iRedrawKind == 12 || m_iExtraKind != 0) shift = 0;
        return shift;
    }
    // From here on the reach does not hit at this stop. Two flows keep the requested line, symbol
    // 1 takes shift 2, and symbol 12, or symbol 9 with hit kind 7, stays unshifted.
    if (m_iFlowNo == 130 || m_iFlowNo == 126) return shift;
    if (m_iSymbolKind == 1) return 2;
    if ((m_iSymbolKind == 9 && m_iHitKind == 7) || m_iSymbolKind == 12) return 0;
    return shift;
}

int32_t cQdUnitSubAreaReel::placeOnLine(int32_t line) {
    if (line == -1) {
        // No active line: nothing to choose among, nothing is placed.
        if (m_iBetLineNum <= 0) return m_iLineSetting;
        // Only lines the bet step has opened can be drawn. At step 3, r is 0 to 2 and becomes
        // setting 1, 0 or 2, which is shift 0, 1 or 2. The check above also keeps the modulus from
        // being zero.
        const int32_t r = int32_t(nextRandom() % uint32_t(m_iBetLineNum));
        line = r == 0 ? 1 : r == 1 ? 0 : r;
    } else if (line < 0 || line > 4) {
        line = 1;
    }
    m_iLineSetting = line;
    // Shifts 1 and 2 move all reels together, one row back or one row on. Shifts 3 and 4 move only
    // the outer reels, in opposite directions, which makes the two diagonals around the centre
    // reel.
    const int32_t shift = chooseLineShift(m_iLineSetting);
    switch (shift) {
    case 1: for (int32_t r = 0; r < kReels; ++r) shiftStopTarget(r, -1); break;
    case 2: for (int32_t r = 0; r < kReels; ++r) shiftStopTarget(r, 1); break;
    case 3: shiftStopTarget(0, -1); shiftStopTarget(2, 1); break;
    case 4: shiftStopTarget(0, 1); shiftStopTarget(2, -1); break;
    default: break;
    }
    // The setting returned belongs to the shift applied, which chooseLineShift may have changed
    // from the one requested.
    return settingOfShift(shift);
}

void cQdUnitSubAreaReel::setLineStopTargets(int32_t symbol, int32_t line) {
    // The symbol targets must be set first, because placeOnLine only adds to what is in
    // m_iStopPos. Calling placeOnLine twice without this step would add both shifts together.
    setStopTargetBySymbol(0, symbol);
    m_iLineSetting = placeOnLine(line);
    for (int32_t& t : m_iStopPos) t = wrap24(t);
}

void cQdUnitSubAreaReel::missLayout() {
    static constexpr int32_t kOdd[5] = {1, 3, 5, 7, 9};
    static constexpr int32_t kEven[4] = {2, 4, 6, 8};
    // The left reel gets an odd symbol and the right reel an even one, so the two can never be
    // aimed at the same symbol. That is why the centre reel is free to take any symbol from 1 to
    // 9.
    setStopTargetBySymbol(1, kOdd[nextRandom() % 5]);
    setStopTargetBySymbol(3, kEven[nextRandom() & 3]);
    setStopTargetBySymbol(2, int32_t(nextRandom() % 9) + 1);
}

namespace {
// The shift index of a reel (0 left, 1 centre, 2 right) in m_iReelShift,
// which holds left, right, centre.
constexpr int32_t kShiftSlot[3] = {0, 2, 1};
} // namespace

// An egg's row shift by the bet step, applied to the reel's target.
void cQdUnitSubAreaReel::eggShiftFor(int32_t reel, int32_t lines) {
    // One line allows only row 0, two lines allow 0 or 1, and three or more allow -1 to 1.
    int32_t shift = 0;
    if (lines == 2) shift = int32_t(nextRandom() & 1);
    else if (lines >= 3) shift = int32_t(nextRandom() % 3) - 1;
    // The sign is reversed because a row shift of 1 means a target one row earlier, just as line
    // shift 1 moves the targets by -1.
    shiftStopTarget(reel, -shift);
    m_iReelShift[kShiftSlot[reel]] = shift;
}

void cQdUnitSubAreaReel::chooseStopTargets() {
    m_bHitLine = m_bHitLine2 = m_bHitLine3 = m_bHitLine4 = 0;
    static constexpr int32_t kEven[4] = {2, 4, 6, 8};
    const int32_t e = kEven[nextRandom() & 3];
    const int32_t sym = m_iSymbolKind;
    // The first entry is the symbol the reels are lined up on at first; the later entries hold
    // what a redraw or revive leads to. With redraw 12 the first one must be even: symbol 4 gives
    // 4, 4, 4, while symbol 1 gives a drawn even symbol and then 1, 1.
    if (m_iReviveKind == 14 && m_iRedrawKind == 12) {
        m_iReelSymbol[0] = e, m_iReelSymbol[1] = e, m_iReelSymbol[2] = sym;
    } else if (m_iReviveKind == 14) {
        m_iReelSymbol[0] = m_iReelSymbol[1] = m_iReelSymbol[2] = sym;
    } else if (m_iRedrawKind == 12) {
        m_iReelSymbol[0] = (sym == 2 || sym == 4 || sym == 6 || sym == 8) ? sym : e;
        m_iReelSymbol[1] = m_iReelSymbol[2] = sym;
    } else {
        m_iReelSymbol[0] = m_iReelSymbol[1] = m_iReelSymbol[2] = sym;
    }
    // Both arrays must have the same size. Not every path calls this, so a plain reach leaves the
    // saved targets as they were.
    auto save = [&] { std::memcpy(m_iStopPosSaved, m_iStopPos, sizeof m_iStopPos); };

    if (m_bReachEnable) {
        int32_t line = -1;
        // An extra kind always uses line setting 1, which is shift 0, and reach kind 3, so the
        // reach kind 2 layout below cannot replace it. Otherwise -1 lets placeOnLine draw among
        // the open lines.
        if (m_iExtraKind != 0) {
            line = 1;
            m_iReachKind = 3;
        }
        setLineStopTargets(m_iReelSymbol[0], line);
        m_iLineSettingUsed = m_iLineSetting;
    } else {
        missLayout();
        save();
    }
    // With revive 14 the line just placed is discarded for a miss layout, because the win is not
    // shown at the first stop. For a winning result applyGameResult has then set
    // m_bReviveHitEnable in place of m_bHitEnable.
    if (m_iReviveKind == 14) {
        m_iLineSetting = m_iLineSettingUsed = 1;
        missLayout();
        save();
    }
    if (m_iReachKind == 2) {
        m_iLineSetting = m_iLineSettingUsed = 1;
        setStopTargetBySymbol(0, m_iReelSymbol[0]);
        // Reach kind 2 keeps the left and centre reels in line and sends the right reel two rows
        // past its target.
        shiftStopTarget(2, 2);
        if (m_iSymbolKind == 12 && m_iStopPos[2] == 23) shiftStopTarget(2, 4);
        // With revive 14 the saved targets must stay the miss layout stored above, even though the
        // current targets have just been set anew. Pattern 29 has both reach 2 and revive 14.
        if (m_iReviveKind != 14 && m_iRedrawKind != 12) save();
    } else if (m_iSymbolKind == 12 && !m_bHitEnable) {
        // Without a hit, symbol 12 keeps its outer targets, while the centre reel is aimed 1 to 16
        // rows past the target for symbol 1.
        const uint32_t r = nextRandom();
        setStopTargetBySymbol(2, 1);
        shiftStopTarget(1, int32_t(r & 15) + 1);
    }

    const int32_t lines = m_iBetLineNum;
    if (m_bQBlockWin) {
        // Symbol 10 goes on the centre reel, and the outer reels land 0 to 16 rows past symbols 1
        // and 9. Reel 2 is the centre in setStopTargetBySymbol but the right reel in
        // shiftStopTarget.
        setStopTargetBySymbol(2, 10);
        setStopTargetBySymbol(1, 1);
        setStopTargetBySymbol(3, 9);
        shiftStopTarget(0, int32_t(nextRandom() % 17));
        shiftStopTarget(2, int32_t(nextRandom() % 17));
        save();
    } else if (m_bEggWin) {
        // The value 10 marks a reel without an egg, as real row shifts lie between -1 and 1. Only
        // the reels that receive an egg overwrite it.
        for (int32_t& v : m_iReelShift) v = 10;
        const int32_t kind = m_iEggKind;
        // Aims a reel without an egg at a symbol plus a random distance. As a modulus, 6 gives 0
        // to 5; as a bit mask, 7 gives 0 to 7 and 15 gives 0 to 15.
        auto raised = [&](int32_t reel, int32_t symbol, uint32_t mask, bool modulo) {
            setStopTargetBySymbol(reel + 1, symbol);
            const uint32_t r = nextRandom();
            shiftStopTarget(reel, int32_t(modulo ? r % mask : r & mask));
        };
        auto egg = [&](int32_t reel) {
            setStopTargetBySymbol(reel + 1, 11);
            eggShiftFor(reel, lines);
        };
        // The remainder of the egg kind by 3 is the number of eggs less one, so 0, 3 and 6 put a
        // single egg on a drawn reel, and the next two branches place two and three.
        if (kind == 0 || kind == 3 || kind == 6) {
            const uint32_t r = nextRandom() % 3;
            if (r == 0) {
                egg(0);
                raised(2, 9, 6, true);
                raised(1, 1, 7, false);
            } else if (r == 1) {
                egg(2);
                raised(0, 6, 6, true);
                raised(1, 1, 7, false);
            } else {
                egg(1);
                raised(0, 1, 15, false);
                raised(2, 9, 15, false);
            }
            save();
        } else if (kind == 1 || kind == 4 || kind == 7) {
            const uint32_t r = nextRandom() % 3;
            if (r == 0) {
                egg(0), egg(1);
                raised(2, 9, 15, false);
            } else if (r == 1) {
                egg(1), egg(2);
                raised(0, 1, 15, false);
            } else {
                egg(0), egg(2);
                raised(1, 1, 15, false);
            }
            save();
        } else if (kind == 2 || kind == 5 || kind == 8) {
            egg(0), egg(2);
            // The array holds left, right, centre, so index 1 is the right reel here.
            const int32_t t = m_iReelShift[0], f = m_iReelShift[1];
            auto ruleC = [&] { return nextRandom() & 1 ? 1 : (lines < 3 ? 1 : -1); };
            auto ruleD = [&] { return lines >= 3 ? int32_t(nextRandom() % 3) - 1 : 0; };
            // The centre egg is chosen last so that it never completes a straight line with the
            // outer two. With both at -1 it takes 0 or 1; with 1 and -1 it avoids 0, the diagonal;
            // with 0 and 1 no row would make a line, so any open row will do. Below three lines,
            // row -1 is not used.
            int32_t u = 0;
            if (t == -1) u = f == -1 ? int32_t(nextRandom() & 1) : f == 0 ? ruleD() : ruleC();
            else if (t == 0) u = f == 0 ? ruleC() : ruleD();
            else u = f == -1 ? ruleC() : f == 0 ? ruleD() : (nextRandom() & 1 ? 0 : (lines < 3 ? 0 : -1));
            setStopTargetBySymbol(2, 11);
            shiftStopTarget(1, -u);
            m_iReelShift[kShiftSlot[1]] = u;
            save();
        } else if (kind == 9) {
            int32_t l = 0, c = 0, r = 0;
            // Egg kind 9 keeps the line targets placed earlier and only records where the eggs
            // sit. The signs are opposite to the target shifts: setting 3 moves the left reel by
            // -1 and the right by +1, which is recorded as 1 and -1.
            switch (m_iLineSetting) {
            case 0: l = c = r = 1; break;
            case 2: l = c = r = -1; break;
            case 3: l = 1, r = -1; break;
            case 4: l = -1, r = 1; break;
            default: break;
            }
            m_iReelShift[0] = l, m_iReelShift[1] = r, m_iReelShift[2] = c;
        }
    }

    // Block and egg wins have no redraw or revive, so both go back to their neutral values.
    // Returning here leaves the four line flags at 0, and recordRoundHistory then reaches its egg
    // and block branches.
    if ((m_bQBlockWin || m_bEggWin) && m_iEggKind != 9) {
        m_bRedrawHitEnable = false;
        m_iRedrawKind = 13;
        m_bReviveHitEnable = false;
        m_iReviveKind = 15;
        m_iReelSymbol[0] = m_iSymbolKind;
        return;
    }
    // At most one of these flags is set, by the group the symbol belongs to. recordRoundHistory
    // picks its entry from them, so a win at a redraw or revive must set them as well.
    if (m_bHitEnable || m_bRedrawHitEnable || m_bReviveHitEnable) {
        switch (m_iSymbolKind) {
        case 2: case 4: case 6: case 8: m_bHitLine = 1; break;
        case 1: case 3: case 5: case 9: m_bHitLine2 = 1; break;
        case 12: m_bHitLine3 = 1; break;
        case 7: m_bHitLine4 = 1; break;
        default: break;
        }
    }
}

// ---- reel actions and motion ----

void cQdUnitSubAreaReel::setReelMotion(int32_t code) {
    m_iReelAction = code;
    const float s = m_fScale;
    // m_bReelRun is what is asked of a reel and m_bSpinning is what it is doing; stepReels brings
    // the second in line with the first. A start that tests idle, or a stop that tests runs,
    // passes over a reel still between the two states, so repeating the code does no harm.
    auto idle = [&](int32_t r) { return !m_bReelRun[r] && !m_bSpinning[r]; };
    auto runs = [&](int32_t r) { return m_bReelRun[r] && m_bSpinning[r]; };
    auto motion = [&](int32_t r, float speed, float acc, float jerk, float limit) {
        m_iReelDelay[r] = 0;
        m_fReelSpeed[r] = speed, m_fReelAccel[r] = acc, m_fReelJerk[r] = jerk, m_fReelLimit[r] = limit;
        m_iReelMode[r] = 1;
    };
    auto brighten = [&](int32_t r) {
        for (int32_t j = 0; j < kRows; ++j)
            if (qdUnitReelPicture* p = m_pReelPic[j][r]; p && !p->m_bAlphaMove) p->startAlphaMove(1, 8.0f, 1.0f);
    };
    switch (code) {
    case 0:
        for (int32_t r = 0; r < kReels; ++r) {
            if (!idle(r)) continue;
            m_bReelRun[r] = 1;
            m_bReelStartPic[r] = 1;
            m_bStopApproach[r] = 0;
            // The negative speed lets the reel swing back before it runs. In units of the scale it
            // goes -6, -5.8, -5.4, -4.8 and so on, and turns forward at the eighth update.
            motion(r, -6.0f * s, 0.2f * s, 0.2f * s, 64.0f * s);
            m_iReelDir[r] = 0;
        }
        break;
    case 3:
        for (int32_t r = 0; r < kReels; ++r)
            if (runs(r)) {
                m_bReelRun[r] = 0;
                m_iReelDelay[r] = 0;
                brighten(r);
            }
        // The reel is put seven rows ahead of its target as seen along its travel. Position falls
        // while m_iReelDir is set and rises otherwise, hence the two signs.
        for (int32_t r = 0; r < kReels; ++r) setReelPosition(r, m_iStopPos[r] + (m_iReelDir[r] ? 7 : -7));
        break;
    case 10: case 11: case 12: {
        const int32_t r = code - 10;
        if (!idle(r)) break;
        m_bReelRun[r] = 1;
        m_iReelDir[r] = 0;
        motion(r, 16.0f * s, 4.0f * s, 4.0f * s, 64.0f * s);
        m_bReelStartPic[r] = 1;
        break;
    }
    case 18:
        // Same start as code 12 for the right reel, but running in the other direction and without
        // the picture fade.
        if (!idle(2)) break;
        m_bReelRun[2] = 1;
        m_iReelDir[2] = 1;
        motion(2, 16.0f * s, 4.0f * s, 4.0f * s, 64.0f * s);
        m_bReelStartPic[2] = 0;
        break;
    case 19: case 20: case 21: {
        const int32_t r = code - 19;
        if (runs(r)) {
            m_bReelRun[r] = 0;
            m_iReelDelay[r] = 0;
        }
        break;
    }
    case 26:
        // Slows the centre reel without stopping it: mode 2 halves the speed at each update, so 64
        // falls to 2 in five updates at scale 1. Setting m_bStopApproach makes a later stop roll
        // on from where the reel is, not jump close to the target.
        m_iReelDelay[1] = 0;
        m_fReelAccel[1] = m_fReelSpeed[1] * -0.25f;
        m_fReelJerk[1] = 0.0f;
        m_fReelLimit[1] = 2.0f * s;
        m_iReelMode[1] = 2;
        brighten(1);
        m_bStopApproach[1] = 1;
        break;
    case 29:
        // Speeds the centre reel up from whatever speed it has, which is why the speed is not set
        // here. At scale 1 a speed of 2 becomes 35.5 and then meets the limit of 77.
        m_iReelDelay[1] = 0;
        m_fReelAccel[1] = 33.5f * s, m_fReelJerk[1] = 33.5f * s, m_fReelLimit[1] = 77.0f * s;
        m_iReelMode[1] = 1;
        m_bReelStartPic[1] = 1;
        break;
    case 38: case 39: {
        const int32_t r = code - 37;
        m_bReelRun[r] = 1;
        motion(r, 32.0f, 32.0f * s, 32.0f * s, 64.0f * s);
        m_bReelStartPic[r] = 0;
        break;
    }
    case 41: case 42: {
        const int32_t r = code - 40;
        m_bReelRun[r] = 0;
        // stepReels chooses the side from which it nears the target by this direction, so it is
        // set along with the stop.
        m_iReelDir[r] = 0;
        m_iReelDelay[r] = 0;
        break;
    }
    case 44:
        m_bReelRun[1] = 1;
        m_bStopApproach[1] = 1;
        m_bReelStartPic[1] = 0;
        // A kick against the direction of travel: at scale 1 the speed goes -16, -12, -4 and is
        // forward at 8 by the third update.
        motion(1, -16.0f * s, 4.0f * s, 4.0f * s, 32.0f * s);
        m_iReelDir[1] = 1;
        break;
    default: break;
    }
}

bool cQdUnitSubAreaReel::isReelBusy() const {
    auto picsBusy = [&](int32_t r) {
        for (int32_t j = 0; j < kRows; ++j)
            if (const qdUnitReelPicture* p = m_pReelPic[j][r]; p && p->m_bAlphaMove) return true;
        return false;
    };
    // A reel that does not spin has nothing left to reach.
    auto belowLimit = [&](int32_t r) { return m_bSpinning[r] && !m_bReelLimitReached[r]; };
    // What counts as busy depends on the last action code given to setReelMotion, so the answer is
    // only meaningful for that action.
    const int32_t c = m_iReelAction;
    switch (c) {
    case 0: case 2: case 4: return picsBusy(0) || picsBusy(1) || picsBusy(2);
    case 1: return !(m_bSpinning[0] && m_bSpinning[1] && m_bSpinning[2]);
    case 3: return m_bSpinning[0] || m_bSpinning[1] || m_bSpinning[2];
    case 5: return m_bSpinning[0] || m_bSpinning[2];
    // Code 5 waits until both outer reels stand, code 6 only until one of them does.
    case 6: return m_bSpinning[0] && m_bSpinning[2];
    case 49: return belowLimit(1) || belowLimit(2);
    default: break;
    }
    // Within these ranges the codes run left, centre, right in threes. Code 18 gives 11 % 3 = 2,
    // the right reel, and code 41 below gives 22 % 3 = 1, the centre, matching the reels
    // setReelMotion acts on.
    if (c >= 7 && c <= 18) return picsBusy((c - 7) % 3);
    if ((c >= 19 && c <= 24) || (c >= 31 && c <= 36) || (c >= 40 && c <= 42)) return m_bSpinning[(c - 19) % 3];
    if ((c >= 25 && c <= 30) || (c >= 37 && c <= 39) || (c >= 46 && c <= 48)) return belowLimit((c - 25) % 3);
    return false;
}

void cQdUnitSubAreaReel::updateReelSpeed(int32_t r) {
    if (r < 0 || r >= kReels) return;
    // Cleared at each update, so the flag tells only whether this update ended at the limit.
    m_bReelLimitReached[r] = 0;
    if (m_iReelMode[r] == 1) {
        // The speed takes the acceleration before the jerk raises it, so the first update uses the
        // value set by setReelMotion. In this mode the limit is a ceiling; in mode 2 it is a
        // floor.
        m_fReelSpeed[r] += m_fReelAccel[r];
        m_fReelAccel[r] += m_fReelJerk[r];
        if (m_fReelSpeed[r] >= m_fReelLimit[r]) {
            m_fReelSpeed[r] = m_fReelLimit[r];
            m_bReelLimitReached[r] = 1;
        }
    } else if (m_iReelMode[r] == 2) {
        m_fReelAccel[r] += m_fReelJerk[r];
        m_fReelSpeed[r] *= 0.5f;
        if (m_fReelLimit[r] >= m_fReelSpeed[r]) {
            m_fReelSpeed[r] = m_fReelLimit[r];
            m_bReelLimitReached[r] = 1;
        }
    }
}

void cQdUnitSubAreaReel::stepReels() {
    // The height of one cell is the scroll distance of one row. A reel moves at most one row per
    // call, since the wrap below adds or subtracts h only once; speeds must stay under h for the
    // scroll to stay in range.
    const float h = m_fSizeY * m_fCellScaleY;
    for (int32_t r = 0; r < kReels; ++r) {
        m_bReelStepped[r] = 0;
        if (m_bSpinning[r]) {
            updateReelSpeed(r);
            if (m_iReelDir[r]) {
                m_fReelScroll[r] += m_fReelSpeed[r];
                if (m_fReelScroll[r] >= h) {
                    m_iReelPos[r] = m_iReelPos[r] - 1 < 0 ? kN - 1 : m_iReelPos[r] - 1;
                    m_fReelScroll[r] -= h;
                    m_bReelStepped[r] = 1;
                }
            } else {
                m_fReelScroll[r] -= m_fReelSpeed[r];
                if (m_fReelScroll[r] < 0.0f) {
                    m_fReelScroll[r] += h;
                    m_iReelPos[r] = m_iReelPos[r] + 1 >= kN ? 0 : m_iReelPos[r] + 1;
                    m_bReelStepped[r] = 1;
                }
            }
        }
        if (!m_bSpinning[r] && m_bReelRun[r]) {
            // A delay of 3 starts the reel on the third call and a delay of 0 on this one. The
            // reel is set spinning after the movement part, so it first moves on the next call.
            if (--m_iReelDelay[r] <= 0) {
                m_iReelDelay[r] = 0;
                m_bSpinning[r] = 1;
                if (m_bReelStartPic[r])
                    for (int32_t j = 0; j < kRows; ++j)
                        if (qdUnitReelPicture* p = m_pReelPic[j][r]; p && !p->m_bAlphaMove)
                            p->startAlphaMove(0, 8.0f, 0.2f);
            }
        } else if (m_bSpinning[r] && !m_bReelRun[r]) {
            if (--m_iReelDelay[r] <= 0) {
                m_iReelDelay[r] = 0;
                if (!m_bStopApproach[r]) {
                    // The reel is moved once to just before the target, so a stop takes a short
                    // time wherever the reel was. Running forward to row 8, it is put on row 7;
                    // the centre reel in flow 112 starts three rows off, on row 5.
                    const int32_t d = r == 1 && m_iFlowNo == 112 ? 3 : 1;
                    m_iReelPos[r] = wrap24(m_iStopPos[r] + (m_iReelDir[r] ? d : -d));
                    m_bStopApproach[r] = 1;
                    m_fReelScroll[r] = 0.0f;
                }
                m_fReelJerk[r] = 0.0f;
                // The speed halves down to one scale unit and never to zero, so the reel keeps
                // creeping until it reaches its target row.
                m_fReelLimit[r] = m_fScale;
                m_iReelMode[r] = 2;
                m_fReelAccel[r] = m_fReelSpeed[r] * (m_fReelSpeed[r] < 0.0f ? 0.25f : -0.25f);
                const bool half = m_iReelDir[r] ? m_fReelScroll[r] >= h * 0.5f : m_fReelScroll[r] <= h * 0.5f;
                // Half a cell is the resting place. The reel must be on the target row and past
                // the middle, and is then set back exactly to it, which removes any overshoot.
                if (m_iReelPos[r] == m_iStopPos[r] && half) {
                    m_fReelScroll[r] = h * 0.5f;
                    m_bSpinning[r] = 0;
                }
            }
        }
    }
}

// ---- the result hand-over ----

void cQdUnitSubAreaReel::applyGameResult(const QdGameResult& result, bool autoBet) {
    mResult = result;
    mResultShown = 0;
    m_bAutoFlag = autoBet ? 1 : 0;
    const int32_t kind = field(result, 0);

    static constexpr int32_t kSymbolOfKind[16] = {11, 11, 11, 11, 10, 2, 4, 6, 8, 1, 3, 5, 9, 12, 7, -1};
    if (kind >= 0 && kind < 15) {
        m_iSymbolKind = kSymbolOfKind[kind];
    } else if (kind == 15) {
        static constexpr int32_t kDrawn[10] = {2, 4, 6, 8, 1, 3, 5, 9, 7, 12};
        static constexpr int32_t kFixed[10] = {2, 4, 6, 8, 1, 3, 5, 9, 12, 7};
        const int32_t loss = field(result, 56);
        // Kind 15 is a loss, and this symbol is the one a reach would show. Zero draws it at
        // random; 1 to 10 name it, and the fixed table has 12 and 7 in the opposite order to the
        // drawn one.
        if (loss == 0) m_iSymbolKind = kDrawn[nextRandom() % 10];
        else if (loss >= 1 && loss <= 10) m_iSymbolKind = kFixed[loss - 1];
    } else {
        m_iSymbolKind = 0;
    }

    // Eggs. A stored value outside its table reads as 0.
    m_bEggWin = false;
    m_iEggKind = -1;
    if (kind >= 0 && kind <= 2) {
        const int32_t n = kind + 1;
        int32_t v[3];
        for (int32_t i = 0; i < 3; ++i) {
            v[i] = field(result, 4 + 4 * uint32_t(i));
            if (v[i] < 0 || v[i] > 12) v[i] = 0;
        }
        m_bEggWin = true;
        // Looks for the first special egg, a value of 7 or more. Without one, each egg pays its
        // multiplier: values 3 and 5 give 3, 8 and 0.
        int32_t first = -1;
        for (int32_t i = 0; i < n && first < 0; ++i)
            if (v[i] >= 7) first = i;
        if (first < 0) {
            m_iEggKind = kind;
            for (int32_t i = 0; i < 3; ++i) m_iBonusValue[i] = i < n ? kMultiplier[v[i]] : 0;
        } else if (m_bVariant) {
            m_iEggKind = kind;
            for (int32_t& b : m_iBonusValue) b = 0;
        } else {
            // The kind moves up by 3 or 6 but keeps the number of eggs in its remainder by 3. The
            // first special pays no number itself, so at most two awards are left: values 9, 4 and
            // 8 give kind 8 with awards 5, 10 and 0, the 10 being for the second special.
            m_iEggKind = v[first] == 12 ? kind + 3 : kind + 6;
            int32_t awards[3] = {0, 0, 0};
            int32_t k = 0;
            for (int32_t i = 0; i < n; ++i)
                if (v[i] < 7 && k < 2) awards[k++] = kMultiplier[v[i]];
            for (int32_t i = first + 1; i < n; ++i)
                if (v[i] >= 7 && k < 2) awards[k++] = 10;
            for (int32_t i = 0; i < 3; ++i) m_iBonusValue[i] = awards[i];
            if (m_iEggKind >= 6) {
                static constexpr int32_t kAnim[5] = {19, 20, 24, 21, 22};   // by special 7-11
                if (v[first] >= 7 && v[first] <= 11) m_iAwardAnim = kAnim[v[first] - 7];
            }
        }
    }
    if (kind == 3) {
        m_bEggWin = true;
        m_iEggKind = 9;
        const int32_t index = field(result, 16);
        // A negative index is no award of the table: the companion branch.
        if (index >= 0 && index < 9) {
            m_iBonusValue[0] = kEggAward[index], m_iBonusValue[1] = m_iBonusValue[2] = 0;
            m_iBonusSub = 0;
        } else if (m_bVariant) {
            m_iBonusValue[0] = 5, m_iBonusValue[1] = m_iBonusValue[2] = 0;
            m_iBonusSub = 0;
        } else {
            m_iBonusSub = 1;
        }
    }

    m_bQBlockWin = false;
    if (kind == 4) {
        m_bQBlockWin = true;
        const int32_t b = field(result, 20);
        // m_uCoinNum is set only for block kind 0, and recordRoundHistory reads it only for that
        // kind. Kind 4 needs m_iVariant to be 1; other values pay 5 coins.
        if (b >= 0 && b <= 9) m_uCoinNum = uint32_t(kBlockCoins[b]), m_iQBlockKind = 0;
        else if (b == 10) m_iQBlockKind = 2;
        else if (b == 11) m_iQBlockKind = 3;
        else if (b == 12) m_iQBlockKind = 1;
        else if (b == 13 && m_iVariant == 1) m_iQBlockKind = 4;
        else m_uCoinNum = 5, m_iQBlockKind = 0;
    }
    if (kind == 14) m_iJpSide = field(result, 24) != 0 ? 1 : 0;

    const int32_t given = field(result, 64);
    int32_t u = given;
    if (u >= 30 && kind == 15) u = 1;
    // Patterns 8-13 and 21-26 are those with hit kind 6, which symbol 12 does not use; it falls
    // back to pattern 1.
    if (m_iSymbolKind == 12 && ((u >= 8 && u <= 13) || (u >= 21 && u <= 26))) u = 1;
    m_iExtraKind = 0;
    // 30 to 32 become extra kinds 1 to 3, shown through pattern 1. Folding these values also keeps
    // the index inside kPattern.
    if (u >= 30) {
        if (!m_bEggWin && u <= 32) m_iExtraKind = u - 29;
        u = 1;
    }
    if (u <= 0) {
        // No pattern means a direct result: a win is lined up at once, and a loss has no reach, so
        // chooseStopTargets goes to missLayout.
        m_bReachEnable = m_bHitEnable = kind != 15;
        m_iReachKind = 3, m_iHitKind = 9, m_iRedrawKind = 13, m_iReviveKind = 15;
        m_bRedrawHitEnable = m_bReviveHitEnable = false;
    } else {
        const PatternRow& p = kPattern[u];
        m_iReachKind = p.reach, m_iHitKind = p.hit, m_iReviveKind = p.revive, m_iRedrawKind = p.redraw;
        if (p.hit == 6) {
            // For pattern 25, 17 % 13 = 4 and 4 % 3 = 1, the same as for patterns 9, 12 and 22.
            const int32_t m = (u - 8) % 13 % 3;   // 8-10 and 21-23 by their place, 11-13 and 24-26 the same
            m_iRespinRepeat = m;
        }
        m_bReachEnable = true;
        if (kind == 15) {
            m_bHitEnable = m_bRedrawHitEnable = m_bReviveHitEnable = false;
        } else {
            // Revive 14 moves the win from the first stop to the revive. Redraw 12 leaves the hit
            // on and adds a second one at the redraw.
            m_bHitEnable = p.revive != 14;
            m_bReviveHitEnable = p.revive == 14;
            m_bRedrawHitEnable = p.redraw == 12;
        }
    }
    int32_t row = field(result, 72);
    if (row < 0 || row > 36) row = 0;
    int32_t column = reinterpret_cast<const uint8_t*>(&result)[82];
    if (column > 3) column = 0;
    // Rows up to 22 give a notice only in column 0. Row 26 with column 1 reads kNotice[3][1],
    // which is 14.
    m_iNoticeKind = row <= 22 ? (column == 0 ? row : 0) : kNotice[row - 23][column];

    const uint32_t r = nextRandom() % 100000u;
    int32_t variation = 0;
    {
        uint32_t w[5] = {100000, 0, 0, 0, 0};
        if (row == 3 || row == 17) w[0] = 65000, w[3] = 25000, w[4] = 10000;
        else if (row == 4 || row == 18) w[0] = 0, w[4] = 100000;
        // The weights add up to 100000 and are walked as a running sum. For row 3, r below 65000
        // gives variation 0, below 90000 gives 3 and the rest 4; entries of weight 0 can never be
        // picked.
        uint32_t sum = 0;
        for (variation = 0; variation < 4; ++variation)
            if ((sum += w[variation]) > r) break;
    }
    // The unchanged value is tested, because u has been folded back to 1 by now.
    if (given >= 30) playSe(1, 42);
    else playSe(kVariationSound[variation].bank, kVariationSound[variation].request);

    m_iFlowNo = kFlowResult;
    m_iFlowCount = 0;
    cQdUnitSatelliteManager* m = mgr(uint32_t(mStation));
    if (m && m->mControlPanel) m->mControlPanel->endPrompt();
    setLamps(0);
}

// ---- the round's history ----

int32_t cQdUnitSubAreaReel::feverLevel() const {
    const cQdBackupDataSatellite* sat = satRecord();
    return sat && mStation >= 0 && mStation < 4 ? sat->mPayoutShow[mStation][6] : 0;
}

void cQdUnitSubAreaReel::recordRoundHistory() {
    cQdUnitSatelliteManager* m = mgr(uint32_t(mStation));
    if (!m || mStation < 0 || mStation >= 4) return;
    const uint32_t s = uint32_t(mStation);
    const bool fever = m_bVariant != 0;
    auto entry = [&](int32_t kind, int32_t value) { m->recordPhaseHistory(uint8_t(kind), uint16_t(value)); };
    const cQdBackupDataSatellite* sat = satRecord();
    int32_t feverKind = 0;
    if (sat) std::memcpy(&feverKind, sat->mPayoutShow[s], 4);
    const int32_t level = feverLevel();

    if (m_iNoticeMedals) entry(fever ? 31 : 3, m_iNoticeMedals);
    if (fever) {
        const int32_t k = feverKind;
        // At level 4 only certain kinds are noted. At level 5 the kinds fall into groups of five:
        // up to 4, 5 to 9, and above.
        if (level == 4 && (k == 0 || k == 3 || k == 5 || k == 8 || k == 10 || k == 13)) entry(53, 1);
        if (level == 5) entry(k <= 4 ? 54 : k <= 9 ? 55 : 56, 0);
    }
    auto symbolIndex = [](int32_t sym, const int32_t (&set)[4]) {
        for (int32_t i = 0; i < 4; ++i)
            if (set[i] == sym) return i;
        return -1;
    };
    static constexpr int32_t kEven[4] = {2, 4, 6, 8};
    static constexpr int32_t kOdd[4] = {1, 3, 5, 9};
    // The awards an egg kind pays: how many of m_iBonusValue count.
    auto awardsOf = [](int32_t kind) {
        // A special egg takes up one of the eggs without a number, so kind 8 has three eggs but
        // two awards, and kinds 3 and 6 have none.
        switch (kind) {
        case 0: case 4: case 7: return 1;
        case 1: case 5: case 8: return 2;
        case 2: return 3;
        default: return 0;
        }
    };
    // Fever entries for symbols, lines and egg awards lie 28 above the normal ones: symbol 4 is
    // entry 7, or 35 in fever.
    const int32_t off = fever ? 28 : 0;
    if (m_bHitLine) {
        const int32_t i = symbolIndex(m_iSymbolKind, kEven);
        if (i >= 0) entry(6 + i + off, m_iSymbolKind);
    } else if (m_bHitLine2) {
        const int32_t i = symbolIndex(m_iSymbolKind, kOdd);
        if (i >= 0) entry(10 + i + off, m_iSymbolKind);
    } else if (m_bHitLine4) {
        entry((m_iJpSide == 1 ? 15 : 14) + off, 0);
    } else if (m_bHitLine3) {
        entry(16 + off, 0);
    } else if (m_bEggWin) {
        const int32_t k = m_iEggKind;
        for (int32_t i = 0; i < awardsOf(k); ++i)
            if (m_iBonusValue[i]) entry(18 + off, m_iBonusValue[i]);
            else entry(17 + off, 0);
        if (k >= 3 && k <= 5) entry(23, 0);
        else if (k >= 6 && k <= 8) entry(m_iAwardAnim, 0);
        else if (k == 9) {
            if (!m_iBonusSub) entry(fever ? 47 : 25, m_iBonusValue[0]);
            else if (!fever) entry(26, 0);
        }
    } else if (m_bQBlockWin) {
        switch (m_iQBlockKind) {
        case 0: entry(fever ? 48 : 27, int32_t(m_uCoinNum)); break;
        case 1: entry(fever ? 51 : 30, 10); break;
        case 2: entry(fever ? 49 : 28, 0); break;
        case 3: entry(fever ? 50 : 29, 0); break;
        case 4: if (fever) entry(52, 0); break;
        default: break;
        }
    } else {
        entry(fever ? 33 : 5, 0);
    }

    // The day's counters: counter n sits at byte 4(n - 1) of the station block.
    QdGameLogData* log = m->mStatistics ? m->mStatistics->log() : nullptr;
    // Without a log the history entries above are still written; only the counters are skipped.
    if (!log) return;
    auto count = [&](int32_t n, int32_t v = 1) {
        if (n >= 1) log->addCounter(s, uint32_t(4 * (n - 1)), uint32_t(v));
    };
    // With a maximum bet of 3 the steps 1, 3 and 5 count as bets 1, 2 and 3.
    const int32_t b = maxBetSetting() == 3 ? (m_iBetLineNum + 1) / 2 : m_iBetLineNum;
    const bool win = m_bHitLine || m_bHitLine2 || m_bHitLine3 || m_bHitLine4 || m_bQBlockWin || m_bEggWin;
    const int32_t k = m_iEggKind;
    // Uses a pair of counters: the first takes the number of awards, the next one their sum. An
    // award of 0 adds to neither.
    auto awards = [&](int32_t countNo) {
        for (int32_t i = 0; i < awardsOf(k); ++i)
            if (m_iBonusValue[i]) count(countNo), count(countNo + 1, m_iBonusValue[i]);
    };
    // One, two and three eggs give 0, 1 and 2 whatever the specials, and kind 9 gives 3. Kind 7
    // therefore raises counter 8 in the normal game and 47 in fever.
    const int32_t eggCounter = k == 9 ? 3 : (k >= 0 && k <= 8) ? k % 3 : -1;
    if (!fever) {
        if (b >= 1 && b <= 5) count(b);
        if (win) count(6);
        if (m_bEggWin && eggCounter >= 0) count(7 + eggCounter);
        if (m_bQBlockWin) count(11);
        if (m_bHitLine) {
            if (int32_t i = symbolIndex(m_iSymbolKind, kEven); i >= 0) count(12 + i);
        } else if (m_bHitLine2) {
            if (int32_t i = symbolIndex(m_iSymbolKind, kOdd); i >= 0) count(16 + i);
        } else if (m_bHitLine4) {
            count(m_iJpSide == 1 ? 21 : 20);
        } else if (m_bHitLine3) {
            count(22);
        }
        if (m_bEggWin) {
            awards(23);
            if (k >= 6 && k <= 8) {
                // Animations 21 and 22 swap order here, and 24 goes to 30 because 29 belongs to
                // egg kinds 3 to 5.
                switch (m_iAwardAnim) {
                case 19: count(25); break;
                case 20: count(26); break;
                case 22: count(27); break;
                case 21: count(28); break;
                case 24: count(30); break;
                default: break;
                }
            } else if (k >= 3 && k <= 5) {
                count(29);
            } else if (k == 9) {
                if (!m_iBonusSub) count(31), count(32, m_iBonusValue[0]);
                else count(33);
            }
        } else if (m_bQBlockWin) {
            switch (m_iQBlockKind) {
            case 0: count(34), count(35, int32_t(m_uCoinNum)); break;
            case 1: count(38); break;
            case 2: count(36); break;
            case 3: count(37); break;
            default: break;
            }
        }
        // The counters above and those below must not mix: the normal game uses 1 to 38, and fever
        // starts at 39 with bet 1.
        return;
    }
    if (b >= 1 && b <= 5) count(38 + b);
    if (level == 5 && m->mStatistics) m->mStatistics->countPayoutShow(uint32_t(feverKind), false);
    if (win) count(45);
    if (m_bEggWin && eggCounter >= 0) count(46 + eggCounter);
    if (m_bQBlockWin) count(50);
    if (m_bHitLine2) {
        if (int32_t i = symbolIndex(m_iSymbolKind, kOdd); i >= 0) count(51 + i);
    } else if (m_bHitLine4) {
        count(m_iJpSide == 1 ? 56 : 55);
    } else if (m_bHitLine3) {
        count(57);
    }
    if (m_bEggWin) {
        awards(58);
        if (k == 9 && !m_iBonusSub) count(60), count(61, m_iBonusValue[0]);
    } else if (m_bQBlockWin) {
        switch (m_iQBlockKind) {
        // A coin block raises its number of times and its coin total separately, as in the normal
        // game; the other kinds are only counted.
        case 0: count(62), count(63, int32_t(m_uCoinNum)); break;
        case 1: count(66); break;
        case 4: count(67); break;
        case 2: count(64); break;
        case 3: count(65); break;
        default: break;
        }
    }
}
