// A strip of cloth on the device's soft-body stages, shared by their tests
// and benchmark: a 64-wide body whose top row hangs from its anchors, four
// links per texel (up, right, down, left), one step as the draw runs it
// (integrate, eight constraint passes per iteration, collide).
#pragma once
#include "platform/gfx/SoftBodyStages.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace softstrip {

namespace sb = plat::gfx::softbody;

// Textures of a 64-wide body, each an exact-size vector (the sanitizers see any texel outside).
struct SoftTex {
    uint32_t rows;
    std::vector<float> v;
    // The vector holds exactly 64 * h texels of four floats, and the fill goes into all four
    // channels.
    explicit SoftTex(uint32_t h, float fill = 0.0f) : rows(h), v(size_t(64) * h * 4, fill) {}
    // The stride is 256 floats, 64 texels of four channels. The view points into v, so v must not
    // be resized while a stage uses it.
    sb::Texels t() { return {v.data(), 64, rows, 256}; }
    sb::ConstTexels c() const { return {v.data(), 64, rows, 256}; }
    float* at(uint32_t i) { return v.data() + size_t(i) * 4; }
};

struct SoftStrip {
    uint32_t rows;
    SoftTex state[3], anchor, wind;
    std::vector<SoftTex> link;
    std::vector<float> spheres;
    // Roles of the three states: ring[0] is the previous one, ring[1] the newest, ring[2] the
    // target the next stage writes.
    uint32_t ring[3] = {0, 1, 2};

    explicit SoftStrip(uint32_t h) : rows(h), state{SoftTex(h), SoftTex(h), SoftTex(h)}, anchor(h), wind(h) {
        const uint32_t n = 64 * h;
        // Eight textures for the eight passes, filled with -1. Only the first four get links
        // below, so passes 4 to 7 hold none.
        for (uint32_t k = 0; k < 8; ++k) link.emplace_back(h, -1.0f);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t row = i / 64, col = i % 64;
            for (auto& s : state) {
                float* p = s.at(i);
                // Texel 69 is row 1, column 5 and starts at (50, -10, 0). All three states start
                // alike, so the strip begins at rest.
                p[0] = float(10 * col), p[1] = -10.0f * float(row), p[2] = 0.0f, p[3] = 0.0f;
            }
            float* a = anchor.at(i);
            a[0] = float(10 * col), a[1] = -10.0f * float(row), a[2] = 0.0f, a[3] = row == 0 ? 1.0f : 0.0f;
            wind.at(i)[0] = row == 0 ? 0.0f : 1.0f;
            auto set = [&](uint32_t k, uint32_t nb) {
                float* l = link[k].at(i);
                // A link holds the neighbour's texel index and the rest length 10, the grid
                // spacing. Where the strip ends no link is set and the -1 stays.
                l[0] = float(nb), l[1] = 10.0f, l[2] = 1.0f;
            };
            if (row > 0) set(0, i - 64);
            if (col < 63) set(1, i + 1);
            if (row + 1 < h) set(2, i + 64);
            if (col > 0) set(3, i - 1);
        }
    }
    void step(uint32_t iterations) {
        sb::StageRun r;
        r.stage = sb::STAGE_INTEGRATE;
        r.a = state[ring[0]].c();
        r.b = state[ring[1]].c();
        r.out = state[ring[2]].t();
        r.windWeight = wind.c();
        r.integrate.vertexCount = 64 * rows;
        r.integrate.grassWind = true;
        r.integrate.windDir[0] = 0.0f, r.integrate.windDir[2] = 1.0f;
        r.integrate.windStrength = 300.0f;
        r.integrate.dt = 1.0f / 30.0f;
        r.integrate.damping = 0.02f;
        sb::run(r);
        const uint32_t a = ring[0];
        // From {0, 1, 2} this gives {1, 2, 0}: the old newest becomes the previous state and the
        // oldest is free to be overwritten.
        ring[0] = ring[1], ring[1] = ring[2], ring[2] = a;
        // The passes swap only ring[1] and ring[2], so no pass reads its own target and ring[0]
        // keeps the state from before the step.
        for (uint32_t k = 0; k < 8 * iterations; ++k) {
            sb::StageRun c;
            c.stage = sb::STAGE_CONSTRAIN;
            c.b = state[ring[1]].c();
            c.out = state[ring[2]].t();
            c.link = link[k & 7].c();
            c.anchor = anchor.c();
            sb::run(c);
            std::swap(ring[1], ring[2]);
        }
        sb::StageRun s;
        s.stage = sb::STAGE_COLLIDE;
        s.b = state[ring[1]].c();
        s.out = state[ring[2]].t();
        s.collide.vertexCount = 64 * rows;
        s.collide.spheres = spheres.data();
        // Four floats per sphere: centre x, y, z and radius.
        s.collide.sphereCount = uint32_t(spheres.size() / 4);
        s.collide.vtxSize = 1.0f;
        s.collide.avoid = 0.1f;
        sb::run(s);
        std::swap(ring[1], ring[2]);
    }
    const float* newest(uint32_t i) const { return state[ring[1]].v.data() + size_t(i) * 4; }
    const float* previous(uint32_t i) const { return state[ring[0]].v.data() + size_t(i) * 4; }
};

} // namespace softstrip
