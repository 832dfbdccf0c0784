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
    std::snprintf(line, sizeof line, "card copy %d, commit %llu\n", r.copy, static_cast<unsigned long long>(r.sequence));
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

} // namespace sim
