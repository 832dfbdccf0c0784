/*
 * Builds five effect resources in memory and adds them to an archive under fixed paths: four
 * effect lists and the strip that one of them follows. A list function adds its particle block,
 * passes the offset to beginWorldEntry for the shared joint, common, channel and emitter blocks,
 * then overwrites fields through the returned offsets. setEntry ties those offsets together as
 * entry 0, and build returns the bytes. The two dot effects share worldDots, while the tuft and
 * the hanging chain fill a ChainFields inside their particle block.
 */
#include "content/SampleParticleWorld.h"

#include "content/ArcWriter.h"
#include "content/EffectResourceWriters.h"
#include "content/EflWriter.h"
#include "content/SampleEffects.h"
#include "engine/effect/resource/rEffectStrip.h"
#include "engine/effect/unit/rEffectList.h"

namespace content {

namespace {

using PairF = EflWriter::PairF;
constexpr PairF kWorldOne = {1.0f, 0.0f}, kWorldNone = {0.0f, 0.0f};

// Offsets of the blocks that make up one entry, as the writer handed them out. The setters take
// these rather than pointers, and setEntry needs the last four again at the end.
struct WorldEntry {
    uint32_t joint, common, particle, channel, emitter;
};

// One entry on joint 0 at `at`, its particle block added by the caller.
WorldEntry beginWorldEntry(EflWriter& w, const float (&at)[3], uint32_t particle, uint32_t emitterBytes, uint16_t count,
            int32_t seed) {
    // The particle block already exists here, because the callers add it while evaluating the
    // arguments. It therefore comes before the joint block in the order of add calls.
    WorldEntry e;
    e.joint = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, e.joint);
    w.setJointScale(e.joint, 1.0f);
    w.setJoint(e.joint, 0, 0, at, -1, {0, 0, 0, 1});
    e.common = w.addCommonBlock();
    e.particle = particle;
    e.channel = w.addChannelBlock();
    // Zero asks for the writer's default emitter block. The path trail passes kPathEmitterSize
    // instead, since it goes on to write path fields into the block.
    e.emitter = emitterBytes ? w.addBlock(emitterBytes) : w.addEmitterBlock();
    w.setParticleCount(e.common, count);
    // The callers pass different seeds, 72 to 75, so no two of these lists share one.
    w.setSeeds(e.common, 1, {seed});
    w.setGeneratorScale(e.common, kWorldOne);
    w.setEmitterScale(e.common, {kWorldOne, kWorldOne, kWorldOne});
    w.setPassMask(particle, 1);
    w.setU8(particle + 3, 1);   // additive
    w.setAlpha(particle, {255.0f, 0.0f});
    return e;
}

// Gives a sprite block the dot texture, its animation, a colour and one size. The raw offsets 112,
// 304 and 72 are relative to the particle block; the tuft writes its own texture, animation and
// colour at the same three.
void worldDots(EflWriter& w, uint32_t particle, uint32_t colour, float size) {
    w.setPath(particle + 112, kSampleDotTexture);
    w.setPath(particle + 304, kSampleDotAnim);
    w.setU32(particle + 72, colour);
    w.setSize(particle, {size, 0.0f}, kWorldNone, 1.0f);
    w.setPattern(particle, 0x3, 0, 0, {0, 0}, 0.0f);
}

} // namespace

std::vector<uint8_t> sampleSparkFountainList() {
    EflWriter w(1, 1, 60.0f);
    // The start lies 2 above the ground at y 0. With a collision radius of 0.5, a spark has 1.5 of
    // clearance before it first touches.
    const WorldEntry e = beginWorldEntry(w, kSampleSparkFountainAt, w.addSpriteBlock(), 0, 96, 72);
    // Two sparks a frame, thrown up in a narrow cone, falling back.
    w.setEmission(e.common, {2, 0}, {0, 0}, {1, 0}, {0, 0});
    worldDots(w, e.particle, 0xFFFFD070u, 0.05f);
    w.setEmitterAxes(e.emitter, 2, 0);
    // 6.2831855 is a full turn in radians, so the middle angle is free to point the spark to any
    // side of the axis.
    w.setFlight(e.emitter, {{-0.35f, 0.7f}, {0.0f, 6.2831855f}, {-0.35f, 0.7f}}, {1.1f, 0.3f}, {0.04f, 0.0f},
                kWorldNone);
    // Spheres of the sparks' size bounce three times, losing speed, then rest.
    const uint32_t c = w.addCollisionBlock(e.emitter);
    w.setU8(c + 0, 1);
    w.setU8(c + 1, 0x10);
    // The collision radius is the shared constant from the header, separate from the drawn size
    // that worldDots sets, so changing one leaves the other as it was.
    w.setF32(c + 8, kSampleSparkRadius);
    w.setU16(c + 36, 3);
    w.setF32(c + 40, 0.6f);
    w.setEnvelope(e.channel, {0, 0}, {150, 0}, {20, 0});
    // The last argument goes with the emitter fields filled in above: 1 here and for the hanging
    // chain, which call setFlight, 3 for the path emitter and 0 for the tuft, which sets neither.
    w.setEntry(0, e.common, 0, e.particle, 0, e.channel, 1u << 4, e.emitter, 1);
    return w.build();
}

// Writes the four corners in order round the square in the z 0 plane. The first corner is not
// repeated at the end: the closing side comes from the closed flag that samplePathTrailList sets.
std::vector<uint8_t> samplePathTrailStrip() {
    EfsWriter s;
    const float h = kSamplePathTrailHalf;
    std::vector<EfsWriter::Vertex> v;
    const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (const auto& p : corners) v.push_back({{p[0], p[1], 0}, {0, 0, 0, 0}, {0, 0, 1}, {0, 0, 0}});
    s.addPart(v);
    return s.build();
}

std::vector<uint8_t> samplePathTrailList() {
    EflWriter w(1, 1, 60.0f);
    const float at[3] = {0, 0, 0};
    // The count of 16 leaves room over the 12 sprites that one burst emits.
    const WorldEntry e = beginWorldEntry(w, at, w.addSpriteBlock(), EflWriter::kPathEmitterSize, 16, 73);
    // A sprite a frame for 12 frames on the closed square, each travelling
    // 2 a step for 100 frames: a trail of a sixth of the loop going round.
    w.setEmission(e.common, {1, 0}, {0, 0}, {12, 0}, {100, 0});
    worldDots(w, e.particle, 0xFF80C0FFu, 0.04f);
    // The square has sides of 40, so the loop is 160 long. Twelve sprites spaced 2 apart cover 24
    // of it, about a sixth, and 100 steps of 2 go round one and a quarter times.
    w.setPathMotion(e.emitter, {2.0f, 0}, kWorldNone, kWorldNone);
    w.setPathScale(e.emitter, {kWorldOne, kWorldOne, kWorldOne, kWorldOne});
    w.setStripPath(e.emitter, 0x801, 0, 1);   // closed, linear
    // The strip is named by path, so this must stay the path under which addSampleParticleWorld
    // stores it.
    w.setChildStripPath(e.emitter, kSamplePathTrailStrip);
    w.setEnvelope(e.channel, {0, 0}, {100, 0}, {0, 0});
    w.setEntry(0, e.common, 0, e.particle, 0, e.channel, 1u << 4, e.emitter, 3);
    return w.build();
}

std::vector<uint8_t> sampleTuftList() {
    EflWriter w(1, 1, 60.0f);
    // 8 is half of kSampleTuftHeight, so a blade of 16 standing upright reaches from -8 to 8.
    const float at[3] = {0, -8, 0};
    const WorldEntry e = beginWorldEntry(w, at, w.addStrandBlock(), 0, 5, 74);
    // Five blades at once along a line, each a sheet of four strands fanned out about z
    // at random and turning about y: their strands trail the turn.
    w.setEmission(e.common, {5, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setVolume(e.common, 7, {{6.0f, 0.0f}, kWorldNone, {1.0f, 0.0f}});
    w.setPath(e.particle + 112, kSampleCellsTexture);
    w.setPath(e.particle + 304, kSampleCellsAnim);
    w.setU32(e.particle + 72, 0xFFA0FF80u);
    w.setSize(e.particle, kWorldOne, kWorldNone, 1.0f);
    w.setPattern(e.particle, 0x1000, 0, 0, {0, 0}, 0.0f);
    w.setOrientation(e.particle, 2, 4, 6);
    w.setStrandRotation(e.particle, {kWorldNone, kWorldNone, {-0.6f, 1.2f}}, {kWorldNone, {0.02f, 0.03f}, kWorldNone}, true,
                        true, 1.0f);
    EflWriter::StrandFields f;
    f.strands = 4, f.points = 8, f.arcs = 1;
    f.bulge = {1.0f, 0.5f};
    w.setStrands(e.particle, f);
    w.setStrandWidth(e.particle, {2.0f, 1.0f}, kWorldNone);
    EflWriter::ChainFields c;
    c.startAxis = 2, c.settle = 16;
    c.length = {kSampleTuftHeight, 0.0f}, c.strength = {0.3f, 0.0f}, c.damping = {0.85f, 0.0f};
    c.stiffness = {0.4f, 0.0f};
    w.setChainBlock(e.particle + EflWriter::kStrandChain, c);
    w.setEnvelope(e.channel, {0, 0}, {1000, 0}, {0, 0});
    // 17 goes with the strand block, as 0 does with the sprite blocks and 4 with the line block.
    // It has to change together with the add call that made the particle.
    w.setEntry(0, e.common, 0, e.particle, 17, e.channel, 1u << 4, e.emitter, 0);
    return w.build();
}

std::vector<uint8_t> sampleHangingChainList() {
    EflWriter w(1, 1, 60.0f);
    // Starting at y 12, a chain of 24 hanging straight down ends at -12, centred on the origin in
    // height.
    const float at[3] = {-10, 12, 0};
    const WorldEntry e = beginWorldEntry(w, at, w.addLineBlock(), 0, 1, 75);
    // One particle drifting along +x with a chain of colour lines hanging
    // from it: the chain trails the drift and bows.
    w.setEmission(e.common, {1, 0}, {0, 0}, {1, 0}, {0, 0});
    // The 4 here recurs in setLineColours, lineSubBlock and setEntry. They have to agree, or the
    // chain would be written at the place of another kind's sub-block.
    w.setLineKind(e.particle, 4, 3, kSampleHangingChainPoints);
    w.setLineColours(e.particle, 4, 0, {0xFFFFE0A0u, 0}, {0xFFFFE0A0u, 0});
    EflWriter::ChainFields c;
    c.startAxis = 3, c.settle = 30;   // -Y: it hangs
    c.length = {kSampleHangingChainLength, 0.0f}, c.strength = {0.4f, 0.0f}, c.damping = {0.9f, 0.0f};
    c.stiffness = {0.5f, 0.0f};
    w.setChainBlock(e.particle + EflWriter::lineSubBlock(4), c);
    w.setEmitterAxes(e.emitter, 0, 0);
    w.setFlight(e.emitter, {kWorldNone, kWorldNone, kWorldNone}, {0.3f, 0.0f}, kWorldNone, kWorldNone);
    w.setEnvelope(e.channel, {0, 0}, {1000, 0}, {0, 0});
    w.setEntry(0, e.common, 0, e.particle, 4, e.channel, 1u << 4, e.emitter, 1);
    return w.build();
}

// The chain of && stops at the first add that fails: later resources are not even built, and those
// added before it are not taken back.
bool addSampleParticleWorld(ArcWriter& a) {
    return a.add(kSampleSparkFountainList, &rEffectList::DTI, sampleSparkFountainList()) &&
           a.add(kSamplePathTrailStrip, &rEffectStrip::DTI, samplePathTrailStrip()) &&
           a.add(kSamplePathTrailList, &rEffectList::DTI, samplePathTrailList()) &&
           a.add(kSampleTuftList, &rEffectList::DTI, sampleTuftList()) &&
           a.add(kSampleHangingChainList, &rEffectList::DTI, sampleHangingChainList());
}

} // namespace content
