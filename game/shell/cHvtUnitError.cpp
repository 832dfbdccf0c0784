/*
 * Both constructors make the unit undrawn and fixed; the network unit also owns its data object
 * until its destructor.
 */
#include "game/shell/cHvtUnitError.h"

KX_IMPLEMENT_CLASS(cHvtUnitError, cUnit)
KX_IMPLEMENT_CLASS(cHvtNetData, KxObject)
KX_IMPLEMENT_CLASS(cHvtUnitNet, cUnit)

cHvtUnitError::cHvtUnitError() { hvtMakeFixedUnit(this); }

cHvtUnitNet::cHvtUnitNet() {
    hvtMakeFixedUnit(this);
    mpNetData = static_cast<cHvtNetData*>(cHvtNetData::DTI.newInstance());
}

cHvtUnitNet::~cHvtUnitNet() { delete mpNetData; }
