// The schedule player: a unit that binds a schedule, creates and keeps the
// units of its unit tracks, and each frame writes the values of all tracks
// at its current frame into the bound properties, then advances the frame.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/app/rScheduler.h"
#include "engine/core/KxPropertyNode.h"

#include <cstdint>

class uScheduler : public cUnit {
    KX_DECLARE_CLASS(uScheduler, cUnit)
public:
    struct TrackState {
        const rScheduler::Track* mpTrack;   // null once the track is disabled
        uint8_t mKind;
        uint8_t mBound;
        KxObject* mpObject;                 // the bound object (a unit track's unit)
        KxObject* mpBoundOwner;             // the owner's object the property was bound in
        KxPropertyNode mNode;
        uint32_t mLastKey;
    };

    // From the class's allocator; the caller adds it to the unit manager.
    static uScheduler* allocate() { return new uScheduler; }
    uScheduler();
    ~uScheduler() override;

    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void kill() override;

    void setScheduler(rScheduler* schedule);
    rScheduler* getScheduler() const { return mpScheduler; }
    uint32_t getFrameMax() const { return mpScheduler ? mpScheduler->getFrameCount() : 0; }
    void setPause(bool pause);
    int32_t findUnit(const KxDTI* type, const char* name) const;
    cUnit* getUnit(uint32_t index) const;
    void setUnit(uint32_t index, KxObject* unit);
    uint32_t getUnitCount() const { return mUnitCount; }
    const TrackState* getTrackState(uint32_t i) const { return mpStates && i < mTrackCount ? &mpStates[i] : nullptr; }

    uint32_t getMarkerNo() const;
    void setMarkerNo(uint32_t n);
    float getMarkerFrame() const;
    void setMarkerFrame(float x);

    uint32_t mTrackCount = 0;
    float mFrame = 0.0f;
    float mPrevFrame = -1.0f;
    float mSpeed = 1.0f;
    bool mPause = true;
    bool mLoop = true;
    bool mFloorFrame = false;
    bool mMarkerAdjust = true;
    TrackState* mpStates = nullptr;
    TrackState** mpUnitList = nullptr;
    uint32_t mUnitCount = 0;
    rScheduler* mpScheduler = nullptr;

private:
    void rebuild();
    void freeStates();
    // One pass over the tracks; false when a write changed the tracks.
    bool bindAndEvaluate(bool evaluate);
    void bindUnit(TrackState& st);
    void bindObject(TrackState& st);
    bool bindProperty(TrackState& st);
    void writeValue(TrackState& st, float f, float p, int32_t n);
    void disable(TrackState& st) {
        st.mpTrack = nullptr;
        st.mpObject = nullptr;
        st.mBound = 0;
    }

    uint32_t mGeneration = 0;
};

// The same player under a record of its own.
class uSchedulerEdit : public uScheduler {
    KX_DECLARE_CLASS(uSchedulerEdit, uScheduler)
};
