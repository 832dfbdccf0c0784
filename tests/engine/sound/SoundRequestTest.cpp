/*
 * Checks the sound request tables, from a described sw::SrqTable through writeSrq and loadBytes to
 * the resolved rSoundRequest. Loading turns indices and names into pointers: a request reaches its
 * package, its emitter set and, through the set, emitters and curves. The fixture tests first
 * write the named package and random table into a temporary folder, because the load asks for
 * them; the plain tests work on bytes alone. Malformed tables must be refused and leave no
 * requests behind.
 */
#include "content/SoundWriter.h"
#include "engine/sound/rSoundPackage.h"
#include "engine/sound/rSoundRandom.h"
#include "engine/sound/rSoundRequest.h"
#include "tests/engine/sound/SoundTestSupport.h"

using namespace soundtest;
namespace sw = nSoundWriter;

namespace {

// Three requests cover the ways a package can resolve: number 4 names one that the fixture
// provides, 9 names none (-1), and 0 names one that does not load. The expected values and the
// edited offsets in the tests below depend on the order and counts used here.
sw::SrqTable sampleTable() {
    sw::SrqTable t;
    t.packages = {"Sound\\PKG_A", "Sound\\PKG_B"};
    t.hasRandom = true;
    t.random = "Sound\\RND";
    sw::SrqRequest r;
    r.requestNo = 4;
    r.packageName = 1;
    r.packageRequest = 2;
    r.packageKey = 3;
    r.pan = 32;
    r.volumeDb = -6;
    r.lfeDb = -96;
    r.nextRequest = 9;
    r.emitterSet = 1;
    r.groupKey[1] = 5;
    t.requests.push_back(r);
    // Starting again from the defaults keeps the fields of the previous request, such as its
    // emitter set, out of this one.
    r = {};
    r.requestNo = 9;
    r.kind = 4;
    r.randomEntry = 7;
    r.packageName = -1;
    r.randomPitchMax = 50;
    r.randomPitchMin = -50;
    t.requests.push_back(r);
    r = {};
    r.requestNo = 0;
    r.packageName = 0;
    t.requests.push_back(r);
    // The last value of a set is the index of its first emitter. Set 1 starts at emitter 1 of 3,
    // so it has 3 - 1 = 2 emitters available.
    t.sets = {{0, 0, 0}, {2, 77, 1}};
    t.emitters.resize(3);
    t.emitters[0].offset[0] = 1.5f;
    t.emitters[1].curve = 0;
    t.emitters[2].rotation[2] = 3.0f;
    t.emitters[2].curve = 1;
    t.curves = {{2, 0, -6, 0}, {0, -1, -2, -1}};
    t.points = {{0.25f, -3}, {0.75f, -12}};
    return t;
}

struct SoundRequestFiles : ManagerFolder {
    // Must run before the table is loaded. Request 2 in PKG_B matches packageRequest of request 4,
    // and entry 7 matches randomEntry of request 9; its one choice has the full weight of 100, so
    // a pick gives 4 whatever number is drawn.
    void putPackages() {
        sw::SpcPackage p;
        p.requests = {{2, 0, 0, 0}};
        putNative("Sound\\PKG_B.spc", sw::writeSpc(p));
        sw::SrdEntry e;
        e.id = 7;
        e.choice[0] = 4;
        e.weight[0] = 100;
        putNative("Sound\\RND.srd", sw::writeSrd({e}));
        // PKG_A is missing: its request has no package.
    }
};

} // namespace

TEST_F(SoundRequestFiles, LoadsRequestsPackagesRandomTableAndEmitters) {
    putPackages();
    rSoundRequest t;
    ASSERT_TRUE(loadBytes(t, sw::writeSrq(sampleTable())));
    ASSERT_EQ(t.getRequestCount(), 3u);
    const rSoundRequest::Request* r = t.findRequest(4);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->pan, 32);
    EXPECT_EQ(r->volumeDb, -6.0f);
    EXPECT_EQ(r->nextRequest, 9);
    EXPECT_EQ(r->packageKey, 3);
    EXPECT_EQ(r->groupKey1, 5);
    ASSERT_NE(r->package, nullptr);
    EXPECT_NE(r->package->findRequest(2), nullptr);
    EXPECT_EQ(t.findRequest(0)->package, nullptr);   // its package does not load
    EXPECT_EQ(t.findRequest(9)->package, nullptr);
    EXPECT_EQ(t.findRequest(9)->randomPitchMin, -50);
    ASSERT_NE(t.getRandom(), nullptr);
    EXPECT_EQ(rSoundRandom::pick(t.getRandom(), 7), 4);
    EXPECT_EQ(t.findRequest(5), nullptr);
    // The highest request number is 9, so slots 0 to 9 are needed.
    EXPECT_EQ(t.getLookupLength(), 10u);

    const nSoundEmitter::EmitterSet* set = r->emitters;
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->mode, 2u);
    EXPECT_EQ(set->available, 2u);
    ASSERT_NE(set->get(1), nullptr);
    // Indices into a set count from its first emitter: get(1) is emitter 1 + 1 = 2 of the table,
    // the one with rotation 3. get(2) would be emitter 3, which does not exist.
    EXPECT_EQ(set->get(1)->rotation[2], 3.0f);
    EXPECT_EQ(set->get(2), nullptr);   // past the emitter table
    const nSoundEmitter::Curve* c = set->get(0)->curve;
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->pointCount, 2u);
    EXPECT_EQ(c->points[1].gainDb, -12.0f);
    // That emitter uses curve 1, which has no points, so the pointer is null and pointCount must
    // be looked at first.
    EXPECT_EQ(set->get(1)->curve->points, nullptr);
    EXPECT_EQ(t.findRequest(9)->emitters, nullptr);
}

TEST_F(SoundRequestFiles, SaveGivesTheWriterBytesAndReleasingGivesReferencesBack) {
    putPackages();
    const Bytes file = sw::writeSrq(sampleTable());
    auto* t = new rSoundRequest;
    ASSERT_TRUE(loadBytes(*t, file));
    rSoundPackage* package = t->findRequest(4)->package;
    ASSERT_NE(package, nullptr);
    // This count includes the reference held by the table. The extra addRef() below raises it by
    // one and keeps the package alive after the table is gone, so the count can still be read; the
    // table's release then brings it back to held.
    const int32_t held = package->getRefCount();
    EXPECT_EQ(saveBytes(*t), file);
    package->addRef();
    t->release();
    EXPECT_EQ(package->getRefCount(), held);   // the table's reference went back
    package->release();

    // Without emitters, random table or packages the offsets are -1.
    sw::SrqTable plain;
    plain.requests.resize(1);
    plain.requests[0].packageName = -1;
    const Bytes small = sw::writeSrq(plain);
    rSoundRequest u;
    ASSERT_TRUE(loadBytes(u, small));
    EXPECT_EQ(saveBytes(u), small);
    // These are the five header words from the random name's offset at 32 to the last one at 48;
    // the first request starts right after, at 52.
    for (int at = 32; at <= 48; at += 4) EXPECT_EQ(int32_t(get32(small, size_t(at))), -1);
}

TEST(SoundRequest, RefusedFilesAndUnreachableNumbers) {
    const Bytes good = sw::writeSrq(sampleTable());
    // The header takes 52 bytes, so this is where the first request starts. Within a request the
    // package name index is at 128 and the emitter set index at 132.
    const uint32_t req0 = 52;
    // Most edits go just one step too far: set 2 of 2, emitter 3 of 3, curve 2 of 2, 3 points of
    // 2. The name table offset 0xFFFFFFF0 lies so near 2^32 that adding 16 already wraps to 0 in
    // 32 bits.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> edit;
    } cases[] = {
        {"magic", [](Bytes& b) { b[3] = 'X'; }},
        {"version", [](Bytes& b) { put32(b, 4, 18); }},
        {"request count", [](Bytes& b) { put32(b, 8, 1000); }},
        {"package name index", [=](Bytes& b) { put32(b, req0 + 128, 7); }},
        {"package name offset", [](Bytes& b) { put32(b, get32(b, 28), uint32_t(b.size())); }},
        {"name table", [](Bytes& b) { put32(b, 28, 0xFFFFFFF0u); }},
        {"random name", [](Bytes& b) { put32(b, 32, uint32_t(b.size()) + 10); }},
        {"emitter set index", [=](Bytes& b) { put32(b, req0 + 132, 2); }},
        {"emitter table", [](Bytes& b) { put32(b, 40, uint32_t(b.size()) - 8); }},
        {"set's first emitter", [](Bytes& b) { put32(b, get32(b, 36) + 12 + 8, 3); }},
        {"emitter's curve", [](Bytes& b) { put32(b, get32(b, 40) + 24, 2); }},
        {"curve's points", [](Bytes& b) { put32(b, get32(b, 44), 3); }},
        {"point count", [](Bytes& b) { put32(b, 24, 0x20000000); }},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        c.edit(b);
        rSoundRequest t;
        EXPECT_FALSE(loadBytes(t, b)) << c.what;
        EXPECT_EQ(t.getRequestCount(), 0u) << c.what;
    }
    // A random table name that runs to the end of the file.
    {
        sw::SrqTable plain;
        plain.requests.resize(1);
        plain.requests[0].packageName = -1;
        plain.hasRandom = true;
        plain.random = "Sound\\RND";
        Bytes b = sw::writeSrq(plain);
        // Cuts the file right after the last character of the name, which removes its terminator.
        // Adding a single zero byte makes the same file load.
        b.resize(get32(b, 32) + plain.random.size());
        rSoundRequest t;
        EXPECT_FALSE(loadBytes(t, b));
        b.push_back(0);
        EXPECT_TRUE(loadBytes(t, b));
    }
    // 65535 cannot stand in the look-up table.
    sw::SrqTable t;
    t.requests.resize(2);
    t.requests[0].requestNo = 65535;
    t.requests[1].requestNo = 2;
    for (auto& r : t.requests) r.packageName = -1;
    rSoundRequest r;
    ASSERT_TRUE(loadBytes(r, sw::writeSrq(t)));
    EXPECT_EQ(r.findRequest(65535), nullptr);
    // The request numbered 65535 still takes its place in the list, so number 2 stays at index 1,
    // while the look-up table ends at 2.
    EXPECT_EQ(r.findRequest(2), r.getRequest(1));
    EXPECT_EQ(r.getLookupLength(), 3u);
}

TEST(SoundRequest, MutatedFilesLoadOrFailCleanly) {
    // The check follows every pointer the load resolved, so an index that slipped through would be
    // read here. Emitters and curves may be null, and a curve without points has a null array that
    // the pointCount loop does not touch.
    mutate<rSoundRequest>(sw::writeSrq(sampleTable()), 3000, 19, [](rSoundRequest& t) {
        const nSoundEmitter::Tables& e = t.getEmitterTables();
        for (uint32_t i = 0; i < t.getRequestCount(); ++i) {
            const rSoundRequest::Request* r = t.getRequest(i);
            (void)t.findRequest(r->requestNo);
            if (!r->emitters) continue;
            for (uint32_t ch = 0; ch < 8; ++ch)
                if (const nSoundEmitter::Emitter* em = r->emitters->get(ch); em && em->curve)
                    for (uint32_t p = 0; p < em->curve->pointCount; ++p) (void)em->curve->points[p].gainDb;
        }
        for (uint32_t i = 0; i < t.getPackageNameCount(); ++i) EXPECT_NE(t.getPackageName(i), nullptr);
        (void)e;
    });
}
