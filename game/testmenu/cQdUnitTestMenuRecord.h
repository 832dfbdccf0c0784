// The GAME DATA menu, reached through the hidden item of a station's top
// menu, and its statistics pages: each shows the four stations' counters
// of the game log side by side with their total, read again every frame.
#pragma once
#include "game/testmenu/cQdUnitTestMenuBase.h"

#include <cstdint>

namespace qdstats {
struct Page;
}

class cQdUnitTestMenuRecord : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuRecord, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[10];
    explicit cQdUnitTestMenuRecord(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}
    void move() override;
};

// A statistics page of one screen and one table: draws the frame and
// closes on "戻る" (action 0).
#define QD_RECORD_PAGE(Name)                                                                                         \
    class Name : public cQdUnitTestMenuBase {                                                                        \
        KX_DECLARE_CLASS(Name, cQdUnitTestMenuBase)                                                                  \
    public:                                                                                                          \
        static const QdTestMenuItem kItems[];                                                                        \
        static const qdstats::Page kPage;                                                                            \
        explicit Name(uint32_t lineCapacity = 0, int32_t station = 0) : cQdUnitTestMenuBase(lineCapacity, station) {} \
        void move() override;                                                                                        \
    };

QD_RECORD_PAGE(cQdUnitTestMenuRecordNormal)
QD_RECORD_PAGE(cQdUnitTestMenuRecordFever)
QD_RECORD_PAGE(cQdUnitTestMenuRecordJpStep)
QD_RECORD_PAGE(cQdUnitTestMenuRecordChance)
QD_RECORD_PAGE(cQdUnitTestMenuRecordChanceDoubleUp)
QD_RECORD_PAGE(cQdUnitTestMenuRecordParty)
#undef QD_RECORD_PAGE

// The JP challenge page: screens 0-2 (RENZIL, VESNA, JP shooting), each
// with its own items; left and right step between them.
class cQdUnitTestMenuRecordJpChallenge : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuRecordJpChallenge, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems0[3], kItems1[4], kItems2[3];
    static const qdstats::Page kPages[3];
    explicit cQdUnitTestMenuRecordJpChallenge(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}
    void move() override;
    // The screen drawn: an index outside 0-2 draws screen 0.
    uint32_t screen() const { return m_nPage < 3 ? m_nPage : 0; }

    uint32_t m_nPage = 0;
};

// The time data: two screens switched with "ページ".
class cQdUnitTestMenuRecordPlayTime : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuRecordPlayTime, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[3];
    static const qdstats::Page kPages[2];
    explicit cQdUnitTestMenuRecordPlayTime(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}
    void move() override;
    uint32_t screen() const { return m_nPage < 2 ? m_nPage : 0; }

    uint32_t m_nPage = 0;
};

// The income data: bets and wins of the records, stocks and gauges.
class cQdUnitTestMenuRecordIncome : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuRecordIncome, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[2];
    explicit cQdUnitTestMenuRecordIncome(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}
    void move() override;
};
