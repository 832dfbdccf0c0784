// The sample figure's constraints, at the figure's path: a look-at on the
// head ("lat"), an IK leg with yaw limits and ground contact ("ik", the left
// thigh, shin and foot), a parent constraint carrying a prop in the right
// hand ("par", the prop's joint 0 under hand_r) and a rotate limit on the
// spine ("lim").
#pragma once
#include <cstdint>
#include <vector>

namespace content {

class ArcWriter;

constexpr uint8_t kFigureIKJoints[3] = {10, 11, 12};   // thigh_l, shin_l, foot_l
constexpr float kFigureIKHeelOffset = 5.0f;            // the foot joint above the sole
constexpr uint8_t kFigurePropParent = 42;              // hand_r

std::vector<uint8_t> sampleFigureLookAt();
std::vector<uint8_t> sampleFigureParent();
std::vector<uint8_t> sampleFigureSpineLimit();
// Through the resource's own writer; empty when it cannot be written.
std::vector<uint8_t> sampleFigureLegIK();
bool addSampleFigureConstraints(ArcWriter& arc);

} // namespace content
