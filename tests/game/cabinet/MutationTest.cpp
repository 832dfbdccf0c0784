// Backup images with a valid CRC and random record values: the station
// managers, the decision, the registrations and the sound unit run on
// them for 100 frames. Nothing may read or write outside its tables (the
// sanitizers watch) and no credit may pass the cap.
#include "CabinetRig.h"

#include "engine/collision/KxRandom.h"

#include <random>

namespace {

TEST(StationMutation, RandomRecordsNeverBreakTheTablesOrTheCreditCap) {
    std::mt19937 rng(20260117);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        cabrig::Cabinet cab(false);
        QdBackupImage* im = cab.sys->mpBackup->mpImage;
        for (uint32_t i = qdimage::kSystem + 8; i < qdimage::kCrc; ++i) im->mBytes[i] = uint8_t(rng());
        // Keep some of it in the ranges a running cabinet writes.
        if (trial % 2) std::memset(im->mBytes + qdimage::kResume, 0, qdimage::kResumeSize);
        cQdUnitBackup::stampImage(im);
        ASSERT_TRUE(isBackupImageValid(im));
        cab.sys->mpBackup->deserializeRecords();
        cQdUnitSound& snd = *cab.sys->mpSound;
        for (uint32_t k = 0; k < 6; ++k) (&snd.mVolumeSe)[k] = uint32_t(rng());   // as a menu might leave them
        cabrig::FakeMainArea area;
        cab.sys->mpMainArea = &area;
        gRandom.setSeed(uint32_t(trial));
        for (int f = 0; f < 100; ++f) {
            for (uint32_t s = 0; s < 4; ++s) {
                area.phase[s] = int32_t(rng() % 10);
                area.bets[s] = int32_t(rng() % 7);
                if (cab.serial() && rng() % 3 == 0) cab.node(s).mInserted = int32_t(rng() % 200);
                if (cab.serial() && rng() % 3 == 0) cab.node(s).mPaid = int32_t(rng() % 200);
                cQdUnitSatelliteManager& m = cab.mgr(s);
                switch (rng() % 12) {
                case 0: if (m.mPayoutUnit) m.mPayoutUnit->decideGameResult(uint8_t(rng())); break;
                case 1: m.registerJp(int32_t(rng() % 3)); break;
                case 2: m.popJpRegistration(); m.delayJpRegistrations(); break;
                case 3: m.registerParty(); m.popPartyRegistration(); break;
                case 4: m.addCredit(uint16_t(rng())); m.useCredit(); break;
                case 5: m.completeHandPayment(); m.bookJpWin(); break;
                case 6: m.newPayoutShow(); m.setPayoutShowSlot(); break;
                case 7: m.addGauge(uint8_t(rng())); m.addJpStep(rng() % 2, uint8_t(rng()), true); break;
                case 8: if (m.mPayoutUnit) m.mPayoutUnit->giftJpSteps(), m.mPayoutUnit->startCentreBoost(); break;
                case 9: m.recordJpHistory(rng() % 2, int32_t(rng() % 2), uint16_t(rng())); m.shiftJpDays(); break;
                case 10: snd.playStationSe(s, rng() % 20, int32_t(rng() % 8)); snd.mLayerDemand[s][rng() % 8] = int32_t(rng() % 5); break;
                default: m.addCreditFrom(uint16_t(rng()), rng() & 1); break;
                }
            }
            cab.frame();
            cab.takeSe();
            SoundQueueAccess::takeStream(cab.sound);
            for (uint32_t s = 0; s < 4; ++s) {
                ASSERT_LE(cab.mgr(s).getCredit(), 10998) << "station " << s << " frame " << f;
                ASSERT_LE(cab.sat().mCredit[s], 10998) << "station " << s << " frame " << f;
            }
        }
        cab.sys->mpMainArea = nullptr;
    }
}

} // namespace
