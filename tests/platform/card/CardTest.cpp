// The card's driver: device objects, share modes, request decoding and the
// emulated card's faults, through the driver interface itself.
#include "platform/card/Card.h"
#include "platform/card/Faults.h"

#include "tests/support/CardFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr uint32_t kRW = plat::kCardGenericRead | plat::kCardGenericWrite;

// Packs a request number in the Windows layout: device type from bit 16, access from bit 14 (1
// reads, 2 writes here), function from bit 2 and the transfer method in the lowest two bits. For
// example code(0x814, 1) is 0x9C420000 + 0x4000 + 0x2050 = 0x9C426050. Nothing is masked, so a
// function above 0xFFF would spill into the access bits.
uint32_t code(uint32_t function, uint32_t access, uint32_t method = 0) {
    return (0x9C42u << 16) | (access << 14) | (function << 2) | method;
}

// Fixture for tests that need an open card. The device is opened for reading and writing and
// shares reading only, so a test built on it cannot open a second writer beside d. Tests that open
// devices themselves use CardFolderTest directly.
struct Card : CardFolderTest {
    plat::CardDevice* d = nullptr;
    void onCardReady() override {
        d = plat::openCardDevice("\\\\.\\KRD7000", kRW, plat::kCardShareRead);
        ASSERT_NE(d, nullptr);
    }
    // d is still null when the open in onCardReady failed, because ASSERT_NE only returns from
    // that method.
    void onLeave() override {
        if (d) plat::closeCardDevice(d);
    }
    // The input is eight bytes, the address and then the value; a write gives nothing back, so
    // there is no output buffer.
    bool write32(uint32_t addr, uint32_t value) {
        const uint32_t in[2] = {addr, value};
        return plat::cardDeviceIoControl(d, code(0x822, 2), in, 8, nullptr, 0, nullptr);
    }
    // Success also needs a reported count of exactly 4, so a request that claims success but
    // delivers less counts as a failed read.
    bool read32(uint32_t addr, uint32_t* value) {
        uint32_t got = 0;
        return plat::cardDeviceIoControl(d, code(0x814, 1), &addr, 4, value, 4, &got) && got == 4;
    }
    // The number equals code(0x8AC, 2, 2). With this direct method the data to write travels in
    // the output buffer argument and only the address is input, which is why the const has to be
    // cast away.
    bool writeBlock(uint32_t addr, const void* data, uint32_t n) {
        return plat::cardDeviceIoControl(d, 0x9C42A2B2, &addr, 4, const_cast<void*>(data), n, nullptr);
    }
};

TEST_F(CardFolderTest, DeviceNamesAndShareModes) {
    EXPECT_EQ(plat::openCardDevice("\\\\.\\KRD7001", kRW, 1), nullptr);   // no card at 1
    EXPECT_EQ(plat::openCardDevice("\\\\.\\KRD700", kRW, 1), nullptr);
    EXPECT_EQ(plat::openCardDevice("\\\\.\\KRD70000", kRW, 1), nullptr);
    EXPECT_EQ(plat::openCardDevice("KRD7000", kRW, 1), nullptr);
    EXPECT_EQ(plat::openCardDevice(nullptr, kRW, 1), nullptr);
    // The device name is matched without regard to case.
    plat::CardDevice* a = plat::openCardDevice("\\\\.\\krd7000", kRW, plat::kCardShareRead);
    ASSERT_NE(a, nullptr);
    // Shared for reading only: a second writer is refused, a reader that shares writing is let in.
    EXPECT_EQ(plat::openCardDevice("\\\\.\\KRD7000", kRW, plat::kCardShareRead), nullptr);
    // Sharing is checked both ways: this open asks only to read, which the first handle allows,
    // but it does not itself share the writing that the first handle already has.
    EXPECT_EQ(plat::openCardDevice("\\\\.\\KRD7000", plat::kCardGenericRead, plat::kCardShareRead), nullptr);
    plat::CardDevice* r = plat::openCardDevice("\\\\.\\KRD7000", plat::kCardGenericRead,
                                               plat::kCardShareRead | plat::kCardShareWrite);
    ASSERT_NE(r, nullptr);
    uint32_t size = 0;
    EXPECT_TRUE(plat::cardDeviceIoControl(r, code(0x804, 1), nullptr, 0, &size, 4, nullptr));
    EXPECT_EQ(size, 32768u);
    const uint32_t in[2] = {0, 1};
    EXPECT_FALSE(plat::cardDeviceIoControl(r, code(0x822, 2), in, 8, nullptr, 0, nullptr));   // read-only handle
    EXPECT_TRUE(plat::closeCardDevice(r));
    EXPECT_TRUE(plat::closeCardDevice(a));
    // Both calls pass a pointer that has already been closed and expect a plain false.
    EXPECT_FALSE(plat::closeCardDevice(a));   // a closed handle is no handle
    EXPECT_FALSE(plat::cardDeviceIoControl(a, code(0x804, 1), nullptr, 0, &size, 4, nullptr));
    // The new file holds the whole memory space.
    EXPECT_EQ(readFile(sramPath()).size(), 32768u);
}

TEST_F(CardFolderTest, AWriterInAnotherProcessKeepsTheCard) {
    // Another process's writer holds the file's lock; a lock on a second
    // descriptor behaves the same here.
    writeFile(sramPath(), std::string(32768, 0));
    // flock locks belong to the open file description, not to the process, so this separate open
    // conflicts with the driver's own just as a foreign process would.
    const int fd = ::open(sramPath().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(plat::openCardDevice("\\\\.\\KRD7000", kRW, plat::kCardShareRead), nullptr);
    ::close(fd);
    // The same open succeeds once closing fd has dropped the lock, which shows that the lock alone
    // caused the refusal above.
    plat::CardDevice* a = plat::openCardDevice("\\\\.\\KRD7000", kRW, plat::kCardShareRead);
    EXPECT_NE(a, nullptr);
    plat::closeCardDevice(a);
}

TEST_F(Card, RequestsOutsideTheDriversCodesAndBuffersFail) {
    uint32_t v = 0, addr = 0;
    struct Bad {
        uint32_t code;
        uint32_t inSize, outSize;
    } const bad[] = {
        {code(0x814, 1) ^ 0x00010000, 4, 4},   // another device type
        {code(0x814, 2), 4, 4},                // a read sent as a write
        {code(0x822, 1), 8, 0},                // a write sent as a read
        {code(0x814, 1, 1), 4, 4},             // wrong transfer method
        {0x9C42A2B2 & ~3u, 4, 4},              // a block write that is not direct
        {code(0x814, 1), 3, 4},                // short input
        {code(0x814, 1), 4, 3},                // short output
        {code(0x800, 1), 0, 255},              // the version needs 256 bytes
        {code(0x8B6, 2), 0, 0},                // past the last function
        {code(0x7FF, 1), 4, 4},
    };
    uint8_t big[256] = {};
    for (const Bad& b : bad) {
        SCOPED_TRACE(testing::Message() << std::hex << b.code);
        const void* in = b.inSize ? static_cast<const void*>(&addr) : nullptr;
        // The 255-byte row gets the large buffer, the smaller ones the single word, and a size of
        // zero a null pointer.
        void* out = b.outSize > 4 ? static_cast<void*>(big) : (b.outSize ? static_cast<void*>(&v) : nullptr);
        EXPECT_FALSE(plat::cardDeviceIoControl(d, b.code, in, b.inSize, out, b.outSize, nullptr));
    }
}

TEST_F(Card, FailedWritesLeaveTheFileAndCountAsRequests) {
    // The counter is compared with a starting value, since earlier requests in this process may
    // already have raised it.
    const uint64_t base = plat::card::sramWriteRequests();
    // Lets one write through and then fails two: of the four writes below, the 2nd and 3rd are
    // refused.
    plat::card::failWrites(2, 2);
    EXPECT_TRUE(write32(0, 0x11111111));
    EXPECT_FALSE(write32(4, 0x22222222));
    EXPECT_FALSE(write32(8, 0x33333333));
    EXPECT_TRUE(write32(12, 0x44444444));
    EXPECT_EQ(plat::card::sramWriteRequests(), base + 4);
    const std::string f = readFile(sramPath());
    // The length 16 is given because the expected bytes contain zeros, at which a plain C string
    // would end. Words 4 and 8 keep their old zeros.
    EXPECT_EQ(f.substr(0, 16), std::string("\x11\x11\x11\x11\0\0\0\0\0\0\0\0\x44\x44\x44\x44", 16));
}

TEST_F(Card, FailedReadsGiveNothingAndTheOthersRead) {
    ASSERT_TRUE(write32(8, 0x12345678));
    plat::card::failReads(2, 2);
    uint32_t v = 0;
    uint8_t block[16] = {};
    const uint32_t at = 0;
    // Reads 16 bytes from address 0 by the direct method; the number equals code(0x8AB, 1, 1). It
    // shares one fault count with read32, so the calls below alternate between the two.
    auto readBlock = [&] { return plat::cardDeviceIoControl(d, 0x9C4262AD, &at, 4, block, sizeof block, nullptr); };
    EXPECT_TRUE(read32(8, &v));
    EXPECT_FALSE(readBlock());   // the 2nd and 3rd reads, of either kind
    EXPECT_FALSE(read32(8, &v));
    EXPECT_TRUE(readBlock());
    // The word written at address 8 lies at offset 8 of a block that starts at 0, low byte first.
    EXPECT_EQ(std::memcmp(block + 8, "\x78\x56\x34\x12", 4), 0);
    EXPECT_TRUE(write32(12, 1));   // writes are no reads
}

TEST_F(Card, AGivenMemorySizeIsReportedAndReachable) {
    // The size changes while d is already open, and the requests that follow on the same handle
    // must see it.
    ASSERT_TRUE(plat::card::setMemorySpaceSize(65536));
    uint32_t size = 0;
    ASSERT_TRUE(plat::cardDeviceIoControl(d, code(0x804, 1), nullptr, 0, &size, 4, nullptr));
    EXPECT_EQ(size, 65536u);
    uint32_t v = 0;
    // 65532 is the last whole word of 65536 bytes; the read at 65536 below is the first address
    // outside.
    EXPECT_TRUE(write32(65532, 0xCAFEF00D));
    EXPECT_TRUE(read32(65532, &v));
    EXPECT_EQ(v, 0xCAFEF00Du);
    EXPECT_FALSE(read32(65536, &v));
    EXPECT_EQ(readFile(sramPath()).size(), 65536u);
    // Refused sizes: zero, two that are not multiples of four, and one that is a multiple but lies
    // just above 1 MiB.
    for (uint32_t bad : {0u, 3u, 4097u, (1u << 20) + 4}) EXPECT_FALSE(plat::card::setMemorySpaceSize(bad));
    // Cleared with the faults.
    plat::card::clearFaults();
    EXPECT_FALSE(read32(65532, &v));
    ASSERT_TRUE(plat::cardDeviceIoControl(d, code(0x804, 1), nullptr, 0, &size, 4, nullptr));
    EXPECT_EQ(size, 32768u);
}

TEST_F(Card, APowerCutStopsTheCardAfterTheWordItNames) {
    uint8_t block[16];
    std::memset(block, 0xAB, sizeof block);
    const uint64_t words = plat::card::sramWordsWritten();
    // The count runs across requests: the single write below uses one word, leaving two for the
    // block.
    plat::card::cutAfterWord(3);
    EXPECT_TRUE(write32(0, 0x01010101));
    // A block lands word by word: two of its words reach the file.
    EXPECT_FALSE(writeBlock(16, block, sizeof block));
    EXPECT_TRUE(plat::card::isPowerCut());
    EXPECT_EQ(plat::card::sramWordsWritten(), words + 3);
    uint32_t v = 0;
    EXPECT_FALSE(read32(0, &v));   // nothing answers without power
    EXPECT_FALSE(write32(4, 1));
    // Clearing the faults also restores the power, so the file and the card can be examined
    // afterwards.
    plat::card::clearFaults();
    std::string f = readFile(sramPath());
    EXPECT_EQ(f.substr(16, 16), std::string(8, '\xAB') + std::string(8, '\0'));
    EXPECT_EQ(f.substr(4, 4), std::string(4, '\0'));
    ASSERT_TRUE(read32(0, &v));
    EXPECT_EQ(v, 0x01010101u);
    // A block starting off a word boundary counts the partial words.
    plat::card::cutAfterWord(2);
    // Bytes 2 to 9 touch three words. The cut after two pieces lets bytes 2 to 7 land and leaves 8
    // and 9 at zero, while bytes 0 and 1 keep the 01 of the first write.
    EXPECT_FALSE(writeBlock(2, block, 8));   // words 2-3, 4-7, 8-9
    plat::card::clearFaults();
    f = readFile(sramPath());
    EXPECT_EQ(f.substr(0, 12), std::string("\x01\x01\xAB\xAB\xAB\xAB\xAB\xAB\0\0\0\0", 12));
}

TEST_F(Card, AHeldWriteWaitsUntilReleased) {
    plat::card::holdWrites(true);
    bool done = false;
    std::thread t([&] { done = write32(0, 5); });
    // Gives the thread time to reach the held write, so that the unchanged file means something.
    usleep(20000);
    EXPECT_EQ(readFile(sramPath()).substr(0, 4), std::string(4, '\0'));
    // The release must come before the join, which would otherwise wait for a thread that cannot
    // finish. Only after the join may done be read, as it is a plain bool.
    plat::card::holdWrites(false);
    t.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(readFile(sramPath()).substr(0, 4), std::string("\x05\0\0\0", 4));
}

// The faults of a child process come from QD7_CARD_FAULT.
void writeWordsInChild(const char* fault, uint32_t count, bool* ok) {
    setenv("QD7_CARD_FAULT", fault, 1);
    plat::CardDevice* d = plat::openCardDevice("\\\\.\\KRD7000", kRW, plat::kCardShareRead);
    if (!d) _exit(1);
    for (uint32_t i = 0; i < count; ++i) {
        // Word i goes to address 4 * i with a value that differs for each i and is never zero, so
        // a word that was not written stands out in a zeroed file.
        const uint32_t in[2] = {4 * i, 0x01020304u + i};
        ok[i] = plat::cardDeviceIoControl(d, code(0x822, 2), in, 8, nullptr, 0, nullptr);
    }
}

void stopChild() {
    bool ok[8];
    writeWordsInChild("stop:3", 8, ok);
    // Reached only if the fault did not kill the process, and then the parent sees an exit code
    // instead of the signal.
    _exit(2);
}

void failChild() {
    bool ok[3];
    // The unknown item and the stop without a number are ignored; only the second write fails.
    writeWordsInChild("junk,fail:2,stop:x", 3, ok);
    _exit(ok[0] && !ok[1] && ok[2] ? 0 : 3);   // no exit-time leak check of the open device
}

// Every item holds, and "fail:K:N" fails N requests in a row.
void failManyChild() {
    bool ok[8];
    // The valid items fail write 2, writes 4 and 5, and write 8. A request number of zero or a
    // count that is no number makes an item do nothing, so write 7 succeeds.
    writeWordsInChild("fail:2,junk,fail:4:2,fail:0,fail:7:x,fail:8:1", 8, ok);
    const bool want[8] = {true, false, true, false, false, true, true, false};
    // The exit code names the first wrong write: 13 means index 3, the fourth one.
    for (int i = 0; i < 8; ++i)
        if (ok[i] != want[i]) _exit(10 + i);
    _exit(0);
}

TEST_F(CardFolderTest, TheFaultSettingStopsAChildAfterItsWord) {
    writeFile(sramPath(), std::string(32768, 0));
    shareCardWithChild();
    // The child takes over the parent's card folder before it opens the device, so the parent can
    // read what was written after the kill.
    EXPECT_EXIT((useParentCard(), stopChild()), testing::KilledBySignal(SIGKILL), "");
    const std::string f = readFile(sramPath());
    // Exactly three words land, low byte first: the third is 0x01020306, stored as 06 03 02 01.
    // The next check covers the five words never reached.
    EXPECT_EQ(f.substr(0, 12), std::string("\x04\x03\x02\x01\x05\x03\x02\x01\x06\x03\x02\x01", 12));
    EXPECT_EQ(f.substr(12, 20), std::string(20, '\0'));
}

TEST_F(CardFolderTest, TheFaultSettingFailsTheWriteItNames) {
    shareCardWithChild();
    EXPECT_EXIT((useParentCard(), failChild()), testing::ExitedWithCode(0), "");
    EXPECT_EXIT((useParentCard(), failManyChild()), testing::ExitedWithCode(0), "");
}

} // namespace
