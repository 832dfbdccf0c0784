/*
 * Builds a twelve-frame schedule in memory: one unit track, a controller member beneath it, and an
 * integer and a four-float track beneath that member.
 */
#include "content/EnemyDamageSchedule.h"

#include "content/SdlWriter.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/model/uMaterialControl.h"

namespace content {

std::vector<uint8_t> enemyDamageSchedule() {
    SdlWriter w(SdlWriter::signatureOfGameLines());
    w.setLength(12);
    const uint32_t unit = w.addUnit("MaterialControl", &uMaterialControl::DTI, 20);
    // Each returned handle is the parent of the next level, so unit, member and properties are
    // added in this order.
    const uint32_t first = w.addMember("mController", unit, PT_CLASS, 0);
    w.addInteger("mControlID", first, PT_S32, {{0, 0}}, {1});
    w.addFloat4("BaseMapFactor", first, PT_VECTOR4, {{0, 3}, {4, 3}, {11, 3}},
                {{1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 0.2f, 0.2f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}});
    return w.build();
}

} // namespace content
