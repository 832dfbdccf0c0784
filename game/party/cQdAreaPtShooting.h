// The two party areas: the party shooting game (area code 5) and the party
// jump game (6), with their stations' sub-areas. So far each takes the
// party's registrations and returns to the area it interrupted.
#pragma once
#include "game/shell/QdEventArea.h"
#include "game/shell/QdPlainSubArea.h"

QD_PLAIN_SUBAREA(cQdUnitSubAreaPtStg)
QD_PLAIN_SUBAREA(cQdUnitSubAreaPtJmp)

class cQdAreaPtShooting : public QdEventArea {
    KX_DECLARE_CLASS(cQdAreaPtShooting, cQdAreaBase)
public:
    cQdAreaPtShooting() : QdEventArea(KIND_PARTY, 17) {}
    cQdUnitSubAreaBase* createSubArea(uint32_t station, uint32_t) override {
        return cQdUnitSubAreaPtStg::create(int32_t(station));
    }
    cQdUnitSubAreaBase* restoreSubArea(uint32_t station, uint32_t, const uint8_t* bytes) override {
        return cQdUnitSubAreaPtStg::restore(bytes, int32_t(station));
    }
};

class cQdAreaPtJump : public QdEventArea {
    KX_DECLARE_CLASS(cQdAreaPtJump, cQdAreaBase)
public:
    cQdAreaPtJump() : QdEventArea(KIND_PARTY, 18) {}
    cQdUnitSubAreaBase* createSubArea(uint32_t station, uint32_t) override {
        return cQdUnitSubAreaPtJmp::create(int32_t(station));
    }
    cQdUnitSubAreaBase* restoreSubArea(uint32_t station, uint32_t, const uint8_t* bytes) override {
        return cQdUnitSubAreaPtJmp::restore(bytes, int32_t(station));
    }
};
