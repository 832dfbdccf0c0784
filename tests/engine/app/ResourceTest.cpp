/*
 * Tests the resource manager against real files in a temporary folder: keys, lookup, loading at
 * once or through the queue, failure, reference counting and the property types. Each
 * ResourceFolder test starts with fresh folders and a new manager, writes files into them,
 * requests resources and then checks state words, counters and table contents. The first bytes of
 * a file steer rTestBlob: FAIL, NOLD and WAIT make a load fail, make the step after it fail, or
 * hold the loading thread at a gate. Requests and key lookups hand out references, so the tests
 * release what they get. Counters, gate and base directory are process-wide, which is why the
 * fixture resets them around every test.
 */
#include "ResourceTestSupport.h"

#include "engine/app/rArchive.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxSerializer.h"
#include "platform/base/System.h"
#include "platform/base/TestClock.h"

#include "content/ArcWriter.h"

#include <cstring>
#include <set>

KX_IMPLEMENT_CLASS(rTestBlob, cResource)
KX_IMPLEMENT_CLASS(rTestNative, rTestBlob)
KX_IMPLEMENT_CLASS(rTestDefault, rTestBlob)
KX_IMPLEMENT_CLASS(rTestSecondary, rTestBlob)

std::atomic<int> rTestBlob::sLoads{0};
// The class-wide counters are atomic because the loader thread raises them while the test thread
// reads them.
std::atomic<int> rTestBlob::sOnLoaded{0};
std::atomic<bool> rTestBlob::sDefaultWorks{true};
LoadGate gLoadGate;

namespace {
// The size is checked before memcmp, so a buffer shorter than the prefix gives false and nothing
// is read past its end.
bool startsWith(const std::vector<uint8_t>& b, const char* p) {
    const size_t n = std::strlen(p);
    return b.size() >= n && std::memcmp(b.data(), p, n) == 0;
}
} // namespace

// Reads to the end of the stream and demands that the byte count equals the announced size, so a
// stream that ends early or runs on fails the load. The content is looked at only after that: WAIT
// blocks at the gate, FAIL is refused.
bool rTestBlob::load(KxStream* stream) {
    ++mLoads;
    ++sLoads;
    // An instance loaded a second time must not append to its old bytes.
    mBytes.clear();
    const uint32_t size = stream->getSize();
    uint8_t buffer[kReadSize];
    for (uint32_t n; (n = stream->read(buffer, kReadSize)) != 0;) {
        mBytes.insert(mBytes.end(), buffer, buffer + n);
        // Stops as soon as there is more than the announced size, so a stream that does not end
        // cannot grow the buffer without limit.
        if (mBytes.size() > size) return false;
    }
    // The loop ended on a read of 0; one more read must also give 0, so the end of the stream has
    // to stay the end.
    uint8_t extra;
    if (mBytes.size() != size || stream->read(&extra, 1) != 0) return false;
    // The gate comes after the last read, so a held load has all its bytes but has not yet
    // reported a result.
    if (startsWith(mBytes, "WAIT")) gLoadGate.pass();
    return !startsWith(mBytes, "FAIL");
}

// Counts the call even when it then refuses, so tests can tell a step that failed from one that
// did not run.
bool rTestBlob::onLoaded() {
    ++mOnLoaded;
    ++sOnLoaded;
    return !startsWith(mBytes, "NOLD");
}

bool rTestBlob::createDefault() {
    mBytes = bytesOf("default");
    return sDefaultWorks;
}

// Repeatable test data: the same size, seed and mode give the same bytes. The generator steps
// modulo 2^32, and the bytes come from its high bits because the low bits of such a generator
// repeat after a few steps. Compressible data uses three bits to pick one of eight letters; for
// example x = 0xA0000000 gives (10 & 7) = 2, the letter 'c'.
std::vector<uint8_t> patternBytes(size_t n, uint32_t seed, bool compressible) {
    std::vector<uint8_t> b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        b[i] = compressible ? static_cast<uint8_t>("abcdefgh"[(x >> 28) & 7]) : static_cast<uint8_t>(x >> 24);
    }
    return b;
}

// Done covers failure as well as success, so callers still check isLoaded or isFailed. Gives up
// after 100000 sleeps of 200 microseconds, at least 20 seconds. The sleeps use the real clock, so
// a manual clock in a test does not stall them.
bool waitDone(const cResource* r) {
    for (int i = 0; i < 100000; ++i) {
        if (r->isDone()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// The order matters: the folders exist and the old base directory is saved before the manager is
// built, since building it changes both the current and the base directory.
void ResourceFolder::SetUp() {
    std::filesystem::create_directories(mDir.path() + "/resource");
    std::filesystem::create_directories(mDir.path() + "/nativePC");
    mSavedBase = getBaseDirectoryText();
    mCwd = std::make_unique<fstest::ScopedCwd>(mDir.path());
    rTestBlob::sLoads = 0;
    rTestBlob::sOnLoaded = 0;
    rTestBlob::sDefaultWorks = true;
    // Opens the gate in case an earlier test ended with it closed; a WAIT file would otherwise
    // hang in this one.
    gLoadGate.release();
    makeManager();
}

void ResourceFolder::TearDown() {
    // Opened before the threads are stopped: a loader thread held inside a load could not finish,
    // and stopping would wait for it.
    gLoadGate.release();
    if (mRes) mRes->stopThreads();
    mRes.reset();
    // Takes back the processor count that a test may have forced, so that it does not leak into
    // the next one.
    plat::setProcessorCountForTest(0);
    // The old working directory returns only after the manager is gone.
    mCwd.reset();
    // The manager made the resource folder the base directory.
    if (!mSavedBase.empty()) setBaseDirectory(mSavedBase.c_str());
    else setBaseDirectoryText("");
}

void ResourceFolder::makeManager(uint32_t workSize) {
    // The old manager is destroyed in a step of its own. With reset(new ...) alone the new one
    // would be constructed while the old one still lived.
    if (mRes) mRes->stopThreads();
    mRes.reset();
    // The manager takes the current directory as its root, and then leaves it.
    std::filesystem::current_path(mDir.path());
    mRes.reset(new sResource(workSize));
}

namespace {
// Resource paths use backslashes, the host file system needs forward ones: sys\Font.blb becomes
// sys/Font.blb.
std::string slashes(std::string rel) {
    for (char& c : rel)
        if (c == '\\') c = '/';
    return rel;
}
// Creates the parent folders first, so tests can name nested paths freely. A failed assertion here
// leaves only this helper; the calling test runs on with the failure recorded.
void putFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(content::writeFile(path, bytes));
}
} // namespace

void ResourceFolder::putResource(const std::string& rel, const std::vector<uint8_t>& bytes) {
    putFile(resourcePath(slashes(rel)), bytes);
}

void ResourceFolder::putNative(const std::string& rel, const std::vector<uint8_t>& bytes) {
    putFile(nativePath(slashes(rel)), bytes);
}

namespace {

using Res = ResourceFolder;
constexpr uint32_t F_NOW = sResource::FLAG_NOW;
constexpr uint32_t F_QUEUE = sResource::FLAG_QUEUE;

// The caller owns one reference to a non-null result and must release it. A null result passes
// through the cast unchanged.
rTestBlob* getBlob(const char* path, uint32_t flags = F_NOW) {
    return static_cast<rTestBlob*>(IResource()->getResource(&rTestBlob::DTI, path, flags));
}

// Golden keys from resource_keys_golden.py.
TEST(ResourceKeys, ClassIdHighAndLowerCasedPathCrcLow) {
    // In Shift-JIS the first double-byte character has its lead byte at offset 63 and its trail
    // byte at 64, so the pair straddles a 64-byte boundary. Folding must still see the trail byte
    // as part of a pair and not as a letter.
    const std::string across = std::string(63, 'A') + "アイ" + "Xyz";
    // 40 times 3 gives 120 characters, more than the 63 that a request accepts; the key function
    // itself has no such limit.
    std::string repeated;
    for (int i = 0; i < 40; ++i) repeated += "Ab\\";
    struct Case {
        const KxDTI* type;
        const char* path;
        uint64_t key;
    } cases[] = {
        {&rTestBlob::DTI, "sys\\Font\\Gothic", 0x7FAC72F249B6D037ull},
        {&rTestBlob::DTI, "sys\\font\\gothic", 0x7FAC72F249B6D037ull},
        {&rTestNative::DTI, "sys\\font\\gothic", 0x58239C9149B6D037ull},
        {&rArchive::DTI, "QD\\Main", 0x73850D05D86686E0ull},
        {&rTestBlob::DTI, "アイ\\Abc", 0x7FAC72F269DCB047ull},   // trail bytes 'A' and 'C' are kept
        {&rTestBlob::DTI, "", 0x7FAC72F2FFFFFFFFull},
        {&rTestBlob::DTI, across.c_str(), 0x7FAC72F2044BF6F4ull},
        {&rTestBlob::DTI, repeated.c_str(), 0x7FAC72F26CB892B0ull},
    };
    // The rows read in halves: both spellings of the Gothic path give 0x49B6D037 in the low half,
    // and rTestNative changes only the high half, from 0x7FAC72F2 to 0x58239C91. An empty path
    // leaves the low half at 0xFFFFFFFF.
    for (const Case& c : cases) EXPECT_EQ(sResource::makeKey(c.type, c.path), c.key) << c.path;
    // The content side must arrive at the same key as the manager, also for an upper-case path.
    EXPECT_EQ(content::resourceKey(&rTestBlob::DTI, "SYS\\FONT\\GOTHIC"), 0x7FAC72F249B6D037ull);
}

TEST(ResourceBase, NewResourceAndStateWordFields) {
    rTestBlob r;
    EXPECT_EQ(r.mRefCount, 1);
    EXPECT_EQ(r.getQuality(), 2u);
    EXPECT_FALSE(r.isLoaded());
    EXPECT_FALSE(r.isFailed());
    // Sets all of bits 0-10 and puts tag 5 above them: 0x7FF + 0x2800 = 0x2FFF. With every lower
    // bit set, a setter that writes outside its own field shows at once.
    r.mState = 0x7FF | (5u << 11);
    KxPropertyList list;
    r.createPropertyList(&list);
    KxPropertyNode* tag = list.findByName("mTag");
    KxPropertyNode* quality = list.findByName("mQuality");
    ASSERT_TRUE(tag && quality && list.findByName("mPath") && list.findByName("mID"));
    EXPECT_EQ(tag->getU32(), 5u);
    // Tag 9 is 0x4800 once shifted, so the word becomes 0x4FFF.
    tag->setU32(9);
    EXPECT_EQ(r.mState, 0x7FFu | (9u << 11));   // bits 0-10 kept
    // Quality was 7, all three bits set; 3 must clear bit 10 and leave the rest, giving 0x4BFF.
    quality->setU32(3);
    EXPECT_EQ(r.mState, 0xFFu | (3u << 8) | (9u << 11));   // only bits 8-10 change
    EXPECT_EQ(quality->getU32(), 3u);
    EXPECT_EQ(r.getFileInfo("z:\\no\\such\\file.bin"), 0u);
}

TEST_F(Res, FileInfoOfAnExistingFile) {
    putResource("a.blb", bytesOf("x"));
    rTestBlob r;
    const std::string name = fstest::toWin(resourcePath("a.blb"));
    EXPECT_GT(r.getFileInfo(name.c_str()), 0u);
    // The native attribute must not stop a file named by its full path from being found.
    r.mAttr = cResource::ATTR_NATIVE;
    EXPECT_GT(r.getFileInfo(name.c_str()), 0u);
}

TEST_F(Res, ConstructionSetsPathsAndTheCurrentDirectory) {
    const std::string root = fstest::toWin(mDir.path());
    EXPECT_STREQ(mRes->mRootDirectory.c_str(), root.c_str());
    EXPECT_EQ(std::string(mRes->mResourcePath.c_str()), root + "\\resource");
    EXPECT_EQ(std::string(mRes->mNativePath.c_str()), root + "\\nativePC");
    // The manager moves from the root into the resource folder, so relative paths used after
    // construction start there.
    EXPECT_EQ(std::filesystem::current_path().string(), mDir.path() + "/resource");
    const sResource::TypeInfo* ti = mRes->findTypeInfo(&rTestNative::DTI);
    ASSERT_NE(ti, nullptr);
    EXPECT_STREQ(ti->mExt, "nat");
    EXPECT_EQ(ti->mAttr, cResource::ATTR_NATIVE);
    // The base class has no entry of its own in the type table; only concrete types with a file
    // extension do.
    EXPECT_EQ(mRes->findTypeInfo(&cResource::DTI), nullptr);
    ASSERT_NE(mRes->findTypeInfo(&rArchive::DTI), nullptr);
    char name[sResource::kFileNameSize];
    // rArchive is a native type, so its path goes under nativePC, while rTestBlob below goes under
    // resource.
    ASSERT_TRUE(mRes->makeFilePath(name, &rArchive::DTI, "QD\\Main"));
    EXPECT_EQ(std::string(name), root + "\\nativePC\\QD\\Main.arc");
    ASSERT_TRUE(mRes->makeFilePath(name, &rTestBlob::DTI, "a\\b"));
    EXPECT_EQ(std::string(name), root + "\\resource\\a\\b.blb");
    // A class without a type entry has no extension or folder, so no path can be made.
    EXPECT_FALSE(mRes->makeFilePath(name, &KxStream::DTI, "a"));
    EXPECT_NE(findCustomPropertyType("resource"), nullptr);
}

// The expected count is processors minus one, kept between 1 and 3: 1 gives 1, 3 gives 2, 16 gives
// 3. Only a single processor turns the background flag on.
TEST_F(Res, InflateThreadsFollowTheProcessorCount) {
    struct Case {
        uint32_t processors, threads;
        uint8_t background;
    } cases[] = {{1, 1, 1}, {2, 1, 0}, {3, 2, 0}, {4, 3, 0}, {16, 3, 0}};
    for (const Case& c : cases) {
        // Set before the manager is built, since the thread count is settled during construction.
        plat::setProcessorCountForTest(c.processors);
        makeManager();
        EXPECT_EQ(mRes->getArchiveThreadCount(), c.threads) << c.processors;
        EXPECT_EQ(mRes->mForceBackGround, c.background) << c.processors;
    }
}

TEST_F(Res, LoadNowSharesOneInstancePerClassAndPath) {
    putResource("sys\\Font.blb", bytesOf("font bytes"));
    // A decoy: the same name and extension in the resource folder with other bytes. A native class
    // must pass it over for the file in nativePC.
    putResource("sys\\Font.nat", bytesOf("native"));
    putNative("sys\\Font.nat", bytesOf("native bytes"));
    rTestBlob* a = getBlob("sys\\Font");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->mBytes, bytesOf("font bytes"));
    EXPECT_EQ(a->mSize, 10u);
    EXPECT_EQ(a->mRefCount, 1);
    EXPECT_TRUE(a->isLoaded());
    EXPECT_EQ(a->getQuality(), 2u);
    EXPECT_EQ(a->mID, sResource::makeKey(&rTestBlob::DTI, "sys\\font"));
    const uint32_t firstTag = a->getTag();
    EXPECT_GT(firstTag, 0u);
    rTestBlob* b = getBlob("SYS\\FONT");   // the same resource in another case
    EXPECT_EQ(b, a);
    EXPECT_EQ(a->mRefCount, 2);
    auto* n = static_cast<rTestNative*>(mRes->getResource(&rTestNative::DTI, "sys\\Font", F_NOW));
    ASSERT_NE(n, nullptr);
    EXPECT_NE(static_cast<cResource*>(n), static_cast<cResource*>(a));
    EXPECT_EQ(n->mBytes, bytesOf("native bytes"));   // from the native folder
    // Two instances, two loads: the request in upper case was a hit and read nothing.
    EXPECT_EQ(rTestBlob::sLoads, 2);
    EXPECT_EQ(rTestBlob::sOnLoaded, 2);
    // Look-up only: found when present, never created when not.
    cResource* c = mRes->getResource(&rTestBlob::DTI, "sys\\font", sResource::FLAG_LOOKUP);
    EXPECT_EQ(c, a);
    EXPECT_EQ(mRes->getResource(&rTestBlob::DTI, "sys\\other", sResource::FLAG_LOOKUP), nullptr);
    // The lookup by key takes a reference when it finds something, so a non-null result here would
    // also have to be released.
    EXPECT_EQ(mRes->findResourceByKey(sResource::makeKey(&rTestBlob::DTI, "sys\\other")), nullptr);
    // a, b and c are one instance with three references, so the count reaches zero only at the
    // third of these releases.
    c->release();
    b->release();
    a->release();
    n->release();
    // The last release took it out of the table; a new load counts on.
    EXPECT_EQ(mRes->findResourceByKey(sResource::makeKey(&rTestBlob::DTI, "sys\\font")), nullptr);
    a = getBlob("sys\\font", F_NOW | sResource::FLAG_KEEP);
    ASSERT_NE(a, nullptr);
    // Tags rise from load to load, so a resource loaded again can be told from its earlier
    // instance.
    EXPECT_GT(a->getTag(), firstTag);
    EXPECT_TRUE(a->mAttr & cResource::ATTR_KEPT);
    a->release();
}

TEST_F(Res, QualityFlags) {
    struct Case {
        // Without a flag the quality is 2. When several flags are set the highest wins: 0x8000
        // with 0x1000 gives 4, and 0x3000, which is 0x1000 with 0x2000, gives 1.
        uint32_t flags, quality;
    } cases[] = {{0, 2}, {0x1000, 0}, {0x2000, 1}, {0x4000, 3}, {0x8000, 4}, {0x8000 | 0x1000, 4}, {0x3000, 1}};
    putResource("q.blb", bytesOf("q"));
    for (const Case& c : cases) {
        rTestBlob* r = getBlob("q", F_NOW | c.flags);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->getQuality(), c.quality) << std::hex << c.flags;
        // The last reference goes, so the next round creates a new instance instead of finding
        // this one with its old quality.
        r->release();
    }
}

TEST_F(Res, MissingEmptyOrFailingFilesGiveNothingAndStopNothing) {
    putResource("empty.blb", {});
    putResource("bad.blb", bytesOf("FAIL"));
    putResource("noinit.blb", bytesOf("NOLD"));
    // A directory that bears the name of a resource file; opening it must count as a failed load.
    std::filesystem::create_directories(resourcePath("folder.blb"));
    for (const char* path : {"missing", "empty", "bad", "noinit", "folder", "no\\such\\dir\\x"}) {
        EXPECT_EQ(getBlob(path), nullptr) << path;
        // A failed load must also leave no entry behind, or later requests would find a broken
        // resource.
        EXPECT_EQ(mRes->getResource(&rTestBlob::DTI, path, sResource::FLAG_LOOKUP), nullptr) << path;
    }
    // Neither load nor queue: nothing.
    EXPECT_EQ(mRes->getResource(&rTestBlob::DTI, "bad", 0), nullptr);
}

TEST_F(Res, DefaultsAreBuiltOnlyWhenAskedAndOnlyWhenTheyWork) {
    auto get = [&](const char* path, uint32_t flags) {
        return static_cast<rTestBlob*>(mRes->getResource(&rTestDefault::DTI, path, flags));
    };
    // No file exists for this class, and without the default flag that is simply a failed request.
    EXPECT_EQ(get("d", F_NOW), nullptr);
    rTestBlob* d = get("d", F_NOW | sResource::FLAG_DEFAULT);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isLoaded());
    EXPECT_EQ(d->mBytes, bytesOf("default"));
    d->release();
    // Makes createDefault report failure, so the request must give null although the default bytes
    // were filled in.
    rTestBlob::sDefaultWorks = false;
    EXPECT_EQ(get("e", F_NOW | sResource::FLAG_DEFAULT), nullptr);
    // A class without a default builds none.
    EXPECT_EQ(getBlob("d", F_NOW | sResource::FLAG_DEFAULT), nullptr);
}

TEST_F(Res, PathsLongerThan63CharactersNameNoResource) {
    const std::string ok(63, 'p');
    const std::string tooLong(64, 'p');
    // Both files exist on disk, so the refusal of the longer name comes from its length and not
    // from a missing file.
    putResource(ok + ".blb", bytesOf("63"));
    putResource(tooLong + ".blb", bytesOf("64"));
    rTestBlob* r = getBlob(ok.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r->mPath), ok);
    r->release();
    // The length limit holds for loading at once, queueing and registering alike.
    for (uint32_t flags : {F_NOW, F_QUEUE, uint32_t(sResource::FLAG_REGISTER)})
        EXPECT_EQ(getBlob(tooLong.c_str(), flags), nullptr) << flags;
}

TEST_F(Res, RegisterWithoutLoading) {
    // No file named reg.blb exists: registering touches no file, and the later request finds this
    // entry, so it succeeds without a load.
    cResource* r = mRes->getResource(&rTestBlob::DTI, "reg", sResource::FLAG_REGISTER | sResource::FLAG_QUALITY4);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->isDone());
    EXPECT_EQ(r->mSize, 0u);
    EXPECT_EQ(r->getQuality(), 4u);
    EXPECT_TRUE(r->mAttr & cResource::ATTR_REGISTERED);
    cResource* again = mRes->getResource(&rTestBlob::DTI, "reg", F_NOW);   // found, not loaded
    EXPECT_EQ(again, r);
    EXPECT_EQ(r->mRefCount, 2);
    again->release();
    r->release();
}

TEST_F(Res, QueuedLoadsMatchLoadsAtOnce) {
    // 70000 bytes are more than 64 KiB and hardly compress, so the load cannot be one small read.
    const std::vector<uint8_t> bytes = patternBytes(70000, 3, false);
    putResource("big.blb", bytes);
    putNative("n.nat", bytesOf("native"));
    rTestBlob* q = getBlob("big", F_QUEUE | sResource::FLAG_CACHE | sResource::FLAG_SEQUENTIAL);
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(q->mAttr & cResource::ATTR_CACHE);
    EXPECT_TRUE(q->mAttr & cResource::ATTR_SEQUENTIAL);
    // The loader thread writes the bytes, so they may be looked at only once the resource reports
    // done.
    ASSERT_TRUE(waitDone(q));
    EXPECT_TRUE(q->isLoaded());
    EXPECT_EQ(q->mBytes, bytes);
    EXPECT_EQ(q->mSize, bytes.size());
    EXPECT_EQ(q->mOnLoaded, 1u);
    // The queue gave its reference back once it was done with it.
    for (int i = 0; i < 1000 && q->getRefCount() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(q->getRefCount(), 1);
    // Copied because the release below may destroy the instance.
    const std::vector<uint8_t> queued = q->mBytes;
    q->release();
    rTestBlob* now = getBlob("big");
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->mBytes, queued);
    // A hit, queued or not, is the same instance.
    cResource* hit = mRes->getResource(&rTestBlob::DTI, "big", F_QUEUE);
    EXPECT_EQ(hit, now);
    hit->release();
    now->release();
    auto* n = static_cast<rTestBlob*>(mRes->getResource(&rTestNative::DTI, "n", F_QUEUE));
    ASSERT_TRUE(n && waitDone(n));
    EXPECT_EQ(n->mBytes, bytesOf("native"));
    n->release();
}

TEST_F(Res, AFailedQueuedRequestIsReplacedByTheNextRequest) {
    // Unlike a load at once, a queued request for a missing file returns an instance; the failure
    // shows only later in its state.
    rTestBlob* q = getBlob("late", F_QUEUE);
    ASSERT_TRUE(q && waitDone(q));
    EXPECT_TRUE(q->isFailed());
    EXPECT_EQ(rTestBlob::sLoads, 0);   // no file, nothing read
    putResource("late.blb", bytesOf("now here"));
    // q is still held here, so its memory cannot be reused and a different pointer really means a
    // new instance.
    rTestBlob* again = getBlob("late", F_QUEUE);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, q);   // the failed entry left the table
    ASSERT_TRUE(waitDone(again));
    EXPECT_TRUE(again->isLoaded());
    q->release();
    again->release();
}

TEST_F(Res, QueuedLoadsRunWithAnInjectedClock) {
    plat::ManualClock clock;
    // Both objects are locals, so the clock is replaced only until the end of this test.
    plat::ScopedClock use(&clock);
    putResource("c.blb", bytesOf("clocked"));
    const uint64_t before = clock.monotonicNs();
    rTestBlob* q = getBlob("c", F_QUEUE);
    ASSERT_TRUE(q && waitDone(q));
    EXPECT_EQ(q->mBytes, bytesOf("clocked"));
    // Only sleeps on the manual clock move it: the loader thread polls on it.
    for (int i = 0; i < 20000 && clock.monotonicNs() == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(clock.monotonicNs(), before);
    q->release();
    // Stopped here and not left to TearDown, which runs after the local clock is destroyed while
    // the loader thread would still be polling on it.
    mRes->stopThreads();   // its 1 ms polls pass on the injected clock too
}

TEST_F(Res, AFullRequestQueueFailsTheRequest) {
    putResource("hold.blb", bytesOf("WAIT"));
    // Closed before the request is queued, or the loader thread might pass the gate before the
    // test can hold it.
    gLoadGate.close();
    rTestBlob* hold = getBlob("hold", F_QUEUE);
    ASSERT_NE(hold, nullptr);
    // Once the loader is inside the load, its request has left the queue and nothing else is taken
    // out, so the count below is exact.
    ASSERT_TRUE(gLoadGate.waitForWaiter());   // the loader thread is inside the load
    std::vector<cResource*> queued;
    for (uint32_t i = 0; i < sResource::kQueueSize; ++i) {
        // These names have no files; the requests are there only to fill the queue, and they fail
        // once the loader reaches them.
        cResource* r = getBlob(("q" + std::to_string(i)).c_str(), F_QUEUE);
        ASSERT_NE(r, nullptr) << i;
        queued.push_back(r);
    }
    EXPECT_EQ(mRes->getQueueCount(), sResource::kQueueSize);
    // The refused request must leave no entry in the table either, which the lookup after it
    // confirms.
    EXPECT_EQ(getBlob("one-more", F_QUEUE), nullptr);
    EXPECT_EQ(mRes->getResource(&rTestBlob::DTI, "one-more", sResource::FLAG_LOOKUP), nullptr);
    gLoadGate.release();
    for (cResource* r : queued) {
        ASSERT_TRUE(waitDone(r));
        EXPECT_TRUE(r->isFailed());
        r->release();
    }
    ASSERT_TRUE(waitDone(hold));
    hold->release();
}

TEST_F(Res, StoppingFailsWaitingRequestsWithoutReadingThem) {
    putResource("hold.blb", bytesOf("WAIT"));
    putResource("waiting.blb", bytesOf("never read"));
    gLoadGate.close();
    rTestBlob* hold = getBlob("hold", F_QUEUE);
    ASSERT_TRUE(hold && gLoadGate.waitForWaiter());
    rTestBlob* waiting = getBlob("waiting", F_QUEUE);
    ASSERT_NE(waiting, nullptr);
    // Stopping waits for the loader thread, which is held at the gate, so it needs a thread of its
    // own while this one opens the gate.
    std::thread stopper([&] { mRes->stopThreads(); });
    while (!mRes->isQuitting()) std::this_thread::yield();
    // Opened only after the quit flag is seen; earlier, the loader could finish the held load and
    // go on to read the waiting file.
    gLoadGate.release();
    stopper.join();
    EXPECT_TRUE(waiting->isFailed());
    // No load call at all: the request was failed while still in the queue.
    EXPECT_EQ(waiting->mLoads, 0u);
    EXPECT_TRUE(waiting->isStale());
    // Stale entries leave the table when asked for; nothing is queued any more.
    EXPECT_EQ(mRes->findResourceByKey(waiting->mID), nullptr);
    // After the threads are stopped a queued request is refused with null, since no one would
    // serve it.
    EXPECT_EQ(getBlob("other", F_QUEUE), nullptr);
    hold->release();
    waiting->release();
}

// Same path, 69 classes: keys that share one probe sequence of 68 slots.
#define PROBE_CLASS(n)                                              \
    class rProbe##n : public rTestBlob {                            \
        KX_DECLARE_CLASS(rProbe##n, rTestBlob)                      \
    };
// Pastes a tens digit with 0 to 9, so PROBE_10(1) declares rProbe10 to rProbe19.
#define PROBE_10(d) PROBE_CLASS(d##0) PROBE_CLASS(d##1) PROBE_CLASS(d##2) PROBE_CLASS(d##3) PROBE_CLASS(d##4) \
    PROBE_CLASS(d##5) PROBE_CLASS(d##6) PROBE_CLASS(d##7) PROBE_CLASS(d##8) PROBE_CLASS(d##9)
// Six tens (10 to 69) and nine single ones (70 to 78) make 69 classes, one more than the probe
// sequence has slots.
PROBE_10(1) PROBE_10(2) PROBE_10(3) PROBE_10(4) PROBE_10(5) PROBE_10(6) PROBE_CLASS(70) PROBE_CLASS(71)
    PROBE_CLASS(72) PROBE_CLASS(73) PROBE_CLASS(74) PROBE_CLASS(75) PROBE_CLASS(76) PROBE_CLASS(77) PROBE_CLASS(78)

} // namespace

// One per line: each registrar is named after its line.
KX_IMPLEMENT_CLASS(rProbe10, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe11, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe12, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe13, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe14, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe15, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe16, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe17, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe18, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe19, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe20, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe21, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe22, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe23, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe24, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe25, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe26, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe27, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe28, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe29, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe30, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe31, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe32, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe33, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe34, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe35, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe36, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe37, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe38, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe39, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe40, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe41, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe42, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe43, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe44, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe45, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe46, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe47, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe48, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe49, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe50, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe51, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe52, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe53, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe54, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe55, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe56, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe57, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe58, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe59, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe60, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe61, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe62, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe63, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe64, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe65, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe66, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe67, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe68, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe69, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe70, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe71, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe72, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe73, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe74, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe75, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe76, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe77, rTestBlob)
KX_IMPLEMENT_CLASS(rProbe78, rTestBlob)

namespace {

// The trailing comma is part of the macro, so the entries can be strung together in the array
// below.
#define PROBE_DTI(n) &rProbe##n::DTI,
#define PROBE_DTI_10(d) PROBE_DTI(d##0) PROBE_DTI(d##1) PROBE_DTI(d##2) PROBE_DTI(d##3) PROBE_DTI(d##4) \
    PROBE_DTI(d##5) PROBE_DTI(d##6) PROBE_DTI(d##7) PROBE_DTI(d##8) PROBE_DTI(d##9)
// The order is the order of registration in the test: index 0 is rProbe10, and index 68, the one
// that finds no slot, is rProbe78.
KxDTI* const kProbeTypes[] = {PROBE_DTI_10(1) PROBE_DTI_10(2) PROBE_DTI_10(3) PROBE_DTI_10(4) PROBE_DTI_10(5)
                                  PROBE_DTI_10(6) PROBE_DTI(70) PROBE_DTI(71) PROBE_DTI(72) PROBE_DTI(73) PROBE_DTI(74)
                                      PROBE_DTI(75) PROBE_DTI(76) PROBE_DTI(77) PROBE_DTI(78)};
// The test relies on index 68 being the last; a class added or dropped must fail the build here.
static_assert(sizeof kProbeTypes / sizeof kProbeTypes[0] == 69);

TEST_F(Res, AFullProbeSequenceLeavesTheResourceUnregistered) {
    std::vector<cResource*> held;
    for (KxDTI* t : kProbeTypes) {
        // Registering needs no files. The 69th request still returns an instance, even though the
        // table has no slot left for it.
        cResource* r = mRes->getResource(t, "same\\path", sResource::FLAG_REGISTER);
        ASSERT_NE(r, nullptr) << t->getName();
        held.push_back(r);
    }
    for (size_t i = 0; i < held.size(); ++i) {
        cResource* found = mRes->findResourceByKey(held[i]->mID);
        if (i < 68) {
            EXPECT_EQ(found, held[i]) << i;
            // Gives back the reference that the lookup took, so held keeps exactly one per
            // instance.
            found->release();
        } else {
            EXPECT_EQ(found, nullptr);   // its holder keeps it; nobody else finds it
        }
    }
    // A second request makes another unregistered instance.
    cResource* other = mRes->getResource(kProbeTypes[68], "same\\path", sResource::FLAG_REGISTER);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, held[68]);
    other->release();
    // Entries early in the sequence go: the later ones, whose probes passed
    // their buckets, are still found, and the freed slots take a new one.
    std::vector<uint64_t> keys;
    // Keys are copied now because the first ten instances are gone after their release and can no
    // longer be asked.
    for (cResource* r : held) keys.push_back(r->mID);
    // The first ten, indexes 0 to 9, lose their last reference and free their slots.
    for (size_t i = 0; i < 10; ++i) held[i]->release();
    for (size_t i = 0; i < 68; ++i) {
        cResource* found = mRes->findResourceByKey(keys[i]);
        if (i < 10) {
            EXPECT_EQ(found, nullptr) << i;
        } else {
            EXPECT_EQ(found, held[i]) << i;
            if (found) found->release();
        }
    }
    // The class of a released entry comes back under the same key and must be found again, which
    // shows that a freed slot is usable.
    cResource* again = mRes->getResource(kProbeTypes[0], "same\\path", sResource::FLAG_REGISTER);
    cResource* found = mRes->findResourceByKey(again->mID);
    EXPECT_EQ(found, again);
    if (found) found->release();
    again->release();
    for (size_t i = 10; i < held.size(); ++i) held[i]->release();
}

// Readers look resources up by key while the main thread queues loads for
// the loader thread and registers resources, and references go on every
// side (a reader's release may be the last).
TEST_F(Res, LookUpsRunWhileResourcesAreLoadedRegisteredAndReleased) {
    constexpr uint32_t kPaths = 32;
    struct Entry {
        std::string path;
        uint64_t key;
    };
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < kPaths; ++i) {
        const std::string path = "churn\\item" + std::to_string(i);
        putResource(path + ".blb", bytesOf(path.c_str()));
        // Each path gives two neighbouring entries, the rTestBlob key at 2i and the rTestSecondary
        // key at 2i + 1, so there are 64 in all.
        entries.push_back({path, sResource::makeKey(&rTestBlob::DTI, path.c_str())});
        entries.push_back({path, sResource::makeKey(&rTestSecondary::DTI, path.c_str())});
    }
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> wrong{0}, hits{0};
    std::vector<std::thread> readers;
    for (uint32_t t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            // A seed of its own for each reader, so that they walk the entries in different
            // orders.
            uint32_t x = t + 1;
            while (!stop.load()) {
                x = x * 1664525u + 1013904223u;
                const Entry& e = entries[(x >> 16) % entries.size()];
                cResource* r = mRes->findResourceByKey(e.key);
                // A miss is normal: the entry may not exist yet or may already have been released.
                if (!r) continue;
                hits.fetch_add(1);
                // Checked while the reader's own reference is held, so the instance cannot vanish
                // in between and its count must be at least 1.
                if (r->mID != e.key || r->getRefCount() < 1 || e.path != r->mPath) wrong.fetch_add(1);
                if ((x & 7) == 0) std::this_thread::yield();   // held a little longer
                r->release();
            }
        });
    std::vector<cResource*> window;   // a few kept, so that readers find them
    uint32_t x = 77;
    for (uint32_t round = 0; round < 300; ++round) {
        x = x * 1664525u + 1013904223u;
        // Twice a number below 32 picks an even index, so each path is reached through its first
        // entry.
        const std::string& path = entries[2 * ((x >> 16) % kPaths)].path;
        rTestBlob* queued = getBlob(path.c_str(), F_QUEUE);
        // Same path, other class: a different key, so both entries live in the table side by side.
        cResource* registered = mRes->getResource(&rTestSecondary::DTI, path.c_str(), sResource::FLAG_REGISTER);
        ASSERT_NE(queued, nullptr);
        ASSERT_NE(registered, nullptr);
        ASSERT_TRUE(waitDone(queued));
        EXPECT_TRUE(queued->isLoaded());
        EXPECT_EQ(queued->mBytes, bytesOf(path.c_str()));
        window.push_back(queued);
        window.push_back(registered);
        if (window.size() > 6) {
            window.front()->release();
            window.erase(window.begin());
        }
    }
    for (cResource* r : window) r->release();
    // The readers are stopped only after the last releases, so lookups also run against entries on
    // their way out.
    stop.store(true);
    // Joined before the final checks, because a reader may still hold the last reference to an
    // entry.
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0u);
    // Guards against an empty pass: without a single hit the count of wrong results would prove
    // nothing.
    EXPECT_GT(hits.load(), 0u);
    for (const Entry& e : entries) EXPECT_EQ(mRes->findResourceByKey(e.key), nullptr) << e.path;
}

TEST_F(Res, ResourceByFilePathFindsTheClassByExtension) {
    putResource("f\\a.blb", bytesOf("in the resource folder"));
    putNative("f\\b.nat", bytesOf("in the native folder"));
    const std::string outside = mDir.path() + "/outside.blb";
    ASSERT_TRUE(content::writeFile(outside, bytesOf("from elsewhere")));
    const std::string root = fstest::toWin(mDir.path());
    // The folder is spelled in upper case and must still be recognised as the resource folder; its
    // part and the extension are cut off, leaving f\a.
    auto* a = static_cast<rTestBlob*>(mRes->getResourceByFilePath((root + "\\RESOURCE\\f\\a.blb").c_str(), nullptr, F_NOW));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getDTI(), &rTestBlob::DTI);   // the first class, not the secondary one
    EXPECT_STREQ(a->mPath, "f\\a");
    // The same file with a class given: that class decides, and the result is an instance separate
    // from a.
    auto* s = static_cast<rTestBlob*>(
        mRes->getResourceByFilePath((root + "\\resource\\f\\a.blb").c_str(), &rTestSecondary::DTI, F_NOW));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getDTI(), &rTestSecondary::DTI);
    auto* b = static_cast<rTestBlob*>(mRes->getResourceByFilePath((root + "\\nativePC\\f\\b.nat").c_str(), nullptr, F_NOW));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getDTI(), &rTestNative::DTI);
    EXPECT_EQ(mRes->getResourceByFilePath((root + "\\nativePC\\f\\b.blb").c_str(), nullptr, F_NOW), nullptr);
    // A file outside both folders is first copied to temp under the resource folder and then
    // loaded from there, hence the path temp\outside.
    auto* c = static_cast<rTestBlob*>(mRes->getResourceByFilePath(fstest::toWin(outside).c_str(), nullptr, F_NOW));
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->mPath, "temp\\outside");
    EXPECT_EQ(c->mBytes, bytesOf("from elsewhere"));
    EXPECT_TRUE(fstest::exists(resourcePath("temp/outside.blb")));
    // A folder without a file name gives nothing.
    EXPECT_EQ(mRes->getResourceByFilePath((root + "\\resource\\").c_str(), nullptr, F_NOW), nullptr);
    // The casts give all four pointers one type, which the braced list needs.
    for (cResource* r : {static_cast<cResource*>(a), static_cast<cResource*>(s), static_cast<cResource*>(b),
                         static_cast<cResource*>(c)})
        r->release();
}

// ---- the "resource" property type ----

class ResourceHolder : public KxObject {
    // Offers one resource through each way a property can reach it: mpField by its address and
    // mpHeld by a getter and a setter. Either pointer, when set, owns one reference.
    KX_DECLARE_CLASS(ResourceHolder, KxObject)
public:
    // Gives back both references, so a test may leave the fields filled at its end.
    ~ResourceHolder() override {
        if (mpField) mpField->release();
        if (mpHeld) mpHeld->release();
    }
    void createPropertyList(KxPropertyList* list) override {
        KxPropertyNode n;
        // The property type writes straight into the field here, so it must itself release the old
        // resource and leave the new reference behind.
        n.initCustom(this, "mpField", "resource", &mpField, 0, 0);
        list->addProperty(n);
        // The unary plus turns each captureless lambda into a plain function pointer, the form an
        // accessor is stored in.
        n.initCustomAccessor(
            this, "Held", "resource",
            kxPropFn(+[](void* o, uint32_t) -> KxObject* { return static_cast<ResourceHolder*>(o)->mpHeld; }),
            kxPropFn(+[](void* o, KxObject* v, uint32_t) {
                auto* h = static_cast<ResourceHolder*>(o);
                cResource* r = kxCast<cResource>(v);
                // The new reference is taken before the old one is given back; when the same
                // resource is set again, the reverse order could destroy it in between. Null just
                // clears the field.
                if (r) r->addRef();
                if (h->mpHeld) h->mpHeld->release();
                h->mpHeld = r;
            }),
            0, nullptr, nullptr);
        list->addProperty(n);
    }
    cResource* mpField = nullptr;
    cResource* mpHeld = nullptr;
};

} // namespace

KX_IMPLEMENT_CLASS(ResourceHolder, KxObject)

namespace {

TEST_F(Res, ResourcePropertyTypeWritesClassAndPathAndLoadsOnRead) {
    putResource("p\\one.blb", bytesOf("one"));
    putResource("p\\two.blb", bytesOf("two"));
    KxCustomPropertyType* h = findCustomPropertyType("resource");
    ASSERT_NE(h, nullptr);
    ResourceHolder holder;
    KxPropertyList list;
    holder.createPropertyList(&list);
    KxPropertyNode* field = list.findByName("mpField");
    KxPropertyNode* held = list.findByName("Held");
    ASSERT_TRUE(field && held);
    // Holds names and values in turn: pairs[0] and pairs[1] are the first name and its value,
    // pairs[2] and pairs[3] the second.
    const char* pairs[2 * kCustomPairCapacity] = {};
    // An empty field still writes both pairs, with the class "null" and an empty path.
    ASSERT_EQ(h->toFields(field, pairs), 2);
    EXPECT_STREQ(pairs[0], "rtype");
    EXPECT_STREQ(pairs[1], "null");
    EXPECT_STREQ(pairs[3], "");
    const char* one[] = {"rtype", "rTestBlob", "path", "p\\one"};
    // The resource is loaded during the call, so the field can be checked straight after it.
    h->fromFields(field, one, 2);
    ASSERT_NE(holder.mpField, nullptr);
    EXPECT_EQ(holder.mpField->getRefCount(), 1);
    ASSERT_EQ(h->toFields(field, pairs), 2);
    EXPECT_STREQ(pairs[1], "rTestBlob");
    EXPECT_STREQ(pairs[3], "p\\one");
    // The binary form hands the values by position.
    cResource* first = holder.mpField;
    // A second reference keeps the first resource alive after the field lets go, so its count can
    // be seen to fall from 2 to 1.
    first->addRef();
    // The names are empty here; the values still stand at indexes 1 and 3, and that is enough to
    // read them.
    const char* two[] = {"", "rTestBlob", "", "p\\two"};
    h->fromFields(field, two, 2);
    EXPECT_STREQ(holder.mpField->mPath, "p\\two");
    EXPECT_EQ(first->getRefCount(), 1);   // the field's reference was given back
    first->release();
    // Through the accessor: the setter holds its own reference.
    h->fromFields(held, one, 2);
    ASSERT_NE(holder.mpHeld, nullptr);
    // One reference, the setter's own: the one from loading was given back after the setter
    // returned.
    EXPECT_EQ(holder.mpHeld->getRefCount(), 1);
    const char* unknown[] = {"rtype", "rNoSuchClass", "path", "p\\one"};
    // An unknown class clears the field instead of leaving the old resource in place.
    h->fromFields(field, unknown, 2);
    EXPECT_EQ(holder.mpField, nullptr);
    // This class exists but is not a resource, so it too must leave the field empty.
    const char* notResource[] = {"rtype", "KxStream", "path", "p\\one"};
    h->fromFields(field, notResource, 2);
    EXPECT_EQ(holder.mpField, nullptr);
}

TEST_F(Res, BuildArchiveLoadsEveryListedArchive) {
    putResource("top.arc.xml", bytesOf("<x/>"));
    putResource("sub\\deep\\inner.ARC.XML", bytesOf("<x/>"));
    putResource(".hidden\\skip.arc.xml", bytesOf("<x/>"));
    for (const char* name : {"top", "sub/deep/inner", ".hidden/skip"}) {
        content::ArcWriter w;
        // Each archive holds a single rTestBlob, so the load counter equals the number of archives
        // loaded.
        w.add(std::string("e\\") + name, &rTestBlob::DTI, bytesOf(name));
        std::filesystem::create_directories(std::filesystem::path(nativePath(std::string(name) + ".arc")).parent_path());
        ASSERT_TRUE(w.write(nativePath(std::string(name) + ".arc")));
    }
    // Cleared first, so the value 1 found later can only come from the event.
    mRes->mBuildComplete = 0;
    KxPropertyList list;
    mRes->createPropertyList(&list);
    KxPropertyNode* build = list.findByName("Build Archive");
    ASSERT_NE(build, nullptr);
    build->fireEvent();
    EXPECT_EQ(mRes->mBuildComplete, 1);
    EXPECT_EQ(rTestBlob::sLoads, 2);   // top and sub\deep\inner; the dot folder is skipped
}

TEST_F(Res, PropertyPageListsTheTypeTable) {
    KxPropertyList list;
    mRes->createPropertyList(&list);
    KxPropertyNode* types = list.findByName("mTypeInfo");
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->getCount(), mRes->getTypeCount());
    std::set<std::string> names;
    for (uint32_t i = 0; i < types->getCount(); ++i) {
        KxPropertyNode e = *types;
        // One property stands for the whole array; a copy of the node with its index set reaches a
        // single element.
        e.mIndex = i;
        KxObject* o = e.getObject();
        ASSERT_NE(o, nullptr);
        KxPropertyList inner;
        o->createPropertyList(&inner);
        names.insert(inner.findByName("mName")->getString());
    }
    EXPECT_TRUE(names.count("rTestBlob") && names.count("rArchive") && names.count("rProbe10"));
    EXPECT_FALSE(names.count("cResource"));
    for (const char* n : {"mAutoUpdate", "mForceBackGround", "mBuildComplete", "mRootDirectory", "mRemoteConvert"})
        EXPECT_NE(list.findByName(n), nullptr) << n;
}

TEST(ResourceRemoteInfo, SettersKeep63Characters) {
    // Built through the class descriptor, as code that knows only the class would do it; the test
    // owns the object and deletes it.
    KxObject* o = sResource::RemoteInfo::DTI.newInstance();
    auto* r = kxCast<sResource::RemoteInfo>(o);
    ASSERT_NE(r, nullptr);
    r->setPCName(std::string(100, 'n').c_str());
    // 100 characters are cut to 63, and the stored length counts the kept characters without the
    // terminator.
    EXPECT_EQ(r->mPCNameLength, 63u);
    EXPECT_EQ(std::string(r->mPCName), std::string(63, 'n'));
    r->setFolderName("share");
    EXPECT_EQ(r->mFolderNameLength, 5u);
    delete o;
}

TEST(ResourceDeathTest, AReferenceToAReleasedResourceIsFatal) {
    // The statement runs in a child process, so the manager it creates and the directories it
    // changes do not touch the test process.
    EXPECT_EXIT(
        {
            fstest::TempDir dir;
            fstest::ScopedCwd cwd(dir.path());
            sResource* m = new sResource(0x100000);
            rTestBlob r;
            r.mRefCount = 0;
            m->addRefResource(&r);
        },
        testing::ExitedWithCode(1), "Reference to a released resource");
}

} // namespace
