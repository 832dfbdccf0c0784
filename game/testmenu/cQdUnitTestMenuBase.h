// The game's base of the test-menu pages: the station whose switches drive
// the page, its cursor over a table of items, and the requests that move
// between pages.
#pragma once
#include "game/shell/cHvtUnitTestMenuBase.h"

#include <cstdint>

// One row of a page's item table; the table ends with the record whose end
// flag is set.
struct QdTestMenuItem {
    uint32_t column;
    uint32_t row;
    uint32_t colour;
    char label[41];
    uint8_t end;
    uint8_t shown;
    uint32_t action;
    uint8_t valueItem;
    uint8_t opensScreen;
    uint32_t valueIndex;
    uint8_t notFocusable;
    uint8_t spare;
};

class cQdUnitTestMenuBase : public cHvtUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuBase, cHvtUnitTestMenuBase)
public:
    static constexpr const char* kCursorMark = "＞";

    explicit cQdUnitTestMenuBase(uint32_t lineCapacity = 0, uint32_t station = 0);

    void start() override;
    virtual bool canExit() { return true; }

    // Clears the wait flag once the test, advance and cancel switches are
    // all released; the flag afterwards.
    bool waitRelease();
    bool isCursorUpPressed() const;
    bool isCursorDownPressed() const;
    bool isDecidePressed() const;
    bool isCancelPressed() const;
    bool requestExit();
    bool requestExitAll();
    bool requestNextMenu(cHvtUnitTestMenuBase* menu);

    static uint32_t itemCount(const QdTestMenuItem* items);
    static uint32_t selectPrevItem(uint32_t index, bool showAll, const QdTestMenuItem* items, uint32_t count);
    static uint32_t selectNextItem(uint32_t index, bool showAll, const QdTestMenuItem* items, uint32_t count);
    // Prints the shown items and the cursor mark two columns left of the
    // cursor's item; the table's item count.
    static uint32_t drawItems(uint32_t cursor, cHvtUnitTestMenuBase* menu, const QdTestMenuItem* items,
                              uint32_t rowOffset, uint32_t cursorKind, bool showAll);

    uint32_t mStation = 0;
    bool m_bCancelEnable = true;
    uint8_t mWaitRelease = 0;
    bool m_bSolo = false;
    uint32_t mCursor = 0;
    uint8_t mShowAllItems = 0;

protected:
    // A switch's byte of the station's inputs (0 without the I/O unit).
    uint8_t input(uint32_t byte) const;
    bool inputsBlocked() const;
    bool anyExitSwitchHeld() const;
};
