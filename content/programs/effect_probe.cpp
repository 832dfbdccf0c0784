// Loads an effect list out of an archive through the resource manager and
// prints its entries, its resource sets and what each set misses.
// With a frame count it plays the list instead and prints, per frame, the
// births, the live particles and the first particles' state.
// With --units it plays the list in the engine's unit-manager frames, in a
// uEffect, or with a vertex set in a uSimpleEffect on it, and prints each
// frame's steps, live generators and particles; with QD7_GFX_PNG naming a
// folder each frame goes there as a small PNG (effect-NNNN.png). With
// --screen the path names a screen effect ("e2d"), played in a uEffect2D
// at the middle of the picture, the same way; with --maps instead it draws
// into three maps of the picture's size in a render-target pass (the frame
// stays dark) and the maps go there too (base-, normal-, mask-NNNN.png).
//   effect_probe <archive> <list path> [frames]
//   effect_probe <archive> <list path> <frames> --units [vertex set path] [--floor PATH] [--height H]
//   effect_probe <archive> <e2d path> <frames> --screen
//   effect_probe <archive> <e2d path> <frames> --maps
#include "content/EffectProbe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <archive> <list path> [frames [--units [vertex set path] | --screen | --maps]]\n",
                     argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> arc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool maps = argc >= 5 && std::strcmp(argv[4], "--maps") == 0;
    const bool screen = maps || (argc >= 5 && std::strcmp(argv[4], "--screen") == 0);
    if (argc >= 5 && (screen || std::strcmp(argv[4], "--units") == 0)) {
        content::EffectUnitOptions o;
        o.listPath = argv[2];
        o.frames = uint32_t(std::strtoul(argv[3], nullptr, 10));
        o.screen = screen;
        o.maps = maps;
        // After --units: a vertex set path, --floor PATH (a collision body
        // of the archive as the static world) and --height H (the camera
        // raised by H, looking down at the origin).
        for (int i = 5; i < argc && !screen; ++i) {
            if (std::strcmp(argv[i], "--floor") == 0 && i + 1 < argc) o.floorPath = argv[++i];
            else if (std::strcmp(argv[i], "--height") == 0 && i + 1 < argc) o.eyeHeight = std::strtof(argv[++i], nullptr);
            else o.vertexPath = argv[i];
        }
        if (const char* png = std::getenv("QD7_GFX_PNG"); png && *png) {
            o.pngFolder = png;
            std::filesystem::create_directories(o.pngFolder);
        }
        std::vector<content::EffectUnitFrame> frames;
        std::string error;
        if (!content::playEffectUnits(arc, o, frames, &error)) {
            std::fprintf(stderr, "effect_probe: %s\n", error.c_str());
            return 1;
        }
        std::fputs(content::formatEffectUnits(frames).c_str(), stdout);
        return 0;
    }
    if (argc >= 4) {
        std::vector<content::EffectPlayFrame> frames;
        std::string error;
        if (!content::playEffectList(arc, argv[2], uint32_t(std::strtoul(argv[3], nullptr, 10)), frames, &error)) {
            std::fprintf(stderr, "effect_probe: %s\n", error.c_str());
            return 1;
        }
        std::fputs(content::formatEffectPlay(frames).c_str(), stdout);
        return 0;
    }
    content::EffectProbeReport report;
    std::string error;
    if (!content::probeEffectList(arc, argv[2], report, &error)) {
        std::fprintf(stderr, "effect_probe: %s\n", error.c_str());
        return 1;
    }
    std::fputs(content::formatEffectProbe(report).c_str(), stdout);
    return 0;
}
