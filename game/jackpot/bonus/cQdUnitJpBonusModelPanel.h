// A flip panel of the bonus wheel: what it holds (content -1 no panel, 0
// nothing, 1 a prize: a medal value, or a key of its key kind when the
// value is 0). Its actions: 1 flip in, 2 timed reveal, 3 send its key, 4
// the hit spin, which empties it (and sends a key it held). An action
// that sends a key ends when the key has arrived.
#pragma once
#include "game/jackpot/bonus/QdJpBonusModel.h"

class cQdUnitJpBonusModelKey;

class cQdUnitJpBonusModelPanel : public QdJpBonusModel {
    KX_DECLARE_CLASS(cQdUnitJpBonusModelPanel, QdJpBonusModel)
public:
    explicit cQdUnitJpBonusModelPanel(int32_t station = 0, int32_t number = 0)
        : QdJpBonusModel(station), mNumber(number) {}
    void start() override;
    void move() override;
    void kill() override;
    // Gives the panel its prize; true when it is a key. The prizes come
    // with the wheel's models: until then every panel stays empty.
    bool prepareContent(int32_t hasPrize, int32_t level);
    bool hit(const vector3& position);
    bool holdsKey() const { return mContent == 1 && mMedalValue == 0; }
    void freeze();

    int32_t mNumber = 0;
    int32_t mContent = -1;
    int32_t mMedalValue = 0;
    int32_t mKeyKind = 0;
    vector3 mHitPos = {0.0f, 0.0f, 0.0f, 0.0f};
    cQdUnitJpBonusModelKey* mKey = nullptr;

private:
    bool sendKey();
};
