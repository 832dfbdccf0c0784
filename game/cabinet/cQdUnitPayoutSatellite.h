// The game result decision of one station: from the bet, the station's
// payout rate, the pools and weighted draws of the game's generator it
// decides a whole game before any presentation starts and writes it into
// the station's persisted result record. It also keeps the station's
// payout show, the JP lottery draws and the pool operations of the games.
#pragma once
#include "engine/app/cUnit.h"
#include "game/hardware/QdBackupImage.h"

#include <cstdint>

struct QdPayoutShow {
    uint32_t kind = 15;
    uint8_t flag = 0;
    uint8_t row = 0;
    uint8_t column = 0;
    uint8_t spare = 0;
};
static_assert(sizeof(QdPayoutShow) == 8);

// The decision's tables (QdPayoutTables.cpp).
namespace qdpayout {
extern const float kBetShare[5][3];          // j, t, o by bet 1-5
extern const float kCentreShare[5][6];       // by bet 1-5, JP level 0-5
extern const float kRate[91];                // P = 60-150
extern const uint32_t kKindRows[10][15];
extern const uint32_t kSymbolRows[10][13];
extern const uint32_t kKind3Rows[10][10];
extern const uint32_t kKind4Rows[10][14];
extern const uint32_t kKind14Rows[10][2];
extern const uint32_t kLosePresentation[11];
extern const uint32_t kPresentationValueRows[52][33];
extern const uint32_t kHoldIndexRows[52][37];
extern const uint8_t kHoldCount[38];
extern const float kRefund[2][16];
extern const uint32_t kForcedKind[4];
extern const uint32_t kForcedLengthWeights[5];
extern const uint16_t kForcedLengths[5];
extern const float kBoostLength[4];
extern const float kBoostStrength[4];
extern const float kJpCaps[5];
// A JP's meter after a win (or an operator's reset) by its initial code.
extern const float kJpRestart[6];
// Stored setting bytes outside their tables read as these codes: the JP
// initial code of kind 0 and 1, the JP cap code.
inline constexpr int32_t kJpLevelReset[2] = {1, 0};
inline constexpr int32_t kJpCapReset = 1;
extern const uint32_t kPayoutShowLong[15];
extern const uint32_t kPayoutShowShort[15];
extern const uint32_t kJpResult[2][4];
extern const uint32_t kJpAction[4][12];
extern const uint32_t kJpActionResult2Kind1[12];
extern const uint32_t kJpBonus[7];

// One weighted draw: the first index whose running sum exceeds r, else n.
uint32_t pick(const uint32_t* weights, uint32_t n, uint32_t r);
} // namespace qdpayout

class cQdUnitPayoutSatellite : public cUnit {
    KX_DECLARE_CLASS(cQdUnitPayoutSatellite, cUnit)
public:
    explicit cQdUnitPayoutSatellite(int32_t station = 0);

    void decideGameResult(uint8_t bet);

    uint32_t drawLosePresentation();
    uint32_t drawForcedKind(uint32_t flag, uint32_t bet);
    uint32_t drawPresentationValue(bool forced, uint32_t presentation);
    uint32_t drawHoldIndex(bool forced, uint32_t presentation);
    uint16_t drawForcedLength();
    void updateSteering();
    float takeSteeringTerm(uint32_t bet);
    float takeStationBoost(uint32_t bet);
    float takeCentreBoost(uint32_t bet);

    void drawPayoutShow();
    static uint32_t drawJpResult(int32_t kind);
    static uint32_t drawJpAction(uint32_t result, int32_t kind);
    static uint32_t drawJpBonusResult();

    void chargeJpGame(uint32_t mSteps, uint32_t pSteps, uint32_t medals, int32_t type);
    void settleReserve(uint32_t medalsIn, uint32_t medalsOut);
    void startCentreBoost();
    void giftJpSteps();

    void loadPayoutShow();
    void savePayoutShow();

    int32_t mStation = 0;
    QdGameResult mResult = {};
    QdPayoutShow mPayoutShow;

private:
    static uint32_t draw(const uint32_t* weights, uint32_t n);
    uint32_t si() const { return static_cast<uint32_t>(mStation) & 3; }
};
