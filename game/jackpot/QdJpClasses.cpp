// Every class of the jackpot games registers here, in one table, so each
// base's child list keeps this order whatever the link order of the
// files; each registrar takes its record back out of creation at exit.
#include "game/jackpot/bonus/cQdGuiJpBonus.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelBoard.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelCannon.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelEnemy.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelGear.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelKey.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelPanel.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelPlayer.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelPlinth.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelTarget.h"
#include "game/jackpot/bonus/cQdUnitJpBonusRoulette.h"
#include "game/jackpot/bonus/cQdUnitJpBonusScene.h"
#include "game/jackpot/bonus/cQdUnitSubAreaJpBonus.h"
#include "game/jackpot/cQdAreaJackpot.h"
#include "game/jackpot/cQdGuiJpLotTitle.h"
#include "game/jackpot/cQdUnitJackpotBgManager.h"
#include "game/jackpot/cQdUnitJpCmnMes.h"
#include "game/jackpot/cQdUnitJpLotEffects.h"
#include "game/jackpot/cQdUnitJpLotModels.h"
#include "game/jackpot/cQdUnitJpLotRoulette.h"
#include "game/jackpot/cQdUnitJpLotScene.h"
#include "game/jackpot/cQdUnitSubAreaJpLot.h"
#include "game/jackpot/happy/cQdModelJpHappyPlayer.h"
#include "game/jackpot/happy/cQdModelJpHappyVesna.h"
#include "game/jackpot/happy/cQdUnitJpHappyFireworks.h"
#include "game/jackpot/happy/cQdUnitJpHappyGetJp.h"

namespace {

// The elements are built from first to last before the program uses them and destroyed in reverse,
// so a row's place here, not the order of the includes, sets when its class registers:
// cQdModelJpHappyVesna goes in ahead of cQdModelJpHappyPlayer although its header comes later.
// Moving a row therefore changes the child order, and a new class needs both its header and a row.
// The table has internal linkage and works only through its constructors and destructors, so no
// other file can name it. From C++17 on each registrar is built directly in its element, with no
// temporary whose destructor would undo the registration.
KxDTIRegistrar gJackpotClasses[] = {
    KxDTIRegistrar(cQdAreaJackpot::DTI),
    KxDTIRegistrar(cQdAreaJackpotBonus::DTI),
    KxDTIRegistrar(cQdAreaJackpotHappy::DTI),
    KxDTIRegistrar(cQdGuiJpCmnWaitMes::DTI),
    KxDTIRegistrar(cQdUnitJackpotBgManager::DTI),
    KxDTIRegistrar(cQdUnitJpCmnMes::DTI),
    KxDTIRegistrar(cQdUnitJpLotBg::DTI),
    KxDTIRegistrar(cQdUnitJpLotLeftBg::DTI),
    KxDTIRegistrar(cQdUnitJpLotRightBg::DTI),
    KxDTIRegistrar(cQdUnitJpStgBg::DTI),
    KxDTIRegistrar(cQdGuiJpLotInstruction::DTI),
    KxDTIRegistrar(cQdGuiJpLotResult::DTI),
    KxDTIRegistrar(cQdGuiJpLotTitle::DTI),
    KxDTIRegistrar(cQdUnitJpLotAnnounce::DTI),
    KxDTIRegistrar(cQdUnitJpLotCamera::DTI),
    KxDTIRegistrar(cQdUnitJpLotEffectDraxoFlame::DTI),
    KxDTIRegistrar(cQdUnitJpLotEffectMedal::DTI),
    KxDTIRegistrar(cQdUnitJpLotEffectPlayerFire::DTI),
    KxDTIRegistrar(cQdUnitJpLotGuiAnnounce::DTI),
    KxDTIRegistrar(cQdUnitJpLotGuiBattleStart::DTI),
    KxDTIRegistrar(cQdUnitJpLotGuiFrame::DTI),
    KxDTIRegistrar(cQdUnitJpLotGuiJpMedal::DTI),
    KxDTIRegistrar(cQdUnitJpLotGuiPaymentMedal::DTI),
    KxDTIRegistrar(cQdUnitJpLotGuiSkipButton::DTI),
    KxDTIRegistrar(cQdUnitJpLotLight::DTI),
    KxDTIRegistrar(cQdUnitJpLotModelAim::DTI),
    KxDTIRegistrar(cQdUnitJpLotModelAxis::DTI),
    KxDTIRegistrar(cQdUnitJpLotModelBridge::DTI),
    KxDTIRegistrar(cQdUnitJpLotModelCage::DTI),
    KxDTIRegistrar(cQdUnitJpLotModelDraxo::DTI),
    KxDTIRegistrar(cQdUnitJpLotModelVesna::DTI),
    KxDTIRegistrar(cQdUnitJpLotModelPlayer::DTI),
    KxDTIRegistrar(cQdUnitJpLotModelRot::DTI),
    KxDTIRegistrar(cQdUnitJpLotModelRoulette::DTI),
    KxDTIRegistrar(cQdUnitJpLotModelStar::DTI),
    KxDTIRegistrar(cQdUnitJpLotModelTarget::DTI),
    KxDTIRegistrar(cQdUnitJpLotRoulette::DTI),
    KxDTIRegistrar(cQdUnitJpLotScene::DTI),
    KxDTIRegistrar(cQdUnitSubAreaJpLot::DTI),
    KxDTIRegistrar(cQdGuiJpBonusInstruction::DTI),
    KxDTIRegistrar(cQdGuiJpBonusMedalGet::DTI),
    KxDTIRegistrar(cQdGuiJpBonusPlayNum::DTI),
    KxDTIRegistrar(cQdGuiJpBonusResult::DTI),
    KxDTIRegistrar(cQdGuiJpBonusSystemInstruction::DTI),
    KxDTIRegistrar(cQdGuiJpBonusTitle::DTI),
    KxDTIRegistrar(cQdUnitJpBonusGuiItemMedal::DTI),
    KxDTIRegistrar(cQdUnitJpBonusGuiPanelObj::DTI),
    KxDTIRegistrar(cQdUnitJpBonusMedalScore::DTI),
    KxDTIRegistrar(cQdUnitJpBonusModelBoard::DTI),
    KxDTIRegistrar(cQdUnitJpBonusModelCannon::DTI),
    KxDTIRegistrar(cQdUnitJpBonusModelCannonGuide::DTI),
    KxDTIRegistrar(cQdUnitJpBonusModelClown::DTI),
    KxDTIRegistrar(cQdUnitJpBonusModelEnemy::DTI),
    KxDTIRegistrar(cQdUnitJpBonusModelGear::DTI),
    KxDTIRegistrar(cQdUnitJpBonusModelKey::DTI),
    KxDTIRegistrar(cQdUnitJpBonusModelPanel::DTI),
    KxDTIRegistrar(cQdUnitJpBonusModelPlayer::DTI),
    KxDTIRegistrar(cQdUnitJpBonusModelPlinth::DTI),
    KxDTIRegistrar(cQdUnitJpBonusModelTarget::DTI),
    KxDTIRegistrar(cQdUnitJpBonusRoulette::DTI),
    KxDTIRegistrar(cQdUnitJpBonusScene::DTI),
    KxDTIRegistrar(cQdUnitSubAreaJpBonus::DTI),
    KxDTIRegistrar(cQdModelJpHappyVesna::DTI),
    KxDTIRegistrar(cQdModelJpHappyPlayer::DTI),
    KxDTIRegistrar(cQdUnitJpHappyFireworks::DTI),
    KxDTIRegistrar(cQdUnitJpHappyGetJp::DTI),
};

} // namespace
