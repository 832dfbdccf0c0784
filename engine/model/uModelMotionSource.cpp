/*
 * Copies a motion record into plain views, so that the layers can read it without the list's own
 * types, then binds its tracks one at a time. findMotion has to run first: it stores the list and
 * the record as untyped pointers in MotionInfo, and bindTrack casts them back. The views own
 * nothing, so the list must outlive them.
 */
#include "engine/model/uModelMotionSource.h"

#include "engine/model/rMotionList.h"

namespace motionsrc {

namespace {
struct Handle {
    const rMotionList* list;
    const MotionRecord* motion;
};
} // namespace

bool findMotion(const rMotionList* list, uint32_t index, MotionInfo& out) {
    if (!list || !list->isReady() || index >= list->getMotionNum()) return false;
    const MotionRecord* m = list->getMotion(index);
    if (!m) return false;
    // Clears views left by an earlier lookup; on the failing paths above, out stays untouched.
    out = MotionInfo{};
    out.mFrameCount = m->mFrameNum;
    out.mLoopFrame = m->mLoopFrame;
    out.mTrackNum = m->mTrackNum;
    for (int c = 0; c < 4; ++c) {
        const MotionSequenceChannel& ch = m->mChannel[c];
        out.mSequence[c].mpEntries = reinterpret_cast<const uint8_t*>(list->getSequenceEntries(ch));
        out.mSequence[c].mEntryNum = out.mSequence[c].mpEntries ? ch.mEntryNum : 0;
        out.mSequence[c].mpRecord = &ch;
    }
    // Keeps the record's full count, while the loop below fills at most kMaxKeyFrame views: with 6
    // tracks this is 6, but 4 views are set.
    out.mKeyFrameTrackNum = m->mKeyFrameTrackNum;
    const MotionKeyFrameTrack* kf = list->getKeyFrameTracks(*m);
    for (uint32_t i = 0; kf && i < m->mKeyFrameTrackNum && i < uModelMotion::kMaxKeyFrame; ++i) {
        MotionKeyFrameTrackView& v = out.mKeyFrameTrack[i];
        v.mType = uint8_t(kf[i].getType());
        v.mWork = kf[i].getWork();
        v.mKeyNum = kf[i].mKeyNum;
        v.mpKeys = reinterpret_cast<const uint8_t*>(list->getKeyFrameKeys(kf[i]));
        // Without key data the count drops to zero, so a reader bounded by mKeyNum does not follow
        // the null pointer.
        if (!v.mpKeys) v.mKeyNum = 0;
    }
    out.mpList = list;
    out.mpMotion = m;
    return true;
}

bool bindTrack(const MotionInfo& motion, uint32_t i, TrackInfo& out, MotionKeyCursor& cursor) {
    const auto* list = static_cast<const rMotionList*>(motion.mpList);
    const auto* m = static_cast<const MotionRecord*>(motion.mpMotion);
    if (!list || !m) return false;
    const MotionTrack* t = list->getTrack(*m, i);
    if (!t) return false;
    out.mKind = t->mKind;
    out.mJointNo = t->mJointNo;
    out.mJointType = t->mJointType;
    out.mWeight = t->mWeight;
    list->bindCursor(cursor, *m, i);
    return true;
}

quaternion sampleRotation(MotionKeyCursor& cursor, float frame, float lastFrame, const quaternion& def) {
    return sampleQuatTrack(cursor, frame, lastFrame, def);
}

vector3 sampleVector(MotionKeyCursor& cursor, float frame, float lastFrame, const vector3& def) {
    return sampleVectorTrack(cursor, frame, lastFrame, def);
}

int32_t sequenceTarget(const void* record, uint32_t j) {
    return record && j < 32 ? static_cast<const MotionSequenceChannel*>(record)->mTarget[j] : -1;
}

} // namespace motionsrc
