/*
 * Builds a renderer and its system shaders, runs frames through them and copies the result out as
 * pixels. The shader programs are learned first: the caller's frames are run once with the misses
 * recorded, and what they asked for is then mapped and pushed. After that each frame's drawing
 * goes between beginFrame and endFrame, and the picture is read once endFrame has synced.
 */
#include "sim/common/DrawnScene.h"

#include "content/ShaderMapping.h"
#include "content/ShaderWriter.h"
#include "content/SystemShaderTable.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/rShader2.h"
#include "engine/scene/sShader2.h"

#include <algorithm>
#include <cstring>

namespace sim {

std::unique_ptr<sRender> makeSceneRender() {
    auto render = std::make_unique<sRender>(0x103, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE,
                                            0x23E);
    // The rasteriser keeps its workers; only the frame's order is serial.
    render->mParallelRendering = false;
    return render;
}

std::unique_ptr<sShader2> makeSystemShaders() {
    const std::vector<uint8_t> file = content::writeMfx(content::kSystemRendererId, content::systemShaderTable());
    auto* image = new uint8_t[file.size()];
    std::memcpy(image, file.data(), file.size());
    auto* table = new rShader2();
    // A refused image is still this function's to free; an accepted one is left to the table. The
    // result is not null even after a failed load: it is then an sShader2 built on a null table.
    if (!table->loadImage(image, uint32_t(file.size()))) {
        delete[] image;
        table->release();
        table = nullptr;
    }
    return std::make_unique<sShader2>(nullptr, table);
}

bool learnPrograms(sShader2& shaders, uint32_t capacity, const std::function<void()>& frames, std::string* why) {
    std::vector<uint32_t> misses(capacity);
    std::vector<sShader2::MissRequest> requests(misses.size());
    shaders.recordMisses(misses.data(), uint32_t(misses.size()));
    shaders.recordMissRequests(requests.data());
    frames();
    // Clamped to the arrays, so a count above capacity cannot index past them.
    const uint32_t asked = std::min<uint32_t>(shaders.getMissCount(), uint32_t(requests.size()));
    // Both recorders are detached before the early returns below, because their arrays are local
    // and die with this call.
    shaders.recordMisses(nullptr, 0);
    shaders.recordMissRequests(nullptr);
    std::vector<content::SpkgProgram> programs;
    for (uint32_t i = 0; i < asked; ++i) {
        content::SpkgProgram p;
        std::string miss;
        if (!content::mapShaderRequest(shaders, requests[i], &p, &miss)) return *why = miss, false;
        programs.push_back(p);
    }
    // No request at all counts as a failure too.
    if (programs.empty() || !content::pushProgramPackage(shaders, programs))
        return *why = "the programs could not be pushed", false;
    return true;
}

cDraw& beginFrame(sRender* r, cDrawRect* screen) {
    r->kickFrame();
    // Each frame fills the temporary buffers from the start again. The item list is picked by
    // mBufferIndex after kickFrame, and endFrame stores the item count under that index.
    r->mDrawBufferPt = r->mTempVertexBufPt = r->mTempIndexBufPt = 0;
    cDraw& d = r->mDraw;
    d.begin(r->mpItems[r->mBufferIndex], sRender::kItemCount);
    *screen = {0, 0, int32_t(r->mScreenSize.width), int32_t(r->mScreenSize.height)};
    return d;
}

void endFrame(sRender* r) {
    r->mItemCount[r->mBufferIndex] = r->mDraw.finish();
    r->syncFrame();
}

bool readPicture(sRender* r, std::vector<uint32_t>* argb, uint32_t* width, uint32_t* height) {
    *width = uint32_t(r->mScreenSize.width), *height = uint32_t(r->mScreenSize.height);
    // Sized and zeroed first, so a failed read still leaves a full-size blank picture.
    argb->assign(size_t(*width) * *height, 0);
    nDraw::Texture* back = r->getCaptureTexture();
    if (!back) return false;
    // The back buffer as presented: a read-only copy of its 32-bit texels.
    const nDraw::Texture::LockInfo l = back->lock(0, 0, nullptr);
    if (!l.pData) return false;
    // Copied row by row because RowPitch may be larger than the packed width * 4 bytes.
    for (uint32_t y = 0; y < *height; ++y)
        std::memcpy(argb->data() + size_t(y) * *width, static_cast<const uint8_t*>(l.pData) + size_t(y) * l.RowPitch,
                    size_t(*width) * 4);
    back->unlock(0);
    return true;
}

} // namespace sim
