// The reel stage's sample blocks, items, treasure box, companions and
// enemies: small figures of coloured boxes with the joints their cues name,
// the parts their channel switches, their motion lists (waited motions play
// once, idle motions loop), parts settings, the damage schedule, the 1-up
// layout and the effect lists their cues spawn.
#pragma once
#include "content/ModWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace content {

class ArcWriter;

// One motion of a list: its number in the list, frame count and loop.
struct ObjectMotionLength {
    uint16_t motion;
    uint16_t frames;
    bool loop;
};
// A motion list of the objects ("_l" path; a "_r" twin unless single).
struct ObjectMotionList {
    const char* path;
    std::vector<ObjectMotionLength> motions;
    float x, y;     // where the left side's root stands (the right's is mirrored)
    bool single;    // one file for both sides
};
const std::vector<ObjectMotionList>& reelObjectMotionLists();
// Every model path with its look.
struct ObjectModel {
    const char* path;
    const char* setting;   // null: none
    uint32_t colour;
    float size;
};
const std::vector<ObjectModel>& reelObjectModels();
ModModel reelObjectModel(const ObjectModel& m);
std::vector<uint8_t> reelObjectMotionList(const ObjectMotionList& list, bool right);
const std::vector<const char*>& reelObjectEffectNames();

// Models, lists and settings (the character archive). A file the archive
// already holds (the jackpot's treasure box, shared effect lists) is left
// as it is: the pack writes these after the other games' files.
bool addReelObjectModels(ArcWriter& archive);
// The same without the materials, for a loader without shaders.
bool addReelObjectModelsBare(ArcWriter& archive);
// The effect lists and the 1-up layout (the screen archive).
bool addReelObjectScreens(ArcWriter& archive);

} // namespace content
