#include "sim/vfd/VfdPeer.h"

#include <cstring>

// The display's own working, where the stream leaves it open: initialising
// blanks every cell (0x20) in colour 7 and puts the cursor at the top left;
// 0x14 and the character-table selection change nothing here; a character
// goes to the cursor's cell in the current colour and the cursor moves on,
// to the next row after the last column and to the top after the last row.

namespace sim {

namespace {
constexpr int kCells = VfdScreen::kColumns * VfdScreen::kRows;
}

VfdPeer::VfdPeer() {
    speak(this);
    std::memset(mScreen.ch, 0x20, sizeof mScreen.ch);
    std::memset(mScreen.colour, 7, sizeof mScreen.colour);
}

VfdScreen VfdPeer::screen() const {
    std::lock_guard<std::mutex> l(mLock);
    return mScreen;
}

size_t VfdPeer::take(const uint8_t* bytes, size_t n, int* units) {
    feed(bytes, n);
    *units += int(n);
    return n;
}

void VfdPeer::feed(const uint8_t* bytes, size_t n) {
    std::lock_guard<std::mutex> l(mLock);
    for (size_t i = 0; i < n; ++i) put(bytes[i]);
}

// Called with the lock held.
void VfdPeer::put(uint8_t c) {
    ++mScreen.bytes;
    if (mCommand.empty()) {
        if (c == 0x1B || c == 0x1F) {
            mCommand.push_back(c);
            return;
        }
        if (c == 0x14) return;
        mScreen.ch[mCursor / VfdScreen::kColumns][mCursor % VfdScreen::kColumns] = c;
        mScreen.colour[mCursor / VfdScreen::kColumns][mCursor % VfdScreen::kColumns] = mColour;
        mCursor = (mCursor + 1) % kCells;
        ++mScreen.characters;
        return;
    }
    mCommand.push_back(c);
    const std::vector<uint8_t>& k = mCommand;
    if (k[0] == 0x1B) {
        if (k[1] == 0x40) {
            std::memset(mScreen.ch, 0x20, sizeof mScreen.ch);
            std::memset(mScreen.colour, 7, sizeof mScreen.colour);
            mCursor = 0;
            mColour = 7;
            ++mScreen.initialisations;
            mCommand.clear();
        } else if (k[1] == 0x74) {
            if (k.size() == 3) mCommand.clear();
        } else {
            mCommand.clear();
        }
        return;
    }
    if (k[1] == 0x24) {   // cursor: column, 0, row, 0
        if (k.size() < 6) return;
        const int column = k[2] % VfdScreen::kColumns, row = k[4] % VfdScreen::kRows;
        mCursor = row * VfdScreen::kColumns + column;
        ++mScreen.cursorCommands;
        mCommand.clear();
    } else if (k[1] == 0x28) {   // colour: 0x67 0x50, colour + 1, 0, 0
        if (k.size() < 7) return;
        if (k[2] == 0x67 && k[3] == 0x50 && k[4] >= 1 && k[4] <= 8) mColour = static_cast<uint8_t>(k[4] - 1);
        ++mScreen.colourCommands;
        mCommand.clear();
    } else {
        mCommand.clear();
    }
}

} // namespace sim
