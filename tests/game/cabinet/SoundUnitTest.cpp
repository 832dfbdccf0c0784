// The game sound unit against the sound system's queues: effect volumes,
// pans and owners, the stops, and the music layers' start, stop and accent
// rules.
#include "CabinetRig.h"

#include <cmath>

namespace {

struct Sound : testing::Test {
    cabrig::Cabinet cab{false};
    cQdUnitSound& snd() { return *cab.sys->mpSound; }
    void SetUp() override {
        // The first frame lets the units start. What they queued is taken away here, so each test
        // sees just the commands it caused itself.
        cab.frame();
        cab.takeSe();
        SoundQueueAccess::takeStream(cab.sound);
        // Layer j gets request number 100 + j, which lets a queued command be traced back to its
        // layer: 103 belongs to layer 3.
        for (uint32_t j = 0; j < 8; ++j) snd().mLayerRequest[j] = 100 + j;
    }
    uint32_t state(uint32_t s, uint32_t j) { return snd().mLayerState[s][j]; }
    // Steps the sound unit alone, without a cabinet frame, so one call is exactly one step of the
    // fades.
    void moves(int n) {
        for (int i = 0; i < n; ++i) snd().move();
    }
};

TEST_F(Sound, EffectsPlayAtTheStationsDirectionAndVolume) {
    // The expected volume is a setting divided by 16. Bank 3 number 5 takes the error setting, 4 /
    // 16 = 0.25, and keeps it in jackpot mode, where 8 / 16 = 0.5 although the jackpot setting is
    // 0. Other effects take the jackpot setting while that mode is on, as in the fifth row with 8
    // / 16 = 0.5. The pan depends on the station alone: 32, 96, 224 and 160 for stations 0 to 3.
    struct Case {
        uint32_t station, bank;
        int32_t no;
        uint32_t se, seJp, error, jackpot;
        int32_t pan;
        float volume;
    } cases[] = {
        {0, 0, 1, 16, 16, 16, 0, 32, 1.0f},    {1, 2, 4, 0, 16, 16, 0, 96, 0.0f},
        {2, 3, 5, 16, 16, 4, 0, 224, 0.25f},   {3, 3, 5, 16, 0, 8, 1, 160, 0.5f},   // the error voice keeps its own
        {3, 1, 2, 16, 8, 16, 1, 160, 0.5f},    {0, 0, 0, 40, 16, 16, 0, 32, 1.0f},  // above 16 plays as 16
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.station << "/" << c.bank << "/" << c.no);
        snd().mVolumeSe = c.se;
        snd().mVolumeSeJp = c.seJp;
        snd().mVolumeError = c.error;
        snd().mJackpotMode = c.jackpot;
        snd().playStationSe(c.station, c.bank, c.no);
        const auto q = cab.takeSe();
        // One effect queues three commands in this order: the start, then its pan (kind 10), then
        // its volume (kind 3).
        ASSERT_EQ(q.size(), 3u);
        EXPECT_EQ(q[0].mMode, sSound::MODE_START);
        EXPECT_EQ(q[0].mOwner, int32_t(c.station));
        EXPECT_EQ(q[0].mRequestNo, c.no);
        EXPECT_EQ(q[0].mpResource, nullptr);   // empty slots in tests
        EXPECT_EQ(q[1].mMode, sSound::MODE_PARAM);
        EXPECT_EQ(q[1].mKind, 10);
        EXPECT_EQ(q[1].mValue.i[0], c.pan);
        EXPECT_EQ(q[1].mFollowChain, 1);
        EXPECT_EQ(q[2].mMode, sSound::MODE_PARAM);
        EXPECT_EQ(q[2].mKind, 3);
        EXPECT_FLOAT_EQ(q[2].mValue.f[0], c.volume);
        EXPECT_EQ(q[2].mFollowChain, 1);
    }
    snd().mJackpotMode = 0;
    snd().playStationSe(4, 0, 1);   // a station outside the cabinet plays nothing
    snd().playStationSe(0, 20, 1);
    EXPECT_TRUE(cab.takeSe().empty());
}

TEST_F(Sound, StopAllLeavesTheSystemSoundsAndStopsEveryStream) {
    // These tables live on the stack while the cabinet outlives the test body, so their slots have
    // to be emptied again at the end.
    rSoundRequest banks[2];
    snd().mpBank[2][0] = &banks[0];
    snd().mpBank[2][5] = &banks[1];
    snd().stopAllSe();
    const auto q = cab.takeSe();
    // Bank 0 gets no stop command, bank 5 gets one. Request -1 and owner -1 go with it instead of
    // a single number or station.
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].mMode, sSound::MODE_STOP);
    EXPECT_EQ(q[0].mKind, 0);
    EXPECT_EQ(q[0].mpResource, &banks[1]);
    EXPECT_EQ(q[0].mRequestNo, -1);
    EXPECT_EQ(q[0].mOwner, -1);
    // The streams stop at once, not through their queue.
    EXPECT_TRUE(SoundQueueAccess::takeStream(cab.sound).empty());
    snd().mpBank[2][0] = snd().mpBank[2][5] = nullptr;
}

TEST_F(Sound, MusicVolumesFadesAndTheDemoVolume) {
    snd().mVolumeBgm = 16;
    snd().mBgmUpdate = true;
    snd().move();
    EXPECT_FALSE(snd().mBgmUpdate);
    EXPECT_FLOAT_EQ(cQdUnitSound::bgmGain(16), 2.0f);
    EXPECT_FLOAT_EQ(cQdUnitSound::seGain(16), 1.0f);
    EXPECT_FLOAT_EQ(cab.sound.getMasterVolume(sSound::MV_BGM), sSound::kMaxVolume);   // the master's own bound
    snd().mJackpotMode = 1;
    // The fade heads for 4 / 8 = 0.5, because jackpot mode makes the jackpot music setting the
    // target.
    snd().mVolumeBgmJp = 4;
    snd().mBgmFadeMode = 1;
    snd().mBgmFadeLevel = 0;
    // The fade takes about 150 steps: it still runs after 149 and has ended after 151. The step
    // between is left open.
    moves(149);
    EXPECT_EQ(snd().mBgmFadeMode, 1u);
    moves(2);
    EXPECT_EQ(snd().mBgmFadeMode, 0u);
    EXPECT_FLOAT_EQ(cab.sound.getMasterVolume(sSound::MV_BGM), 0.5f);   // toward BGM JP
    snd().mJackpotMode = 0;
    snd().mVolumeDemo = 4;
    snd().applyDemoVolume(true);
    EXPECT_FLOAT_EQ(cab.sound.getMasterVolume(sSound::MV_TOTAL), 0.5f);
    snd().applyDemoVolume(false);
    EXPECT_FLOAT_EQ(cab.sound.getMasterVolume(sSound::MV_TOTAL), 1.0f);
    EXPECT_EQ(cab.sound.getStreamVoiceNum(), 8u);
}

TEST_F(Sound, ALayerDemandedByOneStationStartsOnAllAndStopsWhenNoneDemandsIt) {
    // One station's demand is enough: the loop below expects the layer to fade in on all four.
    snd().mLayerDemand[1][0] = 1;
    snd().move();
    for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(state(s, 0), cQdUnitSound::LAYER_FADE_IN) << s;
    // The starting step leaves the level at 0 and each later one adds 1, so 30 more steps reach
    // 30, where the layer counts as on.
    moves(30);
    for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(state(s, 0), cQdUnitSound::LAYER_ON) << s;
    EXPECT_FLOAT_EQ(snd().mLayerLevel[3][0], 30.0f);
    // Layer 2 starts and fades layer 0 out on every station.
    snd().mLayerDemand[2][2] = 1;
    snd().move();
    for (uint32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(state(s, 2), cQdUnitSound::LAYER_FADE_IN) << s;
        EXPECT_EQ(state(s, 0), cQdUnitSound::LAYER_FADE_OUT) << s;
    }
    moves(31);
    // Layer 2 stops once on everywhere and undemanded: layer 0 follows
    // because station 1 still demands it.
    snd().mLayerDemand[2][2] = 0;
    // A single step does both: it fades layer 2 out and, as nothing holds layer 0 back any more,
    // starts that one again.
    snd().move();
    for (uint32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(state(s, 2), cQdUnitSound::LAYER_FADE_OUT) << s;
        EXPECT_EQ(state(s, 0), cQdUnitSound::LAYER_FADE_IN) << s;
    }
    snd().move();
    EXPECT_EQ(state(0, 2), cQdUnitSound::LAYER_OFF);   // silent after one frame
}

TEST_F(Sound, StartRulesAsATable) {
    // Bit j of fadesOut stands for layer j. 0x83 is binary 10000011, so starting layer 2 fades out
    // layers 0, 1 and 7; 0xCF names 0 to 3, 6 and 7. The bits of layers 1 and 3 are not compared
    // below.
    struct Case {
        uint32_t demanded;
        int32_t activeBlocker;   // a layer already on at station 0, -1 none
        bool starts;
        uint8_t fadesOut;        // of layers on at station 3 before
    } cases[] = {
        {0, -1, true, 0},   {0, 1, false, 0},    {2, -1, true, 0x83}, {2, 4, false, 0},
        {4, 6, true, 0xCF}, {6, -1, true, 0x8F}, {6, 5, false, 0},    {7, -1, true, 0x03}, {7, 2, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "layer " << c.demanded << " blocker " << c.activeBlocker);
        snd().resetLayers();
        for (uint32_t j = 0; j < 8; ++j) snd().mLayerRequest[j] = 100 + j;
        // Station 3 has every other layer on and so shows which ones a start fades out. Rows
        // without a blocker still start, so these layers don't hold the start back.
        for (uint32_t j = 0; j < 8; ++j)
            if (j != c.demanded) snd().mLayerState[3][j] = cQdUnitSound::LAYER_ON, snd().mLayerLevel[3][j] = 30;
        if (c.activeBlocker >= 0) snd().mLayerState[0][c.activeBlocker] = cQdUnitSound::LAYER_ON;
        // Every station but 3 must still be able to start it: station 0 asks.
        snd().mLayerDemand[0][c.demanded] = 1;
        snd().move();
        // Read at station 1, which had no layer on before: a blocker at station 0 alone keeps the
        // layer from starting here too.
        EXPECT_EQ(state(1, c.demanded) == cQdUnitSound::LAYER_FADE_IN, c.starts);
        for (uint32_t j = 0; j < 8; ++j) {
            if (j == c.demanded) continue;
            const bool fading = state(3, j) == cQdUnitSound::LAYER_FADE_OUT;
            // Layers 1 and 3 at station 3 also follow the accent rule (counter 0).
            if (j == 1 || j == 3) continue;
            EXPECT_EQ(fading, c.starts && (c.fadesOut >> j & 1)) << "layer " << j;
        }
    }
}

TEST_F(Sound, AccentsSwapTheVariantLayersPerStation) {
    snd().mLayerDemand[0][0] = 1;
    // One step to start, 30 to reach full level and one to spare.
    moves(32);
    ASSERT_EQ(state(2, 0), cQdUnitSound::LAYER_ON);
    snd().raiseStationLevel(2);
    snd().move();
    EXPECT_EQ(state(2, 1), cQdUnitSound::LAYER_FADE_IN);
    EXPECT_EQ(state(2, 0), cQdUnitSound::LAYER_FADE_OUT);
    EXPECT_EQ(state(1, 0), cQdUnitSound::LAYER_ON);   // others keep theirs
    moves(31);
    snd().lowerStationLevel(2);
    snd().move();
    EXPECT_EQ(state(2, 1), cQdUnitSound::LAYER_FADE_OUT);
    EXPECT_EQ(state(2, 0), cQdUnitSound::LAYER_FADE_IN);
    // The accent stays within 0 to 4: six raises from 0 stop at 4, and six lowers stop at 0.
    for (int i = 0; i < 6; ++i) snd().raiseStationLevel(1);
    EXPECT_EQ(snd().mAccent[1], 4);
    for (int i = 0; i < 6; ++i) snd().lowerStationLevel(1);
    EXPECT_EQ(snd().mAccent[1], 0);
    // A cut silences the variant at once, only while no accent is asked.
    snd().mLayerState[0][3] = cQdUnitSound::LAYER_ON;
    // With an accent asked for, the cut has to leave layer 3 on; the same call with the accent at
    // 0 switches it off.
    snd().mAccent[0] = 1;
    snd().cutStationAccent(0);
    EXPECT_EQ(state(0, 3), cQdUnitSound::LAYER_ON);
    snd().mAccent[0] = 0;
    // Emptied just before the second cut, so the one command found afterwards must come from it.
    SoundQueueAccess::takeStream(cab.sound);
    snd().cutStationAccent(0);
    EXPECT_EQ(state(0, 3), cQdUnitSound::LAYER_OFF);
    const auto q = SoundQueueAccess::takeStream(cab.sound);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].mMode, sSound::MODE_PARAM);
    EXPECT_EQ(q[0].mKind, 23);
    EXPECT_EQ(q[0].mRequestNo, 103);
    EXPECT_EQ(q[0].mValue.i[0], 0);   // station 0's channel
    EXPECT_EQ(q[0].mValue.f[1], 0.0f);
}

TEST_F(Sound, LayerLevelsReachTheStationsChannels) {
    snd().mLayerDemand[3][0] = 1;
    // Emptied before both steps. The four commands found later, one for each station, therefore
    // cover the start as well, which sends no level of its own.
    SoundQueueAccess::takeStream(cab.sound);
    snd().move();   // started at level 0
    snd().move();   // level 1 everywhere
    const auto q = SoundQueueAccess::takeStream(cab.sound);
    ASSERT_EQ(q.size(), 4u);
    // Stations 0 to 3 speak through channels 0, 1, 4 and 5; channels 2 and 3 get no layer level.
    // Level 1 of 30 goes out as 1 / 30.
    const int32_t channels[4] = {0, 1, 4, 5};
    for (uint32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(q[s].mValue.i[0], channels[s]);
        EXPECT_EQ(q[s].mRequestNo, 100);
        EXPECT_FLOAT_EQ(q[s].mValue.f[1], 1.0f / 30.0f);
    }
}

} // namespace
