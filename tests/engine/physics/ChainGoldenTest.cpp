// Ten frames of two chain units against the independent float32 integrator
// of chain_golden.py: a kind-1 tail with bend and angle limits beside a hair
// pair linked sideways (loose links), free nodes carried with the model and
// a random force drawn per node; and a kind-2 tail keeping its shape under a
// shared random force with the motion blend on; and a tail against the
// chain's own shapes on a rising, turning, scaled joint, swept in quarter
// steps, its nodes as spheres and as capsules. Node by node: position,
// velocity and the written joint matrices, within 1e-4.
#include "tests/engine/physics/ChainTestSupport.h"

#include <gtest/gtest.h>

namespace {

#include "tests/engine/physics/chain_golden.inc"

// One test case as pointers into the constant tables of the golden file, so a Scenario owns
// nothing and is cheap to copy as a test parameter. The two-dimensional tables are held as a
// pointer to their first element, so their row width has to travel along as nodeNum and
// writtenNum.
struct Scenario {
    const char* name;
    const golden::Node* nodes;
    const golden::Chain* chains;
    uint32_t chainNum;
    const golden::Params* params;
    const uint32_t* seed;
    // Entry 0 is the starting pose and entries 1 to 10 are the steps, so this table needs eleven
    // entries where results and written have ten rows.
    const golden::Frame* frames;
    const golden::Result* results;   // [frame][node]
    // Width of one row of results, counting the nodes of all chains together; it must equal the
    // sum of the chains' counts, or the running index in the test drifts into another row.
    uint32_t nodeNum;
    const golden::Written* written;  // [frame][joint]
    uint32_t writtenNum;
    const golden::Shape* shapes;
    // The macro sets this to 0 when the first shape has kind 255, and the test then binds no
    // collision at all.
    uint32_t shapeNum;   // the chain's own shapes, on joints of the figure itself
    uint32_t shapeHits;  // the push-outs the script saw: a scene that touches nothing proves nothing
};

// The tables of one namespace of the golden file.
#define GOLDEN_SCENARIO(label, NS)                                                                          \
    Scenario {                                                                                              \
        label, NS::kNodes, NS::kChains, uint32_t(std::size(NS::kChains)), &NS::kParams, NS::kSeed, NS::kFrames, \
            &NS::kResults[0][0], uint32_t(std::size(NS::kResults[0])), &NS::kWritten[0][0],                   \
            uint32_t(std::size(NS::kWritten[0])), NS::kShapes,                                                \
            NS::kShapes[0].kind == 255 ? 0u : uint32_t(std::size(NS::kShapes)), NS::kShapeHits                \
    }

std::vector<chaintest::JointDef> goldenJoints() {
    std::vector<chaintest::JointDef> j;
    for (const golden::Joint& g : golden::kJoints) j.push_back({g.no, g.parent, {g.off[0], g.off[1], g.off[2]}});
    return j;
}

// Rebuilds the chains in the loader's own format from the flat golden tables, so that the units
// under test and the script start from the same numbers.
std::vector<content::ChnChain> goldenChains(const Scenario& s) {
    std::vector<content::ChnChain> out;
    for (uint32_t c = 0; c < s.chainNum; ++c) {
        const golden::Chain& gc = s.chains[c];
        content::ChnChain ch;
        ch.kind = gc.kind;
        ch.gravityScale = gc.gscale;
        ch.timeScale = gc.tscale;
        ch.speedDumpScale = gc.dscale;
        // All chains share one node table, each owning a contiguous run: first 5 and count 4 would
        // read entries 5 to 8.
        for (uint32_t k = gc.first; k < gc.first + gc.count; ++k) {
            const golden::Node& g = s.nodes[k];
            content::ChnNode n;
            n.jointNo = g.joint;
            n.flags = g.flags;
            // Only the first linkNum entries of the link array are copied.
            n.links.assign(g.links, g.links + g.linkNum);
            for (int a = 0; a < 3; ++a) n.angleMin[a] = g.amin[a], n.angleMax[a] = g.amax[a];
            n.stiffness = g.stiff;
            n.linkDamping = g.ldamp;
            n.mass = g.mass;
            n.angleLimit = g.limit;
            n.colRadius = g.radius;
            n.damping = g.damp;
            n.followRatio = g.follow;
            n.bendStiffness = g.bend;
            n.friction = g.friction;
            n.colShape = g.colShape;
            ch.nodes.push_back(n);
        }
        out.push_back(ch);
    }
    return out;
}

// Copies the golden parameters over the unit's own. A parameter not set here keeps the value the
// uChain constructor gave it. The time step belongs to the unit, not to its ChainParam.
void applyParams(uChain& u, const golden::Params& p) {
    ChainParam& cp = u.mCP;
    cp.mGravity = p.gravity;
    cp.mSpeedDump = p.speedDump;
    cp.mSolve = p.solve;
    cp.mTransApplyWorld = p.transApplyWorld;
    cp.mExforceFlag = p.exforce;
    cp.mExforceApplyWorld = p.exforceWorld;
    cp.mRandomDumpingFlag = p.randomDumping;
    cp.mMotionBlendRatio = p.blend;
    cp.mRandomExforce = {p.randomExforce[0], p.randomExforce[1], p.randomExforce[2], 0.0f};
    cp.mConstantExforce = {p.constantExforce[0], p.constantExforce[1], p.constantExforce[2], 0.0f};
    cp.mRandomForceStep = p.randomStep;
    cp.mTimeScale = p.timeScale;
    cp.mLooseRange = p.loose;
    cp.mBendRegistRatio = p.bendRatio;
    u.mDeltaTime = p.delta;
}

// Puts the figure into the pose of one golden frame. It has to run before each step, because it
// also overwrites the joint matrices that the chain wrote in the previous one.
void placeFrame(chaintest::Figure& f, const golden::Frame& g) {
    f.unit->mQuat = {g.quat[0], g.quat[1], g.quat[2], g.quat[3]};
    f.unit->mWorldMatrix = kIdentityMatrix;
    // Row 3 holds the translation. The rotation goes into mQuat alone, and this matrix keeps its
    // identity axes.
    for (int c = 0; c < 3; ++c) f.unit->mWorldMatrix.m[3][c] = g.pos[c];
    // The 64 bytes are one 4x4 float matrix. The frame must supply one for each joint of the
    // figure, in the order of mJoint.
    for (uint32_t i = 0; i < f.unit->mJointNum; ++i) std::memcpy(f.unit->mJoint[i].WorldMat.m, g.joints[i], 64);
}

class GoldenChains : public ::testing::TestWithParam<Scenario> {};

TEST_P(GoldenChains, TenFramesMatchTheIndependentIntegrator) {
    const Scenario& s = GetParam();
    chaintest::Figure fig(goldenJoints());
    placeFrame(fig, s.frames[0]);
    std::unique_ptr<uChain> u(new uChain);
    applyParams(*u, *s.params);
    KxRandom& r = u->getRandom();
    // The whole generator state is replaced, so the random forces match the script's only while
    // the unit draws its numbers in the same order and quantity.
    r.x = s.seed[0], r.y = s.seed[1], r.z = s.seed[2], r.w = s.seed[3];
    u->mpTargetModel = fig.unit.get();
    if (s.shapeNum) {
        std::vector<content::CclShape> shapes;
        for (uint32_t i = 0; i < s.shapeNum; ++i) {
            const golden::Shape& g = s.shapes[i];
            content::CclShape c;
            c.flags = g.flags;
            c.jointA = g.joint;
            c.jointB = g.joint2;
            c.kind = g.kind;
            for (int a = 0; a < 3; ++a) c.pos0[a] = g.a[a], c.pos1[a] = g.b[a], c.angle[a] = g.angle[a];
            c.radius = g.r;
            shapes.push_back(c);
        }
        u->mpColModel = fig.unit.get();
        u->setCollision(chaintest::loadCollision(shapes));
        u->getCollision()->release();
        EXPECT_GT(s.shapeHits, 0u);
    }
    u->setChain(chaintest::loadChain(goldenChains(s)));
    u->getChain()->release();
    // Stops the test here on a mismatch, since the loops below index the unit's chains by the
    // scenario's count.
    ASSERT_EQ(u->getChainSlotNum(), s.chainNum);
    constexpr float kTol = 1e-4f;
    for (uint32_t f = 1; f <= 10; ++f) {
        placeFrame(fig, s.frames[f]);
        u->moveAfter();
        // Runs on across the chains and restarts each frame, matching the order of a results row.
        uint32_t k = 0;
        for (uint32_t c = 0; c < s.chainNum; ++c)
            for (uint32_t i = 0; i < s.chains[c].count; ++i, ++k) {
                // Frame 1 reads row 0. With 9 nodes, frame 3 and k = 2 give entry 2 * 9 + 2 = 20.
                const golden::Result& want = s.results[(f - 1) * s.nodeNum + k];
                const ChainNode& n = u->getNodes(c)[i];
                const float got[6] = {n.mPos.x, n.mPos.y, n.mPos.z, n.mVelocity.x, n.mVelocity.y, n.mVelocity.z};
                for (int a = 0; a < 3; ++a) {
                    EXPECT_NEAR(got[a], want.pos[a], kTol) << s.name << " frame " << f << " chain " << c << " node " << i;
                    EXPECT_NEAR(got[3 + a], want.vel[a], kTol)
                        << s.name << " frame " << f << " chain " << c << " node " << i << " velocity";
                }
            }
        for (uint32_t j = 0; j < s.writtenNum; ++j) {
            const golden::Written& w = s.written[(f - 1) * s.writtenNum + j];
            const matrix44& m = fig.world(w.joint);
            // Element e sits at row e / 4, column e % 4, so 13 is row 3, column 1: the y
            // translation.
            for (int e = 0; e < 16; ++e)
                EXPECT_NEAR(m.m[e / 4][e % 4], w.m[e], kTol) << s.name << " frame " << f << " joint " << int(w.joint);
        }
        // Each frame builds on the one before, so later frames would mostly repeat the same error.
        // Checking after the loops still reports every mismatch of the first bad frame.
        if (HasFailure()) break;
    }
}

// The last argument turns the label into the test's name suffix, so labels must be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Scenarios, GoldenChains,
                         ::testing::Values(GOLDEN_SCENARIO("linked", golden::LinkedTailAndHair),
                                           GOLDEN_SCENARIO("shape", golden::ShapeKeepingBlended),
                                           GOLDEN_SCENARIO("shapes", golden::TailAgainstShapes)),
                         [](const ::testing::TestParamInfo<Scenario>& i) { return std::string(i.param.name); });

} // namespace
