// Plays one motion of a model from an archive headless and prints, per
// update, the sampled frame, the end joint's world position, the layer's
// state bits, its sequence words and the draw items of the colour, shadow
// and velocity passes. With a chain path the chain swings on the model; at
// the stabilise frame the model plays the stop motion and the chain's
// "Stabilize" runs (the row is marked "stabilized").
// With a floor path the archive's collision body is the static world: the
// unit starts at x = start x, keeps the heel height, and each row ends with
// the two foot joints' heights above the ground and their ground bits, then
// the end joint's height above the ground; a chain's nodes collide with the
// floor.
//   model_probe <archive> <model path> <motion list path> <motion number> [frames] [end joint]
//               [chain path] [stabilise frame] [stop motion]
//               [floor path] [start x] [heel height] [foot joint] [foot joint] [constraints 0/1]
//               [chain as constraint 0/1] [flash schedule path] [face joint]
// A face joint plays the face pattern and curves at the model's path and
// reports that joint's nod in degrees ("face.nod"); the PNG frames draw
// the way it faces.
// With QD7_GFX_PNG naming a folder (and a floor path) each update's front
// and side views are written there as walk-NNNN.png and side-NNNN.png.
#include "content/ModelProbe.h"
#include "engine/model/uModel.h"
#include "platform/gfx/Snapshots.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <archive> <model> <motion list> <motion number> [frames] [end joint] [chain] [stop frame]\n"
                     "       [stop motion] [floor] [start x] [heel height] [foot joint] [foot joint] [constraints 0/1]\n"
                     "       [chain as constraint 0/1] [flash schedule] [face joint]\n", argv[0]);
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
    if (argc > 7) o.chainPath = argv[7];
    if (argc > 8) o.stopFrame = uint32_t(std::strtoul(argv[8], nullptr, 0));
    if (argc > 9) o.stopMotionNo = uint32_t(std::strtoul(argv[9], nullptr, 0));
    if (argc > 10) o.floorPath = argv[10];
    if (argc > 11) o.start[0] = std::strtof(argv[11], nullptr);
    if (argc > 12) o.heelHeight = std::strtof(argv[12], nullptr);
    if (argc > 13) o.footJoints[0] = uint32_t(std::strtoul(argv[13], nullptr, 0));
    if (argc > 14) o.footJoints[1] = uint32_t(std::strtoul(argv[14], nullptr, 0));
    // The figure's constraints, the head following a point that passes in front of it.
    o.constraints = argc > 15 && std::strtoul(argv[15], nullptr, 0) != 0;
    o.chainAsConstraint = argc > 16 && std::strtoul(argv[16], nullptr, 0) != 0;
    // A damage flash on the body material: the factor's green, 1 at rest and low while red, printed as "body.g".
    if (argc > 17) o.flashPath = argv[17];
    if (argc > 18) o.faceJoint = uint32_t(std::strtoul(argv[18], nullptr, 0));
    o.aimFrom[0] = o.start[0] - 120.0f, o.aimFrom[1] = 150.0f, o.aimFrom[2] = 150.0f;
    o.aimStep[0] = 240.0f / float(o.frames ? o.frames : 1);
    if (const char* png = std::getenv("QD7_GFX_PNG"); png && *png && !o.floorPath.empty()) {
        o.pngFolder = std::filesystem::absolute(png).string();   // before the renderer moves the current folder
        std::filesystem::create_directories(o.pngFolder);
        o.pngSide = true;
    }
    // The renderer's device shows nothing: no blank snapshot of it beside the walk's frames.
    plat::gfx::setSnapshots(nullptr, 0, 0);
    // After the archive is read: the folder changes.
    auto renderer = std::make_unique<content::ProbeRenderer>();
    if (renderer->isReady()) o.onFrame = [&](uModel& u, content::ProbeFrame& f) { renderer->countDraws(u, f); };
    std::vector<content::ProbeFrame> frames;
    std::string error;
    if (!content::probeMotion(arc, o, frames, &error)) {
        std::fprintf(stderr, "model_probe: %s\n", error.c_str());
        return 1;
    }
    const bool face = o.faceJoint != 0xFFFFFFFFu;
    std::printf("update frame end.x end.y end.z state seq0 seq1 seq2 seq3 colour shadow velocity%s%s%s%s\n",
                o.floorPath.empty() ? "" : " foot0 bits0 foot1 bits1 end.floor",
                o.constraints ? " aim_error ik_ground prop" : "", o.flashPath.empty() ? "" : " body.g",
                face ? " face.nod" : "");
    for (const content::ProbeFrame& f : frames) {
        std::printf("%u %.3f %.4f %.4f %.4f 0x%x 0x%x 0x%x 0x%x 0x%x %u %u %u%s", f.update, f.frame, f.end[0], f.end[1],
                    f.end[2], f.state, f.sequence[0], f.sequence[1], f.sequence[2], f.sequence[3], f.drawItems[0],
                    f.drawItems[1], f.drawItems[2], f.stabilized ? " stabilized" : "");
        if (!o.floorPath.empty())
            std::printf(" %.4f 0x%x %.4f 0x%x %.4f", f.footHeight[0], f.footBits[0], f.footHeight[1], f.footBits[1],
                        f.endHeight);
        if (o.constraints) std::printf(" %.3f %.4f %.5f", f.aimError, f.ikGroundDistance, f.propOffset);
        if (!o.flashPath.empty()) std::printf(" %.3f", f.bodyFactor[1]);
        if (face) std::printf(" %.3f", f.faceNod);
        std::printf("\n");
    }
    return 0;
}
