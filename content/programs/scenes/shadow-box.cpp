// Writes the viewer's shadow box scene (make run SCENARIO=shadow-box): the
// ground, a box above it and an infinite light, with a shadow of each
// directional kind following the light:
//   write_shadow-box_scene ROOT_DIR
#include "content/LightScene.h"
#include "content/SampleFigureWriter.h"
#include "engine/scene/ShaderObjects.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_shadow-box_scene ROOT_DIR\n");
        return 2;
    }
    if (!content::writeShadowBoxScene(argv[1], content::systemShaderHandle(shobj::kMeshLayout))) {
        std::fprintf(stderr, "write_shadow-box_scene: the scene could not be written\n");
        return 1;
    }
    return 0;
}
