/*
 * Runs the stream classes over arrays, temporary files and the clipboard, and compares returned
 * counts, positions and sizes with the bytes that really arrived. File tests create a TempFile,
 * pass its Windows-style name to KxFile or to a cached stream's setup, and check written data by
 * reading the POSIX file back after close. The classes differ on purpose in how they treat a seek
 * past the end, so each has its own expectations. The allocator test swaps a global slot and has
 * to restore it before its local probe goes away.
 */
#include "engine/core/KxAllocator.h"
#include "engine/core/KxStream.h"
#include "platform/window/Clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Counts the pieces a non-seeking stream is read in.
class PieceStream : public KxStream {
public:
    // Holds the requested sizes in call order, so a test sees the split as well as the total.
    std::vector<uint32_t> pieces;
    bool isReadable() override { return true; }
    // Reports the whole request as read and leaves the buffer alone, so the caller never meets a
    // short read.
    uint32_t read(void*, uint32_t n) override {
        pieces.push_back(n);
        return n;
    }
};

TEST(Stream, SkipSeeksOrReadsInPiecesOf1024) {
    PieceStream s;
    // Neither zero nor a negative distance may cause a read; -5 taken as unsigned would ask for
    // over four billion bytes.
    s.skip(0);
    s.skip(-5);
    EXPECT_TRUE(s.pieces.empty());
    s.skip(3000);
    EXPECT_EQ(s.pieces, (std::vector<uint32_t>{1024, 1024, 952}));
    char buf[16] = {};
    KxMemoryStream m(buf, sizeof buf, KxMemoryStream::FLAG_READ);
    // Only the final position is checked here, so it does not matter whether the stream seeks or
    // reads to get there.
    m.skip(5);
    EXPECT_EQ(m.tell(), 5u);
}

TEST(MemoryStream, GrowingStreamDoublesBeforeItFills) {
    // The object is built through the class's type information, and the test owns it until the
    // delete at the end.
    KxMemoryStream* s = static_cast<KxMemoryStream*>(KxMemoryStream::DTI.newInstance());
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isWritable());
    EXPECT_FALSE(s->isReadable());   // writable and growing only
    EXPECT_EQ(s->getSize(), 4096u);
    std::vector<unsigned char> data(4096, 0x5A);
    char ten[10] = "123456789";
    EXPECT_EQ(s->write(ten, 10), 10u);
    EXPECT_EQ(s->getSize(), 4096u);   // the buffer size, not the bytes written
    // Going back to 0 makes the next write end exactly at the buffer size: 0 + 4096 = 4096 must
    // already grow, while the 10 bytes before did not.
    s->seek(0, KxStream::ORIGIN_BEGIN);
    EXPECT_EQ(s->write(data.data(), 4096), 4096u);
    EXPECT_EQ(s->getSize(), 8192u);   // position + n reaching the size grows first
    EXPECT_EQ(std::memcmp(s->getBuffer(), data.data(), 4096), 0);
    // An explicit reserve sets the exact size asked for; doubling from 8192 would have given 32768
    // instead.
    s->reserve(20000);
    EXPECT_EQ(s->getSize(), 20000u);
    EXPECT_EQ(std::memcmp(s->getBuffer(), data.data(), 4096), 0);
    delete s;
}

TEST(MemoryStream, ReserveKeepsBytesPastThePosition) {
    KxMemoryStream s;
    std::vector<unsigned char> data(100);
    // The values 1 to 100 are distinct and never zero, so zeroed new memory cannot pass for copied
    // data.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i + 1);
    EXPECT_EQ(s.write(data.data(), 100), 100u);
    // With the position at 10, a reserve that copied only the bytes before it would lose 10 to 99.
    s.seek(10, KxStream::ORIGIN_BEGIN);
    s.reserve(10000);
    EXPECT_EQ(s.getSize(), 10000u);
    EXPECT_EQ(s.tell(), 10u);
    EXPECT_EQ(std::memcmp(s.getBuffer(), data.data(), 100), 0);
}

TEST(MemoryStream, SeekClampsToTheSize) {
    char buf[4] = {1, 2, 3, 4};
    KxMemoryStream s(buf, 4, KxMemoryStream::FLAG_READ | KxMemoryStream::FLAG_WRITE);
    // Offsets from the end (origin 2) are subtracted: 1 gives 4 - 1 = 3, 10 stops at 0, and -3
    // would reach 7 but stops at 4. The unknown origin 7 returns 0.
    struct Case {
        int32_t offset;
        uint32_t origin;
        uint32_t expect;
    } cases[] = {{10, 2, 0}, {100, 0, 4}, {1, 0, 1}, {2, 1, 3}, {5, 1, 4}, {1, 2, 3}, {-3, 2, 4}, {2, 7, 0}};
    for (const Case& c : cases) {
        // Relative cases go on from the case before, so their order matters: position 1 plus 2
        // gives 3, then 3 plus 5 is cut to 4.
        if (c.origin != 1) s.seek(0, 0);
        const uint32_t before = s.tell();
        const uint32_t got = s.seek(c.offset, c.origin);
        EXPECT_EQ(got, c.expect) << c.offset << "/" << c.origin;
        if (c.origin > 2) {
            EXPECT_EQ(s.tell(), before);
        }
    }
}

TEST(MemoryStream, FixedBufferWritesAreClampedToTheRoomLeft) {
    char buf[8] = {};
    KxMemoryStream s(buf, 8, KxMemoryStream::FLAG_WRITE);
    EXPECT_EQ(s.write("abcdef", 6), 6u);
    // Six of the eight bytes are taken, so only "gh" fits and 2 is returned; a full buffer then
    // accepts 0.
    EXPECT_EQ(s.write("ghijkl", 6), 2u);
    EXPECT_EQ(s.write("m", 1), 0u);
    EXPECT_EQ(std::string(buf, 8), "abcdefgh");
    KxMemoryStream r(buf, 8, KxMemoryStream::FLAG_READ);
    char out[20];
    EXPECT_EQ(r.read(out, 20), 8u);
    EXPECT_EQ(r.read(out, 20), 0u);
    // A length of 0 makes the stream unreadable even with the read flag set.
    KxMemoryStream empty(buf, 0, KxMemoryStream::FLAG_READ);
    EXPECT_FALSE(empty.isReadable());
}

TEST(FileStream, WithoutAFileEverythingIsNo) {
    KxFileStream s;
    EXPECT_FALSE(s.isReadable());
    EXPECT_FALSE(s.isWritable());
    EXPECT_FALSE(s.canSeek());
    EXPECT_FALSE(s.canReadAsync());
    char b[4];
    EXPECT_EQ(s.tell(), 0u);
    EXPECT_EQ(s.getSize(), 0u);
    EXPECT_EQ(s.read(b, 4), 0u);
    EXPECT_EQ(s.write(b, 4), 0u);
    EXPECT_EQ(s.seek(1, 0), 0u);
}

TEST(ClipboardStream, WritesTextAndItsZeroOnClose) {
    KxClipboardStream w;
    // The 4 given here is far below the 27 characters written, yet the write must take them all
    // and leave room for the zero.
    ASSERT_TRUE(w.openForWriting(plat::kClipboardText, 4));
    const std::string text = "property dump of many bytes";
    EXPECT_EQ(w.write(text.data(), static_cast<uint32_t>(text.size())), text.size());
    EXPECT_GE(w.getSize(), text.size() + 1);
    // The reader can open the text only after this close, which hands it over with its zero: 27 +
    // 1 = 28 bytes.
    w.close();
    KxClipboardStream r;
    ASSERT_TRUE(r.openForReading(plat::kClipboardText));
    EXPECT_EQ(r.getSize(), text.size() + 1);
    char out[64] = {};
    EXPECT_EQ(r.read(out, sizeof out), text.size() + 1);
    EXPECT_STREQ(out, text.c_str());
    r.close();
    KxClipboardStream none;
    EXPECT_FALSE(none.openForReading(99));
}

TEST(Streams, GlobalFreeReturnsBlocksToGlobal) {
    KxDefaultAllocator probe;
    KxAllocator* saved = kxGetAllocator(1);
    // The block comes straight from the probe but is freed through slot 1, so the used size
    // returns to 0 only if globalFree goes to that slot.
    kxSetAllocator(1, &probe);
    void* p = probe.alloc(100, 16);
    globalFree(p);
    globalFree(nullptr);
    EXPECT_EQ(probe.getUsedSize(), 0u);
    kxSetAllocator(1, saved);
}

} // namespace

#include "engine/core/KxFile.h"

#include <cstdio>
#include <unistd.h>

namespace {

// A temporary POSIX file named in the program's Windows form ("z:\...").
struct TempFile {
    std::string posix;
    std::string windows;
    explicit TempFile(const std::string& content) {
        // mkstemp replaces the X characters in place and creates the file, so the template must be
        // a writable array.
        char tmpl[] = "/tmp/qd7streamXXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd >= 0) {
            if (!content.empty() && ::write(fd, content.data(), content.size()) < 0) posix.clear();
            ::close(fd);
        }
        posix = tmpl;
        // For example "/tmp/a" becomes "z:\tmp\a".
        windows = "z:" + posix;
        for (char& c : windows)
            if (c == '/') c = '\\';
    }
    // Tests declare the TempFile before their streams, so it is destroyed after them.
    ~TempFile() { unlink(posix.c_str()); }
    // Uses stdio in binary mode, so the check does not depend on the classes under test.
    std::string read() const {
        std::string s;
        if (FILE* f = std::fopen(posix.c_str(), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
            std::fclose(f);
        }
        return s;
    }
};

TEST(FileStream, MapsOriginsAndCapabilitiesOntoTheFile) {
    TempFile t("0123456789");
    KxFile f;
    ASSERT_TRUE(f.open(t.windows.c_str(), 1));
    KxFileStream s(&f);
    EXPECT_TRUE(s.isReadable());
    EXPECT_FALSE(s.isWritable());
    EXPECT_TRUE(s.canSeek());
    EXPECT_FALSE(s.canReadAsync());
    EXPECT_EQ(s.getSize(), 10u);
    // Here the offset from the end is added, the opposite of KxMemoryStream, and may pass the end:
    // 10 + 3 = 13, while -3 gives 7 and leaves "789" to read.
    EXPECT_EQ(s.seek(3, KxStream::ORIGIN_END), 13u);   // the system adds the distance to the size
    EXPECT_EQ(s.seek(-3, KxStream::ORIGIN_END), 7u);
    char b[4] = {};
    EXPECT_EQ(s.read(b, 3), 3u);
    EXPECT_EQ(std::string(b), "789");
    EXPECT_EQ(s.seek(2, KxStream::ORIGIN_BEGIN), 2u);
    EXPECT_EQ(s.seek(1, KxStream::ORIGIN_CURRENT), 3u);
    EXPECT_EQ(s.seek(1, 9), 0u);
    s.close();   // closes the file and forgets it
    EXPECT_FALSE(f.isReadable());
    EXPECT_EQ(s.getFile(), nullptr);
}

TEST(FileStream, SectorModeOffersAsyncReads) {
    std::string content(10000, 0);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    TempFile t(content);
    KxFile f;
    ASSERT_TRUE(f.open(t.windows.c_str(), 5));
    KxFileStream s(&f);
    EXPECT_TRUE(s.canReadAsync());
    std::string out(6000, 0);
    s.seek(100, KxStream::ORIGIN_BEGIN);
    EXPECT_EQ(s.readAsync(out.data(), 6000), 6000u);
    // The bytes in out may be compared only after this wait, since readAsync can return its count
    // before they have arrived.
    s.waitAsync();
    EXPECT_EQ(out, content.substr(100, 6000));
}

TEST(MemoryCachedStream, WritesThroughAMovingWindow) {
    TempFile t("");
    KxMemoryCachedStream* s = static_cast<KxMemoryCachedStream*>(KxMemoryCachedStream::DTI.newInstance());
    ASSERT_NE(s, nullptr);
    s->setup(t.windows.c_str(), 16, 0);
    EXPECT_TRUE(s->isWritable());
    std::string data;
    for (int i = 0; i < 40; ++i) data += static_cast<char>('A' + i % 26);
    // With windows of 16 bytes, 40 bytes spread over three of them: 16 + 16 + 8.
    EXPECT_EQ(s->write(data.data(), 40), 40u);
    EXPECT_EQ(s->getSize(), 40u);
    EXPECT_EQ(s->tell(), 40u);
    // Position 5 lies in the first window, so the stream has to leave the third one without losing
    // what was written there.
    EXPECT_EQ(s->seek(5, KxStream::ORIGIN_BEGIN), 5u);
    char back[10] = {};
    EXPECT_EQ(s->read(back, 9), 9u);
    EXPECT_EQ(std::string(back), data.substr(5, 9));
    // The position stays at 5 + 9 = 14, whereas a KxMemoryStream would move to its end.
    EXPECT_EQ(s->seek(100, KxStream::ORIGIN_BEGIN), 14u);   // beyond the length: unchanged
    s->close();
    // Three whole windows make 48 bytes, so only the first 40 are compared.
    EXPECT_EQ(t.read().substr(0, 40), data);   // whole windows are written back
    delete s;
}

TEST(MemoryCachedStream, WindowSizeStaysWhileAWindowExists) {
    TempFile t("");
    KxMemoryCachedStream s;
    s.setup(t.windows.c_str(), 16, 0);
    std::string data;
    for (int i = 0; i < 40; ++i) data += static_cast<char>('a' + i % 26);
    EXPECT_EQ(s.write(data.data(), 40), 40u);
    s.setup(t.windows.c_str(), 64, 40);   // the 16-byte window is in use
    EXPECT_EQ(s.seek(0, KxStream::ORIGIN_BEGIN), 0u);
    std::string back(40, 0);
    EXPECT_EQ(s.read(back.data(), 40), 40u);
    EXPECT_EQ(back, data);
    // The read ended at 40, so this write appends and the length becomes 80.
    EXPECT_EQ(s.write(data.data(), 40), 40u);
    EXPECT_EQ(s.getSize(), 80u);
    s.close();
    EXPECT_EQ(t.read().substr(0, 80), data + data);
}

} // namespace
