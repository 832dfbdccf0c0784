// What the chance games' rigs share: the device their models load into,
// the cabinet's collision system, the pack's files in the screen's folder,
// and the records a reel's hand-over leaves for a station's game.
#pragma once
#include "content/PartyJumpContent.h"
#include "engine/collision/sCollision.h"
#include "engine/model/rMotionList.h"
#include "engine/render/sRender.h"
#include "engine/scene/rMaterial.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/chance/cQdUnitJpPayObjects.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/shell/cQdSysSystem.h"
#include "platform/gfx/TestAdapter.h"
#include "tests/game/shell/MainAreaRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace chancerig {

// Models load into the device's buffers.
struct Device {
    std::unique_ptr<sRender> render = [] {
        plat::gfx::resetAdapter();
        return std::make_unique<sRender>(0x103, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE, 0x23E);
    }();
    std::unique_ptr<sCamera> cameras{new sCamera};
};

// The cabinet's collision system; the rig clears cab.collision when it goes.
inline std::unique_ptr<sCollision> attachCollision(cabrig::Cabinet& cab) {
    std::unique_ptr<sCollision> c{new sCollision};
    cab.collision = c.get();
    return c;
}

// A screen drawer for the rig's system while it lives: the games hand it
// the stations' cameras. It ends the areas before it goes.
struct ScreenDrawOn {
    mainrig::MainRig& rig;
    sCamera& cameras;
    std::unique_ptr<cQdUnitScreenDraw> draw{new cQdUnitScreenDraw};
    ScreenDrawOn(mainrig::MainRig& r, sCamera& c) : rig(r), cameras(c) { rig.cab.sys->mpScreenDraw = draw.get(); }
    ~ScreenDrawOn() {
        rig.areas->reset();
        rig.cab.units.update();
        rig.cab.sys->mpScreenDraw = nullptr;
        for (int32_t s = 0; s < 4; ++s) cameras.setViewportCamera(2 + s, nullptr);
    }
    ScreenDrawOn(const ScreenDrawOn&) = delete;
    ScreenDrawOn& operator=(const ScreenDrawOn&) = delete;
};

// A world point (x, y) on the station's screen of 960 x 540 through the
// orthographic camera the station shows (looking down -z: its view height
// spans the screen's 540 rows); false without one.
inline bool stationScreenPoint(int32_t station, float x, float y, float* sx, float* sy) {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    cQdUnitScreenDraw* d = sys ? sys->mpScreenDraw : nullptr;
    const auto* cam = d ? kxCast<uOrthoCamera>(d->getStationCamera(uint32_t(station))) : nullptr;
    if (!cam || !(cam->mViewHeight > 0.0f)) return false;
    const float pixels = 540.0f * cam->mScale / cam->mViewHeight;
    *sx = 480.0f + (x - cam->mTargetPos.x) * pixels;
    *sy = 270.0f - (y - cam->mTargetPos.y) * pixels;
    return true;
}

// A pack's files with the station's character, its model and motions.
inline std::vector<content::PartyResource> withCharacter(std::vector<content::PartyResource> v, uint32_t station) {
    using namespace content::partyjump;
    const QdStationCharacter& c = stationCharacter(int32_t(station));
    addModel(v, c.model, playerModel(int32_t(station), 0));
    v.push_back({c.motions, &rMotionList::DTI, playerMotionList()});
    return v;
}

// The pack's files but its materials, each added once.
inline void addFiles(mainrig::MainRig& rig, const std::vector<content::PartyResource>& files) {
    for (const content::PartyResource& r : files)
        if (r.type != &rMaterial::DTI) {
            EXPECT_TRUE(rig.screen.folder.add(r.path, const_cast<KxDTI*>(r.type), r.bytes)) << r.path;
        }
}

inline QdGameLogData* statsLog(cabrig::Cabinet& cab, uint32_t station) {
    cQdUnitSatelliteManager& m = cab.mgr(station);
    return m.mStatistics ? m.mStatistics->log() : nullptr;
}

// The records a reel's hand-over leaves: a main area under way (a fresh one
// would set every station to its reel), every station on its reel, and the
// station's reel block pushed beneath a fresh block of the game's code. The
// station's block is returned for a stored state to go into.
inline uint8_t* handOver(uint32_t station, uint32_t code) {
    uint8_t* resume = gameResumeRecord();
    setAreaRecordCode(resume, 1);
    uint8_t* r = currentAreaRecord(resume);
    r[qdresume::kAreaCreated] = 1;
    for (uint32_t s = 0; s < 4; ++s) {
        uint8_t* b = stationBlock(r, s);
        std::memset(b, 0, kStationBlockSize);
        const uint32_t reel = 1;
        std::memcpy(b + qdresume::kBlockCode, &reel, 4);
    }
    pushStationBlock(station, r);
    uint8_t* b = stationBlock(r, station);
    std::memset(b, 0, kStationBlockSize);
    std::memcpy(b + qdresume::kBlockCode, &code, 4);
    return b;
}

// The state part of the station's block as stored.
inline const uint8_t* storedState(uint32_t station) {
    uint8_t* r = currentAreaRecord(gameResumeRecord());
    return stationBlock(r, station) + qdresume::kBlockState;
}

} // namespace chancerig
