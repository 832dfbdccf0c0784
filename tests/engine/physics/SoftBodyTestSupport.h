// Shared by the soft-body tests: a weight map built in code (no file format
// holds one), a simulation whose ground probe is a function of (x, z), and
// a target model unit.
#pragma once
#include "engine/physics/softbody/rSoftBodyWeightMap.h"
#include "sim/softbody/BuiltWeightMap.h"
#include "engine/physics/softbody/uSimSoftBody.h"

#include <functional>
#include <optional>

namespace softtest {

// The weight map built in code, shared with the hanging-strip scene.
using TestWeightMap = simsoft::BuiltWeightMap;

// The ground as a function; nullopt where nothing is hit.
class ProbedSim : public uSimSoftBody {
public:
    std::function<std::optional<float>(float, float)> mGround;
    uint32_t mProbes = 0;
    float probeGroundHeight(float x, float y, float z, float depth) override {
        ++mProbes;
        const std::optional<float> h = mGround ? mGround(x, z) : std::nullopt;
        (void)depth;
        return h ? *h : y - 1000.0f;
    }
};

} // namespace softtest

#include "content/ModWriter.h"
#include "content/ShaderMapping.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"
#include "engine/render/sRender.h"
#include "engine/scene/sShader2.h"

#include <gtest/gtest.h>

namespace softtest {

// The programs of the first n requests a frame recorded, mapped as the pack
// maps them; a request without a mapping fails the test.
inline std::vector<content::SpkgProgram> mapRequests(const sShader2& shaders,
                                                     const std::vector<sShader2::MissRequest>& requests, uint32_t n) {
    std::vector<content::SpkgProgram> programs;
    for (uint32_t i = 0; i < n && i < requests.size(); ++i) {
        content::SpkgProgram p;
        std::string why;
        if (!content::mapShaderRequest(shaders, requests[i], &p, &why)) ADD_FAILURE() << why;
        else programs.push_back(p);
    }
    return programs;
}

// Gives the unit a one-joint model (loaded through the model resource) so
// that it counts as usable, bounded by the sphere where the unit stands.
inline void giveModel(uModel& unit, const vector4& sphere) {
    content::ModModel m;
    content::ModJoint j;
    j.number = 0;
    j.parent = 0xFF;
    m.joints.push_back(j);
    m.sphere[0] = sphere.x, m.sphere[1] = sphere.y, m.sphere[2] = sphere.z, m.sphere[3] = sphere.w;
    const std::vector<uint8_t> file = content::writeMod(m);
    auto* res = new rModel;
    EXPECT_TRUE(res->loadImage(file.data(), uint32_t(file.size())));
    if (!IRender()) res->setBuffers(nullptr, nullptr);
    unit.setModel(res);
    res->release();
    unit.updateWorldMatrix();
    EXPECT_TRUE(unit.mModelStatus & 1);
}

} // namespace softtest
