/*
 * Checks the content writers in two ways: their output is compared byte for byte with fixed
 * arrays, and the files they write are loaded back through the resource system. The byte
 * comparisons catch a change of layout, while the load test shows that archives, key archives and
 * schedules work together once they are on disk. A small resource class that keeps its raw bytes
 * lets the load test compare contents directly. Firmware images are checked against size and
 * version limits and then as a written file. The load test changes the working directory and puts
 * the base directory back at the end.
 */
#include "content/ArcWriter.h"
#include "content/FirmwareImage.h"
#include "content/SdlWriter.h"
#include "engine/app/rArchive.h"
#include "engine/app/cUnit.h"
#include "engine/app/rScheduler.h"
#include "engine/app/sResource.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxPath.h"
#include "engine/core/KxPropertyNode.h"
#include "tests/support/FsTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>
#include <memory>
#include <vector>

namespace {

// Golden files from content_golden.py.
const uint8_t kArcGolden[] = {0x41, 0x52, 0x43, 0x00, 0x07, 0x00, 0x02, 0x00, 0x61, 0x5C, 0x62, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12, 0x10, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x40, 0xA8, 0x00, 0x00, 0x00, 0x63, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0D, 0xF0, 0xAD, 0x0B, 0x30, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0xA0, 0xB8, 0x00, 0x00, 0x00, 0x78, 0x9C, 0xCB, 0x48, 0xCD, 0xC9, 0xC9, 0x57, 0xC8, 0x40, 0x90, 0x00, 0x3A, 0x2E, 0x06, 0x7D, 0x78, 0x9C, 0x63, 0x60, 0x64, 0x62, 0x66, 0x61, 0x65, 0x63, 0xE7, 0xE0, 0xE4, 0xE2, 0xE6, 0xE1, 0xE5, 0xE3, 0x17, 0x10, 0x14, 0x12, 0x16, 0x11, 0x15, 0x13, 0x97, 0x90, 0x94, 0x92, 0x96, 0x91, 0x95, 0x93, 0x57, 0x50, 0x54, 0x52, 0x56, 0x51, 0x55, 0x53, 0x07, 0x00, 0x29, 0xCC, 0x03, 0x0D};
// Compared whole and including its length, so an extra padding byte fails just as a wrong value
// does.
const uint8_t kArcsGolden[] = {0x41, 0x52, 0x43, 0x53, 0x07, 0x00, 0x02, 0x00, 0xE0, 0x86, 0x66, 0xD8, 0x05, 0x0D, 0x85, 0x73, 0x61, 0xBA, 0x69, 0xC4, 0x05, 0x0D, 0x85, 0x73};
const uint8_t kSdlGolden[] = {0x53, 0x44, 0x4C, 0x00, 0x13, 0x00, 0x04, 0x00, 0x44, 0x33, 0x22, 0x11, 0x14, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x90, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01, 0x78, 0x00, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00, 0x08, 0x0C, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x0C, 0x0E, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x88, 0x00, 0x00, 0x00, 0x8C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x08, 0x00, 0x00, 0x05, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x04, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x00, 0x73, 0x63, 0x65, 0x6E, 0x65, 0x00, 0x61, 0x63, 0x74, 0x6F, 0x72, 0x00, 0x6D, 0x53, 0x70, 0x65, 0x65, 0x64, 0x46, 0x00, 0x6D, 0x4C, 0x61, 0x62, 0x65, 0x6C, 0x00, 0x68, 0x69, 0x00};

// Keeps the bytes it loads.
class rContentBlob : public cResource {
    // Declares the class data behind rContentBlob::DTI, which the tests pass to the writers to
    // mark archive entries. It needs the matching KX_IMPLEMENT_CLASS further down.
    KX_DECLARE_CLASS(rContentBlob, cResource)
public:
    const char* getExtension() override { return "cbl"; }
    bool load(KxStream* stream) override {
        // The buffer must have its full size first, because read stores straight into it. A short
        // read makes load return false, so a cut-off entry counts as a failed load and not as a
        // shorter blob.
        mBytes.resize(stream->getSize());
        return stream->read(mBytes.data(), stream->getSize()) == mBytes.size();
    }
    std::vector<uint8_t> mBytes;
};

} // namespace

// Stands at global scope, which is why the unnamed namespace is closed above and opened again
// below. The class is still found by its plain name, since members of an unnamed namespace are
// visible in the rest of the file.
KX_IMPLEMENT_CLASS(rContentBlob, cResource)

namespace {

// Copies up to the terminator and leaves it out. Text with a zero byte inside would be cut there,
// so binary data has to be built as a vector.
std::vector<uint8_t> bytes(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

// Class ids are given as plain numbers, so the expected bytes do not depend on any engine class.
// One entry is repetitive text and the other a run of distinct bytes, each with a different last
// argument.
TEST(ContentWriters, ArchivesMatchTheGoldenFile) {
    content::ArcWriter w;
    ASSERT_TRUE(w.add("a\\b", 0x12345678u, bytes("hello hello hello"), 2));
    std::vector<uint8_t> counting(40);
    for (int i = 0; i < 40; ++i) counting[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(w.add("c", 0x0BADF00Du, counting, 5));
    EXPECT_EQ(w.build(), std::vector<uint8_t>(std::begin(kArcGolden), std::end(kArcGolden)));
    // Both refusals come after build, so they cannot affect the bytes compared above. A path of 64
    // characters is too long, and 8 is refused as the last argument where 2 and 5 were taken.
    EXPECT_FALSE(w.add(std::string(64, 'p'), 1u, bytes("x")));
    EXPECT_FALSE(w.add("q", 1u, bytes("x"), 8));
}

// A key archive is given only a class and a path for each entry, never the data. The load test
// below shows such a key leading to a resource that another archive supplied.
TEST(ContentWriters, KeyArchivesMatchTheGoldenFile) {
    content::ArcsWriter w;
    w.add(&rArchive::DTI, "QD\\Main");
    w.add(&rArchive::DTI, "qd\\SUB");   // keys are case-free
    EXPECT_EQ(w.build(), std::vector<uint8_t>(std::begin(kArcsGolden), std::end(kArcsGolden)));
}

// The order of calls matters: a track must exist before its values can refer to it. addPlain
// returns 0 for the first track, and the number from addUnit is passed on as the owner of the two
// value tracks.
TEST(ContentWriters, SchedulesMatchTheGoldenFile) {
    content::SdlWriter w(0x11223344u);
    w.setLength(20, true);
    EXPECT_EQ(w.addPlain("scene"), 0u);
    const uint32_t actor = w.addUnit("actor", 0x01020304u, 11);
    // Two key pairs go with two values, one for each key. 1.5 and -2.0 are exact in binary, so
    // their stored bytes involve no rounding.
    w.addFloat("mSpeedF", actor, PT_F32, {{0, 3}, {8, 5}}, {1.5f, -2.0f});
    w.addString("mLabel", actor, PT_STRING, {{4, 0}}, {"hi"});
    EXPECT_EQ(w.build(), std::vector<uint8_t>(std::begin(kSdlGolden), std::end(kSdlGolden)));
}

// What the writers write loads through the system's own loaders.
TEST(ContentWriters, WrittenFilesLoadThroughTheSystem) {
    fstest::TempDir dir;
    std::filesystem::create_directories(dir.path() + "/nativePC");
    // The base directory is process-wide, so its text is kept and put back after the inner block,
    // for the sake of later tests.
    const std::string savedBase = getBaseDirectoryText();
    {
        // Lives only for the inner block, so the old working directory is back before the
        // temporary folder is removed.
        fstest::ScopedCwd cwd(dir.path());
        std::unique_ptr<sResource> res(new sResource(0x100000));
        std::unique_ptr<sUnit> units(new sUnit(32, 32));
        content::ArcWriter arc;
        arc.add("w\\one", &rContentBlob::DTI, bytes("first entry"));
        // A large entry beside a tiny one, so loading is tried at both sizes.
        arc.add("w\\two", &rContentBlob::DTI, std::vector<uint8_t>(300000, 7));
        ASSERT_TRUE(arc.write(dir.path() + "/nativePC/pack.arc"));
        content::ArcsWriter keys;
        // Upper case on purpose: it must still find the entry that was added as "w\two".
        keys.add(&rContentBlob::DTI, "W\\TWO");
        ASSERT_TRUE(keys.write(dir.path() + "/nativePC/keys.arc"));
        content::SdlWriter sdl;
        sdl.setLength(5);
        sdl.addUnit("u", &cUnit::DTI, 11);
        ASSERT_TRUE(sdl.write(dir.path() + "/nativePC/scene.sdl"));
        // The same archive is loaded once with the immediate flag and once through the queue, and
        // both must give the same contents.
        for (uint32_t flags : {uint32_t(sResource::FLAG_NOW), uint32_t(sResource::FLAG_QUEUE)}) {
            cResource* a = res->getResource(&rArchive::DTI, "pack", flags);
            ASSERT_NE(a, nullptr);
            // Sleeps at least 200 microseconds a round, so a load that never finishes is given up
            // after 20 seconds or somewhat more. isDone only ends the wait; isLoaded then tells
            // whether the load worked.
            for (int i = 0; i < 100000 && !a->isDone(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(200));
            ASSERT_TRUE(a->isLoaded());
            auto* pack = static_cast<rArchive*>(a);
            ASSERT_EQ(pack->getResourceCount(), 2u);
            EXPECT_EQ(static_cast<rContentBlob*>(pack->getResourceAt(0))->mBytes, bytes("first entry"));
            EXPECT_EQ(static_cast<rContentBlob*>(pack->getResourceAt(1))->mBytes, std::vector<uint8_t>(300000, 7));
            auto* k = static_cast<rArchive*>(res->getResource(&rArchive::DTI, "keys", sResource::FLAG_NOW));
            ASSERT_NE(k, nullptr);
            // Compares pointers, not contents: the key must resolve to the very resource the pack
            // holds, not to a second copy. The pack is therefore released only after this check.
            EXPECT_EQ(k->getResourceAt(0), pack->getResourceAt(1));
            k->release();
            a->release();
        }
        auto* s = static_cast<rScheduler*>(res->getResource(&rScheduler::DTI, "scene", sResource::FLAG_NOW));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->getTrackCount(), 1u);
        // The schedule was written with a class and must come back with a pointer to that same
        // class.
        EXPECT_EQ(s->getTrack(0)->mpClass, &cUnit::DTI);
        s->release();
        // Called while both systems still exist. They are then destroyed in reverse order of
        // creation, units before resources.
        res->stopThreads();
    }
    if (!savedBase.empty()) setBaseDirectory(savedBase.c_str());
    else setBaseDirectoryText("");
}

// The firmware image: the sizes and versions the sender takes, the version
// at its offset and no ELF magic. That the sender reads it is shown by the
// sender's own tests, which send images from this writer.
TEST(ContentWriters, FirmwareImagesHaveTheSendersLayout) {
    // Exactly 22 characters, the shortest length accepted here. The case ending in \x01 is also 22
    // long, so it is refused for its control character and not for its length.
    const std::string v22 = "QD7-IOBOARD ROM Ver. 1";
    struct Case {
        size_t size;
        std::string version;
        bool ok;
    } cases[] = {
        {257, v22, true},          {65536, v22 + "234", true},   {256, v22, false},
        {65537, v22, false},       {300, v22.substr(0, 21), false}, {300, std::string(127, 'v'), true},
        {300, std::string(128, 'v'), false}, {300, "QD7-IOBOARD ROM Ver. \x01", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.version.size());
        std::vector<uint8_t> image;
        ASSERT_EQ(content::buildFirmwareImage(c.size, c.version, &image), c.ok);
        if (!c.ok) continue;
        ASSERT_EQ(image.size(), c.size);
        // The literal is split because E is a hex digit and would otherwise be read as part of the
        // \x escape.
        EXPECT_NE(std::memcmp(image.data(), "\x7f" "ELF", 4), 0);
        // Reads up to the first zero byte, so this also proves that a terminator directly follows
        // the version.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data()) + 128), c.version);
        EXPECT_EQ(image[0], 7);
        // The filler at position i is i * 131 + 7, cut to a byte, which also explains the 7 at
        // position 0. For size 300 the last position is 299: 39176 leaves 8.
        EXPECT_EQ(image[c.size - 1], uint8_t(((c.size - 1) * 131 + 7) & 0xFF));
    }
    fstest::TempDir tmp;
    ASSERT_TRUE(content::writeFirmwareImage(tmp.at("qd7io.bin"), 4096, v22));
    std::vector<uint8_t> built;
    ASSERT_TRUE(content::buildFirmwareImage(4096, v22, &built));
    // The file must equal the image built in memory, so writing adds no header and changes no
    // bytes.
    EXPECT_EQ(fstest::readBytes(tmp.at("qd7io.bin")), std::string(built.begin(), built.end()));
    // The folder "none" does not exist. The writer reports failure and does not create it.
    EXPECT_FALSE(content::writeFirmwareImage(tmp.at("none/qd7io.bin"), 4096, v22));
}

} // namespace
