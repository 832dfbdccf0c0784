// GPU particles with a primitive recorder set: for tests that read back the
// commands a generator's draw records into recorder 0.
#pragma once
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/render/cPrim.h"
#include "engine/scene/sPrimitive.h"
#include "tests/engine/effect/GpuParticleFixture.h"

#include <functional>
#include <memory>
#include <vector>

// The commands recorder 0 holds for the draw context.
inline std::vector<PrimCommand> drawnCommands(sPrimitive& primitives) {
    std::vector<PrimCommand> out;
    const cPrim* r = primitives.getRecorder(0);
    if (!r || !r->mpTagList || !r->mDepth) return out;
    const PrimTag& tag = r->mpTagList->top();
    for (uint32_t i = 0; i < tag.mCount; ++i) out.push_back(tag.mpCommands[i]);
    return out;
}

struct PrimParticles : GpuParticles {
    std::unique_ptr<sPrimitive> primitives;
    void onEnter() override {
        GpuParticles::onEnter();
        primitives = std::make_unique<sPrimitive>(0x400000, 0x100000);   // a 128 KB slice for each of 16 recorders
    }
    void TearDown() override {
        primitives.reset();
        GpuParticles::TearDown();
    }
    // The commands one draw of the generator into work records; camera runs
    // on the context first, before on the recorder once its tag is pushed.
    std::vector<PrimCommand> recordDraw(cParticleGenerator* g, void* work,
                                        const std::function<void(cDraw&)>& camera = {},
                                        const std::function<void(cPrim&)>& before = {}) {
        std::vector<PrimCommand> out;
        frame([&](cDraw& d) {
            if (camera) camera(d);
            primitives->beginFrame();
            EXPECT_EQ(primitives->pushTag(&d, nullptr, false, 0), 0u);
            if (before) before(*primitives->getRecorder(0));
            g->draw(&d, work);
            out = drawnCommands(*primitives);
            primitives->getRecorder(0)->popTag();
        });
        return out;
    }
};
