// Writes the viewer's sky scene with its fogs as screen passes (make run SCENARIO=sky-screenfog):
//   write_sky-screenfog_scene ROOT_DIR
// the start scene document "startup.xfw" into the cabinet's folder and the
// models, the sky's files and the schedule it names below it.
#include "content/SkyScene.h"
#include "content/SampleFigureWriter.h"
#include "engine/scene/ShaderObjects.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_sky-screenfog_scene ROOT_DIR\n");
        return 2;
    }
    if (!content::writeSkyScreenFogScene(argv[1], content::systemShaderHandle(shobj::kMeshLayout))) {
        std::fprintf(stderr, "write_sky-screenfog_scene: the scene could not be written\n");
        return 1;
    }
    return 0;
}
