/*
 * Decodes the raw bytes and text that the cabinet and the simulated board leave in files, and
 * turns them into lines for the monitor. A card image is split into two copies, the checks decide
 * which one counts, and its fields are read at fixed offsets into a CardReading; the formatting
 * functions work from that and do no file access. The file variants load the bytes and pass them
 * to the memory variants, so the decoding can be used without a disk. Nothing is remembered
 * between calls except the checksum table, so a caller that follows the message log must keep its
 * own index.
 */
#include "sim/monitor/CardMonitor.h"

#include "content/CabinetErrorNames.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sim {

namespace {

constexpr size_t kImage = 16128;
// Offsets in the image.
constexpr size_t kStamp = 8, kSequence = 120, kCrc = 16120, kCrcBegin = 16;
// Station s has its sub-area at 528 + 32 + 64 * s, so at 560, 624, 688 and 752.
constexpr size_t kResume = 528, kStationBlocks = 32, kBlock = 64;
// Credit, uncredited and pending payout are 2 bytes a station, the bet hold 1 byte, the meters 4
// bytes.
constexpr size_t kCredit = 3200, kUncredited = 3208, kPending = 4476, kBetHold = 4536, kMeters = 5192;

// The reflected CRC-32 with its usual start value but without the last inversion, so the result is
// the complement of what a standard CRC-32 routine returns. Swapping in a library function needs a
// ~ on its result.
uint32_t crcRaw(const uint8_t* p, size_t n) {
    static uint32_t table[256];
    static bool built = false;
    if (!built) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        built = true;
    }
    uint32_t c = 0xFFFFFFFFu;   // and no final inversion
    for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c;
}

// Builds the number byte by byte, lowest first, so neither the host's byte order nor the alignment
// of p matters: 34 12 reads as 0x1234. Use it with unsigned types; the signed time stamps are cast
// by the caller.
template <class T>
T le(const uint8_t* p) {
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= T(p[i]) << (8 * i);
    return v;
}

// Needs a full image behind im. The checksum covers bytes 16 to 16119, so the sequence at 120 is
// under it, while the magic and the stamp at 8 are not.
bool valid(const uint8_t* im) {
    return std::memcmp(im, "IDX\0", 4) == 0 && le<uint32_t>(im + kCrc) == crcRaw(im + kCrcBegin, kCrc - kCrcBegin);
}

} // namespace

CardReading readCard(const std::vector<uint8_t>& sram) {
    CardReading r;
    // No bytes at all leaves the default state, Missing.
    if (sram.empty()) return r;
    bool blank = true;
    for (uint8_t b : sram) blank = blank && b == 0;
    // Damaged is provisional and holds until a valid copy turns up below. A file too short for one
    // copy also ends here, as Blank if its bytes are all zero.
    r.state = blank ? CardState::Blank : CardState::Damaged;
    const uint8_t* copies[2] = {nullptr, nullptr};
    // Copy 0 needs 16128 bytes and copy 1 needs 32256, so a file cut off after the first image can
    // still give a reading.
    for (int c = 0; c < 2; ++c)
        if (sram.size() >= (c + 1) * kImage && valid(sram.data() + c * kImage)) copies[c] = sram.data() + c * kImage;
    int pick = -1;
    for (int c = 0; c < 2; ++c) {
        if (!copies[c]) continue;
        if (pick < 0) {
            pick = c;
            continue;
        }
        const uint64_t sa = le<uint64_t>(copies[pick] + kSequence), sb = le<uint64_t>(copies[c] + kSequence);
        const int64_t ta = int64_t(le<uint64_t>(copies[pick] + kStamp)), tb = int64_t(le<uint64_t>(copies[c] + kStamp));
        // Both comparisons are strict, which keeps the earlier copy on a full tie. Sequences 7 and
        // 8 pick copy 1 whatever the stamps say; the stamps matter at equal sequences.
        if (sb > sa || (sb == sa && tb > ta)) pick = c;
    }
    if (pick < 0) return r;
    const uint8_t* im = copies[pick];
    r.state = CardState::Valid;
    r.ok = true;
    r.copy = pick;
    r.stamp = int64_t(le<uint64_t>(im + kStamp));
    r.sequence = le<uint64_t>(im + kSequence);
    r.area = le<uint32_t>(im + kResume);
    for (int s = 0; s < 4; ++s) r.subArea[s] = le<uint32_t>(im + kResume + kStationBlocks + kBlock * s);
    for (int s = 0; s < 4; ++s) {
        StationReading& st = r.station[s];
        st.credit = le<uint16_t>(im + kCredit + 2 * s);
        st.uncredited = le<uint16_t>(im + kUncredited + 2 * s);
        st.pendingPayout = le<uint16_t>(im + kPending + 2 * s);
        st.betInsertHold = im[kBetHold + s];
        // Stored meter by meter, with the four stations side by side in each: station 3's OUT (m =
        // 1, s = 2) is at 5192 + 16 + 8 = 5216.
        for (int m = 0; m < 4; ++m) st.meters[m] = le<uint32_t>(im + kMeters + 16 * m + 4 * s);
    }
    return r;
}

CardReading readCardFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads the same as an empty one: Missing.
    if (!in) return CardReading{};
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return readCard(bytes);
}

std::string formatReading(const CardReading& r) {
    switch (r.state) {
    case CardState::Missing: return "card: no card file\n";
    case CardState::Blank: return "new card: the backup starts empty\n";
    case CardState::Damaged: return "card: both copies of the backup are damaged\n";
    case CardState::Valid: break;
    }
    std::string out;
    char line[200];
    std::snprintf(line, sizeof line, "card copy %d, commit %llu, area %u, sub-areas %u %u %u %u\n", r.copy,
                  static_cast<unsigned long long>(r.sequence), r.area, r.subArea[0], r.subArea[1], r.subArea[2],
                  r.subArea[3]);
    out += line;
    for (int s = 0; s < 4; ++s) {
        const StationReading& st = r.station[s];
        std::snprintf(line, sizeof line,
                      "station %d: credit %u, uncredited %u, pending payout %u, bet hold %u, in %u out %u in-dup %u out-dup %u\n",
                      s + 1, st.credit, st.uncredited, st.pendingPayout, st.betInsertHold, st.meters[0], st.meters[1],
                      st.meters[2], st.meters[3]);
        out += line;
    }
    return out;
}

BoardStatus readBoardStatus(const std::string& text) {
    BoardStatus b;
    long f[4] = {};
    // All eight numbers must convert. With fewer, ok is false and the faults stay false, though
    // paid may already hold the numbers read before the scan stopped.
    b.ok = std::sscanf(text.c_str(), "paid %ld %ld %ld %ld\nfault %ld %ld %ld %ld", &b.paid[0], &b.paid[1], &b.paid[2],
                       &b.paid[3], &f[0], &f[1], &f[2], &f[3]) == 8;
    for (int s = 0; s < 4; ++s) b.fault[s] = b.ok && f[s] != 0;
    return b;
}

BoardStatus readBoardStatusFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return BoardStatus{};
    return readBoardStatus(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

std::string areaName(uint32_t code) {
    static const char* const kNames[] = {"start-up",      "main area",      "jackpot",   "jackpot bonus",
                                         "jackpot happy", "party shooting", "party jump"};
    // The code comes from the card, so it is checked against the table: 1 gives "main area", 7 is
    // past the end and gives "area 7".
    return code < sizeof kNames / sizeof kNames[0] ? kNames[code] : "area " + std::to_string(code);
}

std::string subAreaName(uint32_t code) {
    switch (code) {
    case 0: return "none";
    case 1: return "reel";
    case 2: return "JP step (M)";
    case 3: return "fever reel";
    case 4: return "JP step (P)";
    case 6: return "JP payout";
    case 16: return "demo";
    default: return "sub-area " + std::to_string(code);
    }
}

std::string formatStatus(const CardReading& card, const BoardStatus& board, const uint32_t (&errors)[4]) {
    std::string out = areaName(card.area);
    char part[120];
    for (int s = 0; s < 4; ++s) {
        const StationReading& st = card.station[s];
        int n = std::snprintf(part, sizeof part, " | %d: credit %u bet %u win %u", s + 1, st.credit, st.meters[0],
                              st.meters[1]);
        // n is where the next piece goes. Even with all numbers at their longest a part stays
        // under 120 characters; a longer one would make the unsigned remainder wrap round, so
        // enlarge the buffer when adding a field.
        if (board.ok) n += std::snprintf(part + n, sizeof part - size_t(n), " paid %ld", board.paid[s]);
        if (errors[s]) std::snprintf(part + n, sizeof part - size_t(n), " error %u", errors[s]);
        out += part;
    }
    return out;
}

std::vector<LogEntry> readMessageLog(const std::vector<uint8_t>& file, size_t from) {
    constexpr size_t kHeader = 33, kRecord = 52, kText = 12, kTextSize = 40;
    constexpr uint8_t kKey = 0x6B;
    std::vector<LogEntry> out;
    if (file.size() < kHeader || std::memcmp(file.data(), "HVT-LOGv004", 11) != 0) return out;
    // Records beyond the count are not written yet.
    const size_t count = le<uint32_t>(file.data() + 11);
    // The count and the file's size both limit the loop, so a last record that is half there is
    // left for a later call. With a count of 3 and 137 bytes (33 + 2 * 52) two records come back.
    for (size_t i = from; i < count && kHeader + (i + 1) * kRecord <= file.size(); ++i) {
        const uint8_t* r = file.data() + kHeader + i * kRecord;
        LogEntry e;
        e.kind = r[0];
        e.code = le<uint16_t>(r + 1);
        e.subCode = r[3];
        e.time = int64_t(le<uint64_t>(r + 4));
        for (size_t k = 0; k < kTextSize; ++k) {
            // The end mark is a zero after the XOR, so it is tested on the decoded character. A
            // text that fills all 40 bytes has no mark and ends with the loop.
            const char c = char(r[kText + k] ^ kKey);
            if (!c) break;
            e.text += c;
        }
        out.push_back(e);
    }
    return out;
}

std::vector<LogEntry> readMessageLogFile(const std::string& path, size_t from) {
    std::ifstream in(path, std::ios::binary);
    // No log yet looks like no new records, so a caller can ask again with the same index.
    if (!in) return {};
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return readMessageLog(bytes, from);
}

std::string formatLogEntry(const LogEntry& e) {
    char line[200];
    const char* name = content::cabinetErrorName(e.code, e.subCode);
    // Kinds 20 to 23 are stations 1 to 4, hence the - 19. Kinds other than these and 10 print
    // their own text instead of a code.
    if (e.kind >= 20 && e.kind < 24)
        std::snprintf(line, sizeof line, "station %u: error %u-%u %s", e.kind - 19, e.code, e.subCode, name);
    else if (e.kind == 10)
        std::snprintf(line, sizeof line, "centre: error %u-%u %s", e.code, e.subCode, name);
    else
        std::snprintf(line, sizeof line, "system: %s", e.text.c_str());
    return line;
}

} // namespace sim
