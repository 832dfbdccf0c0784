// Plays one motion of a model from an archive headless and prints, per
// update, the sampled frame, the end joint's world position, the layer's
// state bits and its sequence words.
//   model_probe <archive> <model path> <motion list path> <motion number> [frames] [end joint]
#include "content/ModelProbe.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <archive> <model> <motion list> <motion number> [frames] [end joint]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> arc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    content::ProbeOptions o;
    o.modelPath = argv[2];
    o.listPath = argv[3];
    o.motionNo = uint32_t(std::strtoul(argv[4], nullptr, 0));
    if (argc > 5) o.frames = uint32_t(std::strtoul(argv[5], nullptr, 0));
    if (argc > 6) o.endJoint = uint32_t(std::strtoul(argv[6], nullptr, 0));
    std::vector<content::ProbeFrame> frames;
    std::string error;
    if (!content::probeMotion(arc, o, frames, &error)) {
        std::fprintf(stderr, "model_probe: %s\n", error.c_str());
        return 1;
    }
    std::printf("update frame end.x end.y end.z state seq0 seq1 seq2 seq3\n");
    for (const content::ProbeFrame& f : frames)
        std::printf("%u %.3f %.4f %.4f %.4f 0x%x 0x%x 0x%x 0x%x 0x%x\n", f.update, f.frame, f.end[0], f.end[1], f.end[2],
                    f.state, f.sequence[0], f.sequence[1], f.sequence[2], f.sequence[3]);
    return 0;
}
