// Writes the viewer's light scene (make run SCENARIO=lights):
//   write_lights_scene ROOT_DIR
// the start scene document "startup.xfw" into the cabinet's folder and the
// ground, the figure and the spot's schedule it names below it.
#include "content/LightScene.h"
#include "content/SampleFigureWriter.h"
#include "engine/scene/ShaderObjects.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_lights_scene ROOT_DIR\n");
        return 2;
    }
    if (!content::writeLightSceneWith(argv[1], content::systemShaderHandle(shobj::kMeshLayout),
                                      content::LightSceneShadow::StableDepth, true, true)) {
        std::fprintf(stderr, "write_lights_scene: the scene could not be written\n");
        return 1;
    }
    return 0;
}
