// The geometry classes: records, construction, margins, stream forms,
// property lists, XML round trips, bounds and support points.
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "engine/core/KxThread.h"
#include "tests/engine/collision/OracleSupport.h"
#include "tests/engine/collision/ShapeHelpers.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// newInstance hands objects back as KxObject pointers, so they are destroyed through that base
// type. unique_ptr skips the deleter for null, which lets an Owned hold the null that an abstract
// class returns.
struct Deleter {
    void operator()(KxObject* o) const { delete o; }
};
using Owned = std::unique_ptr<KxObject, Deleter>;

// What a class record must report. For the abstract rows the type is a placeholder: the test
// leaves the loop before it compares mType.
struct RecordCase {
    const char* name;
    const char* parent;
    bool abstract;
    uint32_t type;   // of an instance
};

// Both the record test and the XML round trip walk this table, so a new concrete row is exercised
// by both. KxGeomAABB4 hangs directly under KxGeometry and so has no margin, while
// KxGeomLineSegment4 is a KxGeomConvex.
const RecordCase kRecords[] = {
    {"KxGeometry", "KxObject", true, 0},
    {"KxGeomConvex", "KxGeometry", true, 0},
    {"KxGeomAABB", "KxGeomConvex", false, 7},
    {"KxGeomSphere", "KxGeomConvex", false, 5},
    {"KxGeomCapsule", "KxGeomConvex", false, 6},
    {"KxGeomOBB", "KxGeomConvex", false, 8},
    {"KxGeomLineSegment", "KxGeomConvex", false, 2},
    {"KxGeomTriangle", "KxGeomConvex", false, 11},
    {"KxGeomCylinder", "KxGeomConvex", false, 9},
    {"KxGeomLineSweptSphere", "KxGeomCapsule", false, 19},
    {"KxGeomAABB4", "KxGeometry", false, 18},
    {"KxGeomLineSegment4", "KxGeomConvex", false, 17},
};

TEST(GeometryClass, RecordsCreateByNameAndIdAndRefuseWhenAbstract) {
    for (const RecordCase& k : kRecords) {
        SCOPED_TRACE(k.name);
        KxDTI* r = KxDTI::findByName(k.name, KxDTI::root());
        ASSERT_NE(r, nullptr);
        // The id is computed from the name, so a lookup by id must lead to the very same record as
        // the lookup by name.
        EXPECT_EQ(KxDTI::findById(kxClassIdOf(k.name)), r);
        EXPECT_EQ(r->getClassId(), kxClassIdOf(k.name));
        ASSERT_NE(r->getParent(), nullptr);
        EXPECT_STREQ(r->getParent()->getName(), k.parent);
        EXPECT_EQ(r->isAbstract(), k.abstract);
        EXPECT_EQ(r->getCategory(), 0u);
        // The call is made for abstract classes too, where it must answer null rather than build
        // something.
        Owned o(r->newInstance());
        if (k.abstract) {
            EXPECT_EQ(o, nullptr);
            continue;
        }
        ASSERT_NE(o, nullptr);
        // The low four address bits must be zero: instances have to start on a 16-byte boundary,
        // whichever class made them.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(o.get()) % 16, 0u);
        EXPECT_EQ(o->getDTI(), r);
        KxGeometry* g = kxCast<KxGeometry>(o.get());
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mType, k.type);
        // The cast yields null for KxGeomAABB4, which is no KxGeomConvex, so its row passes
        // without a margin check.
        if (KxGeomConvex* c = kxCast<KxGeomConvex>(o.get())) {
            // 0x3D23D70A is the bit pattern of 0.04f. Comparing bits instead of values demands
            // exactly that float from each convex class.
            EXPECT_EQ(std::bit_cast<uint32_t>(c->getMargin()), 0x3D23D70Au);
        }
    }
    // The four-segment form passes a convex kind test and has the slots.
    Owned o(KxGeomLineSegment4::DTI.newInstance());
    KxGeomConvex* c = kxCast<KxGeomConvex>(o.get());
    ASSERT_NE(c, nullptr);
    vector3 out;
    expectVec(*c->getSupport(out, v3(1, 0, 0)), 0, 0, 0);
}

TEST(GeometryClass, ConstructorsSetTheMargin) {
    // Some w components below are deliberately nonzero (5 and 7). The constructors have to replace
    // them with 0, which the checks after the loop verify on one object of each kind.
    const aabb box = {v3(0, 0, 0), v3(1, 1, 1)};
    obb o;
    o.coord = kIdentityMatrix;
    o.extent = v3(1, 2, 3, 7);
    KxGeomAABB a1, a2(box), a3(v3(0, 0, 0, 5), v3(1, 1, 1, 5));
    KxGeomCapsule c1, c2(v3(0, 0, 0, 5), v3(1, 0, 0, 5), 2);
    KxGeomOBB b1, b2(o);
    KxGeomSphere s;
    KxGeomLineSweptSphere l;
    KxGeomCylinder y;
    KxGeomTriangle t;
    KxGeomLineSegment g;
    KxGeomLineSegment4 g4;
    // The loop takes default-built and argument-built objects alike, so a constructor that forgets
    // the margin shows up even when its sibling sets it.
    for (KxGeomConvex* c : std::initializer_list<KxGeomConvex*>{&a1, &a2, &a3, &c1, &c2, &b1, &b2, &s, &l, &y, &t, &g, &g4})
        EXPECT_EQ(std::bit_cast<uint32_t>(c->getMargin()), 0x3D23D70Au);
    EXPECT_EQ(a3.mAABB.minpos.w, 0.0f);
    EXPECT_EQ(c2.mCapsule.p1.w, 0.0f);
    EXPECT_EQ(b2.mOBB.extent.w, 0.0f);
    EXPECT_EQ(l.mType, 19u);
    // KxGeomAABB4 cannot join the loop because it is no KxGeomConvex, so its type number is
    // checked by itself.
    KxGeomAABB4 f;
    EXPECT_EQ(f.mType, 18u);
}

TEST(GeometryClass, CopyKeepsTypeAndMargin) {
    KxGeomCapsule src(v3(1, 2, 3), v3(4, 5, 6), 0.5f);
    // Source, target and default margins all differ (0.25, 0.125 and 0.04), so the value found
    // after the copy tells where it came from.
    src.setMargin(0.25f);
    KxGeomLineSweptSphere dst;
    dst.setMargin(0.125f);
    // The source is of the target's parent class, which is accepted. The capsule's points and
    // radius move over, while the type number 19 and the margin 0.125 stay the target's own.
    dst.copyFrom(src);
    EXPECT_EQ(dst.mType, 19u);
    EXPECT_EQ(dst.getMargin(), 0.125f);
    expectVec(dst.mCapsule.p1, 4, 5, 6);
    EXPECT_EQ(dst.mCapsule.r, 0.5f);
    // Another class is no source: nothing is read or written.
    KxGeomSphere sphere;
    sphere.mSphere = {{9, 9, 9}, 9};
    sphere.copyFrom(src);
    EXPECT_EQ(sphere.mSphere.r, 9.0f);
}

TEST(GeometryClass, SupportMarginMovesByTheMargin) {
    KxGeomSphere s;
    s.mSphere = {{1, 2, 3}, 0.5f};
    vector3 out;
    // A direction of length 2: the radius part doubles, the margin does not.
    s.getSupportMargin(out, v3(0, 2, 0));
    // The support point is 2 + 2 * 0.5 = 3 on y, since the direction is used at its full length.
    // The margin is added along the normalised direction, giving 3.04 and not 3.08.
    expectVec(out, 1, 2 + 1.0f + 0.04f, 3);
    KxGeomAABB b(v3(-1, -1, -1), v3(1, 1, 1));
    // With x and y zero the box picks its minimum on those axes, so the support point is (-1, -1,
    // -1). The margin then moves z alone, to -1.04.
    b.getSupportMargin(out, v3(0, 0, -2));
    expectVec(out, -1, -1, -1.04f);
    // A zero direction becomes +x.
    b.getSupportMargin(out, v3(0, 0, 0));
    // The replacement direction serves both steps: the support point becomes (1, -1, -1) and the
    // margin pushes it to 1.04. If it served the margin alone, x would end at -0.96.
    expectVec(out, 1.04f, -1, -1);
    // A direction of length 3 gives the same point as +x did, so on this path too the margin does
    // not grow with the direction's length.
    b.getSupportMarginMinkowski(out, v3(3, 0, 0));
    expectVec(out, 1.04f, -1, -1);
}

// ---------------------------------------------------------------------------
// Stream forms

void readFrom(KxGeometry& g, std::vector<uint8_t> bytes) {
    // The bytes are taken by value, so this call owns the buffer for as long as the stream and the
    // reader use it. The stream is declared before the reader and therefore outlives it.
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    KxDataReader r(&s);
    g.read(r);
}

// The numbers in each shape are distinct, so a swapped pair of components changes the expected
// bytes. The forms fixed here are the stored layout: reordering a read and its write together
// would still pass the read-back loop, but fail these literal lists.
TEST(GeometryStream, GoldenBytesAndReadBack) {
    KxGeomAABB box(v3(1, 2, 3), v3(4, 5, 6));
    // The w components are set on the members because the constructor clears them. They do belong
    // to the stream form: the two points go out as x x, y y, z z, and then w w.
    box.mAABB.minpos.w = 7;
    box.mAABB.maxpos.w = 8;
    EXPECT_EQ(written(box), bytesOf({1, 4, 2, 5, 3, 6, 7, 8}));

    KxGeomSphere sp;
    sp.mSphere = {{1, 2, 3}, 4};
    EXPECT_EQ(written(sp), bytesOf({1, 2, 3, 4}));

    KxGeomCapsule cap(v3(1, 2, 3), v3(4, 5, 6), 9);
    cap.mCapsule.p0.w = 7;
    cap.mCapsule.p1.w = 8;
    // A capsule uses the two-point layout with the radius appended after both w values. The swept
    // sphere and the cylinder must produce the same nine floats.
    const std::vector<uint8_t> capBytes = bytesOf({1, 4, 2, 5, 3, 6, 7, 8, 9});
    EXPECT_EQ(written(cap), capBytes);
    KxGeomLineSweptSphere sw;
    sw.mCapsule = cap.mCapsule;
    EXPECT_EQ(written(sw), capBytes);
    KxGeomCylinder cyl;
    cyl.mCylinder = cylinder(v3(1, 2, 3), v3(4, 5, 6), 9);
    cyl.mCylinder.p0.w = 7;
    cyl.mCylinder.p1.w = 8;
    EXPECT_EQ(written(cyl), capBytes);

    KxGeomOBB ob;
    // Each matrix row is followed by the matching component of the extent: 1 to 4 then 21, 5 to 8
    // then 22, and so on. The translation row is therefore followed by the extent's w, 24.
    ob.mOBB.coord = fromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    ob.mOBB.extent = v3(21, 22, 23, 24);
    EXPECT_EQ(written(ob), bytesOf({1, 2, 3, 4, 21, 5, 6, 7, 8, 22, 9, 10, 11, 12, 23, 13, 14, 15, 16, 24}));

    KxGeomTriangle tri;
    // Three corners follow the same scheme as two points: all x values (1, 4, 7), all y, all z,
    // and the three w values last.
    tri.mTriangle = {v3(1, 2, 3, 10), v3(4, 5, 6, 11), v3(7, 8, 9, 12)};
    EXPECT_EQ(written(tri), bytesOf({1, 4, 7, 2, 5, 8, 3, 6, 9, 10, 11, 12}));

    KxGeomLineSegment seg;
    seg.mLineSegment = linesegment(v3(1, 2, 3, 7), v3(4, 5, 6, 8));
    EXPECT_EQ(written(seg), bytesOf({1, 4, 2, 5, 3, 6, 7, 8}));

    // Four boxes: lane by lane, six values each.
    KxGeomAABB4 b4;
    // The six vector4 members are addressed as one array, which relies on them lying in a row from
    // minx on. Each value encodes its place: tens are the row, units the lane, so 31 is row 3,
    // lane 1.
    vector4* rows = &b4.mAABB4.minx;
    for (int k = 0; k < 6; ++k) rows[k] = {float(10 * k + 0), float(10 * k + 1), float(10 * k + 2), float(10 * k + 3)};
    EXPECT_EQ(written(b4), bytesOf({0, 10, 20, 30, 40, 50, 1, 11, 21, 31, 41, 51, 2, 12, 22, 32, 42, 52, 3, 13, 23, 33,
                                    43, 53}));

    // Four segments: axis by axis, lane by lane, p0 then p1.
    KxGeomLineSegment4 s4;
    // Rows 0 to 2 belong to p0 and rows 3 to 5 to p1. The x values of lane 0 are thus 0 and 30,
    // and they leave as a pair before lane 1 follows with 1 and 31.
    vector4* srows = &s4.mLineSegment4.p0x;
    for (int k = 0; k < 6; ++k) srows[k] = {float(10 * k + 0), float(10 * k + 1), float(10 * k + 2), float(10 * k + 3)};
    EXPECT_EQ(written(s4), bytesOf({0, 30, 1, 31, 2, 32, 3, 33, 10, 40, 11, 41, 12, 42, 13, 43, 20, 50, 21, 51, 22, 52,
                                    23, 53}));

    // Read each form back into a fresh object and write it again.
    std::vector<std::pair<KxGeometry*, std::function<KxGeometry*()>>> pairs;
    for (KxGeometry* g : std::initializer_list<KxGeometry*>{&box, &sp, &cap, &sw, &cyl, &ob, &tri, &seg, &b4, &s4}) {
        SCOPED_TRACE(g->getDTI()->getName());
        Owned fresh(g->getDTI()->newInstance());
        KxGeometry* f = static_cast<KxGeometry*>(fresh.get());
        // Equality is judged on the bytes, so one comparison fits every class and covers the w
        // components as well, which a check through the bounds would miss.
        const std::vector<uint8_t> bytes = written(*g);
        readFrom(*f, bytes);
        EXPECT_EQ(written(*f), bytes);
    }
    // Past the end of the data the values read 0.
    KxGeomSphere shortOne;
    // Eight bytes fill x and y with 5 and 6. The reads beyond them must yield 0 and neither fail
    // nor keep a previous value.
    readFrom(shortOne, bytesOf({5, 6}));
    EXPECT_EQ(shortOne.mSphere.pos.y, 6.0f);
    EXPECT_EQ(shortOne.mSphere.r, 0.0f);
}

TEST(GeometryStream, TypeRecordReferences) {
    auto roundTrip = [](const KxDTI* r) {
        KxMemoryStream s;
        {
            // The writer gets a scope of its own, so it is destroyed before the buffer is copied
            // out and the stream position is taken as the size.
            KxDataWriter w(&s);
            EXPECT_TRUE(writeDTIRef(w, r));
        }
        std::vector<uint8_t> b(static_cast<const uint8_t*>(s.getBuffer()), static_cast<const uint8_t*>(s.getBuffer()) + s.tell());
        // A reference takes four bytes in each case tried here, null included, so a reader can
        // step over it without knowing the class.
        EXPECT_EQ(b.size(), 4u);
        KxMemoryStream in(b.data(), uint32_t(b.size()), KxMemoryStream::FLAG_READ);
        KxDataReader rd(&in);
        return readDTIRef(rd);
    };
    EXPECT_EQ(roundTrip(nullptr), nullptr);
    EXPECT_EQ(roundTrip(&KxGeomCapsule::DTI), &KxGeomCapsule::DTI);
    EXPECT_EQ(roundTrip(&KxGeomConvex::DTI), &KxGeomConvex::DTI);   // abstract: refuses instances itself
    EXPECT_EQ(KxGeomConvex::DTI.newInstance(), nullptr);
    // Writing this reference reports success and produces four bytes, yet null comes back. Callers
    // of readDTIRef must therefore be ready for null even after a write that succeeded.
    EXPECT_EQ(roundTrip(&KxThread::DTI), nullptr);   // not a geometry class
    uint8_t unknown[4] = {0x78, 0x56, 0x34, 0x12};
    KxMemoryStream in(unknown, 4, KxMemoryStream::FLAG_READ);
    KxDataReader rd(&in);
    // An id that matches no class reads as null, the same answer as for a stored null reference,
    // so the two cases cannot be told apart by the result.
    EXPECT_EQ(readDTIRef(rd), nullptr);
}

// ---------------------------------------------------------------------------
// Property lists

struct Prop {
    const char* name;
    uint16_t type;
    uint16_t flags;
};

void expectList(KxObject& o, std::initializer_list<Prop> expected) {
    KxPropertyList list;
    o.createPropertyList(&list);
    // The count is asserted before the walk because the loop follows mpNewer once per expected
    // entry: a shorter list would run it into a null node. The assertion returns from this helper
    // alone, so the calling test continues with its next class.
    ASSERT_EQ(list.getCount(), expected.size());
    const KxPropertyNode* n = list.getFirst();
    for (const Prop& p : expected) {
        EXPECT_STREQ(n->mName, p.name);
        EXPECT_EQ(n->mType, p.type) << p.name;
        EXPECT_EQ(n->mFlags, p.flags) << p.name;
        n = n->mpNewer;
    }
}

TEST(GeometryProperty, ListsOfEveryClass) {
    // These two entries are shared by most of the lists below. Expected order is part of the
    // check: the type comes first, then the margin, then the entries of the class itself.
    const Prop type = {"mType", PT_U32, 1}, margin = {"mMargin", PT_F32, 0};
    const Prop page = {"Single Param", PT_PAGEBEGIN, 2}, end = {"", PT_PAGEEND, 2};
    KxGeomAABB a;
    expectList(a, {type, margin, page, {"mAABB.minpos", PT_VECTOR3, 0}, {"mAABB.maxpos", PT_VECTOR3, 0}, end,
                   {"mAABB", PT_AABB, 0}});
    KxGeomSphere s;
    expectList(s, {type, margin, page, {"mSphere.pos", PT_FLOAT3, 0}, {"mSphere.r", PT_F32, 0}, end,
                   {"mSphere", PT_SPHERE, 0}});
    const std::initializer_list<Prop> capsuleList = {type, margin, page, {"mCapsule.p0", PT_VECTOR3, 0},
                                                     {"mCapsule.p1", PT_VECTOR3, 0}, {"mCapsule.r", PT_F32, 0}, end,
                                                     {"mCapsule", PT_CAPSULE, 0}};
    KxGeomCapsule c;
    expectList(c, capsuleList);
    KxGeomLineSweptSphere w;
    expectList(w, capsuleList);
    KxPropertyList viaCapsule;
    // The swept sphere has no list layout of its own. Calling the capsule's function directly on
    // it must give as many entries as the virtual call.
    w.createCapsulePropertyList(&viaCapsule);
    EXPECT_EQ(viaCapsule.getCount(), capsuleList.size());
    KxGeomCylinder y;
    // The cylinder offers its value as a single entry, without the page that lets the other convex
    // shapes edit their components one by one.
    expectList(y, {type, margin, {"mCylinder", PT_CYLINDER, 0}});
    KxGeomOBB o;
    expectList(o, {type, margin, page, {"mOBB.extent", PT_VECTOR3, 0}, {"mOBB.coord", PT_MATRIX44, 0}, end,
                   {"mOBB", PT_OBB, 0}});
    KxGeomTriangle t;
    expectList(t, {type, margin, page, {"mTriangle.p0", PT_VECTOR3, 0}, {"mTriangle.p1", PT_VECTOR3, 0},
                   {"mTriangle.p2", PT_VECTOR3, 0}, end, {"mTriangle", PT_TRIANGLE, 0}});
    KxGeomLineSegment g;
    expectList(g, {type, margin, page, {"mLineSegment.p0", PT_VECTOR3, 0}, {"mLineSegment.p1", PT_VECTOR3, 0}, end,
                   {"mLineSegment", PT_LINESEGMENT, 0}});
    KxGeomAABB4 b4;
    // The margin entry is absent because this class is not convex.
    expectList(b4, {type, {"mAABB4", PT_AABB4, 0}});
    KxGeomLineSegment4 s4;
    // Although this class is convex and has a margin, its list holds just the value: neither mType
    // nor mMargin is expected.
    expectList(s4, {{"mLineSegment4", PT_LINESEGMENT4, 0}});
}

TEST(GeometryProperty, XmlRoundTripOfEveryClass) {
    oracle::Gen g(5);
    for (const RecordCase& k : kRecords) {
        if (k.abstract) continue;
        SCOPED_TRACE(k.name);
        Owned src(KxDTI::findByName(k.name, KxDTI::root())->newInstance());
        KxGeometry* s = static_cast<KxGeometry*>(src.get());
        // Fill the value with distinct floats through its stream form.
        KxMemoryStream fill;
        {
            KxDataWriter w(&fill);
            // Twenty-four floats are enough for the largest forms, the four-wide ones with six
            // rows of four. A smaller class reads what it needs, four floats for a sphere, and
            // leaves the rest.
            for (int i = 0; i < 24; ++i) w.writeF32(g.uni(-10, 10));
        }
        std::vector<uint8_t> fb(static_cast<const uint8_t*>(fill.getBuffer()),
                                static_cast<const uint8_t*>(fill.getBuffer()) + fill.tell());
        readFrom(*s, fb);
        KxMemoryStream text;
        KxSerializer saver(64);
        ASSERT_TRUE(saver.saveXml(&text, "Orvex Scene 1.0", s, 0, false));
        // The write position is the text's length, so the loader sees exactly the bytes that were
        // saved. Both sides are given the same format string.
        KxMemoryStream in(text.getBuffer(), text.tell(), KxMemoryStream::FLAG_READ);
        KxSerializer loader(64);
        Owned back(loader.loadXml(&in, "Orvex Scene 1.0", nullptr, 0, false));
        ASSERT_NE(back, nullptr);
        // The class is asserted before the downcast below, because the static_cast itself checks
        // nothing.
        ASSERT_EQ(back->getDTI(), s->getDTI());
        KxGeometry* b = static_cast<KxGeometry*>(back.get());
        EXPECT_EQ(b->mType, s->mType);
        // Compare the values through the bounds (w floats carry no meaning).
        aabb x, y;
        s->getAABB(x);
        b->getAABB(y);
        for (int i = 0; i < 3; ++i) {
            // The x, y and z members are indexed as an array of three, which leaves out w. The
            // values went through text, so a small difference is accepted.
            EXPECT_NEAR((&x.minpos.x)[i], (&y.minpos.x)[i], 1e-4f);
            EXPECT_NEAR((&x.maxpos.x)[i], (&y.maxpos.x)[i], 1e-4f);
        }
        sphere p, q;
        s->getSphere(p);
        b->getSphere(q);
        EXPECT_NEAR(p.r, q.r, 1e-3f);
    }
}

// ---------------------------------------------------------------------------
// Bounds and supports

TEST(GeometryBounds, WorkedExamples) {
    KxGeomAABB4 b4;
    // Each inner list is one bound on one axis across the four boxes. Read by lane, the boxes span
    // 0 to 1, 2 to 3, -5 to -4 and 0 to 10 on every axis, so their union is -5 to 10.
    b4.mAABB4 = {{0, 2, -5, 0}, {0, 2, -5, 0}, {0, 2, -5, 0}, {1, 3, -4, 10}, {1, 3, -4, 10}, {1, 3, -4, 10}};
    aabb box;
    b4.getAABB(box);
    EXPECT_EQ(box.minpos.x, -5.0f);
    EXPECT_EQ(box.maxpos.z, 10.0f);
    sphere s;
    b4.getSphere(s);
    EXPECT_FLOAT_EQ(s.pos.x, 2.5f);
    EXPECT_FLOAT_EQ(s.pos.z, 2.5f);
    // The sphere encloses the union box: its centre is (-5 + 10) / 2 = 2.5 and its half size 7.5
    // per axis, which makes the radius the half diagonal, about 12.99.
    EXPECT_FLOAT_EQ(s.r, std::sqrt(3 * 7.5f * 7.5f));

    KxGeomTriangle t;
    // An equilateral triangle with side 2. All three corners must lie at the sphere's radius from
    // its centre, which puts the centre at the circumcentre and the radius at 2 / sqrt(3), about
    // 1.155.
    t.mTriangle = {v3(0, 0, 0), v3(2, 0, 0), v3(1, std::sqrt(3.0f), 0)};
    t.getSphere(s);
    for (const vector3* p : {&t.mTriangle.p0, &t.mTriangle.p1, &t.mTriangle.p2})
        EXPECT_NEAR(std::sqrt((p->x - s.pos.x) * (p->x - s.pos.x) + (p->y - s.pos.y) * (p->y - s.pos.y)), s.r, 1e-5f);

    // Both ends coincide, so the axis contributes no length and the bounding radius is the
    // capsule's own.
    KxGeomCapsule c(v3(1, 2, 3), v3(1, 2, 3), 0.75f);
    c.getSphere(s);
    EXPECT_EQ(s.r, 0.75f);

    KxGeomSphere tiny;
    // The two radii bracket the threshold: 1e-8 counts as degenerate and 1e-6 does not.
    tiny.mSphere = {{0, 0, 0}, 1e-8f};
    EXPECT_TRUE(tiny.isDegenerate());
    tiny.mSphere.r = 1e-6f;
    EXPECT_FALSE(tiny.isDegenerate());

    KxGeomSphere src, dst;
    src.mSphere = {{1, 1, 1}, 3};
    // Row 3 holds the translation, so the centre's x becomes 1 * 2 + 5 = 7. The radius goes from 3
    // to 6: it follows the x axis scale of 2 although y and z are not scaled.
    const matrix44 m = fromRows({2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1});
    dst.setTransformed(src, m);
    EXPECT_FLOAT_EQ(dst.mSphere.r, 6);
    EXPECT_FLOAT_EQ(dst.mSphere.pos.x, 7);

    // The box neither scales nor transforms; the oriented box scales its extent.
    KxGeomAABB a(v3(0, 0, 0), v3(1, 1, 1));
    a.scale(3);
    // A working scale would leave the maximum at 3, and a working transform would bring 6 to 6 * 2
    // + 5 = 17. The value 1 shows that both calls left the box alone.
    a.setTransformed(KxGeomAABB(v3(5, 5, 5), v3(6, 6, 6)), m);
    EXPECT_EQ(a.mAABB.maxpos.x, 1.0f);
    KxGeomOBB o;
    o.mOBB.coord = m;
    o.mOBB.extent = v3(1, 2, 3);
    o.scale(2);
    o.translate(v3(1, 1, 1));
    expectVec(o.mOBB.extent, 2, 4, 6);
    // The translation adds to row 3 (5 + 1 = 6), while scaling touched the extent and left the
    // axis rows as they were, so m[0][0] is still 2.
    EXPECT_EQ(o.mOBB.coord.m[3][0], 6.0f);
    EXPECT_EQ(o.mOBB.coord.m[0][0], 2.0f);

    // Degenerate triangles and segments.
    KxGeomTriangle d;
    d.mTriangle = {v3(0, 0, 0), v3(1, 1, 1), v3(2, 2, 2)};
    EXPECT_TRUE(d.isDegenerate());
    // Not collinear, but tiny: legs of 0.001 give a cross product of length 1e-6, which already
    // counts as degenerate.
    d.mTriangle = {v3(0, 0, 0), v3(0.001f, 0, 0), v3(0, 0.001f, 0)};
    EXPECT_TRUE(d.isDegenerate());
    d.mTriangle = {v3(0, 0, 0), v3(0, 0, 0), v3(0, 1, 0)};
    EXPECT_TRUE(d.isDegenerate());
    d.mTriangle = {v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)};
    EXPECT_FALSE(d.isDegenerate());
    KxGeomLineSegment sg;
    sg.mLineSegment = linesegment(v3(1, 1, 1), v3(1, 1, 1));
    EXPECT_TRUE(sg.isDegenerate());
    // A length of 0.001 is enough for a segment, though a triangle with legs of that size was
    // rejected above. The two classes do not share one limit.
    sg.mLineSegment.p1.x = 1.001f;
    EXPECT_FALSE(sg.isDegenerate());
}

// Shapes whose surface the test samples; the default bounds of the base
// are (-1, 1) and radius 1.
struct Sampled {
    KxGeomConvex* shape;
    std::function<vector3(oracle::Gen&)> sample;   // a point of the shape
    // An empty list switches the corner check off. That is the case for the round shapes and also
    // for the oriented box.
    std::vector<vector3> corners;                  // extreme points, when finite
};

TEST(GeometryBounds, BoundsContainTheShapeAndSupportsMaximise) {
    oracle::Gen g(9);
    KxGeomAABB box(v3(-1, 0, 2), v3(3, 1, 5));
    KxGeomSphere sp;
    sp.mSphere = {{1, -2, 3}, 1.5f};
    KxGeomCapsule cap(v3(-2, 0, 0), v3(2, 3, 1), 0.5f);
    KxGeomCylinder cyl;
    cyl.mCylinder = cylinder(v3(0, 0, 0), v3(0, 4, 0), 1);
    KxGeomOBB ob;
    // The rows with 0.6 and 0.8 are unit length and perpendicular, so this is a pure rotation
    // about z, followed by a shift to (1, 2, 3). Distances in the box's own frame carry over
    // unchanged.
    ob.mOBB.coord = fromRows({0.6f, 0.8f, 0, 0, -0.8f, 0.6f, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
    ob.mOBB.extent = v3(1, 2, 0.5f);
    KxGeomTriangle tri;
    tri.mTriangle = {v3(0, 0, 0), v3(4, 1, 0), v3(1, 3, 2)};
    KxGeomLineSegment seg;
    seg.mLineSegment = linesegment(v3(-1, 2, 3), v3(2, -1, 0));

    auto onSphere = [](vector3 c, float r, oracle::Gen& gen) {
        const vector3 d = gen.unitDir();
        return v3(c.x + d.x * r, c.y + d.y * r, c.z + d.z * r);
    };
    std::vector<Sampled> shapes = {
        {&box, [&](oracle::Gen& gg) { return v3(gg.uni(-1, 3), gg.uni(0, 1), gg.uni(2, 5)); },
         {v3(-1, 0, 2), v3(3, 0, 2), v3(-1, 1, 2), v3(3, 1, 2), v3(-1, 0, 5), v3(3, 0, 5), v3(-1, 1, 5), v3(3, 1, 5)}},
        {&sp, [&](oracle::Gen& gg) { return onSphere(v3(1, -2, 3), 1.5f, gg); }, {}},
        {&cap,
         [&](oracle::Gen& gg) {
             // The centre slides along the axis from (-2, 0, 0) to (2, 3, 1), and the point is
             // taken on the ball around it. Some samples fall inside the capsule, which the
             // containment checks allow.
             const float f = gg.uni(0, 1);
             return onSphere(v3(-2 + 4 * f, 3 * f, f), 0.5f, gg);
         },
         {}},
        {&cyl,
         [&](oracle::Gen& gg) {
             const float a = gg.uni(0, 6.2831853f);
             return v3(std::cos(a), gg.uni(0, 4), std::sin(a));
         },
         {}},
        {&ob,
         [&](oracle::Gen& gg) {
             // The point is drawn within the extent in the box's own frame and then moved to world
             // space, independently of the box's bounds code.
             const vector3 l = v3(gg.uni(-1, 1), gg.uni(-2, 2), gg.uni(-0.5f, 0.5f));
             return transformPoint(l, ob.mOBB.coord);
         },
         {}},
        {&tri,
         [&](oracle::Gen& gg) {
             float a = gg.uni(0, 1), b = gg.uni(0, 1);
             // Pairs above the diagonal are folded back into the triangle: 0.7 and 0.6 become 0.3
             // and 0.4. Without the fold, half of the samples would lie outside the shape.
             if (a + b > 1) a = 1 - a, b = 1 - b;
             return v3(4 * a + 1 * b, 1 * a + 3 * b, 2 * b);
         },
         {v3(0, 0, 0), v3(4, 1, 0), v3(1, 3, 2)}},
        {&seg,
         [&](oracle::Gen& gg) {
             const float f = gg.uni(0, 1);
             return v3(-1 + 3 * f, 2 - 3 * f, 3 - 3 * f);
         },
         {v3(-1, 2, 3), v3(2, -1, 0)}},
    };
    for (Sampled& s : shapes) {
        SCOPED_TRACE(s.shape->getDTI()->getName());
        aabb b;
        sphere bs;
        s.shape->getAABB(b);
        s.shape->getSphere(bs);
        EXPECT_EQ(b.minpos.w, 0.0f);
        EXPECT_EQ(b.maxpos.w, 0.0f);
        std::vector<vector3> samples;
        // One set of 2000 samples serves both the bounds and the hundred support directions, so
        // the generator runs once per shape for it.
        for (int i = 0; i < 2000; ++i) samples.push_back(s.sample(g));
        for (const vector3& p : samples) {
            EXPECT_GE(p.x, b.minpos.x - 1e-4f);
            EXPECT_LE(p.x, b.maxpos.x + 1e-4f);
            EXPECT_GE(p.y, b.minpos.y - 1e-4f);
            EXPECT_LE(p.y, b.maxpos.y + 1e-4f);
            EXPECT_GE(p.z, b.minpos.z - 1e-4f);
            EXPECT_LE(p.z, b.maxpos.z + 1e-4f);
            const float dx = p.x - bs.pos.x, dy = p.y - bs.pos.y, dz = p.z - bs.pos.z;
            EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), bs.r + 1e-4f);
        }
        // The support point maximises d.x over the sample (and is a corner).
        for (int i = 0; i < 100; ++i) {
            const vector3 d = g.unitDir();
            vector3 sup;
            s.shape->getSupport(sup, d);
            EXPECT_EQ(sup.w, 0.0f);
            // With a unit direction this product is a distance along d, so the tolerance of 1e-3
            // is a length. No sample may reach further than the support point does.
            const float best = d.x * sup.x + d.y * sup.y + d.z * sup.z;
            for (const vector3& p : samples) EXPECT_LE(d.x * p.x + d.y * p.y + d.z * p.z, best + 1e-3f);
            // The comparison above accepts a support point that lies too far out. Requiring it to
            // be one of the listed corners ties it to the shape from the other side as well.
            if (!s.corners.empty()) {
                bool isCorner = false;
                for (const vector3& c : s.corners)
                    isCorner |= std::fabs(c.x - sup.x) < 1e-5f && std::fabs(c.y - sup.y) < 1e-5f &&
                                std::fabs(c.z - sup.z) < 1e-5f;
                EXPECT_TRUE(isCorner);
            }
        }
    }
}

TEST(GeometryBounds, SupportTies) {
    vector3 out;
    // A capsule with dir perpendicular to its axis: p1.
    KxGeomCapsule c(v3(0, 0, 0), v3(0, 4, 0), 1);
    // Both ends score 0 along x, and the tie goes to p1 at (0, 4, 0). The radius then adds 1 on x.
    expectVec(*c.getSupport(out, v3(1, 0, 0)), 1, 4, 0);
    // A box with a zero component takes the minimum.
    KxGeomAABB b(v3(-1, -2, -3), v3(1, 2, 3));
    expectVec(*b.getSupport(out, v3(0, 1, 0)), -1, 2, -3);
    // A cylinder along its own axis: the end point itself.
    KxGeomCylinder y;
    y.mCylinder = cylinder(v3(0, 0, 0), v3(0, 4, 0), 1);
    // The direction has no part across the axis, so there is nothing to normalise for the rim. The
    // result must be the plain end point and not a NaN from dividing by zero.
    expectVec(*y.getSupport(out, v3(0, 1, 0)), 0, 4, 0);
    // A triangle with a zero direction: the corner farthest along (1, 1, 1).
    KxGeomTriangle t;
    t.mTriangle = {v3(0, 0, 0), v3(3, 0, 0), v3(0, 2, 2)};
    // Along (1, 1, 1) the corners score 0, 3 and 4, so the third one wins.
    expectVec(*t.getSupport(out, v3(0, 0, 0)), 0, 2, 2);
    // An oriented box with a singular frame uses the identity for the local direction.
    KxGeomOBB o;
    // Row 0 is all zero, so the matrix has no inverse to bring the direction into the box's frame.
    // The zero row also removes the x part of the corner, hence the expected x of 0.
    o.mOBB.coord = fromRows({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    o.mOBB.extent = v3(1, 1, 1);
    expectVec(*o.getSupport(out, v3(0, -1, 1)), 0, -1, 1);
}

TEST(GeometryBounds, FourWideFormsAnswerNoTest) {
    KxGeomAABB4 b;
    KxGeomLineSegment4 s;
    for (KxGeometry* g : std::initializer_list<KxGeometry*>{&b, &s}) {
        // The record starts with a hit already set and with recognisable distances, so a query
        // that clears or fills it despite answering false is noticed below.
        KxHitInfo info(v3(1, 2, 3), v3(0, 1, 0), 5, 6, true);
        const vector3 mv = v3(1, 0, 0);
        const triangle t = {v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)};
        const aabb a = {v3(-1, -1, -1), v3(1, 1, 1)};
        const sphere sp = {{0, 0, 0}, 1};
        const capsule cp = {v3(0, 0, 0), v3(1, 0, 0), 1};
        obb ob;
        ob.coord = kIdentityMatrix;
        ob.extent = v3(1, 1, 1);
        const Plane pl = {{0, 1, 0}, 0};
        const linesegment ls(v3(0, 0, 0), v3(1, 0, 0));
        const ray r = {v3(0, 0, 0), v3(1, 0, 0)};
        const line l = {v3(0, 0, 0), v3(1, 0, 0)};
        // The chain stops at the first true answer, so a failure does not say which shape caused
        // it. While all answer false, every overload is called.
        EXPECT_FALSE(g->isHit(t) || g->isHit(pl) || g->isHit(ob) || g->isHit(a) || g->isHit(cp) || g->isHit(sp) ||
                     g->isHit(ls) || g->isHit(r) || g->isHit(l) || g->isHit(mv));
        EXPECT_FALSE(g->isHitInfo(t, &info) || g->isHitInfo(pl, &info) || g->isHitInfo(ob, &info) ||
                     g->isHitInfo(a, &info) || g->isHitInfo(cp, &info) || g->isHitInfo(sp, &info) ||
                     g->isHitInfo(ls, &info) || g->isHitInfo(r, &info) || g->isHitInfo(l, &info) ||
                     g->isHitInfo(mv, &info));
        EXPECT_FALSE(g->isHitPushOutXZ(ob, &info) || g->isHitPushOutXZ(a, &info) || g->isHitPushOutXZ(cp, &info) ||
                     g->isHitPushOutXZ(sp, &info));
        EXPECT_FALSE(g->isHitCast(t, mv, &info) || g->isHitCast(pl, mv, &info) || g->isHitCast(ob, mv, &info) ||
                     g->isHitCast(a, mv, &info) || g->isHitCast(cp, mv, &info) || g->isHitCast(sp, mv, &info));
        EXPECT_FALSE(g->isHitCastBoth(cp, mv, mv, &info, &info) || g->isHitCastBoth(sp, mv, mv, &info, &info));
        EXPECT_EQ(info.mSeparation, 5.0f);   // untouched
        EXPECT_EQ(info.mRayDist, 6.0f);
        EXPECT_TRUE(info.mHit);
    }
    // A class with neither override keeps the base bounds.
    struct Plain : KxGeometry {
    } plain;
    aabb box;
    sphere bs;
    plain.getAABB(box);
    plain.getSphere(bs);
    expectVec(box.minpos, -1, -1, -1);
    expectVec(box.maxpos, 1, 1, 1);
    EXPECT_EQ(bs.r, 1.0f);
    EXPECT_EQ(bs.pos.x, 0.0f);
}

TEST(GeometryBounds, FourLaneConstants) {
    EXPECT_EQ(splatHalf.z, 0.5f);
    EXPECT_EQ(splatEpsilon.w, FLT_EPSILON);
    // 0x37800080 is the float nearest to 1 / 65535. The bits are compared because 1 / 65536, whose
    // pattern is 0x37800000, is so close that a loose comparison would accept it.
    EXPECT_EQ(std::bit_cast<uint32_t>(splatInv65535.x), 0x37800080u);
    EXPECT_EQ(std::bit_cast<uint32_t>(splatInv65535.w), 0x37800080u);
}

} // namespace
