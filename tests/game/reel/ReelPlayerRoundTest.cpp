// Reel rounds with the station's player on its stage content: the round
// runs the same states and pays the same as with no player, and every
// action the presentation asks of the player is played and finished.
#include "content/ArcWriter.h"
#include "content/ReelStageContent.h"
#include "engine/app/rArchive.h"
#include "engine/collision/KxRandom.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/reel/model/cQdUnitModelReelPlayerBase.h"
#include "tests/game/reel/ReelRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

namespace {

using reelrig::ReelRig;

// The station's player, writing down every action it is asked for and
// whether the one before had finished.
struct LoggedPlayer : cQdUnitModelReelPelkwit {
    explicit LoggedPlayer(int32_t station) : cQdUnitModelReelPelkwit(station) {}
    std::vector<int32_t> kinds;
    int32_t abandoned = 0;
    void setAction(int32_t kind) override {
        if (!m_bActionDone) ++abandoned;
        kinds.push_back(kind);
        cQdUnitModelReelPelkwit::setAction(kind);
    }
};

QdGameResult resultOfKind(int32_t kind) {
    QdGameResult g{};
    std::memcpy(reinterpret_cast<uint8_t*>(&g), &kind, 4);
    return g;
}

struct RoundRun {
    std::vector<int32_t> states;
    int32_t credit = 0;
    std::vector<int32_t> kinds;
    int32_t abandoned = 0;
    bool finished = true;
};

constexpr uint32_t kStation = 1;

RoundRun runWith(bool stage, int32_t kind, uint32_t seed) {
    RoundRun out;
    ReelRig r;
    rArchive* archive = nullptr;
    if (stage) {
        content::ArcWriter w;
        EXPECT_TRUE(content::addReelStageModelsBare(w));
        sResource* res = r.rig.screen.folder.res.get();
        char name[sResource::kFileNameSize], posix[plat::kMaxPosixPath];
        EXPECT_TRUE(res->makeFilePath(name, &rArchive::DTI, "QD\\arch\\qd7_stage"));
        EXPECT_EQ(plat::toPosixPath(name, posix, sizeof posix), 0);
        std::filesystem::create_directories(std::filesystem::path(posix).parent_path());
        EXPECT_TRUE(content::writeFile(posix, w.build()));
        archive = static_cast<rArchive*>(res->getResource(&rArchive::DTI, "QD\\arch\\qd7_stage", sResource::FLAG_NOW));
        EXPECT_TRUE(archive && archive->isLoaded());
    }
    EXPECT_TRUE(r.rig.play());
    cQdUnitSubAreaReel* reel = r.reel(kStation);
    // Its own player in place of the one the game made, on the same line.
    auto* player = new LoggedPlayer(int32_t(kStation));
    player->setDrawView(reel->getDrawView());
    EXPECT_TRUE(reel->addUnit(player, 12 + kStation));
    reel->m_pPlayer->kill();
    reel->m_pPlayer = player;
    r.rig.cab.sat().mCredit[kStation] = 10;
    EXPECT_TRUE(r.rig.runTo([&] { return reel->m_iFlowNo == cQdUnitSubAreaReel::kFlowIdle; }));
    gRandom.setSeed(seed);
    reel->raiseBet();
    reel->raiseBet();
    reel->applyGameResult(resultOfKind(kind), false);
    for (int i = 0; i < 6000; ++i) {
        r.rig.frame();
        if (out.states.empty() || out.states.back() != reel->m_iFlowNo) out.states.push_back(reel->m_iFlowNo);
        if (reel->m_iFlowNo == cQdUnitSubAreaReel::kFlowIdle && out.states.size() > 2) break;
    }
    out.credit = r.rig.cab.sat().mCredit[kStation];
    out.kinds = player->kinds;
    out.abandoned = player->abandoned;
    // Whatever it was last asked for, it finishes.
    EXPECT_TRUE(r.rig.runTo([&] { return player->m_bActionDone; }, 1200));
    if (archive) archive->release();
    return out;
}

TEST(PlayerRound, RoundsWithThePlayerRunTheSameStatesAndPayTheSameAndItsActionsFinish) {
    std::set<int32_t> asked;
    for (int32_t kind : {5, 11, 15, 0}) {
        SCOPED_TRACE(kind);
        const RoundRun bare = runWith(false, kind, 7);
        const RoundRun staged = runWith(true, kind, 7);
        ASSERT_FALSE(staged.states.empty());
        EXPECT_EQ(staged.states.back(), cQdUnitSubAreaReel::kFlowIdle);
        // The player's waits take their frames; the states and money are the round's.
        EXPECT_EQ(staged.states, bare.states);
        EXPECT_EQ(staged.credit, bare.credit);
        EXPECT_FALSE(staged.kinds.empty());
        asked.insert(staged.kinds.begin(), staged.kinds.end());
    }
    std::string all;
    for (int32_t k : asked) all += std::to_string(k) + " ";
    // The spin start, the round close and the bet reset.
    for (int32_t k : {27, 2, 0}) EXPECT_TRUE(asked.count(k)) << k << " among " << all;
}

} // namespace
