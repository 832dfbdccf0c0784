// What the motion layers read of a motion list's motions and tracks, in one
// place: the record fields, the track bindings and the two samplers.
#pragma once
#include "engine/model/uModelMotion.h"

#include <cstdint>

class rMotionList;

namespace motionsrc {

struct MotionInfo {
    uint32_t mFrameCount = 0;
    int32_t mLoopFrame = -1;
    uint32_t mTrackNum = 0;
    MotionSequenceView mSequence[4];
    uint32_t mKeyFrameTrackNum = 0;
    MotionKeyFrameTrackView mKeyFrameTrack[uModelMotion::kMaxKeyFrame];
    const void* mpList = nullptr;
    const void* mpMotion = nullptr;
};

// Track kinds of a binding.
enum : uint32_t { TRACK_ROT = 0, TRACK_TRANS = 1, TRACK_SCALE = 2, TRACK_ROOT_ROT = 3, TRACK_ROOT_TRANS = 4 };

struct TrackInfo {
    uint32_t mKind = 0;
    uint32_t mJointNo = 0;
    uint32_t mJointType = 0;
    float mWeight = 0.0f;
};

// False when the slot's list is missing or has no motion at that index.
bool findMotion(const rMotionList* list, uint32_t index, MotionInfo& out);
// Track i's binding, and the cursor bound to it.
bool bindTrack(const MotionInfo& motion, uint32_t i, TrackInfo& out, MotionKeyCursor& cursor);
// The samplers move the cursor; a cursor without track gives the default.
quaternion sampleRotation(MotionKeyCursor& cursor, float frame, float lastFrame, const quaternion& def);
vector3 sampleVector(MotionKeyCursor& cursor, float frame, float lastFrame, const vector3& def);
// Entry j (0-31) of a sequence channel record's target table.
int32_t sequenceTarget(const void* channelRecord, uint32_t j);

} // namespace motionsrc
