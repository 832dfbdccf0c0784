/*
 * Turns a list of item boxes into one bounding volume tree block. A builder holds a permutation of
 * the item numbers and cuts ranges of it at the median. The writer walks the ranges breadth first
 * through a queue, where a range's place is its node number, and appends each node as it is
 * reached. A 16-bit parent must be written before its children, since it settles the box they are
 * quantized in. The header is put in front last, once the node count is known.
 */
#include "content/BvhcWriter.h"

#include "content/CollisionBytes.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace content {

float dequantize(uint16_t q, float min, float max) {
    const float k = 1.0f / 65535.0f;
    return min + (float(q) * k) * (max - min);
}

// The quotient in double is a first guess, stepped until the single precision decode agrees with
// the bound. For v 0.5 in 0 to 1 the guess is floor(32767.5) = 32767; it decodes below 0.5 and
// 32768 above, so 32767 stays.
uint16_t quantizeLower(float v, float min, float max) {
    const float span = max - min;
    if (!(span > 0.0f)) return 0;   // every value decodes to min
    int64_t q = span > 0.0f ? int64_t(std::floor(double(v - min) / double(span) * 65535.0)) : 0;
    // Values outside the range clamp to the end codes, so v has to lie within min and max for the
    // bound to hold.
    q = std::clamp<int64_t>(q, 0, 65535);
    while (q > 0 && dequantize(uint16_t(q), min, max) > v) --q;
    while (q < 65535 && dequantize(uint16_t(q + 1), min, max) <= v) ++q;
    return uint16_t(q);
}

// Mirrors quantizeLower, with ceil and the steps reversed: 0.5 in 0 to 1 gives 32768.
uint16_t quantizeUpper(float v, float min, float max) {
    const float span = max - min;
    if (!(span > 0.0f)) return 0;
    int64_t q = span > 0.0f ? int64_t(std::ceil(double(v - min) / double(span) * 65535.0)) : 0;
    q = std::clamp<int64_t>(q, 0, 65535);
    while (q < 65535 && dequantize(uint16_t(q), min, max) < v) ++q;
    while (q > 0 && dequantize(uint16_t(q - 1), min, max) >= v) --q;
    return uint16_t(q);
}

namespace {

constexpr uint32_t kBvhcMagic = 0x43485642u, kBvhcVersion = 0x77B17B24u;

struct BvhcBuild {
    const std::vector<aabb>& items;
    // A cut reorders only inside its own range, so ranges already queued keep the same set of
    // items.
    std::vector<uint32_t> order;

    aabb boxOf(uint32_t lo, uint32_t hi) const {
        aabb b = emptyBox();
        for (uint32_t i = lo; i < hi; ++i) b = unite(b, items[order[i]]);
        return b;
    }
    // Sorts [lo, hi) along the longest axis of the centres and returns the cut.
    uint32_t cut(uint32_t lo, uint32_t hi) {
        float cmin[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, cmax[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
        // Twice the centre, since it is only compared and halving would gain nothing.
        auto centre = [&](uint32_t i, int a) {
            const aabb& b = items[i];
            return a == 0 ? b.minpos.x + b.maxpos.x : a == 1 ? b.minpos.y + b.maxpos.y : b.minpos.z + b.maxpos.z;
        };
        for (uint32_t i = lo; i < hi; ++i)
            for (int a = 0; a < 3; ++a) {
                cmin[a] = std::min(cmin[a], centre(order[i], a));
                cmax[a] = std::max(cmax[a], centre(order[i], a));
            }
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (cmax[a] - cmin[a] > cmax[axis] - cmin[axis]) axis = a;
        const uint32_t mid = lo + (hi - lo) / 2;
        // Only the split matters, so a partial sort is enough. Equal centres fall back to the item
        // number, which makes each half's members repeatable.
        std::nth_element(order.begin() + lo, order.begin() + mid, order.begin() + hi, [&](uint32_t a, uint32_t b) {
            const float ca = centre(a, axis), cb = centre(b, axis);
            return ca != cb ? ca < cb : a < b;
        });
        return mid;
    }
};

// A child of a node: an item, or a node over [lo, hi) of the order.
struct BvhcChild {
    bool node;
    uint32_t lo, hi;
};

struct BvhcLane {
    uint8_t kind = 0;   // 0 empty, 1 node, 2 item
    uint32_t ref = 0;
    aabb box{};
};
struct BvhcNodeOut {
    BvhcLane lane[4];
    uint32_t lanes = 0;
};

// The four groups of a four-wide node over [lo, hi): two cuts deep.
std::vector<BvhcChild> bvhcQuadChildren(BvhcBuild& b, uint32_t lo, uint32_t hi) {
    std::vector<BvhcChild> out;
    // Up to four items fit in the lanes directly. Five are cut into 2 and 3, then into 1, 1, 1 and
    // 2: three item lanes and a node lane.
    if (hi - lo <= 4) {
        for (uint32_t i = lo; i < hi; ++i) out.push_back({false, i, i + 1});
        return out;
    }
    const uint32_t mid = b.cut(lo, hi);
    for (auto [l, h] : {std::pair{lo, mid}, std::pair{mid, hi}}) {
        if (h - l == 1) {
            out.push_back({false, l, h});
            continue;
        }
        const uint32_t m = b.cut(l, h);
        for (auto [a, z] : {std::pair{l, m}, std::pair{m, h}}) out.push_back({z - a > 1, a, z});
    }
    return out;
}

void bvhcPut16(CollisionBytes& out, const BvhcNodeOut& n, const aabb& own, std::vector<aabb>* decodedLanes) {
    uint8_t flag = 0;
    // Nodes set bits 0 to 3 and items bits 4 to 7. Three items followed by a node give 0x10 + 0x20
    // + 0x40 + 0x08 = 0x78.
    for (uint32_t i = 0; i < n.lanes; ++i) flag |= n.lane[i].kind == 1 ? uint8_t(1u << i) : uint8_t(0x10u << i);
    for (int k = 0; k < 4; ++k) out.u8(flag);
    for (int i = 0; i < 4; ++i) out.u16(i < int(n.lanes) ? uint16_t(n.lane[i].ref) : 0);
    out.zeros(4);
    const float lo[3] = {own.minpos.x, own.minpos.y, own.minpos.z}, hi[3] = {own.maxpos.x, own.maxpos.y, own.maxpos.z};
    // The rows go minimum then maximum for x, y and z in turn, unlike the float node, which puts
    // the three minima first. Unused lanes stay zero.
    uint16_t q[6][4] = {};
    decodedLanes->assign(4, aabb{});
    for (uint32_t i = 0; i < n.lanes; ++i) {
        const aabb& b = n.lane[i].box;
        const float bl[3] = {b.minpos.x, b.minpos.y, b.minpos.z}, bh[3] = {b.maxpos.x, b.maxpos.y, b.maxpos.z};
        float dl[3], dh[3];
        for (int a = 0; a < 3; ++a) {
            q[2 * a][i] = quantizeLower(bl[a], lo[a], hi[a]);
            dl[a] = dequantize(q[2 * a][i], lo[a], hi[a]);
            // A node's own children decode inside the box this lane decodes
            // to: its top value must reach its box's maximum too.
            uint16_t up = quantizeUpper(bh[a], lo[a], hi[a]);
            // Rounding can leave code 65535 a little short of the maximum it is decoded against.
            // Item lanes skip this, as nothing decodes inside them.
            while (n.lane[i].kind == 1 && up < 65535 &&
                   dequantize(65535, dl[a], dequantize(up, lo[a], hi[a])) < bh[a])
                ++up;
            q[2 * a + 1][i] = up;
            dh[a] = dequantize(up, lo[a], hi[a]);
        }
        (*decodedLanes)[i] = {{dl[0], dl[1], dl[2], 0.0f}, {dh[0], dh[1], dh[2], 0.0f}};
    }
    for (auto& row : q)
        for (uint16_t v : row) out.u16(v);
}

void bvhcPutFloat(CollisionBytes& out, const BvhcNodeOut& n) {
    uint8_t flag = 0;
    for (uint32_t i = 0; i < n.lanes; ++i) flag |= n.lane[i].kind == 1 ? uint8_t(1u << i) : uint8_t(0x10u << i);
    for (int k = 0; k < 4; ++k) out.u8(flag);
    for (int i = 0; i < 4; ++i) out.u16(i < int(n.lanes) ? uint16_t(n.lane[i].ref) : 0);
    out.zeros(4);
    auto row = [&](auto get) {
        for (int i = 0; i < 4; ++i) out.f32(i < int(n.lanes) ? get(n.lane[i].box) : 0.0f);
    };
    row([](const aabb& b) { return b.minpos.x; });
    row([](const aabb& b) { return b.minpos.y; });
    row([](const aabb& b) { return b.minpos.z; });
    row([](const aabb& b) { return b.maxpos.x; });
    row([](const aabb& b) { return b.maxpos.y; });
    row([](const aabb& b) { return b.maxpos.z; });
}

} // namespace

std::vector<uint8_t> writeBvhc(uint32_t type, const std::vector<aabb>& items) {
    if (type < 1 || type > 3 || items.size() > 65536) return {};
    BvhcBuild b{items, std::vector<uint32_t>(items.size())};
    std::iota(b.order.begin(), b.order.end(), 0u);
    const uint32_t n = uint32_t(items.size());
    aabb root = n ? b.boxOf(0, n) : aabb{};
    if (type == 2) {
        // The root's top decodes to its maximum.
        float* hi[3] = {&root.maxpos.x, &root.maxpos.y, &root.maxpos.z};
        const float lo[3] = {root.minpos.x, root.minpos.y, root.minpos.z};
        // Each maximum moves up one float at a time until code 65535 reaches the wanted value. A
        // flat axis decodes to it at once.
        for (int a = 0; a < 3; ++a) {
            const float want = *hi[a];
            while (dequantize(65535, lo[a], *hi[a]) < want) *hi[a] = std::nextafter(*hi[a], FLT_MAX);
        }
    }

    // Nodes in the order they are numbered: breadth first from the root.
    struct Pending {
        uint32_t lo, hi;
        aabb own;   // type 2: the box the node decodes its lanes in
    };
    std::vector<Pending> queue;
    std::vector<BvhcNodeOut> nodes;
    if (n) queue.push_back({0, n, root});
    CollisionBytes body;
    for (size_t at = 0; at < queue.size(); ++at) {
        // Copied, because the pushes below can reallocate the queue.
        const Pending p = queue[at];
        BvhcNodeOut out;
        std::vector<BvhcChild> children;
        if (type == 3) {
            // Only a root over a single item comes here, since elsewhere a range of one item
            // becomes an item lane.
            if (p.hi - p.lo == 1) {
                children.push_back({false, p.lo, p.hi});
            } else {
                const uint32_t mid = b.cut(p.lo, p.hi);
                children.push_back({mid - p.lo > 1, p.lo, mid});
                children.push_back({p.hi - mid > 1, mid, p.hi});
            }
        } else {
            children = bvhcQuadChildren(b, p.lo, p.hi);
        }
        std::vector<size_t> childQueue;
        for (const BvhcChild& c : children) {
            BvhcLane& l = out.lane[out.lanes++];
            l.box = b.boxOf(c.lo, c.hi);
            if (c.node) {
                l.kind = 1;
                // The child's number is the place it is about to take in the queue.
                l.ref = uint32_t(queue.size());
                childQueue.push_back(queue.size());
                queue.push_back({c.lo, c.hi, l.box});
            } else {
                l.kind = 2;
                l.ref = b.order[c.lo];
            }
        }
        // Checked before the node is written, as a reference above 65535 would be cut to 16 bits.
        if (queue.size() > 65536) return {};
        if (type == 1) {
            bvhcPutFloat(body, out);
        } else if (type == 2) {
            std::vector<aabb> decoded;
            bvhcPut16(body, out, p.own, &decoded);
            // Each child node decodes in the box its lane decodes to.
            uint32_t k = 0;
            // Replaces the exact box queued above, in time because children stand later in the
            // queue than their parent. k advances on node lanes alone, to match childQueue.
            for (uint32_t i = 0; i < out.lanes; ++i)
                if (out.lane[i].kind == 1) queue[childQueue[k++]].own = decoded[i];
        } else {
            for (uint32_t i = 0; i < 2; ++i) body.box(i < out.lanes ? out.lane[i].box : aabb{});
            for (uint32_t i = 0; i < 2; ++i) body.u16(i < out.lanes ? uint16_t(out.lane[i].ref) : 0);
            uint8_t flags = 0;
            // Here nodes use bits 0 and 1 and items bits 2 and 3. Three items split into 1 and 2,
            // an item lane and a node lane: 4 + 2 = 6.
            for (uint32_t i = 0; i < out.lanes; ++i) flags |= out.lane[i].kind == 1 ? uint8_t(1u << i) : uint8_t(4u << i);
            body.u8(flags);
            body.zeros(11);
        }
        nodes.push_back(out);
    }
    CollisionBytes head;
    head.u32(kBvhcMagic);
    head.u32(kBvhcVersion);
    head.u32(type);
    head.zeros(4);
    // For type 2 this is the widened root, the same box node 0 was quantized in.
    head.box(root);
    head.u32(uint32_t(queue.size()));
    head.u32(n);
    head.zeros(8);
    head.append(body.b);
    return head.b;
}

} // namespace content
