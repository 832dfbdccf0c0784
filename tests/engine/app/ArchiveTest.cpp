/*
 * Writes small archives to disk, loads them through the resource manager, and checks the entries,
 * reference counts and failures that result. Most tests go through the Arc fixture: writeArchive()
 * or writeBytes() puts the file down, load() requests it in one of three forms and waits until the
 * loader thread has let go, and the test releases what it got. Since an entry still in memory is
 * shared rather than loaded again, each round must release its archives before the next one means
 * anything. Tests of timing hold a thread at gLoadGate or in rTestSlowMake's constructor, and have
 * to let it go before they join or wait.
 */
#include "ResourceTestSupport.h"

#include "engine/app/cUnit.h"
#include "engine/app/rArchive.h"
#include "engine/core/KxPropertyList.h"
#include "platform/base/System.h"
#include "platform/base/TestClock.h"

#include "content/ArcWriter.h"

#include <cstring>
#include <functional>
#include <set>
#include <unistd.h>
#include <zlib.h>

namespace {

// Its construction holds the thread that makes it, once armed: the loader
// thread then stands inside the registration of an archive's entries.
class rTestSlowMake : public cResource {
    KX_DECLARE_CLASS(rTestSlowMake, cResource)
public:
    rTestSlowMake() {
        // The exchange tests and disarms in one step, so one arming holds a single construction.
        // Every other construction returns at once.
        if (!sArmed.exchange(false)) return;
        sInside = true;
        // The wait ends after 20000 sleeps of a millisecond even if sGo is never set, so a broken
        // test cannot hold the loader thread forever.
        for (int i = 0; i < 20000 && !sGo; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const char* getExtension() override { return "slw"; }
    bool load(KxStream* stream) override {
        uint8_t b[256];
        // Reads to the end of the entry and drops the bytes, so any content that inflates counts
        // as loaded.
        while (stream->read(b, sizeof b)) {
        }
        return true;
    }
    // Atomic because the test thread sets and polls these while the loader thread stands in the
    // constructor.
    static std::atomic<bool> sArmed, sInside, sGo;
};
std::atomic<bool> rTestSlowMake::sArmed{false}, rTestSlowMake::sInside{false}, rTestSlowMake::sGo{false};

// The manual clock, noting which threads slept on it and which spun.
class WatchedClock final : public plat::ClockSource {
public:
    uint64_t monotonicNs() override { return mClock.monotonicNs(); }
    int64_t wallSeconds() override { return mClock.wallSeconds(); }
    void sleepNs(uint64_t ns) override {
        // Noted before the call is passed on, so a thread is already listed while it is still
        // inside the wait.
        note(mSleepers);
        mClock.sleepNs(ns);
    }
    void spinPause() override {
        note(mSpinners);
        mClock.spinPause();
    }
    // Returns a copy made under the lock, so the caller can walk it while other threads keep
    // adding themselves.
    std::set<std::thread::id> sleepers() {
        std::lock_guard<std::mutex> l(mM);
        return mSleepers;
    }
    std::set<std::thread::id> spinners() {
        std::lock_guard<std::mutex> l(mM);
        return mSpinners;
    }

private:
    // Ids are added and not removed, so a set tells who has ever waited this way, not who is
    // waiting now.
    void note(std::set<std::thread::id>& into) {
        std::lock_guard<std::mutex> l(mM);
        into.insert(std::this_thread::get_id());
    }
    plat::ManualClock mClock;
    std::mutex mM;
    std::set<std::thread::id> mSleepers, mSpinners;
};

} // namespace

KX_IMPLEMENT_CLASS(rTestSlowMake, cResource)

namespace {

// One entry to be written. The quality offset is expected back from getQuality() of the loaded
// resource, hence 2 wherever a test sets nothing.
struct Item {
    std::string path;
    std::vector<uint8_t> bytes;
    const KxDTI* type = &rTestBlob::DTI;
    uint32_t qualityOffset = 2;
};

// The form a test asks for. An archive may still be read in the sequential form when the parallel
// one was requested, as the tests on swapped and on too many entries show.
enum class Form { Now, QueuedParallel, QueuedSequential };

const char* formName(Form f) {
    switch (f) {
    case Form::Now: return "at once";
    case Form::QueuedParallel: return "queued";
    default: return "queued sequential";
    }
}

class Arc : public ResourceFolder {
protected:
    void writeArchive(const std::string& name, const std::vector<Item>& items) {
        content::ArcWriter w;
        // A failed add leaves this function before the file is written, but it does not end the
        // calling test, which then goes on to load whatever stands under that name.
        for (const Item& i : items) ASSERT_TRUE(w.add(i.path, i.type, i.bytes, i.qualityOffset));
        writeBytes(name, w.build());
    }
    void writeBytes(const std::string& name, const std::vector<uint8_t>& bytes) { putNative(name + ".arc", bytes); }

    // The archive, loaded and done, or null.
    rArchive* load(const std::string& name, Form form) {
        const uint32_t flags = form == Form::Now               ? sResource::FLAG_NOW
                               : form == Form::QueuedParallel ? sResource::FLAG_QUEUE
                                                              : sResource::FLAG_QUEUE | sResource::FLAG_SEQUENTIAL;
        cResource* r = mRes->getResource(&rArchive::DTI, name.c_str(), flags);
        if (!r) return nullptr;
        // These are EXPECT and not ASSERT because the function returns a value, which the ASSERT
        // macros do not allow.
        EXPECT_TRUE(waitDone(r)) << "no answer for " << name;
        // Until the loader thread gives its reference back, the next request
        // would find this archive instead of loading the file again.
        EXPECT_TRUE(waitLoaderReleased(r));
        // A failed load gives its reference back here, so null leaves the caller nothing to
        // release. A non-null result carries one reference that the caller must release.
        if (!r->isLoaded()) {
            r->release();
            return nullptr;
        }
        return static_cast<rArchive*>(r);
    }

    static const rTestBlob* blob(const rArchive* a, uint32_t i) {
        // A slot without a resource stays null through the cast, so tests that expect gaps must
        // check before they dereference.
        return static_cast<const rTestBlob*>(a->getResourceAt(i));
    }
};

// Sizes around the read size and the 128 KB chunks, both compressible and
// not, so that entries cross chunks and the last one sits in a short chunk.
std::vector<Item> mixedItems() {
    std::vector<Item> items;
    const struct {
        size_t size;
        bool compressible;
    } shapes[] = {{1, true},      {999, true},     {1000, false},   {1001, true},  {70000, true},  {300000, false},
                  {131072, false}, {5, false},     {200000, true},  {40000, false}, {3, true},     {131071, false}};
    uint32_t seed = 1;
    // Each entry gets its own seed, 1 to 12, so that bytes delivered to the wrong entry show up in
    // the comparison. 131072 is exactly one 128 KB chunk and 131071 falls one byte short of it.
    // The sizes add up to 875152 bytes.
    for (const auto& s : shapes) {
        Item i;
        i.path = "mix\\e" + std::to_string(items.size());
        i.bytes = patternBytes(s.size, seed++, s.compressible);
        items.push_back(std::move(i));
    }
    // These indices are tied to the list above and to the quality check in
    // BothFormsGiveByteIdenticalResources, which expects 3 for entry 4 and 0 for entry 5.
    // Inserting a shape before them means changing both places.
    items[3].type = &rTestNative::DTI;
    items[4].qualityOffset = 3;
    items[5].qualityOffset = 0;
    return items;
}

using Archives = Arc;

TEST_F(Archives, BothFormsGiveByteIdenticalResources) {
    const std::vector<Item> items = mixedItems();
    writeArchive("mix", items);
    uint64_t total = 0;
    for (const Item& i : items) total += i.bytes.size();
    for (uint32_t processors : {2u, 4u}) {
        // Set before makeManager(), so that the new manager is built under this processor count.
        plat::setProcessorCountForTest(processors);
        makeManager();
        for (Form form : {Form::Now, Form::QueuedParallel, Form::QueuedSequential}) {
            SCOPED_TRACE(testing::Message() << formName(form) << ", " << mRes->getArchiveThreadCount() << " threads");
            rArchive* a = load("mix", form);
            ASSERT_NE(a, nullptr);
            ASSERT_EQ(a->getResourceCount(), items.size());
            EXPECT_EQ(a->getTotalSize(), total);
            // Only the sequential form counts what it has loaded.
            EXPECT_EQ(a->getLoadedSize(), form == Form::QueuedParallel ? 0u : total);
            for (uint32_t k = 0; k < items.size(); ++k) {
                const rTestBlob* b = blob(a, k);
                ASSERT_NE(b, nullptr) << k;
                EXPECT_EQ(b->getDTI(), items[k].type);
                EXPECT_EQ(b->mBytes, items[k].bytes) << k;
                EXPECT_EQ(b->mSize, items[k].bytes.size());
                EXPECT_TRUE(b->isLoaded());
                EXPECT_EQ(b->mOnLoaded, 1u);
                EXPECT_EQ(b->getRefCount(), 1);   // the archive's reference
                EXPECT_EQ(b->getQuality(), k == 4 ? 3u : k == 5 ? 0u : 2u);
            }
            KxPropertyList list;
            a->createPropertyList(&list);
            EXPECT_EQ(list.findByName("ResourceNum")->getU32(), items.size());
            EXPECT_EQ(list.findByName("TotalSize")->getU64(), total);
            a->release();
            // Releasing the archive released every entry.
            EXPECT_EQ(mRes->findResourceByKey(sResource::makeKey(&rTestBlob::DTI, "mix\\e0")), nullptr);
        }
    }
}

TEST_F(Archives, ZeroEntriesAndKeyArchives) {
    writeArchive("empty", {});
    std::vector<Item> items = {{"k\\a", bytesOf("alpha")}, {"k\\b", bytesOf("beta")}};
    writeArchive("ab", items);
    content::ArcsWriter keys;
    // Written in upper case on purpose: the key must still find "k\\a", so paths are matched
    // without regard to case.
    keys.add(&rTestBlob::DTI, "K\\A");
    keys.add(&rTestBlob::DTI, "k\\missing");
    keys.add(&rTestNative::DTI, "k\\b");   // another class: another resource
    keys.add(&rTestBlob::DTI, "k\\b");
    writeBytes("keys", keys.build());
    for (Form form : {Form::Now, Form::QueuedParallel}) {
        SCOPED_TRACE(formName(form));
        rArchive* e = load("empty", form);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->getResourceCount(), 0u);
        e->release();
        // "ab" is loaded before "keys" because a key archive carries no data, only references to
        // resources that are already in memory.
        rArchive* ab = load("ab", form);
        ASSERT_NE(ab, nullptr);
        rArchive* k = load("keys", form);
        ASSERT_NE(k, nullptr);
        ASSERT_EQ(k->getResourceCount(), 4u);
        // Each key keeps its slot whether or not it was found: slots 1 and 2 stay null, and slot 3
        // holds the second entry of "ab".
        EXPECT_EQ(k->getResourceAt(0), ab->getResourceAt(0));
        EXPECT_EQ(k->getResourceAt(1), nullptr);
        EXPECT_EQ(k->getResourceAt(2), nullptr);
        EXPECT_EQ(k->getResourceAt(3), ab->getResourceAt(1));
        // One reference from "ab" and one from "keys"; releasing "keys" below brings it back to 1.
        EXPECT_EQ(ab->getResourceAt(0)->getRefCount(), 2);
        // Another archive counts 8 plus 8 per entry in "TotalSize".
        content::ArcsWriter outer;
        outer.add(&rArchive::DTI, "keys");
        writeBytes("outer", outer.build());
        rArchive* o = load("outer", Form::Now);
        ASSERT_NE(o, nullptr);
        // "keys" lists four entries, found or not, so it counts as 8 + 8 * 4 = 40. It must still
        // be held here for the outer key to find it.
        EXPECT_EQ(o->getListedSize(), 8u + 8u * 4u);
        o->release();
        k->release();
        EXPECT_EQ(ab->getResourceAt(0)->getRefCount(), 1);
        ab->release();
    }
}

TEST_F(Archives, EntriesLoadedThroughAnotherArchiveAreTakenNotInflated) {
    writeArchive("first", {{"s\\shared", bytesOf("shared bytes")}});
    // The shared path has different bytes in the two files, which shows whose data ended up in the
    // resource: the archive loaded first wins.
    writeArchive("second", {{"s\\own", bytesOf("own bytes")}, {"s\\shared", bytesOf("other bytes")}});
    for (Form form : {Form::Now, Form::QueuedParallel, Form::QueuedSequential}) {
        SCOPED_TRACE(formName(form));
        rArchive* first = load("first", Form::Now);
        ASSERT_NE(first, nullptr);
        const rTestBlob* shared = blob(first, 0);
        rArchive* second = load("second", form);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(blob(second, 1), shared);
        EXPECT_EQ(shared->mLoads, 1u);
        EXPECT_EQ(shared->mOnLoaded, 1u);
        EXPECT_EQ(shared->mBytes, bytesOf("shared bytes"));
        EXPECT_EQ(blob(second, 0)->mBytes, bytesOf("own bytes"));
        EXPECT_EQ(shared->getRefCount(), 2);
        // Both archives go before the next form, otherwise the shared resource would stay in
        // memory and carry its counters over.
        second->release();
        first->release();
    }
}

TEST_F(Archives, TheSameResourceTwiceInOneArchiveIsInflatedOnce) {
    // "t\\x" and "t\\X" are one resource because case is ignored. Slots 0 and 2 point to the same
    // object, and it keeps the bytes of the first occurrence.
    writeArchive("twice", {{"t\\x", bytesOf("x one")}, {"t\\y", bytesOf("y")}, {"t\\X", bytesOf("x two")}});
    for (Form form : {Form::Now, Form::QueuedParallel}) {
        SCOPED_TRACE(formName(form));
        rArchive* a = load("twice", form);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(blob(a, 0), blob(a, 2));
        EXPECT_EQ(blob(a, 0)->mLoads, 1u);
        EXPECT_EQ(blob(a, 0)->mOnLoaded, 1u);
        EXPECT_EQ(blob(a, 0)->mBytes, bytesOf("x one"));
        a->release();
    }
}

// A resource that a load at once on another thread is still loading (its
// archive in the sequential form) is taken by a parallel archive, not
// inflated a second time at the same moment.
TEST_F(Archives, AResourceBeingLoadedElsewhereIsNotInflatedAgain) {
    writeArchive("boot", {{"s\\x", bytesOf("WAIT boot")}});
    writeArchive("pack", {{"s\\own", bytesOf("own")}, {"s\\x", bytesOf("pack bytes")}});
    // Closed before the thread starts, so the boot load cannot slip past the gate before the pack
    // is requested.
    gLoadGate.close();
    rArchive* boot = nullptr;
    std::thread booter([&] { boot = load("boot", Form::Now); });
    const bool held = gLoadGate.waitForWaiter();   // the boot load is inside x's load
    // The gate is still closed while this waits, so the pack must be done with x merely taken and
    // not yet loaded. A pack that waited for x would give no answer here.
    rArchive* pack = held ? load("pack", Form::QueuedParallel) : nullptr;
    // Opened whether or not the load was seen at the gate, as the join below could otherwise wait
    // on a held thread. The assertions come after the join because returning with a joinable
    // std::thread ends the program.
    gLoadGate.release();
    booter.join();
    ASSERT_TRUE(held);
    ASSERT_NE(boot, nullptr);
    ASSERT_NE(pack, nullptr);
    const rTestBlob* x = blob(boot, 0);
    EXPECT_EQ(blob(pack, 1), x);
    EXPECT_EQ(x->mLoads, 1u);
    EXPECT_EQ(x->mOnLoaded, 1u);
    EXPECT_EQ(x->mBytes, bytesOf("WAIT boot"));
    EXPECT_EQ(blob(pack, 0)->mBytes, bytesOf("own"));
    pack->release();
    boot->release();
}

// A class id that is no concrete resource class is an unknown class.
TEST_F(Archives, UnknownClassesFailTheSequentialFormAndLeaveGapsInTheParallelForm) {
    const KxDTI* const odds[] = {nullptr, &cResource::DTI, &KxStream::DTI, &cUnit::DTI};
    for (const KxDTI* odd : odds) {
        SCOPED_TRACE(odd ? odd->getName() : "no class");
        content::ArcWriter w;
        w.add("u\\a", &rTestBlob::DTI, bytesOf("a"));
        // The null case stands for an id that is expected to match no registered class; the other
        // three are real classes that an archive cannot make an entry of.
        w.add("u\\odd", odd ? odd->getClassId() : 0x12345678u, bytesOf("odd"));
        w.add("u\\c", &rTestBlob::DTI, bytesOf("c"));
        writeBytes("unknown", w.build());
        EXPECT_EQ(load("unknown", Form::Now), nullptr);
        EXPECT_EQ(load("unknown", Form::QueuedSequential), nullptr);
        rArchive* p = load("unknown", Form::QueuedParallel);
        ASSERT_NE(p, nullptr);
        EXPECT_NE(p->getResourceAt(0), nullptr);
        // The gap keeps its slot, so "u\\c" stays at index 2 rather than moving up.
        EXPECT_EQ(p->getResourceAt(1), nullptr);
        EXPECT_EQ(blob(p, 2)->mBytes, bytesOf("c"));
        p->release();
    }
}

// Patches a 32-bit field of table record i.
void patch32(std::vector<uint8_t>& b, uint32_t record, uint32_t field, uint32_t v) {
    // The table starts after an 8-byte header and has 80 bytes per record: path at 0, class id at
    // 64, compressed size at 68, size at 72, data offset at 76. Record 1, field 76 is therefore at
    // 8 + 80 + 76 = 164. Nothing is bounds checked, so the record must exist in the buffer.
    std::memcpy(&b[8 + record * 80 + field], &v, 4);
}
// Takes an absolute position in the file, unlike patch32(), so callers add the header and record
// offsets themselves.
uint32_t read32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

TEST_F(Archives, BrokenFilesFailInEveryForm) {
    content::ArcWriter w;
    w.add("b\\one", &rTestBlob::DTI, patternBytes(200000, 5, false));
    w.add("b\\two", &rTestBlob::DTI, patternBytes(5000, 6, true));
    w.add("b\\three", &rTestBlob::DTI, patternBytes(150000, 7, false));
    const std::vector<uint8_t> good = w.build();
    const uint32_t size = static_cast<uint32_t>(good.size());
    // Each change damages one thing in an otherwise valid file. The checksum case flips a bit in
    // the last byte of entry 1, found as offset + compressed size - 1, where a zlib stream keeps
    // its check value. The wrapping offset 0xFFFFFFF0 passes 32 bits once 16 bytes or more are
    // added, so a bounds check done in 32 bits would see a small end.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
    } cases[] = {
        {"magic", [](auto& b) { b[3] = 'X'; }},
        {"version", [](auto& b) { b[4] = 8; }},
        {"table cut short", [](auto& b) { b.resize(8 + 80 + 40); }},
        {"entry past the end", [&](auto& b) { patch32(b, 2, 68, read32(b, 8 + 2 * 80 + 68) + 10); }},
        {"offset past the end", [&](auto& b) { patch32(b, 1, 76, size + 100); }},
        {"offset into the table", [&](auto& b) { patch32(b, 0, 76, 20); }},
        {"offset wraps", [&](auto& b) { patch32(b, 1, 76, 0xFFFFFFF0u); }},
        {"path without its zero", [&](auto& b) { std::memset(&b[8 + 80], 'p', 64); }},
        {"data corrupt", [&](auto& b) { b[read32(b, 8 + 76) + 100000] ^= 0x55; }},
        {"checksum corrupt", [&](auto& b) { b[read32(b, 8 + 80 + 76) + read32(b, 8 + 80 + 68) - 1] ^= 1; }},
        {"compressed size short", [&](auto& b) { patch32(b, 0, 68, read32(b, 8 + 68) - 50000); }},
        {"size larger than the data", [&](auto& b) { patch32(b, 1, 72, 6000); }},
        {"size zero", [&](auto& b) { patch32(b, 1, 72, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that damage does not add up.
        std::vector<uint8_t> bytes = good;
        c.change(bytes);
        writeBytes("broken", bytes);
        for (Form form : {Form::Now, Form::QueuedParallel, Form::QueuedSequential})
            EXPECT_EQ(load("broken", form), nullptr) << formName(form);
        // Entry 0 is intact in many of the cases and may have loaded before the fault was met, yet
        // it must not outlive the failed archive.
        EXPECT_EQ(mRes->findResourceByKey(sResource::makeKey(&rTestBlob::DTI, "b\\one")), nullptr);
    }
    // Entries out of table order are read in the sequential form, whichever was asked for.
    std::vector<uint8_t> swapped = good;
    const uint32_t a = read32(good, 8 + 76), b = read32(good, 8 + 80 + 76);
    // Records 0 and 1 trade offset, compressed size and size but keep their paths. Each record
    // still describes a valid stream, only the offsets now run backwards, and "b\\one" must come
    // out with the 5000 bytes written for "b\\two".
    patch32(swapped, 0, 76, b);
    patch32(swapped, 1, 76, a);
    std::vector<uint8_t> s(swapped);
    patch32(s, 0, 68, read32(good, 8 + 80 + 68));
    patch32(s, 1, 68, read32(good, 8 + 68));
    patch32(s, 0, 72, read32(good, 8 + 80 + 72));
    patch32(s, 1, 72, read32(good, 8 + 72));
    writeBytes("swapped", s);
    for (Form form : {Form::Now, Form::QueuedParallel, Form::QueuedSequential}) {
        rArchive* ok = load("swapped", form);
        ASSERT_NE(ok, nullptr) << formName(form);
        EXPECT_EQ(blob(ok, 0)->mBytes, patternBytes(5000, 6, true));
        ok->release();
    }
}

TEST_F(Archives, AFailingEntryFailsTheArchiveAndReleasesTheOthers) {
    // Failing first, before more data than the ring holds: the other inflate
    // threads still wait for data when the failure is counted.
    const std::vector<std::vector<Item>> layouts = {
        {{"f\\big", patternBytes(400000, 9, false)}, {"f\\bad", {}}, {"f\\after", patternBytes(300000, 10, false)}},
        {{"f\\bad", {}},
         {"f\\big", patternBytes(600000, 14, false)},
         {"f\\after", patternBytes(600000, 15, false)},
         {"f\\last", patternBytes(600000, 16, false)}},
    };
    for (const std::vector<Item>& layout : layouts) {
        for (const char* content : {"FAIL", "NOLD"}) {
            SCOPED_TRACE(testing::Message() << content << ", " << layout.size() << " entries");
            std::vector<Item> items = layout;
            // The layouts leave "f\\bad" empty, and it is filled in here. Either content must make
            // that entry's load fail, and the whole archive with it.
            for (Item& i : items)
                if (i.path == "f\\bad") i.bytes = bytesOf(content);
            writeArchive("fails", items);
            for (Form form : {Form::Now, Form::QueuedParallel, Form::QueuedSequential}) {
                EXPECT_EQ(load("fails", form), nullptr) << formName(form);
                // Looks for every path, as entries that had loaded before or beside the failing
                // one must be gone too.
                for (const Item& i : items)
                    EXPECT_EQ(mRes->findResourceByKey(sResource::makeKey(&rTestBlob::DTI, i.path.c_str())), nullptr)
                        << i.path;
            }
        }
    }
}

TEST_F(Archives, MoreEntriesThanTheReaderHoldsLoadInTheSequentialForm) {
    content::ArcWriter w;
    // Four entries past the limit. The request asks for the parallel form and must fall back
    // instead of failing.
    const uint32_t n = sResource::kMaxArchiveEntries + 4;
    for (uint32_t i = 0; i < n; ++i) w.add("m\\" + std::to_string(i), &rTestBlob::DTI, bytesOf(std::to_string(i)));
    writeBytes("many", w.build());
    rArchive* a = load("many", Form::QueuedParallel);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->getResourceCount(), n);
    EXPECT_EQ(a->getLoadedSize(), a->getTotalSize());   // counted: the sequential form
    EXPECT_EQ(blob(a, n - 1)->mBytes, bytesOf(std::to_string(n - 1)));
    a->release();
}

TEST_F(Archives, StoppingTheManagerEndsAParallelLoadFailed) {
    writeArchive("held", {{"h\\first", patternBytes(600000, 11, false)},
                          {"h\\gate", bytesOf("WAIT")},
                          {"h\\rest", patternBytes(900000, 12, false)},
                          {"h\\last", patternBytes(900000, 13, false)}});
    gLoadGate.close();
    // Requested directly and not through load(), which would wait for an answer that cannot come
    // while the gate is closed.
    cResource* a = mRes->getResource(&rArchive::DTI, "held", sResource::FLAG_QUEUE);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(gLoadGate.waitForWaiter());   // an inflate thread holds the gate entry
    // Stopped from a second thread because an inflate thread is still held at the gate. The gate
    // opens only after isQuitting() is seen, so the held entry finishes with the stop already
    // under way.
    std::thread stopper([&] { mRes->stopThreads(); });
    while (!mRes->isQuitting()) std::this_thread::yield();
    gLoadGate.release();
    stopper.join();
    ASSERT_TRUE(a->isDone());
    EXPECT_TRUE(a->isFailed());
    a->release();
}

// A stop that comes while the loader thread registers the entries of an
// archive it has begun in the parallel form: the load ends failed and the
// stop returns. Run in a child process, which a hang cannot outlive.
TEST_F(Archives, AStopDuringRegistrationEndsTheParallelLoad) {
    // The child arms the constructor, waits until the loader thread is inside it, starts the stop,
    // and lets the constructor go only after the quit is visible. Exit code 0 means the load ended
    // failed as expected, 3 that the stop did not return in about ten seconds, 4 that the load
    // ended otherwise. _exit() skips destructors, which matters for code 3, where the stopping
    // thread is still joinable. Flags set in the child do not reach the other tests.
    EXPECT_EXIT(
        {
            content::ArcWriter w;
            w.add("slow\\a", &rTestSlowMake::DTI, patternBytes(1000, 41, true));
            writeBytes("slow", w.build());
            rTestSlowMake::sArmed = true;
            cResource* a = mRes->getResource(&rArchive::DTI, "slow", sResource::FLAG_QUEUE);
            for (int i = 0; i < 20000 && !rTestSlowMake::sInside; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::atomic<bool> stopped{false};
            std::thread stopper([&] {
                mRes->stopThreads();
                // Set once stopThreads() has returned. The child polls it with a limit instead of
                // joining, so a hang turns into an exit code.
                stopped = true;
            });
            for (int i = 0; i < 20000 && !mRes->isQuitting(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The stop goes as far as it can while the registration holds.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            rTestSlowMake::sGo = true;
            for (int i = 0; i < 10000 && !stopped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!stopped) _exit(3);
            stopper.join();
            _exit(a && a->isDone() && a->isFailed() ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
}

// The inflate threads' waits, for an entry's data and for the next entry's,
// poll on the injected clock.
TEST_F(Archives, InflateThreadsWaitOnTheInjectedClock) {
    plat::setProcessorCountForTest(4);
    makeManager();
    // Three threads are needed below: one held at the gate, one waiting inside "big" and one
    // waiting for "after".
    ASSERT_EQ(mRes->getArchiveThreadCount(), 3u);
    writeArchive("gated", {{"w\\gate", bytesOf("WAIT")},
                           {"w\\big", patternBytes(1500000, 51, false)},
                           {"w\\after", bytesOf("after")}});
    WatchedClock clock;
    plat::ScopedClock use(&clock);
    // Declared after the clock and its scope, so it is destroyed first, also when an ASSERT
    // returns early.
    struct Stop {
        sResource* m;
        ~Stop() { m->stopThreads(); }   // no thread may use the clock once it is gone
    } stop{mRes.get()};
    // Sleeps in real time, not on the injected clock, so the test thread does not appear among the
    // watched ones. The condition is tested once more after the limit.
    auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 20000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    };
    // Only the idle loader thread polls so far.
    ASSERT_TRUE(waitFor([&] { return !clock.sleepers().empty(); }));
    // The baseline: the ids seen before any archive is requested. Inflate threads without work
    // must not be polling, hence exactly one sleeper and no spinner.
    const std::set<std::thread::id> idle = clock.sleepers();
    EXPECT_EQ(idle.size(), 1u);
    EXPECT_TRUE(clock.spinners().empty());
    gLoadGate.close();
    cResource* a = mRes->getResource(&rArchive::DTI, "gated", sResource::FLAG_QUEUE);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(gLoadGate.waitForWaiter());
    // With the gate entry unfinished the ring fills: one thread waits inside
    // "big" for its data, another for the data of "after".
    auto another = [&](const std::set<std::thread::id>& seen) {
        for (const std::thread::id& t : seen)
            if (!idle.count(t)) return true;
        return false;
    };
    EXPECT_TRUE(waitFor([&] { return another(clock.sleepers()); }));
    EXPECT_TRUE(waitFor([&] { return another(clock.spinners()); }));
    // Holds because the gate entry cannot finish yet, which shows that the waits were seen in the
    // middle of the load.
    EXPECT_FALSE(a->isDone());
    gLoadGate.release();
    ASSERT_TRUE(waitDone(a));
    EXPECT_TRUE(a->isLoaded());
    ASSERT_TRUE(waitLoaderReleased(a));
    if (a->isLoaded()) {
        EXPECT_EQ(blob(static_cast<rArchive*>(a), 1)->mBytes, patternBytes(1500000, 51, false));
    }
    a->release();
}

TEST(ArchiveCompressStream, DeflatesWhatIsWrittenIntoTheTarget) {
    KxObject* o = rArchive::CompressStream::DTI.newInstance();
    auto* c = kxCast<rArchive::CompressStream>(o);
    ASSERT_NE(c, nullptr);
    KxMemoryStream target;
    c->setTarget(&target);
    const std::vector<uint8_t> data = patternBytes(100000, 21, true);
    // 100000 bytes in steps of 7777 make twelve full writes and a last one of 6676, so the stream
    // is fed in pieces that do not divide the data evenly.
    for (size_t at = 0; at < data.size(); at += 7777) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(7777, data.size() - at));
        ASSERT_EQ(c->write(data.data() + at, n), n);
    }
    // The position counts the bytes written in, not the compressed bytes that reached the target.
    EXPECT_EQ(c->tell(), data.size());
    // Closed before the target is read, since uncompress() gives Z_OK only for a complete stream.
    c->close();
    std::vector<uint8_t> out(data.size());
    uLongf outSize = static_cast<uLongf>(out.size());
    auto* packed = static_cast<const Bytef*>(target.getBuffer());
    ASSERT_EQ(uncompress(out.data(), &outSize, packed, target.tell()), Z_OK);
    EXPECT_EQ(outSize, data.size());
    EXPECT_EQ(out, data);
    EXPECT_LT(target.tell(), data.size() / 2);
    delete o;
}

// A few thousand deterministic mutations of a valid archive, loaded at once
// and on the loader thread in both of its forms (every kind of mutation
// meets every form): each loads or fails, and every load answers.
TEST_F(Archives, MutatedArchivesLoadOrFailCleanly) {
    content::ArcWriter w;
    w.add("z\\a", &rTestBlob::DTI, patternBytes(3000, 31, true));
    w.add("z\\b", &rTestBlob::DTI, patternBytes(140000, 32, false));
    w.add("z\\c", &rTestNative::DTI, patternBytes(20, 33, false));
    w.add("z\\d", &rTestBlob::DTI, patternBytes(7000, 34, true));
    w.add("z\\e", &rTestBlob::DTI, patternBytes(50, 35, true));
    const std::vector<uint8_t> good = w.build();
    const uint32_t classes[] = {rArchive::DTI.getClassId(), cResource::DTI.getClassId(), KxStream::DTI.getClassId(),
                                cUnit::DTI.getClassId(), rTestNative::DTI.getClassId(), 0, 0xFFFFFFFFu};
    const uint32_t tableEnd = 8 + 5 * 80;
    uint32_t x = 12345;
    // A linear congruential generator with a fixed seed, so a failing round can be repeated. The
    // shift drops the low bits, which repeat after short periods in such a generator.
    auto next = [&] { return x = x * 1103515245u + 12345u, x >> 8; };
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> b = good;
        const uint32_t kind = round % 6;
        if (kind == 0) {
            b[next() % b.size()] ^= static_cast<uint8_t>(1u << (next() % 8));
        } else if (kind == 1) {
            // The table ends at 8 + 5 * 80 = 408, so the position is at most 404 and the four
            // bytes stay inside header and table, aligned to a field or not.
            const uint32_t at = next() % (tableEnd - 3);
            const uint32_t values[] = {0, 1, 0xFFFFFFFFu, 0x80000000u, static_cast<uint32_t>(b.size()),
                                       static_cast<uint32_t>(b.size() - 1), next(), tableEnd};
            const uint32_t v = values[next() % 8];
            std::memcpy(&b[at], &v, 4);
        } else if (kind == 2) {
            // Cuts the file to any shorter length, zero included.
            b.resize(next() % b.size());
        } else if (kind == 3) {
            const uint32_t e = next() % 5;
            std::memcpy(&b[8 + e * 80 + 64], &classes[next() % 7], 4);
        } else if (kind == 4) {
            // Picks one of the four fields at 64, 68, 72 and 76 of a record and moves it by -32 to
            // +31, wrapping below zero: values just beside the valid ones.
            const uint32_t at = 8 + (next() % 5) * 80 + 64 + 4 * (next() % 4);
            const uint32_t v = read32(b, at) + (next() % 64) - 32;
            std::memcpy(&b[at], &v, 4);
        } else {
            for (int k = 0; k < 8; ++k) b[next() % b.size()] = static_cast<uint8_t>(next());
        }
        writeBytes("mutant", b);
        const Form forms[] = {Form::Now, Form::QueuedParallel, Form::QueuedSequential};
        // The form changes every six rounds, after all six kinds have passed, so each pair comes
        // up once in 18 rounds. With round % 3 each kind would be tied to a single form.
        const Form form = forms[(round / 6) % 3];
        if (rArchive* a = load("mutant", form)) {
            ++loaded;
            a->release();
        }
        // Ends at the first failing round and names it, rather than repeating the failure for
        // thousands more.
        if (HasFailure()) {
            ADD_FAILURE() << "round " << round;
            return;
        }
    }
    // Some mutations must still load, or the loop would have exercised nothing but the failing
    // paths.
    EXPECT_GT(loaded, 0);
    for (const char* p : {"z\\a", "z\\b", "z\\d", "z\\e"})
        EXPECT_EQ(mRes->findResourceByKey(sResource::makeKey(&rTestBlob::DTI, p)), nullptr);
    // The threads still serve.
    writeArchive("after", {{"after\\x", bytesOf("still here")}});
    // Uses the parallel form after all the failures, so the loader and the inflate threads both
    // have to be working still.
    rArchive* a = load("after", Form::QueuedParallel);
    ASSERT_NE(a, nullptr);
    a->release();
}

} // namespace
