// The sample figure's motion list: idle, a walk with root motion, a
// one-shot wave with sequence bits and key-frame values, a walk whose legs
// and arms are typed limbs and a crouch on the same typed limbs, on the
// figure's skeleton (content/SampleFigure.h).
#pragma once
#include <cstdint>
#include <vector>

namespace content {

class ArcWriter;

constexpr uint32_t kFigureMotionIdle = 0, kFigureMotionWalk = 1, kFigureMotionWave = 2, kFigureMotionTypedWalk = 3,
                   kFigureMotionCrouch = 4;
constexpr uint32_t kFigureIdleFrames = 60, kFigureWalkFrames = 32, kFigureWaveFrames = 40, kFigureCrouchFrames = 30;
// The crouch (a one-shot that holds its end) lowers the hips over its first
// frames to this height above the feet's ground (rest 100), low enough for
// the tail to reach the ground behind.
constexpr uint32_t kFigureCrouchDownFrames = 20;
constexpr float kFigureCrouchHipsY = 42.0f;
// The walk's root moves this far along +z per loop.
constexpr float kFigureWalkStride = 64.0f;
// Wave, sequence channel 0 (parts): bit 0 shows the flag part over these frames.
constexpr uint32_t kFigureWaveFlagFrom = 10, kFigureWaveFlagTo = 30;
// Wave, channel 1 (game events): bit 0 on the frame the hand is highest.
constexpr uint32_t kFigureWaveTopFrame = 20;

std::vector<uint8_t> sampleFigureMotionList();
// Adds the list under the figure's path.
bool addSampleFigureMotions(ArcWriter& arc);

} // namespace content
