// An accessor array whose resize makes its elements holds them by value:
// a load fills each element in place, with the objects nested in it (one
// the loader creates and the element owns, one pointer to an object embedded
// in the root), and never hands a made element to the setter.
#include "engine/core/KxDTI.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

class BvExtra : public KxObject {
    KX_DECLARE_CLASS(BvExtra, KxObject)
public:
    void createPropertyList(KxPropertyList* list) override { list->addField(this, PT_U32, "mWeight", &mWeight); }
    uint32_t mWeight = 0;
};

class BvShared : public KxObject {
    KX_DECLARE_CLASS(BvShared, KxObject)
public:
    void createPropertyList(KxPropertyList* list) override { list->addField(this, PT_U32, "mTag", &mTag); }
    uint32_t mTag = 0;
};

KxObject* bvExtraGet(void* o, uint32_t);
void bvExtraSet(void* o, KxObject* v, uint32_t);

class BvPart : public KxObject {
    KX_DECLARE_CLASS(BvPart, KxObject)
public:
    ~BvPart() override {
        delete mpExtra;
        delete mpSpare;
    }
    void createPropertyList(KxPropertyList* list) override {
        list->addField(this, PT_U32, "mValue", &mValue);
        KxPropertyList::withPointee(list->addAccessor(this, PT_CLASSREF, "mpExtra", &bvExtraGet, &bvExtraSet, 0x80),
                                    &BvExtra::DTI);
        list->addClassRef(this, "mpShared", &mpShared);
        list->addField(this, PT_CLASS, "mLocal", &mLocal);
        list->addClassRef(this, "mpSpare", &mpSpare, PF_OWNING);
    }
    uint32_t mValue = 0;
    BvShared mLocal;
    BvExtra* mpSpare = new BvExtra;   // every part is made with one, filled in place
    BvExtra* mpExtra = nullptr;
    BvShared* mpShared = nullptr;
};

KxObject* bvExtraGet(void* o, uint32_t) { return static_cast<BvPart*>(o)->mpExtra; }
void bvExtraSet(void* o, KxObject* v, uint32_t) {
    auto* p = static_cast<BvPart*>(o);
    if (v == p->mpExtra) return;
    delete p->mpExtra;
    p->mpExtra = kxCast<BvExtra>(v);
}

int gBvSetterCalls = 0;

KxObject* bvPartGet(void* o, uint32_t i);
void bvPartSet(void* o, KxObject* v, uint32_t i);
uint32_t bvPartCount(void* o);
void bvPartResize(void* o, uint32_t n);

// Its parts live in one block owned by the row: the resize drops them all
// and makes n fresh ones; the setter copies a part's value only.
class BvRow : public KxObject {
    KX_DECLARE_CLASS(BvRow, KxObject)
public:
    ~BvRow() override { delete mpOwned; }
    void createPropertyList(KxPropertyList* list) override {
        list->addField(this, PT_CLASS, "mShared", &mShared);
        KxPropertyList::withPointee(list->addAccessor(this, PT_CLASS, "mParts", &bvPartGet, &bvPartSet, 0xA0,
                                                      &bvPartCount, &bvPartResize),
                                    &BvPart::DTI);
        list->addField(this, PT_U32, "mTrailer", &mTrailer);
        list->addClassRef(this, "mpFirst", &mpFirst);
        list->addClassRef(this, "mpPicked", &mpPicked);
        list->addClassRef(this, "mpOwned", &mpOwned, PF_OWNING);
    }
    BvShared mShared;
    BvPart* mpFirst = nullptr;      // an element
    BvShared* mpPicked = nullptr;   // an object embedded in an element
    BvPart* mpOwned = nullptr;
    std::unique_ptr<BvPart[]> mParts;
    uint32_t mCount = 0;
    uint32_t mTrailer = 0;
};

KxObject* bvPartGet(void* o, uint32_t i) {
    auto* r = static_cast<BvRow*>(o);
    return i < r->mCount ? &r->mParts[i] : nullptr;
}
void bvPartSet(void* o, KxObject* v, uint32_t i) {
    ++gBvSetterCalls;
    auto* r = static_cast<BvRow*>(o);
    if (auto* p = kxCast<BvPart>(v); p && i < r->mCount) r->mParts[i].mValue = p->mValue;
}
uint32_t bvPartCount(void* o) { return static_cast<BvRow*>(o)->mCount; }
void bvPartResize(void* o, uint32_t n) {
    auto* r = static_cast<BvRow*>(o);
    r->mParts.reset(n ? new BvPart[n] : nullptr);
    r->mCount = n;
}

KX_IMPLEMENT_CLASS(BvExtra, KxObject)
KX_IMPLEMENT_CLASS(BvShared, KxObject)
KX_IMPLEMENT_CLASS(BvPart, KxObject)
KX_IMPLEMENT_CLASS(BvRow, KxObject)

constexpr uint16_t kByValueTag = 0x4256;

std::vector<uint8_t> saveRow(BvRow& row, bool xml) {
    KxMemoryStream s;
    KxSerializer ser(4096);
    const bool ok = xml ? ser.saveXml(&s, "t", &row, 3, true) : ser.saveBinary(&s, kByValueTag, &row, 3, nullptr);
    EXPECT_TRUE(ok);
    const auto* b = static_cast<const uint8_t*>(s.getBuffer());
    return std::vector<uint8_t>(b, b + s.tell());
}

KxObject* loadRow(std::vector<uint8_t> file, bool xml, KxObject* root) {
    file.reserve(1);
    KxMemoryStream s(file.data(), uint32_t(file.size()), KxMemoryStream::FLAG_READ);
    KxSerializer ser(4096);
    return xml ? ser.loadXml(&s, "t", root, 3, true) : ser.loadBinary(&s, kByValueTag, root);
}

void fillRow(BvRow& row) {
    row.mShared.mTag = 77;
    bvPartResize(&row, 3);
    for (uint32_t i = 0; i < 3; ++i) {
        row.mParts[i].mValue = 10 + i;
        row.mParts[i].mpShared = &row.mShared;
        row.mParts[i].mLocal.mTag = 50 + i;
        row.mParts[i].mpSpare->mWeight = 200 + i;
        if (i != 1) {
            row.mParts[i].mpExtra = new BvExtra;
            row.mParts[i].mpExtra->mWeight = 100 + i;
        }
    }
    row.mTrailer = 9;
    row.mpFirst = &row.mParts[0];
    row.mpPicked = &row.mParts[2].mLocal;
}

class SerializerByValue : public testing::TestWithParam<bool> {};

TEST_P(SerializerByValue, ElementsAreFilledInPlaceWithWhatTheyHold) {
    BvRow row;
    fillRow(row);
    const std::vector<uint8_t> file = saveRow(row, GetParam());
    // Into a fresh row, one the load creates, and one that held other parts.
    for (int into = 0; into < 3; ++into) {
        SCOPED_TRACE(into);
        gBvSetterCalls = 0;
        std::unique_ptr<BvRow> given;
        if (into != 1) given = std::make_unique<BvRow>();
        if (into == 2) bvPartResize(given.get(), 5);
        std::unique_ptr<KxObject> created;
        KxObject* got = loadRow(file, GetParam(), given.get());
        if (!given) created.reset(got);
        ASSERT_NE(got, nullptr);
        auto* back = kxCast<BvRow>(got);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(gBvSetterCalls, 0);
        EXPECT_EQ(back->mShared.mTag, 77u);
        EXPECT_EQ(back->mTrailer, 9u);
        EXPECT_EQ(back->mpFirst, back->mParts.get());
        EXPECT_EQ(back->mpPicked, &back->mParts[2].mLocal);
        ASSERT_EQ(back->mCount, 3u);
        for (uint32_t i = 0; i < 3; ++i) {
            const BvPart& p = back->mParts[i];
            EXPECT_EQ(p.mValue, 10 + i);
            EXPECT_EQ(p.mpShared, &back->mShared);
            EXPECT_EQ(p.mLocal.mTag, 50 + i);
            ASSERT_NE(p.mpSpare, nullptr);
            EXPECT_EQ(p.mpSpare->mWeight, 200 + i);
            if (i == 1) {
                EXPECT_EQ(p.mpExtra, nullptr);
            } else {
                ASSERT_NE(p.mpExtra, nullptr);
                EXPECT_EQ(p.mpExtra->mWeight, 100 + i);
            }
        }
    }
}

// An element belongs to its array: a file that gives it to an owning
// pointer as well is refused whole.
TEST_P(SerializerByValue, AnElementGivenASecondOwnerIsRefused) {
    BvRow row;
    fillRow(row);
    row.mpOwned = &row.mParts[1];
    const std::vector<uint8_t> file = saveRow(row, GetParam());
    row.mpOwned = nullptr;
    BvRow into;
    EXPECT_EQ(loadRow(file, GetParam(), &into), nullptr);
    EXPECT_EQ(into.mCount, 0u);
    EXPECT_EQ(into.mpOwned, nullptr);
    EXPECT_EQ(loadRow(file, GetParam(), nullptr), nullptr);
}

// Every cut of the file or document loads or fails cleanly (the sanitizers
// watch for leaks of what the plan made); a failed load leaves the row as it was.
TEST_P(SerializerByValue, CutFilesLoadOrLeaveTheRowAlone) {
    BvRow row;
    fillRow(row);
    const std::vector<uint8_t> file = saveRow(row, GetParam());
    const size_t step = file.size() / 23 + 1;
    for (size_t cut = 1; cut < file.size(); cut += step) {
        BvRow into;
        bvPartResize(&into, 2);
        into.mParts[0].mValue = 5;
        const std::vector<uint8_t> part(file.begin(), file.begin() + std::ptrdiff_t(cut));
        if (!loadRow(part, GetParam(), &into)) {
            EXPECT_EQ(into.mCount, 2u) << cut;
            EXPECT_EQ(into.mParts[0].mValue, 5u) << cut;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothForms, SerializerByValue, testing::Bool());

} // namespace
