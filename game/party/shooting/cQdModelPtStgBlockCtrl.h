// The floors and the two pipes of a station's shooting field. So far it
// stands in for the game's own model: the station and where
// its two pipes stand, beside the field centre it is placed at.
#pragma once
#include "engine/model/uModel.h"

#include <cstdint>

class cQdModelPtStgBlockCtrl : public uModel {
    KX_DECLARE_CLASS(cQdModelPtStgBlockCtrl, uModel)
public:
    explicit cQdModelPtStgBlockCtrl(int32_t station = 0) : mStation(station) {}
    void start() override;

    int32_t mStation = 0;
    float mPipeX[2] = {};   // left, right
};
