/*
 * Creates the terminal pair, sets it raw and gives it its path, and writes whole buffers to a
 * descriptor or reports failure.
 */
#include "sim/common/SimPty.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

bool PtyPair::open(const std::string& linkPath) {
    // A second open starts afresh; the failures below go through close as well, leaving nothing
    // half open.
    close();
    mMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (mMaster < 0) return false;
    if (grantpt(mMaster) != 0 || unlockpt(mMaster) != 0) {
        close();
        return false;
    }
    char name[256];
    if (ptsname_r(mMaster, name, sizeof name) != 0) {
        close();
        return false;
    }
    mSlavePath = name;
    mSlaveHold = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (mSlaveHold < 0) {
        close();
        return false;
    }
    termios t;
    if (tcgetattr(mSlaveHold, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(mSlaveHold, TCSANOW, &t);
    }
    if (tcgetattr(mMaster, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(mMaster, TCSANOW, &t);
    }
    // On a blocking master, the read loop of Peer::pump would hang after the last byte and
    // writeAll would lose its time bound.
    fcntl(mMaster, F_SETFL, fcntl(mMaster, F_GETFL) | O_NONBLOCK);
    if (!linkPath.empty()) {
        ::unlink(linkPath.c_str());
        if (::symlink(name, linkPath.c_str()) != 0) {
            close();
            return false;
        }
        // Recorded only once the link exists, as close unlinks whatever is named here.
        mLink = linkPath;
    }
    return true;
}

void PtyPair::close() {
    if (!mLink.empty()) ::unlink(mLink.c_str());
    mLink.clear();
    if (mSlaveHold >= 0) ::close(mSlaveHold);
    if (mMaster >= 0) ::close(mMaster);
    // Back to -1, so that a further close, such as the destructor's, does not close a number
    // reused elsewhere.
    mSlaveHold = mMaster = -1;
    mSlavePath.clear();
}

bool writeAll(int fd, const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    size_t done = 0;
    int idleMs = 0;
    while (done < n) {
        const ssize_t put = ::write(fd, p + done, n - done);
        if (put > 0) {
            done += size_t(put);
            idleMs = 0;
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (idleMs >= 1000) return false;
        pollfd pfd{fd, POLLOUT, 0};
        ::poll(&pfd, 1, 10);
        // Counted, not measured: 100 rounds in a row without progress give up, and a successful
        // write starts the count again. On false, part of the data may already be on the line.
        idleMs += 10;
    }
    return true;
}

} // namespace sim
