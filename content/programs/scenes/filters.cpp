// Writes the viewer's filter scene (make run SCENARIO=filters):
//   write_filters_scene ROOT_DIR
// the start scene document "startup.xfw" into the cabinet's folder and the
// models, the schedule and the blur's mask it names below it.
#include "content/FilterScenes.h"
#include "content/SampleFigureWriter.h"
#include "engine/scene/ShaderObjects.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_filters_scene ROOT_DIR\n");
        return 2;
    }
    if (!content::writeFilterScene(argv[1], content::systemShaderHandle(shobj::kMeshLayout))) {
        std::fprintf(stderr, "write_filters_scene: the scene could not be written\n");
        return 1;
    }
    return 0;
}
