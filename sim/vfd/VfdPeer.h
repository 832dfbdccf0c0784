// The simulated character display on a pseudo-terminal: it decodes the
// command stream (initialise, cursor, colour, characters) into a 24 x 6
// screen of characters and colours that tests read. It answers nothing.
#pragma once
#include "sim/common/SimPty.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

struct VfdScreen {
    static constexpr int kColumns = 24;
    static constexpr int kRows = 6;
    uint8_t ch[kRows][kColumns];
    uint8_t colour[kRows][kColumns];   // 0-7, as the unit composes them
    long initialisations = 0;
    long cursorCommands = 0;
    long colourCommands = 0;
    long characters = 0;
    long bytes = 0;

    std::string row(int r) const { return std::string(reinterpret_cast<const char*>(ch[r]), kColumns); }
};

class VfdPeer {
public:
    VfdPeer();
    ~VfdPeer();
    VfdPeer(const VfdPeer&) = delete;
    VfdPeer& operator=(const VfdPeer&) = delete;

    bool open(const std::string& linkPath = std::string());
    const std::string& path() const { return mPty.path(); }
    void start();
    void stop();
    // Takes what arrives within timeoutMs; returns the bytes decoded.
    int pump(int timeoutMs);
    void feed(const uint8_t* bytes, size_t n);

    VfdScreen screen() const;

private:
    void run();
    void put(uint8_t c);

    PtyPair mPty;
    mutable std::mutex mLock;
    std::thread mThread;
    std::atomic<bool> mQuit{false};
    VfdScreen mScreen;
    std::vector<uint8_t> mCommand;
    int mCursor = 0;
    uint8_t mColour = 7;
};

} // namespace sim
