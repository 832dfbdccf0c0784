#!/usr/bin/env python3
"""The jackpot games' registered classes: name, base class and class id
(CRC-32 of the name, zlib's polynomial without the final inversion, masked
to 31 bits), in registration order. Writes jp_classes_golden.inc."""
import os
import zlib

BASES = {
    "cQdAreaBase": "cQdAreaJackpot cQdAreaJackpotBonus cQdAreaJackpotHappy",
    "cQdUnitSubAreaBase": "cQdUnitSubAreaJpLot cQdUnitSubAreaJpBonus",
    "cUnit": "cQdUnitJackpotBgManager cQdUnitJpCmnMes cQdUnitJpLotBg cQdUnitJpStgBg cQdUnitJpLotAnnounce "
             "cQdUnitJpLotCamera cQdUnitJpLotLight cQdUnitJpLotRoulette cQdUnitJpLotScene cQdUnitJpBonusMedalScore "
             "cQdUnitJpBonusRoulette cQdUnitJpBonusScene cQdUnitJpHappyFireworks cQdUnitJpHappyGetJp",
    "cQdUnitJpLotBg": "cQdUnitJpLotLeftBg cQdUnitJpLotRightBg",
    "uEffect": "cQdUnitJpLotEffectDraxoFlame cQdUnitJpLotEffectMedal cQdUnitJpLotEffectPlayerFire",
    "cUnitGuiEx": "cQdGuiJpCmnWaitMes cQdGuiJpLotInstruction cQdGuiJpLotResult cQdGuiJpLotTitle "
                  "cQdUnitJpLotGuiAnnounce cQdUnitJpLotGuiBattleStart cQdUnitJpLotGuiFrame cQdUnitJpLotGuiJpMedal "
                  "cQdUnitJpLotGuiPaymentMedal cQdUnitJpLotGuiSkipButton cQdGuiJpBonusInstruction "
                  "cQdGuiJpBonusMedalGet cQdGuiJpBonusPlayNum cQdGuiJpBonusResult cQdGuiJpBonusSystemInstruction "
                  "cQdGuiJpBonusTitle cQdUnitJpBonusGuiItemMedal cQdUnitJpBonusGuiPanelObj",
    "uModel": "cQdUnitJpLotModelAim cQdUnitJpLotModelAxis cQdUnitJpLotModelRot cQdUnitJpLotModelRoulette "
              "cQdUnitJpLotModelTarget cQdUnitJpBonusModelBoard cQdUnitJpBonusModelGear cQdUnitJpBonusModelPanel "
              "cQdUnitJpBonusModelTarget",
    "cUnitModelEx": "cQdUnitJpLotModelBridge cQdUnitJpLotModelCage cQdUnitJpLotModelDraxo cQdUnitJpLotModelVesna "
                    "cQdUnitJpLotModelPlayer cQdUnitJpLotModelStar cQdUnitJpBonusModelCannon "
                    "cQdUnitJpBonusModelCannonGuide cQdUnitJpBonusModelClown cQdUnitJpBonusModelEnemy "
                    "cQdUnitJpBonusModelKey cQdUnitJpBonusModelPlayer cQdUnitJpBonusModelPlinth "
                    "cQdModelJpHappyVesna cQdModelJpHappyPlayer",
}

ORDER = """cQdAreaJackpot cQdAreaJackpotBonus cQdAreaJackpotHappy cQdGuiJpCmnWaitMes cQdUnitJackpotBgManager
cQdUnitJpCmnMes cQdUnitJpLotBg cQdUnitJpLotLeftBg cQdUnitJpLotRightBg cQdUnitJpStgBg cQdGuiJpLotInstruction
cQdGuiJpLotResult cQdGuiJpLotTitle cQdUnitJpLotAnnounce cQdUnitJpLotCamera cQdUnitJpLotEffectDraxoFlame
cQdUnitJpLotEffectMedal cQdUnitJpLotEffectPlayerFire cQdUnitJpLotGuiAnnounce cQdUnitJpLotGuiBattleStart
cQdUnitJpLotGuiFrame cQdUnitJpLotGuiJpMedal cQdUnitJpLotGuiPaymentMedal cQdUnitJpLotGuiSkipButton cQdUnitJpLotLight
cQdUnitJpLotModelAim cQdUnitJpLotModelAxis cQdUnitJpLotModelBridge cQdUnitJpLotModelCage cQdUnitJpLotModelDraxo
cQdUnitJpLotModelVesna cQdUnitJpLotModelPlayer cQdUnitJpLotModelRot cQdUnitJpLotModelRoulette cQdUnitJpLotModelStar
cQdUnitJpLotModelTarget cQdUnitJpLotRoulette cQdUnitJpLotScene cQdUnitSubAreaJpLot cQdGuiJpBonusInstruction
cQdGuiJpBonusMedalGet cQdGuiJpBonusPlayNum cQdGuiJpBonusResult cQdGuiJpBonusSystemInstruction cQdGuiJpBonusTitle
cQdUnitJpBonusGuiItemMedal cQdUnitJpBonusGuiPanelObj cQdUnitJpBonusMedalScore cQdUnitJpBonusModelBoard
cQdUnitJpBonusModelCannon cQdUnitJpBonusModelCannonGuide cQdUnitJpBonusModelClown cQdUnitJpBonusModelEnemy
cQdUnitJpBonusModelGear cQdUnitJpBonusModelKey cQdUnitJpBonusModelPanel cQdUnitJpBonusModelPlayer
cQdUnitJpBonusModelPlinth cQdUnitJpBonusModelTarget cQdUnitJpBonusRoulette cQdUnitJpBonusScene
cQdUnitSubAreaJpBonus cQdModelJpHappyVesna cQdModelJpHappyPlayer cQdUnitJpHappyFireworks cQdUnitJpHappyGetJp""".split()


def class_id(name):
    return (zlib.crc32(name.encode()) ^ 0xFFFFFFFF) & 0x7FFFFFFF


base_of = {c: b for b, cs in BASES.items() for c in cs.split()}
assert len(ORDER) == 66 and sorted(ORDER) == sorted(base_of)
rows = [f'    {{"{c}", "{base_of[c]}", 0x{class_id(c):08X}u}},' for c in ORDER]
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "jp_classes_golden.inc"), "w") as f:
    f.write("// Written by jp_classes_golden.py.\nconst JpClassRow kJpClasses[] = {\n" + "\n".join(rows) + "\n};\n")
