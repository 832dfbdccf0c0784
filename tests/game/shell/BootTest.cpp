// The boot chain in the game's main system, frame by frame in virtual
// time, with the simulated I/O board on COM1 and the emulated card: the
// areas in their order and what each brings up, the boot screen and its
// clear combination, the LCD test, and the area the resume record names.
#include "content/PackRecipe.h"
#include "engine/app/rArchive.h"
#include "engine/app/sApp.h"
#include "engine/app/sArea.h"
#include "engine/app/sUnit.h"
#include "game/cabinet/cQdUnitCenterManager.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/cabinet/cQdUnitWipeManager.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/hardware/cQdUnitQuorv2IO.h"
#include "game/jackpot/cQdAreaJackpot.h"
#include "game/shell/cHvtAreaBoot.h"
#include "game/shell/cHvtUnitDispString.h"
#include "game/shell/cHvtUnitMessageLog.h"
#include "game/shell/cQdAreaBase.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdAreaStartUp.h"
#include "game/shell/cQdSysMainRenzilDulks.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitBootTest.h"
#include "sim/cabinet/StationCabinet.h"
#include "sim/ioboard/IoBoardPeer.h"
#include "tests/support/CardFolder.h"
#include "tests/support/ShaderTable.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Virtual time that moves a frame at a time and when the test's own
// thread sleeps on it; the program's other threads sleep for real,
// briefly, and leave it where it is.
class FrameClock final : public plat::ClockSource {
public:
    uint64_t monotonicNs() override { return mNs.load(); }
    int64_t wallSeconds() override { return 1767225600 + int64_t((mNs.load() - kStart) / 1000000000ull); }
    void sleepNs(uint64_t ns) override {
        if (std::this_thread::get_id() == mOwner) mNs.fetch_add(ns ? ns : 1);
        else if (ns) usleep(useconds_t(ns >= 1000000 ? 1000 : ns / 1000 + 1));
        else sched_yield();
    }
    void spinPause() override {
        if (std::this_thread::get_id() == mOwner) mNs.fetch_add(100000);
        else sched_yield();
    }
    void advanceMs(uint64_t ms) { mNs.fetch_add(ms * 1000000ull); }

private:
    static constexpr uint64_t kStart = 1000000000ull;
    std::atomic<uint64_t> mNs{kStart};
    std::thread::id mOwner = std::this_thread::get_id();
};

struct Boot : CardFolderTest {
    FrameClock clock;
    std::unique_ptr<plat::ScopedClock> useClock;
    std::unique_ptr<sim::IoBoardPeer> board;
    std::unique_ptr<sim::BoardPump> pump;
    std::unique_ptr<sApp> app;
    cQdSysMainRenzilDulks* main = nullptr;
    std::vector<const KxDTI*> seen;   // the top areas in the order they came
    uint32_t frameCount = 0;

    void onCardReady() override {
        useClock.reset(new plat::ScopedClock(&clock));
        const std::string link = std::string(dir) + "/com1";
        board.reset(new sim::IoBoardPeer);
        ASSERT_TRUE(board->open(link));
        board->setManualTime(0);
        pump.reset(new sim::BoardPump(*board));
        setenv("QD7_COM1", link.c_str(), 1);
        for (const char* port : {"QD7_COM2", "QD7_COM3"}) setenv(port, (std::string(dir) + "/no-" + port).c_str(), 1);
        setenv("QD7_DRIVE_D", (std::string(dir) + "/d").c_str(), 1);
        std::filesystem::create_directories(std::string(dir) + "/d");   // the drive; the log makes its folder
        writeSystemShaderTable();
    }
    void onLeave() override {
        app.reset();
        pump.reset();
        board.reset();
        for (const char* v : {"QD7_COM1", "QD7_COM2", "QD7_COM3", "QD7_DRIVE_D"}) unsetenv(v);
        useClock.reset();
    }
    void writePack() {
        std::string why;
        ASSERT_TRUE(content::writePack(std::string(dir) + "/nativePC", &why)) << why;
    }
    void power() {
        app.reset(new sApp);
        ASSERT_TRUE(app->init("t", "ShellVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1));
        main = static_cast<cQdSysMainRenzilDulks*>(app->getMain());
        main->setFrameWait(false);
    }
    static cQdSysSystem* sys() { return cQdSysSystem::getInstance(); }
    static cArea* top() {
        const sArea* a = IArea();
        return a && a->getDepth() ? a->getArea(a->getDepth() - 1) : nullptr;
    }
    template <class T>
    static T* topAs() {
        return kxCast<T>(top());
    }
    void frame() {
        main->update();
        clock.advanceMs(33);
        ++frameCount;
        cQdSysSystem* s = sys();
        (*pump)(s && s->mpIo ? s->mpIo->mpSerial : nullptr);
        if (const cArea* a = top())
            if (seen.empty() || seen.back() != a->getDTI()) {
                seen.push_back(a->getDTI());
                if (getenv("BOOT_TRACE")) fprintf(stderr, "frame %u: %s\n", frameCount, a->getDTI()->getName());
            }
        // The card's writer runs for real: give it the processor while the boot waits on it.
        if (auto* b = topAs<cQdAreaBackupBoot>(); b && (b->mStep == 1 || b->mStep == 5)) usleep(200);
    }
    bool runUntil(const std::function<bool()>& done, uint32_t maxFrames = 3000) {
        for (uint32_t i = 0; i < maxFrames && !done(); ++i) frame();
        return done();
    }
    // Frames until the area of T has started.
    template <class T>
    bool runTo(uint32_t maxFrames = 3000) {
        return runUntil([] { return topAs<T>() && topAs<T>()->mInit; }, maxFrames);
    }
    // The boot screen's lines: (x, y, text).
    static std::vector<std::string> screenLines() {
        std::vector<std::string> out;
        const cHvtUnitDispString* t = sys() && sys()->mpScreenDraw ? sys()->mpScreenDraw->mpCenterText : nullptr;
        if (!t) return out;
        for (uint32_t i = 0; i < t->mFixedLines.getLength(); ++i) {
            const auto* l = static_cast<const cHvtUnitDispString::TextLine*>(t->mFixedLines.getElement(i));
            out.push_back(std::to_string(l->x) + "," + std::to_string(l->y) + " " + l->text);
        }
        return out;
    }
    static bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }
};

TEST_F(Boot, TheAreasComeInTheirOrderEachBringingUpItsUnits) {
    writePack();
    power();
    ASSERT_TRUE(runTo<cQdAreaSecurityCheck>(5));
    EXPECT_EQ(IArea()->getArea(0)->getDTI(), &cHvtAreaBoot::DTI);   // the boot base under every boot area
    cQdSysSystem* s = sys();
    EXPECT_EQ(s->mpScreenDraw, nullptr);

    // The security check's last step asks for the I/O boot.
    ASSERT_TRUE(runUntil([] { return topAs<cQdAreaIOBoot>() != nullptr; }, 40));
    // All five archives of the pack, then the screen units.
    for (rArchive* a : {s->mpArchiveSc, s->mpArchiveSystem, s->mpArchiveSound, s->mpArchiveChr, s->mpArchiveSdl}) {
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(a->isLoaded());
    }
    EXPECT_NE(s->mpMessageLog, nullptr);
    EXPECT_NE(s->mpSound, nullptr);
    EXPECT_NE(s->mpDialog, nullptr);
    EXPECT_NE(s->mpScreenDraw, nullptr);
    EXPECT_EQ(s->mpIo, nullptr);

    ASSERT_TRUE(runTo<cQdAreaBackupBoot>(5));
    EXPECT_NE(s->mpIo, nullptr);
    EXPECT_NE(s->mpInput, nullptr);
    ASSERT_NE(s->mpBackup, nullptr);
    // The boot screen while the image is checked.
    ASSERT_TRUE(runUntil([] { return topAs<cQdAreaBackupBoot>()->mStep == 4; }));
    const std::vector<std::string> lines = screenLines();
    for (const char* l : {"6,12 Game Title : ", "6,24 Version    : ", "6,36 Build Data : ", "84,12 RenzilDulks", "84,24 1.00 ",
                          "84,36 MasterRelease Jan 24 2011 13:06:24", "6,60 バックアップＲＡＭ確認中",
                          "6,72 バックアップＲＡＭ確認完了"})
        EXPECT_TRUE(hasLine(lines, l)) << l;
    EXPECT_EQ(lines.size(), 8u);
    // The managers do not exist before the special boot check.
    EXPECT_EQ(s->mpGameManager, nullptr);
    EXPECT_EQ(s->mpCenterManager, nullptr);
    // The screen stays its 133 frames, then empties.
    uint32_t held = 0;
    while (topAs<cQdAreaBackupBoot>() && topAs<cQdAreaBackupBoot>()->mStep == 4 && held < 500) {
        frame();
        ++held;
    }
    EXPECT_EQ(held, cQdAreaBackupBoot::kScreenFrames);
    EXPECT_TRUE(screenLines().empty());

    // The backup boot asks for the special check once the records are ready.
    ASSERT_TRUE(runUntil([] { return topAs<cQdAreaSpecialBootCheck>() != nullptr; }, 100));
    EXPECT_TRUE(s->mpBackup->mSerializing);
    // Volumes as the operator stored them, for the settings step.
    const uint8_t stored[6] = {3, 5, 7, 9, 11, 13};
    std::memcpy(s->mpBackup->mpSystem->mVolume, stored, 6);
    ASSERT_TRUE(runUntil([] { return topAs<cQdAreaNetConnect>() != nullptr; }, 10));
    EXPECT_NE(s->mpGameManager, nullptr);
    EXPECT_NE(s->mpCenterManager, nullptr);
    for (cQdUnitSatelliteManager* m : s->mpSatelliteManager) EXPECT_NE(m, nullptr);
    ASSERT_TRUE(runTo<cQdAreaStartUp>(10));
    EXPECT_NE(s->mpNet, nullptr);
    EXPECT_NE(s->mSystemFlags & cQdAreaConfigMod::kTestModeAllowed, 0u);
    const cQdUnitSound& sound = *s->mpSound;
    EXPECT_EQ(std::vector<uint32_t>({sound.mVolumeBgm, sound.mVolumeSe, sound.mVolumeBgmJp, sound.mVolumeSeJp,
                                     sound.mVolumeError, sound.mVolumeDemo}),
              std::vector<uint32_t>({3, 5, 7, 9, 11, 13}));
    EXPECT_EQ(IArea()->getArea(0)->getDTI(), &cQdAreaGame::DTI);   // the game areas' entry

    ASSERT_TRUE(runTo<cQdAreaMain>(2000));
    const std::vector<const KxDTI*> order = {&cQdAreaSecurityCheck::DTI,    &cQdAreaIOBoot::DTI,
                                             &cQdAreaBackupBoot::DTI,       &cQdAreaSpecialBootCheck::DTI,
                                             &cQdAreaNetConnect::DTI,       &cQdAreaConfigMod::DTI,
                                             &cQdAreaIOInit::DTI,           &cQdAreaStartUp::DTI,
                                             &cQdAreaMain::DTI};
    EXPECT_EQ(seen, order);
    // A fresh card holds no area: the record is reset and names the main area.
    EXPECT_EQ(getAreaRecordCode(currentAreaRecord(gameResumeRecord())), 1u);
    // Every screen was closed for the main area to open.
    EXPECT_EQ(s->mpCenterManager->mWipeManager->mKind, 1);
    EXPECT_EQ(s->mpCenterManager->mWipeManager->mSecondKind, 2);
    for (cQdUnitSatelliteManager* m : s->mpSatelliteManager) {
        EXPECT_EQ(m->mWipeManager->mKind, 1);
        EXPECT_EQ(m->mWipeManager->mSecondKind, 2);
    }
}

} // namespace
