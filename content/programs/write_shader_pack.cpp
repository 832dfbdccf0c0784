// Writes the sample pack's shader files into a resource folder:
//   write_shader_pack RESOURCE_DIR NATIVE_DIR
// "system\shader\ShaderPackage" (the system table) into the resource folder
// and the archive "sa\DX9\package" into the native one, holding "sc\DX9\package": programs for the requests of
// the cabinet's own frame, found by running the frame code headless with the
// shader system's misses recorded, in rounds until the frame asks nothing
// new; and the scene manager's system textures
// into the native folder.
#include "content/ArcWriter.h"
#include "content/SceneTextures.h"
#include "content/ShaderMapping.h"
#include "content/ShaderWriter.h"
#include "content/SystemShaderTable.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/sScene.h"
#include "engine/scene/rShader2.h"
#include "engine/scene/sShader2.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

bool writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

constexpr uint32_t kMaxRounds = 8;

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: write_shader_pack RESOURCE_DIR NATIVE_DIR\n");
        return 2;
    }
    const std::filesystem::path root(argv[1]), native(argv[2]);
    const std::vector<uint8_t> table = content::systemShaderTableFile();
    if (!writeFile(root / "system" / "shader" / "ShaderPackage.mfx", table)) return 1;

    // The frame, headless: what it asks of the shader system.
    std::set<uint32_t> keys;
    std::vector<content::SpkgProgram> programs;
    {
        auto* image = new uint8_t[table.size()];
        std::memcpy(image, table.data(), table.size());
        auto* t = new rShader2();
        if (!t->loadImage(image, uint32_t(table.size()))) return 1;
        sRender render(0x183, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE, 0x23E);
        sCamera camera;
        sShader2 shaders(nullptr, t);
        sScene scene;
        std::vector<uint32_t> misses(8192);
        std::vector<sShader2::MissRequest> requests(misses.size());
        // Rounds: a draw made only once the draw before it has its program (a
        // clear's depth pre-pass copy) asks in the round after; the pack is
        // whole when a round asks nothing new.
        bool complete = false;
        for (uint32_t round = 0; round < kMaxRounds && !complete; ++round) {
            shaders.recordMisses(misses.data(), uint32_t(misses.size()));
            shaders.recordMissRequests(requests.data());
            for (int frame = 0; frame < 2; ++frame) {
                render.kickFrame();
                render.update();
                render.syncFrame();
            }
            const uint32_t n =
                shaders.getMissCount() < misses.size() ? shaders.getMissCount() : uint32_t(misses.size());
            shaders.recordMisses(nullptr, 0);
            shaders.recordMissRequests(nullptr);
            // Each request the frame made, through the mapping table; one that
            // no row maps fails the build.
            bool unmapped = false;
            std::vector<content::SpkgProgram> found;
            for (uint32_t i = 0; i < n; ++i) {
                if (!keys.insert(requests[i].mKey).second) continue;
                content::SpkgProgram p;
                std::string why;
                if (!content::mapShaderRequest(shaders, requests[i], &p, &why)) {
                    std::fprintf(stderr, "write_shader_pack: request %08x not mapped: %s\n", requests[i].mKey,
                                 why.c_str());
                    unmapped = true;
                }
                found.push_back(p);
            }
            if (unmapped) return 1;
            complete = found.empty();
            if (complete) break;
            programs.insert(programs.end(), found.begin(), found.end());
            // This round's programs draw in the next.
            if (!content::pushProgramPackage(shaders, found)) return 1;
        }
        if (!complete) {
            std::fprintf(stderr, "write_shader_pack: the frame still asks for new programs after %u rounds\n",
                         kMaxRounds);
            return 1;
        }
    }
    const std::vector<uint8_t> package = content::writeSpkg(content::kSystemRendererId, programs);
    content::ArcWriter arc;
    if (!arc.add("sc\\DX9\\package", &rShaderPackage::DTI, package)) return 1;
    std::filesystem::create_directories(native / "sa" / "DX9");
    if (!arc.write((native / "sa" / "DX9" / "package.arc").string())) return 1;
    // The scene manager's three system textures.
    if (!content::writeSceneSystemTextures(native.string())) return 1;
    std::printf("shader pack: %zu objects, %zu programs\n", content::systemShaderTable().size(), programs.size());
    return 0;
}
