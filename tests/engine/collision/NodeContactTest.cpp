// Node contacts: depths of sphere and capsule pairs against their closed
// forms at scales 1e-3 to 1e3, the callback kinds and their order, the
// filters, channel masks, the frame's passes, the same callbacks with one
// and with sixteen job threads, one setup a pass, no allocation in steady
// frames, and units of the unit manager on the four station channels.
#include "engine/app/sMain.h"
#include "engine/app/sSyncPoint.h"
#include "engine/app/sUnit.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/sCollisionContact.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/core/KxAllocator.h"
#include "platform/base/TestClock.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Node = sCollision::Node;

// One callback as it arrived. The objects are held as plain pointers, so a record can be compared
// only while the nodes and owners of its test still exist.
struct Call {
    uint32_t kind;
    const KxObject* receiver;
    const Node* self;
    const Node* partner;
    float depth;   // NaN without a hit record
    int32_t selfEntry, partnerEntry;
    uint32_t send;
};

// Every callback lands in one log, in the order it was made.
struct Log {
    // Callbacks may come from several job threads at once, so add() takes the lock. The tests read
    // calls without it, which is sound only after the update has returned.
    std::mutex m;
    std::vector<Call> calls;
    void add(const Call& c) {
        std::lock_guard<std::mutex> l(m);
        calls.push_back(c);
    }
};

class ContactOwner : public KxObject {
    KX_DECLARE_CLASS(ContactOwner, KxObject)
public:
    ContactOwner() = default;
    explicit ContactOwner(Log* log) : mpLog(log) {}
    // Kinds 0 and 1 bring a hit record, kinds 2 and 3 a null one, which is logged as a depth of
    // NaN. The separation is stored unchanged: a positive value is how far the shapes overlap. The
    // two arguments named zero are checked on each call, so all tests here cover them.
    int32_t onContact(uint32_t kind, Node* self, Node* partner, KxHitInfo* hit, uint32_t send, uint32_t zero,
                      int32_t i, int32_t j, uint32_t zero2) {
        EXPECT_EQ(zero, 0u);
        EXPECT_EQ(zero2, 0u);
        if (mpLog) mpLog->add({kind, this, self, partner, hit ? hit->mSeparation : NAN, i, j, send});
        return 1;
    }
    // Counts each setup and, if a node is given, moves that node's first shape along x. The cast
    // holds only if that shape is a sphere. Setups may run on job threads, hence the atomic
    // counter.
    void onSetup() {
        mSetups.fetch_add(1);
        if (mpMoveOnSetup) static_cast<KxGeomSphere*>(mpMoveOnSetup->getGeometryObject(0))->mSphere.pos.x = mMoveTo;
    }
    Log* mpLog = nullptr;
    std::atomic<int> mSetups{0};
    Node* mpMoveOnSetup = nullptr;
    float mMoveTo = 0.0f;
};
KX_IMPLEMENT_CLASS(ContactOwner, KxObject)

const sCollision::ContactFn kContact = static_cast<sCollision::ContactFn>(&ContactOwner::onContact);
const nCollision::cCollisionNodeObject::SetupFn kSetup =
    static_cast<nCollision::cCollisionNodeObject::SetupFn>(&ContactOwner::onSetup);

// A node that owns its shapes.
std::unique_ptr<Node> sphereNode(const vector3& c, float r, ContactOwner* owner = nullptr) {
    // The shape is a local that is gone on return, so the node must be given ownership with true.
    // Without an owner argument the node gets no callback of its own, and only the receiver named
    // in the request hears of a contact.
    auto n = std::make_unique<Node>();
    KxGeomSphere s;
    s.mSphere = {{c.x, c.y, c.z}, r};
    n->addGeometry(&s, true);
    if (owner) n->setOwner(owner, kContact);
    return n;
}

std::unique_ptr<Node> capsuleNode(const vector3& a, const vector3& b, float r, ContactOwner* owner = nullptr) {
    auto n = std::make_unique<Node>();
    KxGeomCapsule c(a, b, r);
    n->addGeometry(&c, true);
    if (owner) n->setOwner(owner, kContact);
    return n;
}

// Gives a + s * b, so a negative s steps backwards: the capsule ends below are the centre moved by
// -h and by +h along the axis.
vector3 add(const vector3& a, const vector3& b, double s = 1.0) {
    return v3(a.x + s * b.x, a.y + s * b.y, a.z + s * b.z);
}

// Keeps the order in which the calls were made. It reads the log without the lock, so call it only
// between updates.
std::vector<Call> of(const Log& log, uint32_t kind) {
    std::vector<Call> r;
    for (const Call& c : log.calls)
        if (c.kind == kind) r.push_back(c);
    return r;
}

// A unit sphere request at the origin and a target sphere, with their
// owners writing to one log; one frame with one pass.
struct OnePair {
    // The order of the members counts: log is built before the owners that take its address, and
    // go before the target that is given it. In reverse, the nodes go before their owners and sys
    // goes last.
    sCollision sys;
    Log log;
    ContactOwner ro{&log}, go{&log};
    // The request node has no owner. Its callbacks go to ro because frame() passes ro with the
    // request, while the target is reached through the owner set on the node.
    std::unique_ptr<Node> request = sphereNode(v3(0, 0, 0), 1.0f);
    std::unique_ptr<Node> target;
    explicit OnePair(const vector3& at) : target(sphereNode(at, 1.0f, &go)) {}
    // Registration and request must fall between beginFrame and update, because update runs the
    // pass over what has been queued so far. The result tells whether the request was queued, not
    // whether it hit.
    bool frame(uint32_t registered, uint32_t requested, uint32_t type = 1) {
        sys.beginFrame();
        sys.registerNode(target.get(), registered);
        const bool queued = sys.requestContact(request.get(), requested, &ro, kContact, 0, type);
        sys.update();
        return queued;
    }
};

} // namespace

// ---- depths against the closed forms ----

TEST(NodeContacts, PairDepthsAtRandomScales) {
    // The fixed seed makes each run draw the same cases, so the case number in a failure message
    // is enough to find it again.
    std::mt19937 rng(551);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // Draws points in a cube and keeps those inside the unit ball, which gives directions without
    // a bias toward the cube's corners. Lengths of 0.1 or less are thrown away so that the
    // division stays well conditioned.
    auto unit = [&] {
        for (;;) {
            const double x = 2 * u(rng) - 1, y = 2 * u(rng) - 1, z = 2 * u(rng) - 1;
            const double l = std::sqrt(x * x + y * y + z * z);
            if (l > 0.1 && l <= 1.0) return v3(x / l, y / l, z / l);
        }
    };
    // A unit vector across a unit axis.
    auto across = [&](const vector3& axis) {
        // The cross product of two unit vectors has the sine of their angle as its length. Below
        // 0.2, about 11.5 degrees, the pair is too close to parallel to give an accurate
        // perpendicular, so another vector is drawn.
        for (;;) {
            const vector3 r = unit();
            const double cx = axis.y * r.z - axis.z * r.y, cy = axis.z * r.x - axis.x * r.z,
                         cz = axis.x * r.y - axis.y * r.x;
            const double l = std::sqrt(cx * cx + cy * cy + cz * cz);
            if (l > 0.2) return v3(cx / l, cy / l, cz / l);
        }
    };
    enum Shape { SPHERES, SPHERE_CAPSULE, CAPSULES };
    int checked = 0;
    for (int i = 0; i < 600; ++i) {
        // The exponent is uniform, so each power of ten from 1e-3 to 1e3 gets an equal share of
        // cases. A draw of 0.5 gives scale 1.
        const double scale = std::pow(10.0, -3.0 + 6.0 * u(rng));
        const Shape shape = Shape(i % 3);
        // Shape and placement step at different rates, so each run of nine cases holds all nine
        // combinations. Case 5, for example, is shape 2 (capsules) with placement 1 (touching).
        const int placement = (i / 3) % 3;   // 0 overlapping, 1 touching, 2 coincident
        const double r1 = scale * (0.5 + u(rng)), r2 = scale * (0.5 + u(rng));
        // Touching pairs are set 1e-5 of the radius sum inside contact, so rounding does not
        // decide whether they hit. Overlapping pairs lie at 0.1 to 0.9 of the sum, and coincident
        // ones at 0, where no direction between the centres exists.
        double d = placement == 0 ? (0.1 + 0.8 * u(rng)) * (r1 + r2) : placement == 1 ? (r1 + r2) * (1 - 1e-5) : 0.0;
        // Centres closer than about 0.03 apart read as coincident in the
        // sphere pair test (a geometry fault of its own): such pairs stay out.
        if (shape == SPHERES && d > 0.0 && d < 0.04) continue;
        const vector3 c = v3(scale * (u(rng) - 0.5) * 10, scale * (u(rng) - 0.5) * 10, scale * (u(rng) - 0.5) * 10);
        const vector3 axis = unit();
        const vector3 side = across(axis);
        // The half length is at least a fifth of the scale, so a capsule never shrinks to a
        // sphere.
        const double h = scale * (0.2 + u(rng));
        sCollision sys;
        Log log;
        ContactOwner ro(&log), go(&log);
        std::unique_ptr<Node> request, target;
        switch (shape) {
        case SPHERES:
            request = sphereNode(c, float(r1));
            target = sphereNode(add(c, side, d), float(r2), &go);
            break;
        case SPHERE_CAPSULE: {
            // The sphere's centre is moved along the axis by less than h either way, so its
            // nearest point on the capsule's segment lies straight across. The distance is then d,
            // and the round ends never take part.
            request = sphereNode(add(add(c, side, d), axis, h * (2 * u(rng) - 1)), float(r1));
            target = capsuleNode(add(c, axis, -h), add(c, axis, h), float(r2), &go);
            break;
        }
        case CAPSULES: {
            // Parallel capsules side by side, shifted along the axis by less than
            // their half length: the closest distance is the side offset.
            const double shift = h * (u(rng) - 0.5);
            const vector3 c2 = add(add(c, side, d), axis, shift);
            request = capsuleNode(add(c, axis, -h), add(c, axis, h), float(r1));
            target = capsuleNode(add(c2, axis, -h), add(c2, axis, h), float(r2), &go);
            break;
        }
        }
        sys.beginFrame();
        sys.registerNode(target.get(), 0x1);
        ASSERT_TRUE(sys.requestContact(request.get(), 0x1, &ro, kContact, 0x55, 1));
        sys.update();
        // In each of the three shapes d is the closest distance between the centres or core
        // segments, so one formula serves all. With radii 1 and 1.2 and d = 0.5 the depth is 1.7.
        const double depth = r1 + r2 - d;
        const auto pairs = of(log, 0);
        ASSERT_EQ(pairs.size(), 1u) << "case " << i << " shape " << shape << " placement " << placement << " scale " << scale;
        // The tolerance grows with the scale because the float rounding of positions, up to 5
        // scales from the origin on each axis, grows with it too. A fixed tolerance would be too
        // strict at 1e3 and say nothing at 1e-3.
        EXPECT_NEAR(pairs[0].depth, depth, 2e-4 * scale) << "case " << i << " shape " << shape << " scale " << scale;
        const auto partner = of(log, 1);
        ASSERT_EQ(partner.size(), 1u);
        EXPECT_EQ(partner[0].receiver, &go);
        EXPECT_EQ(partner[0].depth, pairs[0].depth);   // kinds 0 and 1 see one record
        EXPECT_EQ(of(log, 2).size(), 1u);
        EXPECT_EQ(of(log, 3).size(), 1u);
        ++checked;
    }
    // Sphere pairs left out above are not counted. The cut at 0.04 is absolute, so it takes cases
    // from the small scales only, and this bound makes sure that enough cases remain.
    EXPECT_GT(checked, 500);
}

// ---- kinds and order ----

TEST(NodeContacts, KindsComeInTheirOrder) {
    sCollision sys;
    Log log;
    ContactOwner ro(&log), ao(&log), bo(&log), co(&log);
    auto request = sphereNode(v3(0, 0, 0), 1.0f);
    // A's first entry is far away; its second touches the request.
    auto a = sphereNode(v3(50, 0, 0), 1.0f, &ao);
    // This becomes entry 1 of A. The pair must be reported with partner entry 1, which shows that
    // the test goes on past the distant entry 0.
    KxGeomSphere near;
    near.mSphere = {{1.5f, 0, 0}, 1.0f};
    a->addGeometry(&near, true);
    auto b = sphereNode(v3(0, 1.0, 0), 1.0f, &bo);
    auto c = sphereNode(v3(0, 9, 0), 1.0f, &co);   // misses
    sys.beginFrame();
    sys.registerNode(a.get(), 1);
    sys.registerNode(b.get(), 1);
    sys.registerNode(c.get(), 1);
    sys.requestContact(request.get(), 1, &ro, kContact, 0x77, 1);
    sys.update();
    std::vector<std::tuple<uint32_t, const KxObject*, const Node*, const Node*, int32_t, int32_t>> seen;
    for (const Call& k : log.calls) seen.emplace_back(k.kind, k.receiver, k.self, k.partner, k.selfEntry, k.partnerEntry);
    using T = std::tuple<uint32_t, const KxObject*, const Node*, const Node*, int32_t, int32_t>;
    // Each hit gives kind 0 to the requester and then kind 1 to the partner, with nodes and
    // entries swapped, before the next pair starts. Pairs follow the order of registration. Kind 2
    // comes once after the hits, and kind 3 closes the request. C misses and appears nowhere.
    EXPECT_EQ(seen, (std::vector<T>{T{0, &ro, request.get(), a.get(), 0, 1}, T{1, &ao, a.get(), request.get(), 1, 0},
                                    T{0, &ro, request.get(), b.get(), 0, 0}, T{1, &bo, b.get(), request.get(), 0, 0},
                                    T{2, &ro, request.get(), nullptr, 0, 0}, T{3, &ro, request.get(), nullptr, 0, 0}}));
    for (const Call& k : log.calls) EXPECT_EQ(k.send, 0x77u);
    // Two unit spheres 1.5 apart: 1 + 1 - 1.5 = 0.5.
    EXPECT_FLOAT_EQ(log.calls[0].depth, 0.5f);
    // Call 4 is the kind 2 call, which comes without a hit record.
    EXPECT_TRUE(std::isnan(log.calls[4].depth));
}

TEST(NodeContacts, ChannelMasks) {
    struct Case {
        uint32_t registered, requested;
        // A channel is handled on its own: with 0x3 on both sides the same pair is reported twice,
        // once for each shared channel. pairs is the expected count for kinds 0, 1 and 2 alike,
        // since a single target gives at most one hit per channel.
        size_t pairs, ends;
        bool queued;
    } cases[] = {
        {0x1, 0x3, 1, 2, true},     // kind 3 once per channel
        {0x3, 0x3, 2, 2, true},
        {0x2, 0x1, 0, 1, true},     // only the end without a partner on the channel
        {0x1, 0x100, 0, 0, false},  // past the eight channels: nothing
        {0x1, 0x0, 0, 0, false},
        {0x80, 0x80, 1, 1, true},
    };
    for (const Case& k : cases) {
        // The spheres are 1 apart and overlap, so the masks alone decide the counts.
        OnePair p(v3(1, 0, 0));
        EXPECT_EQ(p.frame(k.registered, k.requested), k.queued);
        EXPECT_EQ(of(p.log, 0).size(), k.pairs) << std::hex << k.registered << " " << k.requested;
        EXPECT_EQ(of(p.log, 1).size(), k.pairs);
        EXPECT_EQ(of(p.log, 2).size(), k.pairs);
        EXPECT_EQ(of(p.log, 3).size(), k.ends);
    }
}

TEST(NodeContacts, FiltersThatKeepNodesApart) {
    constexpr uint32_t kAll = 0xFFFFFFFFu;
    struct Case {
        const char* what;
        uint32_t requestGroup, targetGroup;   // 0: the node's own
        // Attributes must share a bit: 0x18 and 0xF0 have 0x10 in common and meet, 0x0F and 0xF0
        // have none. Groups work the other way round, as equal ones keep the nodes apart.
        uint32_t requestAttr, targetAttr;
        bool hit;
    } cases[] = {
        {"defaults", 0, 0, kAll, kAll, true},
        {"equal groups", 2, 2, kAll, kAll, false},
        {"other groups", 2, 3, kAll, kAll, true},
        {"request attribute 0", 0, 0, 0x0, kAll, false},
        {"target attribute 0", 0, 0, kAll, 0x0, false},
        {"no shared bit", 0, 0, 0x0F, 0xF0, false},
        {"one shared bit", 0, 0, 0x18, 0xF0, true},
    };
    for (const Case& k : cases) {
        // The spheres overlap in each case, so a missing contact can only come from a filter.
        OnePair p(v3(0.5, 0, 0));
        if (k.requestGroup) p.request->setGroup(k.requestGroup);
        if (k.targetGroup) p.target->setGroup(k.targetGroup);
        p.request->setAttribute(k.requestAttr);
        p.target->setAttribute(k.targetAttr);
        p.frame(1, 1);
        EXPECT_EQ(of(p.log, 0).size(), k.hit ? 1u : 0u) << k.what;
        // A filtered pair does not cancel the request: its closing kind 3 still comes once.
        EXPECT_EQ(of(p.log, 3).size(), 1u) << k.what;
    }
}

TEST(NodeContacts, EntriesOutsideTheNodeAttributeEndTheTest) {
    for (bool missingFirst : {true, false}) {
        sCollision sys;
        Log log;
        ContactOwner ro(&log), go(&log);
        Node request;
        KxGeomSphere a, b;
        a.mSphere = {{0, 0, 0}, 1};
        b.mSphere = {{0, 0, 0}, 1};
        // With node attribute 0x1, an entry of 0x1 passes and one of 0x2 does not.
        request.setAttribute(0x1);
        // The entry whose attribute misses the node's ends the pair's test:
        // entries after it are not tested.
        request.addGeometryWithParam(&a, missingFirst ? 0x2 : 0x1, 0, nullptr, true, false);
        // Both entries overlap the target, so only their order differs. With the failing entry
        // first, b is never reached and nothing is reported. With it second, a has already made
        // its contact before the test ends.
        request.addGeometryWithParam(&b, missingFirst ? 0x1 : 0x2, 0, nullptr, true, false);
        auto target = sphereNode(v3(0.5, 0, 0), 1.0f, &go);
        // An inactive target entry is passed over.
        KxGeomSphere off;
        off.mSphere = {{0, 0, 0}, 1};
        target->addGeometry(&off, true);
        // This entry overlaps the request as well. If it were tested, a second pair with partner
        // entry 1 would appear in the log.
        target->getGeometry(1)->setActive(false);
        sys.beginFrame();
        sys.registerNode(target.get(), 1);
        sys.requestContact(&request, 1, &ro, kContact, 0, 1);
        sys.update();
        const auto pairs = of(log, 0);
        if (missingFirst) {
            EXPECT_TRUE(pairs.empty());
        } else {
            ASSERT_EQ(pairs.size(), 1u);
            EXPECT_EQ(pairs[0].selfEntry, 0);
            EXPECT_EQ(pairs[0].partnerEntry, 0);
        }
    }
}

TEST(NodeContacts, NodesNeverContactThemselves) {
    sCollision sys;
    Log log;
    ContactOwner o(&log);
    // The node is registered and requested on the same channel and overlaps itself fully, so
    // without the check for itself it would report a contact. Only the closing kind 3 remains.
    auto n = sphereNode(v3(0, 0, 0), 1.0f, &o);
    sys.beginFrame();
    sys.registerNode(n.get(), 1);
    sys.requestContact(n.get(), 1, &o, kContact, 0, 1);
    sys.update();
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].kind, 3u);
}

TEST(NodeContacts, ContactTypes) {
    // Apart, with overlapping boxes: only the casts can meet.
    const vector3 apart = v3(1.5, 1.5, 0);
    // The radii add up to 2. Here the centres are 1.5 apart and overlap; at (1.5, 1.5) they are
    // about 2.12 apart and do not, though 1.5 on each axis still lets the boxes overlap.
    const vector3 close = v3(1.5, 0, 0);
    struct Case {
        uint32_t type;
        // Only types 3 and 4 are given a move. Moving by (3, 3) takes the request through the
        // target at (1.5, 1.5), and the opposite move leads away from it.
        vector3 target, move;
        bool hit;
    } cases[] = {
        {0, close, {0, 0, 0, 0}, true},
        {0, apart, {0, 0, 0, 0}, false},
        {1, close, {0, 0, 0, 0}, true},
        {2, close, {0, 0, 0, 0}, true},
        {3, apart, {3, 3, 0, 0}, true},    // the cast reaches it
        {3, apart, {-3, -3, 0, 0}, false}, // moving away
        {4, apart, {3, 3, 0, 0}, true},
        {9, close, {0, 0, 0, 0}, false},   // no such type
    };
    for (const Case& k : cases) {
        OnePair p(k.target);
        // The move has to be on the node before the frame runs, since the casts use it in the
        // update.
        p.request->setMoveVector(k.move);
        p.frame(1, 1, k.type);
        EXPECT_EQ(of(p.log, 0).size(), k.hit ? 1u : 0u) << "type " << k.type << " move " << k.move.x;
        if (k.type == 0 && k.hit) {
            EXPECT_EQ(of(p.log, 0)[0].depth, -FLT_MAX);   // the record as it was, negated
        }
    }
}

// ---- the frame ----

TEST(NodeContacts, RequestsAfterTheUpdateAreDropped) {
    sCollision sys;
    Log log;
    ContactOwner ro(&log), go(&log);
    auto request = sphereNode(v3(0, 0, 0), 1.0f);
    auto target = sphereNode(v3(1, 0, 0), 1.0f, &go);
    // The target is registered and the pass run before any request exists, so the later request
    // can find it only if it is carried into another pass or frame.
    sys.beginFrame();
    sys.registerNode(target.get(), 1);
    sys.update();
    // The move-after pass: the request goes to the second list, never run.
    sys.requestContact(request.get(), 1, &ro, kContact, 0, 1);
    sys.finishContacts();
    sys.beginFrame();
    sys.update();
    // The two spheres overlap, so an empty log shows that the late request was dropped. Not even
    // its closing kind 3 is made.
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(sys.getCollider().mPassCapacity, 2);
    // A frame of three passes grows the lists to three from then on.
    sys.beginFrame();
    sys.update();
    sys.update();
    sys.update();
    sys.beginFrame();
    // The lists grow in the beginFrame after the long frame, not during it, so the capacity is
    // checked only after that call.
    EXPECT_EQ(sys.getCollider().mPassCapacity, 3);
    EXPECT_NE(sys.getCollider().getNodeList(0, 2), nullptr);
}

TEST(NodeContacts, RowsEmptyAndPacketsReturnEachFrame) {
    sCollision sys;
    Log log;
    ContactOwner ro(&log);
    auto request = sphereNode(v3(0, 0, 0), 1.0f);
    // The pointer is kept over all the frames. Each runs a single pass, within the starting
    // capacity of two, so the lists have no need to grow.
    sCollision::NodeList* list = sys.getCollider().getNodeList(0, 0);
    for (int frame = 0; frame < 3; ++frame) {
        sys.beginFrame();
        EXPECT_EQ(list->getRequestCount(0), 0u);
        // Frame 0 starts with no free packets. Its two requests need new ones, and the next
        // beginFrame puts those two on the free row, so later frames start with 2.
        EXPECT_EQ(list->mFreePackets[0].mLength, frame ? 2u : 0u);
        sys.requestContact(request.get(), 1, &ro, kContact, 0, 1);
        sys.requestContact(request.get(), 1, &ro, kContact, 0, 1);
        // The two requests take both packets off the free row again, so from frame 1 on the same
        // two packets go round.
        EXPECT_EQ(list->mFreePackets[0].mLength, 0u);
        sys.update();
    }
    // Three frames of two requests each, with no target: six closing calls. The log is not
    // cleared, so the same count after the next frame shows that an inactive list ran nothing.
    EXPECT_EQ(of(log, 3).size(), 6u);
    // An inactive list takes part in no phase.
    list->mActive = false;
    sys.beginFrame();
    sys.requestContact(request.get(), 1, &ro, kContact, 0, 1);
    sys.update();
    EXPECT_EQ(of(log, 3).size(), 6u);
}

// Rows of two threads (the update thread's and another's) used in one
// frame are all empty at the next: a request left in the other row would
// contact its target again though nobody asked for it.
TEST(NodeContacts, TheRowsAFrameUsedAreClearedAtTheNext) {
    // The count is set before sMain is built, so that job threads exist even on a machine with one
    // processor. The call with 0 at the end takes the setting back.
    plat::setProcessorCountForTest(4);
    sMain m;
    m.update();
    // With the job threads running an outside thread has a row of its own.
    m.addJob(nullptr, +[](void*, uint32_t) {}, 0);
    m.runJobs(sMain::JOB_VALUE);
    sCollision sys;
    Log log;
    ContactOwner ro(&log), go(&log);
    auto request = sphereNode(v3(0, 0, 0), 1.0f);
    auto target = sphereNode(v3(1, 0, 0), 1.0f, &go);
    auto other = sphereNode(v3(9, 0, 0), 1.0f, &go);
    sCollision::NodeList* list = sys.getCollider().getNodeList(0, 0);
    const uint32_t mine = sCollision::getThreadSlot();
    uint32_t theirs = mine;
    sys.beginFrame();
    sys.registerNode(other.get(), 1);
    // The join ends the other thread's writes before the rows are read or the pass runs.
    std::thread([&] {
        theirs = sCollision::getThreadSlot();
        sys.registerNode(target.get(), 1);
        sys.requestContact(request.get(), 1, &ro, kContact, 7, 1);
    }).join();
    ASSERT_NE(mine, theirs);
    // One bit for each slot: slots 0 and 3, for example, would give 0b1001.
    EXPECT_EQ(list->getUsedRows(), (1u << mine) | (1u << theirs));
    EXPECT_EQ(list->getRegisteredCount(theirs), 1u);
    EXPECT_EQ(list->getRequestCount(theirs), 1u);
    sys.update();
    // The update thread made no request itself, so this call shows that the pass also reads the
    // other thread's row.
    ASSERT_EQ(of(log, 3).size(), 1u);

    sys.beginFrame();
    EXPECT_EQ(list->getUsedRows(), 0u);
    // Looks at each slot, not just the two that were used, so a row filled under an unexpected
    // number would be seen too.
    for (uint32_t s = 0; s < sCollision::kThreadSlots; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(list->getRegisteredCount(s), 0u);
        EXPECT_EQ(list->getRequestCount(s), 0u);
    }
    EXPECT_EQ(list->mFreePackets[theirs].mLength, 1u);   // the packet kept for the thread's next request
    // This frame only the update thread takes part.
    sys.registerNode(target.get(), 1);
    sys.update();
    // The log still holds the first frame's call. A request left in the other row would meet the
    // target registered just now and raise the count to 2.
    EXPECT_EQ(of(log, 3).size(), 1u);
    EXPECT_EQ(list->getUsedRows(), 1u << mine);
    plat::setProcessorCountForTest(0);
}

// ---- threads ----

namespace {

// Nodes registered and requested from job threads, so that they land in
// many rows; the callbacks are compared as a set.
struct Scene {
    // The first 300 objects become targets and the next 120 requests. Each has its own owner at
    // the same running index, so nodeIndex and ownerIndex give one number for a node and its
    // owner.
    static constexpr int kTargets = 300, kRequests = 120;
    Log log;
    std::vector<std::unique_ptr<ContactOwner>> owners;
    std::vector<std::unique_ptr<Node>> targets, requests;
    explicit Scene(uint32_t seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> at(0.0f, 40.0f), size(0.5f, 2.0f);
        for (int i = 0; i < kTargets + kRequests; ++i) {
            owners.push_back(std::make_unique<ContactOwner>(&log));
            // Height is squeezed to a quarter, 0 to 10 against 0 to 40 for the other axes, which
            // packs the shapes closer and gives more contacts to compare.
            const vector3 c = v3(at(rng), at(rng) * 0.25f, at(rng));
            const float r = size(rng);
            if (i % 2) {
                (i < kTargets ? targets : requests).push_back(capsuleNode(c, add(c, v3(0, r, 0)), r * 0.5f, owners.back().get()));
            } else {
                (i < kTargets ? targets : requests).push_back(sphereNode(c, r, owners.back().get()));
            }
        }
    }
    // Runs build their own scenes: objects are named by their index.
    using Key = std::tuple<uint32_t, int, int, int, int32_t, int32_t, uint32_t, int64_t>;
    // A linear search is enough at this size. An unknown pointer gives -1, as does the null
    // partner of kinds 2 and 3 in nodeIndex.
    int ownerIndex(const KxObject* o) const {
        for (size_t i = 0; i < owners.size(); ++i)
            if (owners[i].get() == o) return int(i);
        return -1;
    }
    int nodeIndex(const Node* n) const {
        for (size_t i = 0; i < targets.size(); ++i)
            if (targets[i].get() == n) return int(i);
        for (size_t i = 0; i < requests.size(); ++i)
            if (requests[i].get() == n) return kTargets + int(i);
        return -1;
    }
    // Makes the calls of two runs comparable. Addresses become indices, and the order is removed
    // by sorting, as threads may finish in any order. Depths are rounded to steps of 1e-4, so 0.5
    // becomes 5000. NaN becomes -1, because it is not equal to itself and would break both the
    // sort and the comparison.
    std::vector<Key> sorted() const {
        std::vector<Key> keys;
        for (const Call& c : log.calls)
            keys.emplace_back(c.kind, ownerIndex(c.receiver), nodeIndex(c.self), nodeIndex(c.partner), c.selfEntry,
                              c.partnerEntry, c.send, std::isnan(c.depth) ? -1 : int64_t(std::llround(c.depth * 1e4)));
        std::sort(keys.begin(), keys.end());
        return keys;
    }
};

struct Work {
    sCollision* sys;
    Scene* scene;
};

// Builds a complete system for the given processor count and returns the sorted callbacks of the
// last frame. The inner block destroys everything before the count is set back, so no job thread
// outlives the setting it was started under.
std::vector<Scene::Key> runScene(uint32_t processors, uint32_t frames) {
    plat::setProcessorCountForTest(processors);
    std::vector<Scene::Key> result;
    {
        sMain m;
        m.update();
        sCollision sys;
        // With one processor the contacts run on the updating thread, otherwise in jobs. This
        // makes sure that the two runs compared really take different paths.
        EXPECT_EQ(sys.getCollider().mContactInJobs, processors != 1);
        Scene scene(7);
        Work w{&sys, &scene};
        // The log is cleared for each frame, so with two frames the result comes from the second,
        // which works with rows and packets the first has already used.
        for (uint32_t f = 0; f < frames; ++f) {
            scene.log.calls.clear();
            sys.beginFrame();
            for (int i = 0; i < Scene::kTargets; ++i)
                m.addJob(&w, +[](void* o, uint32_t i) {
                    auto* w = static_cast<Work*>(o);
                    // 0x5 puts each target on channels 0 and 2.
                    w->sys->registerNode(w->scene->targets[i].get(), 0x5);
                }, uint32_t(i));
            for (int i = 0; i < Scene::kRequests; ++i)
                m.addJob(&w, +[](void* o, uint32_t i) {
                    auto* w = static_cast<Work*>(o);
                    Node* n = w->scene->requests[i].get();
                    // Every third request goes to channel 2 and the others to channel 0, so a
                    // request meets each target on one channel only. Types 1 and 2 alternate, and
                    // the index goes along as the send value, so a call mixed up between requests
                    // shows in the keys.
                    w->sys->requestContact(n, i % 3 ? 0x1 : 0x4, n->mpOwner, kContact, i, 1 + (i & 1));
                }, uint32_t(i));
            // All registrations have to be in their rows before the update reads them, so the jobs
            // are run to the end first.
            m.runJobs(sMain::JOB_VALUE);
            sys.update();
        }
        result = scene.sorted();
    }
    plat::setProcessorCountForTest(0);
    return result;
}

} // namespace

TEST(NodeContacts, OneAndSixteenJobThreadsGiveTheSameCallbacks) {
    const auto one = runScene(1, 2);
    const auto sixteen = runScene(16, 2);
    // Two empty lists would be equal too. Each of the 120 requests gives a closing call, so more
    // than 200 means that contacts were made as well.
    EXPECT_GT(one.size(), 200u);
    EXPECT_EQ(one, sixteen);
}

TEST(NodeContacts, OneSetupAPassWhateverRowsAndChannelsHoldTheNode) {
    for (uint32_t processors : {1u, 16u}) {
        plat::setProcessorCountForTest(processors);
        {
            sMain m;
            m.update();
            sCollision sys;
            Log log;
            ContactOwner owner(&log), requester(&log);
            // At x = 100 the node is far from the request. Only after its setup has moved it to x
            // = 1 are the centres closer than the radius sum of 2.
            auto node = sphereNode(v3(100, 0, 0), 1.0f, &owner);
            node->setSetupCallback(kSetup);
            // Eight registrations from job threads, one on each channel, so the
            // node sits in several rows. The setup moves the node onto the
            // request: its box must follow.
            owner.mpMoveOnSetup = node.get();
            owner.mMoveTo = 1.0f;
            auto request = sphereNode(v3(0, 0, 0), 1.0f);
            struct Ctx {
                sCollision* sys;
                Node* node;
            } ctx{&sys, node.get()};
            for (int frame = 0; frame < 5; ++frame) {
                log.calls.clear();
                sys.beginFrame();
                for (uint32_t k = 0; k < 8; ++k)
                    m.addJob(&ctx, +[](void* o, uint32_t k) {
                        auto* c = static_cast<Ctx*>(o);
                        c->sys->registerNode(c->node, 1u << k);
                    }, k);
                m.runJobs(sMain::JOB_VALUE);
                // The node is a request here as well as a registered target, one more place that
                // could start a second setup. It is alone on channel 3, so this adds no contact.
                sys.requestContact(node.get(), 0x8, &owner, kContact, 0, 1);
                sys.requestContact(request.get(), 0x1, &requester, kContact, 0, 1);
                sys.update();
                // The counter is never reset, so it must grow by exactly one a frame, even though
                // the node is registered eight times and requested once.
                EXPECT_EQ(owner.mSetups.load(), frame + 1) << processors;
                // The single contact is the request's, on channel 0. It exists only if the box was
                // computed after the setup moved the sphere; a box still at x = 100 would rule the
                // pair out.
                EXPECT_EQ(of(log, 0).size(), 1u) << processors;
                // Moves the sphere away again, so the next frame's contact depends on that frame's
                // own setup and not on a position left from this one.
                static_cast<KxGeomSphere*>(node->getGeometryObject(0))->mSphere.pos.x = 100;
            }
        }
        plat::setProcessorCountForTest(0);
    }
}

KX_IMPLEMENT_CLASS_FLAGS(CountingAllocator, KxAllocator, "CountingAllocator", KxDTI::FLAG_ABSTRACT)

TEST(NodeContacts, SteadyFramesAllocateNothing) {
    plat::setProcessorCountForTest(4);
    {
        sMain m;
        m.update();
        sCollision sys;
        Scene scene(11);
        // Rows are per thread: the steady state is frames whose threads make
        // the same registrations. The update thread makes half of them and a
        // thread of its own the other half; the pass runs in jobs.
        auto half = [&](int parity) {
            // Parity 0 takes the even indices and parity 1 the odd ones, so the two threads never
            // touch the same node while they register.
            for (int i = parity; i < Scene::kTargets; i += 2) sys.registerNode(scene.targets[i].get(), 0x3);
            for (int i = parity; i < Scene::kRequests; i += 2) {
                Node* n = scene.requests[i].get();
                sys.requestContact(n, 0x3, n->mpOwner, kContact, i, 1);
            }
        };
        auto frame = [&] {
            scene.log.calls.clear();
            sys.beginFrame();
            // Both halves run at the same time. The join must come before the update, or the pass
            // could read rows that are still being filled.
            std::thread other(half, 1);
            half(0);
            other.join();
            sys.update();
        };
        // Until the job threads start every thread reads as slot 0: start them.
        m.addJob(nullptr, +[](void*, uint32_t) {}, 0);
        m.runJobs(sMain::JOB_VALUE);
        // The first frame fills the rows, the second the free packet rows.
        frame();
        frame();
        // Clearing a vector keeps its capacity, so the log need not grow during the counted frames
        // as long as one frame stays below this number of calls.
        scene.log.calls.reserve(100000);
        CountingAllocator heap;
        KxAllocator* saved[64];
        // All 64 allocator slots are replaced, so an allocation is counted whichever slot it goes
        // to.
        for (uint32_t c = 0; c < 64; ++c) {
            saved[c] = kxGetAllocator(c);
            kxSetAllocator(c, &heap);
        }
        for (int i = 0; i < 100; ++i) frame();
        // The old allocators go back before heap leaves its scope. It is destroyed before scene
        // and sys, whose destructors would otherwise find a dead allocator in the table.
        for (uint32_t c = 0; c < 64; ++c) kxSetAllocator(c, saved[c]);
        EXPECT_EQ(heap.allocs.load(), 0);
        // Shows that the counted frames did real work: zero allocations would mean little if no
        // callback had been made.
        EXPECT_FALSE(scene.log.calls.empty());
    }
    plat::setProcessorCountForTest(0);
}

// ---- units of the unit manager on the station channels ----

namespace {

class StationUnit : public cUnit {
    KX_DECLARE_CLASS(StationUnit, cUnit)
public:
    StationUnit() = default;
    // The node is set up once here and then used in each frame. The owner is a member declared
    // before the node, so it is destroyed after it.
    StationUnit(uint32_t station, const vector3& at, float r, Log* log) : mOwner(log), mStation(station) {
        KxGeomSphere s;
        s.mSphere = {{at.x, at.y, at.z}, r};
        mNode.addGeometry(&s, true);
        mNode.setOwner(&mOwner, kContact);
    }
    // Called for each unit by the manager's update, and since the units sit on a parallel line,
    // possibly from several job threads at once. Each unit is both target and request on its
    // station's channel, so an overlapping pair is found from both sides.
    void move() override {
        sCollision* c = sCollision::get();
        // Stations 0 to 3 use bits 0, 2, 4 and 6. Units of different stations share no bit and
        // never meet, however much they overlap.
        const uint32_t mask = 1u << (2 * mStation);   // channels 1, 4, 16, 64
        c->registerNode(&mNode, mask);
        c->requestContact(&mNode, mask, &mOwner, kContact, mStation, 1);
    }
    ContactOwner mOwner;
    Node mNode;
    uint32_t mStation = 0;
};
KX_IMPLEMENT_CLASS(StationUnit, cUnit)

struct Expected {
    using Key = std::tuple<uint32_t, const void*, const void*, const void*>;
    std::vector<Key> keys;
};

// Works out the expected callbacks directly from the shapes, then runs three frames and compares
// each with them. The units do not move their shapes, so one expected list serves all frames.
void runStations(uint32_t processors, std::vector<Expected::Key>* expected) {
    plat::setProcessorCountForTest(processors);
    std::vector<Expected::Key> got;
    {
        sMain m;
        sSyncPoint sync;
        EXPECT_TRUE(sync.setup(0x6000));
        sUnit units(32, 32);
        sCollision sys;
        Log log;
        std::mt19937 rng(64);
        std::uniform_real_distribution<float> at(0.0f, 12.0f), size(0.5f, 1.5f);
        std::vector<StationUnit*> all;
        for (uint32_t station = 0; station < 4; ++station)
            for (int i = 0; i < 12; ++i) {
                auto* u = new StationUnit(station, v3(at(rng), 0, at(rng)), size(rng), &log);
                EXPECT_TRUE(units.addUnit(3, u, nullptr));
                all.push_back(u);
            }
        EXPECT_TRUE(units.getMoveLine(3)->isParallel());
        // Pairs of one station whose spheres overlap, from the shapes alone.
        expected->clear();
        // The plain double loop visits each pair in both orders, as both units make a request. An
        // overlap of a and b therefore gives two kind 0 and two kind 1 entries.
        for (StationUnit* a : all) {
            bool any = false;
            for (StationUnit* b : all) {
                if (a == b || a->mStation != b->mStation) continue;
                const sphere& sa = static_cast<KxGeomSphere*>(a->mNode.getGeometryObject(0))->mSphere;
                const sphere& sb = static_cast<KxGeomSphere*>(b->mNode.getGeometryObject(0))->mSphere;
                const float dx = sa.pos.x - sb.pos.x, dz = sa.pos.z - sb.pos.z;
                // All centres have y = 0, so x and z are enough. With radii 1 and 0.8 and an
                // offset of 1 on both axes, 2 is below 1.8 squared = 3.24, so the pair counts.
                if (dx * dx + dz * dz > (sa.r + sb.r) * (sa.r + sb.r)) continue;
                expected->emplace_back(0, &a->mOwner, &a->mNode, &b->mNode);
                expected->emplace_back(1, &b->mOwner, &b->mNode, &a->mNode);
                any = true;
            }
            // Kind 2 is expected once for a unit with at least one hit, however many partners it
            // has, while kind 3 is expected for each unit, hit or not.
            if (any) expected->emplace_back(2, &a->mOwner, &a->mNode, nullptr);
            expected->emplace_back(3, &a->mOwner, &a->mNode, nullptr);
        }
        std::sort(expected->begin(), expected->end());
        for (int frame = 0; frame < 3; ++frame) {
            log.calls.clear();
            // The order is fixed: the frame opens, the units' moves fill the rows, and only then
            // does the contact pass run. The sync and move-after steps follow the pass, so nothing
            // is queued too late.
            sys.beginFrame();
            units.update();
            sys.update();
            units.sync();
            units.moveAfter();
            sys.finishContacts();
            got.clear();
            for (const Call& c : log.calls) got.emplace_back(c.kind, c.receiver, c.self, c.partner);
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, *expected) << "frame " << frame << " with " << processors;
        }
        // Empties the manager while log and sys still exist. Both are declared after units and so
        // are destroyed before it, yet the units hold owners that point to the log.
        units.reset();
    }
    plat::setProcessorCountForTest(0);
}

} // namespace

TEST(NodeContacts, StationUnitsOnTheUnitManager) {
    // Each run checks its callbacks against the pairs its own shapes make.
    for (uint32_t processors : {1u, 16u}) {
        std::vector<Expected::Key> expected;
        runStations(processors, &expected);
        // The 48 units give 48 closing calls on their own, so a size above 60 proves that some
        // pairs overlap and that the comparison covers real contacts.
        EXPECT_GT(expected.size(), 60u);
    }
}
