// The frame that every GAME DATA statistics page shares: the four station
// columns and the total column, and rows described by a table of what each
// cell sums. Station cells of single counters print "%8d" (a counter with
// its top bit set shows negative); every other cell and every total prints
// "%8lld" of a 64-bit value.
#pragma once
#include <cstdint>
#include <initializer_list>

class QdGameLogData;
class cQdUnitTestMenuBase;
struct QdTestMenuItem;

namespace qdstats {

constexpr uint16_t kNoTerm = 0xFFFF;

// Counter k (or the time whose low word is counter k) times `mul`.
struct Term {
    uint16_t k = kNoTerm;
    uint16_t mul = 1;
};

struct Text {
    int16_t column = -1;
    const char* text = nullptr;
};

struct Placed {
    int16_t column, row;
    const char* text;
};

enum class Cell : uint8_t {
    COUNTER,   // "%8d" of one counter
    SUM,       // 64-bit sum of counters times their factors
    TIME,      // 64-bit sum of times
    AVERAGE,   // times over the divisor counters summed in 64 bits
    AVERAGE32, // times over the divisor counters summed in 32 bits
};

enum class Total : uint8_t {
    SUM,     // the station values summed (an average: the summed times over the summed counts)
    OBJECT,  // a counter of no station (an average: the divisor)
    TERMS,   // the four stations' sum of other counters (an average: the divisor)
};

constexpr uint32_t kTerms = 10, kDivisors = 7;

struct Row {
    int16_t row = 0;
    Text labels[3] = {};
    Cell cell = Cell::COUNTER;
    Term terms[kTerms] = {};
    Term divisors[kDivisors] = {};
    Total total = Total::SUM;
    uint16_t object = 0;
    Term totalTerms[kDivisors] = {};
};

constexpr void fill(Term* out, uint32_t size, std::initializer_list<Term> in) {
    uint32_t i = 0;
    for (const Term& t : in)
        if (i < size) out[i++] = t;
}

constexpr Row counterRow(int16_t row, uint16_t k, Text a, Text b = {}, Text c = {}) {
    Row r;
    r.row = row;
    r.labels[0] = a;
    r.labels[1] = b;
    r.labels[2] = c;
    r.terms[0] = {k, 1};
    return r;
}

constexpr Row sumRow(int16_t row, std::initializer_list<Term> terms, Text a, Text b = {}, Text c = {}) {
    Row r = counterRow(row, 0, a, b, c);
    r.cell = Cell::SUM;
    fill(r.terms, kTerms, terms);
    return r;
}

constexpr Row timeRow(int16_t row, std::initializer_list<Term> times, Text a) {
    Row r = sumRow(row, times, a);
    r.cell = Cell::TIME;
    return r;
}

constexpr Row averageRow(int16_t row, std::initializer_list<Term> times, std::initializer_list<Term> divisors, Text a,
                         bool thirtyTwo = false) {
    Row r = timeRow(row, times, a);
    r.cell = thirtyTwo ? Cell::AVERAGE32 : Cell::AVERAGE;
    fill(r.divisors, kDivisors, divisors);
    return r;
}

constexpr Row withObjectTotal(Row r, uint16_t index) {
    r.total = Total::OBJECT;
    r.object = index;
    return r;
}

constexpr Row withTermsTotal(Row r, std::initializer_list<Term> terms) {
    r.total = Total::TERMS;
    fill(r.totalTerms, kDivisors, terms);
    return r;
}

struct Page {
    const char* title = nullptr;
    const char* titleTail = nullptr;   // at column 52
    int16_t titleRow = 3;
    uint32_t guidance = 1;
    int16_t x0 = 0, headingRow = 0;
    const Placed* extras = nullptr;
    uint32_t extraCount = 0;
    const Row* rows = nullptr;
    uint32_t rowCount = 0;
};

// average(time, count): the quotient rounded down, kept to 32 bits; 0 when
// either is 0.
uint32_t average(uint64_t time, uint64_t count);

// What a row's cell of station s holds, and its total cell.
uint64_t stationValue(const QdGameLogData* log, const Row& row, uint32_t s);
uint64_t totalValue(const QdGameLogData* log, const Row& row);

// The headings of the five columns on a row.
void drawHeadings(cQdUnitTestMenuBase& menu, int32_t x0, int32_t row);
// Header, guidance, title, items with the cursor mark, the page's texts,
// headings and rows. False, with nothing drawn, while the station screens
// are not shown.
bool drawPage(cQdUnitTestMenuBase& menu, const Page& page, const QdTestMenuItem* items, const QdGameLogData* log);

} // namespace qdstats
