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
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/chance/cQdUnitJpPayObjects.h"
#include "game/hardware/QdResumeRecord.h"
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
