// The collision system's contact pass and its dynamic box tree.
//
// Contact pass: 2,000 registered nodes (spheres and capsules, one to three
// entries) and 500 requests of contact type 1 on two channels, each
// overlapping about 20 nodes; the pass with one job thread beside the pass
// with min(16, processors this process may use) job threads, in one run.
// Prints ms per pass, the speed-up, the processor count and the share of
// the 33.3 ms frame.
//
// Tree: 10,000 leaves after 100,000 random re-insertions from the root;
// all-hits box and segment queries beside a loop over the same boxes with
// the same box tests, which must find the same leaves before anything is
// timed. Prints queries per second, the ratio and the tree's depth.
//
// An argument sets the job-thread count of the second contact run.
#include "engine/app/sMain.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/collision/cDynamicBVHCollision.h"
#include "engine/collision/sCollision.h"
#include "engine/collision/sCollisionContact.h"
#include "engine/collision/sCollisionNode.h"
#include "platform/base/System.h"
#include "platform/base/TestClock.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

// Reads CLOCK_MONOTONIC, which setting the wall clock does not move, so the difference of two
// readings is a duration. A single reading has no meaning of its own.
double nowSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Counts the processors in the affinity mask, so a process pinned to 4 of 16 gets 4. If the mask
// can't be read it falls back to the platform's count.
uint32_t usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return plat::processorCount();
    return uint32_t(CPU_COUNT(&set));
}

// Computes in double and narrows once to float here; w is 0.
vector3 v3(double x, double y, double z) { return {float(x), float(y), float(z), 0.0f}; }

// Negates "separated on some axis", with strict comparisons, so boxes that share only a face
// touch: q ending at x = 1 and b starting at x = 1 count as a hit. The tree's hit count is held
// against this test, so its treatment of edges matters.
bool boxesTouch(const aabb& q, const aabb& b) {
    return !(b.maxpos.x < q.minpos.x || q.maxpos.x < b.minpos.x || b.maxpos.y < q.minpos.y ||
             q.maxpos.y < b.minpos.y || b.maxpos.z < q.minpos.z || q.maxpos.z < b.minpos.z);
}

// ---- contact pass ----

using Node = sCollision::Node;

// Counts the pairs its request found. Kind-1 calls come from many job
// threads at once and count nothing, so that the figures are the pass's
// own and not those of a shared counter.
class Owner : public KxObject {
    KX_DECLARE_CLASS(Owner, KxObject)
public:
    Owner() = default;
    int32_t onContact(uint32_t kind, Node*, Node*, KxHitInfo*, uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
        // Relaxed order is enough: the increment is atomic and no other data is published through
        // the counter.
        if (kind == 0) pairs.fetch_add(1, std::memory_order_relaxed);
        return 1;
    }
    char before[64] = {};   // each counter on a cache line of its own
    std::atomic<uint32_t> pairs{0};
    char after[64] = {};
};
KX_IMPLEMENT_CLASS(Owner, KxObject)

const sCollision::ContactFn kContact = static_cast<sCollision::ContactFn>(&Owner::onContact);

// The field that every run shares. Nodes hold raw pointers to their owners; owners is declared
// first and so is destroyed last, after the nodes that point into it.
struct Scene {
    static constexpr int kTargets = 2000, kRequests = 500;
    std::vector<std::unique_ptr<Owner>> owners;
    std::vector<std::unique_ptr<Node>> targets, requests;
    Scene() {
        // Fixed seed, so a given build lays out the same field on each start.
        std::mt19937 rng(55);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        // The side is chosen so that a request's sphere overlaps about 20 nodes.
        const double side = 19.0;
        auto at = [&] { return v3(side * u(rng), side * u(rng), side * u(rng)); };
        for (int i = 0; i < kTargets + kRequests; ++i) {
            owners.push_back(std::make_unique<Owner>());
            auto n = std::make_unique<Node>();
            const vector3 c = at();
            // Targets cycle through one, two and three entries: 667, 667 and 666 nodes, which
            // makes 3,999 entries. Requests get one.
            const int entries = i < kTargets ? 1 + i % 3 : 1;
            for (int e = 0; e < entries; ++e) {
                // Each further entry moves 0.6 in x and 0.3 in z, about 0.67 in all. That is less
                // than the sum of a sphere's and a capsule's radius (0.9), so a node's entries
                // form one connected chain.
                const vector3 p = v3(c.x + 0.6 * e, c.y, c.z + 0.3 * e);
                // The parity of i + e alternates the shapes along a node and also from node to
                // node: node 1 has a capsule and then a sphere, node 2 a sphere, a capsule and a
                // sphere.
                if ((i + e) % 2) {
                    KxGeomCapsule cap(p, v3(p.x, p.y + 0.8, p.z), 0.4f);
                    n->addGeometry(&cap, true);
                } else {
                    KxGeomSphere s;
                    s.mSphere = {{p.x, p.y, p.z}, 0.5f};
                    n->addGeometry(&s, true);
                }
            }
            // owners.back() was pushed at the top of this same iteration, so node i belongs to
            // owner i.
            n->setOwner(owners.back().get(), kContact);
            (i < kTargets ? targets : requests).push_back(std::move(n));
        }
        // Units register in the order they stand in the field, so that
        // consecutive registrations chain into groups: Morton order of the
        // first entry's cell.
        auto key = [side](Node* n) {
            aabb b;
            n->getGeometryObject(0)->getAABB(b);
            uint32_t k = 0;
            // Cuts the side into 64 cells: 9.5 of 19 gives cell 32. The clamp comes before the
            // cast because a box's minimum can lie below 0 (centre less radius), and converting a
            // negative double to unsigned is undefined. The upper limit of 63 keeps the cell
            // within six bits.
            const auto cell = [side](float v) { return uint32_t(std::clamp(v / side * 64.0, 0.0, 63.0)); };
            const uint32_t x = cell(b.minpos.x), y = cell(b.minpos.y), z = cell(b.minpos.z);
            // Interleaves six bits of each axis into an 18-bit key, x lowest. Cell (3, 1, 0) sets
            // bits 0 and 3 from x and bit 1 from y, which gives 11.
            for (uint32_t bit = 0; bit < 6; ++bit)
                k |= (((x >> bit) & 1) << (3 * bit)) | (((y >> bit) & 1) << (3 * bit + 1)) |
                     (((z >> bit) & 1) << (3 * bit + 2));
            return k;
        };
        // Nodes in the same cell keep their order of creation. Only the node pointers move; each
        // node keeps its owner, so owners needs no matching sort.
        std::stable_sort(targets.begin(), targets.end(),
                         [&](const auto& a, const auto& b) { return key(a.get()) < key(b.get()); });
        for (auto& r : requests) {
            KxGeomSphere* s = static_cast<KxGeomSphere*>(r->getGeometryObject(0));
            if (s) s->mSphere.r = 2.1f;
        }
    }
    // Adds up the counters of all owners, those of targets as well as those of requests. Call it
    // between frames, when no pass is still counting.
    uint64_t pairs() const {
        uint64_t n = 0;
        for (const auto& o : owners) n += o->pairs.load();
        return n;
    }
    void clearPairs() {
        for (auto& o : owners) o->pairs.store(0);
    }
};

struct PassResult {
    double msPerPass;
    uint64_t pairs;
    uint32_t groups;
};

// Runs five untimed and then `frames` timed passes over the scene with the given number of job
// threads. The scene outlives the call, so a second run with another thread count sees the same
// nodes and its pair count can be compared.
PassResult runPasses(Scene& scene, uint32_t jobThreads, int frames) {
    plat::setProcessorCountForTest(16);
    PassResult r{0, 0, 0};
    {
        sMain m;
        // The thread count is set before the first update of this sMain.
        m.setJobThreadNum(jobThreads);
        m.update();
        sCollision sys;
        // One frame: registrations and requests are made anew after beginFrame, and only
        // sys.update() is timed. The mask 0x3 has two bits set, one for each of the two channels.
        auto frame = [&] {
            sys.beginFrame();
            for (auto& t : scene.targets) sys.registerNode(t.get(), 0x3);
            for (auto& q : scene.requests) sys.requestContact(q.get(), 0x3, q->mpOwner, kContact, 0, 1);
            const double t0 = nowSeconds();
            sys.update();
            return nowSeconds() - t0;
        };
        for (int i = 0; i < 5; ++i) frame();   // rows, packets and groups settle
        // Drops the pairs of the warm-up frames, so that the later division by `frames` covers
        // just the timed ones.
        scene.clearPairs();
        std::vector<double> times;
        for (int i = 0; i < frames; ++i) times.push_back(frame());
        std::sort(times.begin(), times.end());
        // The median, entry 20 of 40 sorted times, so a few frames held up by the scheduler don't
        // shift the result.
        r.msPerPass = times[times.size() / 2] * 1e3;
        r.pairs = scene.pairs() / uint64_t(frames);
        r.groups = sys.getCollider().getNodeList(0, 0)->getGroupCount();
    }
    // Reached only after the inner block has destroyed sys and then m, so the count of 16 holds
    // for their whole life.
    plat::setProcessorCountForTest(0);
    return r;
}

// What the machine gives now: plain compute split evenly over std::threads
// (every request's box against every node's box), one thread beside n.
double plainSpeedUp(const Scene& scene, uint32_t threads) {
    // Boxes are gathered before the clock starts, from each node's first entry only; the reference
    // needs even, independent work and not the real contacts.
    std::vector<aabb> nodes, requests;
    for (const auto& t : scene.targets) {
        aabb b;
        t->getGeometryObject(0)->getAABB(b);
        nodes.push_back(b);
    }
    for (const auto& r : scene.requests) {
        aabb b;
        r->getGeometryObject(0)->getAABB(b);
        requests.push_back(b);
    }
    std::atomic<uint64_t> sink{0};
    auto run = [&](uint32_t n) {
        std::vector<double> times;
        for (int rep = 0; rep < 15; ++rep) {
            const double t0 = nowSeconds();
            // Starting and joining the threads falls inside the timed span, so the reference pays
            // for them too.
            std::vector<std::thread> pool;
            auto part = [&](uint32_t k) {
                uint64_t hits = 0;
                // Thread k takes requests k, k + n, k + 2n and so on: with n = 4, thread 1 takes
                // 1, 5, 9, and each thread gets 125 of the 500. Eight rounds make 8,000,000 box
                // tests per repetition, whatever n is.
                for (size_t q = k; q < requests.size(); q += n)
                    for (int round = 0; round < 8; ++round)
                        for (const aabb& b : nodes) hits += boxesTouch(requests[q], b) ? 1 : 0;
                // Hits gather in a local and reach the shared atomic once per thread, so the inner
                // loop has no contention.
                sink.fetch_add(hits);
            };
            // The calling thread does part 0 itself, so n threads work with n - 1 started, and n =
            // 1 starts none.
            for (uint32_t k = 1; k < n; ++k) pool.emplace_back(part, k);
            part(0);
            for (auto& t : pool) t.join();
            times.push_back(nowSeconds() - t0);
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    // Time on one thread over time on `threads`: above 1 means the split is faster.
    return run(1) / run(threads);
}

void contactPass(uint32_t threads) {
    Scene scene;
    const double plain = plainSpeedUp(scene, threads);
    const PassResult one = runPasses(scene, 1, 40);
    const PassResult many = runPasses(scene, threads, 40);
    // Both medians come from the same scene. A speed-up of 4.8 with 8 threads prints as 0.60 x the
    // threads.
    const double speedUp = one.msPerPass / many.msPerPass;
    std::printf("contact pass: %d nodes in %u groups, %d requests on 2 channels, %.1f nodes overlapped per request "
                "and channel\n",
                Scene::kTargets, one.groups, Scene::kRequests, double(one.pairs) / (2.0 * Scene::kRequests));
    std::printf("  1 job thread:   %8.3f ms per pass (%.1f%% of the 33.3 ms frame)\n", one.msPerPass,
                one.msPerPass / 33.333 * 100.0);
    std::printf("  %u job threads: %8.3f ms per pass (%.1f%% of the 33.3 ms frame)\n", threads, many.msPerPass,
                many.msPerPass / 33.333 * 100.0);
    std::printf("  speed-up %.2f with %u threads (%.2f x the threads; aim 0.6); processors usable %u of %u; "
                "same pairs: %s\n",
                speedUp, threads, speedUp / threads, usableProcessors(), plat::processorCount(),
                one.pairs == many.pairs ? "yes" : "NO");
    std::printf("  reference: plain compute split over %u std::threads speeds up %.2f on this machine now "
                "(ours / reference %.2f)\n",
                threads, plain, speedUp / plain);
}

// ---- tree ----

using Tree = cDynamicBVHCollision;

class Counter : public KxObject {
    KX_DECLARE_CLASS(Counter, KxObject)
public:
    Counter() = default;
    int32_t onLeaf(KxGeometry*, void*, void*) {
        ++hits;
        return 1;
    }
    uint64_t hits = 0;
};
KX_IMPLEMENT_CLASS(Counter, KxObject)

const Tree::LeafCallback kOnLeaf = static_cast<Tree::LeafCallback>(&Counter::onLeaf);

// Adds this subtree's leaves to the caller's totals, which must start at zero. The root has depth
// 0, so a tree of one leaf has depth 0. An inner node is taken to have both children, and n must
// not be null.
void depthOf(const Tree::Node* n, uint32_t d, uint32_t& maxDepth, uint64_t& sum, uint32_t& leaves) {
    if (n->isLeaf()) {
        maxDepth = std::max(maxDepth, d);
        sum += d;
        ++leaves;
        return;
    }
    depthOf(n->mpChild[0], d + 1, maxDepth, sum, leaves);
    depthOf(n->mpChild[1], d + 1, maxDepth, sum, leaves);
}

void tree() {
    constexpr int kLeaves = 10000, kUpdates = 100000, kQueries = 2000;
    std::mt19937 rng(108);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double side = 1000.0;
    // A cube with sides from 2 to 10 in a field squeezed to a fifth of its height in y.
    auto leafBox = [&] {
        const vector3 p = v3(side * u(rng), side * u(rng) * 0.2, side * u(rng));
        const double s = 2.0 + 8.0 * u(rng);
        return aabb{p, v3(p.x + s, p.y + s, p.z + s)};
    };
    Tree t;
    std::vector<aabb> boxes(kLeaves);
    std::vector<Tree::Node*> leaves(kLeaves);
    for (int i = 0; i < kLeaves; ++i) {
        boxes[size_t(i)] = leafBox();
        // The user pointer is just a number, i + 1, so that no leaf carries null; onLeaf doesn't
        // read it. The returned node is kept as the handle for later updates.
        leaves[size_t(i)] = t.insert(boxes[size_t(i)], reinterpret_cast<void*>(uintptr_t(i + 1)));
    }
    for (int i = 0; i < kUpdates; ++i) {
        // The remainder keeps k in range even if rounding makes the product reach 10,000. On
        // average each leaf moves ten times.
        const size_t k = size_t(u(rng) * kLeaves) % kLeaves;
        // The array changes together with the tree; the loops below test this array, so a box
        // changed in only one of the two would make the counts differ.
        boxes[k] = leafBox();
        t.update(boxes[k], leaves[k], 2);
    }
    uint32_t maxDepth = 0, count = 0;
    uint64_t sum = 0;
    // A perfectly balanced tree of 10,000 leaves would have a mean leaf depth near log2, 13.3,
    // which is printed beside the measured one.
    depthOf(t.getRoot(), 0, maxDepth, sum, count);
    std::printf("tree: %u leaves after %d mode-2 updates, depth %u (mean leaf depth %.1f, log2 %.1f)\n", count,
                kUpdates, maxDepth, double(sum) / count, std::log2(double(count)));

    std::vector<KxGeomAABB> boxQueries;
    std::vector<KxGeomLineSegment> segments(kQueries);
    for (int i = 0; i < kQueries; ++i) {
        const vector3 p = v3(side * u(rng), side * u(rng) * 0.2, side * u(rng));
        const double e = 40.0;
        boxQueries.emplace_back(aabb{p, v3(p.x + e, p.y + e, p.z + e)});
        // The end point lies within 75 of the start in x and z and within 25 in y, so a segment is
        // at most about 109 long.
        const vector3 q = v3(p.x + 150 * (u(rng) - 0.5), p.y + 50 * (u(rng) - 0.5), p.z + 150 * (u(rng) - 0.5));
        segments[size_t(i)].mLineSegment = linesegment(p, q);
    }
    // One fresh Counter serves the whole batch, so the result is the total of hits over all
    // queries. The template parameter lets boxes and segments share the code.
    auto viaTree = [&](auto& queries) {
        Counter c;
        for (auto& q : queries) t.traverse(&q, &c, kOnLeaf, nullptr, false, 0);
        return c.hits;
    };
    auto loopBoxes = [&] {
        uint64_t hits = 0;
        for (const auto& q : boxQueries) {
            const aabb a = q.mAABB;
            for (const aabb& b : boxes) hits += boxesTouch(a, b) ? 1 : 0;
        }
        return hits;
    };
    auto loopSegments = [&] {
        uint64_t hits = 0;
        for (const auto& q : segments)
            for (const aabb& b : boxes) hits += testAABBSegment(b, q.mLineSegment) ? 1 : 0;
        return hits;
    };
    // Takes the best of three runs and returns queries per second: 2,000 queries in 0.01 s give
    // 200,000. hits is assigned and not added to, so it holds the count of one run.
    auto timed = [&](auto&& fn, uint64_t& hits) {
        double best = 1e30;
        for (int r = 0; r < 3; ++r) {
            const double t0 = nowSeconds();
            hits = fn();
            best = std::min(best, nowSeconds() - t0);
        }
        return double(kQueries) / best;
    };
    uint64_t h0 = 0, h1 = 0, h2 = 0, h3 = 0;
    const double treeBoxes = timed([&] { return viaTree(boxQueries); }, h0);
    const double loopB = timed(loopBoxes, h1);
    const double treeSegs = timed([&] { return viaTree(segments); }, h2);
    const double loopS = timed(loopSegments, h3);
    // Compares hit totals after the four measurements and before any rate is printed; a mismatch
    // ends the program with status 1.
    if (h0 != h1 || h2 != h3) {
        std::printf("tree and loop disagree: boxes %llu/%llu, segments %llu/%llu\n", (unsigned long long)h0,
                    (unsigned long long)h1, (unsigned long long)h2, (unsigned long long)h3);
        std::exit(1);
    }
    std::printf("  box queries:     tree %10.0f/s, loop %8.0f/s, ratio %6.1f (%.1f hits a query)\n", treeBoxes, loopB,
                treeBoxes / loopB, double(h0) / kQueries);
    std::printf("  segment queries: tree %10.0f/s, loop %8.0f/s, ratio %6.1f (%.1f hits a query)\n", treeSegs, loopS,
                treeSegs / loopS, double(h2) / kQueries);
}

} // namespace

int main(int argc, char** argv) {
    uint32_t threads = std::min(16u, usableProcessors());
    // atoi gives 0 for text that is no number, and max lifts that to 1. A count given here isn't
    // held to the default's limit of 16.
    if (argc > 1) threads = uint32_t(std::max(1, std::atoi(argv[1])));
    contactPass(threads);
    tree();
    return 0;
}
