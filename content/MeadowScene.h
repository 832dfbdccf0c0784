// The viewer's meadow scene (make run SCENARIO=meadow): a field of grass
// over a ground under the sky scene's sky, swayed by a directional and a
// point grass wind and by a global wind over a wind field, and the sample
// figure walking through it with a grass mark that flattens the blades
// round its feet. The start scene document makes the grass system (its
// first element), the lights, the ground, the figure, the mark, the winds
// and the field; a schedule beside it makes the sky, holds the viewer's
// camera over the field and walks the figure across it and back.
#pragma once
#include "content/GrsWriter.h"
#include "content/ModWriter.h"
#include "content/SwingWriter.h"

#include <cstdint>
#include <string>
#include <vector>

class cUnit;

namespace content {

constexpr const char* kMeadowSchedulePath = "viewer\\meadow";
constexpr const char* kMeadowGroundPath = "viewer\\meadowground";
constexpr const char* kMeadowFigurePath = "viewer\\meadowfigure";
constexpr const char* kMeadowStonePath = "viewer\\meadowstone";
constexpr const char* kMeadowGrassPath = "viewer\\meadowgrass";
// The blades' textures of the field's two settings.
constexpr const char* kMeadowBladePaths[2] = {"viewer\\meadowblade0", "viewer\\meadowblade1"};
// The painted field ("gr2", online) and its settings ("gr2s").
constexpr const char* kMeadowPaintedPath = "viewer\\meadowpainted";
constexpr const char* kMeadowPaintedSettingPath = "viewer\\meadowpaintedset";
constexpr uint32_t kMeadowLine = 2;
// The walking figure and its mark stand on the line after the schedule's:
// the units of a parallel line move in no order, so beside the schedule the
// figure could take its place before the schedule wrote it, and the mark
// (which follows it after every line has moved) would trail it by a frame.
constexpr uint32_t kMeadowFigureLine = kMeadowLine + 1;
constexpr uint32_t kMeadowFigureIndex = 0;
// Across the field and back in 12 s of 30 frames, in front of the camera.
constexpr uint32_t kMeadowWalkFrames = 12 * 30;
constexpr float kMeadowWalk = 350.0f;
constexpr float kMeadowFigureZ = 150.0f;
constexpr float kMeadowEye[3] = {0.0f, 280.0f, -500.0f};
constexpr float kMeadowLookAt[3] = {0.0f, 60.0f, 700.0f};
// The mark's reach round the figure's feet.
constexpr float kMeadowMarkReach = 70.0f;
// The sky's clock: mid-morning to mid-afternoon over the walk, and back.
constexpr uint32_t kMeadowClockFrom = 9 * 3600000u, kMeadowClockTo = 15 * 3600000u;

// The grass takes the sun's shadow from the point map (its mode and its
// draw mode's shadow group 0 bit), as the painted field does.
constexpr uint32_t kMeadowGrassMode = 1, kMeadowGrassShadowGroup = 0x4;

// The sun's shadow (its target light set by the caller) and the figure,
// which casts.
cUnit* makeMeadowShadow();
ModModel meadowFigureModel();
// A standing stone behind the walk on the left, which casts: the figure's
// thin limbs shade a handful of blades, the stone's shadow a broad patch.
// The meadow's sun: lower than the sky scene's and from the side, so the
// stone's shadow falls across the field in view, not behind the stone; and
// stronger, so the shaded blades stand out from the lit ones.
constexpr float kMeadowSunDir[3] = {1.0f, -0.8f, -0.2f};
constexpr float kMeadowSunColor[3] = {0.8f, 0.78f, 0.7f};
constexpr float kMeadowStoneAt[3] = {-250.0f, 125.0f, 350.0f};
constexpr float kMeadowStoneHalf[3] = {100.0f, 125.0f, 30.0f};
ModModel meadowStoneModel();
// A bush in front of the walk on the right that sways in the grass winds:
// a swing model of green clumps on a stem, its swing file ("swg") one
// record for its one primitive and a weight a vertex, 0 at the root and 1
// at the top, so its base stays and its crown moves.
constexpr const char* kMeadowBushPath = "viewer\\meadowbush";
constexpr float kMeadowBushAt[3] = {160.0f, 0.0f, 40.0f};
constexpr float kMeadowBushHeight = 120.0f;
ModModel meadowBushModel();
std::vector<uint8_t> meadowBushSwing();

// The field: 8 x 8 clusters over 2,000 with 19,200 blades.
grs::FieldPlan meadowFieldPlan();
// The painted field: a straw-tinted disc behind the walk, grown online;
// and its eight settings, each drawing an eighth of every blade range.
std::vector<uint8_t> meadowPaintedField();
std::vector<uint8_t> meadowPaintedSettings();

// A setting's blade texture (16 x 64, A8R8G8B8): a blade tapering to its
// tip in alpha, lighter along its midrib and towards the tip; the second
// setting's a little yellower. The field's colour ramp tints it.
std::vector<uint8_t> meadowBladeTexture(uint32_t setting);

std::vector<uint8_t> meadowSchedule();

// The start scene document ("startup.xfw"), or empty when the serialiser fails.
std::string meadowSceneDocument();

// Writes the document into the root folder and the files it and the
// schedule name below it; false on a write error.
bool writeMeadowScene(const std::string& rootDir, uint32_t meshLayout);

} // namespace content
