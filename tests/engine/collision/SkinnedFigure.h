// The sample figure as the owner of skinned collision: its skeleton
// without mesh (headless), optionally walking, and "dsc" meshes loaded
// through the resource's own loader.
#pragma once
#include "content/DscWriter.h"
#include "content/ModWriter.h"
#include "content/SampleFigure.h"
#include "content/SampleFigureMotions.h"
#include "content/SampleFigureWriter.h"
#include "engine/collision/rDynamicSbc.h"
#include "engine/core/KxStream.h"
#include "engine/model/rModel.h"
#include "engine/model/rMotionList.h"
#include "engine/model/uModel.h"

#include <gtest/gtest.h>

namespace skintest {

inline rDynamicSbc* loadDsc(const content::DscMesh& mesh) {
    const std::vector<uint8_t> bytes = content::writeDsc(mesh);
    auto* r = new rDynamicSbc;
    KxMemoryStream s(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    EXPECT_TRUE(r->load(&s));
    return r;
}

// Made with new: the unit manager may delete it.
inline uModel* makeFigure(bool walk) {
    content::ModModel m = content::sampleFigureModel();
    m.primitives.clear(), m.vertices.clear(), m.indices.clear(), m.materials.clear();
    m.vertexNum = m.polygonNum = 0;
    const std::vector<uint8_t> mod = content::writeMod(m);
    auto* model = new rModel;
    KxMemoryStream ms(const_cast<uint8_t*>(mod.data()), uint32_t(mod.size()), KxMemoryStream::FLAG_READ);
    EXPECT_TRUE(model->load(&ms));
    model->setBuffers(nullptr, nullptr);
    auto* unit = new uModel;
    unit->setModel(model);
    model->release();
    if (walk) {
        const std::vector<uint8_t> lmt = content::sampleFigureMotionList();
        auto* list = new rMotionList;
        KxMemoryStream ls(const_cast<uint8_t*>(lmt.data()), uint32_t(lmt.size()), KxMemoryStream::FLAG_READ);
        EXPECT_TRUE(list->load(&ls));
        unit->setMotionList(list, (content::kFigureMotionWalk >> 8) & 0xF);
        list->release();
        EXPECT_TRUE(unit->playMotion(content::kFigureMotionWalk, 0.0f, 0.0f, 1.0f, 0));
    }
    return unit;
}

inline void dropFigure(uModel* unit) {
    unit->setModel(nullptr);
    for (uint32_t s = 0; s < uModel::kListSlots; ++s) unit->setMotionList(nullptr, s);
    delete unit;
}

} // namespace skintest
