// A* over a 64 x 64 grid (unit costs, Manhattan heuristic) run as a task
// without a limit, beside a plain A* with std::priority_queue over the same
// grid written here: microseconds per search and the speed ratio.
#include "engine/world/ai/cAIGraph.h"

#include "BenchSupport.h"

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <queue>
#include <thread>
#include <vector>

namespace {

// Times the engine's A* task and a plain A* on the same grid, from the first corner to the
// opposite one. grid() builds the graph once and both benchmarks share it, the engine as nodes and
// links, the reference as neighbour lists. Each checks its path cost after the timed loop, and
// main turns the two medians into a speed ratio.
constexpr int kSide = 64;
constexpr int kNodes = kSide * kSide;

struct Cell {
    int x, y;
};

// With unit costs and four directions this never overestimates, so the path found is a shortest
// one. From corner to corner it gives 63 + 63 = 126.
float manhattan(void*, void* goal, void* to) {
    const auto* a = static_cast<const Cell*>(goal);
    const auto* b = static_cast<const Cell*>(to);
    return float(std::abs(a->x - b->x) + std::abs(a->y - b->y));
}

struct Grid {
    std::vector<Cell> cells;
    std::vector<std::vector<int>> next;
    cAIAStar search;
    std::vector<cAIGraph::Node*> nodes;
    Grid() : cells(kNodes), next(kNodes) {
        for (int i = 0; i < kNodes; ++i) cells[size_t(i)] = {i % kSide, i / kSide};
        // Nodes are given pointers into cells, so that vector must not be resized after this.
        for (int i = 0; i < kNodes; ++i) nodes.push_back(search.addNode(uint16_t(i), &cells[size_t(i)]));
        for (int i = 0; i < kNodes; ++i) {
            const int x = i % kSide, y = i / kSide;
            const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
            for (int k = 0; k < 4; ++k) {
                const int nx = x + dx[k], ny = y + dy[k];
                if (nx < 0 || ny < 0 || nx >= kSide || ny >= kSide) continue;
                next[size_t(i)].push_back(ny * kSide + nx);
                search.addLink(nodes[size_t(i)], nodes[size_t(ny * kSide + nx)], 1.0f, uint32_t(k));
            }
        }
        search.mpHeuristic = &manhattan;
        // No time limit, so that a single runTimeSlice() can carry the search to its end.
        search.mTaskAllowTime = FLT_MAX;
        search.mSecurityCost = 1e9f;
        search.prepare();
    }
};

// Built on the first call, which both benchmarks make before their timed loop.
Grid& grid() {
    static Grid g;
    return g;
}

void BM_AStarTask(benchmark::State& state) {
    Grid& g = grid();
    float cost = 0;
    for (auto _ : state) {
        g.search.startSearch(kNodes, g.nodes[0], g.nodes[kNodes - 1]);
        g.search.runTimeSlice();
        // An integer: the compiler barrier keeps floats in the wrong registers.
        benchmark::DoNotOptimize(g.search.getPathLength());
    }
    cost = g.search.getPathCost();
    if (cost != float(2 * (kSide - 1))) state.SkipWithError("wrong path");
}

// The reference: the same rules on plain arrays and a binary heap.
void BM_PlainAStar(benchmark::State& state) {
    Grid& g = grid();
    std::vector<float> best(kNodes);
    std::vector<char> closed(kNodes);
    std::vector<int> parent(kNodes);
    float cost = 0;
    for (auto _ : state) {
        // FLT_MAX marks a cell not reached yet. parent needs no clearing, since each search writes
        // the goal's entry anew.
        std::fill(best.begin(), best.end(), FLT_MAX);
        std::fill(closed.begin(), closed.end(), 0);
        using Item = std::pair<float, int>;
        // std::greater puts the lowest estimate on top; equal estimates go by the smaller cell
        // index.
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
        const Cell goal = g.cells[kNodes - 1];
        auto h = [&](int i) {
            return float(std::abs(goal.x - g.cells[size_t(i)].x) + std::abs(goal.y - g.cells[size_t(i)].y));
        };
        best[0] = 0;
        open.push({h(0), 0});
        while (!open.empty()) {
            const int c = open.top().second;
            open.pop();
            // A cell is pushed again when a cheaper way to it is found, so older entries can
            // surface after it is closed and are skipped.
            if (closed[size_t(c)]) continue;
            // Stops when the goal is taken out, not when first pushed, as only then is its cost
            // final.
            if (c == kNodes - 1) break;
            closed[size_t(c)] = 1;
            for (int d : g.next[size_t(c)]) {
                const float nd = best[size_t(c)] + 1.0f;
                if (closed[size_t(d)] || nd >= best[size_t(d)]) continue;
                best[size_t(d)] = nd;
                parent[size_t(d)] = c;
                open.push({nd + h(d), d});
            }
        }
        benchmark::DoNotOptimize(parent[kNodes - 1]);
    }
    cost = best[kNodes - 1];
    if (cost != float(2 * (kSide - 1))) state.SkipWithError("wrong path");
}

BENCHMARK(BM_AStarTask)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_PlainAStar)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.medians["BM_AStarTask"], plain = reporter.medians["BM_PlainAStar"];
    // Plain time over task time, so 1 means equal speed and 0.5 means the task takes twice as
    // long.
    if (ours > 0 && plain > 0)
        std::printf("bench_ai: A* over 64 x 64 as a task %.1f us, plain with a binary heap %.1f us: speed ratio "
                    "%.2f (aim 0.5 or more), %u processors\n",
                    ours, plain, plain / ours, std::thread::hardware_concurrency());
    benchmark::Shutdown();
    return 0;
}
