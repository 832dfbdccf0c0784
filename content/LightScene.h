// The viewer's light scene: a lit ground, the sample figure, an infinite,
// a hemisphere and a point light, a spot light a schedule swings across
// the ground, a shadow region and an ambient blob shadow. The start scene
// document puts the viewer area on the stack and these units on their
// line; the ground, the figure and the schedule lie beside it as loose
// files, which the document's resource references load.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class cResource;
class cUnit;
class sUnit;
class uScheduler;
class uSpotLight;

namespace content {

constexpr const char* kLightSceneGroundPath = "viewer\\ground";
constexpr const char* kLightSceneFigurePath = "viewer\\figure";
constexpr const char* kLightSceneSchedulePath = "viewer\\lights";
constexpr uint32_t kLightSceneLine = 2;
// The walking figure's line, the one after the schedule's: the units of a
// parallel line move in no order, so beside the schedule the figure could
// take its place before the schedule wrote it, and show a frame late.
constexpr uint32_t kLightSceneFigureLine = kLightSceneLine + 1;
// The renderer's scene attributes in the scene: the main system's (0x23E)
// with the ambient mask (the scene view's flag 0x20000).
constexpr uint32_t kLightSceneAttributes = 0x23E | 0x20000;
// The scheduled scenes' (sky, meadow, lines): the main system's alone, as
// nothing of theirs draws into an ambient mask.
constexpr uint32_t kScheduledSceneAttributes = 0x23E;
// The schedule's length in frames: one swing there and back.
constexpr uint32_t kLightSceneSwingFrames = 240;

// The ground's model (a square in x-z with its normal up, `half` from its
// middle to each side, 900 by default; cut into cells x cells squares) and
// its material.
std::vector<uint8_t> lightSceneGround(uint32_t meshLayout, float half = 0.0f, uint32_t cells = 1, bool receives = false);
std::vector<uint8_t> lightSceneGroundMaterial(bool fogged = false);

// The spot's settings but for its direction; swing in [-1, 1] aims it
// across the ground.
void setLightSceneSpot(uSpotLight& spot, float swing);

// The lights and shadows the document holds (without the spot, which the
// schedule makes, and without the models, which need their files).
std::vector<cUnit*> makeLightSceneLights();

// How far the walking figure goes along x (to -x and back) in one swing.
constexpr float kLightSceneWalk = 200.0f;

// The spot's schedule for the game's unit lines; `walking`: the schedule
// also makes the figure and walks it with the swing.
// bothGroups: the walking figure casts in shadow group 1 as well.
// wall: the schedule slides the wall's mover and turns the viewer's camera.
std::vector<uint8_t> lightSceneSchedule(bool walking = false, bool bothGroups = false, bool wall = false);

// The lights scenario's wall: a box model standing upright behind the
// figure's walk with an occluder quad on its face towards the viewer, both
// carried by an occluder mover the schedule slides along x and back (the
// mover on its own line, the wall and its quad on the next), and a box
// behind it that the wall hides from the viewer's camera until it slides
// away. A scene probe prints the shadow system's slots and the occlusion
// figures; the schedule turns the viewer's camera to the side and back.
constexpr const char* kLightSceneWallPath = "viewer\\wall";
constexpr uint32_t kLightSceneMoverLine = kLightSceneFigureLine + 1;
constexpr uint32_t kLightSceneWallLine = kLightSceneMoverLine + 1;
constexpr float kLightSceneWallCentre[3] = {400.0f, 175.0f, 400.0f};
constexpr float kLightSceneWallHalf[3] = {250.0f, 175.0f, 5.0f};
constexpr float kLightSceneWallSlide = -450.0f;   // the mover's x at the middle of the swing
constexpr float kLightSceneHiddenBox[3] = {400.0f, -20.0f, 650.0f};   // the box model's place
constexpr float kLightSceneTurnTarget[3] = {-900.0f, 200.0f, 0.0f};   // the camera looks there mid-swing
// A box model of the figure's material: centre and half extents, casting in both groups.
std::vector<uint8_t> sceneBoxModel(const float centre[3], const float half[3]);
// A lit box (the ground's layout, normals out of every face) in `colour`,
// placed by its vertices: centre and half extents; it casts and receives
// in shadow group 0.
std::vector<uint8_t> litBoxModel(uint32_t meshLayout, const float centre[3], const float half[3], const float colour[3]);

// The start scene document ("startup.xfw"), or empty when the serialiser
// fails.
std::string lightSceneDocument();
// The same with further units on the scene's line; the document saves and
// then deletes them.
// `litModels`: paths of lit models whose files place them (the unit at the
// origin), casting and receiving in group 0 as the ground does.
// `groundOff`, `groundOn`: draw mode bits taken off and put on the ground.
std::string lightSceneDocumentWith(const std::vector<cUnit*>& extra, bool walking = false, bool wall = false,
                                   const std::vector<const char*>& litModels = {}, uint32_t groundOff = 0,
                                   uint32_t groundOn = 0);

// The start scene document of the viewer area with the units of `units`
// (saved as they are), or empty when the serialiser fails; a resource
// manager must stand while it saves (it registers the reference type).
// `attributes`: the renderer's scene attributes the document asks for.
std::string viewerSceneDocument(sUnit& units, uint32_t attributes = kLightSceneAttributes);
// A scene's schedule player: the schedule of the path, looping and playing;
// the player goes to `all` and the schedule to `named`.
uScheduler* addSceneSchedulePlayer(const char* path, std::vector<cUnit*>& all, std::vector<cResource*>& named);
// A scene document whose units (made by `make`, when given, once a resource
// manager stands) go on the line with a shown schedule player of the path;
// the units that schedule makes take its draw switch. Empty when the
// serialiser fails.
// The units `makeNext` makes go on the line after: a line's units move on
// job threads in no order, so a unit the schedule places takes its place in
// the same frame only on a later line (lines move one after another).
std::string scheduledSceneDocument(const char* schedulePath, uint32_t line,
                                   void (*make)(std::vector<cUnit*>& all, std::vector<cResource*>& named),
                                   void (*makeNext)(std::vector<cUnit*>& all, std::vector<cResource*>& named) = nullptr);
// Puts the units on the line, moving and active; one the line refuses is deleted.
void addSceneUnits(sUnit& units, uint32_t line, const std::vector<cUnit*>& all);
// Writes the bytes as the file of a resource path ("a\\b") with its
// extension below a folder, making the folders; *ok turns false on an error.
void writeViewerSceneFile(const std::string& dir, const char* path, const char* ext, const std::vector<uint8_t>& bytes,
                          bool* ok);

// Writes the document into the resource manager's root folder (the
// program's folder) and the files it names into its "resource" and
// "nativePC" folders; false on a write error.
bool writeLightScene(const std::string& rootDir, uint32_t meshLayout);

// The scene's directional shadow: the stable cascades following the
// infinite light (three cascades, a depth map filtered 2 x 2), or with a
// variance map for soft edges.
enum class LightSceneShadow { Off, StableDepth, StableVariance, Uniform, LightSpace };
cUnit* makeLightSceneShadow(LightSceneShadow kind);
// `walking`: the schedule makes the figure and walks it (the lights
// scenarios'); the scenes built on the light scene's files keep it still.
// `localShadows`: two spot lights with their spot shadows and the point
// light's point shadow, all three managed by the shadow system with two
// map sets of each kind.
bool writeLightSceneWith(const std::string& rootDir, uint32_t meshLayout, LightSceneShadow shadow,
                         bool walking = false, bool localShadows = false);
std::vector<cUnit*> makeLightSceneLocalShadows();

// The shadow box scene: the ground, a box held above it and an infinite
// light, with a shadow of each directional kind following the light (the
// stable cascades with a depth map and with a variance map, the uniform
// map, the light-space map), all in shadow group 0; what shows is the
// shadow of the box on the ground. The box is unlit (no normals), the
// viewer's own hemisphere light lights the shadowed ground.
constexpr const char* kShadowBoxPath = "viewer\\box";
constexpr float kShadowBoxCentre[3] = {0.0f, 140.0f, 0.0f};
constexpr float kShadowBoxHalf[3] = {80.0f, 40.0f, 50.0f};
constexpr float kShadowBoxSunTravel[3] = {0.3f, -1.0f, -0.8f};   // the infinite light's mDir
std::vector<uint8_t> shadowBoxModel();
bool writeShadowBoxScene(const std::string& rootDir, uint32_t meshLayout);
// The same box under a spot light instead of the infinite light, with a
// spot shadow following it (a depth map of 256 texels, filtered 2 x 2).
constexpr float kSpotShadowBoxLight[3] = {100.0f, 500.0f, 100.0f};
constexpr float kSpotShadowBoxDir[3] = {-140.0f, -500.0f, -140.0f};   // towards (-40, 0, -40)
constexpr float kSpotShadowBoxCone = 100.0f, kSpotShadowBoxSpread = 10.0f;
bool writeSpotShadowBoxScene(const std::string& rootDir, uint32_t meshLayout);
// And under a point light, with a point shadow following it (a variance
// map of 128 texels a face, blurred face by face).
constexpr float kPointShadowBoxLight[3] = {60.0f, 320.0f, 60.0f};
constexpr float kPointShadowBoxRange = 1500.0f;
bool writePointShadowBoxScene(const std::string& rootDir, uint32_t meshLayout);
// The spot box again under an infinite light as well (no shadow of its
// own): the spot and its shadow in shadow group 1, the infinite light in
// group 0, so the box's shadow darkens the spot's pool and not the sun's.
constexpr float kSpotBoxSunColor = 0.35f;
bool writeSpotShadowBoxUnderSunScene(const std::string& rootDir, uint32_t meshLayout);
// A post (a tall box standing on the ground) in place of the box, beside a
// point light lower than its top, with the same point shadow: the shadow
// runs from the post's foot to the ground's end across several faces.
constexpr float kPointPostCentre[3] = {0.0f, 200.0f, 0.0f};
constexpr float kPointPostHalf[3] = {20.0f, 200.0f, 20.0f};
constexpr float kPointPostLight[3] = {-130.0f, 160.0f, -110.0f};
bool writePointPostScene(const std::string& rootDir, uint32_t meshLayout);
enum class ShadowBoxLight { Sun, Spot, Point, SpotUnderSun, PointPost };
bool writeShadowBoxSceneOf(const std::string& rootDir, uint32_t meshLayout, ShadowBoxLight light);

} // namespace content
