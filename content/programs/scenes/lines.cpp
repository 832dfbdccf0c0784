// Writes the viewer's line scene (make run SCENARIO=lines):
//   write_lines_scene ROOT_DIR
// the start scene document "startup.xfw" into the cabinet's folder and the
// schedule, lists and textures it names below it.
#include "content/LineScene.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_lines_scene ROOT_DIR\n");
        return 2;
    }
    if (!content::writeLineScene(argv[1], 0)) {
        std::fprintf(stderr, "write_lines_scene: the scene could not be written\n");
        return 1;
    }
    return 0;
}
