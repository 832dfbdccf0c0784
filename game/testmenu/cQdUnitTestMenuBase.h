// The game's base of the operator test menus: it binds a menu to its
// station and that station's screen view, reads the station's buttons for
// it, prints the common header, guidance and title lines, shows a table of
// items with the cursor over them, files the requests that open a
// sub-menu, go back or return to the game, and reads the message log for
// the log pages.
#pragma once
#include "game/shell/cHvtUnitTestMenuBase.h"

#include <cstdint>

// One line of a menu's item table; the table ends with the record whose
// m_bEnd is set (its other fields are not read).
struct QdTestMenuItem {
    int32_t m_iColumn = 0;
    int32_t m_iRow = 0;
    uint32_t m_uColor = 0;
    char m_Label[41] = {};   // printed as a format: no '%'
    uint8_t m_bEnd = 0;
    uint8_t m_bShow = 0;
    int32_t m_iAction = 0;
    uint8_t m_bValue = 0;
    uint8_t m_bSubMenu = 0;
    int32_t m_iIndex = 0;
    uint8_t m_bNoCursor = 0;
    uint8_t m_bStep = 0;
};

// The menus' colours, bytes R, G, B, A in memory.
namespace qdmenu {
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kDarkGreen = 0xFF006400u;
constexpr uint32_t kGrey = 0xFF808080u;
constexpr uint32_t kDarkRed = 0xFF00008Bu;
constexpr uint32_t kYellow = 0xFF00FFFFu;
} // namespace qdmenu

class cQdUnitTestMenuBase : public cHvtUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuBase, cHvtUnitTestMenuBase)
public:
    static constexpr const char* kCursorMark = "＞";
    static constexpr const char* kVersion = "1.00";
    static constexpr uint32_t kWorkWords = 5;
    static constexpr int32_t kNoAction = -1;
    static constexpr uint32_t kLogTextSize = 41;
    static constexpr uint32_t kErrorNameSize = 48;

    // A menu made through its type record alone has station 0 and so
    // shows on station 0's screen (view mask 4), as the centre's menus do.
    explicit cQdUnitTestMenuBase(uint32_t lineCapacity = 0, int32_t station = 0);
    ~cQdUnitTestMenuBase() override = default;

    // The view of a station's screen: 4, 8, 16, 32 for stations 0-3, 512 for any other.
    static uint32_t stationViewMask(int32_t station);

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    // The header only, while the station screens are shown; every menu
    // replaces it with its page.
    void move() override;
    // Whether the menu may be left now.
    virtual bool canExit() { return true; }

    // ---- the station's buttons ----
    // All but the last two read nothing while the station switch is off,
    // unless m_bSolo is set.
    bool isCursorUpPressed() const;
    bool isCursorDownPressed() const;
    bool isUpPressed() const;
    bool isDownPressed() const;
    bool isLeftPressed() const;
    bool isRightPressed() const;
    bool isDecidePressed() const;
    bool isCancelPressed() const;
    bool isBetAndStartHeld() const;
    bool isAnyButtonHeld() const;
    // Clears the wait-for-release latch once the test/decide, select and
    // cancel buttons are all released; the latch afterwards.
    bool checkWaitRelease();

    // ---- requests, carried out by the test unit's next move ----
    bool requestNextMenu(cHvtUnitTestMenuBase* menu);
    bool requestExit();
    bool requestReturnToGame();

    // ---- texts ----
    void drawHeader();
    void drawGuidance(uint32_t kind);
    void drawStationTitle();
    // A text longer than one printed item goes on in pieces 40 columns apart.
    void printLong(uint32_t column, uint32_t row, const char* text);
    static float calcPercent(uint64_t value, uint64_t total);

    // ---- item tables ----
    static uint32_t itemCount(const QdTestMenuItem* items);
    // Prints the shown items (all with showAll) and, for cursor kind 1, the
    // mark two columns left of the cursor's item; the item count.
    uint32_t printItems(uint32_t cursor, const QdTestMenuItem* items, uint32_t cursorKind, bool showAll);
    // The previous or next item the cursor may stop on, wrapping; the index
    // itself when no item is selectable, 0 for an empty table.
    static uint32_t findPrevItem(uint32_t index, uint32_t count, const QdTestMenuItem* items, bool showAll);
    static uint32_t findNextItem(uint32_t index, uint32_t count, const QdTestMenuItem* items, bool showAll);

    // ---- the message log ----
    // The n-th error of a kind's list counted from the newest, a repeat of
    // the one before counting once; text into 41 bytes, name into 48.
    // False (outputs untouched) when there is no such entry.
    static bool getErrorLogText(uint32_t kind, uint32_t n, int32_t* code, int32_t* subCode, int64_t* time, char* text,
                                char* name);
    // The n-th entry of the log's list of all entries, newest first.
    static bool getMessageLogEntry(uint32_t n, int64_t* time, char* text);
    static const char* errorName(int32_t code, int32_t subCode);

    int32_t mStation = 0;
    bool m_bCancelEnable = true;
    uint8_t mWaitRelease = 0;
    bool m_bSolo = false;
    uint32_t mCursor = 0;
    uint32_t mWork[kWorkWords] = {};

    // The station screens are shown: the menus draw and take input.
    static bool screensShown();

    // Gives a menu made through its type record the line capacity and the
    // station its opener names, as the constructor does.
    void bindStation(uint32_t lineCapacity, int32_t station);
    // A sub-menu of this station by class name, through its type record;
    // null while no such menu class is built in.
    cQdUnitTestMenuBase* createMenu(const char* className, uint32_t lineCapacity) const;
    // Files the menu as the next one; a menu that cannot be filed goes.
    void openMenu(cHvtUnitTestMenuBase* menu);

protected:
    // Steps 1-3 of the standard page: header, guidance, title (at column
    // 12, row 3), the station title when asked, the table with the mark.
    // False, with nothing printed, while the station screens are not shown.
    bool printPage(const char* title, uint32_t guidance, bool stationTitle, const QdTestMenuItem* items);
    // Steps 4-6: waits for the release and for a pending request, then
    // takes the first input of the frame: cursor up or down, decide (the
    // action of the cursor's item, returned), cancel (return to the game).
    int32_t takePageInput(const QdTestMenuItem* items, bool showAll = false);

    uint8_t boxByte(uint32_t byte) const;
    bool gated() const;
    bool boxButtonHeld() const;
};
