// Reads back the screen-space quads a unit queued into primitive recorder 0
// of a small primitive system, in queue order.
#pragma once
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/scene/sPrimitive.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace primtest {

struct Quad {
    uint32_t material, state, key, pass;
    PrimBufferVertex v[4];
    uint32_t kind() const { return material & 31; }
    uint32_t texHandle() const { return (material >> 16) & 0x3FF; }
    uint32_t depth() const { return (key >> 12) & 0x7FFF; }
    float left() const { return v[0].mX; }
    float top() const { return v[0].mY; }
    float width() const { return v[3].mX - v[0].mX; }
    float height() const { return v[3].mY - v[0].mY; }
    // Texture coordinates of a corner (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right).
    float u(int i) const { return float(v[i].mU) / 4096.0f; }
    float t(int i) const { return float(v[i].mV) / 4096.0f; }
};

// Any queued command with its vertices (strips, lines).
struct Strip {
    uint32_t material, state, key, vertexCount, indexCount;
    std::vector<PrimBufferVertex> v;
    uint32_t kind() const { return material & 31; }
};

// A primitive system of its own with one open section on a draw context.
struct Recorder {
    std::unique_ptr<sPrimitive> system = std::make_unique<sPrimitive>(0x100000, 0x100000);
    cDraw context;
    Recorder() {
        context.reset();
        EXPECT_EQ(system->pushTag(&context, nullptr, false, 0), 0u);
    }
    // Discards what was queued and opens a fresh section.
    void restart() {
        system->getRecorder(0)->popTag();
        system->beginFrame();
        EXPECT_EQ(system->pushTag(&context, nullptr, false, 0), 0u);
    }
    const PrimTexEntry* texEntry(uint32_t handle) const {
        const cPrimTexHandleManager* m = system->mpTexHandles;
        return m && handle && handle < m->mTextureMax ? m->mpEntries + handle : nullptr;
    }
    std::vector<Strip> strips() const {
        std::vector<Strip> out;
        const cPrim* r = system->getRecorder(0);
        if (!r || !r->mpTagList || !r->mDepth) return out;
        const PrimTag& tag = r->mpTagList->top();
        for (uint32_t i = 0; i < tag.mCount; ++i) {
            const PrimCommand& c = tag.mpCommands[i];
            out.push_back({c.mMaterial, c.mState, c.mSortKey, c.mVertexCount, c.mIndexCount,
                           std::vector<PrimBufferVertex>(c.mpVertices, c.mpVertices + c.mVertexCount)});
        }
        return out;
    }
    std::vector<Quad> quads() const {
        std::vector<Quad> out;
        const cPrim* r = system->getRecorder(0);
        if (!r || !r->mpTagList || !r->mDepth) return out;
        const PrimTag& tag = r->mpTagList->top();
        for (uint32_t i = 0; i < tag.mCount; ++i) {
            const PrimCommand& c = tag.mpCommands[i];
            Quad q{c.mMaterial, c.mState, c.mSortKey, c.mSortKey >> 27, {}};
            EXPECT_EQ(c.mVertexCount, 4u);
            for (uint32_t k = 0; k < 4 && k < c.mVertexCount; ++k) q.v[k] = c.mpVertices[k];
            out.push_back(q);
        }
        return out;
    }
};

} // namespace primtest
