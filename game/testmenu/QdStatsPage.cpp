/*
 * Computes and draws statistics pages that are described by tables. A Row names the counters or
 * times to combine and how its total is formed; stationValue() gives one station's cell,
 * totalValue() the last column, and drawPage() prints both for each row. The values are read from
 * the log anew on every draw and nothing is kept between calls.
 */
#include "game/testmenu/QdStatsPage.h"

#include "game/testmenu/QdTestMenuStats.h"
#include "game/testmenu/cQdUnitTestMenuBase.h"

namespace qdstats {

namespace {

// Adds up to size terms, each multiplied by its mul, in 64 bits. The list may end early with
// kNoTerm, and entries after that are ignored.
uint64_t termSum(const QdGameLogData* log, const Term* terms, uint32_t size, uint32_t s, bool times) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < size && terms[i].k != kNoTerm; ++i)
        v += (times ? time(log, s, terms[i].k) : uint64_t(counter(log, s, terms[i].k))) * terms[i].mul;
    return v;
}

// Sums in 32 bits, wrapping past 4294967295, and takes the counters without their mul. Only the
// station cells of AVERAGE32 rows use it.
uint32_t termSum32(const QdGameLogData* log, const Term* terms, uint32_t size, uint32_t s) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < size && terms[i].k != kNoTerm; ++i) v += counter(log, s, terms[i].k);
    return v;
}

bool isAverage(const Row& r) { return r.cell == Cell::AVERAGE || r.cell == Cell::AVERAGE32; }

} // namespace

// Whole division, rounded down: 100 / 3 gives 33. A zero count gives 0 instead of a division by
// zero.
uint32_t average(uint64_t time, uint64_t count) {
    if (time == 0 || count == 0) return 0;
    return uint32_t(time / count);
}

uint64_t stationValue(const QdGameLogData* log, const Row& row, uint32_t s) {
    switch (row.cell) {
    // Only the first term counts here, and its mul is not applied.
    case Cell::COUNTER: return counter(log, s, row.terms[0].k);
    case Cell::SUM: return termSum(log, row.terms, kTerms, s, false);
    case Cell::TIME: return termSum(log, row.terms, kTerms, s, true);
    case Cell::AVERAGE:
        return average(termSum(log, row.terms, kTerms, s, true), termSum(log, row.divisors, kDivisors, s, false));
    case Cell::AVERAGE32:
        return average(termSum(log, row.terms, kTerms, s, true), termSum32(log, row.divisors, kDivisors, s));
    }
    return 0;
}

// An average row's total divides the summed times by the summed counts, rather than averaging the
// stations' averages: 100 / 1 and 200 / 4 give 300 / 5 = 60, not 75. Other rows add up the station
// values, unless the row names its own total terms or an object counter.
uint64_t totalValue(const QdGameLogData* log, const Row& row) {
    uint64_t sum = 0;
    if (isAverage(row)) {
        uint64_t count = 0;
        for (uint32_t s = 0; s < kStations; ++s) {
            sum += termSum(log, row.terms, kTerms, s, true);
            count += termSum(log, row.total == Total::TERMS ? row.totalTerms : row.divisors, kDivisors, s, false);
        }
        // The object counter replaces the count summed above; the times still come from the
        // stations.
        if (row.total == Total::OBJECT) count = objectCounter(log, row.object);
        return average(sum, count);
    }
    if (row.total == Total::OBJECT) return objectCounter(log, row.object);
    for (uint32_t s = 0; s < kStations; ++s)
        sum += row.total == Total::TERMS ? termSum(log, row.totalTerms, kDivisors, s, false) : stationValue(log, row, s);
    return sum;
}

void drawHeadings(cQdUnitTestMenuBase& menu, int32_t x0, int32_t row) {
    static const char* const kHeadings[4] = {"サテライト１", "サテライト２", "サテライト３", "サテライト４"};
    // Station columns lie 20 apart and the total stands at x0 + 82. drawPage() prints its numbers
    // by the same spacing, so the two must change together.
    for (uint32_t s = 0; s < 4; ++s) menu.printAt(uint32_t(x0) + 20 * s, uint32_t(row), "%s", kHeadings[s]);
    menu.printAt(uint32_t(x0) + 82, uint32_t(row), "%s", "合　　計");
}

bool drawPage(cQdUnitTestMenuBase& menu, const Page& page, const QdTestMenuItem* items, const QdGameLogData* log) {
    // Nothing is drawn while the screens are not shown, and false tells the caller so.
    if (!cQdUnitTestMenuBase::screensShown()) return false;
    menu.drawHeader();
    menu.drawGuidance(page.guidance);
    const uint32_t titleRow = uint32_t(page.titleRow);
    if (page.title) menu.printAt(12, titleRow, "%s", page.title);
    if (page.titleTail) menu.printAt(52, titleRow, "%s", page.titleTail);
    menu.printItems(menu.mCursor, items, 1, false);
    for (uint32_t i = 0; i < page.extraCount; ++i)
        menu.printAt(uint32_t(page.extras[i].column), uint32_t(page.extras[i].row), "%s", page.extras[i].text);
    drawHeadings(menu, page.x0, page.headingRow);
    const uint32_t x0 = uint32_t(page.x0);
    for (uint32_t i = 0; i < page.rowCount; ++i) {
        const Row& r = page.rows[i];
        const uint32_t row = uint32_t(r.row);
        for (const Text& t : r.labels)
            if (t.text) menu.printAt(uint32_t(t.column), row, "%s", t.text);
        for (uint32_t s = 0; s < kStations; ++s) {
            const uint64_t v = stationValue(log, r, s);
            // The cast fits a single counter to %d; sums, times and averages are passed as 64-bit
            // values.
            if (r.cell == Cell::COUNTER) menu.printAt(x0 + 2 + 20 * s, row, "%8d", int32_t(uint32_t(v)));
            else menu.printAt(x0 + 2 + 20 * s, row, "%8lld", (long long)v);
        }
        menu.printAt(x0 + 82, row, "%8lld", (long long)totalValue(log, r));
    }
    return true;
}

} // namespace qdstats
