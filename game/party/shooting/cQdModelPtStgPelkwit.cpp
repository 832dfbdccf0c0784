#include "game/party/shooting/cQdModelPtStgPelkwit.h"

KX_IMPLEMENT_CLASS(cQdModelPtStgPelkwit, cQdModelPtStgCharacterBase)

vector3 cQdModelPtStgPelkwit::getStandPoint() const { return {mPos.x, mStageTop, mPos.z, 0.0f}; }
