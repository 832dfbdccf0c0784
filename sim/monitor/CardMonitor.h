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

// What the card file holds: nothing (missing or short), a blank card (all
// zero, as a new card or make run's first run has it), two copies of
// which neither is valid, or a valid copy.
enum class CardState { Missing, Blank, Damaged, Valid };

struct CardReading {
    CardState state = CardState::Missing;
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
// One line per station, as the monitor prints it; without a valid copy one
// line saying why ("new card: the backup starts empty" for a blank card).
std::string formatReading(const CardReading& r);

// What the board alone knows, from its status file (ioboard_sim
// --status-file): each station's medals paid by the hopper and whether a
// fault is raised at it.
struct BoardStatus {
    bool ok = false;
    long paid[4] = {};
    bool fault[4] = {};
};
BoardStatus readBoardStatus(const std::string& text);
BoardStatus readBoardStatusFile(const std::string& path);

// "main area", "jackpot", ...; "area N" for a code without a name.
std::string areaName(uint32_t code);
// "reel", "demo", ...; "sub-area N" for a code without a name.
std::string subAreaName(uint32_t code);
// The cabinet in one line, stations as the cabinet counts them:
// "main area | 1: credit 12 bet 3 win 0 paid 0 | 2: ... error 2103 | ...",
// bet and win being the station's IN and OUT meters (medals bet and won).
// A station's error is the code given for it (0: none); "paid" comes from
// the board and is left out without its status.
std::string formatStatus(const CardReading& card, const BoardStatus& board, const uint32_t (&errors)[4]);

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
// "station 3: error 2103-1 メダルホッパーエラー" (the error table's name),
// "centre: error 7001-0 I/O基板エラー" or "system: <text>".
std::string formatLogEntry(const LogEntry& e);

} // namespace sim
