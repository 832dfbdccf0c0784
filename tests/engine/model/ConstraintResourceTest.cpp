// The constraint resources: the five fixed files against golden bytes from
// golden_constraint_files.py, loaded by the resources; the loaders under
// thousands of mutations; the serialiser kinds saved and loaded back.
#include "content/ConstraintWriter.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/model/constraint/rConstraint.h"
#include "tests/support/FailingAllocator.h"
#include "tests/support/Mutations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace cnsres {

#include "constraint_files_golden.inc"

// Turns a golden array into a vector, so one EXPECT_EQ compares length and content together.
std::vector<uint8_t> bytesOf(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

// Loads from a private copy that dies on return, so whatever a test reads afterwards must have
// been copied out by the resource. An empty vector may have a null data(), hence the dummy byte
// behind a stream of size 0.
bool loadInto(cResource& r, std::vector<uint8_t> file) {
    uint8_t dummy = 0;
    KxMemoryStream s(file.empty() ? &dummy : file.data(), uint32_t(file.size()), KxMemoryStream::FLAG_READ);
    return r.load(&s);
}

TEST(ConstraintFiles, WritersMatchTheGoldenBytesAndLoad) {
    content::LimFile lim;
    // The head is the ID followed by the priority, as the two checks after the load show: 7 lands
    // in mCnsID and 500 in mPri.
    lim.head = {7, 500};
    lim.jointNo = 4, lim.order = 2, lim.axis = 5;
    const float rmax[3] = {3.14159265f, 0.0f, 1.5707963f}, rmin[3] = {-0.5f, -1.25f, 0.001f};
    std::memcpy(lim.rotMax, rmax, sizeof rmax);
    std::memcpy(lim.rotMin, rmin, sizeof rmin);
    EXPECT_EQ(content::writeLim(lim), bytesOf(kGolden_lim, sizeof kGolden_lim));
    rCnsRotateLimit rl;
    ASSERT_TRUE(loadInto(rl, content::writeLim(lim)));
    EXPECT_EQ(rl.mCnsID, 7u);
    EXPECT_EQ(rl.mPri, 500u);
    EXPECT_EQ(rl.mData.jointNo, 4);
    EXPECT_EQ(rl.mData.order, 2);
    EXPECT_EQ(rl.mData.axis, 5);
    EXPECT_FLOAT_EQ(rl.mData.rotMax.z, 1.5707963f);
    EXPECT_FLOAT_EQ(rl.mData.rotMin.y, -1.25f);

    content::LatFile lat;
    lat.dir = 0, lat.up = 2, lat.jointNo = 9, lat.targetJointNo = 255;
    const float tp[3] = {1000.0f, -0.001f, 12.5f};
    std::memcpy(lat.targetPos, tp, sizeof tp);
    const auto latBytes = content::writeLat(lat);
    EXPECT_EQ(latBytes, bytesOf(kGolden_lat, sizeof kGolden_lat));
    ASSERT_EQ(latBytes.size(), 32u);
    rCnsLookAt ra;
    ASSERT_TRUE(loadInto(ra, latBytes));
    EXPECT_EQ(ra.mData.dir, 0);
    EXPECT_EQ(ra.mData.up, 2);
    EXPECT_EQ(ra.mData.jointNo, 9);
    EXPECT_EQ(ra.mData.targetJointNo, 255);
    EXPECT_FLOAT_EQ(ra.mData.targetPos.x, 1000.0f);
    // Version 1 fails and leaves the block cleared.
    auto v1 = latBytes;
    // Byte 4 is the low byte of the version. The rest of the file stays as it was, so the version
    // alone makes the load fail.
    v1[4] = 1;
    EXPECT_FALSE(loadInto(ra, v1));
    // The good load before left joint 9 and x = 1000 in ra, so zeros here can only come from the
    // failed load clearing the block.
    EXPECT_EQ(ra.mData.jointNo, 0);
    EXPECT_EQ(ra.mData.targetPos.x, 0.0f);

    content::ParFile par;
    par.head = {3, 1200};
    par.attr = 7, par.jointNo = 21, par.parentNo = 33;
    EXPECT_EQ(content::writePar(par), bytesOf(kGolden_par, sizeof kGolden_par));
    rCnsParent rp;
    EXPECT_EQ(rp.mData.attr, 0);   // members start at 0
    ASSERT_TRUE(loadInto(rp, content::writePar(par)));
    EXPECT_EQ(rp.mData.attr, 7);
    EXPECT_EQ(rp.mData.jointNo, 21);
    EXPECT_EQ(rp.mData.parentNo, 33);

    content::SclFile scl;
    scl.head = {1, 999};
    scl.jointNo = 6;
    EXPECT_EQ(content::writeScl(scl), bytesOf(kGolden_scl, sizeof kGolden_scl));
    rCnsScaleNormalize rs;
    EXPECT_EQ(rs.mJointNo, 0u);
    ASSERT_TRUE(loadInto(rs, content::writeScl(scl)));
    EXPECT_EQ(rs.mJointNo, 6u);
    EXPECT_EQ(rs.mPri, 999u);

    content::PanFile pan;
    pan.head = {2, 1001};
    pan.attr = 5;
    pan.joints = {1, 2, 3};
    pan.parents = {10, 20, 30};
    EXPECT_EQ(content::writePan(pan), bytesOf(kGolden_pan, sizeof kGolden_pan));
    rCnsParentN rn;
    ASSERT_TRUE(loadInto(rn, content::writePan(pan)));
    ASSERT_NE(rn.mpJointNo, nullptr);
    EXPECT_EQ(rn.mData.jointNum, 3u);
    EXPECT_EQ(rn.mData.attr, 5u);
    // One array holds both lists, first the joints and then their parents: entry i pairs with
    // entry jointNum + i. Here joint 2 is at index 1 and its parent 20 at index 1 + 3 = 4.
    EXPECT_EQ(std::vector<uint8_t>(rn.mpJointNo, rn.mpJointNo + 6), (std::vector<uint8_t>{1, 2, 3, 10, 20, 30}));
    // A reload frees the old array first (the sanitizer sees any leak).
    content::PanFile none;
    none.attr = 1;
    EXPECT_EQ(content::writePan(none), bytesOf(kGolden_pan0, sizeof kGolden_pan0));
    ASSERT_TRUE(loadInto(rn, content::writePan(none)));
    // No joints means a null pointer, not an array of length 0, so check jointNum before reading
    // through it.
    EXPECT_EQ(rn.mpJointNo, nullptr);
    EXPECT_EQ(rn.mData.jointNum, 0u);
    EXPECT_EQ(rn.mData.attr, 1u);
}

TEST(ConstraintFiles, PropertyOrderAndExtensions) {
    rCnsLookAt r;
    KxPropertyList list;
    r.createPropertyList(&list);
    // Both start at -1, so a property missing from the list fails the checks below.
    int pri = -1, id = -1, i = 0;
    for (KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer, ++i) {
        
        if (!std::strcmp(n->mName, "mPri")) pri = i;
        // The type is compared as well, so a node of this name with another type does not count.
        if (!std::strcmp(n->mName, "mID") && n->mType == PT_U32) id = i;
    }
    EXPECT_GE(pri, 0);
    EXPECT_EQ(id, pri + 1);   // "mPri" before "mID", the reverse of the file
    // The base class is the odd one out, with an empty extension and mAttr 0; the concrete kinds
    // share the value 16.
    struct Ext {
        cResource* r;
        const char* ext;
        uint32_t attr;
    };
    rConstraint base;
    rCnsRotateLimit lim;
    rCnsParent par;
    rCnsScaleNormalize scl;
    rCnsParentN pan;
    rCnsMatrix mtx;
    rCnsJointOffset jof;
    for (const Ext& e : {Ext{&base, "", 0}, Ext{&lim, "lim", 16}, Ext{&r, "lat", 16}, Ext{&par, "par", 16},
                         Ext{&scl, "scl", 16}, Ext{&pan, "pan", 16}, Ext{&mtx, "mtx", 16}, Ext{&jof, "jof", 16}}) {
        EXPECT_STREQ(e.r->getExtension(), e.ext);
        EXPECT_EQ(e.r->mAttr, e.attr) << e.ext;
    }
    EXPECT_FALSE(loadInto(base, {}));
}

// Every short form of every kind fails: a truncated file is no success.
TEST(ConstraintFiles, TruncatedFilesFail) {
    // Two pairs make the file 24 + 4 = 28 bytes, so some of the cuts fall inside the joint numbers
    // and not only in the header.
    content::PanFile pan;
    pan.joints = {4, 5};
    pan.parents = {6, 7};
    struct Kind {
        std::vector<uint8_t> file;
        cResource* r;
    };
    rCnsRotateLimit lim;
    rCnsLookAt lat;
    rCnsParent par;
    rCnsScaleNormalize scl;
    rCnsParentN pn;
    const Kind kinds[] = {{content::writeLim({}), &lim}, {content::writeLat({}), &lat}, {content::writePar({}), &par},
                          {content::writeScl({}), &scl}, {content::writePan(pan), &pn}};
    for (const Kind& k : kinds) {
        // The whole file has to load first. That shows the file is good and gives the cuts after
        // it something to clear.
        EXPECT_TRUE(loadInto(*k.r, k.file)) << k.r->getExtension();
        // Runs from an empty file to one that lacks only its last byte, on the same resource each
        // time.
        for (size_t cut = 0; cut < k.file.size(); ++cut) {
            EXPECT_FALSE(loadInto(*k.r, std::vector<uint8_t>(k.file.begin(), k.file.begin() + cut)))
                << k.r->getExtension() << " cut at " << cut;
        }
    }
    // The full load had left four joint numbers in pn, so the failed ones must have let go of them
    // and reset the count.
    EXPECT_EQ(pn.mpJointNo, nullptr);
    EXPECT_EQ(pn.mData.jointNum, 0u);
}

TEST(ConstraintFiles, ParentNCountBeyondTheFileOrNoMemoryFails) {
    content::PanFile pan;
    pan.joints = {1, 2, 3};
    auto file = content::writePan(pan);
    const uint32_t huge = 0x00100000u;   // two megabytes of joint numbers in a 30-byte file
    // Offset 16 holds the joint count, 3 until now. The new one would need 24 + 2 * 0x100000
    // bytes.
    std::memcpy(&file[16], &huge, 4);
    rCnsParentN r;
    // Nothing is allocated for a count the file cannot hold.
    {
        FailingAllocator counting;
        // Set so high that this allocator would not refuse the load's requests. The failure must
        // therefore come from comparing the count with the file, and counting.count shows that no
        // request was made.
        counting.failFrom = 1000;
        const uint32_t category = rCnsParentN::DTI.getCategory();
        KxAllocator* saved = kxGetAllocator(category);
        kxSetAllocator(category, &counting);
        const bool loaded = loadInto(r, file);
        // Put back before the checks, so that nothing allocates from the local allocator once it
        // is gone.
        kxSetAllocator(category, saved);
        EXPECT_FALSE(loaded);
        EXPECT_EQ(counting.count, 0u);
    }
    EXPECT_EQ(r.mpJointNo, nullptr);

    FailingAllocator fail;
    const uint32_t category = rCnsParentN::DTI.getCategory();
    KxAllocator* saved = kxGetAllocator(category);
    kxSetAllocator(category, &fail);
    // The file is good this time and only the allocation fails. The count must go back to 0 with
    // the null pointer, or a reader would walk three pairs through null.
    const bool loaded = loadInto(r, content::writePan(pan));
    kxSetAllocator(category, saved);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(r.mpJointNo, nullptr);
    EXPECT_EQ(r.mData.jointNum, 0u);
}

TEST(ConstraintFiles, MutatedFilesLoadOrFailCleanly) {
    content::LimFile lim;
    lim.jointNo = 3;
    content::LatFile lat;
    content::ParFile par;
    content::SclFile scl;
    content::PanFile pan;
    pan.joints = {1, 2, 3, 4};
    pan.parents = {5, 6, 7, 8};
    const std::vector<uint8_t> goods[] = {content::writeLim(lim), content::writeLat(lat), content::writePar(par),
                                          content::writeScl(scl), content::writePan(pan)};
    // The fixed seed gives the same mutations on every run, so a failing round can be repeated.
    std::mt19937 g(61);
    uint32_t loaded = 0, failed = 0;
    for (int round = 0; round < 3000; ++round) {
        const uint32_t kind = uint32_t(round % 5);
        // A fresh copy each round, so damage does not pile up from one round to the next.
        auto file = goods[kind];
        mutateBytes(file, g);
        rCnsRotateLimit rl;
        rCnsLookAt ra;
        rCnsParent rp;
        rCnsScaleNormalize rs;
        rCnsParentN rn;
        // Must keep the order of goods, since kind indexes both; 4 is the parent list in each.
        cResource* all[] = {&rl, &ra, &rp, &rs, &rn};
        const bool ok = loadInto(*all[kind], file);
        ok ? ++loaded : ++failed;
        if (kind == 4 && ok && rn.mData.jointNum) {
            // What loaded lies wholly inside the file.
            ASSERT_NE(rn.mpJointNo, nullptr);
            // 24 bytes of header and two bytes a pair: the undamaged file with 4 pairs has 32. It
            // is an ASSERT because the comparison below would otherwise read past the end of file.
            ASSERT_LE(24u + 2u * rn.mData.jointNum, file.size());
            EXPECT_EQ(std::memcmp(rn.mpJointNo, &file[24], 2 * rn.mData.jointNum), 0);
        }
        if (kind == 4 && !ok) {
            EXPECT_EQ(rn.mpJointNo, nullptr);
        }
    }
    // Guards the test itself: if nearly every mutation failed, or nearly none, the checks in one
    // of the branches would hardly run.
    EXPECT_GT(loaded, 100u);
    EXPECT_GT(failed, 100u);
}

// Saves into a memory stream that grows as needed and copies the bytes out, because the stream's
// buffer goes with it on return.
template <class R>
std::vector<uint8_t> saved(R& r) {
    KxMemoryStream out;
    EXPECT_TRUE(r.save(&out));
    const uint8_t* p = static_cast<const uint8_t*>(out.getBuffer());
    return std::vector<uint8_t>(p, p + out.getSize());
}

TEST(ConstraintFiles, SerialiserKindsRoundTripAndRefuseAnotherTag) {
    rCnsMatrix m;
    m.mPri = 42, m.mCnsID = 9, m.mJoint = 17;
    m.mMat.setEulerXYZ({0.1f, 0.2f, 0.3f, 0}, {1, 2, 3, 0});
    std::strcpy(m.mPath, "saved");
    const auto mb = saved(m);
    rCnsMatrix m2;
    std::strcpy(m2.mPath, "kept");
    ASSERT_TRUE(loadInto(m2, mb));
    EXPECT_EQ(m2.mPri, 42u);
    EXPECT_EQ(m2.mCnsID, 9u);
    EXPECT_EQ(m2.mJoint, 17u);
    // Compares the matrix byte for byte: the format must keep the floats exactly, not just
    // closely.
    EXPECT_EQ(std::memcmp(&m2.mMat, &m.mMat, sizeof m.mMat), 0);
    EXPECT_STREQ(m2.mPath, "kept");   // the manager's fields are not the file's
    EXPECT_EQ(m2.getRefCount(), 1);

    rCnsJointOffset j;
    j.mOrder = 4, j.mRot = {90, 0, -45, 0}, j.mScl = {2, 1, 0.5f, 0}, j.mTrans = {0, 3, 0, 0}, j.mJoint = 5;
    const auto jb = saved(j);
    rCnsJointOffset j2;
    ASSERT_TRUE(loadInto(j2, jb));
    EXPECT_EQ(j2.mOrder, 4u);
    EXPECT_EQ(j2.mJoint, 5u);
    EXPECT_FLOAT_EQ(j2.mRot.z, -45.0f);
    EXPECT_FLOAT_EQ(j2.mScl.x, 2.0f);
    EXPECT_FLOAT_EQ(j2.mTrans.y, 3.0f);

    // The same objects written with another caller tag do not load.
    KxMemoryStream other;
    // The same object as before, so the tag passed here is all that sets this file apart from the
    // one that loaded.
    ASSERT_TRUE(saveSerializedResource(&m, &other, 2));
    const uint8_t* p = static_cast<const uint8_t*>(other.getBuffer());
    rCnsMatrix m3;
    EXPECT_FALSE(loadInto(m3, std::vector<uint8_t>(p, p + other.getSize())));
    // m holds joint 17, so 0 shows that nothing was taken over before the refusal.
    EXPECT_EQ(m3.mJoint, 0u);
    // Nor does a cut or flipped file load half of itself.
    std::mt19937 g(7);
    for (int round = 0; round < 300; ++round) {
        auto f = round % 2 ? mb : jb;
        mutateBytes(f, g);
        rCnsMatrix a;
        rCnsJointOffset b;
        // The result is dropped because either outcome is fine: a flipped byte inside a value can
        // still load. The round only has to run through, destructors included.
        if (round % 2) (void)loadInto(a, f);
        else (void)loadInto(b, f);
    }
}

} // namespace cnsres

// Stands outside namespace cnsres because FailingAllocator is declared at global scope by its
// header.
KX_IMPLEMENT_CLASS_FLAGS(FailingAllocator, KxAllocator, "FailingAllocator", KxDTI::FLAG_ABSTRACT)
