// A sub-area with nothing of its own, made only through its type record:
// it runs the base's phases, ends its main phase once the area asks it to
// finish, and marks its station's block in the resume record as created
// with its one debug value beside the mark.
#pragma once
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cstdint>

class cQdUnitSubAreaDummy : public cQdUnitSubAreaBase {
    KX_DECLARE_CLASS(cQdUnitSubAreaDummy, cQdUnitSubAreaBase)
public:
    // Where the mark and the value go in the station's block.
    static constexpr uint32_t kDebugWord = 8;

    cQdUnitSubAreaDummy() = default;
    explicit cQdUnitSubAreaDummy(int32_t station) : cQdUnitSubAreaBase(station) {}

    void createPropertyList(KxPropertyList* list) override;
    // Writes into the station's block itself, not into the state bytes.
    void saveState(uint8_t* bytes) override;
    void runMain() override;

    uint32_t m_uiDebug = 0;
};
