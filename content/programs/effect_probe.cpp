// Loads an effect list out of an archive through the resource manager and
// prints its entries, its resource sets and what each set misses.
// With a frame count it plays the list instead and prints, per frame, the
// births, the live particles and the first particles' state.
//   effect_probe <archive> <list path> [frames]
#include "content/EffectProbe.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <archive> <list path>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> arc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
