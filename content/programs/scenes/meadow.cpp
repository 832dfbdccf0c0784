// Writes the viewer's meadow scene (make run SCENARIO=meadow):
//   write_meadow_scene ROOT_DIR
// the start scene document "startup.xfw" into the cabinet's folder and the
// ground, the figure, the grass field, the sky's files and the schedule it
// names below it.
#include "content/MeadowScene.h"
#include "content/SampleFigureWriter.h"
#include "engine/scene/ShaderObjects.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_meadow_scene ROOT_DIR\n");
        return 2;
    }
    if (!content::writeMeadowScene(argv[1], content::systemShaderHandle(shobj::kMeshLayout))) {
        std::fprintf(stderr, "write_meadow_scene: the scene could not be written\n");
        return 1;
    }
    return 0;
}
