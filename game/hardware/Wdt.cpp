/*
 * Runs the request-and-reply exchange with the watchdog on a link thread, so that the game thread
 * can queue commands, call wdtPoll and carry on. The link state is the handshake between the two:
 * a poll is accepted only in WDT_IDLE, and the queues, which have no lock, may be changed only
 * then. The reply is walked command by command through the handler, which latches the status byte,
 * and the game side publishes that byte on its next kick. After a failed exchange the link refuses
 * polls until it is closed and opened again.
 */
#include "game/hardware/Wdt.h"

#include "platform/base/Sync.h"
#include "platform/base/Thread.h"
#include "platform/base/Time.h"
#include "platform/serial/Serial.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

constexpr const char* kVersion = "Wdt Libraly Version 1.05 2010/10/25";
constexpr uint32_t kQueueBytes = 256;
constexpr uint32_t kNodes = 2;
constexpr uint32_t kPortQueue = 516;
constexpr uint32_t kReplyBuffer = 258;
constexpr uint32_t kMaxAttempts = 5;
constexpr uint32_t kReadTimeoutMs = 20;
// A frame takes at most 516 bytes on the line; a reply read that has
// gone through this many without a usable frame gives up.
constexpr uint32_t kMaxReplyBytes = (kMaxAttempts + 1) * kPortQueue;
// Sync and node go out unescaped; the length, up to 255 data bytes and the sum may each double: 2
// + 2 * 257 = 516, the same as kPortQueue.
constexpr uint32_t kMaxFrame = 2 + 2 * (kQueueBytes + 1);

// Commands lie end to end in data. After queueing 01 01 and then 08, start holds 0, 2, 3 and count
// is 2, so command k has start[k + 1] - start[k] bytes.
struct CommandQueue {
    uint8_t data[kQueueBytes];
    uint8_t start[kQueueBytes];   // start[k]: where command k begins; start[count]: the total
    uint32_t count;
};

// wdtInit creates port, wake and thread, and wdtShutdown releases them. The lock guards only
// state; the request fields serve the link thread while it repeats a request.
struct Library {
    bool open = false;
    std::atomic<bool> closing{false};
    plat::CriticalSection lock;
    int32_t state = WDT_CLOSED;
    plat::SerialPort* port = nullptr;
    plat::Thread* thread = nullptr;
    plat::Event* wake = nullptr;
    // Written by the link thread, read from any thread.
    std::atomic<uint32_t> nodeCount{1};
    WdtReportHandler handler = nullptr;
    CommandQueue queue[kNodes] = {};
    std::atomic<uint8_t> nodeEntry[kNodes] = {};
    uint8_t lastRequest[kMaxFrame] = {};
    uint32_t lastRequestLength = 0;
    uint32_t lastRequestNode = 0;
    std::atomic<uint32_t> failures{0};
};
constinit Library gLib;

struct GameSide {
    bool open = false;
    plat::CriticalSection lock;
    // The link thread writes latched whenever a report arrives; wdtGetStatus reads published,
    // which changes only in publish() and wdtOpen, so the game sees a steady value between kicks.
    int32_t latched = -1;
    int32_t published = -1;
};
constinit GameSide gGame;

void setState(int32_t s) {
    plat::ScopedLock l(gLib.lock);
    gLib.state = s;
}

uint32_t clampNode(uint32_t node) { return node > 1 ? 1 : node; }

// start[0] must be 0 even in an empty queue, since wdtQueueCommand reads start[count] as the bytes
// used so far.
void clearQueues() {
    for (CommandQueue& q : gLib.queue) q.count = 0, q.start[0] = 0;
}

bool writeAll(const uint8_t* bytes, uint32_t n) {
    uint32_t done = 0;
    plat::serialWrite(gLib.port, bytes, n, &done, nullptr);
    return done == n;
}

// The sum is node + 2 + 0x2F, hence node + 0x31. With nodes 0 and 1 no byte equals the sync or
// escape value, so the frame needs no escaping.
void sendRetransmitRequest(uint32_t node) {
    const uint8_t frame[5] = {WDT_SYNC, static_cast<uint8_t>(node), 0x02, 0x2F, static_cast<uint8_t>(node + 0x31)};
    writeAll(frame, sizeof frame);
}

uint32_t linkThread(void*) {
    setState(WDT_STARTING);
    gLib.nodeCount.store(1);
    clearQueues();
    gLib.failures.store(0);
    uint8_t reply[kReplyBuffer];
    while (!gLib.closing.load()) {
        setState(WDT_IDLE);
        plat::serialEscape(gLib.port, plat::kSerialClrRts);
        gLib.wake->wait(plat::kInfinite);
        // wdtShutdown wakes the thread through the same event as wdtPoll, so the flag has to be
        // read again before the line is used.
        if (gLib.closing.load()) break;
        plat::serialEscape(gLib.port, plat::kSerialSetRts);
        setState(WDT_POLLING);
        // The queues are read here without a lock, both for the request and for the report walk.
        // That holds only because callers leave them alone until the state is WDT_IDLE again.
        for (uint32_t node = 0; node < gLib.nodeCount.load(); ++node) {
            // A node with nothing queued is skipped without counting as a failure.
            if (!wdtSendRequest(node)) continue;
            setState(WDT_AWAITING);
            const int32_t n = wdtReadReply(reply, sizeof reply);
            if (n < 1 || reply[0] != WDT_STATUS_NORMAL) {
                setState(WDT_FAILED);   // failed for good until the link is opened again
                return 1;
            }
            if (!gLib.handler) continue;
            const CommandQueue& q = gLib.queue[node];
            // Byte 0 is the reply's status, so reports start at 1. For 01 01 and 08 with a 5-byte
            // reply, the handler uses two bytes for each: pos goes 1, 3, 5.
            uint32_t pos = 1;
            for (uint32_t k = 0; k < q.count; ++k) {
                if (pos >= uint32_t(n)) break;   // no report bytes left in what arrived
                const uint32_t length = q.start[k + 1] - q.start[k];
                const int32_t used = gLib.handler(node, q.data + q.start[k], length, reply + pos, uint32_t(n) - pos);
                if (used < 0) break;
                pos += uint32_t(used);
            }
        }
    }
    return 0;
}

} // namespace

// ---- the library ----

const char* wdtGetVersion() { return kVersion; }
uint32_t wdtGetFailureCount() { return gLib.failures.load(); }
uint32_t wdtGetLastNode() { return gLib.nodeCount.load() - 1; }
uint32_t wdtGetNodeEntry(uint32_t node) { return gLib.nodeEntry[clampNode(node)].load(); }

int32_t wdtGetState() {
    plat::ScopedLock l(gLib.lock);
    return gLib.state;
}

bool wdtOpenPort(const char* name) {
    plat::SerialPort* p = plat::serialOpen(name, 0);
    if (!p) return false;
    plat::SerialSettings s;
    bool ok = plat::serialSetupQueues(p, kPortQueue, kPortQueue) && plat::serialGetSettings(p, &s);
    if (ok) {
        s.baudRate = 115200;
        s.byteSize = 8;
        s.parity = plat::kParityNone;
        s.stopBits = plat::kStopBits1;
        // No parity, so nothing to check; the line's own flow control goes.
        s.flags &= ~(plat::kSerialParityCheck | plat::kSerialOutxCtsFlow | plat::kSerialRtsMask | plat::kSerialOutX |
                     plat::kSerialInX);
        // RTS starts enabled but is not left to the driver: the link thread clears it while idle
        // or waiting for a byte, and sets it for an exchange.
        s.flags |= plat::kLineEnable << plat::kSerialRtsShift;
        plat::SerialTimeouts t;
        t.readTotalConstant = kReadTimeoutMs;
        ok = plat::serialSetSettings(p, s) && plat::serialSetTimeouts(p, t);
    }
    if (!ok) {
        plat::serialClose(p);
        return false;
    }
    gLib.port = p;
    return true;
}

bool wdtInit(const char* portName, WdtReportHandler handler) {
    if (gLib.open) return false;
    if (!wdtOpenPort(portName)) return false;
    clearQueues();
    // The handler, the flags and the wake event must be in place before resumeThread, because the
    // link thread uses them without further checks at its start.
    for (std::atomic<uint8_t>& e : gLib.nodeEntry) e.store(0);
    gLib.handler = handler;
    gLib.closing.store(false);
    gLib.wake = new (std::nothrow) plat::Event(false, false);
    gLib.thread = gLib.wake ? plat::createThread(&linkThread, nullptr) : nullptr;
    if (!gLib.thread) {
        delete gLib.wake;
        gLib.wake = nullptr;
        plat::serialClose(gLib.port);
        gLib.port = nullptr;
        return false;
    }
    plat::setThreadPriority(gLib.thread, plat::kPriorityTimeCritical);
    plat::resumeThread(gLib.thread);
    gLib.open = true;
    // The link thread empties the queues as it starts, so a command queued before it reaches
    // WDT_IDLE could be lost.
    plat::sleepMs(1000);
    return true;
}

void wdtShutdown() {
    if (gLib.thread) {
        gLib.closing.store(true);
        gLib.wake->set();
        // The thread uses both the event and the port, so it must have ended before either is
        // released. An exchange under way is finished first; a thread that already failed is
        // joined at once.
        plat::waitThread(gLib.thread, plat::kInfinite);
        plat::closeThread(gLib.thread);
        gLib.thread = nullptr;
    }
    delete gLib.wake;
    gLib.wake = nullptr;
    if (gLib.port) plat::serialClose(gLib.port);
    gLib.port = nullptr;
    // Set only after the join, or the link thread could overwrite it with a state of its own.
    setState(WDT_CLOSED);
    gLib.open = false;
}

bool wdtPoll() {
    plat::ScopedLock l(gLib.lock);
    if (gLib.state != WDT_IDLE || !gLib.wake) return false;
    // Set here rather than left to the thread: a second poll is refused at once, and a caller
    // waiting for WDT_IDLE cannot mistake the old idle state for a finished exchange.
    gLib.state = WDT_POLLING;
    gLib.wake->set();
    return true;
}

// Empty commands are refused: the report walk reads a command's first byte.
bool wdtQueueCommand(uint32_t node, const uint8_t* bytes, uint32_t count) {
    CommandQueue& q = gLib.queue[clampNode(node)];
    if (!bytes) {
        q.count = 0;
        q.start[0] = 0;
        return true;
    }
    const uint32_t total = q.start[q.count];
    // The total stays at 255 or below so that it fits the uint8_t offsets, and start keeps room
    // for one entry past the last command. A refused command leaves the queue unchanged.
    if (count == 0 || q.count + 1 >= kQueueBytes || total + count >= kQueueBytes) return false;
    std::memcpy(q.data + total, bytes, count);
    ++q.count;
    q.start[q.count] = static_cast<uint8_t>(total + count);
    return true;
}

// The pointer leads into the queue itself, so its bytes last only until the queue is emptied and
// filled again.
const uint8_t* wdtGetCommand(uint32_t node, uint32_t k, uint32_t* length) {
    const CommandQueue& q = gLib.queue[clampNode(node)];
    if (length) *length = 0;
    if (k >= q.count) return nullptr;
    if (length) *length = uint32_t(q.start[k + 1] - q.start[k]);
    return q.data + q.start[k];
}

bool wdtSendRequest(uint32_t node) {
    node = clampNode(node);
    const CommandQueue& q = gLib.queue[node];
    const uint32_t total = q.count ? q.start[q.count] : 0;
    // The length counts the data plus the sum byte. The limit of 254 means a request carries at
    // most 253 data bytes, slightly less than the queue accepts.
    const uint32_t length = total + 1;
    if (q.count == 0 || length < 1 || length > 254 || !gLib.port) return false;
    uint8_t* f = gLib.lastRequest;
    uint32_t n = 0;
    // Sync and escape values are sent as the escape byte and the value less one: E0 becomes D0 DF,
    // D0 becomes D0 CF. A raw E0 therefore always marks a frame start.
    auto put = [&](uint8_t b) {
        if (b == WDT_SYNC || b == WDT_ESCAPE) {
            f[n++] = WDT_ESCAPE;
            f[n++] = static_cast<uint8_t>(b - 1);
        } else {
            f[n++] = b;
        }
    };
    f[n++] = WDT_SYNC;
    f[n++] = static_cast<uint8_t>(node);
    // The sum covers the unescaped values. For 01 01 and 08 the length is 4 and the sum 0 + 4 + 1
    // + 1 + 8 = 0E, giving E0 00 04 01 01 08 0E.
    uint32_t sum = node + length;
    put(static_cast<uint8_t>(length));
    for (uint32_t i = 0; i < total; ++i) {
        put(q.data[i]);
        sum += q.data[i];
    }
    put(static_cast<uint8_t>(sum));
    gLib.lastRequestLength = n;
    gLib.lastRequestNode = node;
    // Whatever waits on the line now answered an earlier request (a late
    // reply and its resent copies): it must not pass for this one's answer.
    plat::serialPurge(gLib.port, plat::kPurgeRxClear);
    return writeAll(f, n);
}

int32_t wdtReadReply(uint8_t* buffer, uint32_t maximum) {
    // The parser's state lives outside the read loop, so a frame, or even an escape pair, may be
    // split over several reads.
    enum { WAIT_SYNC, NODE, LENGTH, DATA, SUM } step = WAIT_SYNC;
    bool escaped = false;
    uint32_t attempts = 0, consumed = 0, length = 0, count = 0, sum = 0;
    uint8_t chunk[kPortQueue];
    // A missing or damaged reply: ask again, within the attempts allowed.
    auto retry = [&](bool resend) {
        gLib.failures.fetch_add(1);
        // Five repeats are allowed and the sixth failure gives up. On a silent line that is six
        // reads of 20 ms, about 120 ms, and six added to the failure count.
        if (++attempts > kMaxAttempts) return false;
        if (resend) writeAll(gLib.lastRequest, gLib.lastRequestLength);
        else sendRetransmitRequest(gLib.lastRequestNode);
        return true;
    };
    for (;;) {
        uint32_t errors = 0;
        plat::SerialStatus st;
        plat::serialClearErrors(gLib.port, &errors, &st);
        uint32_t got = 0;
        if (st.inQueue) {
            plat::serialRead(gLib.port, chunk, st.inQueue < kPortQueue ? st.inQueue : kPortQueue, &got, nullptr);
        } else {
            plat::serialEscape(gLib.port, plat::kSerialClrRts);
            // With nothing waiting, a read of one byte blocks until data arrives or the read
            // time-out passes; the rest of the frame is collected by later rounds.
            plat::serialRead(gLib.port, chunk, 1, &got, nullptr);
            plat::serialEscape(gLib.port, plat::kSerialSetRts);
        }
        if (got == 0) {
            if (!retry(false)) return -1;
            continue;
        }
        consumed += got;
        // Attempts count only missing or damaged replies, so this bound is what ends the loop on a
        // line that keeps delivering bytes without a frame for us.
        if (consumed > kMaxReplyBytes) return -1;
        for (uint32_t i = 0; i < got; ++i) {
            uint8_t b = chunk[i];
            // A sync restarts the parser at any step, dropping a cut-off frame, so the next whole
            // one is still read.
            if (b == WDT_SYNC) {
                step = NODE;
                escaped = false;
                continue;
            }
            if (step == WAIT_SYNC) continue;
            if (step == NODE) {
                // The node is sent without escaping; replies of other nodes are not ours.
                step = b == 0 ? LENGTH : WAIT_SYNC;
                continue;
            }
            if (b == WDT_ESCAPE && !escaped) {
                escaped = true;
                continue;
            }
            if (escaped) {
                b = static_cast<uint8_t>(b + 1);
                escaped = false;
            }
            if (step == LENGTH) {
                length = b;
                // The node is 0 here and adds nothing, so the sum can start from the length.
                sum = b;
                count = 0;
                // A frame must carry its status byte and fit the buffer.
                if (length < 2 || length - 1 > maximum) {
                    step = WAIT_SYNC;
                    if (!retry(false)) return -1;
                    continue;
                }
                step = DATA;
            } else if (step == DATA) {
                buffer[count++] = b;
                sum += b;
                if (count == length - 1) step = SUM;
            } else {
                step = WAIT_SYNC;
                if ((sum & 0xFF) != b) {
                    if (!retry(false)) return -1;
                    continue;
                }
                const uint8_t status = buffer[0];
                // Stored before the status is judged, so wdtGetNodeEntry also shows the status of
                // a reply that ends in failure.
                gLib.nodeEntry[0].store(status);
                if (status == WDT_STATUS_NORMAL || status == WDT_STATUS_UNKNOWN || status == WDT_STATUS_OVERFLOW)
                    return static_cast<int32_t>(count);
                if (status != WDT_STATUS_RESEND) return -1;
                // Here the device asks for the request again, so the whole stored frame is sent
                // instead of a retransmit request. Both kinds share the same attempts.
                if (!retry(true)) return -1;
            }
        }
    }
}

// ---- the game side ----

int32_t wdtReportCallback(uint32_t node, const uint8_t* command, uint32_t commandLength, const uint8_t* report,
                          uint32_t reportLength) {
    if (node != 0 || commandLength == 0) return -1;
    // The report size follows from the command's first byte. An unknown command stops the walk,
    // since the place of the next report could not be told.
    int32_t size;
    switch (command[0]) {
    case 0x01:
    case 0x02:
    case 0x06:
    case 0x08: size = 2; break;
    case 0x00:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x07: size = 1; break;
    default: return -1;
    }
    if (reportLength < uint32_t(size)) return -1;
    if (command[0] == 0x01) {
        // This runs on the link thread, while publish() copies the value on the caller's thread.
        plat::ScopedLock l(gGame.lock);
        gGame.latched = report[1];
    }
    return size;
}

// Sleeps before each look, so even an idle link costs one second; it gives up after five. States
// -4 to -1 end the wait early.
bool wdtWaitIdle() {
    for (int i = 0; i < 5; ++i) {
        plat::sleepMs(1000);
        const int32_t s = wdtGetState();
        if (s == WDT_IDLE) return true;
        if (s >= -4 && s <= -1) return false;
    }
    return false;
}

namespace {

void publish() {
    plat::ScopedLock l(gGame.lock);
    gGame.published = gGame.latched;
}

bool sendAndWait(const uint8_t* bytes, uint32_t count) {
    wdtQueueCommand(0, nullptr, 0);
    return wdtQueueCommand(0, bytes, count) && wdtPoll() && wdtWaitIdle();
}

bool startSequence(uint32_t timeout) {
    const uint8_t status[] = {0x01, 0x01};
    wdtQueueCommand(0, nullptr, 0);
    if (!wdtQueueCommand(0, status, sizeof status) || !wdtPoll()) return false;
    // This wait has no limit of its own: it ends when the link thread returns to idle or fails,
    // which the attempts in wdtReadReply bring about.
    for (;;) {
        const int32_t s = wdtGetState();
        if (s == WDT_IDLE) break;
        if (s >= -4 && s <= -1) return false;
        plat::sleepMs(1);
    }
    publish();
    // The time-out goes high byte first and only its low 16 bits are sent: 300 becomes 01 2C.
    const uint8_t setTimeout[] = {0x05, static_cast<uint8_t>(timeout >> 8), static_cast<uint8_t>(timeout)};
    if (!sendAndWait(setTimeout, sizeof setTimeout)) return false;
    plat::sleepMs(1000);
    const uint8_t start[] = {0x04};
    if (!sendAndWait(start, sizeof start)) return false;
    plat::sleepMs(1000);
    return true;
}

} // namespace

// Blocks the caller: with the sleeps in wdtInit, wdtWaitIdle and startSequence, a successful open
// takes at least six seconds.
int32_t wdtOpen(uint32_t timeout) {
    // A refused init returns without wdtClose, which would otherwise take down a link that is
    // already open.
    if (!wdtInit("COM2", &wdtReportCallback)) return 0;
    {
        plat::ScopedLock l(gGame.lock);
        gGame.open = true;
        gGame.latched = -1;
        gGame.published = -1;
    }
    if (!wdtWaitIdle() || !startSequence(timeout)) {
        wdtClose();
        return 0;
    }
    return 1;
}

bool wdtKick() {
    if (!gGame.open) return false;
    // Publishes what the previous poll latched, so the status read after a kick is the one from an
    // earlier exchange.
    publish();
    // While the last exchange is unfinished, nothing is queued and this call sends no kick; the
    // link thread may still be reading the queue.
    if (wdtGetState() != WDT_IDLE) return false;
    const uint8_t status[] = {0x01, 0x01};
    const uint8_t kick[] = {0x08};
    wdtQueueCommand(0, nullptr, 0);
    wdtQueueCommand(0, status, sizeof status);
    wdtQueueCommand(0, kick, sizeof kick);
    return wdtPoll();
}

void wdtClose() {
    // Must run before the lock is taken: it joins the link thread, which may need the same lock in
    // wdtReportCallback, and holding it here would deadlock.
    wdtShutdown();
    plat::ScopedLock l(gGame.lock);
    gGame.open = false;
}

// Gives -1 while closed or before a status was published, otherwise the report byte, 0 to 255.
int32_t wdtGetStatus() {
    plat::ScopedLock l(gGame.lock);
    return gGame.open ? gGame.published : -1;
}
