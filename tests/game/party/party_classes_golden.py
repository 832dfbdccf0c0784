#!/usr/bin/env python3
"""The party games' registered classes in registration order: name, base
class, abstract or not, and class id (CRC-32 of the name, zlib's polynomial,
start 0xFFFFFFFF and no final inversion, masked to 31 bits). Writes
party_classes_golden.inc."""
import os
import zlib

# Base class, then its registered classes in order; "*" marks an abstract one.
BASES = [
    ("cQdAreaBase", "cQdAreaPtJump cQdAreaPtShooting"),
    ("cQdUnitSubAreaBase", "cQdUnitSubAreaPtJmp cQdUnitSubAreaPtStg"),
    ("cUnit", "cQdUnitPtJmpBg cQdUnitPtJmpBgManager cQdUnitPtJmpCenterCtrl cQdUnitPtStgBg cQdUnitPtStgBgManager "
              "cQdUnitPtStgCenterCtrl cQdUnitPtStgFg cQdUnitPtJmpBlockBase cQdUnitPtJmpBlockCtrl "
              "cQdUnitPtJmpCmnBlockCtrl cQdUnitPtJmpCoinCtrl cQdUnitPtJmpDangerMes cQdUnitPtJmpEnemyCtrl "
              "cQdUnitPtJmpEnemyMedal cQdUnitPtJmpFade cQdUnitPtJmpGauge cQdUnitPtJmpGetChanceCoin "
              "cQdUnitPtStgCmnMes cQdUnitPtStgEnemyCtrl cQdUnitPtStgGetItem cQdUnitPtStgScheduler"),
    ("cQdUnitPtJmpBlockBase", "cQdUnitPtJmpBlockBrick cQdUnitPtJmpBlockChance cQdUnitPtJmpBlockHatena"),
    ("uEffect", "*cQdEffectPtJmpCmnEffect cQdEffectPtJmpBolterEffect cQdEffectPtStgMurlaStick "
                "cQdEffectPtStgBolterEffect cQdModelPtStgCommonEffect cQdModelPtStgFireBall "
                "cQdModelPtStgFireBallAfterimage cQdModelPtStgMurlaFire cQdModelPtStgVelluFire"),
    ("cQdEffectPtJmpCmnEffect", "cQdEffectPtJmpPropEffect"),
    ("cUnitGuiEx", "cQdGuiPtJmpInsertMedal cQdGuiPtJmpInstruction cQdGuiPtJmpPlayer cQdGuiPtJmpResult "
                   "cQdGuiPtJmpTitle cQdGuiPtJmpWaitMes cQdGuiPtStgCmnTxt cQdGuiPtStgHelp cQdGuiPtStgInsertMedal "
                   "cQdGuiPtStgInstruction cQdGuiPtStgInstruction2 cQdGuiPtStgPartyResult cQdGuiPtStgPlayer "
                   "cQdGuiPtStgResult cQdGuiPtStgResultMedalGet cQdGuiPtStgTitle cQdGuiPtStgWaitMes"),
    ("cUnitModelEx", "*cQdModelPtJmpBlockBase *cQdModelPtJmpBlockKey *cQdModelPtJmpCharacterBase "
                     "cQdModelPtJmpChgPropPlayer *cQdModelPtJmpEnemy *cQdModelPtJmpItemBase cQdModelPtStgBlock "
                     "cQdModelPtStgBlockCtrl *cQdModelPtStgCharacterBase cqdModelPtStgDokan *cQdModelPtStgEnemy "
                     "cQdModelPtStgBlazeBloomItem *cQdModelPtStgKey cQdModelPtStgPelkwitStage "
                     "cQdModelPtStgPelkwitStageBlock"),
    ("uModel", "*cQdModelPtJmpGround cQdModelPtStgPlayerStep"),
    ("cQdModelPtJmpBlockBase", "*cQdModelPtJmpArrow *cQdModelPtJmpBlockCoin *cQdModelPtJmpBrick *cQdModelPtJmpChance "
                               "*cQdModelPtJmpCoin *cQdModelPtJmpHatena *cQdModelPtJmpKey"),
    ("cQdModelPtJmpCharacterBase", "cQdModelPtJmpPlayer"),
    ("cQdModelPtJmpEnemy", "cQdModelPtJmpBolter cQdModelPtJmpGrumb cQdModelPtJmpMgSearchBolter cQdModelPtJmpTarpo "
                           "cQdModelPtJmpKrintz"),
    ("cQdModelPtJmpItemBase", "cQdModelPtJmpCappel cQdModelPtJmpPropCappel cQdModelPtJmpTbutton"),
    ("cQdModelPtStgEnemy", "cQdModelPtStgFuzebo cQdModelPtStgDekagrumb cQdModelPtStgMurla cQdModelPtStgBolter "
                           "cQdModelPtStgGrumb cQdModelPtStgTarpo cQdModelPtStgVellu cQdModelPtStgPlotto"),
    ("cQdModelPtStgCharacterBase", "cQdModelPtStgPelkwit cQdModelPtStgPlayer"),
]


def class_id(name):
    return (zlib.crc32(name.encode()) ^ 0xFFFFFFFF) & 0x7FFFFFFF


rows = []
for base, names in BASES:
    for n in names.split():
        abstract = n.startswith("*")
        n = n.lstrip("*")
        rows.append((n, base, abstract))
assert len(rows) == 98 and len({r[0] for r in rows}) == 98
assert sum(r[2] for r in rows) == 17
lines = [f'    {{"{n}", "{b}", {"true" if a else "false"}, 0x{class_id(n):08X}u}},' for n, b, a in rows]
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "party_classes_golden.inc"), "w") as f:
    f.write("// Written by party_classes_golden.py.\nconst PartyClassRow kPartyClasses[] = {\n" + "\n".join(lines) + "\n};\n")
