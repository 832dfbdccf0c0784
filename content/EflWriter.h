// Writer of "efl" effect lists, byte for byte as rEffectList reads them: the
// 48-byte header, the entry table and joint offset table at the start of
// the data block, then blocks placed where the caller says (or packed after
// the tables, 16-byte aligned). Setters cover the fields the list itself
// reads; everything else goes in as raw bytes, which is how the particle
// block builders add their parameters. Curve records come from
// EffectCurveWriter.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content {

// (base, range) pairs of the parameter blocks.
struct EflPair16 {
    uint16_t base = 0, range = 0;
};
struct EflPairF {
    float base = 0.0f, range = 0.0f;
};

class EflWriter {
public:
    static constexpr uint32_t kMagic = 0x004C4645;
    static constexpr uint32_t kVersion = 0x20100825;
    static constexpr uint32_t kHeaderSize = 48;
    // Sizes of the blocks the list reads fields of (room for every field).
    static constexpr uint32_t kCommonSize = 256;
    static constexpr uint32_t kParticleSize = 384;
    static constexpr uint32_t kSpriteSize = 0x1A0;   // move type 0 reads up to byte 0x19B
    static constexpr uint32_t kChildSize = 192;
    static constexpr uint32_t kChildSubSize = 176;
    static constexpr uint32_t kCullingSize = 64;
    static constexpr uint32_t kJointSize = 64;
    static constexpr uint32_t kJointFullSize = 112;   // every field of the joint record
    static constexpr uint32_t kPathSize = 64;

    EflWriter(uint16_t entries, uint16_t joints, float baseFps = 60.0f);

    void setBaseFps(float fps) { mBaseFps = fps; }
    // Bits 0-3 unit generator type, 4-7 unit move type, 8-11 joint sharing.
    void setListFlags(uint32_t flags) { mFlags = flags; }
    void setUnitBlocks(uint32_t common, uint32_t child, uint32_t joint);
    void setCullingBlock(uint32_t offset) { mCulling = offset; }
    // Header bytes 24-31, which the list does not read.
    void setReserved(uint32_t a, uint32_t b) { mReserved[0] = a, mReserved[1] = b; }

    // A zeroed block of size bytes at offset at (0: the next free 16-byte
    // boundary after everything placed); its offset.
    uint32_t addBlock(uint32_t size, uint32_t at = 0);
    uint32_t addBlock(const std::vector<uint8_t>& bytes, uint32_t at = 0);
    uint32_t addCommonBlock(uint32_t groupBits = 0xFFFFFFFFu, uint32_t materialBits = 0xFFFFFFFFu);
    uint32_t addParticleBlock() { return addBlock(kParticleSize); }
    uint32_t addSpriteBlock() { return addBlock(kSpriteSize); }
    uint32_t addChildBlock() { return addBlock(kChildSize); }
    uint32_t addJointBlock(uint32_t size = kJointSize) { return addBlock(size); }
    // Joint block fields: word 0 (rotation orders, matrix and scale modes),
    // flag word, local position, joint number, rotation, seed, start wait.
    void setJoint(uint32_t joint, uint32_t word0, uint32_t flags, const float (&pos)[3], int32_t parentJoint,
                  const float (&quat)[4], int32_t seed = 0, uint16_t wait = 0, uint16_t waitRange = 0);
    // The joint's second frame (flag bit 4): a place and turn under the
    // joint `parentJoint` (-1 the effect), where line rows keep their anchors.
    void setJointSecond(uint32_t joint, const float (&pos)[3], int32_t parentJoint, const float (&quat)[4]);
    // Uniform drawn scale (base, range 0) on all three axes.
    void setJointScale(uint32_t joint, float scale);
    uint32_t tableSize() const { return mEntries * 16u + mJoints * 4u; }

    // Entry words: (block offset << 8) | code; block 0 writes the code alone.
    void setEntry(uint32_t entry, uint32_t common, uint32_t joint, uint32_t particle, uint32_t moveType,
                  uint32_t emission = 0, uint32_t generatorKind = 0, uint32_t child = 0, uint32_t childKind = 0);
    void setEntryWord(uint32_t entry, uint32_t word, uint32_t value);
    void setJointOffset(uint32_t joint, uint32_t offset);

    // Raw fields anywhere in the data block (grown as needed).
    void setU8(uint32_t at, uint8_t v);
    void setU16(uint32_t at, uint16_t v);
    void setU32(uint32_t at, uint32_t v);
    void setF32(uint32_t at, float v);
    uint32_t getU32(uint32_t at) const;   // 0 past the data
    void setBytes(uint32_t at, const std::vector<uint8_t>& bytes);
    // A zero-terminated path in a 64-byte field ('/' becomes '\').
    void setPath(uint32_t at, const std::string& path);

    // Common block: the strip, vibration or sound path (field 228, 230 or
    // 232) at a relative offset from the block.
    enum : uint32_t { COMMON_STRIP = 228, COMMON_VIBRATION = 230, COMMON_SOUND = 232 };
    void setCommonPath(uint32_t common, uint32_t field, uint32_t relative, const std::string& path);
    // Particle block: flags, the draw parameters (thousandths, thousandths,
    // float) and the paths at the offsets the move types read.
    void setParticleFlags(uint32_t particle, uint32_t flags) { setU32(particle + 4, flags); }
    void setDrawParams(uint32_t particle, uint16_t p1, uint16_t p2, float p3);
    void setShapeWord(uint32_t particle, uint32_t word) { setU32(particle + 368, word); }
    // Child block: the strip path of kind 3, and a sub-block (at a relative
    // offset) naming up to two child lists.
    void setChildStripPath(uint32_t child, const std::string& path) { setPath(child + 128, path); }
    void setChildLists(uint32_t child, uint32_t relative, const std::string& first, const std::string& second);
    // Culling block: flags, view word, box, sphere radius, squared distance.
    void setCulling(uint32_t culling, uint32_t flags, uint32_t viewWord, const float (&boxMin)[3],
                    const float (&boxMax)[3], float radius, float distanceSq);

    // Particle generator blocks, by field at the offsets the generators read.
    static constexpr uint32_t kChannelSize = 32;
    static constexpr uint32_t kEmitterSize = 128;
    // The collision block also names the bounce and end child lists (paths at 48 and 112).
    static constexpr uint32_t kCollisionSize = kChildSubSize;
    uint32_t addChannelBlock() { return addBlock(kChannelSize); }
    uint32_t addEmitterBlock() { return addBlock(kEmitterSize); }
    // A curve record placed after everything so far; its u16 offset from
    // block goes in at block + field. The record's offset in the data.
    uint32_t attachCurve(uint32_t block, uint32_t field, const std::vector<uint8_t>& curve);
    using Pair16 = EflPair16;
    using PairF = EflPairF;
    // Common block.
    void setGeneratorMode(uint32_t common, uint32_t modeFlags) { setU32(common + 0x08, modeFlags); }
    void setParticleCount(uint32_t common, uint16_t count) { setU16(common + 0x0C, count); }
    // The seed count byte and up to eight seeds (a count above 8 as given).
    void setSeeds(uint32_t common, uint8_t count, const std::vector<int32_t>& seeds);
    void setDrawByte(uint32_t common, uint8_t v) { setU8(common + 0x30, v); }
    void setGeneratorScale(uint32_t common, PairF s);
    void setEmission(uint32_t common, Pair16 perFrame, Pair16 repeat, Pair16 burst, Pair16 pause,
                     float burstStep = 0.0f, float pauseStep = 0.0f);
    void setRestartWait(uint32_t common, Pair16 wait);
    void setVolume(uint32_t common, uint8_t kind, const PairF (&xyz)[3], uint16_t division = 0);
    void setDirectionMode(uint32_t common, uint8_t mode) { setU8(common + 0xA9, mode); }
    void setPlacementFlags(uint32_t common, uint8_t flags) { setU8(common + 0xAA, flags); }
    void setInheritMode(uint32_t common, uint8_t mode) { setU8(common + 0xAB, mode); }
    void setDirectionWeight(uint32_t common, PairF w);
    void setEmitterScale(uint32_t common, const PairF (&xyz)[3]);
    // Particle block.
    void setPassMask(uint32_t particle, uint8_t mask) { setU8(particle + 0x00, mask); }
    void setDrawMode(uint32_t particle, uint8_t mode) { setU8(particle + 0x01, mode); }
    void setBlockFlags(uint32_t particle, uint16_t flags) { setU16(particle + 0x02, flags); }
    void setOptionWord(uint32_t particle, uint32_t v) { setU32(particle + 0x08, v); }
    void setRandomByte(uint32_t particle, uint8_t base, uint8_t range);
    // Word 0x18: colour filter kind, GPU context kind, light bits, unit release.
    void setParticleKinds(uint32_t particle, uint8_t filter, uint8_t gpu, uint8_t light = 0, bool release = false);
    void setAlpha(uint32_t particle, PairF alpha);
    // Move types 5 and 21: synchro mode (word 0x18 bit 16), a unit a particle.
    void setSynchroMode(uint32_t particle, bool on);
    // Move type 9, screen filters: the kind (0 blur, 1 colour correction, 2
    // god rays), the request word, and the screen-edge fade's width (pixels)
    // and minimum.
    void setFilterKind(uint32_t particle, uint8_t kind, uint16_t requestWord = 0);
    void setFilterEdgeFade(uint32_t particle, uint16_t width, float minimum);
    // Kind 0: blur type, sample count, fade base, values A and B; for blur
    // types 0 and 3 the screen point and its vertical and horizontal fades
    // (start, end).
    void setBlurFilter(uint32_t particle, uint8_t type, uint8_t samples, uint8_t fadeBase, float valueA, float valueB);
    void setBlurScreen(uint32_t particle, float x, float y, const float (&vertical)[2], const float (&horizontal)[2]);
    // Kind 1: the correction type, the blend byte (0 none) and the gamma the fade leads to.
    void setColorCorrection(uint32_t particle, uint8_t type, uint8_t blend, const float (&gamma)[3]);
    // Kind 2: the mode bytes (form, flags, extra), the five values, the
    // intensity, value D, and the source's distance and direction.
    void setGodRays(uint32_t particle, uint8_t form, uint8_t flags, uint8_t extra, const float (&values)[5],
                    float intensity, float valueD, float distance, const float (&direction)[3]);
    // Move type 10, lights: the form (1 spot, else point) and the two shadow groups.
    void setLightForm(uint32_t particle, uint8_t form);
    void setLightShadowGroups(uint32_t particle, float first, float second);
    // Move type 21 in synchro mode, light shafts: near and far (x the
    // particle's size) and the field of view.
    void setLightShaft(uint32_t particle, float nearFactor, float farFactor, float fov);
    void setRamp(uint32_t particle, float start, float range, float rate);
    void setColorPoint(uint32_t particle, uint8_t pattern, uint8_t mixMode, uint32_t first, uint32_t second);
    // Size (base, range), its speed and the speed factor.
    void setSize(uint32_t particle, PairF size, PairF speed, float factor);
    // Texture pattern: flags, pattern index and start frame (base, range),
    // step, the largest frame a frame curve gives, and whether the pattern
    // curve (attached at field 68) gives the step.
    void setPattern(uint32_t particle, uint16_t flags, uint8_t indexBase, uint8_t indexRange, Pair16 start,
                    float step, float largest = 0.0f, bool curveGivesStep = false);
    // Move type 0: angle, angle speed, its factor and random sign; shape value and its speed.
    void setSpriteAngle(uint32_t particle, PairF angle, PairF speed, float factor, bool randomSign);
    void setShapeValue(uint32_t particle, PairF value, PairF speed);
    // Move type 2 blocks reach byte 0x1EF (the billboard's corner scales).
    // Move types 1, 3, 4 and 12-14: the line kind word (kind, point count,
    // gradient bound and mode, the kind's variant), subdivisions, colour B,
    // widths and the kind's sub-block, which starts at lineSubBlock.
    static constexpr uint32_t kLineSize = 0x270;   // move type 1's sub-block at 432 with its widest kind (192 bytes)
    uint32_t addLineBlock() { return addBlock(kLineSize); }
    static uint32_t lineSubBlock(uint32_t moveType);
    void setLineKind(uint32_t particle, uint32_t moveType, uint8_t kind, uint8_t points, uint8_t gradientBound = 0,
                     uint8_t gradientMode = 0, uint8_t variant = 0);
    void setLineTaper(uint32_t particle, uint8_t bound, uint8_t mode);
    void setLineSubdivision(uint32_t particle, uint32_t moveType, uint8_t s);
    void setLineColours(uint32_t particle, uint32_t moveType, uint8_t mixMode, const uint32_t (&a)[2],
                        const uint32_t (&b)[2]);
    void setLineWidths(uint32_t particle, PairF width, PairF widthSpeed, PairF end, PairF endSpeed);
    // A (base, range) pair at byte `at` of the kind's sub-block.
    void setLinePair(uint32_t particle, uint32_t moveType, uint32_t at, PairF v);
    // The axis code, rotation order and direction axis code (6: none) that
    // turn a point shape (kind 1) or a line (kinds 4 and 6).
    void setLineAxes(uint32_t particle, uint32_t moveType, uint8_t kind, uint8_t axisCode, uint8_t order,
                     uint8_t directionAxis);
    // Line kind 5 (and the rows of move types 12-14 that read it): the
    // anchor, a point `x` along the emitter's x axis (variant 0 keeps it at
    // byte 160 of the sub-block, the others at 0).
    void setLineAnchor(uint32_t particle, uint32_t moveType, uint8_t variant, float x);
    // Variants 1 and 2, arcs: the bend along an axis code (turned by the
    // generator's matrix), a sine arch or two Hermite halves, the amount
    // (x the scale, or x the ends' distance when relative).
    void setLineArc(uint32_t particle, uint32_t moveType, uint8_t bendAxis, bool sine, PairF amount,
                    bool relative = false);
    // Variant 2, jittered arcs: the jitter's amplitude (x, y across the
    // arc, z along it) and the frames between renewals.
    void setLineJitter(uint32_t particle, uint32_t moveType, const float (&amplitude)[3], Pair16 every);
    // Variant 0, ropes: the force along an axis code at both ends, the
    // length, force scale k, damping h, stiffness s and the warm-up steps.
    void setLineRope(uint32_t particle, uint32_t moveType, uint8_t forceAxis, PairF length, float k, float h, float s,
                     uint16_t warmUp);
    // Variant 0: after `frames` steps one end's direction freezes, and a
    // rope loses that end's pin: the particle end (start) or the anchor end.
    void setLineRelease(uint32_t particle, uint32_t moveType, Pair16 frames, bool particleEnd);

    // Move type 15, trails: the point count, second-colour switch, the
    // strip's band count and sub-type parameter (its segment divisions); the trail constant, the freeze
    // interval (base, range, in steps; 0 never), the segment length and its
    // speed; the rotation that turns the segment axis (z) with its speed,
    // spin on, random sign and factor (colours through setLineColours).
    static constexpr uint32_t kTrailSize = 480;
    // Move type 19, sprite chains: the line kind word through setLineKind
    // (kind, count, knee as the gradient bound, fade mode as the mode), the
    // kind's sub-block at 448, colours through setLineColours, angle and
    // shape value through setSpriteAngle and setShapeValue; the sprites
    // added between neighbouring points.
    static constexpr uint32_t kChainSize = 448 + 192;
    uint32_t addChainBlock() { return addBlock(kChainSize); }
    void setChainBetween(uint32_t particle, uint8_t between);
    uint32_t addTrailBlock() { return addBlock(kTrailSize); }
    void setTrailShape(uint32_t particle, uint8_t points, uint8_t colourB, uint8_t parameter, uint8_t bands = 0);
    void setTrail(uint32_t particle, float constant, Pair16 interval, PairF length, PairF lengthSpeed);
    void setTrailRotation(uint32_t particle, const PairF (&angles)[3], const PairF (&speed)[3], bool spinOn,
                          bool randomSign, float factor);

    // Move type 6, shapes: blocks reach byte 607. The shape word at 368
    // (sub-type 0-5, ring axis code, rotation order and direction axis,
    // the row fade mode at 370, the billboard axis mode and the view-fade
    // mode), the options at 372 (the row fade bound, camera basis first),
    // the projected byte at 376, colour B's pair at 380, the grid at 388,
    // the four parameters at 500 and 532, the view-fade angles and ease at
    // 564; axis scale, rotation and damping as the oriented blocks keep them.
    static constexpr uint32_t kShapeSize = 608;
    uint32_t addShapeBlock() { return addBlock(kShapeSize); }
    struct ShapeWord {
        uint8_t subtype = 0, ringAxis = 2, rotationOrder = 4, directionAxis = 6;
        uint8_t fadeMode = 0;     // 0: colour A everywhere
        uint16_t fadeBound = 0;
        uint8_t axisMode = 0;     // billboard axis mode, 0 none
        uint8_t viewFade = 0;     // bits 28-31 of the word
        bool cameraFirst = false;
        uint8_t projected = 0;
    };
    struct ShapeGrid {
        uint16_t n = 8, spanU = 0, s0 = 0, s1 = 7, m = 1, spanV = 0, r0 = 0, r1 = 0;
    };
    void setShape(uint32_t particle, const ShapeWord& w);
    void setShapeGrid(uint32_t particle, const ShapeGrid& g);
    void setShapeColours(uint32_t particle, uint8_t mixMode, const uint32_t (&a)[2], const uint32_t (&b)[2]);
    void setShapeParameters(uint32_t particle, const PairF (&value)[4], const PairF (&speed)[4]);
    void setShapeAxisScale(uint32_t particle, const PairF (&scale)[3], const PairF (&speed)[3]);
    void setShapeRotation(uint32_t particle, const PairF (&angles)[3], const PairF (&speed)[3], bool spinOn,
                          bool randomSign, float damping);
    void setShapeViewFade(uint32_t particle, float fullAngle, float zeroAngle, float easeA, float easeB);

    static constexpr uint32_t kOrientedSize = 0x1F0;
    uint32_t addOrientedBlock();
    // The orientation nibbles of the word at 416: plane (axis) code,
    // rotation order and the axis turned to the flight direction (6: none).
    void setOrientation(uint32_t particle, uint8_t axisCode, uint8_t rotationOrder, uint8_t directionAxis);
    // Start angles and their speed (radians, x y z), spin on and random
    // sign, and the speed's damping per frame.
    void setRotation(uint32_t particle, const PairF (&angles)[3], const PairF (&speed)[3], bool spinOn,
                     bool randomSign, float damping);
    // Extent A (half width) and B (half length) with their speeds.
    void setExtents(uint32_t particle, PairF a, PairF b, PairF aSpeed, PairF bSpeed);
    // Billboard draw word: axis lock 0-15, pivot mode 0-15, subdivisions
    // 0-15, camera first; the subdivision distance, the pivot in texels and
    // the corner scales.
    void setBillboard(uint32_t particle, uint8_t lock, uint8_t pivot, uint8_t subdivisions, bool cameraFirst,
                      uint32_t subdivisionDistance, uint32_t pivotX = 0, uint32_t pivotY = 0,
                      const float (&corners)[4] = {1.0f, 1.0f, 1.0f, 1.0f});
    // Move types 18 and 23: the oriented block grown to byte 0x21F; the
    // adhesion flags at 496 (bit 8 every particle moving), the axis scale
    // x y z (base, range) at 496 and its speed at 520 (the curve at 444).
    static constexpr uint32_t kAxisScaledSize = 0x220;
    uint32_t addAxisScaledBlock() { return addBlock(kAxisScaledSize); }
    void setAdhesionFlags(uint32_t particle, uint32_t flags) { setU32(particle + 496, flags); }
    // Move type 18's projection: mode byte 496 (0 one box, else one decal
    // per surface), the offset at 504 and the depth at 508.
    void setAdhesionProjection(uint32_t particle, uint8_t mode, float offset, float depth) {
        setU8(particle + 496, mode);
        setF32(particle + 504, offset);
        setF32(particle + 508, depth);
    }
    // Move type 24: the unit kind (0 point, 1 direction, 2 line), the line's
    // point count and the wind group.
    void setGrassWindForm(uint32_t particle, uint8_t kind, uint8_t points, uint32_t group) {
        setU8(particle + 128, kind);
        setU8(particle + 129, points);
        setU32(particle + 132, group);
    }
    void setParticleAxisScale(uint32_t particle, const PairF (&scale)[3], const PairF (&speed)[3]);
    // Move type 7 blocks end with n colour records of 32 bytes at 288.
    uint32_t addMultiColorBlock(uint32_t colours) { return addBlock(288 + 32 * colours); }
    // The texture value, the colour list (its count at 64, colour i at
    // 292 + 32 i), the rotation order and axis code of the direction and
    // its three angles (base, range).
    void setMultiColor(uint32_t particle, uint8_t pattern, const std::vector<uint32_t>& colours,
                       uint8_t rotationOrder, uint8_t axisCode, const PairF (&angles)[3]);
    // The flare of a move type 7 block: the edge fade width in pixels, the
    // four occlusion parameters, the fade record's flags at 112 (the record
    // reaches byte 159), and element i at 288 + 32 i over colour record i
    // (its colour, bytes 4-7, is what setMultiColor wrote).
    struct FlareElement {
        uint8_t pattern = 0, entry = 0;
        uint16_t uvFlags = 0;   // bit 8 mirror u, bit 9 mirror v, bit 12 turn
        uint16_t pivotX = 0, pivotY = 0;
        uint8_t tag = 0;
        float size = 1.0f, along = 0.0f, rotation = 0.0f, rotationPerUnit = 0.0f;
    };
    void setFlare(uint32_t particle, uint16_t edgeWidth, const float (&occlusion)[4], uint32_t fadeFlags = 0);
    void setFlareElement(uint32_t particle, uint32_t i, const FlareElement& e);
    // Move type 20 blocks reach byte 0x1BF: roll angle, width and height,
    // each (base, range) with a speed (base, range); the width and height
    // scales, the angle speed's factor per frame and its random sign. The
    // curves of angle, width and height attach at 436, 440 and 444.
    static constexpr uint32_t kRectSize = 0x1C0;
    uint32_t addRectBlock() { return addBlock(kRectSize); }
    void setRect(uint32_t particle, PairF angle, PairF angleSpeed, PairF width, PairF widthSpeed, PairF height,
                 PairF heightSpeed, float widthScale, float heightScale, float angleFactor, bool randomSign);
    // Move type 21 blocks reach byte 0x1CB: the rotation and its speed at
    // 368 and 392 with the orientation nibbles of 416 (setOrientation), spin
    // on and random sign in bits 16 and 17, the factor at 420 (the curve at
    // 424); the sprite row: count at 428, start and end distance, start and
    // end size, end alpha factor and the ease's two values from 432.
    static constexpr uint32_t kDirectedSize = 0x1D0;
    uint32_t addDirectedBlock();
    void setDirectedRotation(uint32_t particle, const PairF (&angles)[3], const PairF (&speed)[3], bool spinOn,
                             bool randomSign, float factor);
    void setSpriteTrail(uint32_t particle, uint8_t count, float startDistance, float endDistance, float startSize,
                        float endSize, float endAlpha, float easeA, float easeB);
    // Move type 5 blocks reach byte 0x13B (the UV layer count); the model
    // path lies at 80.
    static constexpr uint32_t kModelPrimitiveSize = 0x140;
    uint32_t addModelPrimitiveBlock() { return addBlock(kModelPrimitiveSize); }
    void setModelPath(uint32_t particle, const std::string& path) { setPath(particle + 80, path); }
    // The primitive frame: start (base, range; 10 bits each), the step, the
    // animation bits (1 animate, 2 loop, 4 reverse, 8 the particle ends at
    // the end) and the largest frame a frame curve gives.
    void setPrimitiveFrames(uint32_t particle, Pair16 start, float step, uint8_t animation, float largest = 0.0f);
    // Axis scale x y z (base, range) and their speeds.
    void setAxisScale(uint32_t particle, const PairF (&scale)[3], const PairF (&speed)[3]);
    // Start angles and their speed, spin on and random sign, and the damping.
    void setModelRotation(uint32_t particle, const PairF (&angles)[3], const PairF (&speed)[3], bool spinOn,
                          bool randomSign, float damping);
    // The draw: the value handed to the model draw, the axis lock 0-15 with
    // the camera basis first, and the offset toward the camera (when on).
    void setModelDraw(uint32_t particle, float value, uint8_t axisLock, bool cameraFirst, bool cameraOffset,
                      float offset);
    // The UV scroll block and the layer list (count 0-15).
    void setModelUvLayers(uint32_t particle, uint32_t uvBlock, uint32_t layerList, uint32_t count);
    // The UV scroll block of move type 2 (offset from the particle block).
    void setOrientedUvScroll(uint32_t particle, uint32_t uvBlock) { setU32(particle + 424, uvBlock); }
    // A UV scroll block at at: U, V, U speed, V speed; the curve references
    // and speed-curve words stay as set apart.
    void setUvScroll(uint32_t at, PairF u, PairF v, PairF uSpeed, PairF vSpeed);
    // Common block: own culling bounds (mode bits 24-26 pick the tests),
    // the vibration and the sound effect a generator starts.
    void setCullBounds(uint32_t common, const float (&boxMin)[3], const float (&boxMax)[3], float radius,
                       float distanceSq);
    void setVibration(uint32_t common, uint8_t kind, uint8_t byte0, uint8_t byte1, uint32_t word, uint16_t number,
                      bool stopAtEnd);
    void setSound(uint32_t common, uint16_t number, uint16_t flags);
    // Particle block: depth offset, fixed sort key and the fog block (its
    // 28 bytes placed after everything so far).
    void setSortKey(uint32_t particle, float depthOffset, uint16_t key) {
        setF32(particle + 0x10, depthOffset);
        setU16(particle + 0x14, key);
    }
    uint32_t attachFog(uint32_t particle, const uint32_t (&words)[7]);
    // Node (move type 25) particle blocks reach byte 0x1F5.
    static constexpr uint32_t kNodeSize = 0x200;
    uint32_t addNodeBlock() { return addBlock(kNodeSize); }
    // Curve 0 position, 1 position spread, 2 colour (0-255), 3 size and roll.
    void setNodeCurve(uint32_t particle, uint32_t curve, const float (&points)[4][4]);
    void setNodeCycle(uint32_t particle, uint16_t repeat, uint16_t length, uint8_t curveKind);
    void setNodeLook(uint32_t particle, uint8_t drawByte, uint16_t flags, uint8_t pattern, uint16_t frame,
                     PairF rotation);
    // Value-channel block of kinds 1, 2, 5, 6.
    void setEnvelope(uint32_t channel, Pair16 fadeIn, Pair16 hold, Pair16 fadeOut, bool holdFlag = false,
                     uint16_t repeats = 0, Pair16 delay = Pair16{0, 0});
    // Emitter block.
    void setEmitterFlags(uint32_t emitter, uint32_t flags) { setU32(emitter + 0, flags); }
    void setForce(uint32_t emitter, uint8_t kind, PairF strength);
    void setEmitterAxes(uint32_t emitter, uint8_t axisCode, uint8_t order) {
        setU8(emitter + 5, uint8_t((axisCode & 0xF) | (order & 0xF) << 4));
    }
    void setFlight(uint32_t emitter, const PairF (&angles)[3], PairF speed, PairF gravity, PairF accel,
                   Pair16 follow = Pair16{0, 0});
    // A collision block after the emitter block, its offset at byte 6.
    uint32_t addCollisionBlock(uint32_t emitter);
    // Path shapes 3-6: the emitter block is kPathEmitterSize bytes. The
    // motion (speed, acceleration, start distance), the path end word with
    // the frames on the path, and the work record's scale (x, y, z, common).
    static constexpr uint32_t kPathEmitterSize = 256;
    uint32_t addPathEmitterBlock() { return addBlock(kPathEmitterSize); }
    void setPathMotion(uint32_t emitter, PairF speed, PairF accel, PairF start, PairF gravity = PairF{0, 0});
    void setPathEnd(uint32_t emitter, uint32_t endWord, Pair16 frames);
    void setPathScale(uint32_t emitter, const PairF (&scale)[4]);
    // Shape 3: the path word (type, closed 0x800, parent model 0x4000), the
    // strip part, subdivisions, the index steps and their ease curve.
    void setStripPath(uint32_t emitter, uint32_t word, uint16_t part, uint32_t subdivisions, Pair16 steps = Pair16{0, 0},
                      float easeA = 1.0f / 3.0f, float easeB = 2.0f / 3.0f);
    // Shape 6: the axis length (times the common factor).
    void setAxisLength(uint32_t emitter, float length) { setF32(emitter + 120, length); }
    // Shapes 8 and 11: plane angles, spins and their damping, amplitude,
    // phase, their rates and damping, and the swing flags.
    struct SwingFields {
        PairF plane[3], spin[3];
        float spinDamping[3] = {1.0f, 1.0f, 1.0f};
        PairF amplitude, amplitudeRate;
        float amplitudeDamping = 1.0f;
        uint32_t flags = 0;
        PairF phase, phaseRate;
        float phaseDamping = 1.0f;
    };
    void setSwing(uint32_t emitter, const SwingFields& f);

    // Chains: the parameter block (at the start of line kind 3's sub-block,
    // at byte 128 of a kind-4 emitter block): chain flags, the start and
    // end axis codes and rotation orders, the settle passes, the (base,
    // range) pairs, the spring's stretch factor and shrink, the speed's
    // decay. Curves attach at the block's fields 132 (length), 134 (bias),
    // 136 (start angles) and 140 (end angles), counted from the particle or
    // emitter block.
    struct ChainFields {
        uint32_t flags = 0;   // 1/2 scaled only, 4/8 emission direction, 0x10 weighted, 0x20 aligned end, 0x40 spring
        uint8_t startAxis = 3, startOrder = 0, endAxis = 0, endOrder = 0;
        uint16_t settle = 0;
        PairF length, lengthSpeed, bias, strength, damping, stiffness;
        PairF startAngles[3], endAngles[3];
        PairF weight, taper;
        float stretch = 1.0f, shrink = 0.0f, decay = 1.0f;
    };
    static constexpr uint32_t kChainBlockSize = 144;
    void setChainBlock(uint32_t at, const ChainFields& f);
    // Emitter kind 4 (shape 4 reads the same block): the point count at 120
    // and the chain block at 128; the block reaches byte 271.
    static constexpr uint32_t kChainEmitterSize = 272;
    uint32_t addChainEmitterBlock() { return addBlock(kChainEmitterSize); }
    void setChainSource(uint32_t emitter, uint8_t points, const ChainFields& f) {
        setU8(emitter + 120, points);
        setChainBlock(emitter + 128, f);
    }

    // Move type 17 blocks reach byte 639: the rotation at 368 and 392 with
    // the orientation nibbles of 416 (setOrientation; its plane code lays
    // the root line out), spin on and random sign in bits 12 and 13, the
    // spin factor at 428 (the curve at 472); the strand set; the width at
    // 480 and its speed at 488 (the curve at 476); the chain block at 496
    // (setChainBlock; curves at 628, 630, 632 and 636).
    static constexpr uint32_t kStrandSize = 640;
    static constexpr uint32_t kStrandChain = 496;
    uint32_t addStrandBlock();
    void setStrandRotation(uint32_t particle, const PairF (&angles)[3], const PairF (&speed)[3], bool spinOn,
                           bool randomSign, float factor);
    // S strands of n points, the profile depth, the wave flags (1 strand, 2
    // point), the arc count; the wave starts and phase steps (base,
    // amplitude) of each wave and the bulge factor.
    struct StrandFields {
        uint8_t strands = 1, points = 2, flags = 0, arcs = 0;
        float depth = 0.0f;
        PairF strandStart, strandPhase, pointStart, pointPhase, bulge;
    };
    void setStrands(uint32_t particle, const StrandFields& f);
    void setStrandWidth(uint32_t particle, PairF width, PairF speed);

    uint32_t dataSize() const { return uint32_t(mData.size()); }
    const std::vector<uint8_t>& data() const { return mData; }
    std::vector<uint8_t> build() const;

private:
    void grow(uint64_t end);
    // Three base/range pairs at at and their three speed pairs right after.
    void setTriplePairs(uint32_t at, const PairF (&value)[3], const PairF (&speed)[3]);

    uint16_t mEntries, mJoints;
    float mBaseFps;
    uint32_t mFlags = 0x100;
    uint32_t mReserved[2] = {};
    uint32_t mUnitCommon = 0, mUnitChild = 0, mUnitJoint = 0, mCulling = 0;
    std::vector<uint8_t> mData;
};

// One curve record of a parameter block: the header (key count 0-7, angle
// keys 8, time base 24-26, interpolation kind 27-29, loop 30, birth only
// 31) and the keys of one evaluator's layout.
class EffectCurveWriter {
public:
    explicit EffectCurveWriter(uint32_t kind, bool loop = false, uint32_t timeBase = 0);
    EffectCurveWriter& setBirthOnly(bool on = true);
    EffectCurveWriter& setAngleKeys(bool on = true);
    EffectCurveWriter& setRawHeader(uint32_t header);   // replaces the header as built

    EffectCurveWriter& intKey(uint32_t time, uint16_t base, uint16_t range);
    EffectCurveWriter& floatKey(uint32_t time, float base, float range);
    EffectCurveWriter& colorKey(uint32_t time, uint32_t a, uint32_t b);
    EffectCurveWriter& vector2Key(uint32_t time, const float (&base)[2], const float (&range)[2]);
    EffectCurveWriter& vector3Key(uint32_t time, const float (&base)[3], const float (&range)[3]);
    EffectCurveWriter& angleKey(uint32_t time, const int32_t (&base)[3], const uint32_t (&range)[3]);

    uint32_t header() const;
    uint32_t keyCount() const { return mKeys; }
    std::vector<uint8_t> build() const;

private:
    void put32(uint32_t v);
    uint32_t mKind, mTimeBase;
    bool mLoop, mBirthOnly = false, mAngles = false;
    bool mRaw = false;
    uint32_t mRawHeader = 0;
    uint32_t mKeys = 0;
    std::vector<uint8_t> mBody;
};

} // namespace content
