// The medal-game layer's utilities: the resource look-up by game paths, the
// layer's file with its open-always modes, and the units without behaviour.
#include "engine/app/rArchive.h"
#include "engine/app/sResource.h"
#include "engine/core/KxPath.h"
#include "engine/core/KxStream.h"
#include "game/shell/cHvtFile.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cHvtUnitError.h"

#include "content/ArcWriter.h"
#include "tests/support/FsTestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

// Keeps its bytes; content starting "FAIL" fails the load.
class rShellBlob : public cResource {
    KX_DECLARE_CLASS(rShellBlob, cResource)
public:
    const char* getExtension() override { return "sbl"; }
    // An empty stream loads without a read, and a short read fails the load. The marker counts at
    // position 0 alone: "FAIL here" gives rfind 0 and fails, "title bytes" gives npos and loads.
    bool load(KxStream* stream) override {
        mBytes.resize(stream->getSize());
        if (!mBytes.empty() && stream->read(mBytes.data(), static_cast<uint32_t>(mBytes.size())) != mBytes.size())
            return false;
        return mBytes.rfind("FAIL", 0) != 0;
    }
    std::string mBytes;
};

} // namespace

KX_IMPLEMENT_CLASS(rShellBlob, cResource)

namespace {

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Lays out a game root in a temporary folder, makes it the working directory and runs a resource
// system on it. The look-ups under test take no resource system as an argument, so res has to be
// alive while they run.
struct Lookup : testing::Test {
    fstest::TempDir dir;
    std::unique_ptr<fstest::ScopedCwd> cwd;
    std::string savedBase;
    std::unique_ptr<sResource> res;

    void SetUp() override {
        std::filesystem::create_directories(dir.path() + "/resource");
        std::filesystem::create_directories(dir.path() + "/nativePC/QD/arch");
        // Taken before the working directory and the resource system change, so that TearDown can
        // put back what the process had and later tests start from the same base.
        savedBase = getBaseDirectoryText();
        cwd = std::make_unique<fstest::ScopedCwd>(dir.path());
        res.reset(new sResource(0x100000));
    }
    void TearDown() override {
        // The order matters: the threads stop before their system is deleted, and the system goes
        // before the working directory it was built under is left.
        res->stopThreads();
        res.reset();
        cwd.reset();
        if (!savedBase.empty()) setBaseDirectory(savedBase.c_str());
        else setBaseDirectoryText("");
    }
    // Writes the archive under nativePC and asks for it by the same name with backslashes:
    // "QD/arch/qd7_system" becomes the file nativePC/QD/arch/qd7_system.arc and the request
    // QD\arch\qd7_system. The caller owns the reference returned and must release it.
    rArchive* loadArchive(const std::string& name, const content::ArcWriter& w) {
        EXPECT_TRUE(content::writeFile(dir.path() + "/nativePC/" + name + ".arc", w.build()));
        std::string winName = name;
        for (char& c : winName)
            if (c == '/') c = '\\';
        cResource* r = res->getResource(&rArchive::DTI, winName.c_str(), sResource::FLAG_NOW);
        // A resource can come back without being loaded; its reference is given up here so that
        // callers need to test for null alone.
        if (r && !r->isLoaded()) {
            r->release();
            return nullptr;
        }
        return static_cast<rArchive*>(r);
    }
};

TEST_F(Lookup, GamePathsFindArchiveEntriesStoredWithBackslashes) {
    content::ArcWriter w;
    ASSERT_TRUE(w.add("QD\\demo\\gui\\title", &rShellBlob::DTI, bytesOf("title bytes")));
    ASSERT_TRUE(w.add("QD\\demo\\gui\\logo", &rShellBlob::DTI, bytesOf("logo")));
    rArchive* arc = loadArchive("QD/arch/qd7_system", w);
    ASSERT_NE(arc, nullptr);

    cResource* r = cHvtSysUtility::loadResource("QD/demo/gui/title", &rShellBlob::DTI);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(static_cast<rShellBlob*>(r)->mBytes, "title bytes");
    // Counted after the first look-up, so the check below compares a difference and does not
    // depend on how many references are held elsewhere.
    const int32_t refs = r->getRefCount();
    cResource* again = cHvtSysUtility::loadResource("QD/demo/gui/title", &rShellBlob::DTI);
    EXPECT_EQ(again, r);
    EXPECT_EQ(r->getRefCount(), refs + 1);   // each look-up hands the caller a reference
    again->release();
    r->release();

    // Not in any archive, another class, or nothing on disk: nothing is loaded.
    EXPECT_EQ(cHvtSysUtility::loadResource("QD/demo/gui/missing", &rShellBlob::DTI), nullptr);
    // The path exists but under rShellBlob: the class is part of what is looked up, not just the
    // name.
    EXPECT_EQ(cHvtSysUtility::loadResource("QD/demo/gui/title", &rArchive::DTI), nullptr);
    EXPECT_EQ(cHvtSysUtility::loadResource(nullptr, &rShellBlob::DTI), nullptr);
    arc->release();
}

TEST_F(Lookup, FailedPendingAndOverlongPathsGiveNull) {
    // A loose file that fails its load stays registered as failed.
    std::filesystem::create_directories(dir.path() + "/resource/QD/bad");
    // The temporary stream is destroyed at the end of this statement, which puts the bytes on disk
    // before the request below reads them.
    std::ofstream(dir.path() + "/resource/QD/bad/one.sbl") << "FAIL here";
    // A null result is accepted here as well; in both cases the look-up after it must give null.
    if (cResource* failed = res->getResource(&rShellBlob::DTI, "QD\\bad\\one", sResource::FLAG_NOW)) {
        EXPECT_TRUE(failed->isFailed());
        failed->release();
    }
    EXPECT_EQ(cHvtSysUtility::loadResource("QD/bad/one", &rShellBlob::DTI), nullptr);

    // Registered but not loaded yet.
    cResource* pending = res->getResource(&rShellBlob::DTI, "QD\\pending\\two", sResource::FLAG_REGISTER);
    ASSERT_NE(pending, nullptr);
    // Without this the null result below would prove nothing about resources still waiting for
    // their load.
    ASSERT_FALSE(pending->isLoaded());
    const int32_t refs = pending->getRefCount();
    EXPECT_EQ(cHvtSysUtility::loadResource("QD/pending/two", &rShellBlob::DTI), nullptr);
    EXPECT_EQ(pending->getRefCount(), refs);   // the look-up's reference was given back
    pending->release();

    // 1023 characters fit the look-up buffer, 1024 do not.
    const std::string fits(1023, 'a'), tooLong(1024, 'a');
    // Neither name exists, so both calls give null; the pair walks the two sides of the length
    // limit, where 1023 characters and the terminator take 1024 bytes.
    EXPECT_EQ(cHvtSysUtility::loadResource(fits.c_str(), &rShellBlob::DTI), nullptr);
    EXPECT_EQ(cHvtSysUtility::loadResource(tooLong.c_str(), &rShellBlob::DTI), nullptr);
}

TEST(Utility, TheFirstInstanceIsRegisteredAndStays) {
    // The instance is shared by the whole process, so this holds as long as no other test leaves
    // one alive.
    EXPECT_EQ(cHvtSysUtility::getInstance(), nullptr);
    {
        cHvtSysUtility first;
        EXPECT_EQ(cHvtSysUtility::getInstance(), &first);
        {
            // A second object made while the first lives must not take its place, and its
            // destructor at the end of this block must not clear the registration either.
            cHvtSysUtility second;
            EXPECT_EQ(cHvtSysUtility::getInstance(), &first);
        }
        EXPECT_EQ(cHvtSysUtility::getInstance(), &first);
    }
    EXPECT_EQ(cHvtSysUtility::getInstance(), nullptr);
}

TEST(Units, ErrorAndNetworkUnitsAreFixedAndNeverDrawn) {
    cHvtUnitError error;
    cHvtUnitNet net;
    // The casts give both elements one type, which the braced list needs for its type to be
    // deduced.
    for (cUnit* u : {static_cast<cUnit*>(&error), static_cast<cUnit*>(&net)}) {
        EXPECT_FALSE(u->mUnitFlags & cUnit::FLAG_DRAW);
        EXPECT_TRUE(u->mUnitFlags & cUnit::FLAG_FIX);
        EXPECT_EQ(u->getDrawView(), 0u);
    }
    ASSERT_NE(net.mpNetData, nullptr);
    EXPECT_EQ(net.mpNetData->getDTI(), &cHvtNetData::DTI);
}

struct HvtFile : testing::Test {
    fstest::TempDir dir;
    std::string path(const char* name) const { return dir.path() + "/" + name; }
    // Reads through a stream of its own, so it sees what reached the file and not the state of the
    // handle under test. A file that cannot be opened reads as an empty string.
    static std::string slurp(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
};

// What each mode gives on a missing and on an existing file.
TEST_F(HvtFile, ModeTable) {
    // For example, mode 2 creates a missing file and empties an existing one, while mode 9 also
    // creates but keeps the bytes and can read them. Modes 1 and 5 need the file to exist and
    // differ in sector mode.
    const struct {
        uint32_t mode;
        bool opensMissing;       // creates it
        bool keepsContents;      // an existing file's bytes stay
        bool readable, writable, sector;
    } cases[] = {
        {1, false, true, true, false, false},  {2, true, false, false, true, false},
        {3, true, false, true, true, false},   {5, false, true, true, false, true},
        {8, true, true, false, true, false},   {9, true, true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        const std::string missing = path(("missing" + std::to_string(c.mode)).c_str());
        cHvtFile f;
        EXPECT_EQ(f.open(missing.c_str(), c.mode), c.opensMissing);
        EXPECT_EQ(std::filesystem::exists(missing), c.opensMissing);
        // Also runs after the refused opens of modes 1 and 5; the same object is then used again
        // for the existing file.
        f.close();

        const std::string existing = path(("existing" + std::to_string(c.mode)).c_str());
        std::ofstream(existing) << "abc";
        ASSERT_TRUE(f.open(existing.c_str(), c.mode));
        EXPECT_EQ(f.isReadable(), c.readable);
        EXPECT_EQ(f.isWritable(), c.writable);
        EXPECT_EQ(f.isSectorMode(), c.sector);
        f.close();
        // Nothing was written through the handle, so any change to "abc" comes from the open
        // itself.
        EXPECT_EQ(slurp(existing) == "abc", c.keepsContents);
    }
    // Other modes make no handle; a name of 260 characters or more is refused.
    cHvtFile f;
    for (uint32_t mode : {0u, 4u, 6u, 7u, 10u, 17u}) EXPECT_FALSE(f.open(path("other").c_str(), mode)) << mode;
    EXPECT_FALSE(std::filesystem::exists(path("other")));
    std::string longName = dir.path() + "/";
    // Pads the whole path to exactly 260 characters: a folder prefix of 20 gets 240 letters. The
    // prefix must be shorter than 260, or the unsigned subtraction wraps.
    longName += std::string(260 - longName.size(), 'n');
    // Mode 9 creates missing files, as the table shows, so the refusal is not for want of the
    // file.
    EXPECT_FALSE(f.open(longName.c_str(), 9));
    EXPECT_FALSE(f.isOpen());
    EXPECT_FALSE(f.flush());   // closed
}

TEST_F(HvtFile, SetSizeKeepsThePositionAndFlushWritesThrough) {
    cHvtFile f;
    ASSERT_TRUE(f.open(path("grow").c_str(), 9));
    EXPECT_EQ(f.write("0123456789", 10), 10u);
    EXPECT_EQ(f.seek(4, cHvtFile::ORIGIN_BEGIN), 4u);
    // The size drops below the position, which stays at 4 and is where the next write lands.
    EXPECT_TRUE(f.setSize(0));
    EXPECT_EQ(f.getSize(), 0u);
    EXPECT_EQ(f.tell(), 4u);
    EXPECT_TRUE(f.flush());
    EXPECT_EQ(slurp(path("grow")), "");
    // Writing at 4 of an empty file fills the gap with zeros.
    EXPECT_EQ(f.write("x", 1), 1u);
    EXPECT_TRUE(f.flush());
    // The length is given because the text starts with zero bytes, at which a plain C string would
    // end: four zeros and the x make 5.
    EXPECT_EQ(slurp(path("grow")), std::string("\0\0\0\0x", 5));
    // Mode 9 opens the same file again without truncating it.
    f.close();
    ASSERT_TRUE(f.open(path("grow").c_str(), 9));
    EXPECT_EQ(f.getSize(), 5u);
}

TEST_F(HvtFile, ARefusedWriteEndsTheProgram) {
    const std::string p = path("ro");
    std::ofstream(p) << "x";
    // The block runs in a child process, whose exit code and error output are matched. Mode 1 is
    // read-only, so the write is refused; a failed open leaves with 5 instead, which cannot pass
    // for the expected 1.
    EXPECT_EXIT(
        {
            cHvtFile f;
            if (!f.open(p.c_str(), 1)) std::exit(5);
            f.write("y", 1);
        },
        testing::ExitedWithCode(1), "Failed open file\\. .*ro [0-9]+");
}

} // namespace
