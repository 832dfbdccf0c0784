#include "sim/monitor/CardMonitor.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sim {

namespace {

constexpr size_t kImage = 16128;
// Offsets in the image.
constexpr size_t kStamp = 8, kSequence = 120, kCrc = 16120, kCrcBegin = 16;
constexpr size_t kResume = 528, kStationBlocks = 32, kBlock = 64;
constexpr size_t kCredit = 3200, kUncredited = 3208, kPending = 4476, kBetHold = 4536, kMeters = 5192;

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

template <class T>
T le(const uint8_t* p) {
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= T(p[i]) << (8 * i);
    return v;
}

bool valid(const uint8_t* im) {
    return std::memcmp(im, "IDX\0", 4) == 0 && le<uint32_t>(im + kCrc) == crcRaw(im + kCrcBegin, kCrc - kCrcBegin);
}

} // namespace

CardReading readCard(const std::vector<uint8_t>& sram) {
    CardReading r;
    const uint8_t* copies[2] = {nullptr, nullptr};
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
        if (sb > sa || (sb == sa && tb > ta)) pick = c;
    }
    if (pick < 0) return r;
    const uint8_t* im = copies[pick];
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
        for (int m = 0; m < 4; ++m) st.meters[m] = le<uint32_t>(im + kMeters + 16 * m + 4 * s);
    }
    return r;
}

CardReading readCardFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return CardReading{};
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return readCard(bytes);
}

std::string formatReading(const CardReading& r) {
    if (!r.ok) return "card: no valid copy\n";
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

std::vector<LogEntry> readMessageLog(const std::vector<uint8_t>& file, size_t from) {
    constexpr size_t kHeader = 33, kRecord = 52, kText = 12, kTextSize = 40;
    constexpr uint8_t kKey = 0x6B;
    std::vector<LogEntry> out;
    if (file.size() < kHeader || std::memcmp(file.data(), "HVT-LOGv004", 11) != 0) return out;
    // Records beyond the count are not written yet.
    const size_t count = le<uint32_t>(file.data() + 11);
    for (size_t i = from; i < count && kHeader + (i + 1) * kRecord <= file.size(); ++i) {
        const uint8_t* r = file.data() + kHeader + i * kRecord;
        LogEntry e;
        e.kind = r[0];
        e.code = le<uint16_t>(r + 1);
        e.subCode = r[3];
        e.time = int64_t(le<uint64_t>(r + 4));
        for (size_t k = 0; k < kTextSize; ++k) {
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
    if (!in) return {};
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return readMessageLog(bytes, from);
}

std::string formatLogEntry(const LogEntry& e) {
    char line[160];
    if (e.kind >= 20 && e.kind < 24)
        std::snprintf(line, sizeof line, "station %u: error %u-%u", e.kind - 19, e.code, e.subCode);
    else if (e.kind == 10)
        std::snprintf(line, sizeof line, "centre: error %u-%u", e.code, e.subCode);
    else
        std::snprintf(line, sizeof line, "system: %s", e.text.c_str());
    return line;
}

} // namespace sim
