#include "sim/ioboard/FirmwareLoader.h"

#include "sim/ioboard/IoBoardPeer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// How this loader answers where the firmware sender's side leaves it open,
// all in one place:
// - A frame is everything up to an ETX. Loader frames begin "/i", "/v" or
//   "/s"; anything else is ignored until the start command has been
//   answered, and after it is the board's first I/O request: the loader
//   then hands the line, with that request, to the I/O protocol.
// - Every reply is "/<code>\n", one status line "F:<cmd>,<A|N>,<f3>,<f4>,
//   <f5>,<f6>\n" (numbers in lower-case hexadecimal), for "/v" a version
//   line "V:<text>\n", then "/E\n" and ETX. Lines end in a line feed alone.
//   The code is "I" for "/i" and "/v" frames and "S" for "/s"; a frame the
//   loader cannot use (a bad data line, an unknown command line) gets "N".
// - "/i" with no command line is the inquiry: F:I,A,0,0,0,0.
// - "/v": F:V,A,0,0,0,0 and the version: the text at flash offset 128 (up
//   to the first byte that is not printable ASCII, at most 128 characters)
//   once firmware is written there, else the version the loader was given.
// - "a:<hex>" sets the address that the next command line uses.
// - "x:" takes the address as the programming base: F:X,A,<addr>,0,0,0.
// - "m:" reads back the 64 KiB block at the address: F:M,A,<addr>,10000,
//   <8-bit sum of its bytes>,<number of bytes not erased (not 0xFF)>, so
//   field 6 is 0 for an erased block; outside the flash F:M,N,<addr>,0,0,0.
// - "e:" erases (to 0xFF) the 64 KiB block that holds the address:
//   F:E,A,<block>,10000,0,0; outside the flash F:E,N,<addr>,0,0,0.
// - "d:<oo>,<hex bytes>" puts up to 16 bytes into the page buffer at page
//   offset oo; a frame of data lines only answers F:D,A,<bytes held>,0,0,0.
// - "w:" programs the page buffer's filled bytes into the flash at the
//   address (a 256-byte page inside the flash; programming only clears
//   bits, as flash does) and answers F:W,A,<addr>,<bytes>,0,<sum>: the
//   8-bit sum of the flash from the page start up to the highest offset
//   filled, so a page sent again after a lost reply still sums right. The
//   page buffer then empties. Outside the flash F:W,N,<addr>,0,0,0.
// - "/s": F:S,A,0,0,0,0. It is answered as often as it comes until the
//   first I/O request arrives.
// - The flash file is written through at every erase and page write.

namespace sim {

namespace {

constexpr char kEtx = 0x03;
constexpr size_t kMaxFrame = 65536;
constexpr size_t kLongReplyBytes = 5000;

bool isLoaderFrame(const std::string& f) {
    return f.size() >= 2 && f[0] == '/' && (f[1] == 'i' || f[1] == 'v' || f[1] == 's');
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parseHex(const std::string& s, uint32_t* out) {
    if (s.empty() || s.size() > 8) return false;
    uint32_t v = 0;
    for (char c : s) {
        const int d = hexDigit(c);
        if (d < 0) return false;
        v = v * 16 + uint32_t(d);
    }
    *out = v;
    return true;
}

std::string status(char command, bool ok, uint32_t f3, uint32_t f4, uint32_t f5, uint32_t f6) {
    char line[96];
    std::snprintf(line, sizeof line, "F:%c,%c,%x,%x,%x,%x\n", command, ok ? 'A' : 'N', f3, f4, f5, f6);
    return line;
}

bool inFlash(uint32_t address) {
    return address >= FirmwareLoader::kFlashBase && address - FirmwareLoader::kFlashBase < FirmwareLoader::kFlashSize;
}

} // namespace

FirmwareLoader::~FirmwareLoader() {
    if (mFlashFd >= 0) ::close(mFlashFd);
}

bool FirmwareLoader::setup(const std::string& version, const std::string& flashFile) {
    std::lock_guard<std::mutex> l(mLock);
    mVersion = version;
    std::fill(mFlash.begin(), mFlash.end(), 0xFF);
    if (mFlashFd >= 0) ::close(mFlashFd);
    mFlashFd = -1;
    if (flashFile.empty()) return true;
    mFlashFd = ::open(flashFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (mFlashFd < 0) return false;
    struct stat st;
    if (fstat(mFlashFd, &st) == 0 && st.st_size == off_t(kFlashSize) &&
        ::pread(mFlashFd, mFlash.data(), kFlashSize, 0) == ssize_t(kFlashSize))
        return true;
    // Not a whole flash: a blank one takes its place.
    std::fill(mFlash.begin(), mFlash.end(), 0xFF);
    if (::ftruncate(mFlashFd, 0) != 0) return false;
    saveFlash(0, kFlashSize);
    return true;
}

void FirmwareLoader::saveFlash(uint32_t offset, uint32_t n) {
    if (mFlashFd < 0) return;
    uint32_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(mFlashFd, mFlash.data() + offset + done, n - done, off_t(offset + done));
        if (w <= 0) return;
        done += uint32_t(w);
    }
}

void FirmwareLoader::misbehave(LoaderFault fault, int replies, int after) {
    std::lock_guard<std::mutex> l(mLock);
    mFault = fault;
    mFaultLeft = replies;
    mFaultSkip = after;
}

void FirmwareLoader::seed(uint32_t value) {
    std::lock_guard<std::mutex> l(mLock);
    mNoise = value ? value : 1;
}

LoaderStats FirmwareLoader::stats() const {
    std::lock_guard<std::mutex> l(mLock);
    return mStats;
}

std::vector<std::string> FirmwareLoader::frames() const {
    std::lock_guard<std::mutex> l(mLock);
    return mFrames;
}

std::vector<LoaderExchange> FirmwareLoader::exchanges() const {
    std::lock_guard<std::mutex> l(mLock);
    return mExchanges;
}

std::vector<uint8_t> FirmwareLoader::flash() const {
    std::lock_guard<std::mutex> l(mLock);
    return mFlash;
}

std::string FirmwareLoader::version() const {
    std::lock_guard<std::mutex> l(mLock);
    return versionLocked();
}

std::vector<std::string> FirmwareLoader::takeEvents() {
    std::lock_guard<std::mutex> l(mLock);
    std::vector<std::string> out;
    out.swap(mEvents);
    return out;
}

std::string FirmwareLoader::versionLocked() const {
    std::string text;
    for (uint32_t i = kVersionOffset; i < kVersionOffset + 128; ++i) {
        const uint8_t c = mFlash[i];
        if (c < 0x20 || c > 0x7E) break;
        text += char(c);
    }
    return text.empty() ? mVersion : text;
}

std::string FirmwareLoader::randomBytes() {
    auto next = [this] {
        mNoise ^= mNoise << 13;
        mNoise ^= mNoise >> 17;
        mNoise ^= mNoise << 5;
        return mNoise;
    };
    const uint32_t kind = next() % 4;
    // Short and long, up to well past the sender's 4096-byte reply text.
    const size_t n = kind == 3 ? 4000 + next() % 3000 : next() % 300;
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t r = next();
        // Bytes the sender looks at come often enough to form lines.
        static const char kLike[] = "/IESF:V,\n0a\x03";
        s += (r & 3) == 0 ? kLike[(r >> 8) % (sizeof kLike - 1)] : char(r >> 16);
    }
    if (next() % 2) s += kEtx;
    return s;
}

// Called with the lock held. code: the reply code so far ('I').
std::string FirmwareLoader::handleCommands(const std::vector<std::string>& ls, char* code) {
    std::string st = status('I', true, 0, 0, 0, 0);
    for (size_t k = 1; k < ls.size(); ++k) {
        const std::string& line = ls[k];
        if (line == "/e") break;
        if (line.size() < 2 || line[1] != ':') {
            *code = 'N';
            return status('?', false, 0, 0, 0, 0);
        }
        const std::string arg = line.substr(2);
        switch (line[0]) {
        case 'a':
            if (!parseHex(arg, &mAddress)) {
                *code = 'N';
                return status('A', false, 0, 0, 0, 0);
            }
            break;
        case 'd': {
            const size_t comma = arg.find(',');
            uint32_t at = 0;
            const std::string hex = comma == std::string::npos ? "" : arg.substr(comma + 1);
            if (comma != 2 || !parseHex(arg.substr(0, 2), &at) || hex.size() % 2 || hex.size() > 32 ||
                at + hex.size() / 2 > 256) {
                *code = 'N';
                return status('D', false, 0, 0, 0, 0);
            }
            for (size_t i = 0; i < hex.size(); i += 2) {
                const int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
                if (hi < 0 || lo < 0) {
                    *code = 'N';
                    return status('D', false, 0, 0, 0, 0);
                }
                mPage[at + i / 2] = uint8_t(hi * 16 + lo);
                mFilled[at + i / 2] = true;
            }
            uint32_t held = 0;
            for (bool f : mFilled) held += f ? 1 : 0;
            st = status('D', true, held, 0, 0, 0);
            break;
        }
        case 'x':
            st = status('X', true, mAddress, 0, 0, 0);
            break;
        case 'm': {
            if (!inFlash(mAddress)) {
                st = status('M', false, mAddress, 0, 0, 0);
                break;
            }
            const uint32_t block = mAddress - (mAddress - kFlashBase) % kFlashSize;
            uint32_t sum = 0, used = 0;
            for (uint32_t i = 0; i < kFlashSize; ++i) {
                sum += mFlash[i];
                used += mFlash[i] != 0xFF ? 1 : 0;
            }
            st = status('M', true, block, kFlashSize, sum & 0xFF, used);
            break;
        }
        case 'e': {
            if (!inFlash(mAddress)) {
                st = status('E', false, mAddress, 0, 0, 0);
                break;
            }
            const bool keep = mFaultLeft > 0 && mFaultSkip == 0 && mFault == LoaderFault::Unerasable;
            if (!keep) {
                std::fill(mFlash.begin(), mFlash.end(), 0xFF);
                saveFlash(0, kFlashSize);
            }
            ++mStats.erases;
            mEvents.push_back(keep ? "loader: erase acknowledged, flash kept (fault)" : "loader: flash 60000-6ffff erased");
            st = status('E', true, kFlashBase, kFlashSize, 0, 0);
            break;
        }
        case 'w': {
            if (!inFlash(mAddress) || (mAddress - kFlashBase) % 256) {
                st = status('W', false, mAddress, 0, 0, 0);
                break;
            }
            const uint32_t page = mAddress - kFlashBase;
            uint32_t count = 0, highest = 0;
            for (uint32_t i = 0; i < 256; ++i) {
                if (!mFilled[i]) continue;
                mFlash[page + i] &= mPage[i];
                ++count;
                highest = i + 1;
            }
            uint32_t sum = 0;
            for (uint32_t i = 0; i < highest; ++i) sum += mFlash[page + i];
            if (mFaultLeft > 0 && mFaultSkip == 0 && mFault == LoaderFault::WrongSum) ++sum;
            saveFlash(page, 256);
            std::fill(std::begin(mFilled), std::end(mFilled), false);
            std::fill(std::begin(mPage), std::end(mPage), 0xFF);
            ++mStats.pagesWritten;
            st = status('W', true, mAddress, count, 0, sum & 0xFF);
            break;
        }
        default:
            *code = 'N';
            return status(line[0], false, 0, 0, 0, 0);
        }
    }
    return st;
}

// Called with the lock held.
std::string FirmwareLoader::answer(const std::string& frame, bool* silent) {
    *silent = false;
    const bool faulty = mFaultSkip == 0 && mFaultLeft > 0;
    const std::vector<std::string> ls = frameLines(frame);
    char code = 'I';
    std::string body;
    const char kind = frame[1];
    if (kind == 's') {
        code = 'S';
        body = status('S', true, 0, 0, 0, 0);
        ++mStats.starts;
        if (!mStats.started) {
            mEvents.push_back("loader: start (" + std::to_string(mStats.pagesWritten) + " pages written, version \"" +
                              versionLocked() + "\")");
        }
        mStats.started = true;
    } else if (kind == 'v') {
        body = status('V', true, 0, 0, 0, 0) + "V:" + versionLocked() + "\n";
    } else {
        body = handleCommands(ls, &code);
    }
    if (mFaultSkip > 0) --mFaultSkip;
    else if (mFaultLeft > 0) --mFaultLeft;
    // Appended, not a literal plus a temporary: GCC 12 warns of an overlap
    // there (-Wrestrict) that cannot happen.
    std::string reply(1, '/');
    reply += code;
    reply += '\n';
    reply += body;
    reply += "/E\n";
    reply += kEtx;
    if (!faulty) return reply;
    ++mStats.misbehaved;
    switch (mFault) {
    case LoaderFault::Silence: *silent = true; return std::string();
    case LoaderFault::NoEtx: reply.pop_back(); return reply;
    case LoaderFault::WrongCode: reply[1] = code == 'S' ? 'I' : 'S'; return reply;
    case LoaderFault::LongReply: {
        std::string junk;
        while (junk.size() < kLongReplyBytes) junk += "#" + std::string(62, 'x') + "\n";
        return junk + reply;
    }
    case LoaderFault::NulPadded: return std::string(kLongReplyBytes + 1000, '\0') + reply;
    case LoaderFault::Random: return randomBytes();
    case LoaderFault::WrongSum:
    case LoaderFault::Unerasable: return reply;   // applied where the command ran
    }
    return reply;
}

size_t FirmwareLoader::take(const uint8_t* bytes, size_t n, int* units) {
    const double doneAt = mBoard.lineArrived(n);
    std::string carried;
    std::vector<std::string> toSend;
    size_t frameStart = 0;
    size_t handOverAt = std::string::npos;
    std::string handOverPrefix;
    {
        std::lock_guard<std::mutex> l(mLock);
        carried = mRx;
        for (size_t i = 0; i < n; ++i) {
            ++mStats.bytesIn;
            mRx += char(bytes[i]);
            if (bytes[i] != uint8_t(kEtx)) {
                if (mRx.size() > kMaxFrame) mRx.clear();
                continue;
            }
            std::string frame;
            frame.swap(mRx);
            if (!isLoaderFrame(frame)) {
                if (mStats.started) {
                    // The board's first I/O request: the firmware runs from here on.
                    mStats.handedOver = true;
                    mEvents.push_back("loader: first I/O request, the firmware serves the line");
                    handOverAt = frameStart;
                    if (frameStart == 0) handOverPrefix = carried;
                    break;
                }
                frameStart = i + 1;
                carried.clear();
                continue;   // not for the loader
            }
            ++mStats.frames;
            mFrames.push_back(frame);
            bool silent = false;
            std::string reply = answer(frame, &silent);
            mExchanges.push_back({frame.size(), reply.size()});
            if (!silent) {
                ++mStats.replies;
                mStats.bytesOut += reply.size();
                toSend.push_back(std::move(reply));
            }
            ++*units;
            frameStart = i + 1;
            carried.clear();
        }
    }
    for (const std::string& r : toSend) {
        mBoard.waitLine(doneAt);
        mBoard.sendReply(r);
    }
    if (handOverAt == std::string::npos) return n;
    mBoard.runFirmware(handOverPrefix, units);
    return handOverAt;
}

} // namespace sim
