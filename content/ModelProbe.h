// The model probe: plays one motion of a model from an archive headless and
// reports per frame the end joint's world position, the layer's state bits
// and the draw items each pass records.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class sRender;
class sShader2;
class uModel;

namespace content {

struct ProbeFrame;

struct ProbeOptions {
    std::string modelPath;   // archive paths, '\' separators, no extension
    std::string listPath;
    uint32_t motionNo = 0;
    uint32_t frames = 60;
    uint32_t endJoint = 0;   // joint index whose position is reported
    uint32_t attr = 0;
    // A chain of the archive swinging on the model (empty: none); at
    // stopFrame the model switches to stopMotionNo and, when asked, the
    // chain's "Stabilize" runs.
    std::string chainPath;
    uint32_t stopFrame = 0xFFFFFFFFu;
    uint32_t stopMotionNo = 0;
    bool stabilizeAtStop = true;
    // A static world: the archive's collision body at this path (empty: none),
    // registered before the first update; the unit starts at `start` with the
    // heel height given, and the ground under the foot joints is reported.
    std::string floorPath;
    float start[3] = {};
    float heelHeight = 0.0f;
    uint32_t footJoints[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
    // With a static world and a folder: each update's front view (see
    // ProbeView) as "walk-NNNN.png" there, and when asked its side view as
    // "side-NNNN.png"; the folder must exist.
    std::string pngFolder;
    uint32_t pngWidth = 160, pngHeight = 120;
    bool pngSide = false;
    bool chainShapes = true;   // the chain's own shapes of the archive, when it has them
    // The figure's constraints of the archive at the model's path (look-at,
    // IK leg, the prop in the right hand, the spine limit); the look-at's
    // target starts at aimFrom and moves by aimStep every update.
    bool constraints = false;
    float aimFrom[3] = {}, aimStep[3] = {};
    bool chainOnFloor = true;  // with a static world, the chain's nodes collide with it
    // The chain runs as the joint-chain constraint inside the model's joint
    // pass instead of as the chain unit after the model's move.
    bool chainAsConstraint = false;
    // A schedule of the archive (empty: none) whose "MaterialControl" unit
    // drives the model's materials; each frame reports material 0's base-map
    // factor, and the PNG frames draw the bones in it.
    std::string flashPath;
    // The archive's face pattern and curves at the model's path play on the
    // model after its move (no face joint: none); each frame reports the
    // face joint's nod (degrees about its x axis), and the PNG frames draw
    // the way it faces as a line.
    uint32_t faceJoint = 0xFFFFFFFFu;
    // After each update, with a renderer: records the passes and fills the draw counts.
    std::function<void(uModel&, ProbeFrame&)> onFrame;
};

struct ProbeFrame {
    uint32_t update = 0;
    float frame = 0.0f;      // the frame sampled
    float end[3] = {};
    uint16_t state = 0;
    uint32_t sequence[4] = {};
    uint32_t drawItems[3] = {};   // colour, shadow, velocity passes
    bool stabilized = false;      // the chain's "Stabilize" ran before this frame's report
    float bodyFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};   // material instance 0's base-map factor
    // With a static world: each foot joint's height above the ground straight
    // below it (no ground: not finite) and its ground bits (0x02, 0x04).
    float footHeight[2] = {};
    uint8_t footBits[2] = {};
    // With the constraints: degrees between the head's aim axis and the
    // direction to the moving point; the IK foot's ground distance (the sole
    // above the ground below it, not finite without ground); the prop's
    // distance from the hand.
    float aimError = 0.0f;
    float ikGroundDistance = 0.0f;
    float propOffset = 0.0f;
    float endHeight = 0.0f;   // the end joint's height above the ground below it
    float faceNod = 0.0f;     // with a face: the face joint's nod in degrees
};

// The probe's front view of a static world, looking down -z: x to the
// right, y up, one scale for both, the floor's span across the width. The
// side view looks down +x: z to the right (the figure faces right), the same
// span centred on the hips.
// Under the ground's profile (cast straight down at the figure's depth) the
// ground is filled, its top row drawn as the floor line; the figure's bones
// and joints are drawn over it, a foot that stands on the ground (bit 0x02)
// in its own colour.
struct ProbeView {
    static constexpr float kLeft = -200.0f, kRight = 200.0f, kBottom = -40.0f;
    static constexpr uint32_t kSky = 0xFF182030u, kGround = 0xFF584838u, kFloorLine = 0xFFD0D0D0u,
                              kBone = 0xFFFFC040u, kJoint = 0xFFFFFFFFu, kPlantedFoot = 0xFF40E040u,
                              kFace = 0xFF60C0FFu;
    static constexpr float kFaceLength = 20.0f;   // the facing line's length in world units
};

// A renderer, shader system and scene of their own, in a fresh folder, so
// that models load their buffers and the probe can count what each pass
// records (colour 0x1, shadow 0x100, velocity 0x21). The current folder changes.
class ProbeRenderer {
public:
    ProbeRenderer();
    ~ProbeRenderer();
    bool isReady() const;
    // Records the unit in the three passes (programs learned on first use).
    void countDraws(uModel& unit, ProbeFrame& frame);
    sRender* render() const;
    sShader2* shaders() const;

private:
    struct State;
    State* mpState;
};

// One archive entry by path and class; empty when missing or unreadable.
std::vector<uint8_t> archiveEntry(const std::vector<uint8_t>& archive, const std::string& path, uint32_t classId);

// False (with a reason) when the archive, the model or the list cannot be used.
bool probeMotion(const std::vector<uint8_t>& archive, const ProbeOptions& options, std::vector<ProbeFrame>& out,
                 std::string* error);

} // namespace content
