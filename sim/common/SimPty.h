// A pseudo-terminal pair for a simulated peer: the peer keeps the master
// side, the program under test opens the slave side by its path (or by a
// symbolic link made for it). The peer also holds the slave open, raw, so
// that the program may close and open it again without the peer losing
// its line.
#pragma once
#include <string>

namespace sim {

class PtyPair {
public:
    PtyPair() = default;
    ~PtyPair() { close(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // linkPath: where to put a symbolic link to the slave (replaced when it
    // is one already), or empty.
    bool open(const std::string& linkPath = std::string());
    void close();

    int master() const { return mMaster; }
    // The link when one was made, else the slave's own path.
    const std::string& path() const { return mLink.empty() ? mSlavePath : mLink; }
    const std::string& slavePath() const { return mSlavePath; }

private:
    int mMaster = -1;
    int mSlaveHold = -1;
    std::string mSlavePath;
    std::string mLink;
};

// Writes all bytes to a non-blocking descriptor, waiting for room with a
// bound; false when the line stays full for a second.
bool writeAll(int fd, const void* data, size_t n);

} // namespace sim
