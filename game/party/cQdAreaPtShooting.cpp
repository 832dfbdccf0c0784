#include "game/party/cQdAreaPtShooting.h"

KX_IMPLEMENT_CLASS(cQdUnitSubAreaPtStg, cQdUnitSubAreaBase)
KX_IMPLEMENT_CLASS(cQdUnitSubAreaPtJmp, cQdUnitSubAreaBase)
KX_IMPLEMENT_CLASS(cQdAreaPtShooting, cQdAreaBase)
KX_IMPLEMENT_CLASS(cQdAreaPtJump, cQdAreaBase)
