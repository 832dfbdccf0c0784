// Every class of the party games registers here, in one table, so each
// base's child list keeps this order whatever the link order of the
// files; each registrar takes its record back out of creation at exit.
#include "game/party/cQdAreaPtJump.h"
#include "game/party/cQdAreaPtShooting.h"
#include "game/party/cQdUnitPtJmpBgManager.h"
#include "game/party/cQdUnitPtJmpCenterCtrl.h"
#include "game/party/cQdUnitPtStgBgManager.h"
#include "game/party/cQdUnitPtStgCenterCtrl.h"
#include "game/party/cQdUnitPtStgFg.h"
#include "game/party/jump/cQdEffectPtJmpCmnEffect.h"
#include "game/party/jump/cQdEffectPtJmpPropEffect.h"
#include "game/party/jump/cQdGuiPtJmpInsertMedal.h"
#include "game/party/jump/cQdGuiPtJmpInstruction.h"
#include "game/party/jump/cQdGuiPtJmpPlayer.h"
#include "game/party/jump/cQdGuiPtJmpResult.h"
#include "game/party/jump/cQdGuiPtJmpTitle.h"
#include "game/party/jump/cQdGuiPtJmpWaitMes.h"
#include "game/party/jump/cQdModelPtJmpBlockBase.h"
#include "game/party/jump/cQdModelPtJmpBlocks.h"
#include "game/party/jump/cQdModelPtJmpCappel.h"
#include "game/party/jump/cQdModelPtJmpCharacterBase.h"
#include "game/party/jump/cQdModelPtJmpChgPropPlayer.h"
#include "game/party/jump/cQdModelPtJmpEnemy.h"
#include "game/party/jump/cQdModelPtJmpGround.h"
#include "game/party/jump/cQdModelPtJmpItemBase.h"
#include "game/party/jump/cQdModelPtJmpPlayer.h"
#include "game/party/jump/cQdModelPtJmpPropCappel.h"
#include "game/party/jump/cQdModelPtJmpStage.h"
#include "game/party/jump/cQdModelPtJmpTbutton.h"
#include "game/party/jump/cQdUnitPtJmpBlockCtrl.h"
#include "game/party/jump/cQdUnitPtJmpCmnBlockCtrl.h"
#include "game/party/jump/cQdUnitPtJmpCoinCtrl.h"
#include "game/party/jump/cQdUnitPtJmpEnemyCtrl.h"
#include "game/party/jump/cQdUnitPtJmpEnemyMedal.h"
#include "game/party/jump/cQdUnitPtJmpFade.h"
#include "game/party/jump/cQdUnitPtJmpGauge.h"
#include "game/party/jump/cQdUnitPtJmpGetChanceCoin.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"
#include "game/party/shooting/cQdEffectPtStgBolterEffect.h"
#include "game/party/shooting/cQdGuiPtStgCmnTxt.h"
#include "game/party/shooting/cQdGuiPtStgHelp.h"
#include "game/party/shooting/cQdGuiPtStgInsertMedal.h"
#include "game/party/shooting/cQdGuiPtStgInstruction.h"
#include "game/party/shooting/cQdGuiPtStgInstruction2.h"
#include "game/party/shooting/cQdGuiPtStgPartyResult.h"
#include "game/party/shooting/cQdGuiPtStgPlayer.h"
#include "game/party/shooting/cQdGuiPtStgResult.h"
#include "game/party/shooting/cQdGuiPtStgResultMedalGet.h"
#include "game/party/shooting/cQdGuiPtStgTitle.h"
#include "game/party/shooting/cQdGuiPtStgWaitMes.h"
#include "game/party/shooting/cQdModelPtStgBlazeBloomItem.h"
#include "game/party/shooting/cQdModelPtStgBlockCtrl.h"
#include "game/party/shooting/cQdModelPtStgBolter.h"
#include "game/party/shooting/cQdModelPtStgCharacterBase.h"
#include "game/party/shooting/cQdModelPtStgCommonEffect.h"
#include "game/party/shooting/cQdModelPtStgDekagrumb.h"
#include "game/party/shooting/cQdModelPtStgEnemy.h"
#include "game/party/shooting/cQdModelPtStgFireBall.h"
#include "game/party/shooting/cQdModelPtStgFuzebo.h"
#include "game/party/shooting/cQdModelPtStgGrumb.h"
#include "game/party/shooting/cQdModelPtStgKey.h"
#include "game/party/shooting/cQdModelPtStgMurla.h"
#include "game/party/shooting/cQdModelPtStgPelkwit.h"
#include "game/party/shooting/cQdModelPtStgPlayer.h"
#include "game/party/shooting/cQdModelPtStgPlotto.h"
#include "game/party/shooting/cQdModelPtStgTarpo.h"
#include "game/party/shooting/cQdModelPtStgVellu.h"
#include "game/party/shooting/cQdUnitPtStgCmnMes.h"
#include "game/party/shooting/cQdUnitPtStgEnemyCtrl.h"
#include "game/party/shooting/cQdUnitPtStgGetItem.h"
#include "game/party/shooting/cQdUnitPtStgScheduler.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"

namespace {

// The elements are constructed in the order written and destroyed in reverse, and each is built in
// place, so no temporary registrar undoes its own registration. Moving an entry changes its place
// among its base's children, so a new class should be inserted with that order in mind. A class
// left out of the table is not registered here, even if its header is included above. The language
// fixes the order only within this file, so nothing here settles whether other files' static
// objects are set up earlier or later. The spelling cqdModelPtStgDokan, with a small q, is the
// class's real name.
KxDTIRegistrar gPartyClasses[] = {
    KxDTIRegistrar(cQdAreaPtJump::DTI),
    KxDTIRegistrar(cQdAreaPtShooting::DTI),
    KxDTIRegistrar(cQdUnitSubAreaPtJmp::DTI),
    KxDTIRegistrar(cQdUnitSubAreaPtStg::DTI),
    KxDTIRegistrar(cQdUnitPtJmpBg::DTI),
    KxDTIRegistrar(cQdUnitPtJmpBgManager::DTI),
    KxDTIRegistrar(cQdUnitPtJmpCenterCtrl::DTI),
    KxDTIRegistrar(cQdUnitPtStgBg::DTI),
    KxDTIRegistrar(cQdUnitPtStgBgManager::DTI),
    KxDTIRegistrar(cQdUnitPtStgCenterCtrl::DTI),
    KxDTIRegistrar(cQdUnitPtStgFg::DTI),
    KxDTIRegistrar(cQdUnitPtJmpBlockBase::DTI),
    KxDTIRegistrar(cQdUnitPtJmpBlockCtrl::DTI),
    KxDTIRegistrar(cQdUnitPtJmpCmnBlockCtrl::DTI),
    KxDTIRegistrar(cQdUnitPtJmpCoinCtrl::DTI),
    KxDTIRegistrar(cQdUnitPtJmpDangerMes::DTI),
    KxDTIRegistrar(cQdUnitPtJmpEnemyCtrl::DTI),
    KxDTIRegistrar(cQdUnitPtJmpEnemyMedal::DTI),
    KxDTIRegistrar(cQdUnitPtJmpFade::DTI),
    KxDTIRegistrar(cQdUnitPtJmpGauge::DTI),
    KxDTIRegistrar(cQdUnitPtJmpGetChanceCoin::DTI),
    KxDTIRegistrar(cQdUnitPtStgCmnMes::DTI),
    KxDTIRegistrar(cQdUnitPtStgEnemyCtrl::DTI),
    KxDTIRegistrar(cQdUnitPtStgGetItem::DTI),
    KxDTIRegistrar(cQdUnitPtStgScheduler::DTI),
    KxDTIRegistrar(cQdUnitPtJmpBlockBrick::DTI),
    KxDTIRegistrar(cQdUnitPtJmpBlockChance::DTI),
    KxDTIRegistrar(cQdUnitPtJmpBlockHatena::DTI),
    KxDTIRegistrar(cQdEffectPtJmpCmnEffect::DTI),
    KxDTIRegistrar(cQdEffectPtJmpBolterEffect::DTI),
    KxDTIRegistrar(cQdEffectPtStgMurlaStick::DTI),
    KxDTIRegistrar(cQdEffectPtStgBolterEffect::DTI),
    KxDTIRegistrar(cQdModelPtStgCommonEffect::DTI),
    KxDTIRegistrar(cQdModelPtStgFireBall::DTI),
    KxDTIRegistrar(cQdModelPtStgFireBallAfterimage::DTI),
    KxDTIRegistrar(cQdModelPtStgMurlaFire::DTI),
    KxDTIRegistrar(cQdModelPtStgVelluFire::DTI),
    KxDTIRegistrar(cQdEffectPtJmpPropEffect::DTI),
    KxDTIRegistrar(cQdGuiPtJmpInsertMedal::DTI),
    KxDTIRegistrar(cQdGuiPtJmpInstruction::DTI),
    KxDTIRegistrar(cQdGuiPtJmpPlayer::DTI),
    KxDTIRegistrar(cQdGuiPtJmpResult::DTI),
    KxDTIRegistrar(cQdGuiPtJmpTitle::DTI),
    KxDTIRegistrar(cQdGuiPtJmpWaitMes::DTI),
    KxDTIRegistrar(cQdGuiPtStgCmnTxt::DTI),
    KxDTIRegistrar(cQdGuiPtStgHelp::DTI),
    KxDTIRegistrar(cQdGuiPtStgInsertMedal::DTI),
    KxDTIRegistrar(cQdGuiPtStgInstruction::DTI),
    KxDTIRegistrar(cQdGuiPtStgInstruction2::DTI),
    KxDTIRegistrar(cQdGuiPtStgPartyResult::DTI),
    KxDTIRegistrar(cQdGuiPtStgPlayer::DTI),
    KxDTIRegistrar(cQdGuiPtStgResult::DTI),
    KxDTIRegistrar(cQdGuiPtStgResultMedalGet::DTI),
    KxDTIRegistrar(cQdGuiPtStgTitle::DTI),
    KxDTIRegistrar(cQdGuiPtStgWaitMes::DTI),
    KxDTIRegistrar(cQdModelPtJmpBlockBase::DTI),
    KxDTIRegistrar(cQdModelPtJmpBlockKey::DTI),
    KxDTIRegistrar(cQdModelPtJmpCharacterBase::DTI),
    KxDTIRegistrar(cQdModelPtJmpChgPropPlayer::DTI),
    KxDTIRegistrar(cQdModelPtJmpEnemy::DTI),
    KxDTIRegistrar(cQdModelPtJmpItemBase::DTI),
    KxDTIRegistrar(cQdModelPtStgBlock::DTI),
    KxDTIRegistrar(cQdModelPtStgBlockCtrl::DTI),
    KxDTIRegistrar(cQdModelPtStgCharacterBase::DTI),
    KxDTIRegistrar(cqdModelPtStgDokan::DTI),
    KxDTIRegistrar(cQdModelPtStgEnemy::DTI),
    KxDTIRegistrar(cQdModelPtStgBlazeBloomItem::DTI),
    KxDTIRegistrar(cQdModelPtStgKey::DTI),
    KxDTIRegistrar(cQdModelPtStgPelkwitStage::DTI),
    KxDTIRegistrar(cQdModelPtStgPelkwitStageBlock::DTI),
    KxDTIRegistrar(cQdModelPtJmpGround::DTI),
    KxDTIRegistrar(cQdModelPtStgPlayerStep::DTI),
    KxDTIRegistrar(cQdModelPtJmpArrow::DTI),
    KxDTIRegistrar(cQdModelPtJmpBlockCoin::DTI),
    KxDTIRegistrar(cQdModelPtJmpBrick::DTI),
    KxDTIRegistrar(cQdModelPtJmpChance::DTI),
    KxDTIRegistrar(cQdModelPtJmpCoin::DTI),
    KxDTIRegistrar(cQdModelPtJmpHatena::DTI),
    KxDTIRegistrar(cQdModelPtJmpKey::DTI),
    KxDTIRegistrar(cQdModelPtJmpPlayer::DTI),
    KxDTIRegistrar(cQdModelPtJmpBolter::DTI),
    KxDTIRegistrar(cQdModelPtJmpGrumb::DTI),
    KxDTIRegistrar(cQdModelPtJmpMgSearchBolter::DTI),
    KxDTIRegistrar(cQdModelPtJmpTarpo::DTI),
    KxDTIRegistrar(cQdModelPtJmpKrintz::DTI),
    KxDTIRegistrar(cQdModelPtJmpCappel::DTI),
    KxDTIRegistrar(cQdModelPtJmpPropCappel::DTI),
    KxDTIRegistrar(cQdModelPtJmpTbutton::DTI),
    KxDTIRegistrar(cQdModelPtStgFuzebo::DTI),
    KxDTIRegistrar(cQdModelPtStgDekagrumb::DTI),
    KxDTIRegistrar(cQdModelPtStgMurla::DTI),
    KxDTIRegistrar(cQdModelPtStgBolter::DTI),
    KxDTIRegistrar(cQdModelPtStgGrumb::DTI),
    KxDTIRegistrar(cQdModelPtStgTarpo::DTI),
    KxDTIRegistrar(cQdModelPtStgVellu::DTI),
    KxDTIRegistrar(cQdModelPtStgPlotto::DTI),
    KxDTIRegistrar(cQdModelPtStgPelkwit::DTI),
    KxDTIRegistrar(cQdModelPtStgPlayer::DTI),
};

} // namespace
