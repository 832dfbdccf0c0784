// The windows every station chance game shares: the game's explanation,
// the medals won popping up where they were won, the insert-medal prompt
// while the station has no credit, a caption that comes and goes, the
// time-limit caption and the notice that medals are used. Each plays the
// animations of one layout in its one slot on its station's screen.
#pragma once
#include "engine/core/KxString.h"
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class rGUI;
class cQdUnitSubAreaBase;

// The station screen's pixel (origin top left, y down) of a stage point as
// the station's orthographic camera shows it. Without a camera to project
// with (none, a view height, scale or viewport of 0) the point is the
// centre of the station screen: false then. With keepTargetX the camera's
// target x is not taken off (the panel game places its pictures so).
bool chanceScreenPoint(int32_t station, float x, float y, float* px, float* py, bool keepTargetX = false);

// A station sound (bank, request) of a station 0-3.
void chanceSe(int32_t station, uint32_t bank, int32_t request);
// The layout of the path, loaded and set (none when the pack lacks it).
void chanceSetLayout(cUnitGuiEx* gui, const char* path);
// A window of the layout on the owner's station screen at (x, y), one slot,
// playing, on move line 11 of the owner's units; null when it cannot join.
cUnitGuiEx* chanceWindow(cQdUnitSubAreaBase* owner, const char* layout, uint32_t priority, float x, float y,
                         bool shown = true);
// The animation from its first frame, the given loops.
void chancePlay(cUnitGuiEx* gui, const char* anim, int32_t loops);
// The slot has ended; a window without slots or without a layout passes.
bool chanceSlotEnded(cUnitGuiEx* gui, int32_t slot = 0);
// Shown or hidden (the unit's second draw switch).
void chanceShow(cUnit* unit, bool on);
// A timed window's steps after its begin was played (state 1): the loop
// once the begin ends (timer from 0), the end once the timer reaches the
// seconds, state 4 once the end ends. True on the frame it reaches 4.
bool chanceTimedWindowStep(cUnitGuiEx* gui, int32_t& state, float& timer, float dt, float seconds, const char* loop,
                           const char* end);

// The explanation panel: "begin", "loop" up to 4 s or an A press with the
// skip prompt, "end"; with the tick flag a tick each first tenth of a second.
class cQdUnitChanceGuiExplanation : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdUnitChanceGuiExplanation, cUnitGuiEx)
public:
    cQdUnitChanceGuiExplanation() = default;
    cQdUnitChanceGuiExplanation(rGUI* layout, int32_t station, bool tick);
    ~cQdUnitChanceGuiExplanation() override = default;
    void start() override;
    void move() override;

    void play();
    bool isPlaying() const { return mActive != 0; }
    void cancel() { mMode = 0; }

    int32_t mStation = 0;
    int32_t mMode = 0;
    int32_t mState = 0;
    uint8_t mActive = 0;
    float mDelta = 0.0f;
    uint8_t mTick = 0;
    float mElapsed = 0.0f;
};

// The medals won, once, at the stage point it was made with; then gone.
class cQdUnitChanceGuiMedalGet : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdUnitChanceGuiMedalGet, cUnitGuiEx)
public:
    static constexpr const char* kLayout = "QD/cmn/txt/gui/get_dmg";
    cQdUnitChanceGuiMedalGet() = default;
    cQdUnitChanceGuiMedalGet(int32_t station, int32_t medals, float x, float y, float z);
    ~cQdUnitChanceGuiMedalGet() override = default;
    void start() override;
    void move() override;

    int32_t mStation = 0;
    int32_t mMode = 0;
    int32_t mState = 0;
    uint8_t mActive = 0;
    float mDelta = 0.0f;
    int32_t mMedals = 0;
    float mScreenX = 0.0f, mScreenY = 0.0f;
};

// "insert_medal" while the watch is on and the station's credit is 0.
class cQdUnitChanceGuiMedalisPut : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdUnitChanceGuiMedalisPut, cUnitGuiEx)
public:
    static constexpr const char* kLayout = "QD/cmn/txt/gui/ann_cmn";
    cQdUnitChanceGuiMedalisPut() = default;
    explicit cQdUnitChanceGuiMedalisPut(int32_t station) : mStation(station) {}
    ~cQdUnitChanceGuiMedalisPut() override = default;
    void start() override;
    void move() override;
    void setCreditWatch(bool on) { mWatch = on ? 1 : 0; }

    int32_t mStation = 0;
    int32_t mMode = 0;
    int32_t mState = 0;
    uint8_t mActive = 0;   // the request, for one frame
    float mDelta = 0.0f;
    uint8_t mWatch = 0;
};

// A caption: prefix "begin", "loop" for the display time, "end"; then gone.
class cQdUnitChanceGuiTelop : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdUnitChanceGuiTelop, cUnitGuiEx)
public:
    cQdUnitChanceGuiTelop() = default;
    cQdUnitChanceGuiTelop(float x, float y, float z, rGUI* layout, const KxString& prefix);
    ~cQdUnitChanceGuiTelop() override = default;
    void start() override;
    void move() override;

    int32_t mStation = 0;
    int32_t mMode = 0;
    int32_t mState = 0;
    uint8_t mActive = 0;
    float mDelta = 0.0f;
    KxString mPrefix;
    float mX = 0.0f, mY = 0.0f, mZ = 0.0f;
    float mDisplayTime = 2.0f;
};

// "begin", "loop" for the display time, "end"; stays shown at the end.
// The time-limit caption shows its number in variable 0.
class cQdUnitChanceGuiTimedNotice : public cUnitGuiEx {
public:
    void startWith(const char* layout);
    void step(int32_t number);
    void play();
    bool isPlaying() const { return mActive != 0; }

    int32_t mStation = 0;
    int32_t mMode = 0;
    int32_t mState = 0;
    uint8_t mActive = 0;
    float mDelta = 0.0f;
    float mDisplayTime = 0.0f;
};

class cQdUnitChanceGuiTimeLimit : public cQdUnitChanceGuiTimedNotice {
    KX_DECLARE_CLASS(cQdUnitChanceGuiTimeLimit, cUnitGuiEx)
public:
    static constexpr const char* kLayout = "QD/cmn/txt/gui/timelimit";
    cQdUnitChanceGuiTimeLimit() = default;
    ~cQdUnitChanceGuiTimeLimit() override = default;
    void start() override { startWith(kLayout); }
    void move() override;

    int32_t mNumber = 0;
};

class cQdUnitChanceGuiUseMedal : public cQdUnitChanceGuiTimedNotice {
    KX_DECLARE_CLASS(cQdUnitChanceGuiUseMedal, cUnitGuiEx)
public:
    static constexpr const char* kLayout = "QD/cmn/txt/gui/medal_use_ann";
    cQdUnitChanceGuiUseMedal() = default;
    cQdUnitChanceGuiUseMedal(int32_t station, float seconds) {
        mStation = station;
        mDisplayTime = seconds;
    }
    ~cQdUnitChanceGuiUseMedal() override = default;
    void start() override { startWith(kLayout); }
    void move() override;
};
