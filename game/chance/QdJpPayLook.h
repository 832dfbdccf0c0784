// What a pay-out unit shows: a model of the pack on its station's screen,
// placed and shown as the unit says each frame and playing the motion the
// unit's clock plays; and a window of the pack at a point of the station's
// screen. The units keep their own timing; a model or layout the pack
// lacks leaves the look empty.
#pragma once
#include <cstdint>

class cUnit;
class cUnitGuiEx;
class uEffect;
class cUnitModelEx;
class cUnitSubAreaJpPayAnchor;
struct QdJpPayClock;

struct QdJpPayLook {
    cUnitModelEx* model = nullptr;
    int32_t motion = -1;

    // Added to the station's pay-out sub-area on move line 12; hidden.
    void open(int32_t station, const char* modelPath, const char* motionPath, const char* seqPath);
    void place(float x, float y, float z, float yaw, bool shown);
    // The clock's motion from its start, at its speed (0 while frozen).
    void follow(const QdJpPayClock& clock, bool frozen);
    // Parts display: the bits shown and those cleared.
    void parts(uint32_t show, uint32_t hide, uint32_t first = 0);
    void lightGroup(uint32_t group);
    void close();
};

struct QdJpPayWindow {
    cUnitGuiEx* gui = nullptr;

    // On move line 13 of the station's pay-out sub-area, one animation slot.
    void open(int32_t station, const char* layout, uint32_t priority = 0x6000);
    void at(float x, float y);
    void play(const char* anim, int32_t loops, int32_t variable = -1, int32_t value = 0);
    void variable(int32_t k, int32_t value);
    void stop();
    void close();
};

// The station screen's pixel of a stage point (the chance games' one
// projection; the station screen's centre without a camera); y offset
// upwards. False only outside stations 0-3.
bool jpPayScreenPoint(int32_t station, float x, float y, float offset, float* px, float* py);

// An effect list of the pack, owned by the station's pay-out sub-area on
// move line 14 in the given views (0: the station's): at a stage point, or
// on a joint of a parent model (-1 its root). A list the pack lacks still
// gives a unit, which ends as it has nothing to show.
uEffect* jpPayEffect(int32_t station, const char* list, float x, float y, float z, cUnit* parent = nullptr,
                     int32_t joint = -1, uint32_t views = 0);
