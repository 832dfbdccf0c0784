/*
 * Emulates a card driver inside the process. Opens hand out handles onto one shared card, and each
 * control request is checked for a live handle, a matching code and the right access before it is
 * dispatched by function number. Memory-space requests go to a locked file through pread and
 * pwrite, while I/O space, registers and EEPROM live in plain arrays. Fault controls change the
 * same card state, and one mutex guards it all; it is given up only while a write is held or an
 * interrupt wait runs.
 */
#include "platform/card/Card.h"

#include "platform/base/System.h"
#include "platform/base/Time.h"
#include "platform/card/Faults.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat {

// The address of this object is the handle. Both flag sets are kept as given at the open: later
// opens are tested against them, and each request against access.
struct CardDevice {
    uint32_t access;
    uint32_t share;
};

namespace {

constexpr uint32_t kDeviceType = 0x9C42;
constexpr uint32_t kIoSpaceSize = 128;
constexpr uint32_t kMemorySpaceSize = 32768;
constexpr uint32_t kMaxMemorySpace = 1u << 20;   // what a test may give the card
constexpr uint32_t kModeRegisters = 16;
constexpr uint32_t kEepromWords = 64;
constexpr uint32_t kPciRegisters = 17;
// The wait for an interrupt is bounded whatever the caller asks.
constexpr uint32_t kMaxInterruptWaitMs = 60000;

constexpr uint32_t kAccessRead = 1;
constexpr uint32_t kAccessWrite = 2;
constexpr uint32_t kMethodBuffered = 0;
constexpr uint32_t kMethodInDirect = 1;
constexpr uint32_t kMethodOutDirect = 2;

// Two strings in one array: the inner NUL ends the first, and sizeof covers both with their
// terminators.
const char kVersionText[] = "KRD7000 emulated card driver\0Version 1.00";

constexpr uint16_t kDefaultEeprom[kEepromWords] = {
    0x0000, 0x0001, 0x0680, 0x2EC1, 0x1040, 0x0100, 0xFFFD, 0x0000, 0x0000, 0x0000, 0x8000, 0xFFFF, 0x0000,
    0x0000, 0x0000, 0x0800, 0x0004, 0x0004, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

// Identity words from the EEPROM image; the base addresses say a 32 KiB
// memory window and a 128-byte I/O window.
constexpr uint32_t kPciDefault[kPciRegisters] = {
    0x00010000, 0x02800000, 0x06800000, 0x00000000, 0xFEBF8000, 0x0000E001, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x0000010B, 0};

// Operations of the access keys, in key order (op field of key = op * 16 + width * 2 + space).
enum Op : uint32_t { OP_WRITE, OP_BIS, OP_BIC, OP_INC, OP_DEC, OP_COM, OP_NEG, OP_SHL, OP_SHR, OP_ASR, OP_ROL, OP_ROR };
// The driver's function order of the other operations.
constexpr Op kOtherOps[9] = {OP_INC, OP_DEC, OP_COM, OP_NEG, OP_SHL, OP_SHR, OP_ROL, OP_ROR, OP_ASR};

// State of the one card, used under lock. Request and word counters only grow, so faults are
// stored as absolute numbers taken from the counter when they are set.
struct Card {
    std::mutex lock;
    // Signalled when hold may have ended; writeSram waits on it.
    std::condition_variable released;
    std::vector<CardDevice*> handles;
    // Open exactly while handles is not empty; the file lock lives and dies with it.
    int fd = -1;

    uint8_t io[kIoSpaceSize] = {};
    uint32_t modeIo[kModeRegisters] = {};
    uint32_t modeMemory[kModeRegisters] = {};
    uint16_t eeprom[kEepromWords] = {};
    uint32_t pci[kPciRegisters] = {};
    uint32_t interruptMask = 0;
    uint32_t interruptEnabled = 0;
    uint32_t interruptWaits = 0;

    // Faults and counters.
    bool envRead = false;
    uint64_t requests = 0;
    uint64_t writeRequests = 0;
    uint64_t wordsWritten = 0;
    struct Span {
        uint64_t from, to;   // request numbers [from, to) fail
    };
    std::vector<Span> failing;
    uint64_t readRequests = 0;
    std::vector<Span> failingReads;
    uint32_t space = kMemorySpaceSize;   // bytes of SRAM the card has
    // Compared with wordsWritten; 0 means no cut is planned.
    uint64_t cutAt = 0;                  // word number after which power goes
    bool cutStops = false;               // the cut kills the process
    bool powerCut = false;
    bool hold = false;
    bool reportSize = false;             // reportedSize instead of the real size
    bool failClose = false;              // closes release the handle but report failure
    uint32_t reportedSize = 0;

    Card() { resetVolatile(); }
    // Leaves the counters, the faults and interruptWaits alone, so a caller that wants those
    // cleared does it separately.
    void resetVolatile() {
        std::memset(io, 0, sizeof io);
        std::memset(modeIo, 0, sizeof modeIo);
        std::memset(modeMemory, 0, sizeof modeMemory);
        std::memcpy(eeprom, kDefaultEeprom, sizeof eeprom);
        std::memcpy(pci, kPciDefault, sizeof pci);
        interruptMask = interruptEnabled = 0;
    }
};

Card& theCard() {
    static Card c;
    return c;
}

uint32_t rd32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void wr32(void* p, uint32_t v) { std::memcpy(p, &v, 4); }

// A decimal of 1 to 10^12 filling [p, end).
bool faultNumber(const char* p, const char* end, uint64_t* out) {
    if (p >= end) return false;
    uint64_t k = 0;
    for (; p < end; ++p) {
        // The bound is tested before the multiplication, which keeps k far from 64-bit overflow
        // however many digits follow.
        if (*p < '0' || *p > '9' || k >= 1000000000000ull) return false;
        k = k * 10 + static_cast<uint64_t>(*p - '0');
    }
    *out = k;
    // Zero is refused because requests are numbered from 1; an item such as "fail:0" is thereby
    // ignored.
    return k != 0;
}

// "fail:K" (the K-th write request fails), "fail:K:N" (it and the N - 1
// after it fail: N failures in a row of one word's write) and "stop:K",
// comma-separated, every item honoured; anything else is ignored.
void readFaultSetting(Card& c) {
    // Set before the look-up, so an absent setting is not looked for again either.
    c.envRead = true;
    const char* v = getSetting("QD7_CARD_FAULT");
    if (!v) return;
    const char* p = v;
    while (*p) {
        const char* item = p;
        const char* end = std::strchr(item, ',');
        if (!end) end = item + std::strlen(item);
        // Moves on before the item is parsed, so each continue below skips just this item and the
        // loop still ends.
        p = *end ? end + 1 : end;
        const char* colon = static_cast<const char*>(std::memchr(item, ':', static_cast<size_t>(end - item)));
        if (!colon) continue;
        const char* second = static_cast<const char*>(std::memchr(colon + 1, ':', static_cast<size_t>(end - colon - 1)));
        uint64_t k = 0, n = 1;
        if (!faultNumber(colon + 1, second ? second : end, &k)) continue;
        if (second && !faultNumber(second + 1, end, &n)) continue;
        const size_t nameLen = static_cast<size_t>(colon - item);
        if (nameLen == 4 && std::memcmp(item, "fail", 4) == 0) {
            // With no requests made yet, "fail:3:2" gives the span [3, 5): requests 3 and 4 fail,
            // and 5 goes through.
            c.failing.push_back({c.writeRequests + k, c.writeRequests + k + n});
        } else if (nameLen == 4 && std::memcmp(item, "stop", 4) == 0 && !second) {
            c.cutAt = c.wordsWritten + k;
            c.cutStops = true;
        }
    }
}

bool openSramFile(Card& c) {
    char path[4096];
    if (!resolveSettingPath("QD7_CARD", "card.sram", path, sizeof path)) return false;
    const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    struct stat st;
    // One writer at a time across processes, as the device's share mode says.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // Only lengthens the file, and the added bytes read as zeros. A file already longer than the
    // space keeps its extra contents.
    if (st.st_size < static_cast<off_t>(c.space) && ftruncate(fd, c.space) != 0) {
        ::close(fd);
        return false;
    }
    c.fd = fd;
    return true;
}

// Accepts the prefix in either letter case followed by exactly one digit. The length is tested
// first, so the loop and the digit test stay inside the name.
bool nameIsDevice(const char* name, char* digit) {
    static const char kPrefix[] = "\\\\.\\KRD700";
    const size_t n = sizeof kPrefix - 1;
    if (!name || std::strlen(name) != n + 1) return false;
    for (size_t i = 0; i < n; ++i) {
        char a = name[i], b = kPrefix[i];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
        if (a != b) return false;
    }
    if (name[n] < '0' || name[n] > '9') return false;
    *digit = name[n];
    return true;
}

// ---- the memory space: the SRAM file ----

void readSram(Card& c, uint32_t addr, uint8_t* out, uint32_t n) {
    // Clearing the whole buffer first means bytes the file cannot supply come back as zeros, not
    // as whatever the caller had there.
    std::memset(out, 0, n);
    uint32_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(c.fd, out + done, n - done, static_cast<off_t>(addr + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;   // past the end of a short file: zeros
        done += static_cast<uint32_t>(r);
    }
}

// pwrite may take fewer bytes than asked or be interrupted, so this goes on until all n are
// written. A result of zero counts as failure, which keeps the loop from spinning.
bool pwriteAll(int fd, const uint8_t* p, uint32_t n, uint32_t addr) {
    uint32_t done = 0;
    while (done < n) {
        const ssize_t r = ::pwrite(fd, p + done, n - done, static_cast<off_t>(addr + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<uint32_t>(r);
    }
    return true;
}

// One write request: the faults decide first; the data then lands one
// 32-bit word (or the part of one the request covers) at a time.
bool writeSram(Card& c, std::unique_lock<std::mutex>& held, uint32_t addr, const uint8_t* data, uint32_t n) {
    if (c.powerCut) return false;
    // Counted before the failure test, so a failed request uses up its number and a retry gets the
    // next one. With the span [3, 5) a write that starts as request 3 succeeds at its second
    // retry.
    ++c.writeRequests;
    for (const Card::Span& f : c.failing)
        if (c.writeRequests >= f.from && c.writeRequests < f.to) return false;
    // The wait gives up the card's lock, which is why the caller's unique_lock is passed down:
    // holdWrites and clearFaults need that lock to end the hold.
    c.released.wait(held, [&] { return !c.hold; });
    // Tested again because another request may have set off the power cut while the lock was free.
    if (c.powerCut) return false;
    uint32_t done = 0;
    while (done < n) {
        const uint32_t at = addr + done;
        // Stops each chunk at the next multiple of 4. Seven bytes at 0x102 go out as 2, 4 and 1
        // bytes, and count as three words.
        const uint32_t chunk = std::min(n - done, 4 - (at & 3));
        if (!pwriteAll(c.fd, data + done, chunk, at)) return false;
        done += chunk;
        ++c.wordsWritten;
        if (c.cutAt && c.wordsWritten >= c.cutAt) {
            // SIGKILL cannot be caught, so no destructor or exit handler runs; the bytes already
            // passed to pwrite stay in the file.
            if (c.cutStops) ::kill(::getpid(), SIGKILL);
            c.powerCut = true;
            // A cut on the last word of a request still reports success, since all its data has
            // landed; a cut earlier leaves a torn write and reports failure.
            return done == n;
        }
    }
    return true;
}

// ---- local items ----

uint32_t widthBytes(uint32_t w) { return 1u << w; }

// Works on the low bytes * 8 bits and returns the rest as zeros, so carries and shifted-out bits
// do not leak into a wider value.
uint32_t applyOp(Op op, uint32_t old, uint32_t operand, uint32_t bytes) {
    const uint32_t bits = bytes * 8;
    // Shifting a 32-bit value by 32 is undefined in C++, so the full width gets its mask directly.
    const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
    const uint32_t v = old & mask;
    const uint32_t sign = 1u << (bits - 1);
    // The other operations are single-operand: they step, complement or
    // shift the item by one and ignore the value.
    switch (op) {
    case OP_WRITE: return operand & mask;
    case OP_BIS: return (v | operand) & mask;
    case OP_BIC: return v & ~operand & mask;
    case OP_INC: return (v + 1) & mask;
    case OP_DEC: return (v - 1) & mask;
    case OP_COM: return ~v & mask;
    case OP_NEG: return (0u - v) & mask;
    case OP_SHL: return (v << 1) & mask;
    case OP_SHR: return v >> 1;
    // Keeps the sign bit in place while shifting: the byte 0x81 becomes 0xC0, where OP_SHR gives
    // 0x40.
    case OP_ASR: return ((v >> 1) | (v & sign)) & mask;
    // The top bit comes back in at the bottom: the byte 0x81 becomes 0x03.
    case OP_ROL: return ((v << 1) | (v >> (bits - 1))) & mask;
    case OP_ROR: return ((v >> 1) | ((v & 1) << (bits - 1))) & mask;
    }
    return v;
}

bool readLocal(Card& c, bool memory, uint32_t w, uint32_t addr, uint32_t* value) {
    const uint32_t bytes = widthBytes(w);
    const uint32_t size = memory ? c.space : kIoSpaceSize;
    // Comparing with size - bytes avoids the overflow addr + bytes could have. The space is at
    // least 4 bytes, so the subtraction cannot wrap. In 32 KiB the last 16-bit item is at 0x7FFE.
    if (addr % bytes || addr > size - bytes) return false;
    uint8_t b[4] = {};
    if (memory) readSram(c, addr, b, bytes);
    else std::memcpy(b, c.io + addr, bytes);
    *value = rd32(b);
    return true;
}

// Reads the item, applies op and stores the result. A memory item goes through writeSram and so
// meets the write faults; its preliminary read is not counted as a read request.
bool operateLocal(Card& c, std::unique_lock<std::mutex>& held, bool memory, uint32_t w, Op op, uint32_t addr,
                  uint32_t operand) {
    const uint32_t bytes = widthBytes(w);
    const uint32_t size = memory ? c.space : kIoSpaceSize;
    if (addr % bytes || addr > size - bytes) return false;
    if (memory && c.powerCut) return false;
    uint32_t old = 0;
    // A plain write needs no old value, so it skips the read.
    if (op != OP_WRITE && !readLocal(c, memory, w, addr, &old)) return false;
    uint8_t b[4];
    wr32(b, applyOp(op, old, operand, bytes));
    if (memory) return writeSram(c, held, addr, b, bytes);
    std::memcpy(c.io + addr, b, bytes);
    return true;
}

// n is tested first so that space - n cannot wrap. An empty block is accepted at any address up to
// and including the end.
bool blockRange(const Card& c, uint32_t addr, uint32_t n) { return n <= c.space && addr <= c.space - n; }

// A read request of the SRAM (an item or a block) as the read faults see it.
bool readAllowed(Card& c) {
    // Counted even when the request then fails, so repeated attempts move through a failing span
    // and out of it.
    ++c.readRequests;
    for (const Card::Span& f : c.failingReads)
        if (c.readRequests >= f.from && c.readRequests < f.to) return false;
    return true;
}

void waitForInterrupt(uint32_t ms) {
    ms = std::min(ms, kMaxInterruptWaitMs);
    // The emulated card raises no interrupt: every wait runs out.
    for (uint32_t i = 0; i < ms; ++i) sleepMs(1);
}

// One decoded call. A null buffer has size 0 here, and for the block writes out is the source of
// the data, not a place for results.
struct Request {
    uint32_t function;
    const uint8_t* in;
    uint32_t inSize;
    uint8_t* out;
    uint32_t outSize;
    uint32_t returned = 0;
};

// Lists the functions whose code must carry read access; the rest must carry write access. A new
// reading function has to be added here or its requests are refused.
bool isReadFunction(uint32_t f) {
    return f == 0x800 || f == 0x801 || f == 0x803 || f == 0x804 || f == 0x805 || f == 0x806 || f == 0x80D ||
           (f >= 0x80F && f <= 0x814) || (f >= 0x85D && f <= 0x862) || f == 0x8AB || f == 0x8AD || f == 0x8B1 ||
           f == 0x8B4;
}

uint32_t methodOf(uint32_t f) {
    if (f == 0x8AB || f == 0x8AD) return kMethodInDirect;
    if (f == 0x8AC || f == 0x8AE) return kMethodOutDirect;
    return kMethodBuffered;
}

bool needIn(const Request& r, uint32_t n) { return r.in && r.inSize >= n; }
bool needOut(const Request& r, uint32_t n) { return r.out && r.outSize >= n; }

// Writes a 32-bit result and sets returned, or fails with the buffer untouched when it has no room
// for four bytes.
bool giveWord(Request& r, uint32_t v) {
    if (!needOut(r, 4)) return false;
    wr32(r.out, v);
    r.returned = 4;
    return true;
}

// The keyed local functions of one range: base is 0x80F for the first
// range and 0x85D for the second; the emulated card has one bank, which
// both ranges reach.
bool localRequest(Card& c, std::unique_lock<std::mutex>& held, Request& r, uint32_t f) {
    if (f < 0x815 - 0x80F) {   // read
        // Six read functions, a pair of I/O and memory for each width. 0x812 has offset 3, so w =
        // 1 and m = 1: a 16-bit read of the memory space.
        const uint32_t w = f / 2, m = f % 2;
        uint32_t v;
        if (!needIn(r, 4) || (m == 1 && !readAllowed(c)) || !readLocal(c, m == 1, w, rd32(r.in), &v)) return false;
        return giveWord(r, v);
    }
    // The value word is required even for operations that ignore it.
    if (!needIn(r, 8)) return false;
    const uint32_t addr = rd32(r.in), value = rd32(r.in + 4);
    if (f < 0x827 - 0x80F) {   // write, bit set, bit clear
        const uint32_t k = f - (0x815 - 0x80F);
        // Eighteen functions: three widths of three operations on two spaces. 0x81F has offset 16,
        // so k = 10, w = 1, op = 2 and m = 0: a 16-bit bit clear in I/O space.
        const uint32_t w = k / 6, op = (k % 6) / 2, m = k % 2;
        return operateLocal(c, held, m == 1, w, static_cast<Op>(op), addr, value);
    }
    const uint32_t k = f - (0x827 - 0x80F);
    // Fifty-four functions: three widths of nine operations on two spaces. 0x83B has offset 44, so
    // k = 20, w = 1, op = 1 and m = 0: a 16-bit decrement in I/O space. The last offset, 77, gives
    // op = 8, the final entry of kOtherOps.
    const uint32_t w = k / 18, op = (k % 18) / 2, m = k % 2;
    return operateLocal(c, held, m == 1, w, kOtherOps[op], addr, value);
}

bool dispatch(Card& c, std::unique_lock<std::mutex>& held, Request& r) {
    const uint32_t f = r.function;
    if (f >= 0x80F && f <= 0x85C) return localRequest(c, held, r, f - 0x80F);
    if (f >= 0x85D && f <= 0x8AA) return localRequest(c, held, r, f - 0x85D);
    switch (f) {
    case 0x800:
        if (!needOut(r, 256)) return false;
        std::memset(r.out, 0, 256);
        std::memcpy(r.out, kVersionText, sizeof kVersionText);
        r.returned = 256;
        return true;
    case 0x801: {
        if (!needIn(r, 4)) return false;
        const uint32_t off = rd32(r.in);
        // Offsets are in bytes and must be whole words; with 17 registers the last valid one is
        // 0x40.
        if (off % 4 || off / 4 >= kPciRegisters) return false;
        return giveWord(r, c.pci[off / 4]);
    }
    case 0x802: {
        if (!needIn(r, 8)) return false;
        const uint32_t off = rd32(r.in);
        if (off % 4 || off / 4 >= kPciRegisters) return false;
        // The identity and class words are read-only.
        if (off != 0 && off != 8) c.pci[off / 4] = rd32(r.in + 4);
        return true;
    }
    case 0x803: return giveWord(r, kIoSpaceSize);
    // A reported size changes this answer only; range checks go on using space.
    case 0x804: return giveWord(r, c.reportSize ? c.reportedSize : c.space);
    case 0x805:
    case 0x806: {
        if (!needIn(r, 4)) return false;
        const uint32_t off = rd32(r.in);
        if (off % 4 || off / 4 >= kModeRegisters) return false;
        return giveWord(r, (f == 0x806 ? c.modeMemory : c.modeIo)[off / 4]);
    }
    case 0x807: case 0x808: case 0x809: case 0x80A: case 0x80B: case 0x80C: {
        if (!needIn(r, 8)) return false;
        // The codes pair up as write, bit set and bit clear, I/O before memory. 0x80A is 3 past
        // the first, so op = 1 and m = 1: a bit set in a memory mode register.
        const uint32_t op = (f - 0x807) / 2, m = (f - 0x807) % 2;
        const uint32_t off = rd32(r.in), value = rd32(r.in + 4);
        if (off % 4 || off / 4 >= kModeRegisters) return false;
        uint32_t& reg = (m ? c.modeMemory : c.modeIo)[off / 4];
        reg = applyOp(static_cast<Op>(op), reg, value, 4);
        return true;
    }
    case 0x80D: {
        if (!needIn(r, 4)) return false;
        const uint32_t i = rd32(r.in);
        if (i >= kEepromWords) return false;
        return giveWord(r, c.eeprom[i]);
    }
    case 0x80E: {
        if (!needIn(r, 8)) return false;
        const uint32_t i = rd32(r.in);
        if (i >= kEepromWords) return false;
        c.eeprom[i] = static_cast<uint16_t>(rd32(r.in + 4));
        return true;
    }
    case 0x8AB:
    case 0x8AD: {
        if (!needIn(r, 4) || !r.out) return false;
        const uint32_t addr = rd32(r.in);
        // The block length is the size of the output buffer. A bad range fails before readAllowed,
        // so it takes no read number.
        if (!blockRange(c, addr, r.outSize) || !readAllowed(c)) return false;
        readSram(c, addr, r.out, r.outSize);
        r.returned = r.outSize;
        return true;
    }
    case 0x8AC:
    case 0x8AE: {
        // A null buffer is accepted only with length 0, which makes an empty write.
        if (!needIn(r, 4) || (!r.out && r.outSize)) return false;
        const uint32_t addr = rd32(r.in);
        if (!blockRange(c, addr, r.outSize)) return false;
        return writeSram(c, held, addr, r.out, r.outSize);
    }
    case 0x8AF:
    case 0x8B0: {
        // {source, destination, length}: a copy inside the memory space.
        if (!needIn(r, 12)) return false;
        const uint32_t src = rd32(r.in), dst = rd32(r.in + 4), n = rd32(r.in + 8);
        if (!blockRange(c, src, n) || !blockRange(c, dst, n)) return false;
        // The whole source is read before anything is written, so overlapping ranges copy
        // correctly.
        std::vector<uint8_t> tmp(n);
        readSram(c, src, tmp.data(), n);
        return writeSram(c, held, dst, tmp.data(), n);
    }
    case 0x8B1: {
        if (!needOut(r, 24)) return false;
        const uint32_t words[6] = {c.interruptEnabled, c.interruptMask, 0, 0, c.interruptWaits, 0};
        std::memcpy(r.out, words, 24);
        r.returned = 24;
        return true;
    }
    case 0x8B2:
        if (!needIn(r, 4)) return false;
        c.interruptMask = rd32(r.in);
        c.interruptEnabled = 1;
        return true;
    case 0x8B3:
        c.interruptEnabled = 0;
        return true;
    case 0x8B4: {
        if (!needIn(r, 4) || !needOut(r, 4)) return false;
        const uint32_t ms = rd32(r.in);
        ++c.interruptWaits;
        // The wait can last up to a minute, so the lock is dropped to let other requests and
        // closes proceed. Afterwards only r is used, not the handle.
        held.unlock();
        waitForInterrupt(ms);
        held.lock();
        return giveWord(r, 0);   // no interrupt status: the wait timed out
    }
    case 0x8B5: {
        // Resets mode registers and interrupt state only; I/O space, EEPROM, PCI registers and the
        // memory file keep their contents.
        std::memset(c.modeIo, 0, sizeof c.modeIo);
        std::memset(c.modeMemory, 0, sizeof c.modeMemory);
        c.interruptEnabled = c.interruptMask = 0;
        return true;
    }
    default: return false;
    }
}

// Looks the pointer up without dereferencing it, so null or a handle already closed and freed can
// be tested.
bool isLive(const Card& c, const CardDevice* d) {
    return d && std::find(c.handles.begin(), c.handles.end(), d) != c.handles.end();
}

} // namespace

CardDevice* openCardDevice(const char* name, uint32_t access, uint32_t share) {
    char digit = 0;
    if (!nameIsDevice(name, &digit) || digit != '0') return nullptr;
    if (!(access & (kCardGenericRead | kCardGenericWrite))) return nullptr;
    Card& c = theCard();
    std::lock_guard<std::mutex> g(c.lock);
    if (!c.envRead) readFaultSetting(c);
    for (const CardDevice* h : c.handles) {
        // Sharing must agree both ways: the new access with what each open handle shares, and each
        // handle's access with what the new open shares. A second writer is refused unless both
        // opens share writing.
        const bool clash = ((access & kCardGenericRead) && !(h->share & kCardShareRead)) ||
                           ((access & kCardGenericWrite) && !(h->share & kCardShareWrite)) ||
                           ((h->access & kCardGenericRead) && !(share & kCardShareRead)) ||
                           ((h->access & kCardGenericWrite) && !(share & kCardShareWrite));
        if (clash) return nullptr;
    }
    // Only the first handle opens and locks the file; later ones in this process use the same
    // descriptor.
    if (c.handles.empty() && !openSramFile(c)) return nullptr;
    CardDevice* d = new CardDevice{access, share};
    c.handles.push_back(d);
    return d;
}

bool closeCardDevice(CardDevice* device) {
    Card& c = theCard();
    std::lock_guard<std::mutex> g(c.lock);
    if (!isLive(c, device)) return false;
    c.handles.erase(std::find(c.handles.begin(), c.handles.end(), device));
    delete device;
    // The last close gives up the descriptor and with it the file lock, so another process can
    // then open the card.
    if (c.handles.empty() && c.fd >= 0) {
        ::close(c.fd);
        c.fd = -1;
    }
    return !c.failClose;
}

bool cardDeviceIoControl(CardDevice* device, uint32_t code, const void* in, uint32_t inSize, void* out,
                         uint32_t outSize, uint32_t* bytesReturned) {
    // Cleared before any check, so a failed request reports zero bytes.
    if (bytesReturned) *bytesReturned = 0;
    Card& c = theCard();
    std::unique_lock<std::mutex> held(c.lock);
    if (!isLive(c, device)) return false;
    // Counts requests on a live handle, including those refused below for their code or access.
    ++c.requests;
    if ((code >> 16) != kDeviceType) return false;
    // Standard Windows control code layout: method in bits 0-1, function in 2-13, access in 14-15,
    // device type above. 0x9C42600C is function 0x803, buffered, with read access.
    const uint32_t function = (code >> 2) & 0xFFF, access = (code >> 14) & 3, method = code & 3;
    if (access != (isReadFunction(function) ? kAccessRead : kAccessWrite) || method != methodOf(function))
        return false;
    if ((access & kAccessRead) && !(device->access & kCardGenericRead)) return false;
    if ((access & kAccessWrite) && !(device->access & kCardGenericWrite)) return false;
    // Placed before the dispatch, so after a power cut register requests fail as well as memory
    // ones.
    if (c.powerCut) return false;
    Request r{function, static_cast<const uint8_t*>(in), in ? inSize : 0, static_cast<uint8_t*>(out),
              out ? outSize : 0};
    const bool ok = dispatch(c, held, r);
    if (ok && bytesReturned) *bytesReturned = r.returned;
    return ok;
}

namespace card {

void failWrites(uint32_t k, uint32_t count) {
    Card& c = theCard();
    std::lock_guard<std::mutex> g(c.lock);
    c.failing.clear();
    if (k == 0 || count == 0) return;
    // After 5 requests, failWrites(2, 3) stores [7, 10): requests 7, 8 and 9 fail. A zero k or
    // count just clears the old spans.
    c.failing.push_back({c.writeRequests + k, c.writeRequests + k + count});
}

void failReads(uint32_t k, uint32_t count) {
    Card& c = theCard();
    std::lock_guard<std::mutex> g(c.lock);
    c.failingReads.clear();
    if (k == 0 || count == 0) return;
    c.failingReads.push_back({c.readRequests + k, c.readRequests + k + count});
}

bool setMemorySpaceSize(uint32_t bytes) {
    Card& c = theCard();
    std::lock_guard<std::mutex> g(c.lock);
    // The lower limit of 4 also keeps size - bytes in the item range checks from wrapping.
    if (bytes < 4 || bytes % 4 || bytes > kMaxMemorySpace) return false;
    // An open card's file grows at once; a closed one's at its next open.
    if (c.fd >= 0) {
        struct stat st;
        if (fstat(c.fd, &st) != 0) return false;
        if (st.st_size < static_cast<off_t>(bytes) && ftruncate(c.fd, bytes) != 0) return false;
    }
    // Reached only once an open file is long enough, so a failed growth leaves the old size in
    // force. A smaller size does not shorten the file.
    c.space = bytes;
    return true;
}

void cutAfterWord(uint32_t k) {
    Card& c = theCard();
    std::lock_guard<std::mutex> g(c.lock);
    c.cutAt = k ? c.wordsWritten + k : 0;
    // A cut set here takes the card's power and lets the process live, even if the environment had
    // asked for a stop.
    c.cutStops = false;
}

void holdWrites(bool hold) {
    Card& c = theCard();
    {
        std::lock_guard<std::mutex> g(c.lock);
        c.hold = hold;
    }
    // Notified after the lock is released, so a woken write need not block on it at once.
    c.released.notify_all();
}

void clearFaults() {
    Card& c = theCard();
    {
        std::lock_guard<std::mutex> g(c.lock);
        c.failing.clear();
        c.failingReads.clear();
        // The space goes back to its default, but a file that had grown keeps its length.
        c.space = kMemorySpaceSize;
        c.cutAt = 0;
        c.cutStops = false;
        c.powerCut = false;
        c.hold = false;
        c.reportSize = false;
        c.failClose = false;
    }
    // Clearing hold alone would leave a held write asleep; it has to be woken to see the change.
    c.released.notify_all();
}

void reportMemorySpaceSize(uint32_t bytes) {
    Card& c = theCard();
    std::lock_guard<std::mutex> g(c.lock);
    c.reportSize = true;
    c.reportedSize = bytes;
}

void failCloses(bool fail) {
    Card& c = theCard();
    std::lock_guard<std::mutex> g(c.lock);
    c.failClose = fail;
}

bool isPowerCut() {
    Card& c = theCard();
    std::lock_guard<std::mutex> g(c.lock);
    return c.powerCut;
}

// Includes requests failed by an injected span, but not those refused because the power was
// already gone.
uint64_t sramWriteRequests() {
    Card& c = theCard();
    std::lock_guard<std::mutex> g(c.lock);
    return c.writeRequests;
}

// A partial word at either end of a request counts as one.
uint64_t sramWordsWritten() {
    Card& c = theCard();
    std::lock_guard<std::mutex> g(c.lock);
    return c.wordsWritten;
}

uint64_t deviceRequests() {
    Card& c = theCard();
    std::lock_guard<std::mutex> g(c.lock);
    return c.requests;
}

void resetEmulatedCard() {
    // Runs before the lock is taken here, because it takes the same non-recursive mutex itself.
    // The request and word counters go on, and the environment's faults are not read again.
    clearFaults();
    Card& c = theCard();
    std::lock_guard<std::mutex> g(c.lock);
    c.resetVolatile();
    c.interruptWaits = 0;
}

} // namespace card
} // namespace plat
