// A unit manager saved as a scene and loaded into an empty one: the units
// come back in their lines, in order, in both forms.
#include "engine/app/cUnit.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

class SceneUnit : public cUnit {
    KX_DECLARE_CLASS(SceneUnit, cUnit)
public:
    void createPropertyList(KxPropertyList* list) override {
        cUnit::createPropertyList(list);
        list->addField(this, PT_U32, "mTag", &mTag);
    }
    uint32_t mTag = 0;
};

KX_IMPLEMENT_CLASS(SceneUnit, cUnit)

constexpr uint16_t kTag = 0x5543;

// (line, tag) of every unit of the manager, line by line, in order.
std::vector<std::pair<uint32_t, uint32_t>> unitsOf(sUnit& m) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t line = 0; line < sUnit::kMaxLines; ++line) {
        const sUnit::MoveLine* l = m.getMoveLine(line);
        for (uint32_t k = 0; k < m.getLineUnitCount(l); ++k) {
            auto* u = kxCast<SceneUnit>(m.getLineUnit(l, k));
            out.push_back({line, u ? u->mTag : 0xFFFFFFFFu});
        }
    }
    return out;
}

bool save(sUnit& m, bool xml, KxMemoryStream* out) {
    KxSerializer ser(65536);
    return xml ? ser.saveXml(out, "Orvex Scene 1.0", &m, 0, true) : ser.saveBinary(out, kTag, &m, 0, nullptr);
}

KxObject* load(KxMemoryStream& file, bool xml, sUnit& into) {
    KxMemoryStream in(file.getBuffer(), file.tell(), KxMemoryStream::FLAG_READ);
    KxSerializer ser(65536);
    return xml ? ser.loadXml(&in, "Orvex Scene 1.0", &into, 0, true) : ser.loadBinary(&in, kTag, &into);
}

TEST(UnitScene, UnitsComeBackInTheirLinesInOrder) {
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{5, 51}, {5, 52}, {9, 91}};
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "xml" : "binary");
        KxMemoryStream file;
        {
            sUnit saved(16, 0);
            for (auto [line, tag] : expected) {
                auto* u = new SceneUnit;
                u->mTag = tag;
                ASSERT_TRUE(saved.addUnit(line, u, nullptr));
            }
            // The manager is registered without a factory: as the given root
            // nothing has to be created, and the file saves.
            ASSERT_TRUE(save(saved, xml, &file));
            saved.reset();
        }
        sUnit empty(16, 0);   // the manager the lines' setter hands units to
        ASSERT_EQ(load(file, xml, empty), &empty);
        EXPECT_EQ(unitsOf(empty), expected);

        // Loaded again into the manager that holds them: each unit is filled
        // where it stands and joins no line twice.
        ASSERT_EQ(load(file, xml, empty), &empty);
        EXPECT_EQ(unitsOf(empty), expected);
        empty.reset();
    }
}

} // namespace
