// The effect units' small members: the sleep and restart switches, the
// effect instance, the view mask and the particle keeping question.
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/effect/unit/uEffect.h"

#include <gtest/gtest.h>

namespace {

// Gives nothing; frees through the default allocator.
class NothingAllocator final : public KxAllocator {
    KX_DECLARE_CLASS(NothingAllocator, KxAllocator)
public:
    // Every overload refuses, so the null result does not depend on which form the class's
    // operator new happens to call.
    void* alloc(size_t, uint32_t, uint32_t, uint32_t) override { return nullptr; }
    void* alloc(size_t, uint32_t, uint32_t) override { return nullptr; }
    void* alloc(size_t, uint32_t) override { return nullptr; }
    // Blocks taken from the default allocator before the swap can still be freed and measured
    // while this one is installed.
    void free(void* block) override { kxGetDefaultAllocator()->free(block); }
    uint32_t getSize(void* block) override { return kxGetDefaultAllocator()->getSize(block); }
};

} // namespace

KX_IMPLEMENT_CLASS_FLAGS(NothingAllocator, KxAllocator, "NothingAllocator", KxDTI::FLAG_ABSTRACT)

namespace {

// A game effect class: it does not replace the instance operation.
class uGameEffect : public uEffect {
    KX_DECLARE_CLASS(uGameEffect, uEffect)
public:
    uint32_t mExtra[8] = {};
};

} // namespace

KX_IMPLEMENT_CLASS(uGameEffect, uEffect)

namespace {

TEST(EffectMembers, SleepAndRestartSwitches) {
    uEffect e;
    KxPropertyList list;
    e.createPropertyList(&list);
    struct Case {
        const char* property;
        uint32_t bit;
        bool (uBaseEffect::*get)() const;
        void (uBaseEffect::*set)(bool);
    };
    const Case cases[] = {{"SleepMode", 0x2, &uBaseEffect::isSleepMode, &uBaseEffect::setSleepMode},
                          {"RestartFlag", 0x10, &uBaseEffect::isRestartFlag, &uBaseEffect::setRestartFlag}};
    for (const Case& c : cases) {
        KxPropertyNode* n = list.findByName(c.property);
        ASSERT_NE(n, nullptr) << c.property;
        // Every bit except the tested one starts set, so a setter that overwrote the word or
        // touched a neighbour could not give all ones: for SleepMode 0xFFFFFFFD must become
        // 0xFFFFFFFF.
        e.mMode = 0xFFFFFFFFu & ~c.bit;
        (e.*c.set)(true);
        EXPECT_EQ(e.mMode, 0xFFFFFFFFu) << c.property;
        EXPECT_TRUE((e.*c.get)());
        EXPECT_EQ(n->getU8(), 1);
        n->setU8(0);
        EXPECT_EQ(e.mMode, 0xFFFFFFFFu & ~c.bit) << c.property;
        EXPECT_FALSE((e.*c.get)());
        e.mMode = 0;
        // A byte of 2 has to be reduced to on or off first; shifted into place as it is, it would
        // land one bit too high, on 0x4 for SleepMode and 0x20 for RestartFlag.
        n->setU8(2);   // any non-zero byte
        EXPECT_EQ(e.mMode, c.bit) << c.property;
        (e.*c.set)(false);
        EXPECT_EQ(e.mMode, 0u);
    }
}

TEST(EffectMembers, InstancesAreAlwaysPlainEffects) {
    uGameEffect game;
    uEffect* made = game.createEffectInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getDTI(), &uEffect::DTI);
    EXPECT_EQ(kxCast<uGameEffect>(made), nullptr);
    EXPECT_EQ(made->mMode, uBaseEffect::MODE_RESET | uBaseEffect::MODE_START);
    delete made;

    // Without storage: null.
    const uint32_t category = uEffect::DTI.getCategory();
    KxAllocator* saved = kxGetAllocator(category);
    NothingAllocator nothing;
    // The category now points at a local object, so the saved allocator must go back before this
    // test returns. The check in between is an EXPECT, not an ASSERT, so that a failure still
    // reaches the restore.
    kxSetAllocator(category, &nothing);
    EXPECT_EQ(game.createEffectInstance(), nullptr);
    kxSetAllocator(category, saved);
}

TEST(EffectMembers, ViewMaskAndParticleKeeping) {
    uEffect e;
    struct Case {
        uint32_t view;
    };
    for (const Case c : {Case{0}, Case{1}, Case{0x3FF}, Case{0x155}}) {
        // The ten clear bits are 16 to 25. A getter that forgot to mask would return the set bits
        // above them, and one that forgot to shift would return the view 65536 times too large.
        e.mUnitFlags = 0xFC00FFFFu;   // every bit around the view mask set
        e.setDrawView(c.view);
        EXPECT_EQ(e.getViewMask(), c.view);
    }
    int particle = 0;
    const uint32_t record[4] = {1, 0, 0, 0};
    EXPECT_TRUE(e.keepParticle(&e, &particle, record, 0));
}

} // namespace
