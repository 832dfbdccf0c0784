// The station manager keeps the station's cockpit and telop in step with
// its accounts: credit, the amount above the credit ceiling, gauge, JP
// steps and JP registrations every frame, and the telop message that says
// where the station stands in the JP and party queues.
#include "engine/core/KxCrc.h"
#include "engine/gui/cUnitGuiEx.h"
#include "game/cabinet/QdCurrentArea.h"
#include "game/cabinet/QdMainAreaState.h"
#include "game/cabinet/cQdCenterData.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitCenterManager.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitStCockpit.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/shell/cQdSysSystem.h"

#include <algorithm>
#include <cstring>

namespace {

cQdUnitCenterManager* centreManager() {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys ? sys->mpCenterManager : nullptr;
}

constexpr int32_t kGaugeMax = 150;
constexpr int32_t kStepMax = 16;
constexpr int32_t kPayingMax = 9999;

const QdMainAreaState* mainArea() {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys ? sys->mpMainArea : nullptr;
}

bool inJackpotArea() {
    return qdCurrentAreaDerivesFrom(kxClassIdOf("cQdAreaJackpot")) ||
           qdCurrentAreaDerivesFrom(kxClassIdOf("cQdAreaJackpotBonus"));
}

// The lowest station in the main area's JP-won announcement (phase 6), or -1.
int32_t jpWonStation(const QdMainAreaState* area) {
    for (uint32_t s = 0; s < 4; ++s)
        if (area->getPlayPhase(s) == 6) return int32_t(s);
    return -1;
}

template <class T>
T clampBack(T& stored, int32_t limit) {
    if (int32_t(stored) > limit) stored = T(limit);
    return stored;
}

} // namespace

// ---- cockpit prompts ----

void cQdUnitSatelliteManager::startPrompt(const char* name) {
    struct Prompt {
        const char* name;
        int32_t slot, entry;
    };
    static constexpr Prompt kPrompts[] = {{"credit_0_begin", 0, cQdUnitStCockpit::NAVI_CREDIT_0},
                                          {"credit_max_begin", 0, cQdUnitStCockpit::NAVI_CREDIT_MAX},
                                          {"gauge_begin", 1, cQdUnitStCockpit::NAVI_GAUGE},
                                          {"step_m_begin", 2, cQdUnitStCockpit::NAVI_STEP_M},
                                          {"step_p_begin", 3, cQdUnitStCockpit::NAVI_STEP_P}};
    if (!mCockpit || !mCockpit->mpNaviGui || !name) return;
    for (const Prompt& p : kPrompts) {
        if (std::strcmp(p.name, name) != 0) continue;
        mCockpit->mpNaviGui->playAnim(p.slot, p.name, 1);
        // The cockpit runs the prompt out: its begin, eight loops and its end.
        mCockpit->m_nNaviCount[p.entry] = 9;
        if (p.entry == cQdUnitStCockpit::NAVI_CREDIT_0) mCockpit->m_bCreditMax = 0;
        if (p.entry == cQdUnitStCockpit::NAVI_CREDIT_MAX) mCockpit->m_bCreditMax = 1;
        return;
    }
}

// ---- cockpit feed ----

void cQdUnitSatelliteManager::move() {
    cQdSatelliteData* d = getData();
    cQdBackupDataSatellite* r = sat();
    cQdUnitCenterManager* cm = centreManager();
    if (!d || !r || !hasStation()) return;
    const uint32_t s = si();
    const uint32_t ceiling = getCreditCeiling();
    const uint32_t credit = getCredit();
    const uint32_t uncredited = r->mUncredited[s];
    const uint8_t registrations = cm ? cm->countStationJpEntries(mStation) : 0;

    if (mFeedState == 0) {
        mFeedState = 1;
        return;
    }
    if (mFeedState == 1) {
        if (credit + uncredited >= ceiling) startPrompt("credit_max_begin");
        d->mJpShownCount = registrations;
        d->mJpShownChanged = false;
        mFeedState = 2;
        return;
    }
    if (mFeedState != 2 || !mCockpit) return;

    // Credit: shown at once while the hopper pays or a game is bet in the
    // main area, counted up otherwise.
    const uint32_t pending = r->mPendingPayout[s];
    const uint32_t total = credit + pending + uncredited;
    if (total != d->mCreditShown) {
        if (total >= ceiling) {
            mCockpit->m_nCreditReq = int32_t(ceiling);
            if (pending == 0 && d->mCreditShown < ceiling) startPrompt("credit_max_begin");
        } else {
            mCockpit->m_nCreditReq = int32_t(total);
            const QdMainAreaState* area = mainArea();
            const cQdUnitIo* u = io();
            if ((u && u->isHopperBusy(s)) || (area && area->getBetCount(s) != 0)) mCockpit->setCredit(int32_t(total));
        }
        d->mCreditShown = uint16_t(total);
    }
    // The amount above the ceiling, paid out by the hopper; the stored
    // value keeps the record's 16 bits.
    const int32_t over = int32_t(total) - int32_t(ceiling);
    if (uint16_t(over) != d->mPayoutShown) {
        if (over > 0) mCockpit->setPaying(std::min(over, kPayingMax));
        else if (mCockpit->mpPayingGui) mCockpit->mpPayingGui->stopAnim(0);
        d->mPayoutShown = uint16_t(over);
    }

    mCockpit->m_nJpGaugeReq = clampBack(r->mJpStepGauge[s], kGaugeMax);
    mCockpit->m_nKeyMReq = clampBack(r->mKeys[s][0], kStepMax);
    mCockpit->m_nKeyPReq = clampBack(r->mKeys[s][1], kStepMax);

    if (registrations != d->mJpShownCount) {
        if (registrations < d->mJpShownCount) d->mJpShownChanged = true;
        d->mJpShownCount = registrations;
    }

    // The JP wait list. While every station is blocked for another
    // station's JP it stays as it is.
    const QdMainAreaState* area = mainArea();
    const cQdBackupDataCenter* cr = centre();
    const bool blocked = area && area->isAllStationsBlocked();
    const bool ownJp = cr && cr->mRunningJp[0] == mStation;
    if (blocked && !ownJp) return;
    JpWaitPair pairs[cQdUnitStCockpit::kJpWaitPositions] = {};
    int32_t count = registrations;
    if (inJackpotArea()) {
        count = 0;
        for (JpWaitPair& p : pairs) p = {0, 0};
    } else {
        // The JP running for this station no longer waits: the rest move up one.
        const int32_t shift = blocked && ownJp && d->mJpShownChanged ? 1 : 0;
        for (int32_t m = 1; m <= cQdUnitStCockpit::kJpWaitPositions; ++m) {
            pairs[m - 1].kind = cm ? cm->getStationJpEntryKind(mStation, m) : 0;
            pairs[m - 1].value = (cm ? cm->findStationJpEntry(mStation, m) : 0) + shift;
        }
    }
    mCockpit->setJpWait(pairs, count);
}

// ---- telop ----

void cQdUnitSatelliteManager::disableTelop() {
    if (cQdSatelliteData* d = getData()) d->mTelopEnable = false;
    if (mTelop) mTelop->clear();
}

int32_t cQdUnitSatelliteManager::dueTelopMessage() {
    cQdUnitCenterManager* cm = centreManager();
    const cQdBackupDataCenter* cr = centre();
    const QdMainAreaState* area = mainArea();
    if (!area) {
        if (cr && cr->mRunningJp[0] == mStation) return 0;
        if (!cm || cm->countStationJpEntries(mStation) == 0) return 0;
        // Message 31 is never chosen: the twelfth place shows the "over twelve" message.
        const int32_t q = cm->findStationJpEntry(mStation, 1) + 1;
        return q <= 11 ? q + 19 : 32;
    }
    if (area->isAllStationsBlocked() || !cm) return 0;
    cQdCenterData* c = cm->getData();
    if (!c) return 0;
    if (c->mJpCount >= int8_t(cQdCenterData::kJpEntries)) c->mJpCount = int8_t(cQdCenterData::kJpEntries);
    const int32_t jp = c->mJpCount;
    const int32_t party = c->mPartyCount;
    if (jp > 0) {
        if (party >= 7 && cr && cr->mJpEventsBeforeParty == 0) return 44;
        if (cm->getFirstJpStation() != mStation) return 35;
        return cm->getFirstJpKind() != 0 ? 34 : 33;
    }
    if (party >= 7) return 44;
    static constexpr int32_t kJpWon[4] = {15, 17, 16, 18};
    const int32_t won = jpWonStation(area);
    return won < 0 || won == mStation ? 0 : kJpWon[won];
}

void cQdUnitSatelliteManager::chooseTelop() {
    cQdSatelliteData* d = getData();
    if (!d || !d->mTelopEnable) return;
    const int32_t m = dueTelopMessage();
    const bool free = mTelop && !mTelop->mpContent;
    const bool showing = mTelop && mTelop->mState == cQdUnitStTelop::STATE_SHOWING;
    // Counts the timer down while the telop is free; true once it has run out.
    auto countDown = [&] {
        if (!free) return false;
        d->mTelopTimer = std::max(0.0f, d->mTelopTimer - frameSeconds());
        return d->mTelopTimer == 0.0f;
    };
    auto show = [&](int32_t message) {
        if (message != 0 && !showing && mTelop) mTelop->show(message);
    };
    auto clear = [&] {
        if (mTelop) mTelop->clear();
    };
    switch (d->mTelopState) {
    case 0:
        if (m == 0) {
            if (!countDown()) break;
            show(d->mTelopMessage);
            d->mTelopTimer = 0.0f;
        } else {
            clear();
            d->mTelopState = 1;
            d->mTelopTimer = 0.0f;
        }
        break;
    case 1:
    case 2:
        if (m == 0) {
            clear();
            d->mTelopState = 0;
            d->mTelopTimer = 0.0f;
            break;
        }
        if (!countDown()) break;
        // While m is due it takes turns with the station's own message;
        // without one, m is shown once and the telop then waits.
        if (d->mTelopState == 1) {
            show(m);
            d->mTelopState = 2;
            d->mTelopTimer = 0.0f;
        } else if (d->mTelopMessage != 0) {
            show(d->mTelopMessage);
            d->mTelopState = 1;
            d->mTelopTimer = 0.0f;
        }
        break;
    default: break;
    }
}
