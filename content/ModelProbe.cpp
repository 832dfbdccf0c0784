#include "content/ModelProbe.h"

#include "engine/core/KxStream.h"
#include "engine/model/rModel.h"
#include "engine/model/rMotionList.h"
#include "engine/model/uModel.h"
#include "engine/render/sRender.h"

#include <zlib.h>

#include <cstring>

namespace content {

namespace {

uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, &b[at], 4);
    return v;
}

bool fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

} // namespace

std::vector<uint8_t> archiveEntry(const std::vector<uint8_t>& arc, const std::string& path, uint32_t classId) {
    if (arc.size() < 8 || std::memcmp(arc.data(), "ARC", 4) != 0) return {};
    const uint32_t count = uint32_t(arc[6]) | uint32_t(arc[7]) << 8;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 8 + size_t(i) * 80;
        if (at + 80 > arc.size()) return {};
        char name[65] = {};
        std::memcpy(name, &arc[at], 64);
        if (path != name || get32(arc, at + 64) != classId) continue;
        const uint32_t packed = get32(arc, at + 68), size = get32(arc, at + 72) & 0x1FFFFFFF,
                       offset = get32(arc, at + 76);
        if (uint64_t(offset) + packed > arc.size()) return {};
        std::vector<uint8_t> out(size);
        uLongf n = size;
        if (uncompress(out.data(), &n, &arc[offset], packed) != Z_OK || n != size) return {};
        return out;
    }
    return {};
}

bool probeMotion(const std::vector<uint8_t>& arc, const ProbeOptions& o, std::vector<ProbeFrame>& out,
                 std::string* error) {
    std::vector<uint8_t> mod = archiveEntry(arc, o.modelPath, rModel::DTI.getClassId());
    std::vector<uint8_t> lmt = archiveEntry(arc, o.listPath, rMotionList::DTI.getClassId());
    if (mod.empty()) return fail(error, "no model in the archive");
    if (lmt.empty()) return fail(error, "no motion list in the archive");
    rModel* model = new rModel;
    KxMemoryStream ms(mod.data(), uint32_t(mod.size()), KxMemoryStream::FLAG_READ);
    if (!model->load(&ms)) {
        model->release();
        return fail(error, "the model does not load");
    }
    // Headless, nothing is drawn: the buffers go now (without a renderer the
    // model's unload leaves device objects alone).
    if (!IRender()) model->setBuffers(nullptr, nullptr);
    else model->onLoaded();
    rMotionList* list = new rMotionList;
    KxMemoryStream ls(lmt.data(), uint32_t(lmt.size()), KxMemoryStream::FLAG_READ);
    if (!list->load(&ls)) {
        model->release();
        list->release();
        return fail(error, "the motion list does not load");
    }
    uModel* unit = new uModel;
    if (!unit) {
        model->release();
        list->release();
        return fail(error, "no memory");
    }
    unit->setModel(model);
    model->release();
    unit->setMotionList(list, (o.motionNo >> 8) & 0xF);
    list->release();
    bool ok = unit->mJointNum > o.endJoint;
    if (!ok) fail(error, "no such end joint");
    if (ok && !unit->playMotion(o.motionNo, 0.0f, 0.0f, 1.0f, o.attr)) ok = fail(error, "no such motion");
    for (uint32_t i = 0; ok && i < o.frames; ++i) {
        ProbeFrame f;
        f.update = i;
        f.frame = unit->mMotion[0].mNextFrame;
        unit->move();
        const matrix44& w = unit->mJoint[o.endJoint].WorldMat;
        f.end[0] = w.m[3][0], f.end[1] = w.m[3][1], f.end[2] = w.m[3][2];
        f.state = unit->mMotion[0].mState;
        for (int c = 0; c < 4; ++c) f.sequence[c] = unit->mMotion[0].mSequence[c];
        if (o.onFrame) o.onFrame(*unit, f);
        out.push_back(f);
    }
    unit->setModel(nullptr);
    for (uint32_t s = 0; s < uModel::kListSlots; ++s) unit->setMotionList(nullptr, s);
    delete unit;
    return ok;
}

} // namespace content
