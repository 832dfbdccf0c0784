// The happy show's cues frame by frame against happy_cues_golden.py: on
// which frame each firework goes up, of which kind, at which place and
// after which wait, with the area's writes of the state between frames;
// and on which moves the banner steps through its states and says done.
#include "engine/collision/KxRandom.h"
#include "engine/model/rMotionList.h"
#include "game/jackpot/happy/cQdModelJpHappyPlayer.h"
#include "game/jackpot/happy/cQdUnitJpHappyFireworks.h"
#include "game/jackpot/happy/cQdUnitJpHappyGetJp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace jpcast {   // JpBonusCastTest.cpp's model rig
// The default for looping belongs to the definition in the other test file, so calls from here
// pass both lists. A frame count of 0 leaves that motion number empty.
rMotionList* motionList(const std::vector<uint32_t>& frames, const std::vector<uint32_t>& looping);
// Releases the caller's reference to the list, so each list can be given to one model only.
void giveModel(uModel& u, rMotionList* list);
void takeModel(uModel& u);
} // namespace jpcast

namespace happycues {

struct FireLaunch {
    int32_t frame, kind, x, y, wait;
};
struct FireWrite {
    int32_t frame;
    // Written before the move of its frame, so that same move already sees it.
    uint32_t state;
};
struct FireCase {
    const char* name;
    uint32_t seed[4];
    float delta;
    int32_t frames;
    // Only the first writeCount entries are read.
    FireWrite writes[3];
    int32_t writeCount;
    const FireLaunch* launches;
    int32_t launchCount;
    uint32_t end[4];
};
#include "tests/game/jackpot/happy_cues_golden.inc"

struct SavedRandom {
    // Copied on construction and put back by the destructor, so the shared generator is restored
    // even when an ASSERT leaves the test early.
    KxRandom saved = gRandom;
    ~SavedRandom() { gRandom = saved; }
};

TEST(HappyCues, EachFireworkGoesUpOnItsFrameWithItsKindPlaceAndWait) {
    SavedRandom keep;
    for (const FireCase& c : kFireCases) {
        SCOPED_TRACE(c.name);
        // Seeded before the unit is built, so draws made during construction count towards the end
        // state too.
        gRandom.x = c.seed[0];
        gRandom.y = c.seed[1];
        gRandom.z = c.seed[2];
        gRandom.w = c.seed[3];
        cQdUnitJpHappyFireworks fw;
        int32_t seen = 0;
        for (int32_t frame = 1; frame <= c.frames; ++frame) {
            for (int32_t i = 0; i < c.writeCount; ++i)
                if (c.writes[i].frame == frame) fw.mState = c.writes[i].state;
            const uint32_t launched = fw.mLaunched;
            // Taken before the move: a launch is checked against the place the index named
            // beforehand, as the move itself may change the index.
            const int16_t at = fw.mPosIndex;
            fw.mDeltaTime = c.delta;
            fw.move();
            if (fw.mLaunched == launched) continue;
            // One launch a move at most. Two at once would leave only the last kind and wait to
            // compare.
            ASSERT_EQ(fw.mLaunched, launched + 1);
            // Stops the test before the table is read past its end. Too few launches show up in
            // the count after the loop.
            ASSERT_LT(seen, c.launchCount) << "an extra launch on frame " << frame;
            const FireLaunch& want = c.launches[seen++];
            EXPECT_EQ(frame, want.frame) << "launch " << seen;
            EXPECT_EQ(fw.mLastKind, want.kind) << "launch " << seen;
            // The index is signed, so both ends are checked before it is used on the places.
            ASSERT_GE(at, 0);
            ASSERT_LT(at, 20);
            // The table holds whole numbers and the compare is exact, so a place off by a fraction
            // fails.
            EXPECT_EQ(cQdUnitJpHappyFireworks::kPlaces[at][0], float(want.x)) << "launch " << seen;
            EXPECT_EQ(cQdUnitJpHappyFireworks::kPlaces[at][1], float(want.y)) << "launch " << seen;
            EXPECT_EQ(cQdUnitJpHappyFireworks::kPlaces[at][2], 0.0f);
            EXPECT_EQ(fw.mWait, float(want.wait)) << "launch " << seen;
        }
        EXPECT_EQ(seen, c.launchCount);
        // Nothing else drew from the shared generator.
        EXPECT_EQ(gRandom.x, c.end[0]);
        EXPECT_EQ(gRandom.y, c.end[1]);
        EXPECT_EQ(gRandom.z, c.end[2]);
        EXPECT_EQ(gRandom.w, c.end[3]);
    }
}

// Without its windows (no area to hold them) the banner takes one state a
// move and is done on the fourth, for every station and kind.
TEST(HappyCues, TheBannerWithoutWindowsStepsOneStateAMove) {
    for (int32_t station = 0; station < 4; ++station)
        for (uint32_t kind : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "station " << station << " kind " << kind);
            cQdUnitJpHappyGetJp g(station, kind);
            g.start();
            EXPECT_EQ(g.mBannerGui, nullptr);
            for (int32_t n = 0; n < 5; ++n) {
                g.move();
                EXPECT_EQ(g.mState, 0u);   // idle until the area writes 1
            }
            g.mState = 1;
            // n counts moves from 1 after the write, so entry 0 is the state the first move
            // leaves. With kBannerDoneAfter at 4, moves 1 to 3 must not be done and every later
            // one must be.
            for (int32_t n = 1; n <= int32_t(std::size(kBannerStates)); ++n) {
                g.move();
                EXPECT_EQ(g.mState, kBannerStates[n - 1]) << "move " << n;
                EXPECT_EQ(g.mDone != 0, n >= kBannerDoneAfter) << "move " << n;
            }
        }
}

// ---- the characters' motion changes ----

struct PlayerMotionLength {
    uint32_t motion, frames, looping;
};
struct PlayerPlay {
    int32_t frame;
    uint32_t motion;
};
struct PlayerCase {
    const char* name;
    uint32_t seed[4];
    // modeAt is the frame whose move first sees the mode; a value outside 1 to frames means it is
    // never written.
    int32_t character, modeAt;
    uint32_t mode;
    int32_t frames;
    const PlayerPlay* plays;
    int32_t playCount;
    uint32_t end[4];
};
#include "tests/game/jackpot/happy_player_golden.inc"

// Notes every motion the character asks for, with the move that asked.
struct NotedPlayer : cQdModelJpHappyPlayer {
    using cQdModelJpHappyPlayer::cQdModelJpHappyPlayer;
    std::vector<PlayerPlay> plays;
    // Stays 0 until the first move, which marks requests made during setup.
    int32_t frame = 0;
    bool setMotion(uint32_t layer, uint32_t motionNo, float interFrames, float startFrame, float speed,
                   uint32_t attr) override {
        // Noted before the base class handles the request, so one it turns down is listed as well.
        // Other layers are passed on without a note.
        if (layer == 0) plays.push_back({frame, motionNo});
        return cQdModelJpHappyPlayer::setMotion(layer, motionNo, interFrames, startFrame, speed, attr);
    }
};

TEST(HappyCues, EachCharacterChangesMotionOnItsFrame) {
    SavedRandom keep;
    // Slots 0 to 114, empty unless the table fills them; motion numbers in the table must stay
    // below 115.
    std::vector<uint32_t> frames(115, 0);
    std::vector<uint32_t> looping;
    for (const PlayerMotionLength& m : kPlayerMotions) {
        frames[m.motion] = m.frames;
        if (m.looping) looping.push_back(m.motion);
    }
    for (const PlayerCase& c : kPlayerCases) {
        SCOPED_TRACE(c.name);
        gRandom.x = c.seed[0];
        gRandom.y = c.seed[1];
        gRandom.z = c.seed[2];
        gRandom.w = c.seed[3];
        // Mode 5 is also told to the constructor, ahead of the write at modeAt.
        NotedPlayer p(2, c.character, c.mode == 5);
        jpcast::giveModel(p, jpcast::motionList(frames, looping));
        p.playMotion(p.mStartMotion, 10.0f, 0.0f, 1.0f, 0);
        // The loop counts in the player's own member so that setMotion can stamp each request with
        // the current move.
        for (p.frame = 1; p.frame <= c.frames; ++p.frame) {
            if (p.frame == c.modeAt) p.mMode = c.mode;
            p.mDeltaTime = 1.0f;
            p.move();
        }
        // The shared part is compared first, so a run with a play too many or too few still shows
        // where it parts from the table. The sizes are checked afterwards.
        const size_t common = std::min(p.plays.size(), size_t(c.playCount));
        for (size_t i = 0; i < common; ++i) {
            EXPECT_EQ(p.plays[i].frame, c.plays[i].frame) << "play " << i;
            EXPECT_EQ(p.plays[i].motion, c.plays[i].motion) << "play " << i;
        }
        EXPECT_EQ(p.plays.size(), size_t(c.playCount));
        EXPECT_EQ(gRandom.x, c.end[0]);
        EXPECT_EQ(gRandom.w, c.end[3]);
        jpcast::takeModel(p);
    }
}

} // namespace happycues
