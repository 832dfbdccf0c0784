// Shared by the area and sub-area tests: a unit and an area manager, the
// game system with a backup image holding the resume record, and the five
// screens' wipe managers stood in by managers whose wipes cover and
// uncover in a few frames.
#pragma once
#include "engine/app/sArea.h"
#include "engine/app/sUnit.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/shell/QdScreenWipes.h"
#include "game/shell/cHvtUnitWipeBase.h"
#include "game/shell/cQdSysSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace arearig {

class RigWipe : public cHvtUnitWipeBase {
    KX_DECLARE_CLASS(RigWipe, cHvtUnitWipeBase)
public:
    static constexpr int kFrames = 3;
    bool isReady() override { return true; }
    bool startOpening() override {
        mLeft = kFrames;
        return true;
    }
    bool startClosing() override {
        mLeft = kFrames;
        return true;
    }
    void hideNow() override {}
    void move() override {
        if ((mWipeState == WIPE_CLOSING || mWipeState == WIPE_OPENING) && --mLeft == 0)
            mWipeState = mWipeState == WIPE_CLOSING ? WIPE_COVERED : WIPE_OPEN;
    }
    int mLeft = 0;
};

class RigWipeManager : public cHvtUnitWipeManagerBase {
    KX_DECLARE_CLASS(RigWipeManager, cHvtUnitWipeManagerBase)
public:
    RigWipeManager() { mUnitFlags |= FLAG_FIX; }
    bool startWipe() override {
        if (mpWipe) return false;
        auto* w = new RigWipe;
        IUnit()->addUnit(kWipeLine, w, nullptr);
        mpWipe = w;
        mManagerState = MANAGER_CLOSE_REQUESTED;
        ++mStarted;
        mStartedWith.push_back({mOpen, mClose});
        return true;
    }
    uint32_t mOpen = 0, mClose = 0;
    int mStarted = 0;
    std::vector<std::pair<uint32_t, uint32_t>> mStartedWith;
};

// Screen -1 is the centre, 0-3 the stations.
struct RigWipes : QdScreenWipes {
    RigWipeManager* mManager[5] = {};
    bool mMissing[5] = {};
    cHvtUnitWipeManagerBase* getManager(int32_t screen) override {
        const uint32_t i = uint32_t(screen + 1);
        return i < 5 && !mMissing[i] ? mManager[i] : nullptr;
    }
    void setPatterns(int32_t screen, uint32_t open, uint32_t close) override {
        const uint32_t i = uint32_t(screen + 1);
        if (i >= 5 || !mManager[i]) return;
        mManager[i]->mOpen = open;
        mManager[i]->mClose = close;
    }
    RigWipeManager* at(int32_t screen) { return mManager[screen + 1]; }
};

// The five wipe managers on the unit manager, standing in for the screens'.
inline void makeWipes(sUnit& units, RigWipes& wipes) {
    for (auto*& m : wipes.mManager) {
        m = new RigWipeManager;
        units.addUnit(4, m, nullptr);
    }
    QdScreenWipes::setForTest(&wipes);
    units.update();   // the managers start
}

// Covers a screen at once, as a finished close leaves it.
inline void coverScreen(sUnit& units, RigWipes& wipes, int32_t screen) {
    RigWipeManager* m = wipes.at(screen);
    ASSERT_TRUE(m->startWipe());
    for (int i = 0; i < 20 && m->mManagerState != cHvtUnitWipeManagerBase::MANAGER_COVERED; ++i) units.update();
    ASSERT_EQ(m->mManagerState, uint32_t(cHvtUnitWipeManagerBase::MANAGER_COVERED));
}

struct Rig {
    sUnit units{32, 32};
    std::unique_ptr<sArea> areas{new sArea};
    std::unique_ptr<cQdSysSystem> sys{new cQdSysSystem};
    RigWipes wipes;

    Rig() {
        sys->mpBackup = new cQdUnitBackup;
        cQdUnitBackup::resetImage(sys->mpBackup->mpImage);
        makeWipes(units, wipes);
    }
    ~Rig() {
        QdScreenWipes::setForTest(nullptr);
        areas.reset();
        sys.reset();
        units.reset();
    }
    void cover(int32_t screen) { coverScreen(units, wipes, screen); }
    void coverAll() {
        for (int32_t s = -1; s < 4; ++s) cover(s);
    }
    static uint8_t* resume() { return gameResumeRecord(); }
    static uint8_t* record() { return currentAreaRecord(gameResumeRecord()); }
};

// The labels a state machine went through, each once per change.
struct LabelLog {
    std::vector<std::string> seen;
    void note(const char* label) {
        if (seen.empty() || seen.back() != label) seen.emplace_back(label);
    }
};

} // namespace arearig
