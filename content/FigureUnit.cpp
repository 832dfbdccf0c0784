/*
 * Turns generated sample data into live engine objects by writing file bytes to memory and feeding
 * them to the resources' own loaders. A figure unit takes its model first and then, if walking, a
 * motion list and a playing motion; a failed load or start releases what was built and yields
 * null.
 */
#include "content/FigureUnit.h"

#include "content/ModWriter.h"
#include "content/SampleFigureMotions.h"
#include "content/SampleFigureWriter.h"
#include "engine/collision/rDynamicSbc.h"
#include "engine/core/KxStream.h"
#include "engine/model/rModel.h"
#include "engine/model/rMotionList.h"
#include "engine/model/uModel.h"

namespace content {

rDynamicSbc* loadDsc(const DscMesh& mesh) {
    std::vector<uint8_t> bytes = writeDsc(mesh);
    auto* r = new rDynamicSbc;
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    if (r->load(&s)) return r;
    r->release();
    return nullptr;
}

uModel* makeFigureUnit(bool walk) {
    ModModel m = sampleFigureModel();
    m.primitives.clear(), m.vertices.clear(), m.indices.clear(), m.materials.clear();
    // The counts are separate fields, so they are zeroed by hand to agree with the emptied arrays.
    m.vertexNum = m.polygonNum = 0;
    std::vector<uint8_t> mod = writeMod(m);
    auto* model = new rModel;
    KxMemoryStream ms(mod.data(), uint32_t(mod.size()), KxMemoryStream::FLAG_READ);
    if (!model->load(&ms)) {
        model->release();
        return nullptr;
    }
    // Headless: nothing is drawn.
    model->setBuffers(nullptr, nullptr);
    auto* unit = new uModel;
    unit->setModel(model);
    // The unit has the model now, so the reference that came from new is given up.
    model->release();
    if (walk) {
        std::vector<uint8_t> lmt = sampleFigureMotionList();
        auto* list = new rMotionList;
        KxMemoryStream ls(lmt.data(), uint32_t(lmt.size()), KxMemoryStream::FLAG_READ);
        const bool loaded = list->load(&ls);
        // Bits 8 to 11 of the motion number pick the list slot: a number of 0x0305 would pick slot
        // 3.
        if (loaded) unit->setMotionList(list, (kFigureMotionWalk >> 8) & 0xF);
        // Released before the check, so that success and failure alike give up the local
        // reference.
        list->release();
        if (!loaded || !unit->playMotion(kFigureMotionWalk, 0.0f, 0.0f, 1.0f, 0)) {
            dropFigureUnit(unit);
            return nullptr;
        }
    }
    return unit;
}

void dropFigureUnit(uModel* unit) {
    if (!unit) return;
    unit->setModel(nullptr);
    for (uint32_t s = 0; s < uModel::kListSlots; ++s) unit->setMotionList(nullptr, s);
    delete unit;
}

} // namespace content
