// Physics sound tables: built in code, saved by their own save, loaded back
// through the serialiser, with their entries sorted and indexed.
#include "SoundTestSupport.h"

#include "content/SoundWriter.h"
#include "engine/core/KxPropertyList.h"
#include "engine/sound/rSoundPhysics.h"
#include "engine/sound/rSoundRequest.h"

#include <cmath>
#include <limits>

using namespace soundtest;
using RB = rSoundPhysicsRigidBody;
using SB = rSoundPhysicsSoftBody;
using JT = rSoundPhysicsJoint;

namespace {

// Adds a new entry to the array and returns it so a test can change it further; nothing here
// deletes it. The value goes to whichever member the entry type has, and types without one ignore
// it.
template <class T>
T* entry(KxArray& a, int8_t material, float value) {
    T* e = new T;
    e->mTargetMaterialNo = material;
    // The branches must be chosen at compile time, since each entry type has only its own value
    // member and the other assignments would not compile.
    if constexpr (std::is_same_v<T, RB::cSoundSlideRequestData>) e->mSpeed = value;
    else if constexpr (std::is_same_v<T, RB::cSoundRollRequestData>) e->mRevolution = value;
    else if constexpr (std::is_same_v<T, RB::cSoundPhysicsRequestData>) e->mForce = value;
    // The request number is made from material and value so that an entry can be recognised after
    // sorting: material 1 with 0.2 gives 202, and material -1 with 0.3 gives 3.
    e->mRequest.mReqNo = uint32_t(material + 1) * 100 + uint32_t(value * 10);
    a.add(e);
    return e;
}

// Saved by its own save and loaded into a new table.
template <class R>
std::unique_ptr<R> reloaded(R& r, Bytes* bytes = nullptr) {
    bool ok = false;
    const Bytes b = saveBytes(r, &ok);
    // Failures here are recorded without stopping, because the asserting macros can only return
    // from void functions.
    EXPECT_TRUE(ok);
    if (bytes) *bytes = b;
    std::unique_ptr<R> out(new R);
    EXPECT_TRUE(loadBytes(*out, b));
    return out;
}

// Lists material and value in stored order, so that one comparison checks the whole sort.
std::vector<std::pair<int, float>> order(RB& r, uint32_t kind) {
    std::vector<std::pair<int, float>> o;
    for (uint32_t i = 0; i < r.getArray(kind).getLength(); ++i)
        o.push_back({r.getEntry(kind, i)->mTargetMaterialNo, r.getEntry(kind, i)->getValue()});
    return o;
}

} // namespace

TEST(SoundPhysicsKeys, ValuesBecomeKeysWithoutOverflow) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float v;
        uint32_t key;
    } cases[] = {
        {0.5f, 5000},       {0.1f, 1000},       {0.00009f, 0},         {1e9f, 0xFFFFFFFFu},
        {-0.5f, uint32_t(-5000)}, {-1e12f, 0x80000000u}, {nan, 0},     {100000.0f, 1000000000u},
    };
    // A key is the value times 10000 with the fraction cut off: 0.5 gives 5000, and 0.00009 gives
    // 0.9 and so 0. Values too large stop at 0xFFFFFFFF, and those too far below zero stop at
    // 0x80000000. Negative values keep their signed bit pattern, which read as unsigned is larger
    // than the key of 100000.
    for (const Case& c : cases) EXPECT_EQ(nSoundPhysics::valueKey(c.v), c.key) << c.v;
}

TEST(SoundPhysicsRigidBody, ValueKindsSortByMaterialThenValueAndIndexTheFirstOfEach) {
    RB r;
    KxArray& slide = r.getArray(RB::SLIDE);
    // The entries are added out of order on purpose, so the expected order can only come from
    // sorting.
    entry<RB::cSoundSlideRequestData>(slide, 2, 0.5f);
    entry<RB::cSoundSlideRequestData>(slide, 1, 0.2f);
    entry<RB::cSoundSlideRequestData>(slide, 2, 0.1f);
    KxArray& force = r.getArray(RB::FORCE);
    entry<RB::cSoundPhysicsRequestData>(force, -1, 0.3f);
    entry<RB::cSoundPhysicsRequestData>(force, 63, 9.0f);
    entry<RB::cSoundPhysicsRequestData>(force, 0, 2.0f);
    entry<RB::cSoundPhysicsRequestData>(force, -1, 0.1f);
    entry<RB::cSoundPhysicsRequestData>(force, 0, 1.0f);
    std::unique_ptr<RB> l = reloaded(r);

    using O = std::vector<std::pair<int, float>>;
    EXPECT_EQ(order(*l, RB::SLIDE), (O{{1, 0.2f}, {2, 0.1f}, {2, 0.5f}}));
    // The index holds the position of a material's first entry, the one with its lowest value.
    // Material 2 starts at 1 and goes on to 2, and a material without entries gives -1.
    EXPECT_EQ(l->getIndex(RB::SLIDE, 1), 0);
    EXPECT_EQ(l->getIndex(RB::SLIDE, 2), 1);
    EXPECT_EQ(l->getIndex(RB::SLIDE, 0), -1);
    // Material -1 has the largest keys: last, and found through entry 64.
    EXPECT_EQ(order(*l, RB::FORCE), (O{{0, 1.0f}, {0, 2.0f}, {63, 9.0f}, {-1, 0.1f}, {-1, 0.3f}}));
    EXPECT_EQ(l->getIndex(RB::FORCE, 0), 0);
    EXPECT_EQ(l->getIndex(RB::FORCE, 63), 2);
    EXPECT_EQ(l->getIndex(RB::FORCE, -1), 3);
    EXPECT_EQ(l->mIndex[RB::FORCE][RB::kAnyMaterial], 3);
    // Each entry kept its request number through the save.
    EXPECT_EQ(l->getEntry(RB::FORCE, 4)->mRequest.mReqNo, 3u);
    // Material 1 with value 0.2 was numbered 2 * 100 + 2, so the number shows that the request
    // moved together with its entry.
    EXPECT_EQ(l->getEntry(RB::SLIDE, 0)->mRequest.mReqNo, 202u);
}

TEST(SoundPhysicsRigidBody, ContactKindsIndexByMaterialAndFlagsTurnIndexingOff) {
    RB r;
    KxArray& first = r.getArray(RB::FIRST);
    entry<RB::cSoundFirstRequestData>(first, 3, 0);
    entry<RB::cSoundFirstRequestData>(first, -1, 0);
    entry<RB::cSoundFirstRequestData>(first, 3, 0);   // a later one replaces the earlier
    entry<RB::cSoundFirstRequestData>(first, 70, 0);  // no slot: kept, not indexed
    KxArray& finish = r.getArray(RB::FINISH);
    entry<RB::cSoundFinishRequestData>(finish, 5, 0);
    // With the flag off the entries are still saved and loaded, but a lookup by material finds
    // nothing. Each kind has its own flag.
    r.mIsUsingMaterialNo[RB::FINISH] = false;
    KxArray& roll = r.getArray(RB::ROLL);
    entry<RB::cSoundRollRequestData>(roll, 1, 3.0f);
    entry<RB::cSoundRollRequestData>(roll, 9, 1.0f);
    entry<RB::cSoundRollRequestData>(roll, 1, 2.0f);
    r.mIsUsingMaterialNo[RB::ROLL] = false;
    std::unique_ptr<RB> l = reloaded(r);

    EXPECT_EQ(l->getArray(RB::FIRST).getLength(), 4u);
    // Contact entries stay in the order they were added, and the index names the last one of a
    // material. Material 3 was added at 0 and 2, so it gives 2.
    EXPECT_EQ(l->getIndex(RB::FIRST, 3), 2);
    EXPECT_EQ(l->getIndex(RB::FIRST, -1), 1);
    EXPECT_EQ(l->getEntry(RB::FIRST, 3)->mTargetMaterialNo, 70);
    EXPECT_EQ(l->getIndex(RB::FINISH, 5), -1);
    EXPECT_FALSE(l->mIsUsingMaterialNo[RB::FINISH]);
    EXPECT_TRUE(l->mIsUsingMaterialNo[RB::SLIDE]);
    // Without materials: by value alone, and no index.
    // The file holds revolutions: radians come back within a rounding.
    const std::pair<int, float> wantRoll[] = {{9, 1.0f}, {1, 2.0f}, {1, 3.0f}};
    const auto got = order(*l, RB::ROLL);
    // The count is asserted first because the loop below reads three elements.
    ASSERT_EQ(got.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].first, wantRoll[i].first) << i;
        EXPECT_NEAR(got[i].second, wantRoll[i].second, 1e-6f) << i;
    }
    // The loop covers any material (-1) and each numbered slot from 0 to 63, so no part of the
    // index may be filled.
    for (int32_t m = -1; m < 64; ++m) EXPECT_EQ(l->getIndex(RB::ROLL, m), -1) << m;
}

TEST(SoundPhysicsRigidBody, RevolutionIsStoredInRadiansAndShownInRevolutions) {
    RB::cSoundRollRequestData e;
    KxPropertyList list;
    e.createPropertyList(&list);
    KxPropertyNode* n = list.findByName("Revolution");
    ASSERT_NE(n, nullptr);
    // The property takes revolutions and the member keeps radians, so 1.0 is stored as two pi.
    n->setF32(1.0f);
    EXPECT_EQ(e.mRevolution, 6.2831855f);
    n->setF32(0.5f);
    EXPECT_EQ(e.mRevolution, 3.1415927f);
    e.mRevolution = 3.1415927f;
    // The node reads the member itself: a value written straight to the entry shows up through the
    // property, turned back from pi to half a revolution.
    EXPECT_NEAR(n->getF32(), 0.5f, 1e-6f);
    // The members in their order.
    const char* names[] = {"TargetMaterialNo", "Revolution", "SoundRequest", "ReqNo"};
    std::vector<std::string> got;
    for (KxPropertyNode* p = list.getFirst(); p; p = p->mpNewer) got.push_back(p->mName);
    // Only the last four names are compared, so properties listed before them do not matter.
    std::vector<std::string> tail(got.end() - 4, got.end());
    EXPECT_EQ(tail, std::vector<std::string>(names, names + 4));
}

TEST(SoundPhysicsRigidBody, ConversionTablesAndFlagsSurviveTheSaveAndUnloadRestoresTheDefaults) {
    RB r;
    r.mMaterialNoConvTbl[7] = -3;
    r.mIsUsingMaterialNo[RB::FIRST] = false;
    entry<RB::cSoundSlideRequestData>(r.getArray(RB::SLIDE), 2, 0.5f);
    Bytes b;
    std::unique_ptr<RB> l = reloaded(r, &b);
    EXPECT_EQ(l->mMaterialNoConvTbl[7], -3);
    // The conversion table starts with each number mapped to itself, so slot 8 reads 8 while the
    // changed slot 7 keeps -3.
    EXPECT_EQ(l->mMaterialNoConvTbl[8], 8);
    EXPECT_FALSE(l->mIsUsingMaterialNo[RB::FIRST]);
    // The table has a single entry, so sorting during the load cannot change the order and the
    // second save must match the first byte for byte.
    EXPECT_EQ(saveBytes(*l), b);
    // Unloading empties the arrays and the index, and also puts the conversion table and the flags
    // back to their starting values.
    l->unload();
    EXPECT_EQ(l->getArray(RB::SLIDE).getLength(), 0u);
    EXPECT_EQ(l->mMaterialNoConvTbl[7], 7);
    EXPECT_TRUE(l->mIsUsingMaterialNo[RB::FIRST]);
    EXPECT_EQ(l->getIndex(RB::SLIDE, 2), -1);
    // A load replaces what an earlier load indexed.
    ASSERT_TRUE(loadBytes(*l, b));
    EXPECT_EQ(l->getIndex(RB::SLIDE, 2), 0);
    RB other;
    entry<RB::cSoundSlideRequestData>(other.getArray(RB::SLIDE), 5, 0.5f);
    // This loads over a filled table without unloading it first. A length of 1 and no index for
    // material 2 show that nothing of the earlier contents is left.
    ASSERT_TRUE(loadBytes(*l, saveBytes(other)));
    EXPECT_EQ(l->getArray(RB::SLIDE).getLength(), 1u);
    EXPECT_EQ(l->getIndex(RB::SLIDE, 2), -1);
    EXPECT_EQ(l->getIndex(RB::SLIDE, 5), 0);
}

TEST(SoundPhysicsSoftBody, SortsByIdThenDistanceAndIndexesEachId) {
    SB r;
    const std::pair<uint32_t, float> in[] = {{4, 2.0f}, {1, 5.0f}, {4, 0.5f}, {200, 1.0f}, {1, 0.25f}, {63, 1.0f}};
    // The pairs mix ids and distances, so a sort by distance alone, or one that left equal ids in
    // their old order, would fail.
    for (const auto& [id, d] : in) {
        auto* e = new SB::cSoundPhysicsRequestData;
        e->mId = id;
        e->mDistance = d;
        r.mArray.add(e);
    }
    r.mIdConvTbl[3] = 99;
    std::unique_ptr<SB> l = reloaded(r);
    const std::pair<uint32_t, float> want[] = {{1, 0.25f}, {1, 5.0f}, {4, 0.5f}, {4, 2.0f}, {63, 1.0f}, {200, 1.0f}};
    ASSERT_EQ(l->mArray.getLength(), 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(l->getEntry(i)->mId, want[i].first) << i;
        EXPECT_EQ(l->getEntry(i)->mDistance, want[i].second) << i;
    }
    // Each id is found at its nearest entry: id 1 fills places 0 and 1, so id 4 starts at 2 and id
    // 63 is at 4.
    EXPECT_EQ(l->getIndex(1), 0);
    EXPECT_EQ(l->getIndex(4), 2);
    EXPECT_EQ(l->getIndex(63), 4);
    EXPECT_EQ(l->getIndex(0), -1);
    EXPECT_EQ(l->getIndex(200), -1);   // kept, outside the index
    EXPECT_EQ(l->mIdConvTbl[3], 99u);
}

TEST(SoundPhysicsJoint, SortsByJointThenSpeedAndIndexesEachJoint) {
    JT r;
    const std::pair<uint32_t, float> in[] = {{499, 1.0f}, {7, 3.0f}, {7, 1.5f}, {500, 0.0f}, {0, 2.0f}};
    for (const auto& [j, s] : in) {
        auto* e = new JT::cSoundJointRequestData;
        e->mJointNo = j;
        e->mSpeed = s;
        r.mArray.add(e);
    }
    // A new entry starts with -1 here, and the check after the reload shows that the negative
    // number survives the save.
    EXPECT_EQ(JT::cSoundJointRequestData().mSoundJointNo, -1);
    std::unique_ptr<JT> l = reloaded(r);
    const uint32_t want[] = {0, 7, 7, 499, 500};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(l->getEntry(i)->mJointNo, want[i]) << i;
    EXPECT_EQ(l->getEntry(1)->mSpeed, 1.5f);
    EXPECT_EQ(l->getEntry(1)->mSoundJointNo, -1);
    EXPECT_EQ(l->getIndex(0), 0);
    EXPECT_EQ(l->getIndex(7), 1);
    // The index ends at joint 499. The entry for joint 500 is kept and sorted last, but a lookup
    // does not find it.
    EXPECT_EQ(l->getIndex(499), 3);
    EXPECT_EQ(l->getIndex(500), -1);
    EXPECT_EQ(l->mJointNoConvTbl[499], 499u);
}

TEST(SoundPhysicsTables, RefusedFilesLoadNothing) {
    RB r;
    entry<RB::cSoundSlideRequestData>(r.getArray(RB::SLIDE), 2, 0.5f);
    // The good file must be saved before the cases are set up, because each of them copies and
    // damages it on the spot.
    Bytes good = saveBytes(r);
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"short", Bytes(good.begin(), good.begin() + 10)},
        {"magic", [&] { Bytes b = good; b[0] ^= 0xFF; return b; }()},
        {"tag", [&] { Bytes b = good; b[6] ^= 0x02; return b; }()},
    };
    for (const Case& c : cases) {
        // Each case gets a new table, so an empty array and a missing index show that the refused
        // load added nothing.
        RB l;
        EXPECT_FALSE(loadBytes(l, c.bytes)) << c.what;
        EXPECT_EQ(l.getArray(RB::SLIDE).getLength(), 0u) << c.what;
        EXPECT_EQ(l.getIndex(RB::SLIDE, 2), -1) << c.what;
    }
    // Another table's file is not this table's.
    SB soft;
    EXPECT_FALSE(loadBytes(soft, good));
}

TEST(SoundPhysicsTables, MutatedFilesLoadOrFailCleanly) {
    RB r;
    for (int m = -1; m < 6; ++m) {
        // Materials -1 to 5 get values from 0.1 to 0.7, so the file holds both the any-material
        // slot and numbered ones.
        entry<RB::cSoundSlideRequestData>(r.getArray(RB::SLIDE), int8_t(m), 0.1f * float(m + 2));
        entry<RB::cSoundFirstRequestData>(r.getArray(RB::FIRST), int8_t(m), 0);
        entry<RB::cSoundRollRequestData>(r.getArray(RB::ROLL), int8_t(m), 1.0f);
    }
    const Bytes file = saveBytes(r);
    mutate<RB>(file, 1000, 143, [](RB& l) {
        for (uint32_t k = 0; k < RB::KIND_COUNT; ++k)
            for (int32_t m = -1; m < 64; ++m) {
                const int32_t i = l.getIndex(k, m);
                // An index is either -1 or a position inside its array, even for damaged files.
                // The length is cast to signed because -1 compared as unsigned would be the
                // largest number and fail.
                EXPECT_LT(i, int32_t(l.getArray(k).getLength()));
            }
    });
}

// Gives these tests a suite name of their own while keeping the resource manager and the file
// helpers of the base.
class SoundPhysicsFiles : public ManagerFolder {};

TEST_F(SoundPhysicsFiles, EntriesHoldTheirRequestTablesAndTheLoadFindsThemAgain) {
    namespace sw = nSoundWriter;
    sw::SrqTable t;
    t.requests.push_back({});
    t.packages.push_back("snd\\none");
    putNative("snd\\hit.srq", sw::writeSrq(t));
    auto* table = static_cast<rSoundRequest*>(mRes->getResource(&rSoundRequest::DTI, "snd\\hit", sResource::FLAG_NOW));
    ASSERT_NE(table, nullptr);
    // Counts are compared with this starting value, so the test does not depend on how many
    // references the manager's load leaves.
    const int32_t base = table->getRefCount();
    Bytes file;
    {
        JT j;
        auto* e = new JT::cSoundJointRequestData;
        // Setting the table takes a reference, so the count rises by one until the entry is
        // destroyed at the end of this block.
        e->mRequest.set(table);
        e->mRequest.mReqNo = 12;
        j.mArray.add(e);
        EXPECT_EQ(table->getRefCount(), base + 1);
        file = saveBytes(j);
    }
    EXPECT_EQ(table->getRefCount(), base);   // the entry let go with its table
    putNative("snd\\joint.spj", file);
    auto* loaded = static_cast<JT*>(mRes->getResource(&JT::DTI, "snd\\joint", sResource::FLAG_NOW));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getRefCount(), 1);   // the manager's count, not the file's
    EXPECT_NE(std::string(loaded->mPath).find("joint"), std::string::npos);
    ASSERT_EQ(loaded->mArray.getLength(), 1u);
    // The file names the request table, and loading finds the object that is still in memory
    // instead of making a second one. This is why the test holds its own reference until the end.
    EXPECT_EQ(loaded->getEntry(0)->mRequest.mpTable, table);
    EXPECT_EQ(loaded->getEntry(0)->mRequest.mReqNo, 12u);
    EXPECT_EQ(table->getRefCount(), base + 1);
    // Replaced through the property, the old table is let go.
    KxPropertyList list;
    loaded->getEntry(0)->createPropertyList(&list);
    // Setting the property to null drops the entry's reference at once, before the joint table
    // itself is released.
    list.findByName("SoundRequest")->setPointer(nullptr);
    EXPECT_EQ(table->getRefCount(), base);
    loaded->release();
    table->release();
}
