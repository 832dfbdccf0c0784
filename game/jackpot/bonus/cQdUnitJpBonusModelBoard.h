// The face board of the bonus wheel.
#pragma once
#include "engine/model/uModel.h"
#include "game/jackpot/bonus/QdJpBonusModel.h"

// Adds no fields of its own: the station, the action and the busy flag it works with all come from
// its bases.
class cQdUnitJpBonusModelBoard : public uModel, public QdJpBonusControl {
    KX_DECLARE_CLASS(cQdUnitJpBonusModelBoard, uModel)
public:
    explicit cQdUnitJpBonusModelBoard(int32_t station = 0);
    void start() override;
    void move() override;
    virtual KxDTI* getParentDTI() { return &uModel::DTI; }
};
