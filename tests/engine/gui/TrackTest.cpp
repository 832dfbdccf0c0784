/*
 * Drives the GUI's keyframe tracks and object trees directly, with no draw device. A track's keys
 * and values are packed into native byte arrays, bound by property name to a target object, and
 * evaluated either through evaluateTrack or through the object's own advance and jumpToFrame. The
 * results land in the target's plain fields, which the tests read back. Binding needs the property
 * list filled and the track array allocated first, and the packed bytes have to outlive the bound
 * object's use of them. The tree tests at the end need no tracks: they build small hierarchies and
 * check sorting, searching, hit tests and how frames pass to children.
 */
#include "engine/core/KxPropertyList.h"
#include "engine/gui/cGUIObj2D.h"
#include "engine/gui/cGUIObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A node with plain fields for the tracks to write.
class TrackTarget : public cGUIObjNull {
    KX_DECLARE_CLASS(TrackTarget, cGUIObjNull)
public:
    void createPropertyList(KxPropertyList* list) override {
        cGUIObjNull::createPropertyList(list);
        // Fields are registered by address, so a track write shows up in the member at once. C and
        // R both take four-float tracks and exercise two different conversions.
        list->addField(this, PT_S32, "I", &mI);
        list->addField(this, PT_F32, "F", &mF);
        list->addField(this, PT_COLOR, "C", &mC);
        list->addField(this, PT_RECT, "R", &mR);
        KxPropertyNode n;
        // E has a setter and no getter. Each firing appends its value, so a repeated or unwanted
        // event shows up in the vector's length and order.
        n.initAccessor(this, PT_EVENT32, "E", kxPropFn(+[](void* o, uint32_t a) {
                           static_cast<TrackTarget*>(o)->mEvents.push_back(int32_t(a));
                       }),
                       nullptr, PF_NOSAVE, nullptr, nullptr);
        list->addProperty(n);
    }
    // The start values are ones the tracks here never write, so finding -999 afterwards proves
    // that nothing was written.
    int32_t mI = -999;
    float mF = -999.0f;
    color mC{1, 2, 3, 4};
    rect mR{0, 0, 0, 0};
    std::vector<int32_t> mEvents;
};
KX_IMPLEMENT_CLASS(TrackTarget, cGUIObjNull)

struct Key {
    // The frame has to fit in 24 bits because the kind is packed above it. A four-float track
    // ignores value and takes its numbers from a separate list.
    uint32_t frame, kind;
    double value;
};

// A track block's native form over its own key and value bytes.
struct TrackBytes {
    std::vector<uint8_t> keys, values;
    GUITrackData data;
    // For TRACK_FLOAT4, f4 needs one entry of four floats per key, since it is indexed by key
    // without a check.
    TrackBytes(uint32_t type, const char* name, const std::vector<Key>& ks, const std::vector<std::vector<float>>& f4 = {}) {
        for (size_t i = 0; i < ks.size(); ++i) {
            // Frame 30 with kind 2 becomes 0x0200001E.
            const uint32_t w = ks[i].frame | ks[i].kind << 24;
            keys.insert(keys.end(), reinterpret_cast<const uint8_t*>(&w), reinterpret_cast<const uint8_t*>(&w) + 4);
            if (type == TRACK_F32) {
                const float v = float(ks[i].value);
                values.insert(values.end(), reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 4);
            } else if (type == TRACK_FLOAT4) {
                values.insert(values.end(), reinterpret_cast<const uint8_t*>(f4[i].data()),
                              reinterpret_cast<const uint8_t*>(f4[i].data()) + 16);
            } else if (type == TRACK_BOOL) {
                // Bool values take one byte per key, while the other scalar types take four.
                values.push_back(uint8_t(ks[i].value));
            } else {
                // Integer, event and object tracks share this 32-bit form.
                const int32_t v = int32_t(ks[i].value);
                values.insert(values.end(), reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 4);
            }
        }
        data.mValueType = type;
        data.mKeyCount = uint32_t(ks.size());
        data.mpName = name;
        // The pointers are taken only after the loop, because growing the vectors may move their
        // storage. They refer to this object's own vectors, so a copied TrackBytes would still
        // point into the source.
        data.mpKeys = keys.data();
        data.mpValues = values.data();
    }
};

// Binds tracks to a fresh target: start-only tracks below firstPerFrame.
struct Bound {
    // Members are destroyed in reverse order, so the list goes before the object whose fields it
    // refers to.
    std::unique_ptr<TrackTarget> obj{new TrackTarget};
    KxPropertyList list;
    void bind(const std::vector<const GUITrackData*>& tracks, uint32_t firstPerFrame = 0) {
        obj->createPropertyList(&list);
        ASSERT_TRUE(obj->allocTracks(uint32_t(tracks.size())));
        obj->mFirstFrameTrack = uint8_t(firstPerFrame);
        // A track keeps its position in the input as its index in mpTracks, even when binding
        // refuses it; the tests index by that position.
        for (uint32_t i = 0; i < tracks.size(); ++i) obj->bindTrack(i, tracks[i], list, obj.get());
    }
};

struct GoldenCase {
    const char* name;
    bool integer;
    std::vector<Key> keys;
    double frame, prev;
    bool writes;
    double value;
};

TEST(GuiTrack, KindsAgainstTheIndependentScript) {
    const GoldenCase cases[] = {
#include "track_golden.inc"
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Track and target are rebuilt for each case, so no cached key carries over from the
        // previous one.
        TrackBytes t(c.integer ? TRACK_S32 : TRACK_F32, c.integer ? "I" : "F", c.keys);
        Bound b;
        b.bind({&t.data});
        evaluateTrack(float(c.frame), float(c.prev), &b.obj->mpTracks[0], true);
        if (!c.writes) {
            EXPECT_EQ(b.obj->mI, -999);
            EXPECT_EQ(b.obj->mF, -999.0f);
        } else if (c.integer) {
            EXPECT_EQ(b.obj->mI, int32_t(c.value));
        } else {
            EXPECT_NEAR(b.obj->mF, c.value, 1e-4);
        }
    }
}

TEST(GuiTrack, FourFloatTracksWriteByThePropertyType) {
    // Frame 5 is halfway between the keys, so red comes to 0.5, and 0.5 x 255 = 127.5 is stored as
    // 127.
    TrackBytes c(TRACK_FLOAT4, "C", {{0, 3, 0}, {10, 3, 0}}, {{0, 0.5f, 2.0f, 1.0f}, {1.0f, 0.5f, 2.0f, 1.0f}});
    TrackBytes r(TRACK_FLOAT4, "R", {{0, 0, 0}}, {{1.9f, -2.7f, 30.2f, 40.99f}});
    Bound b;
    b.bind({&c.data, &r.data});
    evaluateTrack(5.0f, 4.0f, &b.obj->mpTracks[0], true);
    evaluateTrack(5.0f, 4.0f, &b.obj->mpTracks[1], true);
    EXPECT_EQ(b.obj->mC.r, 127);   // 0.5 x 255 truncated
    EXPECT_EQ(b.obj->mC.g, 127);
    EXPECT_EQ(b.obj->mC.b, 255);   // above 1
    EXPECT_EQ(b.obj->mC.a, 255);
    EXPECT_EQ(b.obj->mR.left, 1);
    // Truncation goes towards zero: -2.7 gives -2, where rounding down would give -3.
    EXPECT_EQ(b.obj->mR.top, -2);
    EXPECT_EQ(b.obj->mR.right, 30);
    EXPECT_EQ(b.obj->mR.bottom, 40);
}

TEST(GuiTrack, SingleKeyTracksWithAndWithoutForce) {
    TrackBytes i(TRACK_S32, "I", {{0, 0, 5}});
    TrackBytes e(TRACK_EVENT, "E", {{0, 0, 77}});
    Bound b;
    b.bind({&i.data, &e.data});
    evaluateTrack(3.0f, 2.0f, &b.obj->mpTracks[0], false);
    // The event fires without force, although its only key, at frame 0, lies behind both frames.
    evaluateTrack(3.0f, 2.0f, &b.obj->mpTracks[1], false);
    EXPECT_EQ(b.obj->mI, -999);   // constant single-key track skipped
    EXPECT_EQ(b.obj->mEvents, std::vector<int32_t>{77});
    evaluateTrack(3.0f, 2.0f, &b.obj->mpTracks[0], true);
    EXPECT_EQ(b.obj->mI, 5);
}

TEST(GuiTrack, UnknownPropertiesAndObjectTracksAreNotBound) {
    TrackBytes missing(TRACK_S32, "NoSuch", {{0, 0, 1}});
    TrackBytes object(TRACK_OBJECT, "I", {{0, 0, 0x12345678}});
    TrackBytes good(TRACK_S32, "I", {{0, 0, 3}, {5, 0, 4}});
    Bound b;
    b.bind({&missing.data, &object.data, &good.data});
    EXPECT_EQ(b.obj->mpTracks[0].mpData, nullptr);
    EXPECT_EQ(b.obj->mpTracks[1].mpData, nullptr);
    // Advancing has to pass over the two unbound entries and still run the third track, whose key
    // at frame 5 gives 4.
    b.obj->advance(1.0f);
    b.obj->advance(5.0f);
    EXPECT_EQ(b.obj->mI, 4);
}

TEST(GuiTrack, CachedKeyRestartsWhenTheFrameMovesBack) {
    TrackBytes t(TRACK_S32, "I", {{0, 0, 1}, {10, 0, 2}, {20, 0, 3}});
    Bound b;
    b.bind({&t.data});
    auto& tr = b.obj->mpTracks[0];
    evaluateTrack(25.0f, 24.0f, &tr, true);
    EXPECT_EQ(b.obj->mI, 3);
    EXPECT_EQ(tr.mKey, 2u);
    // Frame 12 lies before the cached key at 20, so the search has to go back to key 1, which
    // holds from 10 up to 20.
    evaluateTrack(12.0f, 25.0f, &tr, true);
    EXPECT_EQ(b.obj->mI, 2);
    EXPECT_EQ(tr.mKey, 1u);
}

TEST(GuiTrack, LoopWrapsAtTheLastFrame) {
    Bound b;
    b.bind({});
    b.obj->mLastFrame = 59;
    b.obj->mLoopStartFrame = 20;
    b.obj->setFlag(cGUIObject::FLAG_LOOP, true);
    // This first call starts the object, so the frame set by hand next is not lost to the start.
    b.obj->advance(0.0f);
    b.obj->mFrame = 59.5f;
    b.obj->advance(1.0f);
    // Frames 20 to 59 make a loop of 40: 59.5 + 1 = 60.5, and 60.5 - 40 = 20.5, which keeps the
    // fraction.
    EXPECT_FLOAT_EQ(b.obj->mFrame, 20.5f);
    // Without Loop the frame stops growing at 65535.
    b.obj->setFlag(cGUIObject::FLAG_LOOP, false);
    b.obj->mFrame = 65535.5f;
    b.obj->advance(1.0f);
    EXPECT_FLOAT_EQ(b.obj->mFrame, 65535.5f);
}

TEST(GuiTrack, TriggerKeysFireOnceAndEventKeysFireOnJumps) {
    TrackBytes trig(TRACK_S32, "I", {{30, 2, 9}});
    TrackBytes ev(TRACK_EVENT, "E", {{10, 0, 1}, {30, 0, 3}});
    Bound b;
    b.bind({&trig.data, &ev.data});
    b.obj->advance(0.0f);   // start: frame 0
    b.obj->mFrame = 29.5f;
    b.obj->advance(1.0f);   // 29.5 -> 30.5
    EXPECT_EQ(b.obj->mI, 9);
    // Cleared so that a second firing of the trigger would be seen.
    b.obj->mI = 0;
    b.obj->advance(1.0f);   // 30.5 -> 31.5: not again
    EXPECT_EQ(b.obj->mI, 0);
    // Drops what the advances fired, leaving only the jump's events. The jump fires the key at its
    // exact target, 30, and not the one at 10.
    b.obj->mEvents.clear();
    b.obj->jumpToFrame(30.0f, 0);
    EXPECT_EQ(b.obj->mEvents, std::vector<int32_t>{3});
    // FixFrame refuses mode 0 but not mode 1.
    b.obj->setFlag(cGUIObject::FLAG_FIXFRAME, true);
    b.obj->jumpToFrame(10.0f, 0);
    EXPECT_FLOAT_EQ(b.obj->mFrame, 30.0f);
    b.obj->jumpToFrame(10.0f, 1);
    EXPECT_FLOAT_EQ(b.obj->mFrame, 10.0f);
    EXPECT_TRUE(b.obj->getFlag(cGUIObject::FLAG_FRAME_CHANGED));
}

TEST(GuiTrack, StartTracksRunOnceAndObjectTreesRewriteSingleKeysOnFrameChanges) {
    TrackBytes start(TRACK_F32, "F", {{0, 0, 2.5}});
    TrackBytes per(TRACK_S32, "I", {{0, 0, 6}});
    Bound b;
    // With firstPerFrame at 1, track 0 runs only at the start and track 1 runs per frame.
    b.bind({&start.data, &per.data}, 1);
    b.obj->advance(1.0f);
    EXPECT_FLOAT_EQ(b.obj->mF, 2.5f);
    EXPECT_EQ(b.obj->mI, 6);
    b.obj->mF = 0.0f;
    b.obj->mI = 0;
    b.obj->advance(1.0f);
    EXPECT_FLOAT_EQ(b.obj->mF, 0.0f);   // start-only
    EXPECT_EQ(b.obj->mI, 6);            // forced in object trees
    b.obj->mI = 0;
    b.obj->advance(0.0f);               // no frame change: nothing
    EXPECT_EQ(b.obj->mI, 0);
}

TEST(GuiTree, PrioritySortIsStableAndHitsTestTheTopmostFirst) {
    std::unique_ptr<cGUIObjNull> root(new cGUIObjNull);
    const uint32_t prio[] = {5, 1, 5, 0, 1};
    std::vector<cGUIObjPolygon*> kids;
    for (uint32_t i = 0; i < 5; ++i) {
        auto* p = new cGUIObjPolygon;
        p->mId = i;
        p->setPriority(prio[i]);
        root->addChild(p);
        kids.push_back(p);
    }
    root->sortChildren();
    std::vector<uint32_t> order;
    for (cGUIObject* c = root->mpChild; c; c = c->mpNext) order.push_back(c->mId);
    // Lower priorities come first and equal ones keep their insertion order: 0 gives id 3, 1 gives
    // ids 1 and 4, 5 gives ids 0 and 2.
    EXPECT_EQ(order, (std::vector<uint32_t>{3, 1, 4, 0, 2}));
    kids[0]->setPriority(70000);
    // The priority saturates; merely cutting 70000 to 16 bits would give 4464.
    EXPECT_EQ(kids[0]->getPriority(), 65535u);
    EXPECT_EQ(root->findById(4), kids[4]);
    EXPECT_EQ(root->findById(99), nullptr);

    matrix44 id;
    id.setIdentity();
    root->updateMatrices(id, true);
    const float p[3] = {10, 10, 0};
    EXPECT_TRUE(root->hitTestTree(p));
    // Hiding the root alone makes the whole tree miss, with the children's own flags untouched.
    root->setVisible(false);
    EXPECT_FALSE(root->hitTestTree(p));
}

TEST(GuiTree, ChildAnimationRootHoldsOrJumpsItsChildren) {
    std::unique_ptr<cGUIObjChildAnimationRoot> host(new cGUIObjChildAnimationRoot);
    auto* child = new cGUIObjNull;
    auto* grandchild = new cGUIObjNull;
    child->mId = 7;
    child->addChild(grandchild);
    host->addChild(child);
    EXPECT_EQ(host->findById(7), nullptr);   // never searches its children
    host->mChildAnimPlay = false;
    host->updateTree(1.0f);
    host->updateTree(1.0f);
    EXPECT_FLOAT_EQ(host->mFrame, 2.0f);   // started at 0, then two steps
    // The held child has not even started: its frame is still -1.
    EXPECT_FLOAT_EQ(child->mFrame, -1.0f);
    KxPropertyList list;
    host->createPropertyList(&list);
    KxPropertyNode* n = list.findByName("ChildAnimFrame");
    ASSERT_NE(n, nullptr);
    // The event takes its argument from the node's mCount, so 12 is the frame to jump to. The jump
    // reaches the grandchild too, even while play is off.
    n->mCount = 12;
    n->fireEvent();
    EXPECT_FLOAT_EQ(child->mFrame, 12.0f);
    EXPECT_FLOAT_EQ(grandchild->mFrame, 12.0f);
    host->mChildAnimPlay = true;
    // With play on again, the child continues from the jumped frame: 12 + 1 = 13.
    host->updateTree(1.0f);
    EXPECT_FLOAT_EQ(child->mFrame, 13.0f);
}

} // namespace
