// A shader object table for tests that need the shader system but none of
// its objects, and one file image of the system table.
#pragma once
#include "content/ShaderWriter.h"
#include "content/SystemShaderTable.h"
#include "engine/scene/rShader2.h"

#include <cstring>
#include <filesystem>
#include <fstream>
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

// The system table where the main system's shader system looks for it:
// resource/system/shader/ShaderPackage.mfx under the current folder.
inline void writeSystemShaderTable() {
    std::filesystem::create_directories("resource/system/shader");
    const std::vector<uint8_t> table = content::systemShaderTableFile();
    std::ofstream("resource/system/shader/ShaderPackage.mfx", std::ios::binary)
        .write(reinterpret_cast<const char*>(table.data()), std::streamsize(table.size()));
}
