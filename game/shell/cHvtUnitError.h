// Units of the medal-game layer without behaviour of their own: the base
// of the centre's and the stations' error units, and the network unit with
// its data object.
#pragma once
#include "engine/app/cUnit.h"

class cHvtUnitError : public cUnit {
    KX_DECLARE_CLASS(cHvtUnitError, cUnit)
public:
    cHvtUnitError();
};

class cHvtNetData : public KxObject {
    KX_DECLARE_CLASS(cHvtNetData, KxObject)
public:
    cHvtNetData() = default;
};

class cHvtUnitNet : public cUnit {
    KX_DECLARE_CLASS(cHvtUnitNet, cUnit)
public:
    cHvtUnitNet();
    ~cHvtUnitNet() override;

    cHvtNetData* mpNetData = nullptr;
};

// The flags of a unit that is never drawn and survives kill-all: "Draw"
// and the draw views cleared, "Fix" set.
inline void hvtMakeFixedUnit(cUnit* unit) {
    unit->setBits(cUnit::FLAG_DRAW, false);
    unit->setDrawView(0);
    unit->setBits(cUnit::FLAG_FIX, true);
}
