// The simulated character display on a pseudo-terminal: it decodes the
// command stream (initialise, cursor, colour, characters) into a 24 x 6
// screen of characters and colours that tests read. It answers nothing.
#pragma once
#include "sim/common/SimPeer.h"

#include <cstdint>
#include <mutex>
#include <string>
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

// pump returns the bytes decoded.
class VfdPeer : public Peer, private PeerProtocol {
public:
    VfdPeer();
    ~VfdPeer() override { stop(); }

    void feed(const uint8_t* bytes, size_t n);

    VfdScreen screen() const;

private:
    size_t take(const uint8_t* bytes, size_t n, int* units) override;
    void put(uint8_t c);

    mutable std::mutex mLock;
    VfdScreen mScreen;
    std::vector<uint8_t> mCommand;
    int mCursor = 0;
    uint8_t mColour = 7;
};

} // namespace sim
