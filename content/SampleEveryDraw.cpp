/*
 * Builds a test effect list and the grid that goes with it from one table, kinds().
 * everyDrawCells() turns each row of the table into one or two cells, one per form, and a cell's
 * position in the result is its entry index. sampleEveryDrawList() takes those cells, finds the
 * table row again by name, adds the entry's blocks to an EflWriter, fills in shared defaults, lets
 * the row's edit function overwrite them, and appends a fade record for second forms. Because both
 * functions read the same table, the cells describe the list only while the table gives the same
 * rows on every call.
 */
#include "content/SampleEveryDraw.h"

#include "content/EflWriter.h"
#include "content/SampleEffects.h"

#include <functional>

namespace content {

namespace {

using PairF = EflWriter::PairF;
using Pair16 = EflWriter::Pair16;

constexpr PairF kOne = {1.0f, 0.0f}, kNone = {0.0f, 0.0f};
// One full turn in radians.
constexpr float kTurn = 6.2831855f;

// Offsets of one entry's blocks inside the writer. They have no defaults, so all five are set
// before an edit function sees them.
struct Blocks {
    uint32_t joint, common, particle, channel, emitter;
};

// What a kind of entry writes into its blocks; second: its block asks for
// the second form.
struct Kind {
    // Also the key by which sampleEveryDrawList() finds the row again, so it must be unique in the
    // table.
    const char* name;
    uint32_t moveType;
    // These numbers go only into the cells; the list stores the move type and not the draw type.
    // They must therefore agree with what block and edit write: move type 1 alone appears with
    // first draws 1, 12 and 22, depending on the paths and particle kinds set.
    uint32_t firstDraw, secondDraw;   // EveryDrawCell::kNone: no such form
    bool moving;
    std::function<uint32_t(EflWriter&)> block;   // adds the particle block
    // Runs after the shared defaults, so whatever it writes wins over them.
    std::function<void(EflWriter&, const Blocks&)> edit;
    // Rows give these positionally after edit: {1u << 4, 1, 6} means generator kind 16, emitter
    // kind 1 and a count of 6. Every row whose edit calls setFlight, directly or through drift(),
    // uses 16 and 1; a new row with a flight should do the same.
    uint32_t generatorKind = 0, emitterKind = 0;
    uint16_t count = 1;   // born at once
};

// Offsets 112 and 304 hold the texture and animation paths in the blocks this is used for. Simple
// sprites and the lens flare keep theirs elsewhere and set them by hand.
void dotSheet(EflWriter& w, uint32_t particle) {
    w.setPath(particle + 112, kSampleEffectTexture);
    w.setPath(particle + 304, kSampleEffectAnim);
}

void beam(EflWriter& w, uint32_t particle) {
    w.setPath(particle + 112, kSampleBeamTexture);
    w.setPath(particle + 304, kSampleBeamAnim);
}

// A few slow sprites drifting up from the cell's centre.
void drift(EflWriter& w, const Blocks& b, float speed) {
    w.setVolume(b.common, 7, {{2.0f, 0.0f}, {0.0f, 0.0f}, {2.0f, 0.0f}});
    w.setEmitterAxes(b.emitter, 2, 0);
    // Only the speed differs between callers: 0.08 for sprites and points, 0.04 for lines, so that
    // each stays near its cell's centre.
    w.setFlight(b.emitter, {{-0.3f, 0.6f}, {0.0f, kTurn}, {-0.3f, 0.6f}}, {speed, 0.0f}, kNone, kNone);
}

// The line kinds of move types 1, 3 and 4: one straight line of
// `points` points along x, `length` long, centred by its birth place.
void straightLine(EflWriter& w, const Blocks& b, uint32_t t, uint32_t colour, float half) {
    // The move type t is passed to the line setters because where their fields lie depends on it;
    // it must match the row's moveType.
    w.setLineKind(b.particle, t, 4, 6);
    w.setLineAxes(b.particle, t, 4, 0, 0, 6);
    // The length of the line, 12 units in a cell 22 wide.
    w.setLinePair(b.particle, t, 56, {12.0f, 0.0f});
    w.setLineColours(b.particle, t, 0, {colour, 0}, {colour, 0});
    // Takes no move type, so it writes to the same place whatever the kind. That is why move type
    // 3 cannot go through this helper.
    w.setLineWidths(b.particle, {half, 0.0f}, kNone, {half, 0.0f}, kNone);
}

// A row of move types 12-14 from the joint to its anchor 14 units along x.
void straightRow(EflWriter& w, const Blocks& b, uint32_t t, uint32_t colour, float half) {
    w.setLineKind(b.particle, t, 5, 8, 0, 0, 3);
    w.setLineColours(b.particle, t, 0, {colour, 0}, {colour, 0});
    w.setLineWidths(b.particle, {half, 0.0f}, kNone, {half, 0.0f}, kNone);
    // The 14 units here pair with the 7 units that sampleEveryDrawList() moves a row's joint to
    // the left; change both together or the row is no longer centred in its cell.
    w.setLineAnchor(b.particle, t, 3, 14.0f);
}

// Builds the table afresh on each call. Row order decides entry order, so inserting a row shifts
// the index, grid place and seed of everything after it.
std::vector<Kind> kinds() {
    constexpr uint32_t no = EveryDrawCell::kNone;
    std::vector<Kind> k;
    // Sprites, on the CPU and through a GPU particle context.
    k.push_back({"sprites", 0, 0, 23, true, [](EflWriter& w) { return w.addSpriteBlock(); },
                 [](EflWriter& w, const Blocks& b) {
                     dotSheet(w, b.particle);
                     // Present here but not in the GPU row below, which shares the same block and
                     // move type.
                     w.setPattern(b.particle, 0x3, 0, 0, {0, 3}, 0.25f);
                     w.setSize(b.particle, {0.08f, 0.0f}, kNone, 1.0f);
                     drift(w, b, 0.08f);
                 },
                 1u << 4, 1, 6});
    k.push_back({"gpu sprites", 0, 21, 43, true, [](EflWriter& w) { return w.addSpriteBlock(); },
                 [](EflWriter& w, const Blocks& b) {
                     dotSheet(w, b.particle);
                     // This is what sets the row apart from plain sprites: the second argument is
                     // 1 here, 2 for GPU strips, 3 for GPU lines and 4 for GPU colour points.
                     w.setParticleKinds(b.particle, 0, 1);
                     // 2.5 where the CPU sprites use 0.08: the two paths need very different size
                     // values, so don't copy one to the other.
                     w.setSize(b.particle, {2.5f, 0.0f}, kNone, 1.0f);
                     drift(w, b, 0.08f);
                 },
                 1u << 4, 1, 6});
    // Billboards: upright streaks turning about z.
    k.push_back({"billboards", 2, 2, 25, true, [](EflWriter& w) { return w.addOrientedBlock(); },
                 [](EflWriter& w, const Blocks& b) {
                     dotSheet(w, b.particle);
                     w.setPattern(b.particle, 0x3, 0, 0, {0, 3}, 0.25f);
                     w.setSize(b.particle, {1.0f, 0.0f}, kNone, 1.0f);
                     w.setExtents(b.particle, {1.0f, 0.0f}, {5.0f, 0.0f}, kNone, kNone);
                     // The triples run x, y, z. Only z is filled: the first triple gives the
                     // starting angle from the full turn, the second the turn of 0.05.
                     w.setRotation(b.particle, {kNone, kNone, {0.0f, kTurn}}, {kNone, kNone, {0.05f, 0.0f}}, true,
                                   false, 1.0f);
                     w.setBillboard(b.particle, 0, 0, 0, false, 0);
                     w.setOrientation(b.particle, 6, 4, 6);
                 }});
    // Model primitives: the coin and the star, tumbling.
    k.push_back({"models", 5, 5, 28, true, [](EflWriter& w) { return w.addModelPrimitiveBlock(); },
                 [](EflWriter& w, const Blocks& b) {
                     // Replaces the additive 1 written as a default before edit runs; the next
                     // line likewise replaces the default alpha of 255 with 1.
                     w.setU8(b.particle + 3, 0);
                     w.setAlpha(b.particle, {1.0f, 0.0f});
                     w.setSize(b.particle, {3.0f, 0.0f}, kNone, 1.0f);
                     w.setModelPath(b.particle, kSampleCoinModel);
                     w.setPrimitiveFrames(b.particle, {1, 1}, 0.0f, 0);
                     w.setAxisScale(b.particle, {kOne, kOne, kOne}, {kNone, kNone, kNone});
                     w.setModelRotation(b.particle, {kNone, kNone, kNone}, {{0.05f, 0.0f}, {0.08f, 0.0f}, kNone},
                                        true, false, 1.0f);
                     w.setModelDraw(b.particle, 1.0f, 0, false, false, 0.0f);
                 }});
    // Shapes: a textured ring band that widens.
    k.push_back({"shapes", 6, 6, 29, true, [](EflWriter& w) { return w.addShapeBlock(); },
                 [](EflWriter& w, const Blocks& b) {
                     // Only a texture path is set; the band has no animation path, and its colours
                     // come from setShapeColours.
                     w.setPath(b.particle + 112, kSampleEffectTexture);
                     EflWriter::ShapeWord word;
                     word.subtype = 1;
                     word.fadeMode = 1;
                     w.setShape(b.particle, word);
                     w.setShapeGrid(b.particle, {24, 3, 0, 23, 2, 0, 0, 1});
                     w.setShapeColours(b.particle, 0, {0xFFFFE8A0u, 0}, {0x40FF8020u, 0});
                     w.setShapeParameters(b.particle, {{2.0f, 0.0f}, {4.0f, 0.0f}, kNone, kNone},
                                          {{0.1f, 0.0f}, {0.1f, 0.0f}, kNone, kNone});
                     w.setShapeAxisScale(b.particle, {kOne, kOne, kOne}, {kNone, kNone, kNone});
                 }});
    // Pattern sprites: thin rectangles spinning on the tinted cells.
    k.push_back({"pattern sprites", 20, 10, 32, true, [](EflWriter& w) { return w.addRectBlock(); },
                 [](EflWriter& w, const Blocks& b) {
                     // The cells sheet in place of the dot sheet, at the same two offsets.
                     w.setPath(b.particle + 112, kSampleCellsTexture);
                     w.setPath(b.particle + 304, kSampleCellsAnim);
                     w.setSize(b.particle, kOne, kNone, 1.0f);
                     w.setPattern(b.particle, 0x3, 0, 0, {0, 7}, 0.25f);
                     w.setRect(b.particle, {0.0f, 3.1415927f}, {0.08f, 0.0f}, {12.0f, 0.0f}, kNone, {3.0f, 0.0f},
                               kNone, 0.5f, 0.5f, 1.0f, false);
                 }});
    // Sprite trails: a row of dots sweeping round the centre.
    k.push_back({"sprite trails", 21, 13, 35, true, [](EflWriter& w) { return w.addDirectedBlock(); },
                 [](EflWriter& w, const Blocks& b) {
                     w.setPath(b.particle + 112, kSampleDotTexture);
                     w.setPath(b.particle + 304, kSampleDotAnim);
                     w.setSize(b.particle, kOne, kNone, 1.0f);
                     w.setPattern(b.particle, 0x3, 0, 0, {0, 0}, 0.0f);
                     w.setOrientation(b.particle, 0, 4, 6);
                     w.setDirectedRotation(b.particle, {kNone, kNone, kNone}, {kNone, kNone, {0.06f, 0.0f}}, true,
                                           false, 1.0f);
                     w.setSpriteTrail(b.particle, 6, 1.0f, 7.0f, 2.0f, 1.0f, 0.3f, 0.2f, 0.6f);
                 }});
    // Lens flare: a light with two elements, drawn in pixels along the
    // line from the light through the screen's middle.
    k.push_back({"lens flare", 7, 7, no, false, [](EflWriter& w) { return w.addMultiColorBlock(2); },
                 [](EflWriter& w, const Blocks& b) {
                     // The flare's block keeps its animation at 160 and its texture at 224, so
                     // dotSheet() would write to the wrong fields.
                     w.setPath(b.particle + 160, kSampleFlareAnim);
                     w.setPath(b.particle + 224, kSampleFlareTexture);
                     w.setSize(b.particle, kOne, kNone, 1.0f);
                     // The count of 2 has to agree with addMultiColorBlock(2) above, which makes
                     // room for the colours, and with the two elements filled below, 0 and 1.
                     w.setMultiColor(b.particle, 0, {0xFFFFE0A0u, 0xA060C0FFu}, 0, 2, {kNone, kNone, kNone});
                     w.setFlare(b.particle, 48, {0, 0, 0, 0});
                     w.setFlareElement(b.particle, 0, {0, 0, 0, 16, 16, 0, 0.5f, 0.0f, 0, 0});
                     w.setFlareElement(b.particle, 1, {0, 1, 0, 16, 16, 0, 0.3f, 0.05f, 0, 0});
                 },
                 1, 0});
    // Line particles: a textured ribbon (with its pattern), a ribbon (without)
    // and colour lines; through a GPU context too.
    k.push_back({"textured ribbons", 1, 1, 24, true, [](EflWriter& w) { return w.addLineBlock(); },
                 [](EflWriter& w, const Blocks& b) {
                     beam(w, b.particle);
                     straightLine(w, b, 1, 0xFFFFD890u, 1.5f);
                     drift(w, b, 0.04f);
                 },
                 1u << 4, 1});
    k.push_back({"ribbons", 1, 12, 34, true, [](EflWriter& w) { return w.addLineBlock(); },
                 [](EflWriter& w, const Blocks& b) {
                     // Leaving out the animation path at 304 is what separates this row from
                     // textured ribbons; calling beam() here would make the two alike.
                     w.setPath(b.particle + 112, kSampleBeamTexture);
                     straightLine(w, b, 1, 0xFF90D8FFu, 1.5f);
                     drift(w, b, 0.04f);
                 },
                 1u << 4, 1});
    k.push_back({"gpu strips", 1, 22, 44, true, [](EflWriter& w) { return w.addLineBlock(); },
                 [](EflWriter& w, const Blocks& b) {
                     w.setPath(b.particle + 112, kSampleBeamTexture);
                     // Moves the ribbon to the GPU path; block, move type and line shape are those
                     // of the ribbons row.
                     w.setParticleKinds(b.particle, 0, 2);
                     straightLine(w, b, 1, 0xFFFFA0C0u, 1.5f);
                     drift(w, b, 0.04f);
                 },
                 1u << 4, 1});
    k.push_back({"colour lines", 4, 4, 27, true, [](EflWriter& w) { return w.addLineBlock(); },
                 [](EflWriter& w, const Blocks& b) {
                     // Colour lines set no texture or animation path, here and in the GPU and
                     // strip versions.
                     straightLine(w, b, 4, 0xFFFFE0A0u, 1.0f);
                     drift(w, b, 0.04f);
                 },
                 1u << 4, 1});
    k.push_back({"gpu lines", 4, 20, 42, true, [](EflWriter& w) { return w.addLineBlock(); },
                 [](EflWriter& w, const Blocks& b) {
                     w.setParticleKinds(b.particle, 0, 3);
                     straightLine(w, b, 4, 0xFFA0FFE0u, 1.0f);
                     drift(w, b, 0.04f);
                 },
                 1u << 4, 1, 6});
    // Textured lines: a line of kind 4 on the beam's sheet (move type 3 has
    // no widths; its sub-block starts where they would lie).
    k.push_back({"textured lines", 3, 3, 26, true, [](EflWriter& w) { return w.addLineBlock(); },
                 [](EflWriter& w, const Blocks& b) {
                     beam(w, b.particle);
                     w.setPattern(b.particle, 0x1000, 0, 0, {0, 0}, 0.0f);
                     // Spelled out instead of calling straightLine(), since its setLineWidths
                     // would write over the sub-block of move type 3. The calls are otherwise the
                     // same, with a length of 9 instead of 12.
                     w.setLineKind(b.particle, 3, 4, 6);
                     w.setLineAxes(b.particle, 3, 4, 0, 0, 6);
                     w.setLinePair(b.particle, 3, 56, {9.0f, 0.0f});
                     w.setLineColours(b.particle, 3, 0, {0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0});
                     drift(w, b, 0.04f);
                 },
                 1u << 4, 1});
    // Rows: strip ribbons and colour lines to the joint's anchor.
    k.push_back({"strip ribbons", 12, 14, 36, false, [](EflWriter& w) { return w.addLineBlock(); },
                 [](EflWriter& w, const Blocks& b) {
                     beam(w, b.particle);
                     straightRow(w, b, 12, 0xFFFFD890u, 1.5f);
                 }});
    k.push_back({"strip textured lines", 13, 15, 37, false, [](EflWriter& w) { return w.addLineBlock(); },
                 [](EflWriter& w, const Blocks& b) {
                     beam(w, b.particle);
                     w.setPattern(b.particle, 0x1000, 0, 0, {0, 0}, 0.0f);
                     // The same steps as straightRow() but without the widths, so the helper is
                     // not used for move type 13 either.
                     w.setLineKind(b.particle, 13, 5, 8, 0, 0, 3);
                     w.setLineColours(b.particle, 13, 0, {0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0});
                     w.setLineAnchor(b.particle, 13, 3, 14.0f);
                 }});
    k.push_back({"strip colour lines", 14, 16, 38, false, [](EflWriter& w) { return w.addLineBlock(); },
                 [](EflWriter& w, const Blocks& b) { straightRow(w, b, 14, 0xFFFFE0A0u, 1.0f); }});
    // Strips: one trail particle thrown along +x.
    k.push_back({"strips", 15, 8, 30, true, [](EflWriter& w) { return w.addTrailBlock(); },
                 [](EflWriter& w, const Blocks& b) {
                     beam(w, b.particle);
                     w.setSize(b.particle, kOne, kNone, 1.0f);
                     w.setTrailShape(b.particle, 20, 1, 2);
                     w.setTrail(b.particle, 0.5f, {0, 0}, {4.0f, 0.0f}, kNone);
                     w.setTrailRotation(b.particle, {{1.5707964f, 0}, kNone, kNone}, {kNone, kNone, kNone}, false,
                                        false, 1.0f);
                     w.setLineColours(b.particle, 15, 0, {0xFFFFFFFFu, 0}, {0x60FF8040u, 0});
                     w.setEmitterAxes(b.emitter, 0, 0);
                     // The particle starts at the joint, which is placed 8 units left of the
                     // cell's centre so that the throw along +x crosses the cell.
                     w.setFlight(b.emitter, {kNone, kNone, kNone}, {0.3f, 0.0f}, kNone, kNone);
                 },
                 1u << 4, 1});
    // Sprite chains: a line of dots along +x, warm to blue.
    k.push_back({"sprite chains", 19, 9, 31, false, [](EflWriter& w) { return w.addChainBlock(); },
                 [](EflWriter& w, const Blocks& b) {
                     w.setPath(b.particle + 112, kSampleDotTexture);
                     w.setPath(b.particle + 304, kSampleDotAnim);
                     w.setSize(b.particle, {0.06f, 0.0f}, kNone, 1.0f);
                     w.setLineKind(b.particle, 19, 4, 5, 0, 1);
                     w.setLineAxes(b.particle, 19, 4, 0, 0, 6);
                     // The length is counted in units of the particle size, so it is divided by
                     // the 0.06 set above: 12 / 0.06 = 200, and 200 * 0.06 gives 12 units again.
                     // Change the size in both places. The joint starts 6 units left of the
                     // centre, which centres the chain.
                     w.setLinePair(b.particle, 19, 56, {12.0f / 0.06f, 0.0f});
                     w.setLineColours(b.particle, 19, 0, {0xFFFFC040u, 0}, {0xFF4080FFu, 0});
                     w.setChainBetween(b.particle, 1);
                     // An all-zero flight: the chain stays at its joint.
                     w.setFlight(b.emitter, {kNone, kNone, kNone}, kNone, kNone, kNone);
                 },
                 1u << 4, 1});
    // Axis-scaled billboards: a streak stretched along x, turning.
    k.push_back({"axis-scaled billboards", 23, 11, 33, true, [](EflWriter& w) { return w.addAxisScaledBlock(); },
                 [](EflWriter& w, const Blocks& b) {
                     dotSheet(w, b.particle);
                     w.setOrientation(b.particle, 6, 4, 6);
                     w.setSize(b.particle, kOne, kNone, 1.0f);
                     // Both extents are equal, so the streak's shape comes from the axis scale of
                     // {4, 1, 1} below and not from here.
                     w.setExtents(b.particle, {1.5f, 0.0f}, {1.5f, 0.0f}, kNone, kNone);
                     w.setRotation(b.particle, {kNone, kNone, kNone}, {kNone, kNone, {0.05f, 0.0f}}, true, false,
                                   1.0f);
                     w.setBillboard(b.particle, 0, 0, 0, false, 0);
                     w.setParticleAxisScale(b.particle, {{4.0f, 0.0f}, kOne, kOne}, {kNone, kNone, kNone});
                 }});
    // Simple sprites: the reduced sprite, its animation at 96 and its
    // texture at 160.
    k.push_back({"simple sprites", 8, 18, 40, true, [](EflWriter& w) { return w.addSpriteBlock(); },
                 [](EflWriter& w, const Blocks& b) {
                     // This reduced layout has its own path offsets, so dotSheet(), which writes
                     // to 112 and 304, does not fit even though the block comes from
                     // addSpriteBlock().
                     w.setPath(b.particle + 96, kSampleEffectAnim);
                     w.setPath(b.particle + 160, kSampleEffectTexture);
                     w.setParticleKinds(b.particle, 0, 1);
                     w.setPattern(b.particle, 0x3, 0, 0, {0, 3}, 0.25f);
                     w.setSize(b.particle, {2.5f, 0.0f}, kNone, 1.0f);
                     drift(w, b, 0.08f);
                 },
                 1u << 4, 1, 6});
    // Colour points, records of a GPU particle context.
    k.push_back({"gpu colour points", 22, 19, 41, true, [](EflWriter& w) { return w.addParticleBlock(); },
                 [](EflWriter& w, const Blocks& b) {
                     // Replaces the default alpha pair of {255, 0} with {96, 31}.
                     w.setAlpha(b.particle, {96.0f, 31.0f});
                     w.setColorPoint(b.particle, 0, 1, 0xFF40C0FFu, 0xFFFFFFFFu);
                     w.setParticleKinds(b.particle, 0, 4);
                     drift(w, b, 0.08f);
                 },
                 1u << 4, 1, 48});
    // Strands: a tuft of six blades on the beam's sheet, turning about y.
    k.push_back({"strands", 17, 17, 39, true, [](EflWriter& w) { return w.addStrandBlock(); },
                 [](EflWriter& w, const Blocks& b) {
                     beam(w, b.particle);
                     w.setPattern(b.particle, 0x1000, 0, 0, {0, 0}, 0.0f);
                     w.setOrientation(b.particle, 2, 4, 6);
                     w.setStrandRotation(b.particle, {kNone, kNone, kNone}, {kNone, {0.04f, 0.0f}, kNone}, true,
                                         false, 1.0f);
                     EflWriter::StrandFields f;
                     f.strands = 6, f.points = 6, f.flags = 1, f.depth = 0.5f;
                     f.strandPhase = {0.03f, 0.05f};
                     w.setStrands(b.particle, f);
                     w.setStrandWidth(b.particle, {3.0f, 0.0f}, kNone);
                     EflWriter::ChainFields c;
                     c.startAxis = 2, c.settle = 8;
                     c.length = {8.0f, 0.0f}, c.strength = {0.2f, 0.0f}, c.damping = {0.8f, 0.0f};
                     c.stiffness = {0.5f, 0.0f};
                     // The chain fields sit inside the strand block, and setChainBlock takes their
                     // own offset, so kStrandChain is added to the block's start here. Passing
                     // b.particle alone would overwrite the head of the block.
                     w.setChainBlock(b.particle + EflWriter::kStrandChain, c);
                 }});
    return k;
}

// Nine columns of 22 units make a grid 198 units wide, centred on x = 0.
constexpr uint32_t kColumns = 9;
constexpr float kCellWidth = 22.0f, kCellHeight = 19.0f;

} // namespace

// The 23 rows give 45 cells: two forms for each row but the lens flare, which has one. They fill
// five grid rows, and their draw types cover 0 to 44 once each.
std::vector<EveryDrawCell> everyDrawCells() {
    std::vector<EveryDrawCell> cells;
    // Both forms of a row are pushed one after the other, so they get neighbouring entry indices.
    for (const Kind& k : kinds())
        for (uint32_t form = 0; form < 2; ++form) {
            const uint32_t type = form ? k.secondDraw : k.firstDraw;
            // Skipped before the index is taken, so a missing form leaves no gap in the entries or
            // the grid.
            if (type == EveryDrawCell::kNone) continue;
            EveryDrawCell c;
            c.name = k.name;
            c.moveType = k.moveType;
            c.drawType = type;
            c.second = form == 1;
            c.moving = k.moving;
            c.flare = k.moveType == 7;
            // The size before the push is the index this cell will have. The list uses it as the
            // entry slot, the joint slot and part of the seed.
            const uint32_t i = uint32_t(cells.size());
            c.entry = i;
            // Entry 14, the lens flare, is in column 14 % 9 = 5 and row 14 / 9 = 1, so x = (5 - 4)
            // * 22 = 22 and y = (2.5 - 1) * 19 = 28.5. The row uses integer division before the
            // cast; dividing as floats would make the cells slope.
            c.centre[0] = (float(i % kColumns) - float(kColumns - 1) * 0.5f) * kCellWidth;
            c.centre[1] = (2.5f - float(i / kColumns)) * kCellHeight;
            // Half extents of 11 by 9.5, so neighbouring cells touch without overlapping.
            c.half[0] = kCellWidth * 0.5f, c.half[1] = kCellHeight * 0.5f;
            cells.push_back(c);
        }
    return cells;
}

// Writes one joint and one entry per cell and returns the finished bytes. The order inside the
// loop matters: blocks first, then defaults, then the row's edit, then the fade record, and last
// setEntry, which ties the offsets together.
std::vector<uint8_t> sampleEveryDrawList() {
    // Must outlive the loop below, which keeps pointers into it.
    const std::vector<Kind> all = kinds();
    const std::vector<EveryDrawCell> cells = everyDrawCells();
    // Entries and joints are counted alike, one joint for each entry, so both slots can share
    // c.entry. The counts are 16 bits wide.
    EflWriter w(uint16_t(cells.size()), uint16_t(cells.size()), 60.0f);
    for (const EveryDrawCell& c : cells) {
        const Kind* k = nullptr;
        // There is no early exit, so with two rows of the same name the later one would be used
        // for the cells of both.
        for (const Kind& x : all)
            if (c.name == x.name) k = &x;
        // Not expected, as the cells come from the same table. Skipping would leave the slot
        // reserved in the constructor unfilled.
        if (!k) continue;
        Blocks b;
        b.joint = w.addJointBlock(EflWriter::kJointFullSize);
        w.setJointOffset(c.entry, b.joint);
        w.setJointScale(b.joint, 1.0f);
        // Rows end 14 units along x: they start left of the centre.
        const bool row = c.moveType >= 12 && c.moveType <= 14;
        const bool thrown = c.moveType == 15, chain = c.moveType == 19;
        // Kinds that grow to the right of their joint start left of the centre. Entry 27, the
        // first strip ribbon, has its centre at x = -88: its joint is at -95 and its far end at
        // -95 + 14 = -81, inside the cell's -99 to -77.
        const float at[3] = {c.centre[0] - (row ? 7.0f : thrown ? 8.0f : chain ? 6.0f : 0.0f), c.centre[1], 0.0f};
        w.setJoint(b.joint, 0, 0, at, -1, {0, 0, 0, 1});
        if (row) w.setJointSecond(b.joint, at, -1, {0, 0, 0, 1});
        b.common = w.addCommonBlock();
        b.particle = k->block(w);
        b.channel = w.addChannelBlock();
        b.emitter = w.addEmitterBlock();
        const uint16_t count = k->count;
        w.setParticleCount(b.common, count);
        // The seed depends only on the entry index, 301 for the first cell and 345 for the last,
        // so it stays the same from build to build while no two entries share one.
        w.setSeeds(b.common, 1, {int32_t(301 + c.entry)});
        w.setEmission(b.common, {count, 0}, {0, 0}, {1, 0}, {1000, 0});
        w.setGeneratorScale(b.common, kOne);
        w.setEmitterScale(b.common, {kOne, kOne, kOne});
        w.setEnvelope(b.channel, {0, 0}, {1000, 0}, {0, 0});
        // This and the writes below, down to the colour, are defaults for every kind.
        w.setPassMask(b.particle, 1);
        w.setU8(b.particle + 3, 1);   // additive
        w.setAlpha(b.particle, {255.0f, 0.0f});
        w.setSize(b.particle, kOne, kNone, 1.0f);
        // The record colour of the sprite, quad and model kinds.
        const uint32_t t = c.moveType;
        // The move types left out, 1, 3, 4, 6, 7, 12 to 15, 19 and 22, all set their colours in
        // edit through a setter of their own. A new kind belongs either in this test or with such
        // a call.
        if (t == 0 || t == 2 || t == 5 || t == 8 || t == 17 || t == 20 || t == 21 || t == 23)
            w.setU32(b.particle + 72, 0xFFFFFFFFu);
        // Has to come after the defaults: models change the blend byte and alpha, and sprites
        // change the size, and all of that would be lost if the order were turned round.
        k->edit(w, b);
        if (c.second) {
            // The second form's fade record after the block: a distance fade
            // that is whole at the camera's distance.
            const uint32_t fade = w.addBlock(48);
            // The flag on the particle block marks the second form, and the 16-bit field at 62
            // says where its record is.
            w.setBlockFlags(b.particle, 1);
            // Stored relative to the particle block, not to the list. The record is added last, so
            // the difference is positive, but it must stay below 65536 or the cast cuts it short.
            w.setU16(b.particle + 62, uint16_t(fade - b.particle));
            w.setU32(fade, 0x20000000u);
            const float distances[4] = {0.0f, 1.0f, 400.0f, 800.0f};
            // Four floats at 16, 20, 24 and 28 of the record. A camera 100 units away falls
            // between the second and third, 1 and 400, where the fade is whole.
            for (uint32_t i = 0; i < 4; ++i) w.setF32(fade + 16 + 4 * i, distances[i]);
            w.setF32(fade + 32, 0.0f), w.setF32(fade + 36, 3.2f);
        }
        // c.entry appears twice: first as the entry slot, then as the index of the joint
        // registered by setJointOffset above.
        w.setEntry(c.entry, b.common, c.entry, b.particle, c.moveType, b.channel, k->generatorKind, b.emitter,
                   k->emitterKind);
    }
    return w.build();
}

} // namespace content
