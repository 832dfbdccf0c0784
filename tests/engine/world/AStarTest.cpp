// The A* search as a task: paths, costs and step counts against the
// independent search of golden_astar.py over random graphs (disabled
// links, filters, the security ending, ties oldest first), keys clamped,
// time slices on an injected counter, and the quadtree's sizes.
#include "engine/core/KxPropertyList.h"
#include "engine/world/ai/cAIGraph.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace {

// from and to are positions in the case's node array, which equal the node IDs.
struct GoldenLink {
    int from, to;
    float cost;
    int enabled;
};
// h holds one estimate per node. path runs from the goal back to the start, and path, pathLength
// and cost are compared only when result is RESULT_FOUND. steps includes the step that ends the
// search.
struct GoldenSearch {
    int nodes, links;
    const GoldenLink* link;
    const float* h;
    int start, goal;
    float security;
    bool filters;
    uint32_t result;
    int steps;
    const int* path;
    int pathLength;
    float cost;
};
#include "tests/engine/world/AStarGolden.inc"

// A node's user data points to its int ID, which indexes the table; the table itself arrives as
// the heuristic object.
float tableHeuristic(void* table, void*, void* destination) {
    return static_cast<const float*>(table)[*static_cast<int*>(destination)];
}
bool skipSevenThree(void*, void* destination, void*) { return *static_cast<int*>(destination) % 7 != 3; }
// Returns false at index 2 of nodes 0, 5, 10 and so on; node 0 counts as a multiple of five.
bool skipThirdOfFives(void*, void* current, uint32_t index) {
    return !(*static_cast<int*>(current) % 5 == 0 && index == 2);
}
void oddCostsMore(void*, void* node, float* cost) {
    if (*static_cast<int*>(node) % 2 == 1) *cost += 0.5f;
}

// A manual counter: each read advances by the step a test chooses.
uint64_t gTicks = 0;
uint64_t gTickStep = 1;
// Advances before returning, and gTicks is not reset between tests, so only differences between
// reads mean anything.
uint64_t manualCounter() { return gTicks += gTickStep; }

struct AStar : testing::Test {
    // The clock is set through a static call, so without this a test's counter would stay in place
    // for the tests after it.
    void TearDown() override { cAITask::setClock(nullptr, 0); }
};

TEST_F(AStar, PathsCostsAndStepsMatchTheIndependentSearch) {
    int index = 0;
    for (const GoldenSearch& c : kAStarCases) {
        SCOPED_TRACE("case " + std::to_string(index++));
        cAIAStar search;
        // Sized before the nodes are made, because each node keeps a pointer to its element and
        // growing the vector would move them.
        std::vector<int> ids(size_t(c.nodes));
        std::vector<cAIGraph::Node*> nodes;
        for (int i = 0; i < c.nodes; ++i) {
            ids[size_t(i)] = i;
            nodes.push_back(search.addNode(uint16_t(i), &ids[size_t(i)]));
        }
        for (int k = 0; k < c.links; ++k) {
            const GoldenLink& l = c.link[k];
            // The link's position k goes in as its data, which lets the path check below find the
            // golden link again. Disabled links are added too, then switched off.
            cAIGraph::Link* made = search.addLink(nodes[size_t(l.from)], nodes[size_t(l.to)], l.cost, uint32_t(k));
            ASSERT_NE(made, nullptr);
            made->mEnabled = uint8_t(l.enabled);
        }
        search.mpHeuristic = &tableHeuristic;
        search.mpHeuristicObject = const_cast<float*>(c.h);
        search.mSecurityCost = c.security;
        if (c.filters) {
            search.mpNodeFilter = &skipSevenThree;
            search.mpLinkFilter = &skipThirdOfFives;
            search.mpCost = &oddCostsMore;
        }
        search.prepare();
        ASSERT_TRUE(search.startSearch(uint32_t(c.nodes), nodes[size_t(c.start)], nodes[size_t(c.goal)]));
        // A zero allowance: one step per slice.
        search.mTaskAllowTime = 0.0f;
        // The loop counts the slices that returned false, so the one that finishes is added
        // afterwards: a search ending in its first slice gives 0 + 1 = 1. The bound of 10000 keeps
        // an endless search from hanging the test.
        int steps = 0;
        while (!search.runTimeSlice() && steps < 10000) ++steps;
        ++steps;
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(search.getResult(), c.result);
        if (c.result != cAIAStar::RESULT_FOUND) continue;
        ASSERT_EQ(search.getPathLength(), uint32_t(c.pathLength));
        for (int k = 0; k < c.pathLength; ++k) {
            EXPECT_EQ(search.getPath()[k].mpNode->mID, c.path[k]) << k;
            // Each entry names the link that reached it: from the next entry's node.
            if (k + 1 < c.pathLength) {
                ASSERT_NE(search.getPath()[k].mpLinkData, nullptr);
                const GoldenLink& l = c.link[*search.getPath()[k].mpLinkData];
                EXPECT_EQ(l.to, c.path[k]);
                EXPECT_EQ(l.from, c.path[k + 1]);
            }
        }
        // The last entry is the start node, which no link reached.
        EXPECT_EQ(search.getPath()[c.pathLength - 1].mpLinkData, nullptr);
        EXPECT_EQ(search.getPathCost(), c.cost);
    }
}

TEST_F(AStar, TheSecurityCostEndsWith48ThenNoPath) {
    cAIAStar search;
    int ids[2] = {0, 1};
    // The start's estimate is 500 although the goal is one link of cost 1 away; mSecurityCost
    // keeps its default.
    const float h[2] = {500.0f, 0.0f};
    cAIGraph::Node* a = search.addNode(0, &ids[0]);
    cAIGraph::Node* b = search.addNode(1, &ids[1]);
    search.addLink(a, b, 1.0f, 0);
    search.mpHeuristic = &tableHeuristic;
    search.mpHeuristicObject = const_cast<float*>(h);
    ASSERT_TRUE(search.startSearch(2, a, b));
    EXPECT_EQ(search.step(), cAIAStar::RESULT_TOO_FAR);
    EXPECT_EQ(search.step(), cAIAStar::RESULT_NONE);
    // Without a start record: no path at the first step.
    cAIAStar empty;
    EXPECT_EQ(empty.step(), cAIAStar::RESULT_NONE);
}

// Size 2 covers IDs 0 and 1, so node 900 has no place in the arrays. Its link is the cheaper one
// and comes first, yet the search must pass over it and reach b at cost 5. The nodes carry null
// data, so the table heuristic, which dereferences it, is left unset.
TEST_F(AStar, DestinationsOutsideTheSearchArraysAreSkipped) {
    cAIAStar search;
    cAIGraph::Node* a = search.addNode(0, nullptr);
    cAIGraph::Node* far = search.addNode(900, nullptr);
    cAIGraph::Node* b = search.addNode(1, nullptr);
    search.addLink(a, far, 1.0f, 0);
    search.addLink(a, b, 5.0f, 1);
    ASSERT_TRUE(search.startSearch(2, a, b));
    uint32_t r;
    while ((r = search.step()) == cAIAStar::RESULT_CONTINUE) {}
    EXPECT_EQ(r, cAIAStar::RESULT_FOUND);
    EXPECT_EQ(search.getPathCost(), 5.0f);
    EXPECT_FALSE(search.startSearch(2, far, b));   // a start outside
}

// The key is g + h in hundredths: 0.5 + 0.25 gives 75, and 1.234 gives 123. Converting a NaN or an
// out-of-range float to an unsigned integer is undefined in C++, so negative sums must become 0
// and NaN or huge sums the largest key before any conversion.
TEST_F(AStar, KeysAreClampedToTheirRange) {
    const struct {
        float g, h;
        uint32_t key;
    } rows[] = {
        {1.234f, 0.0f, 123}, {0.0f, 0.0f, 0}, {-5.0f, 1.0f, 0}, {1e30f, 0.0f, 0xFFFFFFFFu},
        {NAN, 0.0f, 0xFFFFFFFFu}, {INFINITY, 0.0f, 0xFFFFFFFFu}, {-INFINITY, 0.0f, 0}, {0.5f, 0.25f, 75},
    };
    for (const auto& r : rows) EXPECT_EQ(cAIAStar::keyOf(r.g, r.h), r.key) << r.g << " " << r.h;
}

// Counts how often its prim is called and marks itself finished on call number finishAt. The
// default is high enough that the slices below end by time instead.
struct CountingTask : cAITask {
    int calls = 0;
    int finishAt = 1000000;
    void createJobPrims(cAITaskJobPrimList* list) override {
        auto* p = new cAITaskJobPrim;
        p->mpObject = this;
        p->mpFunction = +[](cAIObject* o) {
            auto* t = static_cast<CountingTask*>(o);
            if (++t->calls >= t->finishAt) t->markFinished();
        };
        list->append(p);
    }
};

TEST_F(AStar, TimeSlicesOnAnInjectedCounter) {
    // 1000 cycles a second, each read of the counter one cycle on.
    gTickStep = 1;
    cAITask::setClock(&manualCounter, 1000);
    CountingTask t;
    // Sets up the prim that the slices call; the idle task further down skips this and gets no
    // call.
    t.prepare();
    t.mTaskAllowTime = 0.0f;   // still one call a slice
    EXPECT_FALSE(t.runTimeSlice());
    EXPECT_EQ(t.calls, 1);
    t.mTaskAllowTime = 0.25f;   // 250 cycles
    EXPECT_FALSE(t.runTimeSlice());
    // 0.25 s at 1000 cycles a second is 250 cycles. With one counter read per call that makes 250
    // calls, plus the one from the first slice. An extra read per call would change this number.
    EXPECT_EQ(t.calls, 251);
    t.finishAt = 300;
    t.mTaskAllowTime = FLT_MAX;   // no limit: until finished
    EXPECT_TRUE(t.runTimeSlice());
    EXPECT_EQ(t.calls, 300);
    EXPECT_TRUE(t.runTimeSlice());   // finished: no call
    EXPECT_EQ(t.calls, 300);
    // A clock of 0 cycles a second: one call a slice whatever the allowance.
    cAITask::setClock(&manualCounter, 0);
    CountingTask z;
    z.prepare();
    z.mTaskAllowTime = 100.0f;
    EXPECT_FALSE(z.runTimeSlice());
    EXPECT_EQ(z.calls, 1);
    // Without a current prim a slice ends at once, even without a limit.
    CountingTask idle;
    idle.mTaskAllowTime = FLT_MAX;
    EXPECT_FALSE(idle.runTimeSlice());
    EXPECT_EQ(idle.calls, 0);
    // A prim that already has a successor is not appended again.
    cAITaskJobPrimList list;
    auto* p = new cAITaskJobPrim;
    auto* q = new cAITaskJobPrim;
    list.append(p);
    list.append(q);
    // p already leads to q, so linking it behind q would close the list into a ring and a walk
    // along it would not end.
    list.append(p);
    EXPECT_EQ(list.mpHead, p);
    EXPECT_EQ(list.mpTail, q);
}

// The node count sums the powers of four: three levels give 1 + 4 + 16 = 21. The cells per side
// double with each level after the first, so eight levels give 128. Zero levels succeed with no
// nodes but still keep the bounds, while nine are refused and leave both counts at 0.
TEST_F(AStar, QuadtreeSizes) {
    const aabb box{{-1, -2, -3, 0}, {5, 6, 7, 0}};
    const struct {
        uint32_t levels;
        bool built;
        uint32_t nodes, cells;
    } rows[] = {{0, true, 0, 0}, {1, true, 1, 1}, {3, true, 21, 4}, {8, true, 21845, 128}, {9, false, 0, 0}};
    for (const auto& r : rows) {
        cAIQuadTree t;
        EXPECT_EQ(t.build(box, r.levels, 0), r.built) << r.levels;
        EXPECT_EQ(t.getNodeCount(), r.nodes) << r.levels;
        EXPECT_EQ(t.mCellsPerSide, r.cells) << r.levels;
        if (!r.built) continue;
        const aabb b = t.getBounds();
        EXPECT_EQ(b.minpos.x, -1.0f);
        EXPECT_EQ(b.maxpos.z, 7.0f);
        EXPECT_EQ(t.mSize.w, 0.0f);
    }
}

} // namespace

namespace {

struct GridCell {
    int x, y;
};

// A 64 x 64 grid searched twice without a limit: the second search starts
// clean from the first one's end.
TEST_F(AStar, ALargeGridTwiceWithoutALimit) {
    // Cell i lies at x = i % 64, y = i / 64, so cell 130 is (2, 2). The highest ID, 4095, fits the
    // uint16_t that addNode takes.
    const int side = 64, count = side * side;
    std::vector<GridCell> cells(static_cast<size_t>(count));
    cAIAStar search;
    std::vector<cAIGraph::Node*> nodes;
    for (int i = 0; i < count; ++i) {
        cells[size_t(i)] = {i % side, i / side};
        nodes.push_back(search.addNode(uint16_t(i), &cells[size_t(i)]));
    }
    for (int i = 0; i < count; ++i) {
        const int x = i % side, y = i / side;
        // The edge checks keep rows from joining: cell 63 ends the first row and must not link to
        // 64, which begins the second.
        if (x + 1 < side) search.addLink(nodes[size_t(i)], nodes[size_t(i + 1)], 1.0f, 0);
        if (x > 0) search.addLink(nodes[size_t(i)], nodes[size_t(i - 1)], 1.0f, 1);
        if (y + 1 < side) search.addLink(nodes[size_t(i)], nodes[size_t(i + side)], 1.0f, 2);
        if (y > 0) search.addLink(nodes[size_t(i)], nodes[size_t(i - side)], 1.0f, 3);
    }
    // Counts the grid steps between two cells. Each link costs 1 and moves one cell, so the
    // estimate never exceeds the real cost and the path found is a shortest one.
    search.mpHeuristic = +[](void*, void* goal, void* to) {
        const auto* a = static_cast<const GridCell*>(goal);
        const auto* b = static_cast<const GridCell*>(to);
        return float(std::abs(a->x - b->x) + std::abs(a->y - b->y));
    };
    search.prepare();
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(search.startSearch(uint32_t(count), nodes[0], nodes[size_t(count - 1)]));
        EXPECT_TRUE(search.runTimeSlice());
        EXPECT_EQ(search.getResult(), cAIAStar::RESULT_FOUND);
        // Corner to corner takes 63 steps along each axis, so the cost is 126 and the path has 127
        // nodes. Many routes tie at that cost, which is why the nodes themselves are not compared.
        EXPECT_EQ(search.getPathCost(), float(2 * (side - 1)));
        EXPECT_EQ(search.getPathLength(), uint32_t(2 * (side - 1) + 1));
    }
}

} // namespace
