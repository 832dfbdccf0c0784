// The drawing rig scene benchmarks share: a renderer with the system's
// shader table loaded from its own writer, and a scene manager.
#pragma once
#include "content/ShaderWriter.h"
#include "content/SystemShaderTable.h"
#include "engine/render/cDraw.h"
#include "engine/render/sRender.h"
#include "engine/scene/rShader2.h"
#include "engine/scene/sScene.h"
#include "engine/scene/sShader2.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace bench {

// Builds a renderer, a shader manager and a scene manager in that order and takes them down in
// reverse. The shader table is made in memory and loaded from that image, so no shader file is
// read. A benchmark calls begin() before it records, and gets the renderer's own draw context
// back.
struct SceneRig {
    std::unique_ptr<sRender> render;
    std::unique_ptr<sShader2> shaders;
    std::unique_ptr<sScene> scene;

    SceneRig() {
        render = std::make_unique<sRender>(0x183, 0x1000000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE,
                                           0x23E);
        const std::vector<uint8_t> file = content::writeMfx(content::kSystemRendererId, content::systemShaderTable());
        // This copy outlives the vector, which is gone when the constructor returns.
        auto* image = new uint8_t[file.size()];
        std::memcpy(image, file.data(), file.size());
        auto* table = new rShader2();
        if (!table->loadImage(image, uint32_t(file.size()))) std::abort();
        shaders = std::make_unique<sShader2>(nullptr, table);
        scene = std::make_unique<sScene>();
    }
    ~SceneRig() {
        scene.reset();
        shaders.reset();
        render.reset();
    }
    cDraw& begin() {
        // All three write positions go back to zero, so new recording overwrites what the previous
        // begin() led to.
        render->mDrawBufferPt = render->mTempVertexBufPt = render->mTempIndexBufPt = 0;
        cDraw& d = render->mDraw;
        d.begin(render->mpItems[render->mBufferIndex], sRender::kItemCount);
        d.mS.mView = 0;
        return d;
    }
};

} // namespace bench
