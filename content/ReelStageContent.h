// The reel stage's sample content: the four stations' player characters in
// their five forms (jointed figures of coloured boxes, one colour scheme per
// character, standing beside the station's reels), their motion lists with
// every motion the actions and cues name (the rests and held poses loop, the
// waited motions play once and outlast their waits), the parts settings,
// the pipe, the two stage schedules and the effect lists the cues spawn.
#pragma once
#include "content/LmtWriter.h"
#include "content/ModWriter.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class KxDTI;

namespace content {

class ArcWriter;

// A motion of the players' lists: its number, frame count and loop.
struct PlayerMotionLength {
    uint16_t motion;
    uint16_t frames;
    bool loop;
};
const std::vector<PlayerMotionLength>& playerMotionLengths();

// The figure's poses, as the parts the motions' channel 0 switches.
constexpr uint32_t kPoseStand = 26, kPoseCheer = 27, kPoseCrouch = 28, kPoseJump = 29, kPoseThrow = 30;
// The figure's joints by number, as the cues and shots name them.
constexpr uint8_t kJointHips = 0, kJointChest = 1, kJointHead = 2, kJointPropeller = 3, kJointHandR = 7,
                  kJointHandL = 11, kJointCap = 19;
// Where a character stands: left of the left stations' reels, right of the
// right stations'.
constexpr float kPlayerLeftX = -232.0f, kPlayerRightX = 232.0f;

// One character's form model (form 0-4: basic, star, small, propeller,
// penguin); character 0 lead, 1 second, 2 mushroom-folk blue, 3 yellow.
ModModel playerModel(uint32_t character, uint32_t form);
// A motion list of the players (slot 0 reel stage, 1 fever, 2 fever small).
// right: the list of a character of the right stations.
std::vector<uint8_t> playerMotionList(uint32_t slot, bool right);
std::vector<uint8_t> playerMotionListOf(uint32_t slot, const std::vector<PlayerMotionLength>& lengths, bool right);
std::vector<uint8_t> playerSeqSetting();
ModModel pipeModel();
// The two stage schedules, under their paths ('/').
std::vector<std::pair<std::string, std::vector<uint8_t>>> stageSchedules();
// The effect lists the player's cues and shots name (file names).
const std::vector<const char*>& reelStageEffectNames();

// Adds a file unless the archive already holds it (the games share some
// files; the first writer's stays).
bool addReelFileOnce(ArcWriter& archive, const std::string& path, const KxDTI* type, const std::vector<uint8_t>& bytes);

// Models, materials, motions and settings (the character archive).
bool addReelStageModels(ArcWriter& archive);
// The same without the materials, for a loader that has no shaders to bind them.
bool addReelStageModelsBare(ArcWriter& archive);
// The stage schedules, for a pack without the main area's: the main area's
// background schedules hold the same two files and are the pack's.
bool addReelStageSchedules(ArcWriter& archive);
// The effect lists (the archive of the sample effects, whose dot they use).
bool addReelStageEffects(ArcWriter& archive);

} // namespace content
