// What the party and jackpot areas load, as the sample pack writes it: the
// music's request tables with the four streams the two party games start
// and the one of the jackpot lottery, and the sound unit's event banks of
// rows 1 (jump), 2 (shooting) and 3 (jackpot lottery), each found through
// the main system's sound archive by the game's own loaders.
#include "tests/engine/sound/SoundTestSupport.h"

#include "content/ArcWriter.h"
#include "content/SampleBgm.h"
#include "content/SoundWriter.h"
#include "engine/app/rArchive.h"
#include "engine/sound/rSoundRequest.h"
#include "engine/sound/rSoundStreamRequest.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/jackpot/cQdAreaJackpot.h"
#include "game/party/QdPartyArea.h"
#include "game/shell/cHvtSysUtility.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {

using soundtest::ManagerFolder;
namespace sw = nSoundWriter;

struct PartyContent : ManagerFolder {
    cResource* archive = nullptr;
    void SetUp() override {
        ManagerFolder::SetUp();
        // The banks and the party's table in the sound archive, as the pack
        // recipe has them; the sources stay loose files.
        static const std::vector<sw::PackFile> party = nSampleBgm::partyBgmFiles(), jp = nSampleBgm::jpBgmFiles();
        content::ArcWriter arc;
        ASSERT_TRUE(sw::addSoundSampleBanks(arc));
        for (const sw::PackFile& f : sw::soundSamplePack()) putNative(f.path, f.bytes);
        for (const auto& [music, table] : {std::pair{&party, nSampleBgm::kPartyTable}, std::pair{&jp, nSampleBgm::kJpTable}})
            for (const sw::PackFile& f : *music) {
                putNative(f.path, f.bytes);
                if (f.path == std::string(table) + ".stq") {
                    ASSERT_TRUE(arc.add(table, &rSoundStreamRequest::DTI, f.bytes));
                }
            }
        putNative(std::string(sw::kSoundArchive) + ".arc", arc.build());
        archive = mRes->getResource(&rArchive::DTI, sw::kSoundArchive, sResource::FLAG_NOW);
        ASSERT_NE(archive, nullptr);
        ASSERT_TRUE(archive->isLoaded());
    }
    void TearDown() override {
        if (archive) archive->release();
        ManagerFolder::TearDown();
    }
};

// Each area's table holds the streams it starts, unchained, each with the
// four output channels the area raises: the party games' requests 0, 1, 4
// and 5, the jackpot lottery's request 0.
TEST_F(PartyContent, TheMusicTablesHoldTheStreamsTheAreasStartUnchained) {
    const std::pair<const char*, std::vector<int>> tables[] = {{QdPartyArea::kMusic, {0, 1, 4, 5}},
                                                               {cQdAreaJackpot::kMusic, {0}}};
    for (const auto& [path, requests] : tables) {
        SCOPED_TRACE(path);
        auto* t = static_cast<rSoundStreamRequest*>(cHvtSysUtility::loadResource(path, &rSoundStreamRequest::DTI));
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(t->isLoaded());
        EXPECT_EQ(t->getRequestCount(), requests.size());
        for (int no : requests) {
            SCOPED_TRACE(no);
            const rSoundStreamRequest::Request* q = t->findRequest(uint32_t(no));
            ASSERT_NE(q, nullptr);
            EXPECT_EQ(q->kind, uint32_t(rSoundStreamRequest::KIND_PLAY));
            EXPECT_EQ(q->nextRequest, -1);
            ASSERT_NE(q->stream, nullptr);
            EXPECT_EQ(q->stream->getChannels(), 6u);
        }
        t->release();
    }
}

TEST_F(PartyContent, TheEventBanksOfRowsOneToThreeAreFoundForEveryStation) {
    for (uint32_t row : {1u, 2u, 3u}) {
        SCOPED_TRACE(row);
        cQdUnitSound snd;
        snd.loadAreaSeBank(row);
        for (uint32_t s = 0; s < cQdUnitSound::kStations; ++s)
            for (uint32_t i = 0; i < sw::kEventBankCount; ++i) {
                rSoundRequest* bank = snd.mpBank[s][4 + i];
                ASSERT_NE(bank, nullptr) << sw::kEventBanks[i];
                EXPECT_TRUE(bank->isLoaded());
                EXPECT_EQ(bank->getRequestCount(), 32u);
                ASSERT_NE(bank->findRequest(18), nullptr);
                EXPECT_NE(bank->findRequest(18)->package, nullptr);
            }
    }
}

} // namespace
