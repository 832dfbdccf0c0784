// The chain kernels: each works on one chain's records and joint buffers
// as a ChainContext names them, never on a unit, so that a unit and a job
// run the same routine. Nodes are always taken in node order.
#pragma once
#include "engine/collision/sCollision.h"
#include "engine/physics/chain/ChainRecords.h"

#include <cstdint>

class KxGeometry;
class KxPropertyList;
class uModel;
struct KxRandom;

// A chain shape's geometry as a plain value record, the fields the shape
// tests read: a sphere (mA centre), a capsule (mA, mB ends) or a box (mA
// minimum, mB maximum). The job's shape copies are these records.
struct alignas(16) ShapeGeom {
    vector3 mA;
    vector3 mB;
    float mRadius;
    uint32_t mKind;   // the shape kind it was read for, 0-3
    uint32_t mReserved[2];
};

struct ChainContext {
    ChainParam* mpParam = nullptr;
    const ChainInfo* mpInfo = nullptr;
    const ChainNodeInfo* mpNodeInfo = nullptr;   // mNodeNum records
    ChainNode* mpNodes = nullptr;
    uint32_t mNodeNum = 0;
    const uint8_t* mpJointTable = nullptr;   // joint number to record index
    JointRecord* mpJointsA = nullptr;        // animated
    JointRecord* mpJointsB = nullptr;        // results
    uint32_t mJointNum = 0;
    KxRandom* mpRandom = nullptr;
    KxGeometry* const* mppContacts = nullptr;
    uint32_t mContactNum = 0;
    ColInfo* mpShapes = nullptr;   // the unit's shape states
    uint32_t mShapeNum = 0;
    // The job's copies of the shapes' geometry (null entries skipped);
    // without them the geometry is read from each state's own.
    const ShapeGeom* const* mppShapeCopies = nullptr;
    // Angle limits under a parent axis scaled to nothing: set, that axis is
    // left unscaled; clear, the node is left alone.
    bool mKeepDegenerateAxes = false;
    // A capsule contact's push also changes the linked node's velocity.
    bool mLinkTakesPush = false;
    // An angle-limit correction also takes the velocity against it (the
    // chain unit); clear, the velocity is left as it was.
    bool mLimitStopsVelocity = true;

    // Null for a joint number the buffers do not hold.
    JointRecord* jointA(uint32_t no) const { return at(mpJointsA, no); }
    JointRecord* jointB(uint32_t no) const { return at(mpJointsB, no); }
    uint32_t linkNum(const ChainNodeInfo& i) const { return i.mLinkNum < nChain::kMaxLinks ? i.mLinkNum : nChain::kMaxLinks; }

private:
    JointRecord* at(JointRecord* buffer, uint32_t no) const {
        if (!buffer || !mpJointTable) return nullptr;
        const uint8_t e = mpJointTable[no & 0xFF];
        return e != 0xFF && e < mJointNum ? &buffer[e] : nullptr;
    }
};

namespace nChain {

// Per joint number, the ancestor counts of the model's joints with it.
void buildDepthTable(const uModel& m, uint8_t (&depth)[256]);
// The chain's N nodes built from the model's current joint world matrices;
// false, with nothing built, when a node's joint number names no joint of
// the model or of the joint table's first jointNum entries.
bool setupChainNodes(const uModel& model, const uint8_t* jointTable, uint32_t jointNum, const ChainNodeInfo* infos,
                     ChainNode* nodes, uint32_t N, const uint8_t* depth);

// A shape state from its description, its geometry sized on the collision
// model's joints (null model: at its own size); a joint the model lacks
// leaves it without geometry. False when the geometry cannot be allocated.
bool buildShape(ColInfo& C, const ColShapeInfo& R, const uModel* colModel);
// The joint's world matrix of the model (null: no model or no such joint).
const matrix44* jointMatrixOf(const uModel* m, uint32_t jointNo);
// Every joint an attached shape rides on is the model's.
bool shapeJointsIn(const ColShapeInfo& R, const uModel* m);

// The free nodes cast against the static-world bodies gathered around the
// chain (spheres, or capsules along their links toward shallower nodes).
void collideStaticWorld(ChainContext& c, sCollision::PoolBuffer& bodies);

// The group "Chain(advanced)" of a chain's property page: the parameters
// of cp, which lies inside owner.
void addAdvancedProperties(KxPropertyList* list, void* owner, ChainParam& cp);

// The random-force clock of the frame (only with external force on); true
// when this frame draws.
bool advanceRandomClock(ChainContext& c, float ts);
// Fixed nodes to their joints, free nodes carried with the model when
// asked, external forces (drawing when draw is set).
void prepareNodes(ChainContext& c, bool draw);
void calcLinkForce(ChainContext& c);
void calcShapeKeepForce(ChainContext& c);
void collideColliders(ChainContext& c);
// The shape's geometry as a plain record; false for a state without
// geometry, of a kind outside 0-3 or whose geometry is not of its kind.
bool readShapeGeom(const ColInfo& s, ShapeGeom& out);
// Where an attached shape must be at the end of the frame: J its joint's
// world matrix (null: the collision model lacks the joint, no target).
void updateShapeTarget(ColInfo& C, const ColShapeInfo& R, const matrix44* J, uint32_t solve);
// Every attached shape at its target, with no sweep pending.
void snapShapes(ColInfo* s, uint32_t n);
void beginShapeSweep(ColInfo* s, uint32_t n);
// One sub-step of the sweep of every attached shape.
void stepShapes(ColInfo* s, uint32_t n);
void collideShapes(ChainContext& c);
void applyAngleLimits(ChainContext& c);
void integrate(ChainContext& c, float h);
void damp(ChainContext& c, float dt);
void writeJoints(ChainContext& c);

// The sub-steps of one chain's step, shared by the unit and the job: per
// solver iteration the shapes' sweep step (when sweep), then per inner pass
// forces, the collisions asked for, angle limits and the integration.
struct StepHooks {
    bool mSweep = false;
    bool mColliders = false;
    bool mShapes = false;
    void (*mpStaticWorld)(void* owner, ChainContext& c) = nullptr;   // the unit's static-world pass
    void* mpOwner = nullptr;
};
void runSubSteps(ChainContext& c, float dt, const StepHooks& hooks);

} // namespace nChain
