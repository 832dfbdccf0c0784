// The sample pack's effects: the JP-stock flight's list eff_tib_c with its
// texture and pattern animation, in the boot archive the game looks them
// up in.
#pragma once
#include "content/EflWriter.h"

#include <cstdint>
#include <vector>

namespace content {

class ArcWriter;

constexpr const char* kSampleEffectList = "QD\\cmn\\eff\\efl\\eff_tib_c";
constexpr const char* kSampleEffectTexture = "QD\\cmn\\eff\\tex\\eff_tib_c";
constexpr const char* kSampleEffectAnim = "QD\\cmn\\eff\\ean\\eff_tib_c";
constexpr uint32_t kSampleEffectTextureSize = 64;
constexpr uint32_t kSampleEffectFrames = 4;   // 32 x 32 cells of the texture

// The simple effect: one entry of move type 0 showing the soft dot (one
// 32 x 32 cell), played on the five points of its vertex set.
constexpr const char* kSampleSimpleList = "QD\\cmn\\eff\\efl\\eff_dot";
constexpr const char* kSampleSimpleVertices = "QD\\cmn\\eff\\vts\\eff_dot";
constexpr const char* kSampleDotTexture = "QD\\cmn\\eff\\tex\\eff_dot";
constexpr const char* kSampleDotAnim = "QD\\cmn\\eff\\ean\\eff_dot";
constexpr uint32_t kSampleDotSize = 32;
constexpr uint32_t kSampleSimpleVertexCount = 5;
// The vertices, in world units: the centre and four corners of a 60 x 40 box.
constexpr float kSampleSimplePoints[kSampleSimpleVertexCount][3] = {
    {0, 0, 0}, {-30, 20, 0}, {30, 20, 0}, {-30, -20, 0}, {30, -20, 0}};
// blend: the primitive blend mode of the particle block (0 normal, 1 additive).
std::vector<uint8_t> sampleSimpleList(uint8_t blend = 0, uint32_t colour = 0xFFFFFFFFu);
std::vector<uint8_t> sampleSimpleVertices();
std::vector<uint8_t> sampleDotAnim();

// The same points playing the 4 x 2 cell sheet: its eight tinted dots in
// turn, a cell every two steps, so the picture changes as it plays.
constexpr const char* kSampleCellsList = "QD\\cmn\\eff\\efl\\eff_cells";
constexpr const char* kSampleCellsTexture = "QD\\cmn\\eff\\tex\\eff_cells";
constexpr const char* kSampleCellsAnim = "QD\\cmn\\eff\\ean\\eff_cells";
constexpr uint32_t kSampleCellSize = 32;
std::vector<uint8_t> sampleCellsList();
std::vector<uint8_t> sampleCellsAnim();

// Entry 0 is a coin sparkle, a fountain of spinning sprites running
// through the texture's four tints (move type 0); entry 1 draws the
// texture still (move type 1).
std::vector<uint8_t> sampleEffectList();
// A list of one sprite entry on the sample sheet's four tints: sprites
// thrown from the joint inside the emission volume, in the angles around
// +Y at the speed, pulled down by the gravity, living fade-in + hold +
// fade-out frames. Emission: perFrame sprites a frame for burst frames,
// repeat bursts (0: for ever). The defaults are the coin sparkle.
struct SpriteBurstLook {
    uint16_t count = 256;
    int32_t seed = 131;
    EflPair16 perFrame{2, 0}, repeat{0, 0}, burst{1, 0};
    uint8_t volumeKind = 7;
    EflPairF volume[3] = {{1.0f, 0.5f}, {0.0f, 0.5f}, {1.0f, 0.5f}};
    EflPair16 fadeIn{2, 0}, hold{24, 8}, fadeOut{10, 0};
    EflPairF angles[3] = {{-0.35f, 0.7f}, {0.0f, 6.2831855f}, {-0.35f, 0.7f}};
    EflPairF speed{1.6f, 0.5f}, gravity{0.05f, 0.0f};
    uint32_t colour = 0xFFFFD860u;
    EflPairF size{0.14f, 0.06f}, sizeSpeed{-0.002f, 0.0f};
    // The sheet and its pattern animation, by path.
    const char* texture = kSampleEffectTexture;
    const char* anim = kSampleEffectAnim;
    // The axis code the flight angles turn (2: +Y); oriented quads (move
    // type 2) instead of sprites, and the quad axis turned to the flight
    // (6: none, upright).
    uint8_t emitterAxis = 2;
    bool streaks = false;
    uint8_t streakAxis = 6;
    uint8_t streakCuts = 0;   // each streak cut into (cuts + 1)^2 cells
    uint8_t streakLock = 0;   // the billboard's camera lock (0: none)
    // Pieces of the coin-and-star model (move type 5) instead: coins and
    // stars by their start frame, tumbling as they fly.
    bool coins = false;
    EflPair16 coinIds{1, 1};   // start frames: the model's coin (1) and star (2)
    bool tumble = true;
    // The pieces as synchro models (a model unit a particle) instead of
    // the particle draw.
    bool synchro = false;
};
std::vector<uint8_t> spriteBurstList(const SpriteBurstLook& look);
// One burst in one frame of `sprites` sprites flying out in every direction.
SpriteBurstLook spriteBurstOnce(uint16_t sprites, float speed, uint32_t colour, float size, int32_t seed);
// The coin sparkle alone, a demo sprite list.
constexpr const char* kSampleSparkleList = "QD\\cmn\\eff\\efl\\eff_sp_sparkle";
std::vector<uint8_t> sampleSparkleList();
// The coin sparkle at the main stage's scale (its dots are a quarter unit
// a texel), fountaining over the centre screen's stage.
constexpr const char* kSampleStageSparkleList = "QD\\cmn\\eff\\efl\\eff_sp_stage";
std::vector<uint8_t> sampleStageSparkleList();
// The sparkle's fountain as gold streaks: oriented quads (move type 2),
// upright and long along their rise; and the same turned each along its
// flight (their Y axis to the flight direction).
constexpr const char* kSampleStreakList = "QD\\cmn\\eff\\efl\\eff_sp_streak";
std::vector<uint8_t> sampleStreakList();
// Soft dots falling through a box of 2 half x 2 half x 2 half around the
// joint, for ever, on the sheet at `texture` with its animation at `anim`
// (the sample sheet's files under other paths): a camera effect's
// snowfall, which the camera effect keeps in the box around the camera.
std::vector<uint8_t> fallingDotsList(float half, const char* texture, const char* anim);
constexpr const char* kSampleFlightStreakList = "QD\\cmn\\eff\\efl\\eff_sp_flight";
std::vector<uint8_t> sampleFlightStreakList();
// The sparkle's fountain as tumbling coins and stars, primitives of the
// model at kSampleCoinModel (move type 5).
constexpr const char* kSampleCoinModel = "QD\\cmn\\eff\\mod\\eff_coin_star";
constexpr const char* kSampleCoinList = "QD\\cmn\\eff\\efl\\eff_sp_coins";
std::vector<uint8_t> sampleCoinList();
// A cloud of gold dots drawn by one node (move type 25) through a GPU
// particle context: the dots sweep a wave in endless cycles.
constexpr const char* kSampleCloudList = "QD\\cmn\\eff\\efl\\eff_sp_cloud";
std::vector<uint8_t> sampleCloudList();
std::vector<uint8_t> sampleEffectTexture();
std::vector<uint8_t> sampleEffectAnim();

// Demo lists of colour points (move type 22, looping): a ballistic
// fountain, a ring of attached points and bursts of dragged sparks.
constexpr const char* kSampleFountainList = "QD\\cmn\\eff\\efl\\eff_cp_fountain";
constexpr const char* kSampleRingList = "QD\\cmn\\eff\\efl\\eff_cp_ring";
constexpr const char* kSampleSparksList = "QD\\cmn\\eff\\efl\\eff_cp_sparks";
// which 3: rockets, a list with a unit generator: a child effect every
// eight frames flies up on its own record, each a short ring of points.
constexpr const char* kSampleRocketsList = "QD\\cmn\\eff\\efl\\eff_cp_rockets";
std::vector<uint8_t> sampleColorPointList(uint32_t which);

// A screen effect ("e2d"): a burst of 24 soft dots flying out from the
// unit's screen position, slowing and fading, once a second, with 24
// ribbons trailing behind their own flight.
constexpr const char* kSampleBurst2D = "QD\\cmn\\eff\\e2d\\eff_burst";
std::vector<uint8_t> sampleBurst2D();

// The cabinet's light glints, sweeping trails and lens flare. The flare
// sheet: four 32 x 32 cells (glow, wide ring, thin ring, hexagon) in one
// pattern. The flare (move type 7): a light 30 units right of and 18 up
// from the joint with six elements along the line through the screen's
// centre. The trails (move type 21): three rows of soft dots sweeping
// round the joint. The glints (move type 20): thin rectangles spinning on
// the tinted cell sheet, a tint every four steps.
constexpr const char* kSampleFlareTexture = "QD\\cmn\\eff\\tex\\eff_flare";
constexpr const char* kSampleFlareAnim = "QD\\cmn\\eff\\ean\\eff_flare";
constexpr const char* kSampleFlareList = "QD\\cmn\\eff\\efl\\eff_lt_flare";
constexpr const char* kSampleTrailList = "QD\\cmn\\eff\\efl\\eff_lt_trail";
constexpr const char* kSampleGlintList = "QD\\cmn\\eff\\efl\\eff_lt_glint";
constexpr uint32_t kSampleFlareCell = 32;
constexpr float kSampleFlareLight[3] = {30.0f, 18.0f, 0.0f};
std::vector<uint8_t> sampleFlareAnim();
std::vector<uint8_t> sampleFlareList();
std::vector<uint8_t> sampleTrailList();
std::vector<uint8_t> sampleGlintList();

// The cabinet's lines: a beam, a lightning arc and a rope, each one
// particle on a joint whose second frame holds the far end (the anchor),
// along x, on the beam texture (one pattern). The beam (move type 12, a
// straight row, 90 units) is a warm band; the arc (a jittered sine arc,
// 90 units) is a thin blue ribbon that bends up and renews its jitter
// every few frames, so it flickers; the rope (a rope row, 48 units long,
// pinned at its particle and at its anchor 40 units along) starts settled
// in its sag; after kSampleRopeRelease steps its particle end lets go and
// it swings from the anchor; after kSampleRopeLife steps a new rope takes
// its place.
constexpr const char* kSampleBeamTexture = "QD\\cmn\\eff\\tex\\eff_beam";
constexpr const char* kSampleBeamAnim = "QD\\cmn\\eff\\ean\\eff_beam";
constexpr const char* kSampleBeamList = "QD\\cmn\\eff\\efl\\eff_ln_beam";
constexpr const char* kSampleArcList = "QD\\cmn\\eff\\efl\\eff_ln_arc";
constexpr const char* kSampleRopeList = "QD\\cmn\\eff\\efl\\eff_ln_rope";
constexpr float kSampleLineStart[3] = {-45.0f, 0.0f, 0.0f};
constexpr float kSampleLineSpan = 90.0f;
constexpr float kSampleRopeStart[3] = {-40.0f, 25.0f, 0.0f};
constexpr float kSampleRopeSpan = 40.0f;
constexpr float kSampleRopeLength = 48.0f;
constexpr uint16_t kSampleRopeRelease = 20;
constexpr uint16_t kSampleRopeWarmUp = 60;
constexpr uint16_t kSampleRopeLife = 300;   // steps; then the next rope
std::vector<uint8_t> sampleBeamAnim();
std::vector<uint8_t> sampleBeamList();
std::vector<uint8_t> sampleArcList();
std::vector<uint8_t> sampleRopeList();

// A swoosh: one trail particle thrown along +x from the left, its ribbon
// across y white at the head, a faint blue at the tail; after its interval
// it freezes where it is until its life ends, and the next one starts.
constexpr const char* kSampleSwooshList = "QD\\cmn\\eff\\efl\\eff_tr_swoosh";
constexpr float kSampleSwooshStart[3] = {-45.0f, -20.0f, 0.0f};
constexpr float kSampleSwooshSpeed = 2.0f;
constexpr uint16_t kSampleSwooshFreeze = 36;   // steps
constexpr uint16_t kSampleSwooshLife = 240;    // steps
std::vector<uint8_t> sampleSwooshList();

// A light chain: one still particle whose line of dots runs along +x, the
// dots fading from a warm first colour to a blue second one, with a dot
// between each two.
constexpr const char* kSampleLightChainList = "QD\\cmn\\eff\\efl\\eff_lc_chain";
constexpr float kSampleLightChainStart[3] = {-40.0f, 0.0f, 0.0f};
constexpr uint8_t kSampleLightChainPoints = 9;
constexpr float kSampleLightChainLength = 80.0f;
constexpr float kSampleLightChainSize = 0.12f;   // the dots' and the line's scale
constexpr uint32_t kSampleLightChainFirst = 0xFFFFC040u;    // A R G B
constexpr uint32_t kSampleLightChainSecond = 0xFF4080FFu;
std::vector<uint8_t> sampleLightChainList();

// Tethers: three colour lines, one particle born at each point of the
// tether strip in turn, thrown along +x and tied back to its own strip
// point (they never snap), so every line ends on a strip point.
constexpr const char* kSampleTetherStrip = "QD\\cmn\\eff\\efs\\eff_tether";
constexpr const char* kSampleTetherList = "QD\\cmn\\eff\\efl\\eff_ln_tether";
constexpr float kSampleTetherPoints[3][3] = {{-40.0f, 24.0f, 0.0f}, {-40.0f, 8.0f, 0.0f}, {-40.0f, -8.0f, 0.0f}};
constexpr float kSampleTetherSpeed = 1.5f;
std::vector<uint8_t> sampleTetherStrip();
std::vector<uint8_t> sampleTetherList();

// Scorch marks: a decal (move type 18, one box) projected straight down
// from a still particle onto the static world under the joint, the scorch
// texture at kSampleScorchTexture; a new one every kSampleScorchEvery
// steps, scattered over kSampleScorchSpread either side in x and z, each
// fading in, holding and fading out over kSampleScorchLife steps.
constexpr const char* kSampleScorchTexture = "QD\\cmn\\eff\\tex\\eff_scorch";
constexpr const char* kSampleScorchList = "QD\\cmn\\eff\\efl\\eff_ad_scorch";
constexpr uint32_t kSampleScorchSize = 32;       // texels a side
constexpr float kSampleScorchHalf = 6.0f;        // the mark's half side
constexpr float kSampleScorchHeight = 12.0f;     // the projection starts this far above the particle
constexpr float kSampleScorchDepth = 24.0f;      // and reaches this far down from there
constexpr float kSampleScorchSpread = 12.0f;
constexpr uint16_t kSampleScorchEvery = 40;
constexpr uint16_t kSampleScorchFadeIn = 4, kSampleScorchHold = 40, kSampleScorchFadeOut = 30;
constexpr uint16_t kSampleScorchLife = kSampleScorchFadeIn + kSampleScorchHold + kSampleScorchFadeOut;
std::vector<uint8_t> sampleScorchList();

// Texture and animation first: the list names them.
bool addSampleEffects(ArcWriter& archive);

} // namespace content
