// Teaching the shader system the programs a recorded frame missed.
#pragma once
#include "content/ShaderMapping.h"
#include "content/ShaderWriter.h"
#include "content/SystemShaderTable.h"
#include "engine/scene/rShader2.h"
#include "engine/scene/sShader2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

// A package of these programs on top of the shader system's stack.
inline void pushPrograms(sShader2& shaders, const std::vector<content::SpkgProgram>& programs) {
    ASSERT_TRUE(content::pushProgramPackage(shaders, programs));
}

// Stops the recording into misses and pushes a package with a sample
// program for every key it caught.
inline void pushSamplePrograms(sShader2& shaders, const std::vector<uint32_t>& misses) {
    std::set<uint32_t> keys(misses.begin(), misses.begin() + std::min<size_t>(shaders.getMissCount(), misses.size()));
    shaders.recordMisses(nullptr, 0);
    std::vector<content::SpkgProgram> programs;
    for (uint32_t k : keys) programs.push_back(content::sampleProgram(k));
    pushPrograms(shaders, programs);
}
