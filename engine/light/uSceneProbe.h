// A unit that prints, every mInterval frames, what the shadow system and
// the occlusion system did in the last frame: view 0's slots (each
// shadow's node, its map set and fade) and the occlusion figures (views
// set up, their volumes, objects found hidden). Scenarios put it in their
// scene, so that their log shows both systems at work.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>
#include <string>

class sOccluder;
class sShadow;

class uSceneProbe : public cUnit {
    KX_DECLARE_CLASS(uSceneProbe, cUnit)
public:
    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    // The line for a view (no newline): "slots" with "node:set fade state"
    // for each filled slot of the current table, then "occlusion views V
    // volumes W hidden H"; either part says "none" without its system.
    static std::string describe(const sShadow* shadows, const sOccluder* occluders, uint32_t view);

    uint32_t mInterval = 60;   // frames between lines; 0 prints nothing
    uint32_t mFrame = 0;
};
