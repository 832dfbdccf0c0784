// The particle effect unit as the game and the schedules' effect tracks
// use it: raw storage from its record's allocator, the list it holds a
// reference of, its position and its mode bits.
#include "engine/app/cResource.h"
#include "engine/app/rScheduler.h"
#include "engine/app/sUnit.h"
#include "engine/app/uScheduler.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/effect/unit/rEffectList.h"

#include "content/SdlWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>

namespace {

TEST(EffectUnit, StorageComesFromTheRecordsAllocatorAndTakesTheConstructor) {
    void* raw = uEffect::allocate(sizeof(uEffect), 16);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(raw) % 16, 0u);
    EXPECT_GE(uEffect::DTI.getAllocator()->getSize(raw), sizeof(uEffect));
    auto* e = new (raw) uEffect;
    EXPECT_EQ(e->getDTI(), &uEffect::DTI);
    EXPECT_EQ(e->mMode, uBaseEffect::MODE_RESET | uBaseEffect::MODE_START);
    EXPECT_EQ(e->getEffectList(), nullptr);
    EXPECT_TRUE(e->isKindOf(&uCoord::DTI));
    delete e;   // back to the same allocator
    // The abstract base makes nothing; the effect is made by name.
    EXPECT_EQ(uBaseEffect::DTI.newInstance(), nullptr);
    std::unique_ptr<KxObject> byName(KxDTI::findByName("uEffect", KxDTI::root())->newInstance());
    EXPECT_NE(kxCast<uEffect>(byName.get()), nullptr);
}

TEST(EffectUnit, TheBoundListKeepsOneReferenceOfTheEffect) {
    auto* a = new rEffectList;
    auto* b = new rEffectList;
    const int32_t refA = a->getRefCount(), refB = b->getRefCount();
    {
        uEffect e;
        e.setEffectList(a);
        EXPECT_EQ(e.getEffectList(), a);
        EXPECT_EQ(a->getRefCount(), refA + 1);
        e.setEffectList(a);   // the same list again takes no second reference
        EXPECT_EQ(a->getRefCount(), refA + 1);
        e.setEffectList(b);
        EXPECT_EQ(a->getRefCount(), refA);
        EXPECT_EQ(b->getRefCount(), refB + 1);
    }
    EXPECT_EQ(b->getRefCount(), refB);   // given back by the destructor
    uEffect e;
    e.setEffectList(a);
    e.setEffectList(nullptr);
    EXPECT_EQ(a->getRefCount(), refA);
    a->release();
    b->release();
}

TEST(EffectUnit, ScheduleTracksPlaceTheEffectAndSetItsModes) {
    sUnit units(32, 32);
    content::SdlWriter w;
    w.setLength(10);
    const uint32_t eff = w.addUnit("eff_tib", &uEffect::DTI, 10);
    w.addFloat4("mPos", eff, PT_VECTOR3, {{0, 0}}, {{205.0f, 70.0f, -3.0f, 0.0f}});
    w.addFlag("SleepMode", eff, PT_BOOL, {{0, 0}}, {1});
    w.addFlag("RestartFlag", eff, PT_BOOL, {{0, 0}}, {1});
    const std::vector<uint8_t> bytes = w.build();
    KxMemoryStream stream(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    auto* s = new rScheduler;
    ASSERT_TRUE(s->load(&stream));
    auto* p = new uScheduler;
    units.addUnit(16, p, nullptr);
    p->setScheduler(s);
    s->release();
    p->setPause(false);
    units.update();
    units.update();
    const int32_t k = p->findUnit(&uEffect::DTI, "eff_tib");
    ASSERT_GE(k, 0);
    auto* e = kxCast<uEffect>(p->getUnit(uint32_t(k)));
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(e->mPos.x, 205.0f);
    EXPECT_FLOAT_EQ(e->mPos.z, -3.0f);
    EXPECT_TRUE(e->isSleeping());
    EXPECT_TRUE(e->mMode & uBaseEffect::MODE_RESTART);
    EXPECT_TRUE(e->mMode & uBaseEffect::MODE_START);   // the other bits stay
    e->setDrawView(16);
    EXPECT_EQ(e->getViewMask(), 16u);
    units.reset();
}

} // namespace
