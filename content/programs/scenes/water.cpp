// Writes the viewer's water scene (make run SCENARIO=water):
//   write_water_scene ROOT_DIR
// the start scene document "startup.xfw" into the cabinet's folder and the
// models, the water's textures below it.
#include "content/WaterScene.h"
#include "content/SampleFigureWriter.h"
#include "engine/scene/ShaderObjects.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_water_scene ROOT_DIR\n");
        return 2;
    }
    if (!content::writeWaterScene(argv[1], content::systemShaderHandle(shobj::kMeshLayout))) {
        std::fprintf(stderr, "write_water_scene: the scene could not be written\n");
        return 1;
    }
    return 0;
}
