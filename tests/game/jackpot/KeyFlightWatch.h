// Watches one key of a bonus panel from the outside, frame by frame, as a
// game in progress moves it: where it appears (over the panel), each step
// of its flight against the flight rule worked out here from its start
// (to x -404 or 404 by side, y -80 or -104 by kind; a 162nd of the way as
// acceleration; the scale down by 0.038888887 a move until 18 frames of
// flight, then the target at once), then hidden, and its station's step
// counter one up on the move after it arrives, once.
#pragma once
#include "game/jackpot/bonus/QdJpBonusModel.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelKey.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelPanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

namespace keywatch {

struct KeyFlightWatch {
    const cQdUnitJpBonusModelKey* key = nullptr;
    int32_t station = 0;
    std::function<uint32_t()> steps;   // the station's steps of the key's kind

    enum Phase { WAITING, SHOWN, FLYING, ARRIVED, COUNTED } phase = WAITING;
    vector3 start{}, target{}, pos{}, velocity{}, accel{};
    float time = 0.0f, scale = 1.0f;
    uint32_t stepsBefore = 0;
    int32_t flightMoves = 0, movesAfterCount = 0;

    bool shown() const { return (key->mUnitFlags & cUnit::FLAG_DISP) != 0; }

    // After each frame of the game.
    void observe(cQdUnitJpBonusModelPanel* panel) {
        if (!key) return;
        switch (phase) {
        case WAITING:
            if (!shown()) {
                stepsBefore = steps();
                return;
            }
            // The key comes up 12 below and 32 in front of the panel's face.
            start = key->mPos;
            if (panel) {
                const vector3 face = nQdJpBonus::jointWorld(panel, 1);
                EXPECT_NEAR(start.x, face.x, 0.01f);
                EXPECT_NEAR(start.y, face.y - 12.0f, 0.01f);
                EXPECT_NEAR(start.z, face.z + 32.0f, 0.01f);
            }
            target = {station == 1 || station == 3 ? 404.0f : -404.0f, key->mKind == 0 ? -80.0f : -104.0f,
                      start.z - 32.0f, 0.0f};
            accel = {(target.x - start.x) / 162.0f, (target.y - start.y) / 162.0f, 0.0f, 0.0f};
            pos = start;
            phase = SHOWN;
            return;
        case SHOWN:
        case FLYING: {
            const float now = key->mAction == 4 ? key->mFlightTime : 0.0f;
            if (now == time) {
                EXPECT_TRUE(shown()) << "hidden before its flight ended";
                EXPECT_EQ(key->mPos.x, pos.x);
                EXPECT_EQ(key->mPos.y, pos.y);
                return;
            }
            phase = FLYING;
            const float d = now - time;
            time = now;
            ++flightMoves;
            if (time < 18.0f) {
                velocity.x += accel.x * d;
                velocity.y += accel.y * d;
                pos.x += velocity.x;
                pos.y += velocity.y;
                scale -= 0.038888887f;
                EXPECT_NEAR(key->mScale.x, scale, 1e-5f) << "flight move " << flightMoves;
                EXPECT_NEAR(key->mScale.y, scale, 1e-5f) << "flight move " << flightMoves;
            } else {
                pos = target;
                phase = ARRIVED;
            }
            const float tolerance = 1e-3f * (1.0f + std::fabs(target.x - start.x));
            EXPECT_NEAR(key->mPos.x, pos.x, tolerance) << "flight move " << flightMoves;
            EXPECT_NEAR(key->mPos.y, pos.y, tolerance) << "flight move " << flightMoves;
            EXPECT_NEAR(key->mPos.z, phase == ARRIVED ? target.z : start.z, 1e-3f) << "flight move " << flightMoves;
            EXPECT_TRUE(shown()) << "flight move " << flightMoves;
            EXPECT_EQ(steps(), stepsBefore) << "a step before the key arrived, flight move " << flightMoves;
            return;
        }
        case ARRIVED:
            EXPECT_FALSE(shown()) << "still shown the move after it arrived";
            EXPECT_EQ(steps(), stepsBefore + 1) << "the step the move after the key arrived";
            phase = COUNTED;
            return;
        case COUNTED:
            ++movesAfterCount;
            EXPECT_FALSE(shown());
            EXPECT_EQ(steps(), stepsBefore + 1) << movesAfterCount << " moves after the key's step";
            return;
        }
    }
};

} // namespace keywatch
