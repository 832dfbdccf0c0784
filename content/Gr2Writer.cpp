/*
 * Writes painted grass data field by field in either byte order, and builds a flat painted patch
 * in the form that writer takes. The patch is made in two passes: the first lays out blocks,
 * triangles and cells, and the second copies each block into the engine's grass resource, runs its
 * generator and takes over the blade counts. The second pass needs the finished geometry and total
 * area of the first. The patch stays unbaked, so writing it emits triangles and no instance set.
 */
#include "content/Gr2Writer.h"

#include "engine/environment/rGrass2.h"

#include <cmath>
#include <cstring>

namespace content::gr2 {

namespace {

struct Out {
    std::vector<uint8_t>& b;
    bool swapped;
    // The bytes come from memory in the machine's own order, and swapped reverses that order: on a
    // little-endian machine 0x0102 goes out as 02 01, or as 01 02 when swapped.
    void raw(const void* p, size_t n) {
        const auto* x = static_cast<const uint8_t*>(p);
        if (swapped)
            for (size_t i = n; i-- > 0;) b.push_back(x[i]);
        else
            b.insert(b.end(), x, x + n);
    }
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) { raw(&v, 2); }
    void u32(uint32_t v) { raw(&v, 4); }
    void f32(float v) { raw(&v, 4); }
    void f64(double v) { raw(&v, 8); }
    void cell(const Cell& c) {
        for (float v : c.min) f32(v);
        for (float v : c.max) f32(v);
        for (const auto& r : c.range) u32(r[0]), u32(r[1]);
    }
};

} // namespace

std::vector<uint8_t> write(const File& f, bool swapped) {
    std::vector<uint8_t> bytes;
    Out o{bytes, swapped};
    o.u32(0x53524750u);
    o.u16(9);
    o.u8(5);
    o.u8(3);
    o.u32(f.onlineMode ? 1 : 0);
    o.u32(f.baked ? 1 : 0);
    o.u32(f.channelMask);
    for (float v : {f.density, f.clusterSize, f.minThreshold, f.maxThreshold, f.minScale, f.maxScale, f.axisBlend,
                    f.axisOffset})
        o.f32(v);
    for (float v : f.aabbMin) o.f32(v);
    for (float v : f.aabbMax) o.f32(v);
    o.u32(uint32_t(f.blocks.size()));
    for (const Block& b : f.blocks) {
        for (uint32_t v : b.random) o.u32(v);
        for (float v : b.min) o.f32(v);
        for (float v : b.max) o.f32(v);
        for (uint32_t v : b.channelTotal) o.u32(v);
        o.f64(b.totalArea);
        for (const Cell& c : b.cells) o.cell(c);
        if (!f.baked) {
            o.u32(uint32_t(b.triangles.size()));
            for (const Triangle& t : b.triangles) {
                o.f64(t.cumulativeArea);
                o.u32(t.brightnessMap);
                o.u32(t.heightMap);
                for (const Vertex& v : t.v) {
                    for (float p : v.pos) o.f32(p);
                    // The paint values are single bytes in memory but take 32 bits each in the
                    // file, which makes a written vertex 44 bytes long.
                    for (uint8_t w : v.weight) o.u32(w);
                    for (uint8_t x : {v.density, v.brightness, v.height}) o.u32(x);
                    o.f32(v.u);
                    o.f32(v.v);
                }
            }
            continue;
        }
        const InstanceSet& s = b.set;
        o.u32(s.attempts);
        o.u32(s.instanceNum);
        for (uint32_t v : s.channelNum) o.u32(v);
        o.u32(s.complete ? 1 : 0);
        o.u32(s.settle);
        for (const Cell& c : s.cells) o.cell(c);
        // The size is not checked against instanceNum, so the caller must supply 64 bytes for each
        // instance.
        if (!swapped) bytes.insert(bytes.end(), s.blades.begin(), s.blades.end());
    }
    for (const std::string& path : f.settings) {
        if (path.empty()) {
            o.u32(0);
            continue;
        }
        // The length leaves out the closing zero: a path of 10 characters gives 10 and then 11
        // bytes.
        o.u32(uint32_t(path.size()));
        bytes.insert(bytes.end(), path.begin(), path.end());
        bytes.push_back(0);
    }
    return bytes;
}

File paintedPatch(const PatchPlan& plan) {
    File f;
    f.onlineMode = plan.online;
    f.density = plan.density;
    // The default plan gives 600 for both half and blockSide, and a step of 100. blocks and quads
    // must not be 0, as both are divisors.
    const float half = plan.size * 0.5f, blockSide = plan.size / float(plan.blocks);
    const float step = blockSide / float(plan.quads);
    const float cx = plan.centre[0], cz = plan.centre[1];
    f.aabbMin[0] = cx - half, f.aabbMin[2] = cz - half, f.aabbMax[0] = cx + half, f.aabbMax[2] = cz + half;
    f.aabbMin[1] = plan.ground - 1.0f, f.aabbMax[1] = plan.ground + 1.0f;
    for (int i = 0; i < 3; ++i) f.settings[i] = plan.settings[i];
    auto vertexAt = [&](float x, float z) {
        Vertex v;
        v.pos[0] = cx + x, v.pos[1] = plan.ground, v.pos[2] = cz + z;
        // t runs from 0 at the left edge to 1 at the right, clamped against rounding. The weights
        // cross over on the way: t = 0 gives 255, 0, 0, t = 0.25 gives 127, 127, 0 and t = 0.5
        // gives 0, 255, 0.
        const float t = std::fmin(std::fmax((x + half) / plan.size, 0.0f), 1.0f);
        v.weight[0] = uint8_t(255.0f * std::fmax(0.0f, 1.0f - 2.0f * t));
        v.weight[1] = uint8_t(255.0f * (1.0f - std::fabs(2.0f * t - 1.0f)));
        v.weight[2] = uint8_t(255.0f * std::fmax(0.0f, 2.0f * t - 1.0f));
        // The disc is tested at the vertices alone, relative to the patch's centre: with the
        // default plan the vertex at (400, 0) is painted and the one at (300, 300), about 424
        // away, is not.
        v.density = std::sqrt(x * x + z * z) <= plan.discRadius ? 255 : 0;
        v.brightness = uint8_t(200 + 55 * t);
        v.height = 255;
        v.u = t, v.v = (z + half) / plan.size;
        return v;
    };
    for (uint32_t bz = 0; bz < plan.blocks; ++bz)
        for (uint32_t bx = 0; bx < plan.blocks; ++bx) {
            Block b;
            const float x0 = -half + float(bx) * blockSide, z0 = -half + float(bz) * blockSide;
            b.min[0] = cx + x0, b.min[1] = plan.ground - 1.0f, b.min[2] = cz + z0;
            b.max[0] = cx + x0 + blockSide, b.max[1] = plan.ground + 1.0f, b.max[2] = cz + z0 + blockSide;
            double area = 0.0;
            for (uint32_t qz = 0; qz < plan.quads; ++qz)
                for (uint32_t qx = 0; qx < plan.quads; ++qx) {
                    const float ax = x0 + float(qx) * step, az = z0 + float(qz) * step;
                    const Vertex c[4] = {vertexAt(ax, az), vertexAt(ax + step, az), vertexAt(ax + step, az + step),
                                         vertexAt(ax, az + step)};
                    static constexpr int kTriangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
                    for (const auto& tri : kTriangles) {
                        Triangle t;
                        for (int k = 0; k < 3; ++k) t.v[k] = c[tri[k]];
                        // Each triangle stores the area up to and including its own, in list
                        // order. A step of 100 adds 5,000 per triangle, so a block of 6 x 6 quads
                        // ends at 360,000, its full 600 x 600.
                        area += 0.5 * double(step) * double(step);
                        t.cumulativeArea = area;
                        b.triangles.push_back(t);
                    }
                }
            b.totalArea = area;
            for (uint32_t row = 0; row < 5; ++row)
                for (uint32_t col = 0; col < 5; ++col) {
                    Cell& c = b.cells[row * 5 + col];
                    c.min[0] = cx + x0 + blockSide * float(col) / 5.0f;
                    c.max[0] = cx + x0 + blockSide * float(col + 1) / 5.0f;
                    c.min[2] = cz + z0 + blockSide * float(row) / 5.0f;
                    c.max[2] = cz + z0 + blockSide * float(row + 1) / 5.0f;
                    c.min[1] = b.min[1], c.max[1] = b.max[1];
                }
            f.blocks.push_back(std::move(b));
        }
    // The cell ranges: the generator's own count of each cell's blades.
    for (Block& b : f.blocks) {
        rGrass2 counter;
        counter.mDensity = f.density, counter.mMinThreshold = f.minThreshold, counter.mMaxThreshold = f.maxThreshold;
        counter.mChannelMask = f.channelMask;
        // The block is rebuilt in the resource's own types, since generate works on those. The
        // memcpy calls need the position and bounds arrays to have the same layout on both sides.
        rGrass2::Block* block = rGrass2::newBlocks(1);
        std::memcpy(block->mMin, b.min, sizeof b.min);
        std::memcpy(block->mMax, b.max, sizeof b.max);
        block->mTotalArea = b.totalArea;
        block->mTriangleNum = uint32_t(b.triangles.size());
        block->mpTriangles = rGrass2::newTriangles(block->mTriangleNum);
        for (uint32_t i = 0; i < block->mTriangleNum; ++i) {
            const Triangle& t = b.triangles[i];
            rGrass2::Triangle& o = block->mpTriangles[i];
            o.mCumulativeArea = t.cumulativeArea, o.mBrightnessMap = t.brightnessMap, o.mHeightMap = t.heightMap;
            for (int k = 0; k < 3; ++k) {
                std::memcpy(o.mV[k].mPos, t.v[k].pos, sizeof t.v[k].pos);
                std::memcpy(o.mV[k].mWeight, t.v[k].weight, 3);
                o.mV[k].mDensity = t.v[k].density, o.mV[k].mBrightness = t.v[k].brightness;
                o.mV[k].mHeight = t.v[k].height, o.mV[k].mU = t.v[k].u, o.mV[k].mV = t.v[k].v;
            }
        }
        for (uint32_t c = 0; c < 25; ++c) {
            std::memcpy(block->mCells[c].mMin, b.cells[c].min, sizeof b.cells[c].min);
            std::memcpy(block->mCells[c].mMax, b.cells[c].max, sizeof b.cells[c].max);
        }
        counter.setBlocks(block, 1);
        rGrass2::InstanceSet set;
        counter.generate(*block, set, 0xFFFFFFFFu, true);
        // start runs on through the cells of one channel and then into the next channel, so the
        // slots form one sequence without gaps: counts of 3, 0 and 5 give first slots 0, 3 and 3,
        // and the cell after them starts at 8. The channel loop must stay outside the cell loop to
        // keep each channel's slots together.
        uint32_t start = 0;
        for (uint32_t ch = 0; ch < 3; ++ch) {
            for (uint32_t c = 0; c < 25; ++c) {
                b.cells[c].range[ch][0] = start;
                b.cells[c].range[ch][1] = set.mCells[c].mRange[ch][1];
                start += set.mCells[c].mRange[ch][1];
            }
            b.channelTotal[ch] = set.mChannelNum[ch];
        }
    }
    return f;
}

} // namespace content::gr2
