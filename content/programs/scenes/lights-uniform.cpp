// Writes the viewer's light scene with a uniform shadow map around the point the camera looks at
// (make run SCENARIO=lights-uniform):
//   write_lights-uniform_scene ROOT_DIR
#include "content/LightScene.h"
#include "content/SampleFigureWriter.h"
#include "engine/scene/ShaderObjects.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_lights-uniform_scene ROOT_DIR\n");
        return 2;
    }
    if (!content::writeLightSceneWith(argv[1], content::systemShaderHandle(shobj::kMeshLayout),
                                      content::LightSceneShadow::Uniform, true)) {
        std::fprintf(stderr, "write_lights-uniform_scene: the scene could not be written\n");
        return 1;
    }
    return 0;
}
