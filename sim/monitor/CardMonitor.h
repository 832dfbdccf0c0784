// The cabinet monitor: reads the card's SRAM file on its own (two copies of
// the 16128-byte backup image), picks the copy the cabinet would load and
// reads each station's accounting out of it. It shares no code with the
// cabinet, so that it can check what the cabinet wrote.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct StationReading {
    uint32_t credit = 0;
    uint32_t uncredited = 0;
    uint32_t pendingPayout = 0;
    uint32_t betInsertHold = 0;
    uint32_t meters[4] = {};   // IN, OUT, IN double-up, OUT double-up
};

struct CardReading {
    bool ok = false;       // a valid copy was found
    int copy = -1;         // 0 or 1
    int64_t stamp = 0;
    uint64_t sequence = 0;
    StationReading station[4];
    // The resume record's current area and each station's sub-area.
    uint32_t area = 0;
    uint32_t subArea[4] = {};
};

// Picks among the copies of an SRAM image: valid ones (magic and CRC), the
// greater commit sequence first, then the greater time stamp; copy 0 on a tie.
CardReading readCard(const std::vector<uint8_t>& sram);
CardReading readCardFile(const std::string& path);
// One line per station, as the monitor prints it.
std::string formatReading(const CardReading& r);

// A record of the cabinet's message log ("HVT-LOGv004": a 33-byte header
// with the record count at byte 11, then 52-byte records).
struct LogEntry {
    uint32_t kind = 0;   // 0 system, 10 centre, 20-23 stations
    uint32_t code = 0;
    uint32_t subCode = 0;
    int64_t time = 0;
    std::string text;
};
// The records from the index `from` on; none when the file is no log.
std::vector<LogEntry> readMessageLog(const std::vector<uint8_t>& file, size_t from = 0);
std::vector<LogEntry> readMessageLogFile(const std::string& path, size_t from = 0);
// "station 3: error 2103-1", "centre: error 7001-0" or "system: <text>".
std::string formatLogEntry(const LogEntry& e);

} // namespace sim
