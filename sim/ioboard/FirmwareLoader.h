// The I/O board's firmware loader, spoken on the board's own line before
// its firmware runs: it answers the firmware sender's inquiry, version,
// x, m, e, data and start frames, keeps a 64 KiB flash covering device
// addresses 0x60000-0x6FFFF (in a file when one is given), and after the
// start command hands the line to the board's I/O protocol as soon as the
// first I/O request arrives. It can misbehave on purpose.
#pragma once
#include "sim/common/SimPeer.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

class IoBoardPeer;

enum class LoaderFault {
    Silence,     // no reply
    NoEtx,       // the reply without its ETX
    WrongCode,   // "/S" where "/I" belongs, "/I" where "/S" does
    WrongSum,    // a page write reports its sum one off
    LongReply,   // more than 4096 bytes of lines before the real reply
    NulPadded,   // more than 4096 NUL bytes before the real reply
    Random,      // random bytes (NULs and ETX among them) instead of the reply
    Unerasable,  // an erase is acknowledged and the flash stays as it was
};

struct LoaderStats {
    long frames = 0;        // complete loader frames taken
    long replies = 0;
    long misbehaved = 0;
    long erases = 0;
    long pagesWritten = 0;
    long starts = 0;
    bool started = false;     // the start command was answered
    bool handedOver = false;  // the board's I/O protocol has the line
    uint64_t bytesIn = 0;     // bytes the loader took, up to the hand-over
    uint64_t bytesOut = 0;
};

// One frame and what was sent for it.
struct LoaderExchange {
    size_t frameBytes;
    size_t replyBytes;
};

class FirmwareLoader : public PeerProtocol {
public:
    static constexpr uint32_t kFlashBase = 0x60000;
    static constexpr uint32_t kFlashSize = 0x10000;
    static constexpr uint32_t kVersionOffset = 128;

    explicit FirmwareLoader(IoBoardPeer& board) : mBoard(board) {}
    ~FirmwareLoader() override;

    // The version the loader reports while its flash holds no firmware,
    // and the file the flash is kept in (read when it holds a whole flash).
    bool setup(const std::string& version, const std::string& flashFile);

    // The fault applies to `replies` frames after the next `after` ones.
    void misbehave(LoaderFault fault, int replies, int after = 0);
    void seed(uint32_t value);

    LoaderStats stats() const;
    std::vector<std::string> frames() const;   // every loader frame taken, as it came
    std::vector<LoaderExchange> exchanges() const;
    std::vector<uint8_t> flash() const;
    std::string version() const;                // what the "V:" line says now
    std::vector<std::string> takeEvents();

    size_t take(const uint8_t* bytes, size_t n, int* units) override;

private:
    std::string answer(const std::string& frame, bool* silent);
    std::string handleCommands(const std::vector<std::string>& lines, char* code);
    std::string versionLocked() const;
    void saveFlash(uint32_t offset, uint32_t n);
    std::string randomBytes();

    IoBoardPeer& mBoard;
    mutable std::mutex mLock;
    std::string mRx;
    std::string mVersion;
    std::vector<uint8_t> mFlash = std::vector<uint8_t>(kFlashSize, 0xFF);
    int mFlashFd = -1;
    uint8_t mPage[256] = {};
    bool mFilled[256] = {};
    uint32_t mAddress = 0;
    LoaderFault mFault = LoaderFault::Silence;
    int mFaultLeft = 0;
    int mFaultSkip = 0;
    uint32_t mNoise = 0x2545F491u;
    LoaderStats mStats;
    std::vector<std::string> mFrames;
    std::vector<LoaderExchange> mExchanges;
    std::vector<std::string> mEvents;
};

} // namespace sim
