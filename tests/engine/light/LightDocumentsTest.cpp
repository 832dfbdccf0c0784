// Scene documents of lights, shadow regions and an ambient shadow, as the
// schedules make them: a few thousand deterministic mutations of a valid
// document each load or fail cleanly (under the sanitizers), and what they
// make plays; a light whose members the document left finite never holds
// a register that is not.
#include "engine/app/rScheduler.h"
#include "engine/app/sUnit.h"
#include "engine/app/uScheduler.h"
#include "engine/core/KxStream.h"
#include "engine/light/uAmbientShadow.h"
#include "engine/light/uLight.h"
#include "engine/light/uShadow.h"

#include "content/SdlWriter.h"
#include "tests/support/Mutations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace lightdocs {

// kLine is written into the document for its units, kPlayerLine is where the test puts the
// uScheduler that plays them.
constexpr uint32_t kLine = 11, kPlayerLine = 16;

// Needs n floats lying side by side. An n of 0 gives true.
bool finite(const float* v, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}
// Leaves w out, since a mutated fourth component is not part of the place or direction being
// judged.
bool finite(const vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Builds the valid document the mutations start from. The unit names are looked up again in the
// test, so the two must change together. Capsule is not looked up there: it is just loaded and
// updated with the rest.
std::vector<uint8_t> document() {
    content::SdlWriter w;
    w.setLength(4);
    const uint32_t point = w.addUnit("Point", &uPointLight::DTI, kLine);
    const uint32_t spot = w.addUnit("Spot", &uSpotLight::DTI, kLine);
    const uint32_t capsule = w.addUnit("Capsule", &uCapsuleLight::DTI, kLine);
    const uint32_t region = w.addUnit("Region", &uSpotShadowRegion::DTI, kLine);
    const uint32_t box = w.addUnit("Box", &uCuboidShadowRegion::DTI, kLine);
    const uint32_t blob = w.addUnit("Blob", &uAmbientShadow::DTI, kLine);
    w.addFloat4("mPos", point, PT_VECTOR3, {{0, 3}, {3, 3}}, {{0, 100, 0, 0}, {50, 100, 0, 0}});
    w.addFloat("mStart", point, PT_F32, {{0, 0}}, {10.0f});
    // With mStart at 10 the range is 290 long, which the first run checks as 1 / 290 in a
    // register.
    w.addFloat("mEnd", point, PT_F32, {{0, 0}}, {300.0f});
    w.addFloat4("mDir", spot, PT_VECTOR3, {{0, 3}, {3, 3}}, {{0, -1, 0, 0}, {0.5f, -1, 0, 0}});
    w.addFloat("mCone", spot, PT_F32, {{0, 0}}, {40.0f});
    w.addFloat("mSpread", spot, PT_F32, {{0, 0}}, {10.0f});
    w.addFloat("mEnd", capsule, PT_F32, {{0, 0}}, {200.0f});
    w.addFloat("mCone", region, PT_F32, {{0, 0}}, {60.0f});
    w.addFloat("mIntensity", region, PT_F32, {{0, 0}}, {0.5f});
    w.addFloat4("mDecayStart", box, PT_VECTOR3, {{0, 0}}, {{0.5f, 1.0f, 0.9f, 0}});
    w.addFloat("mEnd", blob, PT_F32, {{0, 0}}, {100.0f});
    w.addFloat("mEndDecay", blob, PT_F32, {{0, 0}}, {50.0f});
    return w.build();
}

// The registers of a light whose shape the document left finite.
void expectFiniteConstants(uLight* l, bool inputsFinite, int run) {
    if (!l) return;
    // Comes before the early return on purpose: values that are not finite must still pass through
    // the computation without tripping a sanitizer, even though their registers are not judged.
    l->moveAfter();   // the frame's step on what the document set
    if (!inputsFinite) return;
    // Looks at both halves of the double buffer, since the updates have been switching between
    // them.
    for (int h = 0; h < 2; ++h) EXPECT_TRUE(finite(&l->mConstants[h].r[0][0], 48)) << run << " " << l->getClassName();
}

TEST(LightDocuments, MutatedDocumentsLoadOrFailCleanly) {
    sUnit units(32, 32);   // the document carries the running manager's line signature
    // Has to follow the creation of units, because the signature written into the document is that
    // of the running manager.
    const std::vector<uint8_t> good = document();
    ASSERT_FALSE(good.empty());
    // A fixed seed makes the sequence of mutations the same each time, so the run number in a
    // failure message can be reproduced.
    std::mt19937 g(98);
    uint32_t loaded = 0;
    for (int run = 0; run < 3000; ++run) {
        // Starts from the valid bytes again, so damage does not pile up from run to run. Run 0
        // stays unmutated as the control.
        std::vector<uint8_t> m = good;
        if (run) mutateBytes(m, g);
        // The stream is given the vector's own buffer, so m has to outlive it.
        KxMemoryStream stream(m.data(), uint32_t(m.size()), KxMemoryStream::FLAG_READ);
        auto* s = new rScheduler;
        if (!s->load(&stream)) {
            // A failed load still leaves the reference from new to be dropped. No unit has been
            // added yet, so skipping units.reset() is fine.
            s->release();
            continue;
        }
        ++loaded;
        auto* p = new uScheduler;
        units.addUnit(kPlayerLine, p, nullptr);
        p->setScheduler(s);
        // The player keeps the schedule from here on; this drops the reference the test got from
        // new.
        s->release();
        p->setPause(false);
        // Lets the schedule make its units and drive their members before they are looked up.
        for (int f = 0; f < 3; ++f) units.update();
        auto find = [&](const KxDTI* type, const char* name) -> cUnit* {
            const int32_t i = p->findUnit(type, name);
            // A mutation can remove or rename a unit, so a negative index is an ordinary result
            // and becomes null.
            return i < 0 ? nullptr : p->getUnit(uint32_t(i));
        };
        if (run == 0) {
            // The document as written: its lights are made and driven.
            auto* l = kxCast<uPointLight>(find(&uPointLight::DTI, "Point"));
            ASSERT_NE(l, nullptr);
            EXPECT_FLOAT_EQ(l->mEnd, 300.0f);
            l->moveAfter();
            // mStart 10 and mEnd 300 give 1 / (300 - 10). This proves that the document's values
            // reached the light and not just its defaults.
            EXPECT_FLOAT_EQ(l->current().r[3][1], 1.0f / 290.0f);
            ASSERT_NE(find(&uAmbientShadow::DTI, "Blob"), nullptr);
            ASSERT_NE(find(&uCuboidShadowRegion::DTI, "Box"), nullptr);
        }
        if (auto* l = kxCast<uPointLight>(find(&uPointLight::DTI, "Point")))
            expectFiniteConstants(l, finite(l->mPos) && std::isfinite(l->mStart) && std::isfinite(l->mEnd) &&
                                         finite(&l->mColor.x, 3) && std::isfinite(l->mBalance),
                                  run);
        // A spot to which the document gave a projection texture still runs moveAfter, but its
        // registers are not held to the finite check.
        if (auto* l = kxCast<uSpotLight>(find(&uSpotLight::DTI, "Spot")))
            expectFiniteConstants(l, finite(l->mPos) && finite(l->mDir) && std::isfinite(l->mStart) &&
                                         std::isfinite(l->mEnd) && std::isfinite(l->mCone) &&
                                         std::isfinite(l->mSpread) && std::isfinite(l->mFalloff) &&
                                         finite(&l->mColor.x, 3) && std::isfinite(l->mBalance) && !l->mpProjectionTexture,
                                  run);
        if (auto* r = kxCast<uSpotShadowRegion>(find(&uSpotShadowRegion::DTI, "Region"))) {
            r->moveAfter();
            // Computed outside the condition, so that regions with bad members are run as well;
            // the result is judged only when the inputs were finite.
            const float v = r->getIntensity({{0, 0, 500}, 10});
            if (finite(r->mPos) && finite(r->mDir) && std::isfinite(r->mStart) && std::isfinite(r->mEnd) &&
                std::isfinite(r->mCone) && std::isfinite(r->mSpread) && std::isfinite(r->mIntensity)) {
                EXPECT_TRUE(std::isfinite(v)) << run;
            }
        }
        if (auto* r = kxCast<uCuboidShadowRegion>(find(&uCuboidShadowRegion::DTI, "Box"))) {
            r->moveAfter();
            const float v = r->getIntensity({{100, 0, 0}, 10});
            if (finite(r->mCuboid.mDecayStart) && std::isfinite(r->mIntensity)) {
                EXPECT_TRUE(std::isfinite(v)) << run;
            }
        }
        if (auto* a = kxCast<uAmbientShadow>(find(&uAmbientShadow::DTI, "Blob"))) {
            // Left unset, so getDecay has to fill all three values for the check below to mean
            // something.
            float d[3];
            a->getDecay(d);
            if (std::isfinite(a->mStart) && std::isfinite(a->mEnd) && std::isfinite(a->mStartDecay) &&
                std::isfinite(a->mEndDecay)) {
                EXPECT_TRUE(finite(d, 3)) << run;
            }
        }
        // The manager is shared by all runs: without the reset, players and units of earlier runs
        // would go on being updated.
        units.reset();
    }
    // Guards against a test that passes because nearly everything was refused. The unmutated run
    // counts as one of them.
    EXPECT_GT(loaded, 100u);   // the mutations reach the loaded documents too
}

} // namespace lightdocs
