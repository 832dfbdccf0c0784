#include "game/shell/QdBackupBootCheck.h"

#include "game/hardware/cQdUnitBackup.h"

namespace {

bool clearHeld(const uint8_t* in) {
    return in && in[QdBackupBootCheck::kAdvanceLevel] && !in[QdBackupBootCheck::kTestLevel] &&
           !in[QdBackupBootCheck::kCancelLevel];
}

} // namespace

bool QdBackupBootCheck::step(cQdUnitBackup* unit, const uint8_t* station0, const uint8_t* station1) {
    if (mDone) return true;
    if (!unit) return false;
    // Without a card that can hold the image nothing is kept: say so
    // instead of waiting without a word.
    if (unit->getCardState() == CARD_UNUSABLE) {
        mpMessage = "バックアップアクセス異常";
        return false;
    }
    if (!unit->mLoaded) return false;
    mpMessage = "バックアップＲＡＭ確認完了";
    if (clearHeld(station0) && clearHeld(station1) && unit->mpImage) {
        cQdUnitBackup::resetImage(unit->mpImage);
        mCleared = true;
    }
    unit->mGo = true;
    mDone = true;
    return true;
}
