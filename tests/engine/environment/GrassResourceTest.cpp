// The grass resource: the writer's field through the loader and back, the
// limits a file must keep, the cluster boxes and tree against an independent
// script, the cluster draw's batches, a setting's blade tables against the
// script, the texture setters' references, and mutated files.
#include "content/GrsWriter.h"
#include "engine/core/KxStream.h"
#include "engine/environment/rGrass.h"
#include "engine/environment/sGrass.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/render/rTexture.h"
#include "tests/engine/render/RenderFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {
#include "GrassGolden.inc"

using Res = std::unique_ptr<rGrass, void (*)(rGrass*)>;

// Returns the resource even when loading fails, so that a test can check what a refused file
// leaves behind. The caller owns the one reference from new, and the deleter gives it back through
// release() instead of deleting the object. The bytes are used through a read-only stream, which
// is why the const_cast does no harm.
Res grsLoad(const std::vector<uint8_t>& bytes, bool* ok) {
    auto* r = new rGrass;
    KxMemoryStream in(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    *ok = r->load(&in);
    return {r, [](rGrass* p) { p->release(); }};
}

// The written length is the stream's position after saving. The bytes are copied out because the
// stream and its buffer end with this function.
std::vector<uint8_t> grsSaved(rGrass* r) {
    KxMemoryStream out;
    EXPECT_TRUE(r->save(&out));
    const auto* p = static_cast<const uint8_t*>(out.getBuffer());
    return std::vector<uint8_t>(p, p + out.tell());
}

// Two cells a side make four clusters of ten blades. At 8 vertices and 18 indices a blade, each
// cluster has 80 vertices and 180 indices, and the whole block has 320 vertices of 8 bytes. The
// tests below count on these numbers.
content::grs::File smallField() {
    content::grs::FieldPlan plan;
    plan.cellsPerSide = 2;
    plan.bladesPerCluster = 10;
    return content::grs::field(plan);
}

// Loading a grass file needs the grass system, so it is made once the renderer stands and is
// destroyed before it.
struct GrassResource : RenderFixture {
    std::unique_ptr<sGrass> grass;
    void onEnter() override {
        RenderFixture::onEnter();
        make();
        grass = std::make_unique<sGrass>();
    }
    void TearDown() override {
        grass.reset();
        RenderFixture::TearDown();
    }
};

TEST_F(GrassResource, TheWritersFieldLoadsAndSavesTheSameBytes) {
    const content::grs::File f = smallField();
    const std::vector<uint8_t> bytes = content::grs::write(f);
    bool ok = false;
    Res r = grsLoad(bytes, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(r->mUseComp);
    EXPECT_EQ(r->mShapeType, 1u);
    EXPECT_EQ(r->mVertexNum, 4u * 10u * 8u);
    EXPECT_EQ(r->mVertexStride, 8u);
    ASSERT_EQ(r->getClusterNum(), 4u);
    // Clusters lie one after another in the vertex block, so the fourth starts after three times
    // 80 vertices.
    EXPECT_EQ(r->getCluster(3)->mVertexBase, 3 * 80);
    EXPECT_EQ(r->getCluster(3)->mIndexCount, 180u);
    ASSERT_NE(r->getTree().getRoot(), nullptr);
    EXPECT_EQ(r->getTree().getItemNum(), 4u);
    EXPECT_FLOAT_EQ(r->getSetting(1).mBegin, 0.6f);
    EXPECT_FLOAT_EQ(r->getSetting(0).mPositions[2].y, f.settings[0].positions[2][1]);
    // The saved file holds all eight settings; read back it saves the same.
    const std::vector<uint8_t> once = grsSaved(r.get());
    // The writer's file has two settings and a save writes eight, so the result grows by six
    // records of kSettingRecord + 12 bytes.
    EXPECT_EQ(once.size(), bytes.size() + 6 * (rGrass::kSettingRecord + 12));
    // The first 25 bytes, the header in front of the vertices, must not change.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 25, once.begin()));
    Res again = grsLoad(once, &ok);
    ASSERT_TRUE(ok);
    // Compared with the first save and not with the writer's bytes, which hold fewer settings.
    EXPECT_EQ(grsSaved(again.get()), once);
}

TEST_F(GrassResource, FilesOutsideTheLimitsAreRefused) {
    const content::grs::File base = smallField();
    const std::vector<uint8_t> good = content::grs::write(base);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool loads;
    };
    std::vector<Case> cases;
    // Each edit works on a fresh copy of the good file, so a case differs from it in that one
    // respect.
    auto edited = [&](const char* what, bool loads, auto edit) {
        std::vector<uint8_t> b = good;
        edit(b);
        cases.push_back({what, b, loads});
    };
    // Just the low byte is replaced, by 0x47; the high byte stays as the writer left it.
    edited("version 3399", false, [](auto& b) { b[4] = uint8_t(3399 & 0xFF); });
    edited("another magic", false, [](auto& b) { b[0] = 'X'; });
    edited("bytes 6-7 are free", true, [](auto& b) { b[6] = 0xAB, b[7] = 0xCD; });
    // The vertices of this layout take 8 bytes, so a stride of 12 contradicts it.
    edited("a stride that is not the layout's", false, [](auto& b) { b[17] = 12; });
    edited("a vertex block past the end", false, [](auto& b) { b[16] = 0x10; });
    edited("ends inside the settings", false, [](auto& b) { b.resize(b.size() - 5); });
    // The vertices start at byte 25 and take 2560 bytes, so a cut at 100 falls among them.
    edited("ends inside the vertices", false, [](auto& b) { b.resize(100); });
    {
        content::grs::File f = base;
        f.settings.resize(9);
        cases.push_back({"nine settings", content::grs::write(f), false});
        f.settings.resize(8);
        cases.push_back({"eight settings", content::grs::write(f), true});
        // Back to the base field, so that the path's length is the one thing under test. The limit
        // of 260 includes the zero byte: 259 letters fit and 260 do not.
        f = base;
        f.settings[0].albedo = std::string(260, 'a');   // 261 with its zero byte
        cases.push_back({"a path over 260 bytes", content::grs::write(f), false});
        f.settings[0].albedo = std::string(259, 'a');
        cases.push_back({"a path of 260 bytes", content::grs::write(f), true});
    }
    for (const Case& c : cases) {
        bool ok = false;
        Res r = grsLoad(c.bytes, &ok);
        EXPECT_EQ(ok, c.loads) << c.what;
        // A refused file must leave the resource empty, with no clusters or vertices from the part
        // that was read before the failure.
        if (!ok) {
            EXPECT_EQ(r->getClusterNum(), 0u) << c.what;
            EXPECT_EQ(r->getVertices(), nullptr) << c.what;
        }
    }
}

TEST_F(GrassResource, ClustersThatLeaveTheBlockAreLeftOutAndEmptyOnesNotSaved) {
    content::grs::File f = smallField();
    f.clusters[1].vertexBase = 300;            // 300 + 80 > 320 vertices
    f.clusters[2].indexCount = 11 * 18;        // eleven blades of indices over ten of vertices
    f.clusters[3].vertexCount = 0, f.clusters[3].indexCount = 0;
    bool ok = false;
    Res r = grsLoad(content::grs::write(f), &ok);
    ASSERT_TRUE(ok);
    // Clusters 1 and 2 are dropped and the file still loads. The empty cluster 3 is kept and moves
    // up to index 1.
    ASSERT_EQ(r->getClusterNum(), 2u);
    EXPECT_EQ(r->getCluster(1)->mVertexCount, 0u);
    const std::vector<uint8_t> s = grsSaved(r.get());
    uint32_t count;
    // The cluster count follows the 25 header bytes and the vertex block of 320 * 8 bytes. It is
    // copied with memcpy because that offset, 2585, is not aligned for a uint32_t. Of the two
    // clusters in memory only the one with vertices is written.
    std::memcpy(&count, s.data() + 25 + 320 * 8, 4);
    EXPECT_EQ(count, 1u);
}

TEST_F(GrassResource, WithoutTheGrassSystemNothingLoads) {
    static std::vector<std::string> lines;
    lines.clear();
    grassSetLogHook([](const char* l) { lines.emplace_back(l); });
    grass.reset();
    // Starts as true, so the false below has to come from the load.
    bool ok = true;
    Res r = grsLoad(content::grs::write(smallField()), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(r->getClusterNum(), 0u);
    EXPECT_EQ(lines.size(), 1u);
    grassSetLogHook(nullptr);
}

TEST_F(GrassResource, ClusterBoxesAndTreesFollowTheScript) {
    // The box: only upward growth widens y.
    content::grs::File f = smallField();
    f.clusters.resize(1);
    // The cluster covers 0 to 10 on x and z and 0 to 2 on y. Blades up to 5 long widen x and z on
    // both sides, to -5 and 15, but y only at the top, to 7.
    f.clusters[0].scale[0] = 10, f.clusters[0].scale[1] = 2, f.clusters[0].scale[2] = 10;
    f.clusters[0].offset[0] = f.clusters[0].offset[1] = f.clusters[0].offset[2] = 0;
    f.maxLength = 5;
    bool ok = false;
    Res r = grsLoad(content::grs::write(f), &ok);
    ASSERT_TRUE(ok);
    const aabb& b = r->getTree().getRoot()->mpBox->mAABB;
    EXPECT_EQ(b.minpos.x, -5.0f);
    EXPECT_EQ(b.minpos.y, 0.0f);
    EXPECT_EQ(b.minpos.z, -5.0f);
    EXPECT_EQ(b.maxpos.x, 15.0f);
    EXPECT_EQ(b.maxpos.y, 7.0f);
    EXPECT_EQ(b.maxpos.z, 15.0f);
    // With a single cluster the root is itself a leaf.
    EXPECT_EQ(r->getTree().getRoot()->mpFirst, nullptr);

    for (const GrassTreeCase& c : kGrassTree) {
        rGrass::cClusterTree tree;
        std::vector<std::unique_ptr<rGrass::cCluster>> clusters;
        for (int i = 0; i < c.count; ++i) {
            clusters.emplace_back(new rGrass::cCluster);
            // The vertex base serves as the cluster's number here, so that the shape string can
            // name each leaf.
            clusters.back()->mVertexBase = i;
            const float* x = c.box[i];
            ASSERT_TRUE(tree.addPending(clusters.back().get(), {{x[0], x[1], x[2], 0}, {x[3], x[4], x[5], 0}}));
        }
        ASSERT_TRUE(tree.build(128));
        // Writes the tree as text to compare with the script's: a leaf is its cluster's number, a
        // missing child is a dash, and an inner node is its two children in brackets, as in (0 (1
        // 2)). It is a std::function because it calls itself.
        std::function<std::string(const rGrass::cClusterTree::Node*)> shape = [&](const rGrass::cClusterTree::Node* n) {
            if (!n) return std::string("-");
            if (!n->mpFirst && !n->mpSecond) return std::to_string(n->mpBox->mpData->mVertexBase);
            // A node's box is the union of its children's.
            const aabb& u = n->mpBox->mAABB;
            for (const auto* k : {n->mpFirst, n->mpSecond})
                if (k) {
                    EXPECT_LE(u.minpos.x, k->mpBox->mAABB.minpos.x);
                    EXPECT_GE(u.maxpos.z, k->mpBox->mAABB.maxpos.z);
                }
            return "(" + shape(n->mpFirst) + " " + shape(n->mpSecond) + ")";
        };
        EXPECT_EQ(shape(tree.getRoot()), c.shape) << c.count;
        EXPECT_EQ(tree.getItemNum(), uint32_t(c.count));
    }
}

TEST_F(GrassResource, ClusterDrawsGoInBatchesWithStepsOfTheBaseVertex) {
    struct Case {
        uint32_t total, batch, start, step;
        std::vector<std::pair<uint32_t, int32_t>> draws;   // index count, base vertex
    };
    // The first base vertex is the cluster's 5 plus start, and each further batch adds step: 100
    // indices in batches of 30 give 30, 30, 30 and 10 at 5, 12, 19 and 26. In the second case
    // 70000 - 65532 leaves 4468 indices, at 9 + 43688. A total that fills one batch exactly must
    // not add an empty draw after it.
    const Case cases[] = {
        {100, 30, 0, 7, {{30, 5}, {30, 12}, {30, 19}, {10, 26}}},
        {70000, 65532, 4, 43688, {{65532, 9}, {4468, 9 + 43688}}},
        {65532, 65532, 0, 43688, {{65532, 5}}},
        {20, 30, 0, 7, {{20, 5}}},
        {100, 0, 0, 7, {}},   // a batch of 0 draws nothing
        {0, 30, 0, 7, {}},
    };
    for (const Case& c : cases) {
        rGrass::cCluster cl;
        cl.mVertexBase = 5;
        std::vector<std::pair<uint32_t, int32_t>> got;
        recordFrame([&](cDraw& d) {
            // The commands recorded between this count and the one after the call are those of
            // this cluster's draw.
            const uint32_t before = d.mTagNum;
            cl.draw(&d, c.total, c.batch, c.start, c.step);
            for (uint32_t i = before; i < d.mTagNum; ++i) {
                const auto* cmd = static_cast<const cDraw::DrawCommand*>(d.getCommand(d.mpItems[i]));
                got.emplace_back(cmd->mCount, cmd->mBaseVertex);
            }
        });
        EXPECT_EQ(got, c.draws) << c.total << " / " << c.batch;
    }
}

TEST(GrassSetting, RebuildsItsBladeTablesAsTheScriptDoes) {
    for (const GrassRebuildCase& c : kGrassRebuild) {
        rGrass::cSetting s;
        for (int k = 0; k < 2; ++k) {
            s.mChainGrassParams[k].mDirection = {c.chain[k][0], c.chain[k][1], c.chain[k][2], 0.0f};
            s.mChainGrassParams[k].mPower = c.chain[k][3];
            s.mChainGrassParams[k].mTheta = c.chain[k][4];
        }
        // The aspect and the chain values are plain fields, so they must be set before setScale,
        // which rebuilds the tables from them.
        s.mAspect = c.aspect;
        s.setScale(c.scale);
        for (int i = 0; i < 16; ++i) {
            // Each table entry is read as four floats from its x on, which relies on x, y, z and w
            // lying side by side.
            const float* got[3] = {&s.mPositions[i].x, &s.mNormals[i].x, &s.mSides[i].x};
            const float* want[3] = {c.pos[i], c.nrm[i], c.side[i]};
            // The tolerance has a fixed and a relative part, because the values differ in size:
            // for a value of 10 it is 0.0002 + 0.002 = 0.0022.
            for (int t = 0; t < 3; ++t)
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(got[t][k], want[t][k], 2e-4f + 2e-4f * std::fabs(want[t][k]))
                        << "scale " << c.scale << " table " << t << " vertex " << i << " component " << k;
        }
    }
    // The curve's values and the float colours.
    rGrass::cSetting s;
    s.mColorOne = {255, 0, 51, 0};
    s.mColorTwo = {0, 255, 51, 0};
    // Writing the fields does not update what is derived from them, so the rebuild is explicit.
    // Colour bytes are divided by 255, and the difference is the second colour minus the first: 0
    // - 1 in x, 1 - 0 in y, and 0 in z where both are 51. The w of the float colour is 1 although
    // the byte is 0.
    s.rebuild();
    EXPECT_EQ(s.mWeightAt0, 0.0f);
    EXPECT_EQ(s.mWeightAt1, 1.0f);
    EXPECT_NEAR(s.mColorOneF.x, 1.0f, 1e-6);
    EXPECT_NEAR(s.mColorDiff.x, -1.0f, 1e-6);
    EXPECT_NEAR(s.mColorDiff.y, 1.0f, 1e-6);
    EXPECT_NEAR(s.mColorDiff.z, 0.0f, 1e-6);
    EXPECT_EQ(s.mColorOneF.w, 1.0f);
}

// Setting the held texture again keeps it: the new reference comes first.
TEST(GrassSetting, SettingTheHeldTextureAgainKeepsItAlive) {
    rGrass::cSetting s;
    auto* t = new rTexture;
    s.setAlbedoMap(t);
    // One reference is the test's own from new, the other the setting's.
    EXPECT_EQ(t->getRefCount(), 2);
    t->release();
    // The setting is now the sole holder. Releasing the old texture before taking the new
    // reference would bring the count to 0 and destroy the very object being set.
    s.setAlbedoMap(t);
    ASSERT_EQ(s.mpAlbedoMap, t);
    EXPECT_EQ(t->getRefCount(), 1);
    auto* u = new rTexture;
    s.setMaskMap(u);
    s.setMaskMap(u);
    // The second call takes one reference and gives one back, so the count stays at 2: the test's
    // and the setting's.
    EXPECT_EQ(u->getRefCount(), 2);
    u->release();
    s.setAlbedoMap(nullptr);   // the last reference goes with it
    EXPECT_EQ(s.mpAlbedoMap, nullptr);
}

// Mutated files load or fail cleanly; what loads saves and loads again.
TEST_F(GrassResource, MutatedFilesLoadOrFailCleanly) {
    content::grs::FieldPlan plan;
    plan.cellsPerSide = 3;
    plan.bladesPerCluster = 3;
    content::grs::File f = content::grs::field(plan);
    f.settings[1].albedo = "sample\\grass\\none";
    const std::vector<uint8_t> base = content::grs::write(f);
    // A fixed seed gives the same mutations on every run, so a failure can be repeated.
    std::mt19937 rng(0x67727331u);
    int loaded = 0;
    for (int m = 0; m < 2500; ++m) {
        std::vector<uint8_t> b = base;
        const int edits = 1 + int(rng() % 4);
        // A cut at position 0 leaves no bytes, and the remainder by the size below would then
        // divide by zero.
        for (int e = 0; e < edits && !b.empty(); ++e) {
            const size_t at = rng() % b.size();
            switch (rng() % 5) {
            case 0: b[at] = uint8_t(rng()); break;
            case 1: b[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 2: b.resize(at); break;
            case 3: b.insert(b.begin() + long(at), uint8_t(rng())); break;
            default: b[25 + (rng() % 9) * 0 + at % 4] = 0xFF; break;   // large counts near the header
            }
        }
        bool ok = false;
        Res r = grsLoad(b, &ok);
        // A refusal is a good outcome here; the checks that follow concern files that got through.
        if (!ok) continue;
        ++loaded;
        EXPECT_LE(r->getTree().getItemNum(), r->getClusterNum());
        for (uint32_t i = 0; i < r->getClusterNum(); ++i) {
            const rGrass::cCluster* c = r->getCluster(i);
            // Added in 64 bits, so that a large base and count from a mutated file cannot wrap
            // around and pass.
            EXPECT_LE(int64_t(c->mVertexBase) + c->mVertexCount, int64_t(r->mVertexNum));
        }
        Res again = grsLoad(grsSaved(r.get()), &ok);
        EXPECT_TRUE(ok);
    }
    // Makes sure that enough mutants load for the checks in the loop to mean something.
    EXPECT_GT(loaded, 100);
}

} // namespace
