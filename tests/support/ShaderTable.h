// A shader object table for tests that need the shader system but none of
// its objects, and one file image of the system table.
#pragma once
#include "content/ShaderWriter.h"
#include "engine/scene/rShader2.h"

#include <cstring>
#include <vector>

inline rShader2* makeShaderTable(const std::vector<content::MfxObject>& objects, uint32_t renderer = 1) {
    const std::vector<uint8_t> file = content::writeMfx(renderer, objects);
    auto* image = new uint8_t[file.size()];
    std::memcpy(image, file.data(), file.size());
    auto* table = new rShader2();
    if (!table->loadImage(image, uint32_t(file.size()))) {
        delete[] image;
        table->release();
        return nullptr;
    }
    return table;
}

inline rShader2* emptyShaderTable() {
    std::vector<content::MfxObject> one(1);
    one[0].present = false;
    return makeShaderTable(one);
}
