// The one-shot and looping particle generators an effect builds per list
// entry: the bound parameter blocks, the pool of particle records with its
// live and free lists, the frame step with its dispatch, the emission state
// machines, and the birth and move routines built so far.
#pragma once
#include "engine/effect/particle/ParticleRecords.h"
#include "engine/effect/particle/cParticleManager.h"

#include <cstddef>
#include <cstdint>

class rEffectAnim;
struct ParticleChain;
class rModel;
class rTexture;
struct ParticleDrawFrame;
struct BillboardDrawParams;
struct ParticleVertex;
struct PatternCells;
struct RibbonPoint;
struct PatternRecord;
struct TetherRecord;
struct LineShapeRecord;
struct DirectedLineRecord;
struct OrientedObjectRecord;
struct PathEmitterRecord;
struct SwingEmitterRecord;
class uModel;
class uLight;
class uSynchroLightShaft;
class uSynchroModel;
struct cSynchroCulling;
struct cSynchroLink;
class uSynchroAdhesion;
struct SpotLightRecord;

// The rotation of rows 0-2 by the trace method (rows left unnormalised
// when a scale was too small to divide by).
quaternion traceQuaternion(const matrix44& rows);
// The decal's up axis of an axis code: +Z for codes 0-3, +Y for 4-6, else 0.
void getAxisUpVector(vector3& out, uint32_t code);
// The unit rotation taking unit a onto unit n; a half turn about an axis
// square to a when they are opposite.
quaternion shortestArc(const vector3& a, const vector3& n);

// Emitter record bytes of an emitter kind; whether a shape has its routines.
uint32_t getEmitterRecordSize(uint32_t kind);
bool isEmitterShapeBuilt(uint32_t shape);

class cParticleGenerator : public cParticleManager {
    KX_DECLARE_CLASS(cParticleGenerator, cParticleManager)
public:
    cParticleGenerator() = default;
    ~cParticleGenerator() override;

    bool bindEntry(uEffect* effect, uint32_t entry, uint32_t serial) override;
    bool setParticleBuffer(void* memory) override;
    void setupParameters() override;
    void resetSequence() override;
    void restart() override;
    void finish(bool force) override;
    void updateFromEffect(float fraction) override;
    uint32_t getParticleCount() const override { return mCount; }
    uint32_t getActiveParticleCount() const override { return mMoveCount; }
    bool allocateBuffers() override;
    void prepareFrame() override;
    void translate(const vector3& offset) override;
    bool step() override;
    void refreshWithoutStep() override;
    void updateAfterSteps() override;
    void draw(cDraw* context, void* workArea) override;

    // Pool.
    ParticleHeader* allocParticle(uint32_t serial);
    ParticleHeader* freeParticle(ParticleHeader* p);
    void releaseFreeOrder();
    static void releaseDrivenUnit(ParticleHeader* p);
    static ParticleHeader* findNextActiveParticle(const ParticleHeader* p, uint32_t mask);
    ParticleHeader* getParticle(uint32_t index) const {
        return reinterpret_cast<ParticleHeader*>(mpBuffer + size_t(index) * mStride);
    }
    void* getEmitterRecord(const ParticleHeader* p) const {
        return mpBuffer + mEmitterOffset + size_t(p->mIndex) * mEmitterStride;
    }
    void* getChannelRecord(const ParticleHeader* p) const {
        return mpBuffer + mChannelOffset + size_t(p->mIndex) * mChannelStride;
    }
    uint32_t getLodMode() const { return mDrawConfig >> 28; }

    // Set-up.
    void chooseDrawType(bool secondForm);
    // The distance LOD level of the view (0 for LOD types past 5).
    uint32_t getLodLevel(const cDraw* context) const;
    bool bindEmitterBlock(uint32_t emitterKind);

    // Emission (one-shot machine).
    virtual uint32_t getEmitCount();
    uint32_t restartWait();
    bool birthParticle(ParticleHeader* p, float fraction);
    bool endStep();
    void moveParticles();
    void updatePostMoveRecords();

    // Placement.
    bool initBirth(ParticleHeader* p, ParticleEmitterRecord* e, ParticleBirthInfo* info, float fraction);
    vector4 getVolumePosition(uint32_t birthNumber, uint32_t kind, uint32_t division, const float* numbers);
    vector4 getCurveVolumePosition(uint32_t birthNumber);
    vector4 getBirthDirection(const vector4& local) const;
    bool castBirthPosition(vector4& worldPos, vector4& local, vector4& direction, bool hasDirection);
    // Strip placement: the selections fill the birth info; the evaluators
    // return true for a skinned (world-space) result.
    bool selectStripPoint(ParticleBirthInfo* info, uint32_t birthNumber);
    bool selectStripSegment(ParticleBirthInfo* info, uint32_t birthNumber);
    bool selectStripTriangle(ParticleBirthInfo* info, uint32_t birthNumber);
    bool evalStripPosition(const ParticleBirthInfo* info, vector4& pos, vector4& normal, bool& placed);

    // Emitter shapes.
    void initEmitterRecord(ParticleEmitterRecord* e);
    // By the generator's shape; a shape without its routine keeps the
    // particle as withoutRoutine says.
    void placeByShape(ParticleHeader* p, ParticleEmitterRecord* e, const ParticleBirthInfo* info);
    bool advanceByShape(ParticleHeader* p, ParticleEmitterRecord* e, bool withoutRoutine);
    void placeAttached(ParticleHeader* p, ParticleEmitterRecord* e, const ParticleBirthInfo* info);
    bool advanceAttached(ParticleHeader* p, ParticleEmitterRecord* e, uint32_t hold);
    void placeByEffect(ParticleHeader* p, ParticleEmitterRecord* e, const ParticleBirthInfo* info);
    bool advanceByEffect(ParticleHeader* p, ParticleEmitterRecord* e, uint32_t hold);
    void placeFlight(ParticleHeader* p, ParticleEmitterRecord* e, uint32_t shape);
    bool advanceFlight(ParticleHeader* p, ParticleEmitterRecord* e, uint32_t shape);
    vector4 computeEmitDirection(const vector3& angles, const vector4& birthDirection, uint32_t flags);
    vector4 getJointMoveDelta() const;
    // The collision response of one frame's motion m from p0 to p1 (p1 and
    // the velocity v in/out); result flags the caller adds to the particle's.
    uint32_t collideParticle(ParticleEmitterRecord* e, const vector4& p0, const vector4& m, vector4& p1, vector4& v);

    // Paths of shapes 3 and 6 (ParticlePath.cpp): the emitter work record,
    // the path-length table over the path strip's part, distances and
    // positions along the path, leaving it, and the source upkeep.
    // Bytes of the emitter work record (a table past any allocation is refused).
    uint64_t getEmitterWorkSize() const;
    void fillEmitterWork();
    uint32_t getPathPointCount() const;
    uint32_t getPathLengthCount() const;
    float* getPathLengthTable() const;
    vector4* getPathPointBuffer() const;
    // The parent model a following path is evaluated on; null for a fixed path.
    uModel* getPathModel() const;
    void updatePathLengths(bool first);
    void updateEmitterSource(bool hold);
    float getPathLength() const;
    static float getPathLength(const float* table, uint32_t subdivisions, uint32_t points, bool closed);
    void advancePathDistance(PathEmitterRecord* r, uint32_t copy);
    vector4 rotateByPathAngles(const vector4& v, const vector4& angles) const;
    // The joint matrix on a local point scaled by the joint's scale.
    vector4 placeAtJoint(const vector4& local) const;
    vector4 placeOnStrip(const PathEmitterRecord* r, const vector4& offset);
    // 0x400 at an open path's end (the axis's ends), else 0.
    uint32_t getStripPathPosition(PathEmitterRecord* r, vector4& out, uint32_t copy);
    uint32_t getAxisPosition(PathEmitterRecord* r, vector4& out, uint32_t copy);
    uint32_t getPathPosition(PathEmitterRecord* r, vector4& out, uint32_t copy, bool previous = false);
    uint32_t getOffsetPosition(PathEmitterRecord* r, const vector4& offset, vector4& out);
    uint32_t evalPathOffset(const PathEmitterRecord* r, uint32_t time, vector4& out) const;
    void placeWithOffset(ParticleHeader* p, ParticleEmitterRecord* e, const ParticleBirthInfo* info);
    uint32_t getCurveTimeBefore(const void* curve, const ParticleHeader* p) const;
    bool evalPathAngles(PathEmitterRecord* r, uint32_t time, vector4& out) const;
    void initPathAngles(ParticleHeader* p, PathEmitterRecord* r);
    void initPathFrames(ParticleHeader* p, PathEmitterRecord* r);
    void initPathSpeed(ParticleHeader* p, PathEmitterRecord* r);
    static void copyPathBirth(PathEmitterRecord* r, const ParticleBirthInfo* info);
    void placeOnPath(ParticleHeader* p, ParticleEmitterRecord* e, const ParticleBirthInfo* info);
    bool advanceOnPath(ParticleHeader* p, ParticleEmitterRecord* e, uint32_t hold);
    void leavePath(ParticleHeader* p, ParticleEmitterRecord* e, const vector4& motion);
    void holdFreeParticle(ParticleHeader* p, ParticleEmitterRecord* e);
    // Chains (ParticleChainGen.cpp): birth and step of a chain record with
    // its parameter block, the kind-4 source, shape 4 and line kind 3.
    void initParticleChain(ParticleChain* c, const uint8_t* block, const vector4& anchor, const vector4& direction,
                           uint32_t frameFlags);
    void stepParticleChain(ParticleChain* c, const uint8_t* block, const vector4& anchor, const vector4& direction,
                           uint32_t frameFlags);
    ParticleChain* getChainSource() const;
    void startAttachedSource();
    void updateAttachedSource();
    // 0x400 once the distance reaches the chain's measured length.
    uint32_t getChainPosition(PathEmitterRecord* r, vector4& out, uint32_t copy, uint32_t chainBuffer);
    void placeOnChain(ParticleHeader* p, ParticleEmitterRecord* e, const ParticleBirthInfo* info);
    bool advanceOnChain(ParticleHeader* p, ParticleEmitterRecord* e, uint32_t hold) { return advanceOnPath(p, e, hold); }
    // The record's path angles: shape 4 keeps them before the others do.
    vector4& pathAngles(PathEmitterRecord* r) const;
    void initChainShape(ParticleHeader* p, uint32_t subBlock);
    // The strand frame of a particle matrix by the draw axis code: the two
    // ends of the root line, the strand direction and the bulge.
    void getStrandFrame(vector4 (&out)[4], const matrix44& particleMatrix, float width, float bulge) const;
    void moveChainShape(ParticleHeader* p, uint32_t subBlock);
    // Shapes 8 and 11 (ParticleSwing.cpp).
    vector4 swingPosition(const SwingEmitterRecord* s) const;
    void initSwing(ParticleHeader* p, ParticleEmitterRecord* e);
    void applySwing(ParticleHeader* p, ParticleEmitterRecord* e);
    void placeSwing(ParticleHeader* p, ParticleEmitterRecord* e, uint32_t shape);
    bool advanceSwing(ParticleHeader* p, ParticleEmitterRecord* e, uint32_t shape);
    // Frames without a step (ParticleHoldRefresh.cpp): the per-particle
    // re-placement and the routines by move type.
    void replaceFollowingParticle(ParticleHeader* p);
    void refreshParticles();
    void refreshAttachedParticles(uint32_t subBlock);
    void refreshParticleDirections();
    void refreshTrailParticles();

    // Life rate.
    void moveChannels();

    // Parameters.
    void initAlpha(ParticleHeader* p);
    void updateAlpha(ParticleHeader* p);
    float initSize(ParticleHeader* p, float minimum);
    bool updateSize(ParticleHeader* p, float minimum);
    // Value and speed from three (base, range) float pairs each at particle
    // block offsets, or from the vector3 curve at curveOffset.
    void initVectorValue(ParticleHeader* p, vector4& value, vector4& speed, uint32_t valuePairs, uint32_t speedPairs,
                         uint32_t curveOffset);
    // Three draws s0, s1, s2 evaluate the vector3 curve with the seeds
    // (s2, s1, s0); true when it is evaluated every frame (with these seeds).
    bool drawCurveVector(ParticleHeader* p, const uint8_t* curve, vector4& value, vector4& seeds);
    void advanceVector(ParticleHeader* p, vector4& current, const vector4& previous, vector4& speed,
                       uint32_t curveOffset, float damping);
    // The rotation triple's advance: advanceVector on the angle copies the
    // copy bits name, with the spin as speed.
    void updateRotation(ParticleHeader* p, uint32_t curveOffset, float damping);
    // A start value into both copies of a vector pair and the second vector
    // into its speed (w 0); mirrored, X negated (the speed's only when it
    // holds no curve seeds).
    static void storeStartVectors(ParticleHeader* p, vector4 pair[2], vector4& speed, const vector4& value,
                                  const vector4& second, bool mirrorX);
    uint32_t applyChannelToColor(uint32_t colour, float value) const;
    uint32_t pickColorBetween(const uint32_t pair[2], uint32_t mode);
    float channelValue(const ParticleHeader* p) const { return *static_cast<const float*>(getChannelRecord(p)); }

    // Rotation: start angles and spin from three (base, range) pairs each at
    // particle block offsets or from the vector3 curve at curveOffset.
    void initParticleRotation(ParticleHeader* p, vector4& angles, vector4& spin, uint32_t anglePairs,
                              uint32_t spinPairs, uint32_t curveOffset, bool spinOn, bool randomSign);
    void initParticleRotationInRecord(ParticleHeader* p, uint32_t anglePairs, uint32_t spinPairs,
                                      uint32_t curveOffset, bool spinOn, bool randomSign);
    vector3 getBaseRotationAngles(const ParticleHeader* p) const;
    void buildParticleMatrixByAngle(matrix44& out, uint32_t frameFlags, const vector4& angles,
                                    const vector4& direction, float size) const;
    void buildParticleMatrixByRotation(matrix44& out, uint32_t frameFlags, const vector4& angles,
                                       const vector4& direction, const vector4& scale) const;
    // Whether those matrices turn an axis onto the direction given; when
    // not, the direction is not read.
    bool particleMatrixTakesDirection(uint32_t frameFlags) const {
        return !(mStateFlags & 0x1000) && ((mDrawConfig >> 24) & 0xF) != 6 && (frameFlags & 0x80);
    }
    // The rotation that turns the unit axis a onto the direction d.
    static quaternion alignAxisTo(const vector3& a, const vector3& d);

    // Move types 11, 16 and 22.
    void initRampParticle(ParticleHeader* p, const ParticleBirthInfo* info);
    void moveRampParticles();
    void initHookParticle(ParticleHeader* p, const ParticleBirthInfo* info);
    void moveHookParticles();
    void initColorPoint(ParticleHeader* p, const ParticleBirthInfo* info);
    bool updateColorPoint(ParticleHeader* p);
    void moveColorPoints();

    // Colour birth and frame steps shared by the coloured move types: the
    // base colour (with its curve seed) and the drawn colour of one copy.
    uint32_t initBaseColor(ParticleHeader* p, uint16_t& seed);
    uint32_t updateBaseColor(ParticleHeader* p, uint32_t base, uint16_t seed) const;
    void initPostMoveRecord(ParticleHeader* p);
    // The same, turned by rows 0-2 of m instead of the joint's.
    void initPostMoveRecord(ParticleHeader* p, const matrix44& m);
    // The birth colour filter over one colour: both copies get the result.
    void filterBirthColor(ParticleHeader* p, uint32_t colour[2]);
    // The move wrapper's colour filter pass over the one colour pair that
    // colours names in each record.
    void filterMovedColors(uint32_t* (*colours)(ParticleHeader*));

    // Texture patterns and UV scrolls.
    void initPatternStart(ParticleHeader* p, PatternStart& out);
    // The pattern track of move types 0 and 8, marked active; the move type
    // keeps the frame copies and the seed.
    static void initPatternTrack0(ParticleHeader* p, cFrameCounter& track, const rEffectAnim* anim,
                                  const PatternStart& s);
    static void setParticlePatternWord(ParticleHeader* p, uint32_t textureValue, uint32_t patternFlags,
                                       uint32_t drawFlags);
    bool updatePattern(ParticleHeader* p, cFrameCounter& track, float seed);
    // The scroll block at particle block offset uvBlock into the record r
    // whose flags live in the particle's second flags word.
    bool initUvScroll(ParticleHeader* p, uint32_t uvBlock, UvScroll& r);
    void updateUvScroll(ParticleHeader* p, uint32_t uvBlock, UvScroll& r);
    const rEffectAnim* getPatternAnim() const;

    // Roll angle and shape value of the sprite-drawn move types 0 and 19;
    // the update is false once the shape value falls below zero.
    void initSpriteRollAndShape(ParticleHeader* p, vector4 draw[2], float& angleSpeed, float& shapeSpeed);
    bool updateSpriteRollAndShape(ParticleHeader* p, vector4 draw[2], float& angleSpeed, float shapeSpeed);

    // Move types 0 and 8.
    void initSpriteParticle(ParticleHeader* p, const ParticleBirthInfo* info);
    bool updateSpriteParticle(ParticleHeader* p);
    void moveSpriteParticles();
    void initSimpleSpriteParticle(ParticleHeader* p, const ParticleBirthInfo* info);
    bool updateSimpleSpriteParticle(ParticleHeader* p);
    void moveSimpleSpriteParticles();

    // Move type 2.
    void initOrientedParticle(ParticleHeader* p, const ParticleBirthInfo* info);
    bool updateOrientedParticle(ParticleHeader* p);
    void moveOrientedParticles();
    // The particle matrix of an oriented particle's copy c.
    void orientedParticleMatrix(matrix44& out, const ParticleHeader* p, uint32_t c) const;
    // Move type 17 (ParticleStrand.cpp): the strand set in the extension
    // and the particle matrix of copy c.
    ParticleChain* getStrandChain(ParticleHeader* p) const;
    void strandParticleMatrix(matrix44& out, const ParticleHeader* p, uint32_t c) const;
    void initStrandParticle(ParticleHeader* p, const ParticleBirthInfo* info);
    bool updateStrandParticle(ParticleHeader* p);
    void moveStrandParticles();
    // Draw types 17 and 39 (ParticleStrandDraw.cpp): each strand particle's
    // S x n grid of world points drawn as one lit, textured quad per cell.
    struct StrandSheetParams {
        float mInvWidth, mInvHeight;
        uint32_t mColor;
        int32_t mSortKey;      // 0x7fff: a key per quad; negative: nothing drawn
        int32_t mBlockWord;
        float mFrameFraction;
        uint32_t mFrameWeight;  // the fraction in 1/256 units
        uint8_t mLit;
    };
    // Scratch bytes of one particle's grid: points, vertex normals, face pairs.
    static uint32_t strandGridBytes(uint32_t strands, uint32_t n);
    // The grid points of p at the frame fraction through its matrix m (rows
    // 0-2 turn, row 3 the drawn position) into grid; false without strands.
    bool writeStripVertices(const ParticleHeader* p, vector4* grid, const matrix44& m, float t) const;
    // rect (x, y, w, h in texels) or null for the whole texture.
    static void buildStrandSheetPrims(ParticleDrawFrame& f, const ParticleHeader* p, vector4* grid,
                                      const int16_t* rect, const StrandSheetParams& q);
    void drawStripGrids(cDraw* context, void* workArea);
    void drawStripGridsFaded(cDraw* context, void* workArea);
    void drawStripGridParticles(cDraw* context, void* workArea, bool second);

    // Move types 18 and 23: oriented particles with a changed mask, or with
    // a scale per axis.
    void initAdhesionParticle(ParticleHeader* p, const ParticleBirthInfo* info);
    void moveAdhesionParticles();
    void initAxisScaledParticle(ParticleHeader* p, const ParticleBirthInfo* info);
    bool updateAxisScaledParticle(ParticleHeader* p);
    void moveAxisScaledParticles();

    // Move types 20 and 21. A width, height or angle from its curve or its
    // (base, range) pair, its speed (or the curve's seed) into speed.
    float initRectScalar(ParticleHeader* p, uint32_t pairs, uint32_t speedPairs, uint32_t curveAt, uint32_t curveFlag,
                         uint32_t speedFlag, bool clamp, float& speed);
    void initRectParticle(ParticleHeader* p, const ParticleBirthInfo* info);
    bool updateRectParticle(ParticleHeader* p);
    void moveRectParticles();
    void initDirectedParticle(ParticleHeader* p, const ParticleBirthInfo* info);
    bool updateDirectedParticle(ParticleHeader* p);
    void moveDirectedParticles();

    // Move type 7: copy c of the colour list, the direction of three angles
    // in the generator's rotation order and axis code, and its two pairs.
    uint32_t* multiColorList(ParticleHeader* p, uint32_t copy) const;
    vector4 multiColorDirection(const vector4& angles) const;
    void storeDirectionPair(MultiColorParticle* m, const vector4& d) const;
    void updateWorldDirection(MultiColorParticle* m) const;
    void initMultiColorParticle(ParticleHeader* p, const ParticleBirthInfo* info);
    bool updateMultiColorParticle(ParticleHeader* p);
    void moveMultiColorParticles();

    // Move type 5: the entry's model (null without one) and its primitive
    // whose id is id (0 when none has it).
    const rModel* getPrimitiveModel() const;
    uint32_t findModelPrimitive(uint32_t id) const;
    uint32_t initPrimitiveFrame(ParticleHeader* p);
    bool updatePrimitiveFrame(ParticleHeader* p);
    void initUvScrollLayers(ParticleHeader* p);
    void updateUvScrollLayers(ParticleHeader* p);
    void initModelPrimitiveParticle(ParticleHeader* p, const ParticleBirthInfo* info);
    bool updateModelPrimitiveParticle(ParticleHeader* p);
    void moveModelPrimitiveParticles();
    void modelPrimitiveMatrix(matrix44& out, const ParticleHeader* p, uint32_t c) const;

    // Move types 1, 3, 4 and 12-14: two colours, the line kind word and the
    // attached object behind the record (ParticleSubtyped.cpp).
    uint32_t getLineSubBlock() const;
    // The kind's sub-block and every curve these move types read lie inside the block.
    bool subtypedBlockFits() const;
    uint32_t readSubtypeWord(uint32_t* extentFlags) const;
    uint32_t colorBCurveOffset() const;
    uint32_t initBaseColorB(ParticleHeader* p, uint16_t& seed);
    uint32_t updateBaseColorB(ParticleHeader* p, uint32_t base, uint16_t seed) const;
    void initSubtypedColors(ParticleHeader* p, const ParticleBirthInfo* info);
    void initSubtypedPattern(ParticleHeader* p, cFrameCounter& track, float frame[2], float& seed);
    void finishSubtypedBirth(ParticleHeader* p, const ParticleBirthInfo* info);
    void updateSubtypedColors(ParticleHeader* p);
    void initExtentSubtypedParticle(ParticleHeader* p, const ParticleBirthInfo* info);
    void initPatternSubtypedParticle(ParticleHeader* p, const ParticleBirthInfo* info);
    void initPlainSubtypedParticle(ParticleHeader* p, const ParticleBirthInfo* info);
    bool updateExtentSubtypedParticle(ParticleHeader* p);
    bool updatePatternSubtypedParticle(ParticleHeader* p);
    bool updatePlainSubtypedParticle(ParticleHeader* p);
    void moveSubtypedParticles();
    void moveExtentSubtypedParticles();
    void movePatternSubtypedParticles();
    void movePlainSubtypedParticles();
    // Move type 19, sprite chains (ParticleSpriteChain.cpp).
    void initSubtypedParticle(ParticleHeader* p, const ParticleBirthInfo* info);
    bool updateSubtypedParticle(ParticleHeader* p);
    // Move type 15, trails (ParticleTrail.cpp).
    static uint32_t trailPointCount(const ParticleHeader* p);
    // First (edge 0) or second edge point history; none without points.
    vector4* trailHistory(ParticleHeader* p, uint32_t edge) const;
    vector4 trailSegmentDirection(const ParticleHeader* p, uint32_t copy) const;
    static void setTrailSegmentEnds(ParticleHeader* p, uint32_t copy, const vector4& direction);
    void placeTrailSegment(ParticleHeader* p);
    void placePrevTrailSegment(ParticleHeader* p);
    static void copyTrailSegmentToPrev(ParticleHeader* p);
    static bool tickTrailFreeze(ParticleHeader* p);
    void startTrail(ParticleHeader* p);
    void stepTrail(ParticleHeader* p);
    void initTrailParticle(ParticleHeader* p, const ParticleBirthInfo* info);
    bool updateTrailParticle(ParticleHeader* p);
    void moveTrailParticles();
    // After the steps: trail heads to the display time; hook particles to their owner.
    void followTrailPoints();
    void callCustomUpdate();
    // Draw types 8 and 30 (ParticleStripDraw.cpp): the trails as strips.
    struct StripAttributes {
        uint32_t mC0, mC1, mValue;
        int32_t mSortKey;
        uint32_t mVertexTag, mVertexOffset;
        uint32_t mN, mK, mW;
    };
    // Points of each edge's row: three are widened to four in place.
    static uint32_t stripRowPoints(uint32_t n);
    static uint32_t stripVertexAreaOffset(uint32_t n, uint32_t k);
    static uint32_t stripWorkSize(uint32_t n, uint32_t k);
    uint32_t buildStripPoints(const ParticleHeader* p, vector4* a, vector4* b) const;
    // The four texture corners in quad order; true when turned.
    bool getStripUvRect(const ParticleHeader* p, float t, float uv[4][2]) const;
    // The sprites of one chain particle: one per point, m more evenly spaced
    // between neighbours, coloured from the first colour to the second.
    struct SpriteChainParams {
        vector4 mShape;        // size, angle, shape value, pattern frame
        uint32_t mColor[2];
        int32_t mAlpha;        // 1/256 units
        int32_t mKey;          // 0x7fff: a key per sprite; negative: not drawn
        int32_t mBlockWord;
        uint32_t mFadeMode;    // the second-colour switch; 0 keeps the first colour
        uint32_t mKnee;
        uint32_t mBetween;
    };
    static void buildSpriteChainPrims(ParticleDrawFrame& f, const ParticleHeader* p, const vector4* points,
                                      uint32_t count, const uint16_t rect[4], const SpriteChainParams& params);
    // A chain particle's cell at t from its frame copies (the entry's
    // animation, taken only with the pattern flag); without one the first
    // texture's whole rectangle, zeros without a texture. Returns cell.
    static int16_t* getUvRectA(const SubtypedParticle* p, const rEffectAnim* anim, const rTexture* first, float t,
                               int16_t cell[4]);
    void drawSpriteChains(cDraw* context, void* work);
    void drawSpriteChainsFaded(cDraw* context, void* work);
    void drawSpriteChainParticles(cDraw* context, void* work, bool second);
    void drawStrips(cDraw* context, void* work);
    void drawStripsFaded(cDraw* context, void* work);
    void drawStripParticles(cDraw* context, void* work, bool second);
    void writeStrip(ParticleDrawFrame& f, const ParticleHeader* p, uint8_t* work, const StripAttributes& at);
    // Move type 6 (ParticleShape.cpp) and its draws, types 6 and 29
    // (engine/effect/shape).
    void initShapeParticle(ParticleHeader* p, const ParticleBirthInfo* info);
    bool updateShapeParticle(ParticleHeader* p);
    void moveShapeParticles();
    void shapeParticleMatrix(matrix44& out, const ParticleHeader* p, uint32_t c) const;
    // What a shape draw hands each emitter for one particle.
    struct ShapeAttributes {
        vector4 mShape;        // the four shape parameters at t
        uint32_t mColorA, mColorB;
        uint32_t mValue;       // low 16 bits go into the vertices
        int32_t mSortKey;      // 0x7fff: a key per primitive
        uint32_t mVertexTag;
    };
    // The grid of a shape block: columns, rows, texture spans, axis code.
    struct ShapeGrid {
        uint32_t mWord;
        uint32_t mN, mSpanU, mS0, mS1, mM, mSpanV, mR0, mR1;
        uint32_t axis() const { return (mWord >> 4) & 0xF; }
    };
    ShapeGrid readShapeGrid() const;
    // Bytes of scratch the emitter this block selects writes; the effect's
    // work area sizing of move type 6 asks for at least as much.
    uint32_t shapeEmitterNeed() const;
    uint32_t shapeWorkSize() const;
    // The particle's texture rectangle as four corners; true when turned.
    bool getParticleUvRect(const ParticleHeader* p, float uv[4][2]) const;
    void emitRing(cPrim* r, const ParticleHeader* p, void* work, const matrix44& world, const ShapeAttributes& a);
    void emitRingViewFaded(cPrim* r, const ParticleHeader* p, void* work, const matrix44& world,
                           const ShapeAttributes& a, const vector4& eye);
    void emitTexturedRing(cPrim* r, const ParticleHeader* p, void* work, const matrix44& world, const ShapeAttributes& a);
    void emitTexturedRingViewFaded(cPrim* r, const ParticleHeader* p, void* work, const matrix44& world,
                                   const ShapeAttributes& a, const vector4& eye);
    void emitSpheroid(cPrim* r, const ParticleHeader* p, void* work, const matrix44& world, const ShapeAttributes& a);
    void emitSpheroidViewFaded(cPrim* r, const ParticleHeader* p, void* work, const matrix44& world,
                               const ShapeAttributes& a, const vector4& eye);
    void emitTiledSpheroid(cPrim* r, const ParticleHeader* p, void* work, const matrix44& world,
                           const ShapeAttributes& a);
    void emitTiledSpheroidViewFaded(cPrim* r, const ParticleHeader* p, void* work, const matrix44& world,
                                    const ShapeAttributes& a, const vector4& eye);
    void emitProjectedSpheroid(cPrim* r, const ParticleHeader* p, void* work, const matrix44& world,
                               const ShapeAttributes& a);
    void emitProjectedSpheroidViewFaded(cPrim* r, const ParticleHeader* p, void* work, const matrix44& world,
                                        const ShapeAttributes& a, const vector4& eye);
    void emitBand(cPrim* r, const ParticleHeader* p, void* work, const matrix44& world, const ShapeAttributes& a);
    void emitTexturedBand(cPrim* r, const ParticleHeader* p, void* work, const matrix44& world,
                          const ShapeAttributes& a);
    // The ring and band grid, and the spheroid's ring walk; form bits
    // 1 textured, 2 band, 4 projected; eye null for the plain emitters.
    void emitShapeGrid(cPrim* r, const ParticleHeader* p, void* work, const matrix44& world, const ShapeAttributes& a,
                       const vector4* eye, uint32_t form);
    void emitShapeRings(cPrim* r, const ParticleHeader* p, void* work, const matrix44& world,
                        const ShapeAttributes& a, const vector4* eye, uint32_t form);
    void drawSubtypedShape(cDraw* context, void* work);
    void drawSubtypedShapeFaded(cDraw* context, void* work);
    void drawShapeParticles(cDraw* context, void* work, bool second);
    // The line kind dispatch (engine/effect/draw): at birth, and after each
    // step (false ends the particle).
    void prepareSubtypedParticle2(ParticleHeader* p, uint32_t subBlock, const ParticleBirthInfo* birth);
    bool prepareSubtypedParticle(ParticleHeader* p, uint32_t subBlock);
    // Attached objects (ParticleLineObjects.cpp); sub is the kind's sub-block.
    uint8_t* attachedArea(ParticleHeader* p) const;
    vector4* attachedPoints(ParticleHeader* p, uint32_t copy) const;   // copy 2: history or jitter offsets
    float subPair(uint32_t at);
    uint32_t subInterval(uint32_t at);
    vector4 emissionDirection(const ParticleHeader* p) const;
    bool buildsBothCopies() const;
    vector4 lineAxis() const;
    void initTrailPoints(ParticleHeader* p);
    void moveTrailPoints(ParticleHeader* p);
    void initTetherLine(ParticleHeader* p, uint32_t sub, const ParticleBirthInfo* birth);
    vector4 tetherTarget(const TetherRecord* r);
    void moveTetherLine(ParticleHeader* p, uint32_t sub);
    void initScaleAndSpeed(ParticleHeader* p, vector4& scale, vector4& speed, uint32_t curveAt, uint32_t scalePairs,
                           uint32_t speedPairs);
    void stepScale(ParticleHeader* p, vector4 scale[2], const vector4& speed, uint32_t curveAt);
    void initPointShape(ParticleHeader* p, uint32_t sub);
    void movePointShape(ParticleHeader* p, uint32_t sub);
    void buildPointShape(ParticleHeader* p, uint32_t sub, bool both);
    void initShapeRotationLength(ParticleHeader* p, LineShapeRecord* r, uint32_t sub);
    bool stepShapeRotationLength(ParticleHeader* p, LineShapeRecord* r, uint32_t sub);
    void initLineShape(ParticleHeader* p, uint32_t sub);
    bool moveLineShape(ParticleHeader* p, uint32_t sub);
    void buildLineShape(ParticleHeader* p, uint32_t sub, bool both);
    void initJitterShape(ParticleHeader* p, uint32_t sub);
    bool moveJitterShape(ParticleHeader* p, uint32_t sub);
    void buildShapeJitter(ParticleHeader* p, uint32_t sub);
    void buildJitterShape(ParticleHeader* p, uint32_t sub, bool both);
    vector4 subVolumePoint(const ParticleHeader* p, uint32_t numbers, uint32_t kindAt, uint32_t countAt);
    void initVolumePoint(ParticleHeader* p, uint32_t sub);
    vector4 directedLineDirection(ParticleHeader* p, DirectedLineRecord* r, uint32_t sub, bool end, bool birth);
    void initDirectedLine(ParticleHeader* p, uint32_t sub);
    void moveDirectedLine(ParticleHeader* p, uint32_t sub);
    void orientObject(ParticleHeader* p, OrientedObjectRecord* r, uint32_t sub, bool birth);
    void initOrientedObject(ParticleHeader* p, uint32_t sub);
    void moveOrientedObject(ParticleHeader* p, uint32_t sub);
    void initOrientedVector(ParticleHeader* p, uint32_t sub);
    void moveOrientedVector(ParticleHeader* p, uint32_t sub);
    // Line points for drawing (ParticleLinePoints.cpp): counts written.
    float collapseThreshold() const;
    uint32_t lerpLinePoints(const PlainSubtypedParticle* p, ParticleVertex* out) const;
    uint32_t lerpOffsetLinePoints(const PlainSubtypedParticle* p, RibbonPoint* out) const;
    uint32_t copyStripLinePoints(const PlainSubtypedParticle* p, ParticleVertex* out) const;
    uint32_t lerpRibbonPoints(const PlainSubtypedParticle* p, ParticleVertex* out) const;
    uint32_t lerpRibbonControlPoints(const PlainSubtypedParticle* p, vector4* out) const;
    uint32_t lerpRibbonPointsDirect(const PlainSubtypedParticle* p, RibbonPoint* out) const;
    uint32_t buildLinePoints(const PlainSubtypedParticle* p, ParticleVertex* out, uint32_t s) const;
    uint32_t buildLinePointsB(const PlainSubtypedParticle* p, RibbonPoint* out, uint32_t s) const;
    uint32_t buildRibbonPoints(const PlainSubtypedParticle* p, RibbonPoint* out, uint32_t s) const;
    uint32_t buildRibbonBezierPoints(const PlainSubtypedParticle* p, ParticleVertex* out, uint32_t s) const;
    // Ropes, arcs and lines of move types 12-14, once per frame after the steps.
    uint32_t patternRecordBytes() const;
    bool allocatePatternRecords(uint8_t* at, uint32_t bytes);
    const PatternRecord* getPatternRecord(const ParticleHeader* p) const;
    void updatePatternRecords();
    void layRope(PatternRecord* r, DirectedLineRecord* a, const vector4& P, const vector4& Q, float c,
                 uint32_t cur, float t) const;
    void stepRope(PatternRecord* r, uint32_t sub, DirectedLineRecord* a, const vector4& P,
                  const vector4& Q, float c, uint32_t cur, float t, float d, bool wind) const;
    void buildArc(PatternRecord* r, uint32_t sub, const OrientedObjectRecord* a, const vector4& P,
                  const vector4& Q, float c, uint32_t cur, float t) const;
    void buildJitterArc(PatternRecord* r, uint32_t sub, OrientedObjectRecord* a, const vector4& P,
                        const vector4& Q, float c, uint32_t cur, float t) const;
    void buildLine(PatternRecord* r, const vector4& P, const vector4& Q) const;
    // Draw types 1/24, 12/34, 3/26, 4/27 and 14-16/36-38 (engine/effect/draw).
    void drawTexturedRibbons(cDraw* context, void* workArea);
    void drawTexturedRibbonsFaded(cDraw* context, void* workArea);
    void drawRibbons(cDraw* context, void* workArea);
    void drawRibbonsFaded(cDraw* context, void* workArea);
    void drawTexturedLines(cDraw* context, void* workArea);
    void drawTexturedLinesFaded(cDraw* context, void* workArea);
    void drawColorLines(cDraw* context, void* workArea);
    void drawColorLinesFaded(cDraw* context, void* workArea);
    void drawStripRibbons(cDraw* context, void* workArea);
    void drawStripRibbonsFaded(cDraw* context, void* workArea);
    void drawStripTexturedLines(cDraw* context, void* workArea);
    void drawStripTexturedLinesFaded(cDraw* context, void* workArea);
    void drawStripColorLines(cDraw* context, void* workArea);
    void drawStripColorLinesFaded(cDraw* context, void* workArea);
    void drawLineParticles(cDraw* context, void* workArea, uint32_t drawType);
    // The line writers over the k points a builder returned: colour
    // (gradient), vertex value, and by letter the half width (A; D2 on
    // 32-byte ribbon points), texture coordinates (C) or length coordinates
    // (D3); A2 and D2 return the pattern cell in texels. The gradient and
    // taper bounds scale from the particle's n points to k, so a line drawn
    // over its own n points (k = n) keeps them as they are: that call needs
    // no writer of its own.
    void writeLineVerticesA2(const PlainSubtypedParticle* p, ParticleVertex* v, uint32_t k, int16_t cell[4]) const;
    void writeLineVerticesB2(const PlainSubtypedParticle* p, ParticleVertex* v, uint32_t k) const;
    void writeLineVerticesC2(const PlainSubtypedParticle* p, ParticleVertex* v, uint32_t k) const;
    void writeLineVerticesD3(const PlainSubtypedParticle* p, ParticleVertex* v, uint32_t k) const;
    // The texture coordinates of k line vertices along the particle's cell.
    void fillLineUvs(const PlainSubtypedParticle* p, ParticleVertex* v, uint32_t k) const;
    // The particle's cell (x, y, w, h in texels) at the frame fraction: the
    // first texture's whole rectangle without an animation, zeros without a
    // texture. Returns cell.
    int16_t* getLinePatternRect(const PlainSubtypedParticle* p, int16_t cell[4]) const;

    // The draw frame every draw routine shares (engine/effect/draw): false
    // when the call draws nothing.
    bool beginDrawFrame(cDraw* context, bool secondForm, ParticleDrawFrame& f);
    // The block's view-fade record into f (false, and the first form, without
    // one); the eye and the generator's fade once f's fraction is set.
    bool copyViewFade(ParticleDrawFrame& f) const;
    void beginViewFade(cDraw* context, ParticleDrawFrame& f) const;
    void bindTextures(cPrim* recorder);
    void bindFirstTexture(cPrim* recorder) const;
    // The billboard draw parameters from the entry's resource set and the
    // particle block; the packed word's bits the block does not give are kept.
    BillboardDrawParams* fillParticleDrawParams(BillboardDrawParams* out) const;
    // Readies the recorder for model draws: the draw blocks of prepareDraw
    // (no sort key) and the entry's model with the block's draw settings.
    void appendParticleDrawPacket(cDraw* context, cPrim* recorder);
    vector3 lerpEmitterDirection(float t) const;
    // A second-form particle's view fade at its drawn position (0: skip),
    // with its occlusion point placed when the record asks.
    int32_t particleViewFade(ParticleDrawFrame& f, const ParticleHeader* p, const vector3& pos) const;
    // n bytes of vertex space, asked for only while the tag list has room
    // for the command (a full list stops the walk); null skips the primitive.
    static void* takeParticleVertices(ParticleDrawFrame& f, uint32_t n);
    // The command of the vertices just written at v: bit22 1 sets the
    // attribute bit, -1 clears it, 0 leaves it. False when it was not recorded.
    static bool recordParticlePrim(ParticleDrawFrame& f, const ParticleHeader* p, uint32_t kind, int bit22,
                                   const void* v, uint32_t vertices, uint32_t indices, int32_t key,
                                   bool texture = true);
    // Draw types 2 and 25, and the pieces they share with later billboard
    // draws: a quad cut into (subdivisions + 1)^2 cells, each its own
    // command, and the four staging corners of an oriented particle.
    void drawBillboards(cDraw* context);
    void drawBillboardsFaded(cDraw* context);
    void drawBillboardParticles(cDraw* context, bool secondForm, bool axisScaled = false);
    // Draw types 11 and 33: move type 23's quads, scaled along each axis.
    void drawAxisScaledBillboards(cDraw* context);
    void drawAxisScaledBillboardsFaded(cDraw* context);
    void submitSubdividedQuad(ParticleDrawFrame& f, const ParticleHeader* p, const ParticleVertex quad[4],
                              uint32_t vertexTag, int32_t sortKey, uint32_t subdivisions, bool normals);
    uint32_t writeBillboardVertices(const ParticleHeader* p, ParticleVertex quad[4], const matrix44& m,
                                    const BillboardDrawParams& params, float t, uint32_t w,
                                    const PatternCells* cells) const;
    // Draw types 18-21 and 40-43: each particle handed to the GPU context as
    // fixed 32-byte records (two for a line), which expands them.
    void drawGpuPointSprites(cDraw* context);
    void drawGpuPointSpritesFaded(cDraw* context);
    void drawGpuPoints(cDraw* context);
    void drawGpuPointsFaded(cDraw* context);
    void drawGpuSprites(cDraw* context);
    void drawGpuSpritesFaded(cDraw* context);
    // Draw types 20 and 42: the first two points of each particle's
    // attached object, interpolated into the draw thread's work area.
    void drawGpuLines(cDraw* context, void* workArea);
    void drawGpuLinesFaded(cDraw* context, void* workArea);
    void drawGpuParticles(cDraw* context, uint32_t drawType, void* workArea = nullptr);
    // The key pair, pattern set-up (patterned) and sort key of one view's
    // GPU draw, then the draw itself.
    void submitGpuDraw(void* context, cDraw* d, uint32_t count, bool patterned);
    // Draw types 22 and 44: line particles as one long strip per view.
    void drawGpuStrips(cDraw* context, void* workArea);
    void drawGpuStripsFaded(cDraw* context, void* workArea);
    void drawGpuStripParticles(cDraw* context, void* workArea, bool second);
    void writeLineVerticesD2(const PlainSubtypedParticle* p, RibbonPoint* v, uint32_t k, int16_t cell[4]) const;
    // The n points of a two-colour particle's attached object at the frame
    // fraction, in world space with w 0; returns n.
    uint32_t lerpLineControlPoints(const PlainSubtypedParticle* p, vector4* out) const;
    // Draw types 5 and 28: each particle one primitive of the entry's model,
    // drawn through the recorder's model draws.
    void drawModelParticles(cDraw* context);
    void drawModelParticlesFaded(cDraw* context);
    void drawModelPrimitiveParticles(cDraw* context, bool secondForm);
    // Synchro units: the particle's unit while it is new or active (a dead
    // one is let go); a model particle's unit, made on first use.
    static bool isParticleUnitAlive(ParticleHeader* p);
    uSynchroModel* getSynchroModel(ParticleHeader* p);
    // The culling parts of the effect list or of this generator.
    bool buildBoundary(cSynchroCulling& out) const;
    // Draw mode, views, distance culling and boundary of one unit's link.
    void syncSynchroTail(cSynchroLink& link, uint16_t drawMode, uint16_t viewMask) const;
    void updateSynchroModels();
    // Lights of move type 10 (a spot light for form 1, else a point light)
    // and light shafts of move type 21 in synchro mode, made on first use;
    // null when none could be made (tried again next frame).
    uLight* getSynchroLight(ParticleHeader* p);
    uSynchroLightShaft* getSynchroLightShaft(ParticleHeader* p);
    void updateSynchroLights();
    void updateSynchroLightShafts();
    // Move type 24: the grass-wind units the particles made at birth.
    void updateSynchroGrassWinds();
    // Move type 18: each particle's decal unit, made on first use.
    uSynchroAdhesion* getSynchroAdhesion(ParticleHeader* p);
    void updateSynchroAdhesions();
    // Move type 24: births and steps of the grass-wind sources.
    void initGrassWindParticle(ParticleHeader* p, const ParticleBirthInfo* info);
    bool updateGrassWindParticle(ParticleHeader* p);
    void moveGrassWindParticles();
    // Move type 9: screen filter particles.
    void initFilterParticle(ParticleHeader* p, const ParticleBirthInfo* info);
    bool updateFilterParticle(ParticleHeader* p);
    void moveFilterParticles();
    // The block colour after the particle's own colour word and intensity.
    vector4 getParticleFilterColor3(const ParticleHeader* p, const float* colour) const;
    vector4 getParticleFilterColor4(const ParticleHeader* p, const float* colour) const;
    vector4 fadeFilterColor(const ParticleHeader* p, float fade) const;
    vector4 fadeCorrectionColor(const ParticleHeader* p, float fade) const;
    vector4 fadeGodRaysColor(const ParticleHeader* p, float fade) const;
    void growFilterRange(ParticleHeader* p, float fade) const;
    // Slot 19 of move type 9: each live particle becomes one request, by the
    // block's filter kind, for the filters of the views it names.
    void requestScreenFilters();
    void requestBlurFilters();
    void requestColorCorrectFilters();
    void requestGodRaysFilters();
    // The effect shown and on a drawn line, and this generator drawn.
    bool mayRequestFilters() const;
    // The particle's post-move vector at the display time, w = 0.
    vector4 lerpPostMoveVector(const ParticleHeader* p, float t) const;
    // Move type 10: point and spot lights.
    void initLightParticle(ParticleHeader* p, const ParticleBirthInfo* info);
    bool updateLightParticle(ParticleHeader* p);
    void moveLightParticles();
    // The colour vector from the base colour, with the channel value when given.
    void setLightColorFromBase(ParticleHeader* p, const float* channel) const;
    static void updateSpotCones(SpotLightRecord& r, uint32_t current);
    SpotLightRecord* getSpotRecord(ParticleHeader* p) const {
        return reinterpret_cast<SpotLightRecord*>(reinterpret_cast<uint8_t*>(p) + mRecordSize);
    }
    // Frames before a particle's value channel ends; -1 when it has no end.
    int32_t getLifeFramesLeft(const void* channelRecord) const;
    // A blur's sample count under the effect's filter volume (floor 2 when reduced).
    static uint32_t blurSampleCount(uint32_t samples, uint32_t volume);
    // The god-rays mode word from block bytes 160-162 and the fade flags.
    static uint32_t godRaysModeWord(uint8_t form, uint8_t flags, uint8_t extra, bool angleFade, bool twoSided,
                                    bool keepSmaller, bool edgeFade);
    // Draw types 10 and 32: move type 20's rectangles as sprites.
    void drawPatternSprites(cDraw* context);
    void drawPatternSpritesFaded(cDraw* context);
    void drawPatternSpriteParticles(cDraw* context, bool secondForm);
    // Draw types 13 and 35: move type 21's rows of sprites.
    void drawSpriteTrails(cDraw* context);
    void drawSpriteTrailsFaded(cDraw* context);
    void drawSpriteTrailParticles(cDraw* context, bool secondForm);
    // One particle's row through its matrix m (rows 0-2 and position row 3),
    // the pattern cell uv (U, V, W, H) and its interpolated colour and value.
    void writeSpriteTrail(ParticleDrawFrame& f, const ParticleHeader* p, const matrix44& m, const int16_t uv[4],
                          float scale, uint32_t colour, uint32_t value, int32_t sortKey, uint32_t vertexTag);
    // Draw type 7: move type 7's lights as screen-space flares.
    void drawLensFlares(cDraw* context);
    // Draw types 0 and 23.
    void drawSprites(cDraw* context);
    void drawSpritesFaded(cDraw* context);
    void drawSpriteParticles(cDraw* context, bool secondForm);

    // Collision block reader: little-endian, zero past its bytes.
    float collisionF(uint32_t at) const;
    uint32_t collision8(uint32_t at) const;
    uint32_t collision16(uint32_t at) const;
    uint32_t loadCollision32(uint32_t at) const;

    ParticleHeader* mpActiveHead = nullptr;
    ParticleHeader* mpActiveTail = nullptr;
    ParticleHeader* mpFreeHead = nullptr;
    ParticleHeader* mpFreeTail = nullptr;
    // The free list's indices in its own order, a ring beside the links:
    // allocation reads the records to come from it (null: links alone).
    uint16_t* mpFreeOrder = nullptr;
    uint32_t mFreeOrderHead = 0;
    uint32_t mFreeOrderCount = 0;
    static constexpr uint32_t kFreeLookahead = 24;
    uint32_t mInitParticleFlags2 = 0;
    uint32_t mChannelOffset = 0;
    uint32_t mEmitterOffset = 0;
    uint32_t mPostMoveOffset = 0;
    uint16_t mCount = 0;
    uint16_t mMoveCount = 0;
    uint16_t mRecordSize = 0;
    uint16_t mStride = 0;
    uint16_t mChannelStride = 0;
    uint16_t mEmitterStride = 0;
    uint16_t mPostMoveStride = 0;
    uint16_t mInitParticleFlags = 0;
    uint16_t mParentJointNo = 0;
    uint16_t mWait = 0;
    uint16_t mDivision = 0;
    uint8_t mVolumeKind = 0;
    uint8_t mDirectionMode = 0;
    uint32_t mDrawConfig = 0;
    uint32_t mStateFlags = 0;
    uint8_t mRandomByteBase = 0;
    uint8_t mRandomByteRange = 0;
    void* mpExtra = nullptr;
    vector4* mpDirection = nullptr;
    void* mpEmitterWork = nullptr;
    void* mpLightRecord = nullptr;
    void* mpPatternRecords = nullptr;
    const uint8_t* mpCollisionBlock = nullptr;
    uint32_t mCollisionBytes = 0;
    uint32_t mDrawFlags = 0;
    uint16_t mAspect = 0;
    float mScale = 1.0f;
    float mEffectiveScale = 1.0f;
    matrix44 mMatrix = {};
    vector3 mAxisScale = {1.0f, 1.0f, 1.0f, 0.0f};
    vector3 mForce = {};
    vector3 mEmitterScale = {1.0f, 1.0f, 1.0f, 0.0f};
    uint16_t mEnvColor[4] = {};
    uint32_t mEnvIntensity = 0;
    uint16_t mEnvColorBlend = 0;
    uint16_t mEnvIntensityBlend = 0;
    // The last trail segment direction of one move pass, by what it was
    // worked out from: trails of one fixed rotation and size share one
    // particle matrix instead of building it each step.
    struct TrailDirectionMemo {
        bool mOn = false, mSet = false;
        uint32_t mFrameFlags = 0;
        float mKey[7] = {};
        vector4 mDirection = {};
    };
    mutable TrailDirectionMemo mTrailMemo;
};

class cParticleLoopGenerator : public cParticleGenerator {
    KX_DECLARE_CLASS(cParticleLoopGenerator, cParticleGenerator)
public:
    cParticleLoopGenerator() = default;

    void setupParameters() override;
    void resetSequence() override;
    void restart() override;
    bool step() override;
    uint32_t getEmitCount() override;
    void setBurstLength();
    bool setPauseLength();
    uint32_t thinEmission(uint32_t n);

    uint32_t mEmitted = 0;
    uint32_t mBurstFrames = 0;
    float mBurstAccum = 0.0f;
    float mPauseAccum = 0.0f;
    uint32_t mCurveSeed = 0;
    uint16_t mRepeat = 0;
    uint8_t mLodSkip = 0;
    uint8_t mLodCarry = 0;
    uint32_t mLoopFlags = 0;
};

// Each nonzero phase length of an envelope record shifted right, at least 1.
void shortenChannelPhases(ChannelEnvelope* record, uint32_t shift);
