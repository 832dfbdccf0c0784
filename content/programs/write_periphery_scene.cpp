// Writes the viewer's periphery scene (make run SCENARIO=periphery):
//   write_periphery_scene ROOT_DIR
// the start scene document "startup.xfw" into the cabinet's folder and the
// light scene's files, the schedule and the textures it names below it.
#include "content/PeripheryScene.h"
#include "content/SampleFigureWriter.h"
#include "engine/scene/ShaderObjects.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_periphery_scene ROOT_DIR\n");
        return 2;
    }
    if (!content::writePeripheryScene(argv[1], content::systemShaderHandle(shobj::kMeshLayout))) {
        std::fprintf(stderr, "write_periphery_scene: the scene could not be written\n");
        return 1;
    }
    return 0;
}
