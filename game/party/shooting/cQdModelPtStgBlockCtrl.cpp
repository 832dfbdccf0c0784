#include "game/party/shooting/cQdModelPtStgBlockCtrl.h"

KX_IMPLEMENT_CLASS(cQdModelPtStgBlockCtrl, uModel)

void cQdModelPtStgBlockCtrl::start() {
    mPipeX[0] = mPos.x - 169.0f;
    mPipeX[1] = mPos.x + 170.0f;
}
