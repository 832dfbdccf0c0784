/*
 * Builds the sample effect resources as bytes and files them in an archive. A list builder opens
 * an EflWriter, adds blocks, fills them through the offsets the writer hands back, ties them
 * together with setEntry and ends with build. Shared helpers carry the common setups:
 * addSpriteBurst takes a look that several lists vary, addLightEntry leaves setEntry to its
 * caller, and addLineEntry calls it itself. The textures, pattern animations, strip and model that
 * the lists name by path are separate files, and addSampleEffects fixes the order in which all of
 * them are added.
 */
#include "content/SampleEffects.h"

#include "content/ArcWriter.h"
#include "content/E2dWriter.h"
#include "content/EffectResourceWriters.h"
#include "content/EflWriter.h"
#include "content/ModWriter.h"
#include "content/SampleEveryDraw.h"
#include "content/SampleFigureWriter.h"
#include "content/SampleParticleWorld.h"
#include "content/TexWriter.h"
#include "engine/effect/resource/rEffect2D.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/resource/rEffectStrip.h"
#include "engine/effect/resource/rVertices.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/model/rModel.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/rMaterial.h"
#include "engine/render/rTexture.h"

namespace content {

namespace {
constexpr uint32_t kSampleEffectArgb = 39;
} // namespace

namespace {

// A sprite burst of move type 0 on the sample sheet, thrown from the
// joint, falling by its gravity, shrinking and fading as it runs through
// the sheet's four tints; drawn additively in pass 1.
// With the look's streaks the same burst is of oriented particles (move
// type 2): quads narrow across and long upright, or along their flight.
void addSpriteBurst(EflWriter& w, uint32_t entry, uint32_t jointNo, const SpriteBurstLook& k) {
    const bool streaks = k.streaks;
    // The entry refers to its joint by number, so this block has to be registered under jointNo.
    // addShockwaveRing depends on that registration too, since it adds no joint block of its own.
    const uint32_t joint = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(jointNo, joint);
    w.setJointScale(joint, 1.0f);
    w.setJoint(joint, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    // The kind of particle block and the move type given to setEntry below have to agree: model
    // pieces are 5, oriented streaks 2, plain sprites 0. When a look asks for both coins and
    // streaks, coins win.
    const uint32_t common = w.addCommonBlock(),
                   particle = k.coins ? w.addModelPrimitiveBlock() : streaks ? w.addOrientedBlock() : w.addSpriteBlock(),
                   channel = w.addChannelBlock(), emitter = w.addEmitterBlock();
    w.setParticleCount(common, k.count);
    w.setSeeds(common, 1, {k.seed});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setGeneratorMode(common, 4);
    // The pairs are births a frame, rounds (0 for endless), frames of emission in a round and
    // frames of rest after it. The rest is 0 here, so one round follows straight on another.
    w.setEmission(common, k.perFrame, k.repeat, k.burst, {0, 0});
    w.setVolume(common, k.volumeKind, k.volume);
    w.setEnvelope(channel, k.fadeIn, k.hold, k.fadeOut);
    w.setEmitterAxes(emitter, k.emitterAxis, 0);
    w.setFlight(emitter, k.angles, k.speed, k.gravity, {0.0f, 0.0f});
    w.setPassMask(particle, 1);
    w.setU8(particle + 3, 1);   // additive
    w.setU32(particle + 72, k.colour);
    w.setAlpha(particle, {255.0f, 0.0f});
    w.setSize(particle, k.size, k.sizeSpeed, 1.0f);
    // Undoes two settings made just above for the textured kinds: the additive blend goes back to
    // 0 and the alpha of 255 becomes 1. These lines therefore have to stay after the shared setup.
    // The branch writes its own entry and returns, because the pattern, texture and animation
    // below belong to sprite and streak blocks.
    if (k.coins) {
        // Solid pieces in the model's own colours, drawn as they are (an
        // intensity of one).
        w.setU8(particle + 3, 0);
        w.setAlpha(particle, {1.0f, 0.0f});
        w.setModelPath(particle, kSampleCoinModel);
        w.setPrimitiveFrames(particle, k.coinIds, 0.0f, 0);
        // In a pair the first number is the least value and the second the random spread added to
        // it. A tumbling piece thus starts at an angle between 0 and a full turn; otherwise every
        // pair is zero and it neither starts turned nor spins.
        const EflPairF one = {1.0f, 0.0f}, none = {0.0f, 0.0f}, turn = {0.0f, k.tumble ? 6.2831855f : 0.0f};
        w.setAxisScale(particle, {one, one, one}, {none, none, none});
        const EflPairF spinX = k.tumble ? EflPairF{0.05f, 0.1f} : none, spinY = k.tumble ? EflPairF{0.08f, 0.1f} : none;
        w.setModelRotation(particle, {turn, turn, none}, {spinX, spinY, none}, k.tumble, true, 1.0f);
        w.setModelDraw(particle, 1.0f, 0, false, false, 0.0f);
        // Reads the word back and sets one bit in it, so that what the setters above left in the
        // same word is kept.
        if (k.synchro) w.setU32(particle + 0x18, w.getU32(particle + 0x18) | 0x10000);
        w.setEntry(entry, common, jointNo, particle, 5, channel, 1u << 4, emitter, 1);
        return;
    }
    w.setPattern(particle, 0x3, 0, 0, {0, 3}, 0.25f);
    if (streaks) {
        w.setExtents(particle, {0.08f, 0.02f}, {0.4f, 0.15f}, {0.0f, 0.0f}, {-0.004f, 0.0f});
        w.setRotation(particle, {{0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}}, {{0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}},
                      false, false, 1.0f);
        w.setBillboard(particle, k.streakLock, 0, k.streakCuts, false, 0);
        w.setOrientation(particle, 6, 4, k.streakAxis);
    } else {
        // Sprites start at an angle anywhere in a full turn and spin 0.15 radians a step, which
        // makes a turn in about 42 steps.
        w.setSpriteAngle(particle, {0.0f, 6.2831855f}, {0.15f, 0.0f}, 1.0f, true);
    }
    w.setDrawParams(particle, 1000, 1000, 5.0f);
    // Sprite and oriented blocks both keep the texture path at 112 and the animation path at 304,
    // so these two lines serve both. Other kinds of block differ; see sampleFlareList.
    w.setPath(particle + 112, k.texture);
    w.setPath(particle + 304, k.anim);
    w.setEntry(entry, common, jointNo, particle, streaks ? 2 : 0, channel, 1u << 4, emitter, 1);
}

// A coin sparkle: a looping fountain, two sprites a frame.
void addCoinSparkle(EflWriter& w, uint32_t entry, uint32_t jointNo) { addSpriteBurst(w, entry, jointNo, {}); }

// One textured ring band facing the camera that widens as it fades from
// its warm inner edge to a clear outer one: the flight's shockwave.
void addShockwaveRing(EflWriter& w, uint32_t entry, uint32_t jointNo) {
    // Expects the joint jointNo to be registered already. In sampleEffectList the coin sparkle,
    // added first, does that for joint 0.
    const uint32_t common = w.addCommonBlock(), particle = w.addShapeBlock(), channel = w.addChannelBlock(),
                   emitter = w.addEmitterBlock();
    // Births are asked for on each frame without end, but there is room for two rings only. With a
    // hold of 24 and a fade of 12 frames a ring lives 36 frames, and a new one has to wait until a
    // place is free.
    w.setParticleCount(common, 2);
    w.setSeeds(common, 1, {11});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setEmission(common, {1, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setEnvelope(channel, {0, 0}, {24, 0}, {12, 0});
    w.setPassMask(particle, 1);
    w.setU8(particle + 3, 1);   // additive
    w.setPath(particle + 112, kSampleEffectTexture);
    w.setAlpha(particle, {255.0f, 0.0f});
    w.setSize(particle, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
    EflWriter::ShapeWord word;
    word.subtype = 1;
    word.fadeMode = 1;
    w.setShape(particle, word);
    w.setShapeGrid(particle, {32, 3, 0, 31, 2, 0, 0, 1});
    // Colours are ARGB with the alpha in the top byte: FF makes the inner edge opaque, 00 makes
    // the outer edge clear.
    w.setShapeColours(particle, 0, {0xFFFFE8A0u, 0}, {0x00FF8020u, 0});
    // The first group holds the starting values and the second their change a step. The edges
    // start at 4 and 8 and grow by 1.2 and 2.0, so the band, 4 wide at birth, gains 0.8 a step;
    // after 10 steps it runs from 16 to 28.
    w.setShapeParameters(particle, {{4.0f, 0.0f}, {8.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}},
                         {{1.2f, 0.0f}, {2.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}});
    w.setShapeAxisScale(particle, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}}, {{0, 0}, {0, 0}, {0, 0}});
    w.setEntry(entry, common, jointNo, particle, 6, channel, 1u << 4, emitter, 1);
}

} // namespace

// Three entries on one joint, as the writer's first two arguments say: the sparkle, a still
// particle and the ring. The entry numbers have to run from 0 to one less than the first argument.
// The sparkle comes first because it registers joint 0 for the other two.
std::vector<uint8_t> sampleEffectList() {
    EflWriter w(3, 1, 60.0f);
    addCoinSparkle(w, 0, 0);
    const uint32_t common = w.addCommonBlock();
    const uint32_t emission = w.addBlock(64);
    const uint32_t still = w.addParticleBlock();
    w.setDrawParams(still, 500, 500, 5.0f);
    w.setPath(still + 112, kSampleEffectTexture);
    w.setEntry(1, common, 0, still, 1, emission, 1);
    addShockwaveRing(w, 2, 0);
    return w.build();
}

// Wraps one look in a list of a single entry on joint 0. The falling dots, the coins and both
// streak lists end here, so a change to addSpriteBurst reaches all of them.
std::vector<uint8_t> spriteBurstList(const SpriteBurstLook& look) {
    EflWriter w(1, 1, 60.0f);
    addSpriteBurst(w, 0, 0, look);
    return w.build();
}

// Makes a look that bursts for a single round and then stays quiet, instead of the endless
// fountain. The caller still has to turn it into bytes with spriteBurstList.
SpriteBurstLook spriteBurstOnce(uint16_t sprites, float speed, uint32_t colour, float size, int32_t seed) {
    constexpr float kFullTurn = 6.2831855f, kHalfOfTurn = 3.1415927f;
    SpriteBurstLook k;
    // Eight places more than the sprites of one frame's births. The sum is narrowed to 16 bits, so
    // sprites has to stay below 65528; from there on the count would wrap round to a small number.
    k.count = uint16_t(sprites + 8);
    k.seed = seed;
    k.perFrame = {sprites, 0};
    k.repeat = {1, 0};
    k.volumeKind = 0;
    // Starting at minus half a turn with a spread of a full turn covers every direction about x;
    // the line below does the same about z.
    k.angles[0] = {-kHalfOfTurn, kFullTurn};
    k.angles[2] = {-kHalfOfTurn, kFullTurn};
    k.speed = {speed, speed * 0.25f};
    k.gravity = {0.02f, 0.0f};
    // Held for 26 to 36 frames and then faded over 14, so the sprites of one burst don't all
    // vanish on the same frame.
    k.hold = {26, 10};
    k.fadeOut = {14, 0};
    k.colour = colour;
    k.size = {size, size * 0.3f};
    return k;
}

std::vector<uint8_t> sampleSparkleList() {
    EflWriter w(1, 1, 60.0f);
    addCoinSparkle(w, 0, 0);
    return w.build();
}

// The sparkle at stage scale: the fields not set here keep the look's defaults, so a change to
// those alters this list as well as the plain sparkle.
std::vector<uint8_t> sampleStageSparkleList() {
    SpriteBurstLook k;
    k.volume[0] = k.volume[2] = {6.0f, 3.0f};
    k.speed = {3.2f, 0.8f};
    k.gravity = {0.11f, 0.0f};
    k.size = {0.32f, 0.12f};
    // Shrinking by 0.004 a step, a sprite of the least size, 0.32, would need 80 steps to reach
    // nothing.
    k.sizeSpeed = {-0.004f, 0.0f};
    EflWriter w(1, 1, 60.0f);
    addSpriteBurst(w, 0, 0, k);
    return w.build();
}

std::vector<uint8_t> fallingDotsList(float half, const char* texture, const char* anim) {
    constexpr float kHalfTurn = 3.1415927f;
    SpriteBurstLook k;
    // Matches the steady state. The shortest life is 12 + 220 + 8 = 240 frames, and at three
    // births a frame that makes 720 dots alive at once. A longer life or a faster rate needs a
    // higher count, or births will wait for free places.
    k.count = 720;
    k.seed = 181;
    k.perFrame = {3, 0};
    k.repeat = {0, 0};
    // Born anywhere in the box (kind 2), thrown down within a few degrees
    // of -y, hardly pulled: a slow fall of a few seconds a box.
    k.volumeKind = 2;
    for (EflPairF& v : k.volume) v = {half, 0.0f};
    // Half a turn is straight down, and the pair runs from 0.25 radians before it to 0.25 after.
    // The third angle leans by the same amount either way, while the second may take any value in
    // a full turn.
    k.angles[0] = {kHalfTurn - 0.25f, 0.5f};
    k.angles[1] = {0.0f, 2.0f * kHalfTurn};
    k.angles[2] = {-0.25f, 0.5f};
    // Speed and size are fractions of half, so the rain looks alike in a box of any scale. At the
    // slowest, 0.003 of half a frame, a dot sinks 0.72 of half in its shortest life of 240 frames.
    k.speed = {half * 0.003f, half * 0.001f};
    k.gravity = {0.0f, 0.0f};
    k.fadeIn = {12, 0};
    k.hold = {220, 20};
    k.fadeOut = {8, 0};
    k.colour = 0xFFFFFFFFu;
    k.size = {half * 0.00012f, half * 0.00004f};
    k.sizeSpeed = {0.0f, 0.0f};
    k.texture = texture;
    k.anim = anim;
    return spriteBurstList(k);
}

namespace {

// The sparkle's fountain as streaks of a fixed size, their axis `axis`
// turned to the flight (6: upright).
SpriteBurstLook streakLook(uint8_t axis) {
    SpriteBurstLook k;
    k.size = {8.0f, 0.0f};
    // Replaces the look's own shrinking, so a streak keeps its size until it fades.
    k.sizeSpeed = {0.0f, 0.0f};
    k.streaks = true;
    k.streakAxis = axis;
    return k;
}

} // namespace

// White leaves the pieces' own colours untinted. The list names the coin model by path, so
// addSampleEffects adds the material and the model before it.
std::vector<uint8_t> sampleCoinList() {
    SpriteBurstLook k;
    k.count = 96;
    k.perFrame = {1, 0};
    k.colour = 0xFFFFFFFFu;
    k.size = {4.0f, 0.8f};
    k.sizeSpeed = {0.0f, 0.0f};
    k.hold = {40, 10};
    k.coins = true;
    return spriteBurstList(k);
}

// The two streak lists differ in the axis alone: 6 keeps the streaks upright, 2 lays them along
// their flight.
std::vector<uint8_t> sampleStreakList() { return spriteBurstList(streakLook(6)); }
std::vector<uint8_t> sampleFlightStreakList() { return spriteBurstList(streakLook(2)); }

// Uses a node block, whose particles follow curves over a cycle instead of being thrown. That is
// why there is no channel or emitter block: position, spread, colour and size at each moment come
// from the four curves below.
std::vector<uint8_t> sampleCloudList() {
    EflWriter w(1, 1, 60.0f);
    const uint32_t joint = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, joint);
    w.setJointScale(joint, 1.0f);
    w.setJoint(joint, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    const uint32_t common = w.addCommonBlock(), node = w.addNodeBlock();
    w.setParticleCount(common, 48);
    w.setSeeds(common, 1, {431});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setPassMask(node, 1);
    w.setNodeLook(node, 1, 0, 0, 0, {0.0f, 0.0f});   // additive
    w.setNodeCycle(node, 0, 240, 0);                 // endless, two seconds a cycle
    // A wave rising from the lower left to the upper right, spreading and
    // growing as it goes; gold, in from nothing and out to nothing.
    const float pos[4][4] = {{-36, -22, 0, 0}, {-14, 26, 0, 0}, {12, -26, 0, 0}, {36, 22, 0, 0}};
    const float spread[4][4] = {{1, 1, 1, 0}, {5, 5, 5, 0}, {7, 7, 7, 0}, {9, 9, 9, 0}};
    // The fourth number of each row is the alpha. It is 0 in the first and last rows, so the wave
    // appears and disappears without a visible jump where the cycle starts again.
    const float colour[4][4] = {{255, 190, 70, 0}, {255, 210, 90, 420}, {255, 230, 140, 420}, {255, 250, 210, 0}};
    const float size[4][4] = {{3.0f, 0, 0, 0}, {5.0f, 1.5f, 0, 0}, {6.5f, 3.0f, 0, 0}, {8.0f, 4.5f, 0, 0}};
    // The second argument picks the curve: 0 position, 1 spread, 2 colour, 3 size. Each takes four
    // rows, from the start of the cycle to its end.
    w.setNodeCurve(node, 0, pos);
    w.setNodeCurve(node, 1, spread);
    w.setNodeCurve(node, 2, colour);
    w.setNodeCurve(node, 3, size);
    w.setPath(node + 160, kSampleDotTexture);
    // The zeros stand for the absent channel and emitter; the node's own cycle governs how long a
    // particle lasts.
    w.setEntry(0, common, 0, node, 25, 0, 0, 0, 0);
    return w.build();
}

std::vector<uint8_t> sampleEffectTexture() {
    constexpr uint32_t n = kSampleEffectTextureSize;
    TexWriter w(2, kSampleEffectArgb, n, n);
    w.setStoredLevels(1);
    // Four quarters, each a soft disc of its own tint: one frame a quarter.
    std::vector<uint8_t> pixels(size_t(n) * n * 4);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            // Distance from the middle of the 32-texel cell: the remainder runs from 0 to 31, so
            // dx and dy run from -16 to 15.
            const int dx = int(x % 32) - 16, dy = int(y % 32) - 16;
            const int d2 = dx * dx + dy * dy;
            // Quarters are numbered along the row and then down: texel (40, 10) lies in quarter 1
            // and gets 0x40 + 0x30 = 0x70 in its first byte, quarter 3 gets 0xD0. sampleEffectAnim
            // numbers its frames in the same way, and the two have to stay in step.
            const uint32_t q = (y / 32) * 2 + x / 32;
            uint8_t* p = &pixels[(size_t(y) * n + x) * 4];
            p[0] = uint8_t(0x40 + 0x30 * q);
            p[1] = 0xE0;
            p[2] = 0xFF;
            // Opaque in the middle and clear at a radius of 16; at a squared distance of 100 the
            // alpha is 155. The test is needed because the cell's corner has 512, and 255 - 512
            // narrowed to a byte would come out as 255, a bright dot in the corner.
            p[3] = uint8_t(d2 >= 256 ? 0 : 255 - d2);
        }
    w.setLevel(0, 0, std::move(pixels));
    return w.build();
}

std::vector<uint8_t> sampleEffectAnim() {
    EanWriter w;
    std::vector<EanWriter::Cell> cells;
    // Two cells to a row: frame 1 starts at (32, 0), frame 2 at (0, 32), frame 3 at (32, 32).
    for (int16_t f = 0; f < int16_t(kSampleEffectFrames); ++f) cells.push_back({int16_t(f % 2 * 32), int16_t(f / 2 * 32), 32, 32});
    w.addPattern(cells, 32, 32);
    return w.build();
}

namespace {

// One sprite entry of move type 0 on the texture and pattern animation,
// advancing its pattern by `rate` frames a step.
std::vector<uint8_t> spriteDotList(const char* texture, const char* anim, float rate, uint8_t blend,
                                   uint32_t colour) {
    // Writes the fields by raw offset where the other lists mostly go through setters. The offsets
    // are those of a sprite block, so they hold for move type 0 only.
    EflWriter w(1, 1, 60.0f);
    w.setJointOffset(0, w.addJointBlock(EflWriter::kJointFullSize));
    const uint32_t common = w.addCommonBlock();
    w.setU8(common + 15, 1);   // one seed, 0
    // Room for every field a sprite entry reads (to offset 392).
    const uint32_t particle = w.addBlock(512);
    w.setDrawParams(particle, 1000, 1000, 5.0f);
    w.setPath(particle + 112, texture);
    w.setPath(particle + 304, anim);
    w.setU8(particle + 0, 1);               // drawn in pass 1
    w.setU8(particle + 3, blend);
    w.setU32(particle + 72, colour);
    w.setF32(particle + 40, 0.25f);         // size: a texel a quarter unit
    w.setU16(particle + 80, 0x3);           // running, looping
    w.setF32(particle + 88, rate);
    // Given no channel or emitter block, the entry has neither an envelope nor a flight: the
    // sprite stands at its joint and only its pattern runs.
    w.setEntry(0, common, 0, particle, 0);
    return w.build();
}

} // namespace

std::vector<uint8_t> sampleSimpleList(uint8_t blend, uint32_t colour) {
    // At a rate of 0.25 each pattern frame lasts four steps; the cells list below uses 0.5 and so
    // shows each for two.
    return spriteDotList(kSampleDotTexture, kSampleDotAnim, 0.25f, blend, colour);
}

std::vector<uint8_t> sampleCellsList() {
    return spriteDotList(kSampleCellsTexture, kSampleCellsAnim, 0.5f, 0, 0xFFFFFFFFu);
}

std::vector<uint8_t> sampleCellsAnim() {
    EanWriter w;
    const int16_t n = int16_t(kSampleCellSize);
    std::vector<EanWriter::Cell> cells;
    // Cells go along each row and then down, so cell k sits in column k modulo the column count
    // and row k divided by it. Pattern frames take their numbers from this order.
    for (uint32_t k = 0; k < kCellSheetColumns * kCellSheetRows; ++k)
        cells.push_back({int16_t(int16_t(k % kCellSheetColumns) * n), int16_t(int16_t(k / kCellSheetColumns) * n), n, n});
    w.addPattern(cells, uint16_t(n), uint16_t(n));
    return w.build();
}

std::vector<uint8_t> sampleSimpleVertices() {
    VtsWriter w;
    for (const auto& v : kSampleSimplePoints) w.addVertex(v[0], v[1], v[2]);
    return w.build();
}

std::vector<uint8_t> sampleDotAnim() {
    EanWriter w;
    const int16_t n = int16_t(kSampleDotSize);
    // A single cell covers the whole dot, so the running pattern of the lists that use it has
    // nothing to change to.
    w.addPattern({{0, 0, n, n}}, n, n);
    return w.build();
}

// The numbers here are those of tests/engine/effect/sample_colour_points_golden.py.
std::vector<uint8_t> sampleColorPointList(uint32_t which) {
    // Builds one of four point effects: 0 fountain, 1 ring, 3 rockets, and the last branch, meant
    // for 2, sparks. The joint, generator and emitter scales, pass and alpha are common; each
    // branch sets its own emission, volume, envelope and colours.
    EflWriter w(1, 1, 60.0f);
    const uint32_t joint = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, joint);
    w.setJointScale(joint, 1.0f);
    // The last argument is 5 for the sparks and 0 for the rest. It tests for 2 exactly, while the
    // branch for the sparks takes whatever number is left over.
    w.setJoint(joint, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1}, 0, which == 2 ? 5 : 0);
    const uint32_t common = w.addCommonBlock(), particle = w.addParticleBlock(), channel = w.addChannelBlock(),
                   emitter = w.addEmitterBlock();
    w.setParticleCount(common, 512);
    // Seeds 101 to 104, so no two of the four effects draw the same random series.
    w.setSeeds(common, 1, {int32_t(101 + which)});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setPassMask(particle, 1);
    w.setAlpha(particle, {96.0f, 31.0f});
    // Two small codes that end up in the entry. A branch that throws its points sets kind, 1 for
    // the fountain and 2 for the sparks; the ring and the rockets leave it at 0 and set
    // channelKind to 2 instead.
    uint32_t kind = 0, channelKind = 1;
    if (which == 0) {
        // A fountain: 3 a frame for 30 frames, 10 frames of rest, endlessly.
        w.setGeneratorMode(common, 4);
        // Each round of 40 frames bears 90 points. A point lives 4 + 20 + 8 = 32 frames and at
        // most 30 of any 32 frames emit, so no more than 90 are alive, well under the count of
        // 512.
        w.setEmission(common, {3, 0}, {0, 0}, {30, 0}, {10, 0});
        w.setVolume(common, 7, {{0.2f, 0.1f}, {0.0f, 0.1f}, {0.2f, 0.1f}});
        w.setEnvelope(channel, {4, 0}, {20, 0}, {8, 0});
        w.setEmitterAxes(emitter, 2, 0);
        w.setFlight(emitter, {{-0.3f, 0.6f}, {0.0f, 6.2831855f}, {-0.3f, 0.6f}}, {0.12f, 0.04f}, {0.004f, 0.0f},
                    {0.0f, 0.0f});
        w.setColorPoint(particle, 0, 1, 0xFF40C0FFu, 0xFFFFFFFFu);
        kind = 1;
    } else if (which == 1) {
        // A ring of twelve places around Z, two points a frame.
        w.setGeneratorMode(common, 4);
        // Two births on every frame and a life of 16 frames keep 32 points on the ring.
        w.setEmission(common, {2, 0}, {0, 0}, {1, 0}, {0, 0});
        w.setVolume(common, 6, {{1.5f, 0.0f}, {1.5f, 0.0f}, {0.0f, 0.0f}}, 12);
        w.setEnvelope(channel, {0, 0}, {10, 0}, {6, 0});
        w.setColorPoint(particle, 0, 0x11, 0xFF2020FFu, 0xFFFF8020u);
        channelKind = 2;
    } else if (which == 3) {
        // Each rocket: two points a frame on a ring for 20 frames, then done.
        w.setGeneratorMode(common, 4);
        // One round of 20 frames at two a frame: a rocket sheds 40 points and is then spent. The
        // unit generator below has to supply new rockets to keep the effect going.
        w.setEmission(common, {2, 0}, {1, 0}, {20, 0}, {0, 0});
        w.setVolume(common, 6, {{0.5f, 0.0f}, {0.5f, 0.0f}, {0.0f, 0.0f}}, 8);
        w.setEnvelope(channel, {0, 0}, {6, 0}, {4, 0});
        w.setColorPoint(particle, 0, 1, 0xFFFFD040u, 0xFFFF4020u);
        channelKind = 2;
        // The unit generator: one child a frame for 1 frame in 8, endlessly,
        // each thrown up on a ballistic record.
        const uint32_t unitCommon = w.addCommonBlock(), unitEmitter = w.addEmitterBlock();
        const uint32_t unitJoint = w.addJointBlock(EflWriter::kJointFullSize);
        w.setJointScale(unitJoint, 1.0f);
        w.setJoint(unitJoint, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
        w.setSeeds(unitCommon, 1, {211});
        // One birth and seven frames of rest make a round of eight frames, so at 60 frames a
        // second 7.5 rockets start each second.
        w.setEmission(unitCommon, {1, 0}, {0, 0}, {1, 0}, {7, 0});
        w.setEmitterAxes(unitEmitter, 2, 0);
        w.setFlight(unitEmitter, {{-0.2f, 0.4f}, {0.0f, 0.0f}, {-0.2f, 0.4f}}, {0.3f, 0.0f}, {0.006f, 0.0f},
                    {0.0f, 0.0f});
        w.setUnitBlocks(unitCommon, unitEmitter, unitJoint);
        w.setListFlags(2u | 1u << 4);
    } else {
        // Sparks: 5 a frame for 4 frames, 6 frames apart, three times; again after 10.
        w.setGeneratorMode(common, 4 | 2);
        // A round bears 5 x 4 = 20 sparks, so the three rounds make 60. This is the only case that
        // adds 2 to the generator mode and sets a restart wait; the fountain and the ring are
        // endless by their repeat of 0.
        w.setEmission(common, {5, 0}, {3, 0}, {4, 0}, {6, 0});
        w.setRestartWait(common, {10, 0});
        w.setDirectionMode(common, 1);
        w.setVolume(common, 7, {{0.1f, 0.0f}, {0.1f, 0.0f}, {0.1f, 0.0f}});
        w.setEnvelope(channel, {2, 0}, {3, 0}, {5, 0});
        w.setEmitterFlags(emitter, 0x80000000u);
        w.setEmitterAxes(emitter, 4, 0);
        w.setFlight(emitter, {{0.0f, 6.2831855f}, {0.0f, 6.2831855f}, {0.0f, 0.0f}}, {0.2f, 0.1f}, {0.002f, 0.0f},
                    {0.85f, 0.0f});
        w.setDirectionWeight(common, {1.0f, 0.0f});
        w.setColorPoint(particle, 0, 1, 0xFF00E0FFu, 0xFF0040FFu);
        kind = 2;
    }
    // channelKind goes into the bits from 4 up. The lists that call setEnvelope elsewhere pass 1
    // there, and those whose particles live on pass 0.
    w.setEntry(0, common, 0, particle, 22, channel, channelKind << 4, emitter, kind);
    return w.build();
}

std::vector<uint8_t> sampleBurst2D() {
    E2dWriter w;
    // A 2D effect counts its steps at 30 a second, not at the 60 of the lists, so one step here
    // lasts two of theirs.
    w.baseFps = 30.0f;
    E2dWriter::Entry e;
    // The first argument is the room for particles, the second the seed. A burst of 24 comes every
    // 1 + 29 = 30 steps, once a second, and fades over 2 + 8 + 14 = 24 steps, so a burst is gone
    // before the next and 64 places are ample.
    e.emit = E2dWriter::emitBlock(64, 11);
    // 24 in one step, then 29 steps apart, for ever.
    e.emit.pair16(32, 24, 0).pair16(36, 0, 0).pair16(40, 1, 0).pair16(44, 29, 0);
    e.emit.u8(80, 3).f32(64, 2.0f).f32(68, 4.0f).f32(72, 2.0f).f32(76, 4.0f).u8(81, 1).pairF(88, 0.6f, 0.0f);
    e.move = E2dWriter::spriteBlock(kSampleDotTexture, kSampleDotAnim);
    // The dot for the normal and mask maps too, when drawn into maps.
    e.move.path(176, kSampleDotTexture).path(240, kSampleDotTexture);
    e.move.u32(4, 1);   // additive
    e.move.u8(24, 1).u32(32, 0xFFFFE080u).u32(36, 0xFF80C0FFu);
    e.move.pairF(368, 0.5f, 0.25f).pairF(384, 0.5f, 0.25f).u32(96, 16).u32(100, 16);
    e.fadeCode = 1;
    e.fade = E2dWriter::fadeBlock(2, 8, 14);
    e.hasDir = true;
    e.dirCode = 2;
    e.dir = E2dWriter::dirBlock(0.0f, 6.2831855f, 4.0f, 2.0f);
    e.dir.pairF(48, 0.92f, 0.0f).pairF(24, 0.05f, 0.0f);
    w.entries.push_back(e);
    // Ribbons flying out with them, each trailing its last 8 places and
    // tapering from its head to a clear tail.
    E2dWriter::Entry r = e;
    // r starts as a copy of e, so it has to be made after e is complete and keeps its fade and
    // direction. The emit and move blocks are replaced whole, so the burst's timing, the additive
    // flag and the colour have to be written again. The timing is the same as the sprites' and the
    // seed is not: the ribbons leave on the same step on paths of their own.
    r.emit = E2dWriter::emitBlock(64, 23);
    r.emit.pair16(32, 24, 0).pair16(36, 0, 0).pair16(40, 1, 0).pair16(44, 29, 0);
    r.moveType = 1;
    r.move = E2dWriter::trailBlock(1, 8, kSampleDotTexture, kSampleDotAnim);
    r.move.u32(4, 1).u8(368, 0).u32(32, 0xFFFFC060u);
    // The tail's colour has an alpha of 00, which makes each ribbon run out to nothing.
    r.move.u8(372, 1).u32(376, 0x00FF6020u).u8(374, 1).pairF(384, 2.0f, 0.0f).pairF(400, 0.25f, 0.0f);
    w.entries.push_back(r);
    return w.build();
}

std::vector<uint8_t> sampleFlareAnim() {
    EanWriter w;
    const int16_t n = int16_t(kSampleFlareCell);
    std::vector<EanWriter::Cell> cells;
    // The flare sheet is a single row, so a cell's number times its width is its x. The elements
    // in sampleFlareList pick cells by these numbers.
    for (uint32_t k = 0; k < kFlareSheetCells; ++k) cells.push_back({int16_t(int16_t(k) * n), 0, n, n});
    w.addPattern(cells, uint16_t(n), uint16_t(n));
    return w.build();
}

namespace {

// Still lights that live on: count of them at once, then a long pause.
struct LightEntry {
    // Offsets into the writer's data, not pointers, so they stay good while further blocks are
    // added. They let a caller go on setting fields after the helper returns.
    uint32_t common, particle, channel, emitter;
};
// The caller adds the particle block, because its kind depends on the effect, and afterwards calls
// setEntry with the move type that suits it. The joint is registered as number 0, so a second call
// on the same writer would replace the first one's joint.
LightEntry addLightEntry(EflWriter& w, uint32_t particleBlock, const float (&at)[3], uint16_t count, int32_t seed) {
    const uint32_t joint = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, joint);
    w.setJointScale(joint, 1.0f);
    w.setJoint(joint, 0, 0, at, -1, {0, 0, 0, 1});
    LightEntry e{w.addCommonBlock(), particleBlock, w.addChannelBlock(), w.addEmitterBlock()};
    w.setParticleCount(e.common, count);
    w.setSeeds(e.common, 1, {seed});
    // All count particles are born on one frame and the next births are due 1001 frames after it.
    // For lights that live on this makes no difference, as no place is free; a particle with an
    // envelope comes back only then.
    w.setEmission(e.common, {count, 0}, {0, 0}, {1, 0}, {1000, 0});
    w.setGeneratorScale(e.common, {1.0f, 0.0f});
    w.setEmitterScale(e.common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setPassMask(e.particle, 1);
    w.setU8(e.particle + 3, 1);   // additive
    w.setAlpha(e.particle, {255.0f, 0.0f});
    return e;
}

} // namespace

std::vector<uint8_t> sampleFlareList() {
    EflWriter w(1, 1, 60.0f);
    const LightEntry e = addLightEntry(w, w.addMultiColorBlock(6), kSampleFlareLight, 1, 17);
    // This kind of block keeps the animation at 160 and the texture at 224, not the texture at 112
    // and the animation at 304 as in a sprite block.
    w.setPath(e.particle + 160, kSampleFlareAnim);
    w.setPath(e.particle + 224, kSampleFlareTexture);
    w.setSize(e.particle, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
    // Warm glow at the light, then rings and hexagons out past the mirrored point.
    const std::vector<uint32_t> colours = {0xFFFFE0A0u, 0xA060C0FFu, 0xC0FFA060u,
                                           0xFFFFFFFFu, 0x9080FF80u, 0xB0FF80C0u};
    w.setMultiColor(e.particle, 0, colours, 0, 2, {{0, 0}, {0, 0}, {0, 0}});
    w.setFlare(e.particle, 48, {0, 0, 0, 0});
    using Element = EflWriter::FlareElement;
    // The second number is the cell of the flare sheet, the seventh the size and the eighth the
    // place along the line from the light: 0 is the light itself, and 1.1 and 1.4 put the last two
    // past the mirrored point.
    const Element elements[6] = {
        {0, 0, 0, 16, 16, 0, 1.5f, 0.0f, 0, 0},    {0, 1, 0, 16, 16, 0, 0.6f, 0.35f, 0, 0},
        {0, 3, 0, 16, 16, 0, 0.45f, 0.6f, 0, 0.01f}, {0, 0, 0, 16, 16, 0, 0.25f, 0.8f, 0, 0},
        {0, 3, 0, 16, 16, 0, 0.7f, 1.1f, 0.4f, 0},  {0, 2, 0, 16, 16, 0, 1.0f, 1.4f, 0, 0},
    };
    // The six elements match the six colours and the 6 given to addMultiColorBlock. Adding one
    // means changing all three.
    for (uint32_t i = 0; i < 6; ++i) w.setFlareElement(e.particle, i, elements[i]);
    w.setEntry(0, e.common, 0, e.particle, 7, e.channel, 1, e.emitter, 0);
    return w.build();
}

std::vector<uint8_t> sampleTrailList() {
    EflWriter w(1, 1, 60.0f);
    const float at[3] = {0, 0, 0};
    const LightEntry e = addLightEntry(w, w.addDirectedBlock(), at, 3, 23);
    w.setPath(e.particle + 112, kSampleDotTexture);
    w.setPath(e.particle + 304, kSampleDotAnim);
    w.setU32(e.particle + 72, 0xFF60C0FFu);
    w.setSize(e.particle, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
    // The dot has a single cell, so the pattern starts at frame 0 and has a rate of 0.
    w.setPattern(e.particle, 0x3, 0, 0, {0, 0}, 0.0f);
    // Rows along local +X, each turned about z by its own start and sweeping round.
    w.setOrientation(e.particle, 0, 4, 6);
    // About z each row starts anywhere in a full turn and sweeps on by 0.06 radians a step, so it
    // comes round in about 105 steps, or 1.75 seconds. With three rows at random starts, the seed
    // decides how they are spaced.
    w.setDirectedRotation(e.particle, {{0, 0}, {0, 0}, {0, 6.2831855f}}, {{0, 0}, {0, 0}, {0.06f, 0}}, true, false,
                          1.0f);
    w.setSpriteTrail(e.particle, 10, 4.0f, 34.0f, 9.0f, 3.0f, 0.15f, 0.2f, 0.6f);
    w.setEntry(0, e.common, 0, e.particle, 21, e.channel, 0, e.emitter, 0);
    return w.build();
}

std::vector<uint8_t> sampleGlintList() {
    EflWriter w(1, 1, 60.0f);
    const float at[3] = {0, 0, 0};
    const LightEntry e = addLightEntry(w, w.addRectBlock(), at, 4, 29);
    // Spreads the four glints over x and y, with nothing along z, so they lie in one plane. It is
    // set after addLightEntry, which leaves the volume alone.
    w.setVolume(e.common, 7, {{40.0f, 0.0f}, {25.0f, 0.0f}, {0.0f, 0.0f}});
    w.setPath(e.particle + 112, kSampleCellsTexture);
    w.setPath(e.particle + 304, kSampleCellsAnim);
    w.setU32(e.particle + 72, 0xFFFFFFFFu);
    w.setSize(e.particle, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
    w.setPattern(e.particle, 0x3, 0, 0, {0, 7}, 0.25f);
    // Long thin glints, spinning, about their centres.
    w.setRect(e.particle, {0.0f, 3.1415927f}, {0.08f, 0.04f}, {30.0f, 6.0f}, {0.0f, 0.0f}, {5.0f, 1.0f}, {0.0f, 0.0f},
              0.5f, 0.5f, 1.0f, true);
    w.setEntry(0, e.common, 0, e.particle, 20, e.channel, 0, e.emitter, 0);
    return w.build();
}

std::vector<uint8_t> sampleBeamAnim() {
    EanWriter w;
    const int16_t x = int16_t(kBeamTextureWidth), y = int16_t(kBeamTextureHeight);
    // The whole beam texture is one cell, and its width and height may differ, unlike the square
    // dot.
    w.addPattern({{0, 0, x, y}}, x, y);
    return w.build();
}

namespace {

// One line particle of move type 12 at `start`, on the beam texture, its
// row's anchor `span` along x in the joint's second frame; half width
// `half`, drawn additively in `colour`.
LightEntry addLineEntry(EflWriter& w, uint8_t variant, uint8_t points, uint32_t colour, float half, int32_t seed,
                        const float (&start)[3] = kSampleLineStart, float span = kSampleLineSpan) {
    // Does what addLightEntry does and adds what a line needs, above all a second joint frame. It
    // also writes the entry, as number 0 and without a life, so a caller that wants only a
    // standing line is done after this call.
    const uint32_t joint = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, joint);
    w.setJointScale(joint, 1.0f);
    w.setJoint(joint, 0, 0, start, -1, {0, 0, 0, 1});
    // The line's far end is anchored in the joint's second frame. Both frames are put at the same
    // start, so span alone sets the distance between the ends.
    w.setJointSecond(joint, start, -1, {0, 0, 0, 1});
    LightEntry e{w.addCommonBlock(), w.addLineBlock(), w.addChannelBlock(), w.addEmitterBlock()};
    w.setParticleCount(e.common, 1);
    w.setSeeds(e.common, 1, {seed});
    w.setEmission(e.common, {1, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setGeneratorScale(e.common, {1.0f, 0.0f});
    w.setEmitterScale(e.common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setPassMask(e.particle, 1);
    w.setU8(e.particle + 3, 1);   // additive
    w.setAlpha(e.particle, {255.0f, 0.0f});
    w.setSize(e.particle, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
    w.setLineKind(e.particle, 12, 5, points, 0, 0, variant);
    // The same colour at both ends, and below the same width, make an even line; the widths are
    // halves, so a beam given 6 is 12 across.
    w.setLineColours(e.particle, 12, 0, {colour, 0}, {colour, 0});
    w.setLineWidths(e.particle, {half, 0.0f}, {0.0f, 0.0f}, {half, 0.0f}, {0.0f, 0.0f});
    w.setLineAnchor(e.particle, 12, variant, span);
    w.setPath(e.particle + 112, kSampleBeamTexture);
    w.setPath(e.particle + 304, kSampleBeamAnim);
    w.setEntry(0, e.common, 0, e.particle, 12, e.channel, 0, e.emitter, 0);
    return e;
}

} // namespace

std::vector<uint8_t> sampleBeamList() {
    EflWriter w(1, 1, 60.0f);
    addLineEntry(w, 3, 8, 0xFFFFD890u, 6.0f, 41);
    return w.build();
}

std::vector<uint8_t> sampleArcList() {
    EflWriter w(1, 1, 60.0f);
    const LightEntry e = addLineEntry(w, 2, 14, 0xFFA8D0FFu, 2.5f, 43);
    // The calls from here on refine the block addLineEntry has already filled and entered. That
    // works because the entry holds the block's offset, not a copy of its fields.
    w.setLineSubdivision(e.particle, 12, 1);
    w.setLineArc(e.particle, 12, 2, true, {12.0f, 6.0f});
    // Jitter across the arc up to 14 units, renewed every 2 to 4 frames.
    w.setLineJitter(e.particle, 12, {14.0f, 14.0f, 2.0f}, {2, 2});
    return w.build();
}

std::vector<uint8_t> sampleRopeList() {
    EflWriter w(1, 1, 60.0f);
    // The release and the life both count from the rope's birth, so kSampleRopeRelease has to be
    // less than kSampleRopeLife, or the rope would end before it ever let go.
    const LightEntry e = addLineEntry(w, 0, 12, 0xFFE8C088u, 1.5f, 47, kSampleRopeStart, kSampleRopeSpan);
    // Pulled along -y and barely damped. Longer than the span, it would
    // buckle out of its straight lay-out: the warm-up starts it settled in
    // its sag. Then its particle end lets go and it swings from the anchor,
    // to and fro. Its life ends after a while and the next rope, born in
    // its place, does it all again.
    w.setLineRope(e.particle, 12, 3, {kSampleRopeLength, 0.0f}, 0.15f, 0.995f, 0.4f, kSampleRopeWarmUp);
    w.setLineRelease(e.particle, 12, {kSampleRopeRelease, 0}, true);
    w.setEnvelope(e.channel, {0, 0}, {kSampleRopeLife, 0}, {0, 0});
    // Writes entry 0 a second time. addLineEntry entered the line without a life, and the envelope
    // set above counts only with 1 in the bits from 4 up. There is room for one rope, so the next
    // can't be born until this one has ended.
    w.setEntry(0, e.common, 0, e.particle, 12, e.channel, 1u << 4, e.emitter, 0);
    return w.build();
}

std::vector<uint8_t> sampleSwooshList() {
    EflWriter w(1, 1, 60.0f);
    const LightEntry e = addLightEntry(w, w.addTrailBlock(), kSampleSwooshStart, 1, 53);
    w.setSize(e.particle, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
    // 40 points (the whole flight before the freeze), 4 quads a segment;
    // the segment (the z axis turned a quarter about x) lies along y, 12
    // units, centred on the particle.
    w.setTrailShape(e.particle, 40, 1, 4);
    // The blade stops trailing after kSampleSwooshFreeze frames. The 40 points above are meant to
    // hold the whole flight up to then, so a later freeze needs more points, or the oldest part of
    // the trail would be lost.
    w.setTrail(e.particle, 0.5f, {kSampleSwooshFreeze, 0}, {12.0f, 0.0f}, {0.0f, 0.0f});
    w.setTrailRotation(e.particle, {{1.5707964f, 0}, {0, 0}, {0, 0}}, {{0, 0}, {0, 0}, {0, 0}}, false, false, 1.0f);
    // Opaque white at the head runs to orange with an alpha of 0x60, or 96 of 255, so the tail
    // stays visible while the swoosh lives.
    w.setLineColours(e.particle, 15, 0, {0xFFFFFFFFu, 0}, {0x60FF8040u, 0});
    w.setPath(e.particle + 112, kSampleBeamTexture);
    w.setPath(e.particle + 304, kSampleBeamAnim);
    w.setEmitterAxes(e.emitter, 0, 0);   // thrown along +x
    w.setFlight(e.emitter, {{0, 0}, {0, 0}, {0, 0}}, {kSampleSwooshSpeed, 0}, {0, 0}, {0, 0});
    w.setEnvelope(e.channel, {0, 0}, {kSampleSwooshLife, 0}, {0, 0});
    w.setEntry(0, e.common, 0, e.particle, 15, e.channel, 1u << 4, e.emitter, 1);
    return w.build();
}

std::vector<uint8_t> sampleLightChainList() {
    EflWriter w(1, 1, 60.0f);
    const LightEntry e = addLightEntry(w, w.addChainBlock(), kSampleLightChainStart, 1, 59);
    // Dots of 32 texels, 0.12 of a unit each: about 4 units across. The
    // size scales the line too.
    w.setSize(e.particle, {kSampleLightChainSize, 0.0f}, {0.0f, 0.0f}, 1.0f);
    // A line along +x (kind 4), the fade of mode 1 from the first colour at
    // its start to the second at its end.
    w.setLineKind(e.particle, 19, 4, kSampleLightChainPoints, 0, 1);
    w.setLineAxes(e.particle, 19, 4, 0, 0, 6);
    // The particle's size multiplies the line as well as the dots, so the length is divided by it
    // here and comes out as kSampleLightChainLength. With a size of 0.12, a line of 12 units would
    // be written as 100.
    w.setLinePair(e.particle, 19, 56, {kSampleLightChainLength / kSampleLightChainSize, 0.0f});
    w.setLineColours(e.particle, 19, 0, {kSampleLightChainFirst, 0}, {kSampleLightChainSecond, 0});
    w.setChainBetween(e.particle, 1);
    w.setPath(e.particle + 112, kSampleDotTexture);
    w.setPath(e.particle + 304, kSampleDotAnim);
    w.setFlight(e.emitter, {{0, 0}, {0, 0}, {0, 0}}, {0.0f, 0}, {0, 0}, {0, 0});
    // The chain lives 240 frames, four seconds. addLightEntry bears the next one 1001 frames after
    // the first, so it is seen for about a quarter of the time.
    w.setEnvelope(e.channel, {0, 0}, {240, 0}, {0, 0});
    w.setEntry(0, e.common, 0, e.particle, 19, e.channel, 1u << 4, e.emitter, 1);
    return w.build();
}

std::vector<uint8_t> sampleTetherStrip() {
    EfsWriter w;
    std::vector<EfsWriter::Vertex> points;
    // Each point gets the same normal along +z, and the two empty fields stay at their defaults.
    // The order of the points is the order in which the tethers are born.
    for (const auto& p : kSampleTetherPoints) points.push_back({{p[0], p[1], p[2]}, {}, {0, 0, 1}, {}});
    w.addPart(points);
    return w.build();
}

std::vector<uint8_t> sampleTetherList() {
    EflWriter w(1, 1, 60.0f);
    const uint32_t joint = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, joint);
    w.setJointScale(joint, 1.0f);
    w.setJoint(joint, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    w.setJointSecond(joint, {0, 0, 0}, -1, {0, 0, 0, 1});
    // Built by hand and not with addLightEntry, because the lines need a joint with a second frame
    // and one birth a frame in place of a single burst.
    LightEntry e{w.addCommonBlock(), w.addLineBlock(), w.addChannelBlock(), w.addEmitterBlock()};
    // Room for three tethers. At one birth a frame they start on three successive frames, each on
    // the next point of the strip, and no more follow while these three live.
    w.setParticleCount(e.common, 3);
    w.setSeeds(e.common, 1, {53});
    w.setEmission(e.common, {1, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setGeneratorScale(e.common, {1.0f, 0.0f});
    w.setEmitterScale(e.common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    // Births on the strip's points of part 0, in order.
    w.setU32(e.common + 0xAC, 0x100);
    // The strip's path sits in a block of its own, and the common block refers to it by the
    // distance from its own start, hence path - e.common. The strip itself is a separate file that
    // has to be in the archive before this list.
    const uint32_t path = w.addBlock(EflWriter::kPathSize);
    w.setCommonPath(e.common, EflWriter::COMMON_STRIP, path - e.common, kSampleTetherStrip);
    w.setPassMask(e.particle, 1);
    w.setAlpha(e.particle, {255.0f, 0.0f});
    w.setSize(e.particle, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
    w.setLineKind(e.particle, 4, 2, 6, 0, 0, 0);
    w.setLineColours(e.particle, 4, 0, {0xFFFFE0A0u, 0}, {0xFFFFE0A0u, 0});
    w.setLinePair(e.particle, 4, 0, {0.0f, 0.0f});   // a snap distance of 0: tied for good
    w.setEmitterAxes(e.emitter, 0, 0);               // thrown along +x
    w.setFlight(e.emitter, {{0, 0}, {0, 0}, {0, 0}}, {kSampleTetherSpeed, 0}, {0, 0}, {0, 0});
    // A tether stretches for as long as its head flies: after 200 frames it is 200 times
    // kSampleTetherSpeed long, and then a new one starts from a free place.
    w.setEnvelope(e.channel, {0, 0}, {200, 0}, {0, 0});
    w.setEntry(0, e.common, 0, e.particle, 4, e.channel, 1u << 4, e.emitter, 1);
    return w.build();
}

std::vector<uint8_t> sampleScorchList() {
    EflWriter w(1, 1, 60.0f);
    const uint32_t joint = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, joint);
    w.setJointScale(joint, 1.0f);
    w.setJoint(joint, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    const uint32_t common = w.addCommonBlock(), particle = w.addAxisScaledBlock(), channel = w.addChannelBlock(),
                   emitter = w.addEmitterBlock();
    // Room for all the marks alive at once. With a life of 100 frames and a mark every 30 the
    // division gives 3, but 4 can overlap, so one of the two extra places makes up for the
    // rounding and the other is spare.
    w.setParticleCount(common, uint16_t(kSampleScorchLife / kSampleScorchEvery + 2));
    w.setSeeds(common, 1, {1873});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setGeneratorMode(common, 4);
    // One frame of birth and kSampleScorchEvery - 1 of rest make a period of exactly
    // kSampleScorchEvery frames. The constant has to be at least 1: at 0 the rest would wrap round
    // to 65535, and the division above would fail.
    w.setEmission(common, {1, 0}, {0, 0}, {1, 0}, {uint16_t(kSampleScorchEvery - 1), 0});
    // The marks scatter over x and z only. The height is 0, so they share one level and the
    // projection below reaches equally far for each of them.
    w.setVolume(common, 2, {{kSampleScorchSpread, 0.0f}, {0.0f, 0.0f}, {kSampleScorchSpread, 0.0f}});
    w.setEnvelope(channel, {kSampleScorchFadeIn, 0}, {kSampleScorchHold, 0}, {kSampleScorchFadeOut, 0});
    w.setEmitterAxes(emitter, 2, 0);
    w.setFlight(emitter, {{0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}}, {0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f});
    w.setPassMask(particle, 1);
    w.setU32(particle + 72, 0xFFFFFFFFu);
    w.setAlpha(particle, {255.0f, 0.0f});
    w.setSize(particle, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
    // The extents are half sizes, so a mark is twice kSampleScorchHalf on each side; with the size
    // at 1 and no growth it stays so for its whole life.
    w.setExtents(particle, {kSampleScorchHalf, 0.0f}, {kSampleScorchHalf, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f});
    w.setRotation(particle, {{0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}}, {{0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}},
                  false, false, 1.0f);
    // The decal looks along -Y: the axis is +Y, the projection runs against it.
    w.setOrientation(particle, 2, 4, 6);
    w.setAdhesionProjection(particle, 0, -kSampleScorchHeight, kSampleScorchDepth);
    w.setPath(particle + 112, kSampleScorchTexture);
    w.setEntry(0, common, 0, particle, 18, channel, 1u << 4, emitter, 0);
    return w.build();
}

// The chain of && keeps the order and stops at the first file that fails, leaving the ones before
// it in the archive. Textures, animations, strips and models go in ahead of the lists that name
// them, and a new list belongs after its own. The coin's material and model share one path and are
// told apart by type.
bool addSampleEffects(ArcWriter& a) {
    return a.add(kSampleEffectTexture, &rTexture::DTI, sampleEffectTexture()) &&
           a.add(kSampleEffectAnim, &rEffectAnim::DTI, sampleEffectAnim()) &&
           a.add(kSampleEffectList, &rEffectList::DTI, sampleEffectList()) &&
           a.add(kSampleSparkleList, &rEffectList::DTI, sampleSparkleList()) &&
           a.add(kSampleStageSparkleList, &rEffectList::DTI, sampleStageSparkleList()) &&
           a.add(kSampleStreakList, &rEffectList::DTI, sampleStreakList()) &&
           a.add(kSampleFlightStreakList, &rEffectList::DTI, sampleFlightStreakList()) &&
           a.add(kSampleDotTexture, &rTexture::DTI, softDotTexture(kSampleDotSize)) &&
           a.add(kSampleDotAnim, &rEffectAnim::DTI, sampleDotAnim()) &&
           // After the dot it draws: an archive's lists find what comes before them.
           a.add(kSampleCloudList, &rEffectList::DTI, sampleCloudList()) &&
           // The model's materials, the model, then the list of its pieces.
           a.add(kSampleCoinModel, &rMaterial::DTI, plainBodyMaterial()) &&
           a.add(kSampleCoinModel, &rModel::DTI, writeMod(coinAndStarModel(shobj::kQuadFormat))) &&
           a.add(kSampleCoinList, &rEffectList::DTI, sampleCoinList()) &&
           a.add(kSampleSimpleVertices, &rVertices::DTI, sampleSimpleVertices()) &&
           a.add(kSampleSimpleList, &rEffectList::DTI, sampleSimpleList()) &&
           a.add(kSampleBurst2D, &rEffect2D::DTI, sampleBurst2D()) &&
           a.add(kSampleCellsTexture, &rTexture::DTI, cellSheetTexture(kSampleCellSize)) &&
           a.add(kSampleCellsAnim, &rEffectAnim::DTI, sampleCellsAnim()) &&
           a.add(kSampleCellsList, &rEffectList::DTI, sampleCellsList()) &&
           a.add(kSampleFountainList, &rEffectList::DTI, sampleColorPointList(0)) &&
           a.add(kSampleRingList, &rEffectList::DTI, sampleColorPointList(1)) &&
           a.add(kSampleSparksList, &rEffectList::DTI, sampleColorPointList(2)) &&
           a.add(kSampleRocketsList, &rEffectList::DTI, sampleColorPointList(3)) &&
           a.add(kSampleFlareTexture, &rTexture::DTI, flareSheetTexture(kSampleFlareCell)) &&
           a.add(kSampleFlareAnim, &rEffectAnim::DTI, sampleFlareAnim()) &&
           a.add(kSampleFlareList, &rEffectList::DTI, sampleFlareList()) &&
           a.add(kSampleTrailList, &rEffectList::DTI, sampleTrailList()) &&
           a.add(kSampleGlintList, &rEffectList::DTI, sampleGlintList()) &&
           a.add(kSampleBeamTexture, &rTexture::DTI, beamTexture()) &&
           a.add(kSampleBeamAnim, &rEffectAnim::DTI, sampleBeamAnim()) &&
           a.add(kSampleBeamList, &rEffectList::DTI, sampleBeamList()) &&
           a.add(kSampleArcList, &rEffectList::DTI, sampleArcList()) &&
           a.add(kSampleRopeList, &rEffectList::DTI, sampleRopeList()) &&
           a.add(kSampleSwooshList, &rEffectList::DTI, sampleSwooshList()) &&
           a.add(kSampleLightChainList, &rEffectList::DTI, sampleLightChainList()) &&
           a.add(kSampleTetherStrip, &rEffectStrip::DTI, sampleTetherStrip()) &&
           a.add(kSampleTetherList, &rEffectList::DTI, sampleTetherList()) &&
           a.add(kSampleScorchTexture, &rTexture::DTI, scorchTexture(kSampleScorchSize)) &&
           a.add(kSampleScorchList, &rEffectList::DTI, sampleScorchList()) &&
           // Last: it names the sheets and the model above.
           a.add(kSampleEveryDrawList, &rEffectList::DTI, sampleEveryDrawList()) && addSampleParticleWorld(a);
}

} // namespace content
