// Writes the viewer's scene-light scene (make run SCENARIO=lightfx):
//   write_lightfx_scene ROOT_DIR
// the start scene document "startup.xfw" into the cabinet's folder and the
// models and the schedule it names below it.
#include "content/LightFxScene.h"
#include "content/SampleFigureWriter.h"
#include "engine/scene/ShaderObjects.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_lightfx_scene ROOT_DIR\n");
        return 2;
    }
    if (!content::writeLightFxScene(argv[1], content::systemShaderHandle(shobj::kMeshLayout))) {
        std::fprintf(stderr, "write_lightfx_scene: the scene could not be written\n");
        return 1;
    }
    return 0;
}
