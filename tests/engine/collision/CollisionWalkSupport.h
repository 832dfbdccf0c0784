// Shared by the tests of the collision blocks, grids and resources: a leaf
// log the walks report to, query shapes, loading from bytes, random item
// boxes and an independent box and segment touch test in double precision.
#pragma once
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/cBVHCollision.h"
#include "engine/collision/nCollisionLeaf.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxStream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace walktest {

// Records every reported item; the answer for an item is 1 when it is the
// stop item, else 0 (or what answer says).
class LeafLog : public KxObject {
public:
    int32_t leaf(void*, uint32_t item, const nCollision::VisitMark* mark) {
        items.push_back(item);
        marks.push_back(mark != nullptr);
        if (onLeaf) return onLeaf(item, mark);
        return int32_t(item) == stopAt ? 1 : 0;
    }
    static nCollision::LeafCallback callback() { return static_cast<nCollision::LeafCallback>(&LeafLog::leaf); }
    std::set<uint32_t> unique() const { return {items.begin(), items.end()}; }
    std::vector<uint32_t> items;
    std::vector<bool> marks;
    int32_t stopAt = -1;
    std::function<int32_t(uint32_t, const nCollision::VisitMark*)> onLeaf;
};

inline KxGeomLineSegment segment(float x0, float y0, float z0, float x1, float y1, float z1) {
    KxGeomLineSegment s;
    s.mLineSegment.p0 = {x0, y0, z0, 1.0f};
    s.mLineSegment.p1 = {x1, y1, z1, 1.0f};
    return s;
}

inline KxGeomAABB boxQuery(float x0, float y0, float z0, float x1, float y1, float z1) {
    return KxGeomAABB(vector3{x0, y0, z0, 0.0f}, vector3{x1, y1, z1, 0.0f});
}

inline aabb box(float x0, float y0, float z0, float x1, float y1, float z1) {
    return {{x0, y0, z0, 0.0f}, {x1, y1, z1, 0.0f}};
}

// A stream over a copy of the bytes, and a reader on it.
struct ByteReader {
    explicit ByteReader(std::vector<uint8_t> b) : bytes(std::move(b)) {
        bytes.reserve(bytes.size() + 1);
        stream = std::make_unique<KxMemoryStream>(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
        reader = std::make_unique<KxDataReader>(stream.get(), 4096);
    }
    std::vector<uint8_t> bytes;
    std::unique_ptr<KxMemoryStream> stream;
    std::unique_ptr<KxDataReader> reader;
};

// Deterministic edits of a valid file: one to three bit flips, new bytes,
// cuts, or new bytes among the first headerBytes.
inline std::vector<uint8_t> mutated(const std::vector<uint8_t>& seed, std::mt19937& rng, size_t headerBytes) {
    std::vector<uint8_t> m = seed;
    for (int e = 0, n = 1 + int(rng() % 3); e < n && !m.empty(); ++e) {
        const size_t at = rng() % m.size();
        switch (rng() % 4) {
        case 0: m[at] ^= uint8_t(1u << (rng() % 8)); break;
        case 1: m[at] = uint8_t(rng()); break;
        case 2: m.resize(at); break;
        default: m[rng() % std::min(m.size(), headerBytes)] = uint8_t(rng()); break;
        }
    }
    return m;
}

// What a writer put into a growing memory stream.
inline std::vector<uint8_t> writtenBytes(KxMemoryStream& s) {
    const auto* p = static_cast<const uint8_t*>(s.getBuffer());
    return std::vector<uint8_t>(p, p + s.tell());
}

// Touching counts, in double precision, written from the box definitions.
inline bool boxesTouch(const aabb& a, const aabb& b) {
    return a.minpos.x <= b.maxpos.x && b.minpos.x <= a.maxpos.x && a.minpos.y <= b.maxpos.y &&
           b.minpos.y <= a.maxpos.y && a.minpos.z <= b.maxpos.z && b.minpos.z <= a.maxpos.z;
}

// The slab test: the segment's parameter range inside every slab of the box.
inline bool segmentTouches(const aabb& b, const vector3& p, const vector3& q) {
    double t0 = 0.0, t1 = 1.0;
    const double s[3] = {p.x, p.y, p.z}, e[3] = {q.x, q.y, q.z};
    const double lo[3] = {b.minpos.x, b.minpos.y, b.minpos.z}, hi[3] = {b.maxpos.x, b.maxpos.y, b.maxpos.z};
    for (int a = 0; a < 3; ++a) {
        const double d = e[a] - s[a];
        if (d == 0.0) {
            if (s[a] < lo[a] || s[a] > hi[a]) return false;
            continue;
        }
        double u0 = (lo[a] - s[a]) / d, u1 = (hi[a] - s[a]) / d;
        if (u0 > u1) std::swap(u0, u1);
        t0 = std::max(t0, u0);
        t1 = std::min(t1, u1);
        if (t0 > t1) return false;
    }
    return true;
}

// The order a walk reports a file block's items in for a box query, from
// the visiting rule alone: a node's touched items in lane order, then its
// touched child nodes' subtrees from the last lane to the first. A 16-bit
// node's lanes decode in the box its parent's lane gave it.
inline void referenceOrder(const cBVHCollision& b, const aabb& q, std::vector<uint32_t>* out) {
    if (!b.hasTree() || !boxesTouch(q, b.getAABB())) return;
    struct Walk {
        const cBVHCollision& b;
        const aabb& q;
        std::vector<uint32_t>* out;
        void four(uint32_t n, const aabb& own) {
            uint32_t flags;
            const uint16_t* child;
            aabb4 rows;
            if (b.getType() == cBVHCollision::TYPE_QUAD) {
                flags = b.mpQuadNodes[n].flags, child = b.mpQuadNodes[n].child, rows = b.mpQuadNodes[n].rows;
            } else {
                flags = b.mpQuad16Nodes[n].flags, child = b.mpQuad16Nodes[n].child;
                cBVHCollision::decodeQuad16(b.mpQuad16Nodes[n], own, &rows);
            }
            aabb lane[4];
            bool touched[4], node[4], item[4];
            for (uint32_t i = 0; i < 4; ++i) {
                const float* r = &rows.minx.x;
                lane[i] = {{r[i], r[4 + i], r[8 + i], 0}, {r[12 + i], r[16 + i], r[20 + i], 0}};
                const uint32_t byte = flags >> (8 * i);
                node[i] = byte & (1u << i);
                item[i] = !node[i] && (byte & (0x10u << i));
                touched[i] = boxesTouch(q, lane[i]);
            }
            for (uint32_t i = 0; i < 4; ++i)
                if (touched[i] && item[i]) out->push_back(child[i]);
            for (uint32_t i = 4; i-- > 0;)
                if (touched[i] && node[i]) four(child[i], lane[i]);
        }
        void pair(uint32_t n) {
            const cBVHCollision::PairNode& p = b.mpPairNodes[n];
            bool touched[2];
            for (uint32_t i = 0; i < 2; ++i) touched[i] = (p.flags & (5u << i)) && boxesTouch(q, p.box[i]);
            for (uint32_t i = 0; i < 2; ++i)
                if (touched[i] && !(p.flags & (1u << i)) && (p.flags & (4u << i))) out->push_back(p.child[i]);
            for (uint32_t i = 2; i-- > 0;)
                if (touched[i] && (p.flags & (1u << i))) pair(p.child[i]);
        }
    } w{b, q, out};
    if (b.getType() == cBVHCollision::TYPE_PAIR) w.pair(0);
    else w.four(0, b.getAABB());
}

// Item boxes of a terrain-like set at a scale: cells of a height field,
// some flat.
inline std::vector<aabb> randomBoxes(std::mt19937& rng, uint32_t n, float scale, bool flat) {
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<aabb> out;
    const uint32_t side = uint32_t(std::ceil(std::sqrt(double(n))));
    for (uint32_t i = 0; i < n; ++i) {
        const float x = float(i % side) * scale, z = float(i / side) * scale;
        const float y = flat ? 0.0f : u(rng) * scale * 3.0f;
        const float h = flat ? 0.0f : u(rng) * scale;
        out.push_back(box(x, y, z, x + scale * (0.5f + u(rng)), y + h, z + scale * (0.5f + u(rng))));
    }
    return out;
}

} // namespace walktest
