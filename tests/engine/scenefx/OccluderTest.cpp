// The occluder file: the writer's bytes load, save back byte for byte (142
// bytes for two quads), wrong magics and versions fail, a count the file
// does not hold and a file ending early fail with the list kept, a few
// thousand mutations each load or fail cleanly; the "fitting" event's
// planes; the occlusion system's limit of 32 with the resource's quads.
#include "content/OccWriter.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "engine/core/KxMatrixOps.h"
#include "engine/light/sOccluder.h"
#include "engine/scenefx/rOccluder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace occtest {

// Drives rOccluder and sOccluder from files built in memory, so no test needs one on disk.
// twoQuads feeds content::writeOcc, whose bytes go through loadBytes into a resource, and the
// tests then read its public count and quad array directly. The size arithmetic used throughout is
// a 12 byte header plus 65 bytes per quad, so two quads make 142. The later tests leave the file
// format behind: one calls fit on single quads, the other hands resources to an sOccluder, which
// takes its own reference.
std::vector<content::OccQuad> twoQuads() {
    content::OccQuad a, b;
    a.active = true;
    // Negative zero and 1e-3f are here for the byte comparison: a load or save that normalised or
    // reformatted a float would change their bits, though -0.0f still compares equal to 0.
    a.corners = {{{1, 2, 3, 0.5f}, {-4, 5, 6, 0}, {7, -8, 9, 1}, {1e-3f, 1e3f, -0.0f, 2}}};
    b.active = false;
    // The fourth corner lies 5 off the z = 0 plane of the other three, so a load that quietly
    // flattened quads would be noticed.
    b.corners = {{{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 5, 0}}};
    return {a, b};
}

// The vector is taken by value to give the stream a mutable pointer, and it dies on return.
// Callers inspect the resource afterwards, so load must have copied whatever it keeps.
bool loadBytes(rOccluder& r, std::vector<uint8_t> bytes) {
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    return r.load(&s);
}

TEST(Occluder, TwoQuadsRoundTripIn142Bytes) {
    const std::vector<uint8_t> file = content::writeOcc(twoQuads());
    ASSERT_EQ(file.size(), 142u);
    rOccluder r;
    ASSERT_TRUE(loadBytes(r, file));
    ASSERT_EQ(r.mOccluderCount, 2u);
    EXPECT_TRUE(r.mpOccluder[0].mActive);
    EXPECT_FALSE(r.mpOccluder[1].mActive);
    EXPECT_EQ(r.mpOccluder[0].mQuad[0].w, 0.5f);
    EXPECT_EQ(r.mpOccluder[0].mQuad[3].y, 1e3f);
    // Loading keeps the corner where the file has it; only an explicit fit call moves it to z = 0.
    EXPECT_EQ(r.mpOccluder[1].mQuad[3].z, 5.0f);
    // The 0xEE fill makes a byte that save skipped show up in the comparison with the file.
    std::vector<uint8_t> saved(142, 0xEE);
    KxMemoryStream out(saved.data(), 142, KxMemoryStream::FLAG_WRITE);
    ASSERT_TRUE(r.save(&out));
    EXPECT_EQ(out.tell(), 142u);
    EXPECT_EQ(saved, file);
    // A stream that takes less than the file: the save says so.
    std::vector<uint8_t> small(100);
    KxMemoryStream shortOut(small.data(), 100, KxMemoryStream::FLAG_WRITE);
    EXPECT_FALSE(r.save(&shortOut));
}

// Through the object serialiser, as a scene document carries the
// resource: group "Occluder" with the count and the quads' corners and
// flags, in XML and in binary, each loading back the same quads.
TEST(Occluder, TheQuadsRoundTripThroughTheSerialiser) {
    rOccluder r;
    ASSERT_TRUE(loadBytes(r, content::writeOcc(twoQuads())));
    KxMemoryStream text;
    KxSerializer saver(64);
    ASSERT_TRUE(saver.saveXml(&text, "Orvex Scene 1.0", &r, 0, false));
    // After the save the stream's position is the end of the text, so tell() serves as the length
    // here and for the reading stream below.
    const std::string xml(static_cast<const char*>(text.getBuffer()), text.tell());
    for (const char* name : {"\"mOccluderCount\"", "\"mpOccluder\"", "rOccluder::cQuad", "\"mQuad[0]\"", "\"mQuad[3]\"",
                             "\"mActive\""})
        EXPECT_NE(xml.find(name), std::string::npos) << name << " in\n" << xml;
    // Returns nothing because ASSERT_EQ needs a void function. The count is asserted first so that
    // the loop cannot index past the shorter list; a failure there leaves only the lambda, not the
    // test. Corners are compared by x, y and z.
    const auto same = [](const rOccluder& a, const rOccluder& b) {
        ASSERT_EQ(a.mOccluderCount, b.mOccluderCount);
        for (uint32_t i = 0; i < a.mOccluderCount; ++i) {
            EXPECT_EQ(a.mpOccluder[i].mActive, b.mpOccluder[i].mActive) << i;
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(a.mpOccluder[i].mQuad[k].x, b.mpOccluder[i].mQuad[k].x) << i << " " << k;
                EXPECT_EQ(a.mpOccluder[i].mQuad[k].y, b.mpOccluder[i].mQuad[k].y) << i << " " << k;
                EXPECT_EQ(a.mpOccluder[i].mQuad[k].z, b.mpOccluder[i].mQuad[k].z) << i << " " << k;
            }
        }
    };
    {
        KxMemoryStream in(text.getBuffer(), text.tell(), KxMemoryStream::FLAG_READ);
        KxSerializer loader(64);
        KxObject* back = loader.loadXml(&in, "Orvex Scene 1.0", nullptr, 0, false);
        ASSERT_NE(back, nullptr) << xml;
        // The class is checked before the static_cast, which would not notice another type. The
        // loaded object belongs to the test, which releases it once compared.
        ASSERT_EQ(back->getDTI(), &rOccluder::DTI);
        same(r, *static_cast<rOccluder*>(back));
        static_cast<rOccluder*>(back)->release();
    }
    KxMemoryStream bin;
    KxSerializer binSaver(64);
    ASSERT_TRUE(binSaver.saveBinary(&bin, 0x10, &r, 0));
    // A second stream over the same bytes starts reading at the front, while the position of bin
    // stays at the end of what was written.
    KxMemoryStream in(bin.getBuffer(), bin.tell(), KxMemoryStream::FLAG_READ);
    KxSerializer binLoader(64);
    KxObject* back = binLoader.loadBinary(&in, 0x10, nullptr);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->getDTI(), &rOccluder::DTI);
    same(r, *static_cast<rOccluder*>(back));
    static_cast<rOccluder*>(back)->release();
}

TEST(Occluder, HeadersAsATable) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool loads;
        uint32_t count;
    };
    std::vector<uint8_t> badMagic = content::writeOcc({});
    badMagic[3] = 1;
    std::vector<uint8_t> lowerO = content::writeOcc({});
    lowerO[0] = 'o';
    std::vector<uint8_t> longCount = content::writeOcc(twoQuads());
    // The count is stored from offset 8, low byte first. Three quads would need 12 + 3 * 65 = 207
    // bytes and the file has 142.
    longCount[8] = 3;
    std::vector<uint8_t> hugeCount = content::writeOcc({});
    // All four count bytes set claim about 279 billion bytes of quads in a file that holds none.
    hugeCount[8] = hugeCount[9] = hugeCount[10] = hugeCount[11] = 0xFF;
    std::vector<uint8_t> shortHead = content::writeOcc({});
    shortHead.resize(6);
    std::vector<uint8_t> cut = content::writeOcc(twoQuads());
    // The first record ends at 12 + 65 = 77, so the cut falls 23 bytes into the second while the
    // count still says 2.
    cut.resize(100);
    const Case cases[] = {
        {"empty list", content::writeOcc({}), true, 0},
        {"reserved bytes set", content::writeOcc(twoQuads(), 3411, 0xBEEF), true, 2},
        {"version 3410", content::writeOcc({}, 3410), false, 0},
        {"version 3412", content::writeOcc({}, 3412), false, 0},
        {"magic's last byte", badMagic, false, 0},
        {"magic's first byte", lowerO, false, 0},
        {"a count past the file", longCount, false, 0},
        {"a count of 2^32 - 1", hugeCount, false, 0},
        {"a file ending inside a record", cut, false, 0},
        {"a header cut short", shortHead, false, 0},
    };
    for (const Case& c : cases) {
        rOccluder r;
        // A failed load keeps the list it had.
        ASSERT_TRUE(loadBytes(r, content::writeOcc({content::OccQuad{}})));
        const bool ok = loadBytes(r, c.bytes);
        EXPECT_EQ(ok, c.loads) << c.what;
        // The list held before has one quad and no loading case has a count of 1, so the count
        // alone tells a kept list from a replaced one.
        EXPECT_EQ(r.mOccluderCount, c.loads ? c.count : 1u) << c.what;
        // This covers the empty list too: after loading a count of 0 the array pointer is still
        // expected to be set.
        EXPECT_NE(r.mpOccluder, nullptr) << c.what;
    }
}

TEST(Occluder, MutatedFilesLoadOrFailCleanly) {
    const std::vector<uint8_t> base = content::writeOcc(twoQuads());
    // The fixed seed makes each run try the same 3000 files, so a failing index can be repeated.
    std::mt19937 rng(204);
    uint32_t loaded = 0;
    sOccluder system;
    // A camera at (0, 0, 500) looking down -z, 90 degrees, near 1.
    const float viewProj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.0001f, -1, 0, 0, 499.05f, 500};
    float invViewProj[16];
    inverseByCofactors(invViewProj, viewProj);
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> b = base;
        const int kind = i % 3;
        if (kind == 0) {
            // The bound is drawn again before each pass, so one to four bytes are overwritten,
            // with fewer more likely than four. A byte may land anywhere, header, corner or flag,
            // and corners can become infinite or NaN.
            for (int k = 0; k < 1 + int(rng() % 4); ++k) b[rng() % b.size()] = uint8_t(rng());
        } else if (kind == 1) {
            // The new length is 0 to 142, so the uncut file and the empty one both occur.
            b.resize(rng() % (b.size() + 1));
        } else {
            // Only the count changes. A nonzero value in one of its upper three bytes asks for at
            // least 256 quads, far more than the file holds.
            b[8 + rng() % 4] = uint8_t(rng());
        }
        rOccluder r;
        if (loadBytes(r, b)) {
            ++loaded;
            // A count that loads must fit the bytes given. The read of the last corner's w below
            // then touches the far end of each quad's corners.
            ASSERT_LE(12u + 65u * r.mOccluderCount, b.size()) << i;
            for (uint32_t q = 0; q < r.mOccluderCount; ++q) (void)r.mpOccluder[q].mQuad[3].w;
            // The system takes whatever loaded: a view is set up from it.
            system.setOccluder(&r);
            system.reset();
            const uint32_t view = system.setupView(viewProj, invViewProj);
            EXPECT_LE(view, 1u) << i;
            EXPECT_LE(system.mRanges[1].mEnd, 5u * 32u) << i;
            // The resource is on the stack and the system outlives it, so it has to be detached
            // before this scope ends.
            system.setOccluder(nullptr);
        }
    }
    // Guards against a loader that refuses everything, which would otherwise pass the loop without
    // one check on loaded data.
    EXPECT_GT(loaded, 100u);
}

TEST(Occluder, FittingMovesTheFourthCornerOntoThePlane) {
    struct Case {
        vector3 c[4];
        vector3 want;
    };
    // In the last case the first three corners span z = 2 and the fourth is at z = -6, so it moves
    // by 8 to (4, 4, 2). Its w of 9 stays, and the third corner's w of 3 must not enter the plane.
    const Case cases[] = {
        {{{100, 100, 0, 0}, {-100, 100, 0, 0}, {-100, -100, 0, 0}, {100, -100, 0, 0}}, {100, -100, 0, 0}},
        {{{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 5, 0}}, {1, 1, 0, 0}},
        // Collinear first corners: the zero normal moves nothing.
        {{{0, 0, 0, 0}, {1, 1, 1, 0}, {2, 2, 2, 0}, {3, -1, 4, 7}}, {3, -1, 4, 7}},
        {{{0, 0, 2, 0}, {4, 0, 2, 0}, {0, 4, 2, 3}, {4, 4, -6, 9}}, {4, 4, 2, 9}},
    };
    for (const Case& c : cases) {
        rOccluder::cQuad q;
        for (int i = 0; i < 4; ++i) q.mQuad[i] = c.c[i];
        q.fit();
        EXPECT_FLOAT_EQ(q.mQuad[3].x, c.want.x);
        EXPECT_FLOAT_EQ(q.mQuad[3].y, c.want.y);
        EXPECT_FLOAT_EQ(q.mQuad[3].z, c.want.z);
        EXPECT_EQ(q.mQuad[3].w, c.want.w);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(q.mQuad[i].x, c.c[i].x);
    }
}

TEST(Occluder, UnitsAndTheResourcesQuadsShareThirtyTwo) {
    struct Case {
        uint32_t units, quads;
        bool accepts;
    };
    // A further unit is accepted while units plus quads is below 32: 16 + 15 = 31 passes, 16 + 16
    // does not. With 40 quads the resource alone is past the limit, which resize does not enforce.
    const Case cases[] = {{0, 0, true}, {31, 0, true}, {32, 0, false}, {0, 31, true}, {0, 32, false},
                          {16, 15, true}, {16, 16, false}, {1, 40, false}};
    for (const Case& c : cases) {
        sOccluder s;
        auto* r = new rOccluder;
        ASSERT_TRUE(r->resize(c.quads));
        s.setOccluder(r);
        r->release();   // the system's reference keeps it
        // The count is set directly, since acceptsUnit is being tested on the number and no units
        // need to exist.
        s.mOccluderCount = c.units;
        EXPECT_EQ(s.resourceQuadCount(), c.quads);
        EXPECT_EQ(s.acceptsUnit(), c.accepts) << c.units << " units, " << c.quads << " quads";
    }
}

} // namespace occtest
