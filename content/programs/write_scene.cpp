// Writes a scenario's start scene (make run SCENARIO=name):
//   write_scene NAME ROOT_DIR   NAME's scene into ROOT_DIR
//   write_scene --has NAME      exit 0 if NAME has a start scene, 1 if not
//   write_scene --list          the names, one a line
// A scenario not in the table starts with the boot.
#include "content/programs/SceneWriters.h"

#include <cstdio>
#include <cstring>

namespace {

struct Scene {
    const char* name;
    bool (*write)(const char* root);
};

// A scene is added by its file programs/scenes/NAME.cpp (the function
// writing it, picked up by the build), its declaration in SceneWriters.h
// and a row here.
constexpr Scene kScenes[] = {
    {"captures", scenes::captures},
    {"filters", scenes::filters},
    {"lightfx", scenes::lightfx},
    {"lights-lsm", scenes::lightsLsm},
    {"lights-uniform", scenes::lightsUniform},
    {"lights-vsm", scenes::lightsVsm},
    {"lights", scenes::lights},
    {"lines", scenes::lines},
    {"meadow", scenes::meadow},
    {"periphery", scenes::periphery},
    {"screenfx", scenes::screenfx},
    {"shadow-box", scenes::shadowBox},
    {"sky-screenfog", scenes::skyScreenfog},
    {"sky", scenes::sky},
    {"water", scenes::water},
};

const Scene* find(const char* name) {
    for (const Scene& s : kScenes)
        if (std::strcmp(s.name, name) == 0) return &s;
    return nullptr;
}

int usage() {
    std::fprintf(stderr, "usage: write_scene NAME ROOT_DIR | --has NAME | --list\n  NAME:");
    for (const Scene& s : kScenes) std::fprintf(stderr, " %s", s.name);
    std::fprintf(stderr, "\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const Scene& s : kScenes) std::printf("%s\n", s.name);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--has") == 0) return find(argv[2]) ? 0 : 1;
    if (argc != 3 || argv[1][0] == '-') return usage();
    const Scene* scene = find(argv[1]);
    if (!scene) {
        std::fprintf(stderr, "write_scene: no scene named %s\n", argv[1]);
        return usage();
    }
    if (!scene->write(argv[2])) {
        std::fprintf(stderr, "write_scene %s: the scene could not be written\n", scene->name);
        return 1;
    }
    return 0;
}
