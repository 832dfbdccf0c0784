// The engineers' log viewers, opened by no menu and made only through
// their type records: the newest 200 entries of the message log, ten a
// page with their date and time, and the debug log's frame of 30 pages.
// Made so, a viewer shows on station 0's screen.
#pragma once
#include "game/testmenu/cQdUnitTestMenuBase.h"

#include <cstdint>

class cQdUnitTestMenuRecordLogView : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuRecordLogView, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[4];
    static constexpr uint32_t kPages = 20;
    static constexpr uint32_t kLinesPerPage = 10;
    // What an entry's time prints as when it cannot be shown as local time.
    static constexpr const char* kNoTime = "----/--/-- --:--:--";

    explicit cQdUnitTestMenuRecordLogView(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void createPropertyList(KxPropertyList* list) override;
    void move() override;

    uint32_t mPage = 0;
};

class cQdUnitTestMenuRecordDebugLogView : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuRecordDebugLogView, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[4];
    static constexpr uint32_t kPages = 30;

    explicit cQdUnitTestMenuRecordDebugLogView(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void createPropertyList(KxPropertyList* list) override;
    void move() override;

    uint32_t mPage = 0;
};
