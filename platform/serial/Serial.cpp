/*
 * Drives up to eight serial lines through termios and non-blocking descriptors. Received bytes go
 * from the driver into a ring in the port (pump) and from there to the caller (takeRx), while an
 * overlapped write is copied into the port and moved on by pushTx until finishWrite settles its
 * record. No thread runs behind this: a pending write advances only when serialPoll is called. A
 * port has no lock, so its callers must take turns; just the test controls, kept per COM number
 * outside the ports, are atomic. Synchronous waits use real time, overlapped writes the
 * tickCountMs clock.
 */
#include "platform/serial/Serial.h"

#include "platform/base/RealWait.h"
#include "platform/base/System.h"
#include "platform/base/Time.h"
#include "platform/serial/Faults.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/serial.h>
#include <new>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace plat {

namespace {

constexpr uint32_t kMaxPort = 8;
constexpr uint32_t kDefaultQueue = 4096;
constexpr uint32_t kMaxQueue = 65536;
constexpr uint32_t kTxCapacity = 4096;
constexpr uint32_t kStallLimitMs = 1000;

// Indexed directly by COM number, hence the extra element; slot 0 stays unused. Opening a port
// clears its injected errors but leaves its stall switch and byte count alone.
std::atomic<uint32_t> gInjectedErrors[kMaxPort + 1];
std::atomic<bool> gStalled[kMaxPort + 1];
std::atomic<uint64_t> gWritten[kMaxPort + 1];
std::atomic<uint32_t> gReadScale{1};

// termios takes speed codes rather than rates, so the table is searched by rate when settings are
// applied and by code when a port is opened.
struct BaudEntry {
    uint32_t rate;
    speed_t code;
};
constexpr BaudEntry kBauds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// Real time: the synchronous waits sit in poll(), whose time-outs are real.
uint64_t realMs() { return realMonotonicNs() / 1000000u; }

// Running totals from the driver. An error shows as a difference between two readings, so the
// values mean nothing on their own.
struct LineCounts {
    int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
};

bool readCounts(int fd, LineCounts* out) {
    serial_icounter_struct ic;
    std::memset(&ic, 0, sizeof ic);
    if (ioctl(fd, TIOCGICOUNT, &ic) != 0) return false;
    out->frame = ic.frame;
    out->overrun = ic.overrun;
    out->parity = ic.parity;
    out->brk = ic.brk;
    out->bufOverrun = ic.buf_overrun;
    return true;
}

} // namespace

// The receive queue is a ring: rxHead is the oldest byte and the next one goes to (rxHead +
// rxCount) % rxCap. The transmit copy is linear, with tx[txDone] up to tx[txLen - 1] still to go.
// writeRecord is non-null exactly while an overlapped write is in flight; it belongs to the caller
// and must live until then.
struct SerialPort {
    int fd = -1;
    uint32_t number = 0;
    SerialSettings settings;
    SerialTimeouts timeouts;
    bool countsValid = false;
    LineCounts counts;

    uint8_t* rx = nullptr;
    uint32_t rxCap = 0;
    uint32_t rxHead = 0;
    uint32_t rxCount = 0;

    uint8_t tx[kTxCapacity];
    uint32_t txLen = 0;
    uint32_t txDone = 0;
    uint32_t txStartMs = 0;
    uint32_t txLimitMs = 0;   // 0: none
    uint32_t txProgressMs = 0;   // when the line last took a byte
    SerialOverlapped* writeRecord = nullptr;
};

namespace {

// Zero selects the default size and larger requests are capped. The new block is allocated before
// the old one is touched, so a failure leaves the queue as it was.
bool resizeRx(SerialPort* p, uint32_t cap) {
    if (cap == 0) cap = kDefaultQueue;
    if (cap > kMaxQueue) cap = kMaxQueue;
    if (cap == p->rxCap) return true;
    uint8_t* block = new (std::nothrow) uint8_t[cap];
    if (!block) return false;
    // Keep the newest bytes that fit.
    uint32_t keep = p->rxCount < cap ? p->rxCount : cap;
    // Skips the oldest bytes: shrinking from 5000 queued bytes to 4096 keeps 4096 and skips 904.
    // On the first call rxCount is 0, so the loop never takes a remainder by the zero rxCap.
    const uint32_t skip = p->rxCount - keep;
    for (uint32_t i = 0; i < keep; ++i) block[i] = p->rx[(p->rxHead + skip + i) % p->rxCap];
    delete[] p->rx;
    p->rx = block;
    p->rxCap = cap;
    p->rxHead = 0;
    p->rxCount = keep;
    return true;
}

// Moves what the line holds into the receive queue, as far as it has room.
void pump(SerialPort* p) {
    const bool dropNul = (p->settings.flags & kSerialDiscardNul) != 0;
    uint8_t chunk[1024];
    while (p->rxCount < p->rxCap) {
        // Reading no more than the free room means the ring never overwrites unread bytes; what
        // does not fit stays with the driver.
        uint32_t room = p->rxCap - p->rxCount;
        if (room > sizeof chunk) room = sizeof chunk;
        const ssize_t got = ::read(p->fd, chunk, room);
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            // A dropped NUL takes no room, so the outer loop may read again for the space it left.
            if (dropNul && chunk[i] == 0) continue;
            p->rx[(p->rxHead + p->rxCount) % p->rxCap] = chunk[i];
            ++p->rxCount;
        }
    }
}

uint32_t takeRx(SerialPort* p, uint8_t* out, uint32_t n) {
    uint32_t k = 0;
    while (k < n && p->rxCount) {
        out[k++] = p->rx[p->rxHead];
        p->rxHead = (p->rxHead + 1) % p->rxCap;
        --p->rxCount;
    }
    return k;
}

// Non-blocking write of what is left of the transmit copy.
void pushTx(SerialPort* p) {
    // A stalled line leaves txDone where it is, which serialPoll sees as no progress.
    if (gStalled[p->number].load()) return;
    while (p->txDone < p->txLen) {
        const ssize_t put = ::write(p->fd, p->tx + p->txDone, p->txLen - p->txDone);
        if (put <= 0) break;
        p->txDone += static_cast<uint32_t>(put);
        gWritten[p->number].fetch_add(static_cast<uint64_t>(put));
    }
}

// Settles the write in flight, if there is one, and frees the port for the next. The status is
// stored last, so whoever sees it leave kIoPending also finds transferred and port already set.
void finishWrite(SerialPort* p, uint32_t status) {
    SerialOverlapped* r = p->writeRecord;
    if (!r) return;
    r->transferred = p->txDone;
    r->port = nullptr;
    p->writeRecord = nullptr;
    p->txLen = p->txDone = 0;
    r->status.store(status);
}

// Builds the whole termios block before touching the line. An unknown rate, size, parity or stop
// bit count returns false with both the line and p->settings unchanged.
bool applySettings(SerialPort* p, const SerialSettings& s) {
    speed_t speed = 0;
    bool found = false;
    for (const BaudEntry& e : kBauds)
        if (e.rate == s.baudRate) {
            speed = e.code;
            found = true;
        }
    if (!found) return false;
    termios t;
    if (tcgetattr(p->fd, &t) != 0) return false;
    cfmakeraw(&t);
    // CLOCAL ignores the carrier line and CREAD enables the receiver. With VMIN and VTIME both 0 a
    // read returns at once with whatever is there.
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    t.c_cflag &= ~tcflag_t(CSIZE);
    switch (s.byteSize) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    case 8: t.c_cflag |= CS8; break;
    default: return false;
    }
    // All three bits are cleared first because the cases only add. With CMSPAR set, PARODD selects
    // mark and its absence space.
    t.c_cflag &= ~tcflag_t(PARENB | PARODD | CMSPAR);
    switch (s.parity) {
    case kParityNone: break;
    case kParityOdd: t.c_cflag |= PARENB | PARODD; break;
    case kParityEven: t.c_cflag |= PARENB; break;
    case kParityMark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case kParitySpace: t.c_cflag |= PARENB | CMSPAR; break;
    default: return false;
    }
    if (s.stopBits == kStopBits1) t.c_cflag &= ~tcflag_t(CSTOPB);
    else if (s.stopBits == kStopBits1_5 || s.stopBits == kStopBits2) t.c_cflag |= CSTOPB;
    else return false;
    // Each of these follows the block both ways: raw mode leaves INPCK and
    // IXOFF as the line had them.
    auto follow = [](tcflag_t* word, tcflag_t bit, bool on) { *word = on ? (*word | bit) : (*word & ~bit); };
    follow(&t.c_iflag, INPCK, (s.flags & kSerialParityCheck) != 0);
    const bool rtsHandshake = ((s.flags & kSerialRtsMask) >> kSerialRtsShift) == kLineHandshake;
    // termios has one bit for both directions of hardware flow control, so either the CTS flag or
    // an RTS handshake turns it on. For example, RTS bits of 0x2000 shift down to 2, which is
    // kLineHandshake.
    follow(&t.c_cflag, CRTSCTS, (s.flags & kSerialOutxCtsFlow) || rtsHandshake);
    follow(&t.c_iflag, IXON, (s.flags & kSerialOutX) != 0);
    follow(&t.c_iflag, IXOFF, (s.flags & kSerialInX) != 0);
    t.c_cc[VSTART] = static_cast<cc_t>(s.xonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(s.xoffChar);
    if (tcsetattr(p->fd, TCSANOW, &t) != 0) return false;
    // Stored only once the line has accepted the block, so serialGetSettings reports what was last
    // applied.
    p->settings = s;
    return true;
}

} // namespace

uint32_t serialPortNumber(const char* name) {
    if (!name) return 0;
    if (name[0] == '\\' && name[1] == '\\' && name[2] == '.' && name[3] == '\\') name += 4;
    if ((name[0] | 0x20) != 'c' || (name[1] | 0x20) != 'o' || (name[2] | 0x20) != 'm') return 0;
    if (name[3] < '1' || name[3] > '8' || name[4] != 0) return 0;
    return static_cast<uint32_t>(name[3] - '0');
}

SerialPort* serialOpen(const char* name, uint32_t) {
    const uint32_t n = serialPortNumber(name);
    if (n == 0) return nullptr;
    char setting[24];
    char fallback[32];
    char path[4096];
    std::snprintf(setting, sizeof setting, "QD7_COM%u", n);
    // Device names count from 0, so COM1 falls back to /dev/ttyS0.
    std::snprintf(fallback, sizeof fallback, "/dev/ttyS%u", n - 1);
    if (!resolveSettingPath(setting, fallback, path, sizeof path)) return nullptr;

    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Exclusive by a lock on the line rather than the terminal's own
    // exclusive mode, which would outlive a program that died holding it.
    termios t;
    // tcgetattr fails on anything that is not a terminal. The lock belongs to this open
    // descriptor, so a second open of the same line fails even within one process.
    if (tcgetattr(fd, &t) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }

    SerialPort* p = new (std::nothrow) SerialPort;
    if (!p) {
        ::close(fd);
        return nullptr;
    }
    p->fd = fd;
    p->number = n;
    // From here on serialClose does the cleanup: the port owns the descriptor, and a null rx is
    // fine to delete.
    if (!resizeRx(p, kDefaultQueue)) {
        serialClose(p);
        return nullptr;
    }
    // Raw at the speed the line has, with its parity check and flow control
    // as the driver had them: the block reports them, and only a caller that
    // asks otherwise changes them.
    SerialSettings s;
    // Stands when the line's speed is not in kBauds; applySettings then really sets the line to
    // 9600.
    s.baudRate = 9600;
    const speed_t speed = cfgetospeed(&t);
    for (const BaudEntry& e : kBauds)
        if (e.code == speed) s.baudRate = e.rate;
    const bool hardware = (t.c_cflag & CRTSCTS) != 0;
    // With hardware flow control the flags start as 0x2015 (binary, CTS flow, DTR enabled, RTS
    // handshake), without it as 0x1011.
    s.flags = kSerialBinary | (kLineEnable << kSerialDtrShift) |
              ((hardware ? kLineHandshake : kLineEnable) << kSerialRtsShift);
    if (hardware) s.flags |= kSerialOutxCtsFlow;
    if (t.c_iflag & IXON) s.flags |= kSerialOutX;
    if (t.c_iflag & IXOFF) s.flags |= kSerialInX;
    if (t.c_iflag & INPCK) s.flags |= kSerialParityCheck;
    s.xonChar = static_cast<char>(t.c_cc[VSTART]);
    s.xoffChar = static_cast<char>(t.c_cc[VSTOP]);
    if (!applySettings(p, s)) {
        serialClose(p);
        return nullptr;
    }
    // The baseline for serialClearErrors, so errors counted before the port was opened are not
    // reported. It fails on a driver without counters, and countsValid then keeps them out of use.
    p->countsValid = readCounts(fd, &p->counts);
    gInjectedErrors[n].store(0);
    return p;
}

// Fails a pending write first, so that its record no longer points to the port about to be
// deleted. Closing the descriptor also releases the lock.
void serialClose(SerialPort* p) {
    if (!p) return;
    finishWrite(p, kIoFailed);
    if (p->fd >= 0) ::close(p->fd);
    delete[] p->rx;
    delete p;
}

bool serialGetSettings(SerialPort* p, SerialSettings* out) {
    if (!p || !out) return false;
    *out = p->settings;
    return true;
}

bool serialSetSettings(SerialPort* p, const SerialSettings& s) { return p && applySettings(p, s); }

// Applies to operations started later; an overlapped write in flight keeps the limit worked out
// when it began.
bool serialSetTimeouts(SerialPort* p, const SerialTimeouts& t) {
    if (!p) return false;
    p->timeouts = t;
    return true;
}

bool serialSetupQueues(SerialPort* p, uint32_t rxBytes, uint32_t) { return p && resizeRx(p, rxBytes); }

bool serialGetProperties(SerialPort* p, SerialProperties* out) {
    if (!p || !out) return false;
    out->currentRxQueue = p->rxCap;
    out->currentTxQueue = kTxCapacity;
    out->maxBaud = 921600;
    return true;
}

bool serialPurge(SerialPort* p, uint32_t flags) {
    if (!p) return false;
    // Reads never stay pending, so there is nothing to abort and both flags empty the driver's
    // input and the ring.
    if (flags & (kPurgeRxAbort | kPurgeRxClear)) {
        tcflush(p->fd, TCIFLUSH);
        p->rxCount = 0;
        p->rxHead = 0;
    }
    // The aborted record keeps the count of bytes the line had already taken.
    if (flags & kPurgeTxAbort) finishWrite(p, kIoFailed);
    if (flags & kPurgeTxClear) tcflush(p->fd, TCOFLUSH);
    return true;
}

bool serialClearErrors(SerialPort* p, uint32_t* errors, SerialStatus* status) {
    if (!p) return false;
    // Pumped first so that inQueue includes bytes still held by the driver, as far as the ring has
    // room.
    pump(p);
    // The exchange reads and clears in one step, so an error injected at the same moment is
    // reported now or next time, but not lost.
    uint32_t e = gInjectedErrors[p->number].exchange(0);
    if (p->countsValid) {
        LineCounts now;
        if (readCounts(p->fd, &now)) {
            if (now.frame != p->counts.frame) e |= kSerialErrFrame;
            if (now.overrun != p->counts.overrun) e |= kSerialErrOverrun;
            if (now.parity != p->counts.parity) e |= kSerialErrRxParity;
            if (now.brk != p->counts.brk) e |= kSerialErrBreak;
            if (now.bufOverrun != p->counts.bufOverrun) e |= kSerialErrRxOver;
            p->counts = now;
        }
    }
    if (errors) *errors = e;
    if (status) {
        int pending = 0;
        if (ioctl(p->fd, TIOCOUTQ, &pending) != 0 || pending < 0) pending = 0;
        status->inQueue = p->rxCount;
        // Adds what the port still holds to what the driver has yet to send: 3000 bytes with 1000
        // done and 200 pending in the driver give 2200.
        status->outQueue = (p->txLen - p->txDone) + static_cast<uint32_t>(pending);
    }
    return true;
}

bool serialEscape(SerialPort* p, SerialEscape function) {
    if (!p) return false;
    int bits = (function == kSerialSetRts || function == kSerialClrRts) ? TIOCM_RTS : TIOCM_DTR;
    const bool set = function == kSerialSetRts || function == kSerialSetDtr;
    ioctl(p->fd, set ? TIOCMBIS : TIOCMBIC, &bits);   // a pseudo-terminal has no modem lines
    return true;
}

// Takes the queued bytes first and waits only when synchronous and still short. A time-out is no
// failure: the result is kIoDone and *count tells how much came.
uint32_t serialRead(SerialPort* p, void* buffer, uint32_t n, uint32_t* count, SerialOverlapped* record) {
    if (count) *count = 0;
    if (!p || (!buffer && n)) return kIoFailed;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    pump(p);
    uint32_t got = takeRx(p, out, n);
    if (!record) {
        // Computed in 64 bits: a multiplier of 2, 10 bytes and a constant of 100 give 120 ms at
        // scale 1. A total of 0 skips the loop.
        const uint64_t total = (uint64_t(p->timeouts.readTotalMultiplier) * n + p->timeouts.readTotalConstant) *
                               gReadScale.load(std::memory_order_relaxed);
        const uint64_t start = realMs();
        while (got < n && total) {
            const uint64_t spent = realMs() - start;
            if (spent >= total) break;
            pollfd pfd{p->fd, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(total - spent)) <= 0) break;
            // A hung-up line makes poll return at once every time, so without the break the loop
            // would spin until the time-out.
            if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) {
                // The far end is gone: nothing more comes within the wait.
                pump(p);
                got += takeRx(p, out + got, n - got);
                break;
            }
            pump(p);
            got += takeRx(p, out + got, n - got);
        }
    } else {
        record->port = nullptr;
        record->transferred = got;
        record->status.store(kIoDone);
    }
    if (count) *count = got;
    return kIoDone;
}

uint32_t serialWrite(SerialPort* p, const void* data, uint32_t n, uint32_t* count, SerialOverlapped* record) {
    if (count) *count = 0;
    if (!p || (!data && n)) return kIoFailed;
    if (record) {
        // The port has one transmit copy, so a second write in flight or one larger than the copy
        // is refused before anything changes.
        if (p->writeRecord || n > kTxCapacity) return kIoFailed;
        std::memcpy(p->tx, data, n);
        p->txLen = n;
        p->txDone = 0;
        record->port = p;
        record->transferred = 0;
        // Set before the first push, because finishWrite needs the record if the line takes
        // everything at once.
        p->writeRecord = record;
        pushTx(p);
        if (p->txDone == n) {
            finishWrite(p, kIoDone);
            if (count) *count = n;
            return kIoDone;
        }
        // The limits start only after the first push; txProgressMs begins at the same moment so
        // that the stall check has a base.
        p->txStartMs = tickCountMs();
        p->txProgressMs = p->txStartMs;
        p->txLimitMs = p->timeouts.writeTotalMultiplier * n + p->timeouts.writeTotalConstant;
        record->status.store(kIoPending);
        return kIoPending;
    }
    // A synchronous write would put its bytes in the middle of the one in flight.
    if (p->writeRecord) return kIoFailed;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    const uint64_t total = uint64_t(p->timeouts.writeTotalMultiplier) * n + p->timeouts.writeTotalConstant;
    const uint64_t start = realMs();
    uint64_t lastProgress = start;
    uint32_t done = 0;
    while (done < n) {
        if (!gStalled[p->number].load()) {
            const ssize_t put = ::write(p->fd, in + done, n - done);
            if (put > 0) {
                done += static_cast<uint32_t>(put);
                gWritten[p->number].fetch_add(static_cast<uint64_t>(put));
                lastProgress = realMs();
                continue;
            }
            // A full driver buffer or an interrupted call is worth another try; other errors end
            // the write with the bytes done so far.
            if (put < 0 && errno != EAGAIN && errno != EINTR) break;
        }
        const uint64_t now = realMs();
        uint64_t wait;
        if (total) {
            // With a total time-out the limit runs from the start; without one it runs from the
            // last byte taken, so a slow but moving line may go on indefinitely.
            if (now - start >= total) break;
            wait = total - (now - start);
        } else {
            if (now - lastProgress >= kStallLimitMs) break;
            wait = kStallLimitMs - (now - lastProgress);
        }
        // Short rounds let the loop notice a changed stall switch soon. With a total of 500 ms and
        // 497 spent, the wait is 3.
        if (wait > 10) wait = 10;
        pollfd pfd{p->fd, POLLOUT, 0};
        ::poll(gStalled[p->number].load() ? nullptr : &pfd, gStalled[p->number].load() ? 0 : 1, static_cast<int>(wait));
    }
    if (count) *count = done;
    return done == n ? kIoDone : kIoFailed;
}

uint32_t serialPoll(SerialOverlapped* record) {
    if (!record) return kIoFailed;
    SerialPort* p = record->port;
    // A settled record, or one the port no longer holds as its write, just returns its status; the
    // port is not touched.
    if (record->status.load() != kIoPending || !p || p->writeRecord != record) return record->status.load();
    const uint32_t before = p->txDone;
    pushTx(p);
    const uint32_t now = tickCountMs();
    if (p->txDone != before) p->txProgressMs = now;
    // Completion is tested before the limits, so a write whose last byte goes out in this call
    // succeeds even when it is late. The unsigned differences survive a wrap of the clock: from
    // 0xFFFFFFF0 to 0x10 is 32 ms.
    if (p->txDone == p->txLen) finishWrite(p, kIoDone);
    else if (p->txLimitMs && now - p->txStartMs >= p->txLimitMs) finishWrite(p, kIoDone);
    // No time-out: a line that took nothing for a second fails the write.
    else if (!p->txLimitMs && now - p->txProgressMs >= kStallLimitMs) finishWrite(p, kIoFailed);
    return record->status.load();
}

void serialInjectLineErrors(uint32_t comNumber, uint32_t errors) {
    // Bits add up until the next serialClearErrors takes them. The range check keeps the index
    // within the array.
    if (comNumber >= 1 && comNumber <= kMaxPort) gInjectedErrors[comNumber].fetch_or(errors);
}

void serialStallWrites(uint32_t comNumber, bool on) {
    if (comNumber >= 1 && comNumber <= kMaxPort) gStalled[comNumber].store(on);
}

// Zero is taken as 1, since a factor of 0 would make every total 0 and end all waiting.
void serialScaleReadTimeouts(uint32_t factor) { gReadScale.store(factor ? factor : 1); }

uint64_t serialBytesWritten(uint32_t comNumber) {
    return (comNumber >= 1 && comNumber <= kMaxPort) ? gWritten[comNumber].load() : 0;
}

} // namespace plat
