/*
 * Runs the shared rules-page steps with this screen's own layout, an edge offset of 60 and state 7
 * as the last page's.
 */
#include "game/party/shooting/cQdGuiPtStgInstruction2.h"

#include "game/party/shooting/cQdGuiPtStgInstruction.h"

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtStgInstruction2, cUnitGuiEx)

void cQdGuiPtStgInstruction2::start() {
    cUnitGuiEx::start();
    nQdPtStg::startRules(this, "QD/p_stg/gui/rule_fire", 60.0f);
}

void cQdGuiPtStgInstruction2::move() { nQdPtStg::moveRules(this, 7, false); }

void cQdGuiPtStgInstruction2::kill() { nQdPtStg::killRules(this); }
