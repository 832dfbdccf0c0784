/*
 * Runs two log viewers, the message log and the debug log, through one shared frame function. Each
 * class owns its page index and passes it by reference, with a LogViewer record that says what
 * differs: title, page count and whether entries are listed. A frame clamps the page, draws
 * everything and then handles at most one input, so a page change shows on the next frame.
 */
#include "game/testmenu/cQdUnitTestMenuRecordLogView.h"

#include "engine/core/KxPropertyList.h"
#include "game/testmenu/QdMenuTexts.h"

KX_IMPLEMENT_CLASS(cQdUnitTestMenuRecordLogView, cQdUnitTestMenuBase)
KX_IMPLEMENT_CLASS(cQdUnitTestMenuRecordDebugLogView, cQdUnitTestMenuBase)

using namespace qdmenu;

namespace {

constexpr QdTestMenuItem kViewerItems[4] = {
    {.m_iColumn = 12, .m_iRow = 5, .m_uColor = kWhite, .m_Label = "戻る", .m_bShow = 1, .m_iAction = 0},
    {.m_iColumn = 12, .m_iRow = 8, .m_uColor = kWhite, .m_Label = "次のページ", .m_bShow = 1, .m_iAction = 1},
    {.m_iColumn = 12, .m_iRow = 10, .m_uColor = kWhite, .m_Label = "前のページ", .m_bShow = 1, .m_iAction = 2},
    {.m_bEnd = 1},
};

// Filled by position in the two move() calls, so the order of the fields matters. pages must be at
// least 1: the clamp computes pages - 1, which would wrap around at 0.
struct LogViewer {
    const QdTestMenuItem* items;
    const char* title;
    uint32_t titleColumn;
    uint32_t pages;
    bool entries;
};

// One frame of a viewer: its page, then one input.
void moveViewer(cQdUnitTestMenuBase& m, uint32_t& page, const LogViewer& v) {
    if (!cQdUnitTestMenuBase::screensShown()) return;
    // A page set from outside (the property list) is kept on the viewer's pages.
    if (page >= v.pages) page = v.pages - 1;
    m.drawHeader();
    m.drawGuidance(0);
    m.drawStationTitle();
    m.printAt(v.titleColumn, 3, "%s", v.title);
    m.printItems(m.mCursor, v.items, 1, false);
    // The index counts from 0 and the display from 1: page 0 of 5 reads " 1 /  5".
    m.printColoredAt(20, 12, kYellow, "ページ  %2d / %2d", int(page + 1), int(v.pages));
    m.printColoredAt(20, 14, kYellow, "%s", "日　時");
    m.printColoredAt(51, 14, kYellow, "%s", "詳　細");
    if (v.entries) {
        for (uint32_t i = 0; i < cQdUnitTestMenuRecordLogView::kLinesPerPage; ++i) {
            int64_t time = 0;
            char text[cQdUnitTestMenuBase::kLogTextSize] = {};
            if (!cQdUnitTestMenuBase::getMessageLogEntry(page * cQdUnitTestMenuRecordLogView::kLinesPerPage + i,
                                                         &time, text))
                continue;
            char when[kTimeTextSize];
            formatLocalTime(time, "%Y/%m/%d %H:%M:%S", when, sizeof when, cQdUnitTestMenuRecordLogView::kNoTime);
            // The log's text is data: printed through "%s", never as a format.
            m.printColoredAt(20, 16 + 2 * i, kWhite, "%s", when);
            m.printColoredAt(51, 16 + 2 * i, kWhite, "%s", text);
        }
    }
    // Checked after drawing, so the page stays visible while input is held back or a menu change
    // is pending.
    if (m.checkWaitRelease() || m.mBackRequest || m.mNextRequest) return;
    const uint32_t count = cQdUnitTestMenuBase::itemCount(v.items);
    const auto next = [&] {
        // Stops at the last page instead of wrapping; prev stops at 0 likewise, which keeps the
        // unsigned index from underflowing.
        if (page + 1 < v.pages) ++page;
    };
    const auto prev = [&] {
        if (page > 0) --page;
    };
    if (m.isCursorUpPressed()) {
        m.mCursor = cQdUnitTestMenuBase::findPrevItem(m.mCursor, count, v.items, false);
    } else if (m.isCursorDownPressed()) {
        m.mCursor = cQdUnitTestMenuBase::findNextItem(m.mCursor, count, v.items, false);
    } else if (m.isRightPressed()) {
        next();
    } else if (m.isLeftPressed()) {
        prev();
    } else if (m.isDecidePressed()) {
        // Guards the array access below against a cursor beyond the list, and ignores a hidden
        // item.
        if (m.mCursor >= count || !v.items[m.mCursor].m_bShow) return;
        switch (v.items[m.mCursor].m_iAction) {
        case 0: m.requestExit(); break;
        case 1: next(); break;
        case 2: prev(); break;
        default: break;
        }
    } else if (m.isCancelPressed() && m.m_bCancelEnable) {
        // Cancel asks for the return to the game, whereas "戻る" only closes this menu.
        m.requestReturnToGame();
    }
}

} // namespace

const QdTestMenuItem cQdUnitTestMenuRecordLogView::kItems[4] = {kViewerItems[0], kViewerItems[1], kViewerItems[2],
                                                                kViewerItems[3]};
const QdTestMenuItem cQdUnitTestMenuRecordDebugLogView::kItems[4] = {kViewerItems[0], kViewerItems[1],
                                                                     kViewerItems[2], kViewerItems[3]};

// The list gets the member's address, so a value can arrive from outside move(); the clamp in
// moveViewer covers that.
void cQdUnitTestMenuRecordLogView::createPropertyList(KxPropertyList* list) {
    cQdUnitTestMenuBase::createPropertyList(list);
    list->addField(this, PT_U32, "mPage", &mPage);
}

void cQdUnitTestMenuRecordLogView::move() {
    // The title column centres the text on column 80: nine full-width characters take 18 columns,
    // and 71 + 9 = 80. The debug log's eight characters start at 72 for the same centre.
    moveViewer(*this, mPage, {kItems, "【メッセージログ】", 71, kPages, true});
}

void cQdUnitTestMenuRecordDebugLogView::createPropertyList(KxPropertyList* list) {
    cQdUnitTestMenuBase::createPropertyList(list);
    list->addField(this, PT_U32, "mPage", &mPage);
}

void cQdUnitTestMenuRecordDebugLogView::move() {
    // With entries false no log line is fetched or drawn; frame, cursor and paging work as in the
    // message log.
    moveViewer(*this, mPage, {kItems, "【デバッグログ】", 72, kPages, false});
}
