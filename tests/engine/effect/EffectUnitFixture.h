// Shared pieces of the effect unit tests: lists from the writer loaded
// through rEffectList, and a generator class of the tests' own that the
// effect builds through the type records.
#pragma once
#include "engine/app/sUnit.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "engine/scene/uCamera.h"
#include "engine/effect/particle/cParticleManager.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"

#include "content/EflWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace efxtest {

// Lives for life steps; finish cuts what is left to finishTail steps.
class TestGenerator : public cParticleManager {
    KX_DECLARE_CLASS(TestGenerator, cParticleManager)
public:
    static inline int sLife = 1000;
    static inline int sFinishTail = 3;
    static inline int sInstances = 0;
    static inline bool sRefuse = false;
    static inline uint32_t sKind = 0;

    TestGenerator() { ++sInstances; }
    ~TestGenerator() override { --sInstances; }

    bool bindEntry(uEffect* effect, uint32_t entry, uint32_t index) override {
        mpOwner = effect;
        mBound = entry;
        mIndex = index;
        if (sRefuse) return false;
        mFlags = STATE_ACTIVE | STATE_DRAW | 0x4;
        mLife = sLife;
        mBufferSize = 48;
        mPassMask = 1;
        return true;
    }
    void finish(bool) override {
        ++mFinishes;
        if (mLife > sFinishTail) mLife = sFinishTail;
    }
    void restart() override { mLife = sLife, mFlags |= STATE_ACTIVE | 0x4; }
    bool step() override {
        ++mSteps;
        if (mLife > 0) --mLife;
        if (mLife == 0) mFlags &= ~0x7u;
        return mLife > 0;
    }
    void draw(cDraw*, void*) override { ++mDraws; }
    void prepareFrame() override {}
    void translate(const vector3&) override {}
    void refreshWithoutStep() override {}
    void updateAfterSteps() override {}

    uEffect* mpOwner = nullptr;
    uint32_t mBound = 0, mIndex = 0;
    int mLife = 0, mSteps = 0, mFinishes = 0, mDraws = 0;
};

class TestUnitGenerator : public TestGenerator {
    KX_DECLARE_CLASS(TestUnitGenerator, TestGenerator)
};

// Installs the tests' classes as every kind, and an effect system.
// Clears every particle kind's type record: one a test left would build
// the next test's generators.
inline void clearTypeRecords() {
    for (uint32_t k = 0; k < cParticleManager::kKinds; ++k)
        cParticleManager::setTypeRecord(cParticleManager::Kind(k), nullptr);
}

struct EffectRig {
    sEffect fx;
    EffectRig() {
        for (uint32_t k = 0; k < 3; ++k)
            cParticleManager::setTypeRecord(cParticleManager::Kind(k), &TestGenerator::DTI);
        cParticleManager::setTypeRecord(cParticleManager::KIND_UNIT_GENERATOR, &TestUnitGenerator::DTI);
        TestGenerator::sLife = 1000;
        TestGenerator::sFinishTail = 3;
        TestGenerator::sRefuse = false;
        fx.mEffectFpsEnable = true;
        fx.mEffectFps = 60.0f;
    }
    ~EffectRig() {
        clearTypeRecords();
    }
};

// A resource loaded from bytes through its own loader, or null.
template <class T>
T* loadBytes(std::vector<uint8_t> bytes) {
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    auto* r = new T;
    if (!r->load(&s)) {
        r->release();
        return nullptr;
    }
    return r;
}

inline rEffectList* loadList(const content::EflWriter& w) { return loadBytes<rEffectList>(w.build()); }

// Mutation m of a built list: edits seeded changes past the header, in the
// data block where the parameter blocks live; odd m overwrite a byte, even
// m flip one bit.
inline void mutateListData(std::vector<uint8_t>& bytes, uint32_t& seed, uint32_t m, uint32_t edits) {
    for (uint32_t k = 0; k < edits; ++k) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t at = 48 + (seed >> 8) % uint32_t(bytes.size() - 48);
        seed = seed * 1103515245u + 12345u;
        bytes[at] = (m & 1) ? uint8_t(seed >> 16) : uint8_t(bytes[at] ^ (1u << ((seed >> 16) & 7)));
    }
}

// A list of n entries on the given joints; each entry has a common block
// in group bit (1 << entry) and a particle block of move type 1.
inline content::EflWriter listWriter(const std::vector<uint32_t>& joints, uint16_t jointCount, float fps = 60.0f) {
    content::EflWriter w(uint16_t(joints.size()), jointCount, fps);
    for (uint32_t j = 0; j < jointCount; ++j) {
        const uint32_t b = w.addJointBlock(content::EflWriter::kJointFullSize);
        w.setJointOffset(j, b);
        w.setJointScale(b, 1.0f);
        w.setJoint(b, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    }
    for (uint32_t i = 0; i < joints.size(); ++i)
        w.setEntry(i, w.addCommonBlock(1u << i), joints[i], w.addParticleBlock(), 1);
    return w;
}

inline TestGenerator* generator(uEffect& e, uint32_t k) {
    cParticleManager* g = e.getGenerators();
    while (g && k--) g = g->mpNext;
    return static_cast<TestGenerator*>(g);
}

// One unit-manager frame of a lone effect: move, sync, move-after.
inline void frame(uEffect& e) {
    e.move();
    if (e.getBeFlag() == cUnit::BE_KILL) return;
    e.sync();
    if (e.getBeFlag() == cUnit::BE_KILL) return;
    e.moveAfter();
}

// A camera whose view and projection are the identity.
struct PlainCamera : uCamera {
    matrix44& getViewMatrix(matrix44& out) override {
        out.setIdentity();
        return out;
    }
    matrix44& getProjectionMatrix(matrix44& out) override {
        out.setIdentity();
        return out;
    }
};

// One unit put on a line of a unit manager, saved as a scene (binary or
// XML) and loaded into an empty one made after it (a new manager is the
// one loaded units join): the unit that comes back, or null. into keeps it.
template <class T>
T* sceneRoundTrip(T* unit, uint32_t line, bool xml, std::unique_ptr<sUnit>& into) {
    KxMemoryStream file;
    {
        sUnit saved(32, 32);
        saved.addUnit(line, unit, nullptr);
        KxSerializer ser(65536);
        const bool ok = xml ? ser.saveXml(&file, "Orvex Scene 1.0", &saved, 0, true)
                            : ser.saveBinary(&file, 0x5543, &saved, 0, nullptr);
        saved.reset();
        if (!ok) return nullptr;
    }
    into = std::make_unique<sUnit>(32, 32);
    KxMemoryStream in(file.getBuffer(), file.tell(), KxMemoryStream::FLAG_READ);
    KxSerializer ser(65536);
    sUnit* m = into.get();
    KxObject* root = xml ? ser.loadXml(&in, "Orvex Scene 1.0", m, 0, true) : ser.loadBinary(&in, 0x5543, m);
    const sUnit::MoveLine* l = m->getMoveLine(line);
    if (root != m || m->getLineUnitCount(l) != 1) return nullptr;
    return kxCast<T>(m->getLineUnit(l, 0));
}

} // namespace efxtest
