// Writes engine/core/KxCp932Table.cpp: the code page 932 records of the text
// conversions, taken once from the system's iconv "CP932" module. A dev
// tool, kept out of the build:
//   g++ -std=c++20 -O1 -o /tmp/gen_cp932_table scripts/gen_cp932_table.cpp
//   /tmp/gen_cp932_table > engine/core/KxCp932Table.cpp
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Record {
    uint8_t lead;
    uint8_t trail;
    uint16_t codePoint;
    uint8_t utf8[4];
    uint32_t utf8Length;
};

constexpr size_t kExpectedRecords = 7979;
constexpr size_t kSingleRecords = 255;

iconv_t gConv;

// The code point of one CP932 character, or -1 when iconv does not take the
// bytes as exactly one character.
long decode(const uint8_t* bytes, size_t n) {
    char in[2];
    std::memcpy(in, bytes, n);
    char out[16];
    char* ip = in;
    char* op = out;
    size_t il = n;
    size_t ol = sizeof out;
    iconv(gConv, nullptr, nullptr, nullptr, nullptr);
    if (iconv(gConv, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return -1;
    if (sizeof out - ol != 4) return -1;
    uint32_t cp;
    std::memcpy(&cp, out, 4);
    return cp;
}

void fail(const char* what, unsigned code) {
    std::fprintf(stderr, "gen_cp932_table: %s (0x%X)\n", what, code);
    std::exit(1);
}

Record make(uint8_t lead, uint8_t trail, long cp) {
    Record r{lead, trail, 0, {0, 0, 0, 0}, 0};
    if (cp <= 0) return r;
    if (cp > 0xFFFF) fail("code point outside the basic plane", (unsigned(lead) << 8) | trail);
    r.codePoint = static_cast<uint16_t>(cp);
    if (cp < 0x80) {
        r.utf8[0] = uint8_t(cp);
        r.utf8Length = 1;
    } else if (cp < 0x800) {
        r.utf8[0] = uint8_t(0xC0 | (cp >> 6));
        r.utf8[1] = uint8_t(0x80 | (cp & 0x3F));
        r.utf8Length = 2;
    } else {
        r.utf8[0] = uint8_t(0xE0 | (cp >> 12));
        r.utf8[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        r.utf8[2] = uint8_t(0x80 | (cp & 0x3F));
        r.utf8Length = 3;
    }
    return r;
}

bool isLead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool isTableLead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF) || (b >= 0xFA && b <= 0xFC); }
bool isTrail(unsigned b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Rows where Microsoft's code page 932 differs from the JIS-based Shift-JIS
// mappings. The table must carry Microsoft's values: iconv modules differ on
// these between systems, so each is checked and, if the module disagrees,
// replaced by Microsoft's value.
struct Fixed {
    unsigned code;
    uint16_t microsoft;
};
constexpr Fixed kMicrosoftRows[] = {
    {0x5C, 0x005C},   {0x7E, 0x007E},   {0x815C, 0x2015}, {0x815F, 0xFF3C}, {0x8160, 0xFF5E},
    {0x8161, 0x2225}, {0x817C, 0xFF0D}, {0x8191, 0xFFE0}, {0x8192, 0xFFE1}, {0x81CA, 0xFFE2},
};

long microsoftValue(unsigned code, long fromIconv) {
    for (const Fixed& f : kMicrosoftRows) {
        if (f.code != code) continue;
        if (fromIconv != f.microsoft)
            std::fprintf(stderr, "gen_cp932_table: 0x%X: iconv gives U+%04lX, using Microsoft's U+%04X\n", code,
                         fromIconv, f.microsoft);
        return f.microsoft;
    }
    return fromIconv;
}

}   // namespace

int main() {
    gConv = iconv_open("UTF-32LE", "CP932");
    if (gConv == reinterpret_cast<iconv_t>(-1)) fail("no CP932 module in iconv", 0);

    std::vector<Record> records;
    for (unsigned b = 0x01; b <= 0xFF; ++b) {
        uint8_t byte = uint8_t(b);
        bool empty = b == 0x80 || b == 0xA0 || b >= 0xFD || isLead(b);
        long cp = empty ? -1 : decode(&byte, 1);
        if (!empty && cp < 0) fail("single byte not decoded", b);
        records.push_back(make(0, byte, empty ? -1 : microsoftValue(b, cp)));
    }
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!isLead(lead)) continue;
        for (unsigned trail = 0x00; trail <= 0xFF; ++trail) {
            uint8_t pair[2] = {uint8_t(lead), uint8_t(trail)};
            long cp = decode(pair, 2);
            if (cp < 0) continue;
            unsigned code = (lead << 8) | trail;
            if (!isTrail(trail)) fail("second byte outside the Shift-JIS ranges", code);
            // 0xF0-0xF9 is the user-defined area (private use): not held.
            if (!isTableLead(lead)) continue;
            records.push_back(make(pair[0], pair[1], microsoftValue(code, cp)));
        }
    }
    iconv_close(gConv);

    if (records.size() != kExpectedRecords) fail("record count is not 7979", unsigned(records.size()));
    for (size_t i = 1; i < records.size(); ++i) {
        unsigned a = (unsigned(records[i - 1].lead) << 8) | records[i - 1].trail;
        unsigned b = (unsigned(records[i].lead) << 8) | records[i].trail;
        if (a >= b) fail("records not sorted", b);
    }

    // Look-up by code point: the first record in table order per code point,
    // sorted by code point, so that a search gives what a scan would give.
    std::vector<uint16_t> byCodePoint;
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].utf8Length == 0) continue;
        bool seen = false;
        for (uint16_t j : byCodePoint) seen = seen || records[j].codePoint == records[i].codePoint;
        if (!seen) byCodePoint.push_back(uint16_t(i));
    }
    std::stable_sort(byCodePoint.begin(), byCodePoint.end(),
                     [&](uint16_t a, uint16_t b) { return records[a].codePoint < records[b].codePoint; });

    std::printf("// Generated by scripts/gen_cp932_table.cpp from the system's iconv CP932\n"
                "// module. Do not edit; run the generator again instead.\n"
                "#include \"engine/core/KxTextEncoding.h\"\n\n");
    std::printf("static_assert(kCp932RecordCount == %zu);\n", records.size());
    std::printf("static_assert(kCp932CodePointCount == %zu);\n\n", byCodePoint.size());
    std::printf("constinit const KxCp932Record kxCp932Table[kCp932RecordCount] = {\n");
    for (const Record& r : records) {
        std::printf("    {0x%02X, 0x%02X, 0x%04X, {0x%02X, 0x%02X, 0x%02X, 0x%02X}, %u, 0},\n", r.lead, r.trail,
                    r.codePoint, r.utf8[0], r.utf8[1], r.utf8[2], r.utf8[3], r.utf8Length);
    }
    std::printf("};\n\n");
    std::printf("constinit const uint16_t kxCp932ByCodePoint[kCp932CodePointCount] = {\n");
    for (size_t i = 0; i < byCodePoint.size(); ++i)
        std::printf("%s%u,%s", i % 12 == 0 ? "    " : " ", byCodePoint[i], i % 12 == 11 ? "\n" : "");
    std::printf("%s};\n", byCodePoint.size() % 12 ? "\n" : "");
    std::fprintf(stderr, "gen_cp932_table: %zu records, %zu code points\n", records.size(), byCodePoint.size());
    return 0;
}
