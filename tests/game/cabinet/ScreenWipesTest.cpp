// Areas reach the screens' wipe managers by screen number: -1 the centre,
// 0-3 the stations; the patterns they choose land in the managers' kinds.
#include "CabinetRig.h"
#include "game/cabinet/cQdUnitWipeManager.h"
#include "game/shell/QdScreenWipes.h"

namespace {

using cabrig::Cabinet;

TEST(ScreenWipes, ScreenNumbersReachTheCabinetsManagers) {
    Cabinet cab{false};
    cab.frames(2);
    QdScreenWipes* wipes = QdScreenWipes::get();
    EXPECT_EQ(wipes->getManager(QdScreenWipes::kCentre), cab.sys->mpCenterManager->mWipeManager);
    for (int32_t s = 0; s < 4; ++s) EXPECT_EQ(wipes->getManager(s), cab.mgr(uint32_t(s)).mWipeManager);
    EXPECT_EQ(wipes->getManager(4), nullptr);
    EXPECT_EQ(wipes->getManager(-2), nullptr);

    // Open pattern into the kind, close pattern into the second kind.
    EXPECT_TRUE(startScreenWipe(2, 3, 4));
    EXPECT_EQ(cab.mgr(2).mWipeManager->mKind, 3);
    EXPECT_EQ(cab.mgr(2).mWipeManager->mSecondKind, 4);
    EXPECT_TRUE(isScreenWipeBusy(2));
    EXPECT_FALSE(isScreenWipeBusy(1));
    EXPECT_FALSE(startScreenWipe(2, 1, 2));   // its wipe still exists

    wipes->setPatterns(QdScreenWipes::kCentre, 5, 2);
    EXPECT_EQ(cab.sys->mpCenterManager->mWipeManager->mKind, 5);
    EXPECT_EQ(cab.sys->mpCenterManager->mWipeManager->mSecondKind, 2);
    wipes->setPatterns(7, 1, 1);   // no such screen: nothing happens
    EXPECT_FALSE(startScreenWipe(7, 1, 2));
}

TEST(ScreenWipes, WithoutTheSystemNoScreenHasAManager) {
    EXPECT_EQ(QdScreenWipes::get()->getManager(QdScreenWipes::kCentre), nullptr);
    EXPECT_EQ(QdScreenWipes::get()->getManager(0), nullptr);
    EXPECT_FALSE(isScreenWipeBusy(0));
    EXPECT_FALSE(openScreenWipe(QdScreenWipes::kCentre));
}

} // namespace
