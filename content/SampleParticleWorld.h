// The sample pack's particles that meet the world and hang: sparks from a
// fountain bouncing on the floor "chr\stage\floor", a trail of sprites
// round a closed square path, a tuft of strand blades and a chain hanging
// from a swinging particle.
#pragma once
#include <cstdint>
#include <vector>

namespace content {

class ArcWriter;

constexpr const char* kSampleSparkFountainList = "QD\\cmn\\eff\\efl\\eff_cl_fountain";
// The fountain stands on the floor's flat ground (y 0), left of its step.
constexpr float kSampleSparkFountainAt[3] = {-40.0f, 2.0f, 0.0f};
constexpr float kSampleSparkRadius = 0.5f;
constexpr const char* kSamplePathTrailList = "QD\\cmn\\eff\\efl\\eff_pt_trail";
constexpr const char* kSamplePathTrailStrip = "QD\\cmn\\eff\\efs\\eff_pt_square";
constexpr float kSamplePathTrailHalf = 20.0f;   // the square's half side, about the effect
constexpr const char* kSampleTuftList = "QD\\cmn\\eff\\efl\\eff_st_tuft";
constexpr float kSampleTuftHeight = 16.0f;      // the blades' length
constexpr const char* kSampleHangingChainList = "QD\\cmn\\eff\\efl\\eff_ch_hang";
constexpr uint8_t kSampleHangingChainPoints = 10;
constexpr float kSampleHangingChainLength = 24.0f;

std::vector<uint8_t> sampleSparkFountainList();
std::vector<uint8_t> samplePathTrailStrip();
std::vector<uint8_t> samplePathTrailList();
std::vector<uint8_t> sampleTuftList();
std::vector<uint8_t> sampleHangingChainList();
bool addSampleParticleWorld(ArcWriter& archive);

} // namespace content
