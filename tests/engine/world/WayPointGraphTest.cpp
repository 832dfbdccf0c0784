// The way-point graph file: the independent writer's file (golden_gway.py)
// loads and saves to the same bytes, its quadtree entries resolve as the
// script says (root, sub-graph, an index at the count); bad headers, deep
// nesting and too many levels fail and leave the previous graph; mutated
// files load or fail cleanly; and a grid from the content writer carries
// an A* search over several frames within its allowance.
#include "content/GwayWriter.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/core/KxStream.h"
#include "engine/world/ai/cAIGraph.h"
#include "engine/world/rAIWayPointGraph.h"

#include "tests/engine/world/MutateBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct GoldenTreeEntry {
    int treeNode, graph, node;
    uint32_t key;
};
#include "tests/engine/world/WayPointGolden.inc"

using Way = rAIWayPointGraph;

bool loadInto(Way& g, const void* bytes, size_t size) {
    KxMemoryStream in(const_cast<void*>(bytes), uint32_t(size), KxMemoryStream::FLAG_READ);
    return g.load(&in);
}

std::vector<uint8_t> savedBytes(Way& g) {
    KxMemoryStream out;
    EXPECT_TRUE(g.save(&out));
    const auto* p = static_cast<const uint8_t*>(out.getBuffer());
    return {p, p + out.tell()};
}

TEST(WayPointGraph, TheScriptsFileLoadsAndSavesToTheSameBytes) {
    Way g;
    ASSERT_TRUE(loadInto(g, kGwayClean, sizeof kGwayClean));
    Way::NodeGraph* root = g.getRoot();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->mNumberOfNode, 4u);
    EXPECT_EQ(root->mPresentLowNodes, 1u);
    ASSERT_NE(root->getLowNode(0), nullptr);
    EXPECT_EQ(root->getLowNode(1), nullptr);
    EXPECT_EQ(root->getLowNode(0)->mNumberOfNode, 2u);
    const Way::Node* n0 = root->getNode(0);
    EXPECT_EQ(n0->mNumberOfAttribute, 2u);
    EXPECT_EQ(n0->mpAttribute[1], 2u);
    ASSERT_EQ(n0->mNumberOfLink, 2u);
    EXPECT_EQ(n0->mpLink[1].mIndex, 2);
    EXPECT_EQ(n0->mpLink[1].mSubIndex, 3);
    EXPECT_EQ(n0->mpLink[1].mNumberOfAttribute, 2);
    EXPECT_EQ(n0->mpLink[0].mAttribute, 0u);   // the words come in the array
    auto* sphere = kxCast<KxGeomSphere>(reinterpret_cast<KxObject*>(root->getNode(1)->mpGeometry));
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->mSphere.r, 0.75f);
    auto* box = kxCast<KxGeomOBB>(reinterpret_cast<KxObject*>(root->getNode(2)->mpGeometry));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->mOBB.extent.y, 0.25f);
    EXPECT_EQ(root->getNode(3)->mpGeometry, nullptr);   // type 3: no shape bytes
    ASSERT_NE(g.getQuadTree(), nullptr);
    EXPECT_EQ(g.getQuadTree()->getNodeCount(), 5u);
    EXPECT_EQ(savedBytes(g), std::vector<uint8_t>(kGwayClean, kGwayClean + sizeof kGwayClean));
}

TEST(WayPointGraph, TreeEntriesResolveAsTheScriptSays) {
    Way g;
    ASSERT_TRUE(loadInto(g, kGwayBad, sizeof kGwayBad));
    const cAIQuadTree* t = g.getQuadTree();
    std::vector<std::vector<GoldenTreeEntry>> want(t->getNodeCount());
    for (const GoldenTreeEntry& e : kGwayBadEntries) want[size_t(e.treeNode)].push_back(e);
    for (uint32_t i = 0; i < t->getNodeCount(); ++i) {
        SCOPED_TRACE(i);
        const cAITreeBase::Node* tn = t->getNode(i);
        ASSERT_EQ(tn->mCount, want[i].size());
        for (uint32_t k = 0; k < tn->mCount; ++k) {
            const GoldenTreeEntry& e = want[i][k];
            const Way::NodeGraph* graph = e.graph < 0 ? g.getRoot() : g.getRoot()->getLowNode(uint32_t(e.graph));
            EXPECT_EQ(tn->mpEntries[k].mpPointer, graph->getNode(uint32_t(e.node)));
            EXPECT_EQ(tn->mpEntries[k].mKey, e.key);
        }
    }
    // Saving meets no empty entry.
    Way again;
    const std::vector<uint8_t> bytes = savedBytes(g);
    ASSERT_TRUE(loadInto(again, bytes.data(), bytes.size()));
}

content::gway::File nested(uint32_t depth) {
    content::gway::File f;
    content::gway::Graph* g = &f.root;
    for (uint32_t i = 0; i < depth; ++i) {
        g->slots.resize(1);
        g = &g->slots[0];
    }
    g->nodes.resize(1);
    return f;
}

TEST(WayPointGraph, FilesThatFailLeaveThePreviousGraph) {
    Way g;
    ASSERT_TRUE(loadInto(g, kGwayClean, sizeof kGwayClean));
    Way::NodeGraph* before = g.getRoot();
    auto withWord = [](size_t at, uint32_t v) {
        std::vector<uint8_t> b(kGwayClean, kGwayClean + sizeof kGwayClean);
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    content::gway::File levels = content::gway::grid(2);
    levels.levels = 9;   // the cells per side would overflow their byte
    content::gway::File fine = nested(16);
    const std::vector<uint8_t> cases[] = {
        withWord(0, 0x00594158),            // magic
        withWord(4, 8),                     // version
        withWord(8, 0x7FFFFFFF),            // more nodes than bytes
        content::gway::write(levels),
        content::gway::write(nested(17)),   // nested too deep
        {0x57, 0x41, 0x59},                 // shorter than the header
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(loadInto(g, c.data(), c.size()));
        EXPECT_EQ(g.getRoot(), before);
    }
    Way deep;
    const std::vector<uint8_t> ok = content::gway::write(fine);
    EXPECT_TRUE(loadInto(deep, ok.data(), ok.size()));
    EXPECT_EQ(savedBytes(deep), ok);
    // Zero levels: no entry lists follow the box.
    content::gway::File flat = content::gway::grid(2);
    flat.levels = 0;
    const std::vector<uint8_t> f0 = content::gway::write(flat);
    Way zero;
    ASSERT_TRUE(loadInto(zero, f0.data(), f0.size()));
    EXPECT_EQ(zero.getQuadTree()->getNodeCount(), 0u);
    EXPECT_EQ(savedBytes(zero), f0);
}

TEST(WayPointGraph, MutatedFilesLoadOrFailCleanly) {
    std::mt19937 rng(1142);
    const std::vector<uint32_t> edges = {0, 1, 2, 3, 8, 9, 0xFF, 0xFFFF, 0x10000, 0x7FFFFFFF, 0xFFFFFFFFu};
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> f(kGwayBad, kGwayBad + sizeof kGwayBad);
        worldtest::mutateBytes(f, rng, edges, 8, false);
        Way g;
        if (!loadInto(g, f.data(), f.size())) continue;
        ++loaded;
        savedBytes(g);
    }
    EXPECT_GT(loaded, 300);
}

// The loaded grid as a search graph: one node per way point, a link per
// way-point link costing the distance.
TEST(WayPointGraph, AGridCarriesAStarOverSeveralFrames) {
    const uint32_t n = 12;
    const std::vector<uint8_t> bytes = content::gway::write(content::gway::grid(n));
    Way g;
    ASSERT_TRUE(loadInto(g, bytes.data(), bytes.size()));
    Way::NodeGraph* root = g.getRoot();
    ASSERT_EQ(root->mNumberOfNode, n * n);
    cAIAStar search;
    std::vector<cAIGraph::Node*> nodes;
    for (uint32_t i = 0; i < root->mNumberOfNode; ++i) nodes.push_back(search.addNode(uint16_t(i), root->getNode(i)));
    for (uint32_t i = 0; i < root->mNumberOfNode; ++i) {
        const Way::Node* w = root->getNode(i);
        for (uint32_t k = 0; k < w->mNumberOfLink; ++k) {
            const Way::Node* to = root->getNode(w->mpLink[k].mIndex);
            ASSERT_NE(to, nullptr);
            const float d = std::fabs(to->mPos.x - w->mPos.x) + std::fabs(to->mPos.z - w->mPos.z);
            search.addLink(nodes[i], nodes[w->mpLink[k].mIndex], d, k);
        }
    }
    search.mpHeuristic = +[](void*, void* goal, void* to) {
        const auto* a = static_cast<const Way::Node*>(goal);
        const auto* b = static_cast<const Way::Node*>(to);
        return std::fabs(a->mPos.x - b->mPos.x) + std::fabs(a->mPos.z - b->mPos.z);
    };
    // Each counter read is one cycle; 1000 cycles a second, 4 ms a frame.
    static uint64_t ticks = 0;
    cAITask::setClock(+[]() { return ++ticks; }, 1000);
    search.mTaskAllowTime = 0.004f;
    search.prepare();
    ASSERT_TRUE(search.startSearch(n * n, nodes[0], nodes[n * n - 1]));
    int frames = 0;
    while (!search.runTimeSlice() && frames < 1000) ++frames;
    cAITask::setClock(nullptr, 0);
    EXPECT_GT(frames, 3);   // not in one frame
    EXPECT_EQ(search.getResult(), cAIAStar::RESULT_FOUND);
    EXPECT_EQ(search.getPathCost(), float(2 * (n - 1)));
    EXPECT_EQ(search.getPathLength(), 2 * (n - 1) + 1);
}

} // namespace
