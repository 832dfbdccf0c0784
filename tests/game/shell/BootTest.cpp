// The boot chain in the game's main system, frame by frame in virtual
// time, with the simulated I/O board on COM1 and the emulated card: the
// areas in their order and what each brings up, the boot screen and its
// clear combination, the LCD test, and the area the resume record names.
#include "content/CabinetGuiLayouts.h"
#include "content/CabinetScreenTextures.h"
#include "content/FontSource.h"
#include "content/GuiWriter.h"
#include "content/PackRecipe.h"
#include "content/StationCockpitLayouts.h"
#include "engine/app/rArchive.h"
#include "engine/app/sApp.h"
#include "engine/app/sArea.h"
#include "engine/app/sSyncPoint.h"
#include "engine/app/sUnit.h"
#include "engine/render/sRender.h"
#include "engine/scene/sShader2.h"
#include "game/cabinet/cQdUnitCenterManager.h"
#include "game/cabinet/cQdUnitCnCockpit.h"
#include "game/cabinet/cQdUnitDialog.h"
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/cabinet/cQdUnitStCockpit.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/cabinet/cQdUnitWipeManager.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/hardware/cQdUnitBackupQuorv2.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/hardware/cQdUnitQuorv2IO.h"
#include "game/jackpot/bonus/cQdGuiJpBonus.h"
#include "game/jackpot/bonus/cQdUnitJpBonusRoulette.h"
#include "game/jackpot/bonus/cQdUnitSubAreaJpBonus.h"
#include "game/jackpot/cQdAreaJackpot.h"
#include "game/jackpot/cQdUnitJpLotModels.h"
#include "game/reel/reach/cQdGuiReach.h"
#include "game/reel/reach/cQdModelPropeRchPlayer.h"
#include "game/reel/reach/cQdUnitFireRchManager.h"
#include "game/reel/reach/cQdUnitPropeRchManager.h"
#include "game/reel/cQdUnitMobReel.h"
#include "game/reel/cQdUnitReelFade.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/reel/model/cQdUnitModelReelObjects.h"
#include "game/shell/cHvtAreaBoot.h"
#include "game/shell/cHvtUnitDispString.h"
#include "game/shell/cHvtUnitMessageLog.h"
#include "game/shell/cQdAreaBase.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdAreaStartUp.h"
#include "game/shell/cQdSysMainRenzilDulks.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitSubAreaBase.h"
#include "game/shell/cQdUnitBootTest.h"
#include "game/testmenu/cQdUnitTest.h"
#include "platform/base/TestClock.h"
#include "platform/gfx/Faults.h"
#include "platform/gfx/Snapshots.h"
#include "tests/support/SamplePack.h"
#include "platform/gfx/TestAdapter.h"
#include "platform/gfx/Trace.h"
#include "sim/cabinet/StationCabinet.h"
#include "sim/ioboard/IoBoardPeer.h"
#include "tests/support/BackBuffer.h"
#include "tests/support/CardFolder.h"
#include "tests/support/ShaderTable.h"
#include "tests/game/jackpot/KeyFlightWatch.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Boot : CardFolderTest {
    plat::OwnerClock clock;   // threads other than the test's do not move it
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
        ASSERT_TRUE(writtenSamplePack(std::string(dir) + "/nativePC", &why)) << why;
    }
    void power() {
        app.reset();
        seen.clear();
        ASSERT_EQ(chdir(dir), 0);   // a resource manager before moved into resource/
        pump.reset(new sim::BoardPump(*board));   // the new I/O unit counts its requests from 0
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
                if (getenv("BOOT_TRACE"))
                    fprintf(stderr, "frame %u: %s (link %d)\n", frameCount, a->getDTI()->getName(),
                            s && s->mpIo && s->mpIo->mpSerial ? int(s->mpIo->mpSerial->m_bConnected) : -1);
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


#ifndef QD7_WRITE_SHADER_PACK_BINARY
#define QD7_WRITE_SHADER_PACK_BINARY "write_shader_pack"
#endif

// Non-black pixels of the back buffer inside a rectangle.
uint32_t litPixels(const BackBufferPixels& b, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    uint32_t n = 0;
    for (uint32_t y = y0; y < y1 && y < b.height; ++y)
        for (uint32_t x = x0; x < x1 && x < b.width; ++x) n += (b.at(x, y) & 0xFFFFFF) != 0;
    return n;
}

// A fixture whose device rasterises: the sample pack with its shader
// programs, a fresh adapter, and the pure recorder again afterwards, since
// later tests expect it.
struct BootDrawn : Boot {
    void SetUp() override {
        Boot::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        writePack();
        ASSERT_EQ(chdir(dir), 0);
        std::string why;
        ASSERT_TRUE(written_once::shaderPack(QD7_WRITE_SHADER_PACK_BINARY, dir, &why)) << why;
        plat::gfx::clearFaults();
        plat::gfx::resetAdapter();
    }
    void TearDown() override {
        plat::gfx::setRasterising(false);
        Boot::TearDown();
    }
    // One frame rasterised, a whole picture from the clear to the present,
    // and station's quarter of it.
    std::vector<uint8_t> rasterisedQuarter(uint32_t station);
    // Runs frames recording the draws that found no program; says which
    // technique/pass pairs they asked for, empty when every draw found one.
    std::string missedPrograms(int frames) {
        std::vector<uint32_t> missed(1024);
        std::vector<sShader2::MissRequest> asked(missed.size());
        IShader2()->recordMisses(missed.data(), uint32_t(missed.size()));
        IShader2()->recordMissRequests(asked.data());
        for (int i = 0; i < frames; ++i) frame();
        const uint32_t misses = IShader2()->getMissCount();
        IShader2()->recordMisses(nullptr, 0);
        IShader2()->recordMissRequests(nullptr);
        std::string which;
        for (uint32_t i = 0; i < misses && i < missed.size() && which.size() < 400; ++i)
            which += " " + std::to_string(asked[i].mTechnique) + "/" + std::to_string(asked[i].mPass);
        return misses ? std::to_string(misses) + " misses:" + which : std::string();
    }
};

// On the sample pack with every draw rasterised, the boot screen's lines
// reach the presented picture: the rows the boot prints in are lit, the
// rows between and the rest of the screen stay black, the picture holds
// while the screen stays and goes black when it empties.
TEST_F(BootDrawn, TheBootScreenLinesArePresentedAsPixels) {
    // The device is made while rasterising, as make run's; the frames no
    // picture is read from are only recorded.
    plat::gfx::setRasterising(true);
    power();
    plat::gfx::setRasterising(false);
    ASSERT_TRUE(runTo<cQdAreaBackupBoot>(100));
    ASSERT_TRUE(runUntil([] { return topAs<cQdAreaBackupBoot>()->mStep == 4; }));
    // Every draw of the boot screen finds its program (the frame recorded
    // is presented at the next).
    ASSERT_NE(IShader2(), nullptr);
    plat::gfx::setRasterising(true);
    EXPECT_EQ(missedPrograms(3), "");
    plat::gfx::setRasterising(false);
    sRender* r = IRender();
    ASSERT_NE(r, nullptr);
    const BackBufferPixels shown = readBackBuffer(r->getDevice());
    ASSERT_FALSE(shown.pixels.empty());
    // The lines lie in cells of 6 x 12 pixels of viewport 0, the whole back buffer.
    auto rows = [&](uint32_t top, uint32_t bottom, uint32_t left = 0, uint32_t right = UINT32_MAX) {
        return litPixels(shown, left, top, right < shown.width ? right : shown.width, bottom);
    };
    // "Game Title", "Version", "Build Data", then the two RAM lines.
    for (uint32_t y : {12u, 24u, 36u, 60u, 72u}) {
        EXPECT_GT(rows(y, y + 12, 6, 84), 20u) << "labels of row " << y / 12;
        EXPECT_EQ(rows(y, y + 12, 400), 0u) << "right of row " << y / 12;
    }
    for (uint32_t y : {12u, 24u, 36u}) EXPECT_GT(rows(y, y + 12, 84, 400), 20u) << "values of row " << y / 12;
    EXPECT_EQ(rows(0, 12), 0u);
    EXPECT_EQ(rows(48, 60), 0u);   // the empty row between the title block and the RAM lines
    EXPECT_EQ(rows(84, shown.height), 0u);

    // Thirty frames on, the screen shows the same: one frame rasterised is
    // a whole picture, from the clear to the present.
    const auto rasterised = [&] {
        plat::gfx::setRasterising(true);
        frame();
        plat::gfx::setRasterising(false);
        return readBackBuffer(r->getDevice());
    };
    for (int i = 0; i < 29 && topAs<cQdAreaBackupBoot>() && topAs<cQdAreaBackupBoot>()->mStep == 4; ++i) frame();
    const BackBufferPixels later = rasterised();
    ASSERT_TRUE(topAs<cQdAreaBackupBoot>() && topAs<cQdAreaBackupBoot>()->mStep == 4);
    EXPECT_TRUE(later.pixels == shown.pixels);

    // Once the screen empties, so does the picture.
    ASSERT_TRUE(runUntil([] { return screenLines().empty(); }, 500));
    for (int i = 0; i < 2; ++i) frame();
    const BackBufferPixels emptied = rasterised();
    EXPECT_EQ(litPixels(emptied, 0, 0, emptied.width, emptied.height), 0u);
}

// The main area's screens (the centre, the stations' cockpits and panels)
// find a program for every draw in the pack that make run writes.
TEST_F(BootDrawn, TheMainAreasDrawsFindTheirPrograms) {
    power();
    ASSERT_TRUE(runTo<cQdAreaMain>(3000));
    for (int i = 0; i < 10; ++i) frame();
    plat::gfx::setRasterising(true);
    ASSERT_NE(IShader2(), nullptr);
    const uint64_t skipped = plat::gfx::skippedDraws();
    EXPECT_EQ(missedPrograms(3), "");
    EXPECT_EQ(plat::gfx::skippedDraws(), skipped);
}

// A frame of the main area at the cabinet's 1920 x 1080, drawn again from
// its recording: the same bytes on one, two, three and the default number
// of workers, and pixel by pixel without vector spans. The device is made
// while rasterising, as make run's, so it offers the targets it draws.
TEST_F(BootDrawn, AMainAreaFrameDrawsTheSameOnAnyWorkerCountAndPixelByPixel) {
    plat::gfx::setRasterising(true);
    power();
    plat::gfx::setRasterising(false);
    ASSERT_TRUE(runTo<cQdAreaMain>(3000));
    plat::gfx::setRasterising(true);
    for (int i = 0; i < 3; ++i) frame();
    sRender* r = IRender();
    ASSERT_NE(r, nullptr);
    r->finishFrame();
    // The frame recorded last; the update has ended, so nothing else draws.
    const uint32_t buffer = r->mBufferIndex;
    const auto drawn = [&](uint32_t workers, bool simd) {
        plat::gfx::setRasterWorkers(workers);
        plat::gfx::setRasterSimd(simd);
        r->executeFrame(buffer);
        return readBackBuffer(r->getDevice());
    };
    const BackBufferPixels first = drawn(0, true);
    ASSERT_EQ(first.width, 1920u);
    ASSERT_EQ(first.height, 1080u);
    uint32_t changes = 0;
    for (size_t i = 1; i < first.pixels.size(); ++i) changes += first.pixels[i] != first.pixels[i - 1];
    EXPECT_GT(changes, 5000u) << "a picture, not a fill";
    // Drawn again it gives itself, so the runs below compare the workers alone.
    ASSERT_TRUE(drawn(0, true).pixels == first.pixels);
    struct Run {
        uint32_t workers;
        bool simd;
    };
    for (const Run& run : {Run{1, false}, Run{1, true}, Run{2, true}, Run{3, true}}) {
        const BackBufferPixels again = drawn(run.workers, run.simd);
        size_t at = 0;
        while (at < first.pixels.size() && at < again.pixels.size() && again.pixels[at] == first.pixels[at]) ++at;
        EXPECT_EQ(at, first.pixels.size()) << run.workers << " workers, simd " << run.simd << ": first differing pixel ("
                                           << at % 1920 << ", " << at / 1920 << ")";
    }
    plat::gfx::setRasterWorkers(0);
    plat::gfx::setRasterSimd(true);
}

// The number the credit counter of a station shows in the presented
// picture, read dot by dot against the digit cells; -1 where a figure is no
// digit. Stations 1 and 2 fill the lower quarters upright, 3 and 4 the upper
// ones turned by 180 degrees.
int32_t shownCredit(const BackBufferPixels& b, uint32_t station) {
    const float qw = float(b.width) / 2, qh = float(b.height) / 2;
    const float left = station == 1 || station == 2 ? qw : 0, top = station < 2 ? qh : 0;
    const bool turned = station >= 2;
    const auto dot = [&](float lx, float ly) {   // a point of the station's screen
        const float x = left + (turned ? qw - lx : lx), y = top + (turned ? qh - ly : ly);
        const uint32_t px = b.at(uint32_t(x), uint32_t(y));
        return ((px >> 16 & 0xFF) + (px >> 8 & 0xFF) + (px & 0xFF)) / 3 > 160;
    };
    int32_t value = 0, scale = 1;
    for (int p = 0; p < content::kCounterFigures; ++p, scale *= 10) {
        const float fx = content::creditFigureX(station & 1, p);
        const float fy = content::creditFigureY(station & 1);
        int32_t digit = -1;
        for (int32_t d = 0; d < 10 && digit < 0; ++d) {
            bool same = true;
            for (uint32_t y = 0; y < 12 && same; ++y)
                for (uint32_t x = 0; x < 6 && same; ++x) {
                    const bool ink = content::systemFontAlpha(uint32_t('0' + d - 0x20) * 6 + x, y) != 0;
                    same = ink == dot(fx + (float(x) + 0.5f) * content::kCreditDotSize,
                                      fy + (float(y) + 0.5f) * content::kCreditDotSize);
                }
            if (same) digit = d;
        }
        if (digit < 0) return -1;
        value += digit * scale;
    }
    return value;
}

// A text as IPA Gothic draws it at the size, on one line: the coverage
// (0-255) of each pixel from the line's top and the pen's start.
struct TextInk {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> coverage;
};
TextInk textInk(const char8_t* text, uint32_t size) {
    content::FontSource font(content::kIpaGothic, size);
    TextInk ink;
    if (!font.ok()) return ink;
    ink.height = uint32_t(font.ascent() + font.descent());
    std::vector<std::pair<content::FontGlyph, int32_t>> placed;
    int32_t pen = 0;
    for (uint32_t code : content::utf8CodePoints(reinterpret_cast<const char*>(text))) {
        content::FontGlyph g;
        if (!font.glyph(code, &g)) continue;
        placed.emplace_back(g, pen);
        pen += g.advance;
    }
    ink.width = uint32_t(pen);
    ink.coverage.assign(size_t(ink.width) * ink.height, 0);
    for (const auto& [g, at] : placed)
        for (uint32_t y = 0; y < g.height; ++y)
            for (uint32_t x = 0; x < g.width; ++x) {
                const int32_t ix = at + g.left + int32_t(x), iy = font.ascent() - g.top + int32_t(y);
                if (ix >= 0 && iy >= 0 && uint32_t(ix) < ink.width && uint32_t(iy) < ink.height)
                    ink.coverage[size_t(iy) * ink.width + size_t(ix)] = g.coverage[size_t(y) * g.width + x];
            }
    return ink;
}

// Where a point of a screen lies in the presented picture: a station's
// screen fills its quarter (1 and 2 below, upright; 3 and 4 above, turned
// by 180 degrees); the centre's and a dialog's turn about their place.
struct ScreenSpot {
    float x = 0, y = 0, degrees = 0;
    std::pair<uint32_t, uint32_t> at(float lx, float ly) const {
        const float r = degrees * 3.14159265f / 180.0f, c = std::cos(r), s = std::sin(r);
        return {uint32_t(std::floor(x + lx * c - ly * s)), uint32_t(std::floor(y + lx * s + ly * c))};
    }
};
ScreenSpot stationScreen(uint32_t station) {
    static const ScreenSpot kScreens[4] = {{0, 540, 0}, {960, 540, 0}, {1920, 540, 180}, {960, 540, 180}};
    return kScreens[station & 3];
}

// How well the picture shows the text with its line's top-left corner at
// (x, y) of the screen: the least of the shares of its inked pixels (3/4
// covered or more) nearer the text's colour than the ground's, and of its
// clear pixels nearer the ground's.
double shownText(const BackBufferPixels& b, const ScreenSpot& screen, const TextInk& ink, float x, float y,
                 uint32_t text, uint32_t ground) {
    const auto distance = [](uint32_t a, uint32_t c) {
        int d = 0;
        for (int shift : {16, 8, 0}) d += std::abs(int(a >> shift & 0xFF) - int(c >> shift & 0xFF));
        return d;
    };
    uint32_t inked = 0, inkShown = 0, clear = 0, clearShown = 0;
    for (uint32_t iy = 0; iy < ink.height; ++iy)
        for (uint32_t ix = 0; ix < ink.width; ++ix) {
            const uint8_t c = ink.coverage[size_t(iy) * ink.width + ix];
            if (c > 0 && c < 192) continue;
            const auto [px, py] = screen.at(x + float(ix) + 0.5f, y + float(iy) + 0.5f);
            if (px >= b.width || py >= b.height) return 0;
            const uint32_t p = b.at(px, py);
            const bool nearText = distance(p, text) < distance(p, ground);
            if (c) ++inked, inkShown += nearText;
            else ++clear, clearShown += !nearText;
        }
    if (!inked || !clear) return 0;
    return std::min(double(inkShown) / inked, double(clearShown) / clear);
}

// A layout colour as the picture shows it: the stations' screens pass
// through their scene texture, read as sRGB; the centre's and the dialogs'
// are drawn straight.
uint32_t shownColour(const content::Colour& c, bool station) {
    const auto byte = [&](float v) {
        const float l = !station ? v : v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
        return uint32_t(l * 255.0f + 0.5f);
    };
    return byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
}

// The main area's screens say what they show, in the GUI font: each
// station's badge, name and credit label in its quarter, and the centre's
// title in the middle of its turning ring, turned as the ring is.
void expectScreenTexts(const BackBufferPixels& shown, float ringDegrees) {
    const content::Colour amber = {1, 0.85f, 0.3f, 1}, dark = {0.05f, 0.05f, 0.1f, 1};
    const TextInk credit = textInk(u8"クレジット", 28);
    ASSERT_GT(credit.width, 0u) << "no IPA Gothic";
    const char8_t* const labels[4] = {u8"1P", u8"2P", u8"3P", u8"4P"};
    const char8_t* const names[4] = {u8"レンジルST", u8"あおペルクウィットST", u8"ブレムST", u8"きいろペルクウィットST"};
    for (uint32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE("station " + std::to_string(s + 1));
        const ScreenSpot screen = stationScreen(s);
        const content::PanelPlace creditPlace = content::creditPanelPlace(s & 1);
        const float creditX = std::round(creditPlace.x + content::kCreditPanelWidth / 2 - float(credit.width) / 2);
        EXPECT_GT(shownText(shown, screen, credit, creditX, creditPlace.y + content::kCreditLabelY, shownColour(amber, true),
                            shownColour(content::kPanelColour, true)),
                  0.9);
        // The badge and the name stand in the corner away from the centre.
        const bool right = s & 1;
        const TextInk badge = textInk(labels[s], 64);
        const float badgeX = right ? 960 - 10 - 104 : 10;
        EXPECT_GT(shownText(shown, screen, badge, std::round(badgeX + 52 - float(badge.width) / 2), 18,
                            shownColour(dark, true), shownColour(content::stationColour(int(s)), true)),
                  0.9);
        const TextInk name = textInk(names[s], 28);
        EXPECT_GT(shownText(shown, screen, name, right ? 950 - float(name.width) : 10, 96, 0xFFFFFF, 0), 0.9);
    }
    const TextInk title = textInk(u8"QD7 センター", 40);
    EXPECT_GT(shownText(shown, ScreenSpot{960, 540, ringDegrees}, title, std::round(-float(title.width) / 2), -44,
                        shownColour(amber, false), 0),
              0.8)
        << "the ring at " << ringDegrees << " degrees";
}

// Medals go in at the board; the presented frames show each station's
// credit counter counting up to what the card holds, in its own quarter,
// with the texts that say what the screens show; a station's error shows
// as the error table names it, on a dialog turned with the station.
TEST_F(BootDrawn, TheCockpitsCountTheCreditUpInTheirQuartersAndTheScreensSayWhatTheyShow) {
    power();
    ASSERT_TRUE(runTo<cQdAreaMain>(3000));
    const auto cockpit = [&](uint32_t s) {
        cQdUnitSatelliteManager* m = sys()->mpSatelliteManager[s];
        return m ? m->mCockpit : nullptr;
    };
    for (uint32_t s = 0; s < 4; ++s) ASSERT_NE(cockpit(s), nullptr);
    ASSERT_TRUE(runUntil([&] {
        for (uint32_t s = 0; s < 4; ++s)
            if (!sys()->mpIo->isSelectorAccepting(s)) return false;
        return true;
    }));
    // Figures that read differently when turned.
    const int32_t medals[4] = {12, 3, 25, 47};
    for (uint32_t s = 0; s < 4; ++s) board->insertMedals(int(s), medals[s]);
    // A presented picture and the counters of the frame it shows (a frame
    // recorded is presented at the next). One frame rasterised is a whole
    // picture: the one the next frame draws while it records another.
    int32_t drawn[4] = {};
    float ring = 0;
    const auto picture = [&] {
        frame();
        for (uint32_t s = 0; s < 4; ++s) drawn[s] = cockpit(s)->m_nCredit;
        ring = sys()->mpCenterManager->mCockpit->mpRingGui->mRotation;
        plat::gfx::setRasterising(true);
        frame();
        plat::gfx::setRasterising(false);
        return readBackBuffer(IRender()->getDevice());
    };
    // On the way up: the picture shows what each counter has reached.
    ASSERT_TRUE(runUntil([&] { return cockpit(3)->m_nCredit > 0 && cockpit(3)->m_nCredit < medals[3]; }));
    const BackBufferPixels rising = picture();
    ASSERT_EQ(rising.width, 1920u);
    ASSERT_EQ(rising.height, 1080u);
    for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(shownCredit(rising, s), drawn[s]) << "station " << s + 1;
    EXPECT_LT(shownCredit(rising, 3), medals[3]);
    // At the top: the credit the card holds.
    ASSERT_TRUE(runUntil([&] {
        for (uint32_t s = 0; s < 4; ++s)
            if (cockpit(s)->m_nCredit != medals[s]) return false;
        return true;
    }));
    const BackBufferPixels full = picture();
    for (uint32_t s = 0; s < 4; ++s) {
        EXPECT_EQ(shownCredit(full, s), medals[s]) << "station " << s + 1;
        EXPECT_EQ(int32_t(sys()->mpBackup->mpSatellite->mCredit[s]), medals[s]) << "station " << s + 1;
    }
    expectScreenTexts(full, ring);

    // A hopper error at station 3.
    board->setHopperError(2, 2);
    ASSERT_TRUE(runUntil([] { return sys()->mpDialog && sys()->mpDialog->mpSatellite[2]->mShowing; }));
    for (int i = 0; i < 3; ++i) frame();
    const BackBufferPixels error = picture();
    const TextInk hopper = textInk(u8"メダルホッパーエラー", 40);
    EXPECT_GT(shownText(error, ScreenSpot{1440, 270, 180}, hopper, std::round(-float(hopper.width) / 2), -110 + 24,
                        shownColour({1, 0.85f, 0.3f, 1}, false), shownColour({0.45f, 0.05f, 0.05f, 1}, false)),
              0.9);
}

// The operator's test button at station 1, then the cursor down to
// "ゲームに戻る": the top menu covers the station's quarter (upright, below
// left), the game's panels and GUIs included. Cell by cell, what the page
// prints has ink where its characters stand and every other cell is dark:
// the station title on row 1 and the labels where the table puts them,
// under the credit panel's place too; the label is lit white, the cursor
// mark dark red; the other quarters keep their games.
TEST_F(BootDrawn, TheTopMenuCoversStationOnesQuarterWithItsTableCellByCell) {
    power();
    ASSERT_TRUE(runTo<cQdAreaMain>(3000));
    cQdUnitSatelliteManager* m = sys()->mpSatelliteManager[0];
    ASSERT_TRUE(m && m->mTestUnit);
    board->press(0, sim::Button::Test, 0.2);
    ASSERT_TRUE(runUntil([&] { return m->mTestUnit->getTopMenu() != nullptr; }, 100));
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 10; ++i) frame();
        board->press(0, sim::Button::Down, 0.1);
    }
    // The frame recorded last, rasterised as the next records another.
    for (int i = 0; i < 11; ++i) frame();
    plat::gfx::setRasterising(true);
    frame();
    plat::gfx::setRasterising(false);
    const BackBufferPixels shown = readBackBuffer(IRender()->getDevice());
    ASSERT_EQ(shown.width, 1920u);
    ASSERT_EQ(shown.height, 1080u);
    // A run of cells of station 1's screen: its lit pixels and its
    // brightest pixel's red, green and blue.
    struct Ink {
        uint32_t lit = 0, r = 0, g = 0, b = 0;
    };
    const auto cells = [&](uint32_t column, uint32_t row, uint32_t columns) {
        Ink ink;
        uint32_t best = 0;
        for (uint32_t y = 540 + row * 12; y < 540 + row * 12 + 12; ++y)
            for (uint32_t x = column * 6; x < (column + columns) * 6; ++x) {
                const uint32_t p = shown.at(x, y) & 0xFFFFFF;
                if (!p) continue;
                ++ink.lit;
                const uint32_t sum = (p >> 16) + (p >> 8 & 0xFF) + (p & 0xFF);
                if (sum > best) best = sum, ink.r = p >> 16, ink.g = p >> 8 & 0xFF, ink.b = p & 0xFF;
            }
        return ink;
    };
    // The page the menu prints, character by character: one with ink
    // takes one cell, or two when double-byte; every other cell is dark.
    // The move prints it again as it did for the frame shown.
    auto* top = kxCast<cHvtUnitTestMenuBase>(m->mTestUnit->getTopMenu());
    ASSERT_NE(top, nullptr);
    struct Char {
        uint32_t column, row, width;
    };
    std::vector<Char> chars;
    constexpr uint32_t kColumns = 160, kRows = 45;
    std::vector<uint8_t> taken(kColumns * kRows, 0);
    top->mLines.deleteAll();
    top->move();
    for (uint32_t i = 0; i < top->mLines.getLength(); ++i) {
        const auto* l = static_cast<const cHvtUnitTestMenuBase::MenuLine*>(top->mLines.getElement(i));
        uint32_t column = l->x / 6;
        const uint32_t row = l->y / 12;
        for (const char* t = l->text; *t; ++t) {
            const auto b = uint8_t(*t);
            const uint32_t width = b >= 0x80 && t[1] ? 2 : 1;
            const bool space = b == ' ' || (width == 2 && b == 0x81 && uint8_t(t[1]) == 0x40);
            if (!space && row < kRows && column + width <= kColumns) {
                chars.push_back({column, row, width});
                for (uint32_t k = 0; k < width; ++k) taken[row * kColumns + column + k] = 1;
            }
            column += width;
            t += width - 1;
        }
    }
    top->mLines.deleteAll();
    // Column 0, row 0 and row 44 hold the quarter's frame; from column 116
    // up the centre's ring reaches into the quarter's top rows.
    const auto inside = [](uint32_t column, uint32_t row) { return column >= 1 && column < 116 && row >= 1 && row < 44; };
    std::vector<std::string> wrong;
    uint32_t checked = 0;
    for (const Char& c : chars)
        if (inside(c.column, c.row) && inside(c.column + c.width - 1, c.row) && ++checked &&
            cells(c.column, c.row, c.width).lit == 0)
            wrong.push_back("(" + std::to_string(c.column) + ", " + std::to_string(c.row) + ") dark");
    for (uint32_t row = 1; row < 44; ++row)
        for (uint32_t column = 1; column < 116; ++column)
            if (!taken[row * kColumns + column] && cells(column, row, 1).lit)
                wrong.push_back("(" + std::to_string(column) + ", " + std::to_string(row) + ") lit");
    // The station title, the four labels, the mark and the guidance at least.
    EXPECT_GT(checked, 60u);
    EXPECT_TRUE(taken[1 * kColumns + 70] && taken[13 * kColumns + 12]) << "the station title and the label";
    std::string list;
    for (size_t i = 0; i < wrong.size() && i < 12; ++i) list += " " + wrong[i];
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " cells:" << list;
    // "ゲームに戻る" at column 12 of row 13, white.
    const Ink label = cells(12, 13, 12);
    EXPECT_GT(label.r + label.g + label.b, 600u);
    // The mark "＞" on the cursor's line, in dark red.
    const Ink mark = cells(10, 13, 2);
    EXPECT_GT(mark.lit, 6u);
    EXPECT_GT(mark.r, 60u);
    EXPECT_LT(mark.g + mark.b, 40u);
    // Station 2's quarter (below right) still shows its game.
    uint32_t beside = 0;
    for (uint32_t y = 540; y < 1080; y += 4)
        for (uint32_t x = 960; x < 1920; x += 4) beside += (shown.at(x, y) & 0xFFFFFF) != 0;
    EXPECT_GT(beside, 1000u);
    EXPECT_FALSE(sys()->mpGameManager->mTestModeFlag[1]);
}

// A card that holds a credit of 55 at station 0.
void storeCredit(int32_t credit) {
    sim::CardBackup card;
    ASSERT_TRUE(card.boot(true));
    card.backup->mpSatellite->mCredit[0] = credit;
    ASSERT_TRUE(card.commitFrame());
}

struct SwitchCase {
    const char* name;
    bool advance0, advance1, test0, cancel1;
    bool cleared;
};

// The work of a frame before its kick, in virtual time.
class WorkBeforeKick : public cGlobalTask {
public:
    explicit WorkBeforeKick(plat::OwnerClock& c) : mClock(c) {}
    void run() override { mClock.advanceMs(5); }
    plat::OwnerClock& mClock;
};

// Drawing that does not end: with frame skip on, as make run prepares, the
// update keeps 30 frames a second of virtual time and with them the
// board's requests and the backup's commits, while the frame in flight is
// held inside the device and the next ones are skipped.
TEST_F(BootDrawn, WhileADrawIsHeldTheUpdateKeepsItsRate) {
    plat::setProcessorCountForTest(4);
    power();
    plat::setProcessorCountForTest(0);
    ASSERT_TRUE(runTo<cQdAreaMain>(3000));
    sRender* r = IRender();
    ASSERT_TRUE(r && r->mParallelRendering);
    r->mFrameSkip = true;
    main->mFps = 30.0f;   // the game's rate
    main->setFrameWait(true);
    WorkBeforeKick work(clock);
    getGlobalTaskList().add(&work);
    const auto writerIdle = [] {
        for (int i = 0; i < 200000 && qdKrdState().mWriterState.load() != WRITER_IDLE; ++i) usleep(100);
    };
    const auto paced = [&] {
        main->update();
        (*pump)(sys()->mpIo->mpSerial);
        writerIdle();
    };
    // The same run's rates with the drawing free: the board's requests and
    // the commits of 60 frames.
    constexpr int kFrames = 60;
    for (int i = 0; i < 5; ++i) paced();
    const long freeRequests0 = board->stats().requests;
    const uint64_t freeSequence0 = backupImageSequence(sys()->mpBackup->mpImage);
    for (int i = 0; i < kFrames; ++i) paced();
    const long freeRequests = board->stats().requests - freeRequests0;
    const uint64_t freeCommits = backupImageSequence(sys()->mpBackup->mpImage) - freeSequence0;
    ASSERT_GT(freeRequests, 0);
    ASSERT_GT(freeCommits, 0u);

    plat::gfx::holdDraws(true);
    bool held = false;
    for (int i = 0; i < 20 && !held; ++i) {
        paced();
        for (int k = 0; k < 400 && !held; ++k) {
            held = plat::gfx::drawsWaiting() == 1;
            if (!held) usleep(1000);
        }
    }
    ASSERT_TRUE(held);
    // An update frame that waited on the held draw would never end: after a
    // generous bound the draw is let go, and the test fails.
    std::mutex m;
    std::condition_variable cv;
    bool finished = false, letGo = false;
    std::thread guard([&] {
        std::unique_lock<std::mutex> l(m);
        if (!cv.wait_for(l, std::chrono::seconds(120), [&] { return finished; })) {
            letGo = true;
            plat::gfx::holdDraws(false);
        }
    });
    const uint32_t drawnFrames = r->mFrameCount;
    const long requests = board->stats().requests;
    const uint64_t sequence = backupImageSequence(sys()->mpBackup->mpImage);
    const double start = clock.seconds();
    for (int i = 0; i < kFrames; ++i) paced();
    const double seconds = clock.seconds() - start;
    {
        std::lock_guard<std::mutex> l(m);
        finished = true;
    }
    cv.notify_all();
    guard.join();
    ASSERT_FALSE(letGo) << "an update frame waited for the held draw";
    EXPECT_GE(kFrames / seconds, 0.97 * 30) << seconds << " s for " << kFrames << " frames";
    EXPECT_EQ(r->mFrameCount, drawnFrames);   // skipped, not queued
    EXPECT_EQ(r->mFrameBusy, 1);
    EXPECT_GE(board->stats().requests - requests, freeRequests - 1);
    EXPECT_GE(backupImageSequence(sys()->mpBackup->mpImage) - sequence, freeCommits - 1);

    // Let go, the drawing catches up and new frames are drawn again.
    plat::gfx::holdDraws(false);
    for (int i = 0; i < 400 && r->mFrameCount < drawnFrames + 3; ++i) {
        paced();
        usleep(1000);
    }
    EXPECT_GE(r->mFrameCount, drawnFrames + 3);
    getGlobalTaskList().remove(&work);
}

TEST_F(Boot, TheClearCombinationClearsImageAndLogAndSaysSo) {
    const SwitchCase cases[] = {
        {"advance at stations 0 and 1", true, true, false, false, true},
        {"advance at station 0 only", true, false, false, false, false},
        {"advance at both with test at 0", true, true, true, false, false},
        {"advance at both with cancel at 1", true, true, false, true, false},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        storeCredit(55);
        board->hold(0, sim::Button::Advance, c.advance0);
        board->hold(1, sim::Button::Advance, c.advance1);
        board->hold(0, sim::Button::Test, c.test0);
        board->hold(1, sim::Button::Cancel, c.cancel1);
        power();
        ASSERT_TRUE(runTo<cQdAreaBackupBoot>(40));
        // A line in the log from before the check, saved.
        sys()->logf("before the check");
        frame();
        frame();
        const cHvtUnitMessageLog& log = *sys()->mpMessageLog;
        ASSERT_GE(log.mRecordCount, 1u);
        ASSERT_TRUE(runUntil([] { return topAs<cQdAreaBackupBoot>()->mStep == 4; }));
        ASSERT_TRUE(sys()->mpIo->mpSerial->m_bConnected);   // the switches were read from the board
        const std::vector<std::string> lines = screenLines();
        EXPECT_EQ(hasLine(lines, "822,528 ■　　バックアップＲＡＭをクリアしました　　■"), c.cleared);
        EXPECT_EQ(lines.size(), c.cleared ? 17u : 8u);
        EXPECT_EQ(log.mRecordCount + log.mPendingRecords.getLength() == 0, c.cleared);
        EXPECT_EQ(log.mSystemList.getLength() == 0, c.cleared);
        ASSERT_TRUE(runUntil([] { return topAs<cQdAreaSpecialBootCheck>() != nullptr; }, 200));
        EXPECT_EQ(sys()->mpBackup->mpSatellite->mCredit[0], c.cleared ? 0 : 55);
        app.reset();
        for (int s = 0; s < 2; ++s) {
            board->hold(s, sim::Button::Advance, false);
            board->hold(s, sim::Button::Test, false);
            board->hold(s, sim::Button::Cancel, false);
        }
    }
}

TEST_F(Boot, TheLcdTestRunsWhenTheTestSwitchAloneIsHeldAndTheBootWaitsForIt) {
    for (const bool withAdvance : {false, true}) {
        SCOPED_TRACE(withAdvance);
        board->hold(0, sim::Button::Test, true);
        board->hold(0, sim::Button::Advance, withAdvance);
        power();
        ASSERT_TRUE(runUntil([] { return topAs<cQdAreaSpecialBootCheck>() != nullptr; }, 400));
        if (withAdvance) {
            // Not run: the boot goes straight on.
            ASSERT_TRUE(runUntil([] { return topAs<cQdAreaNetConnect>() != nullptr; }, 3));
            uint32_t tests = 0;
            for (cUnit* u = IUnit()->getMoveLine(cQdAreaSpecialBootCheck::kTestLine)->getFirst(); u; u = u->getNextUnit())
                tests += kxCast<cQdUnitBootTest>(u) != nullptr;
            EXPECT_EQ(tests, 0u);
        } else {
            ASSERT_TRUE(runUntil([] { return topAs<cQdAreaSpecialBootCheck>()->mMode == 2; }, 3));
            cQdUnitBootTest* test = topAs<cQdAreaSpecialBootCheck>()->mpBootTest;
            ASSERT_NE(test, nullptr);
            EXPECT_EQ(test->getMoveLine(), cQdAreaSpecialBootCheck::kTestLine);
            EXPECT_EQ(test->mMenuLine, cQdAreaSpecialBootCheck::kTestMenuLine);
            EXPECT_EQ(sys()->mpGameManager, nullptr);
            // The boot waits while the test runs.
            for (int i = 0; i < 60; ++i) frame();
            ASSERT_NE(topAs<cQdAreaSpecialBootCheck>(), nullptr);
            ASSERT_NE(test->getTopMenu(), nullptr);
            // Released, then "back to the game" (the first line) with BET.
            board->hold(0, sim::Button::Test, false);
            for (int i = 0; i < 10; ++i) frame();
            board->press(0, sim::Button::B, 0.2);
            ASSERT_TRUE(runUntil([] { return topAs<cQdAreaNetConnect>() != nullptr; }, 100));
            EXPECT_NE(sys()->mpGameManager, nullptr);
        }
        app.reset();
        board->hold(0, sim::Button::Test, false);
        board->hold(0, sim::Button::Advance, false);
    }
}

TEST_F(Boot, AResumedJackpotBonusIsEnteredAfterTheTitle) {
    power();
    ASSERT_TRUE(runUntil([] { return topAs<cQdAreaSpecialBootCheck>() != nullptr; }, 400));
    setAreaRecordCode(3u);
    ASSERT_TRUE(runTo<cQdAreaJackpotBonus>(2000));
    EXPECT_EQ(seen[seen.size() - 2], &cQdAreaStartUp::DTI);
    EXPECT_EQ(getAreaRecordCode(currentAreaRecord(gameResumeRecord())), 3u);
}


// ---- the reach games as a station shows them ----

// A station's quarter of the presented picture (960 x 540) as RGB rows,
// upright as the station's player sees it.
std::vector<uint8_t> stationQuarter(const BackBufferPixels& b, uint32_t station) {
    const cQdUnitSatelliteDraw::Quarter q = cQdUnitSatelliteDraw::quarterOf(station, false);
    const uint32_t w = b.width / 2, h = b.height / 2, x0 = uint32_t(q.x0 * float(b.width)), y0 = uint32_t(q.y0 * float(b.height));
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t sx = q.turned ? w - 1 - x : x, sy = q.turned ? h - 1 - y : y;
            const uint32_t p = b.at(x0 + sx, y0 + sy);
            rgb.push_back(uint8_t(p >> 16));
            rgb.push_back(uint8_t(p >> 8));
            rgb.push_back(uint8_t(p));
        }
    return rgb;
}

std::vector<uint8_t> BootDrawn::rasterisedQuarter(uint32_t station) {
    plat::gfx::setRasterising(true);
    frame();
    plat::gfx::setRasterising(false);
    return stationQuarter(readBackBuffer(IRender()->getDevice()), station);
}

// A quarter kept as a PNG to look at.
void writeQuarterPng(const std::vector<uint8_t>& q, const std::string& path) {
    std::vector<uint8_t> file;
    if (plat::gfx::encodePng(q.data(), 960, 540, &file))
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

// Pixels of a quarter that differ between two pictures.
uint32_t changedPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    uint32_t n = 0;
    for (size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3)
        n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return n;
}

// Pixels of a quarter whose colour passes the test.
template <class F>
uint32_t pixelsLike(const std::vector<uint8_t>& q, F&& like) {
    uint32_t n = 0;
    for (size_t i = 0; i + 2 < q.size(); i += 3) n += like(q[i], q[i + 1], q[i + 2]) ? 1 : 0;
    return n;
}

// The reach games at station 1 of the running main area on the sample
// pack, started through their managers on the station's reel sub-area, as
// a chance round hands the station over. The station's quarter changes
// when the instruction comes up and again while each game runs. With
// QD7_REACH_PNG naming a folder both games play to their end (A and the
// lever from the board: the fireballs at the picture, the character to
// the picture's column), and every fifth frame's quarter is written there
// as fire-NNNN.png and prop-NNNN.png to look at (a few minutes).
TEST_F(BootDrawn, TheReachGamesShowInTheirStationsQuarter) {
    power();
    ASSERT_TRUE(runTo<cQdAreaMain>(3000));
    for (int i = 0; i < 20; ++i) frame();
    const uint32_t s = 0;
    const char* folder = getenv("QD7_REACH_PNG");
    const bool look = folder && *folder;
    if (look) std::filesystem::create_directories(folder);
    uint32_t written = 0;
    // One frame rasterised is a whole picture: its draws from the clear to
    // the present; the frames after it, not rasterised, leave it be.
    const auto picture = [&] { return rasterisedQuarter(s); };
    // One frame; with a folder, every fifth one's picture is kept.
    const auto step = [&](const char* game) {
        if (!look || frameCount % 5 != 0) return frame();
        const std::vector<uint8_t> q = picture();
        char name[64];
        std::snprintf(name, sizeof name, "/%s-%04u.png", game, written++);
        writeQuarterPng(q, std::string(folder) + name);
    };
    const auto until = [&](const char* game, const std::function<bool()>& done, uint32_t n) {
        for (uint32_t i = 0; i < n && !done(); ++i) step(game);
        return done();
    };
    cQdUnitSatelliteManager* mgr = sys()->mpSatelliteManager[s];
    auto* reel = kxCast<cQdUnitSubAreaBase>(mgr->getCurrentSubArea());
    ASSERT_NE(reel, nullptr);
    const auto closeNotice = [&] {
        if (mgr->mNotice) mgr->mNotice->closeNotice(true);
    };
    // The result's notices closed as they come, until the game has finished.
    const auto finished = [&](const char* game, auto* manager) {
        return until(game, [&] {
            closeNotice();
            return manager->isFinished();
        }, 900);
    };
    const std::vector<uint8_t> before = picture();
    const uint32_t area = 960 * 540;

    auto* fire = new cQdUnitFireRchManager(nullptr, int32_t(s), 5);
    ASSERT_TRUE(reel->addUnit(fire, 12 + s));
    ASSERT_TRUE(until("fire", [&] { return fire->m_pInstruction && fire->m_pInstruction->m_iState == 2; }, 600));
    const std::vector<uint8_t> instruction = picture();
    EXPECT_GT(changedPixels(before, instruction), area / 20) << "the instruction";
    // The pop-up in its own colour as the screen shows it, a dark red
    // (about 112, 11, 1), neither the cockpit's navy nor the station's red.
    const auto fiery = [](uint8_t r, uint8_t g, uint8_t b) { return r > 80 && r < 150 && g < 40 && b < 20; };
    EXPECT_GT(pixelsLike(instruction, fiery), pixelsLike(before, fiery) + area / 20) << "the instruction's panel";
    board->press(int(s), sim::Button::A, 0.1);
    ASSERT_TRUE(until("fire", [&] { return fire->m_iState >= 4; }, 300));
    closeNotice();
    ASSERT_TRUE(until("fire", [&] { return fire->m_iState == 5; }, 300));
    for (int i = 0; i < 20; ++i) step("fire");
    const std::vector<uint8_t> firing = picture();
    EXPECT_GT(changedPixels(instruction, firing), area / 50) << "the fire reach's stage";
    // To look at, the game plays on: A every fourth frame until it ends,
    // won at the picture or lost (the reach suites check how it ends).
    uint32_t f = 0;
    if (look) {
        ASSERT_TRUE(until("fire", [&] {
            if (++f % 4 == 0) board->press(int(s), sim::Button::A, 0.05);
            return fire->m_iState >= 7;
        }, 900));
        for (int i = 0; i < 60; ++i) step("fire");
        std::printf("fire reach: %s\n", fire->m_bResult ? "won" : "lost");
        ASSERT_TRUE(finished("fire", fire));
    }
    fire->kill();
    for (int i = 0; i < 30; ++i) frame();

    auto* prop = new cQdUnitPropeRchManager(nullptr, int32_t(s), 5, 9);
    ASSERT_TRUE(reel->addUnit(prop, 12 + s));
    ASSERT_TRUE(until("prop", [&] { return prop->m_pInstruction && prop->m_pInstruction->m_iState == 2; }, 600));
    board->press(int(s), sim::Button::A, 0.1);
    ASSERT_TRUE(until("prop", [&] { return prop->m_iState == 4; }, 300));
    closeNotice();
    ASSERT_TRUE(until("prop", [&] { return prop->m_iState == 5; }, 300));
    for (int i = 0; i < 20; ++i) step("prop");
    const std::vector<uint8_t> clouds = picture();
    EXPECT_GT(changedPixels(before, clouds), area / 20) << "the propeller reach's stage";
    // The bank of clouds: white, more of it than every white text before.
    const auto white = [](uint8_t r, uint8_t g, uint8_t b) { return r > 220 && g > 220 && b > 220; };
    EXPECT_GT(pixelsLike(clouds, white), pixelsLike(before, white) + area / 50) << "the clouds";
    if (!look) {
        prop->kill();
        for (int i = 0; i < 10; ++i) frame();
        return;
    }
    // The character walks to the picture's column and jumps there.
    int32_t column = 0;
    while (column < 7 && prop->m_iContent[column] != cQdUnitPropeRchManager::CONTENT_WIN) ++column;
    const float x = cQdUnitPropeRchManager::columnX(int32_t(s), column);
    cQdModelPropeRchPlayer* p = prop->m_pPlayer;
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(until("prop", [&] {
        if (std::fabs(p->mPos.x - x) <= p->m_fWalkStep * 2) return true;
        if (frameCount % 3 == 0) board->press(int(s), p->mPos.x < x ? sim::Button::Right : sim::Button::Left, 0.05);
        return false;
    }, 900));
    for (int i = 0; i < 15; ++i) step("prop");
    board->press(int(s), sim::Button::A, 0.1);
    ASSERT_TRUE(until("prop", [&] { return prop->m_iState >= 6; }, 600));
    for (int i = 0; i < 60; ++i) step("prop");
    std::printf("propeller reach: column %d of %d, %s\n", int(prop->m_pPlayer->m_uColumn), int(column),
                prop->m_bResult ? "won" : "not won");
    ASSERT_TRUE(finished("prop", prop));
    prop->kill();
    for (int i = 0; i < 10; ++i) frame();
}

// On the sample pack, the reel objects of a station act on its stage: a
// block bumped with a coin flying out, an egg hatching, the mushroom
// enemies and turtles in their scenes change the station's picture.
// A look at the pictures, not a suite's check (a boot costs a minute under
// the sanitizers): it runs with QD7_REEL_OBJECTS_PNG=folder, which keeps them.
TEST_F(BootDrawn, TheReelObjectsActOnTheStationsStage) {
    const char* folder = getenv("QD7_REEL_OBJECTS_PNG");
    if (!folder || !*folder) GTEST_SKIP() << "QD7_REEL_OBJECTS_PNG=folder to look at the reel objects";
    power();
    ASSERT_TRUE(runTo<cQdAreaMain>(3000));
    for (int i = 0; i < 20; ++i) frame();
    const uint32_t s = 0;
    auto* reel = kxCast<cQdUnitSubAreaReel>(sys()->mpSatelliteManager[s]->getCurrentSubArea());
    ASSERT_NE(reel, nullptr);
    std::filesystem::create_directories(folder);
    const auto picture = [&](const char* name) {
        std::vector<uint8_t> q = rasterisedQuarter(s);
        writeQuarterPng(q, std::string(folder) + "/" + name + ".png");
        return q;
    };
    const std::vector<uint8_t> before = picture("before");
    auto* qb = kxCast<cQdUnitMobReelQBlock>(reel->m_pMob[9]);
    auto* coin = kxCast<cQdUnitMobReelCoin>(reel->m_pMob[10]);
    auto* egg = kxCast<cQdUnitMobReelEgg>(reel->m_pMob[11]);
    ASSERT_TRUE(qb && coin && egg && qb->m_pQBlock && coin->m_apCoin[0] && egg->m_apEgg[0]);
    qb->m_pQBlock->setAction(0);
    coin->m_apCoin[0]->setAction(2);
    egg->m_apEgg[0]->setAction(0);
    static_cast<cQdUnitMobReelBase*>(reel->m_pMob[cQdUnitSubAreaReel::kMobGrumb])->request(3);
    static_cast<cQdUnitMobReelBase*>(reel->m_pMob[5])->request(4);
    for (int i = 0; i < 10; ++i) frame();
    const std::vector<uint8_t> acting = picture("acting");
    for (int i = 0; i < 40; ++i) frame();
    const std::vector<uint8_t> later = picture("later");
    const uint32_t area = 960 * 540;
    EXPECT_GT(changedPixels(before, acting), area / 400) << "the objects on the stage";
    EXPECT_GT(changedPixels(acting, later), area / 800) << "the objects move";
    // Then each object the presentations call alone, as they call it: a
    // picture early in its scene and one later (NAME-1.png, NAME-2.png).
    // Credits keep the station at its reels rather than in its demo.
    sys()->mpBackup->mpSatellite->mCredit[s] = 50;
    for (int i = 0; i < 100; ++i) frame();
    ASSERT_EQ(sys()->mpSatelliteManager[s]->getCurrentSubArea(), reel);
    const auto mob = [&](int32_t i) { return static_cast<cQdUnitMobReelBase*>(reel->m_pMob[i]); };
    struct Scene {
        const char* name;
        std::function<void()> start;
        int early, late;
    };
    auto* cappel = kxCast<cQdUnitMobReelCappel>(reel->m_pMob[15]);
    ASSERT_TRUE(cappel && cappel->m_pModel);
    const Scene scenes[] = {
        {"brick", [&] { mob(2)->request(2); }, 4, 20},
        {"coin", [&] { coin->m_apCoin[1]->setAction(4); }, 10, 30},
        {"key", [&] { mob(14)->request(1); }, 40, 120},
        {"turtle", [&] { mob(5)->request(2); }, 10, 40},
        {"bullets", [&] { mob(0)->request(2), mob(1)->request(2); }, 15, 40},
        {"cap", [&] { cappel->m_pModel->setAction(0); }, 30, 70},
        {"propeller", [&] { mob(16)->request(6); }, 10, 30},
        {"hammer-thrower", [&] { mob(7)->request(1); }, 10, 30},
        {"hammers", [&] { mob(7)->request(3); }, 30, 50},
        {"boss-junior", [&] { mob(8)->request(3); }, 40, 88},
    };
    for (const Scene& sc : scenes) {
        ASSERT_EQ(sys()->mpSatelliteManager[s]->getCurrentSubArea(), reel) << sc.name;
        sc.start();
        for (int i = 1; i < sc.early; ++i) frame();
        picture((std::string(sc.name) + "-1").c_str());
        for (int i = sc.early + 1; i < sc.late; ++i) frame();
        picture((std::string(sc.name) + "-2").c_str());
        for (int i = 0; i < 300; ++i) frame();
    }
    ASSERT_EQ(sys()->mpSatelliteManager[s]->getCurrentSubArea(), reel);
    mob(2)->request(4);   // the brick goes
    mob(14)->request(3);  // the key opens
    for (int i = 0; i < 100; ++i) frame();
}

// On the sample pack, the fever scenes as station 1 shows them, from its
// fever record: the enemy roulette (level 1) stopping on each of its three
// faces, the coin block (level 4), and the fever announcement with the
// enemy scene of each of the fifteen patterns under the darkening fade
// (level 5); then the fade over the shown reels and the notice whose five
// push jumps each pay a medal. A look at the pictures, as the reel
// objects' (a boot costs a minute under the sanitizers): it runs with
// QD7_FEVER_PNG=folder and writes every tenth frame's quarter there as
// NAME-NNN.png (every fifth of the push notice's).
TEST_F(BootDrawn, TheFeverScenesAndAPushNoticeShowInTheirStationsQuarter) {
    const char* folder = getenv("QD7_FEVER_PNG");
    if (!folder || !*folder) GTEST_SKIP() << "QD7_FEVER_PNG=folder to look at the fever scenes";
    power();
    ASSERT_TRUE(runTo<cQdAreaMain>(3000));
    for (int i = 0; i < 20; ++i) frame();
    const uint32_t s = 0;
    sys()->mpBackup->mpSatellite->mCredit[s] = 50;   // at its reels, not in its demo
    for (int i = 0; i < 100; ++i) frame();
    auto* reel = kxCast<cQdUnitSubAreaReel>(sys()->mpSatelliteManager[s]->getCurrentSubArea());
    ASSERT_NE(reel, nullptr);
    ASSERT_EQ(reel->m_iFlowNo, cQdUnitSubAreaReel::kFlowIdle);
    std::filesystem::create_directories(folder);
    const auto picture = [&](const std::string& name) {
        std::vector<uint8_t> q = rasterisedQuarter(s);
        writeQuarterPng(q, std::string(folder) + "/" + name + ".png");
        return q;
    };
    const std::vector<uint8_t> idle = picture("idle");
    const uint32_t area = 960 * 540;
    // The scenes hide the reels before the fade is dark, and the stage
    // behind them draws black: first the fade held dark over the shown
    // reels. Its quad takes the primitives' default technique, which the
    // shader pack's programs add rather than blend: a black quad added
    // leaves the reels as they were. The share of their light it leaves
    // is printed (alpha 180 would leave about 30 %).
    const auto reelLight = [&](const std::vector<uint8_t>& q) {
        double sum = 0;
        for (uint32_t y = 190; y < 340; ++y)
            for (uint32_t x = 415; x < 545; ++x)
                for (uint32_t c = 0; c < 3; ++c) sum += q[(size_t(y) * 960 + x) * 3 + c];
        return sum;
    };
    const std::vector<uint8_t>& shown = idle;
    ASSERT_NE(reel->m_pReelFade, nullptr);
    reel->m_pReelFade->startDarken();
    for (int i = 0; i < 30; ++i) frame();
    ASSERT_EQ(reel->m_pReelFade->m_iFadeState, cQdUnitReelFade::FADE_DARK);
    const std::vector<uint8_t> faded = picture("reels-dark");
    std::printf("the reels under the dark fade keep %.0f %% of their light\n",
                100.0 * reelLight(faded) / std::max(reelLight(shown), 1.0));
    reel->m_pReelFade->startLighten();
    for (int i = 0; i < 30; ++i) frame();
    EXPECT_EQ(reel->m_pReelFade->m_iFadeState, cQdUnitReelFade::FADE_IDLE);

    struct Scene {
        int32_t level, pattern;
        const char* name;
    };
    const Scene scenes[] = {
        {1, 0, "roulette-0"}, {1, 5, "roulette-5"}, {1, 10, "roulette-10"}, {4, 0, "coin-block"},
        {5, 0, "ann-0"},  {5, 1, "ann-1"},  {5, 2, "ann-2"},   {5, 3, "ann-3"},   {5, 4, "ann-4"},
        {5, 5, "ann-5"},  {5, 6, "ann-6"},  {5, 7, "ann-7"},   {5, 8, "ann-8"},   {5, 9, "ann-9"},
        {5, 10, "ann-10"}, {5, 11, "ann-11"}, {5, 12, "ann-12"}, {5, 13, "ann-13"}, {5, 14, "ann-14"},
    };
    uint8_t* record = sys()->mpBackup->mpSatellite->mPayoutShow[s];
    for (const Scene& sc : scenes) {
        SCOPED_TRACE(sc.name);
        std::memcpy(record, &sc.pattern, 4);
        record[4] = 0;
        record[6] = uint8_t(sc.level);
        reel->m_bVariant = 1;
        reel->setFlow(65);
        uint32_t changed = 0, since = 0;
        bool dark = false;
        int n = 0;
        for (; n < 1500 && reel->m_iFlowNo != 56 && reel->m_iFlowNo != 144; ++n) {
            if (cQdUnitStNotice* note = sys()->mpSatelliteManager[s]->mNotice; note && note->mpCurrent && ++since > 60) {
                note->closeNotice(true);
                since = 0;
            }
            if (n % 10 != 0) {
                frame();
                continue;
            }
            char name[64];
            std::snprintf(name, sizeof name, "%s-%03d", sc.name, n);
            const std::vector<uint8_t> q = picture(name);
            changed = std::max(changed, changedPixels(idle, q));
            dark |= reel->m_pReelFade && reel->m_pReelFade->m_iFadeState == cQdUnitReelFade::FADE_DARK;
        }
        EXPECT_LT(n, 1500) << "the scene never reached the stop wait";
        EXPECT_GT(changed, area / 50) << "the scene left the station's picture as it was";
        // The announcement's scene plays under the fade, dark and back.
        if (sc.level == 5) {
            EXPECT_TRUE(dark);
            EXPECT_EQ(reel->m_pReelFade ? reel->m_pReelFade->m_iFadeState : -1, cQdUnitReelFade::FADE_IDLE);
        }
        reel->m_bVariant = 0;
        reel->setFlow(cQdUnitSubAreaReel::kFlowIdle);
        for (int i = 0; i < 60; ++i) frame();
    }
    // The notice of five push jumps, A pressed from the board at each one:
    // a medal flies from each jump and is in the credit as it is spawned.
    // Below the credit's ceiling, where a medal would go to the payout.
    uint16_t& credit = sys()->mpBackup->mpSatellite->mCredit[s];
    credit = 10;
    for (int i = 0; i < 10; ++i) frame();
    const int32_t before = credit;
    reel->m_iNoticeKind = 4;
    reel->setFlow(24);
    int pushes = 0;
    bool pressed = false;
    for (int n = 0; n < 2000 && reel->m_iFlowNo != 56; ++n) {
        if (reel->m_iFlowNo == 28 && reel->m_iFlowCount >= 5 && !pressed) {
            board->press(int(s), sim::Button::A, 0.05);
            pressed = true;
            ++pushes;
        }
        if (reel->m_iFlowNo != 28) pressed = false;
        if (n % 5 != 0) {
            frame();
            continue;
        }
        char name[32];
        std::snprintf(name, sizeof name, "push-%03d", n);
        picture(name);
    }
    EXPECT_EQ(reel->m_iFlowNo, 56);
    EXPECT_EQ(pushes, 5);
    EXPECT_EQ(int32_t(credit) - before, 5);
    reel->setFlow(cQdUnitSubAreaReel::kFlowIdle);
    for (int i = 0; i < 60; ++i) frame();
}


// A key won at station 3 in the jackpot bonus game on the sample pack,
// drawn. The main area hands a bonus event at level 2 over to the bonus
// area; the panel of slot 3 holds a key of kind 0; the wheel is turned so
// that each of the first two stops lands on slot 3 and B pressed: the first stop
// shatters the target, the second hits the panel and the key flies to the
// station's step counter, watched step by step against the flight rule. A
// look at the pictures (a boot costs a minute under the sanitizers): it
// runs with QD7_JP_KEY_PNG=folder and writes station 3's quarter there
// every 30th frame from the first stop and every frame of the flight
// as key-NNNN.png, and the whole
// picture as whole-NNNN.png while the key flies.
TEST_F(BootDrawn, AKeyWonInTheBonusGameFliesToStationThreesStepCounter) {
    const char* folder = getenv("QD7_JP_KEY_PNG");
    if (!folder || !*folder) GTEST_SKIP() << "QD7_JP_KEY_PNG=folder to look at a key's flight";
    power();
    ASSERT_TRUE(runTo<cQdAreaMain>(3000));
    for (int i = 0; i < 20; ++i) frame();
    const uint32_t s = 3, slot = 3;
    cQdBackupDataSatellite* sat = sys()->mpBackup->mpSatellite;
    cQdBackupDataCenter& cr = *sys()->mpBackup->mpCenter;
    sat->inPlay(s) = 1;
    sat->mCredit[s] = 10;
    cr.mRunningJp[0] = int32_t(s);
    cr.mRunningJp[1] = 0;
    cr.mRunningJp[2] = 2;
    cr.mRunningJp[3] = 2;
    cr.mRunningJpByte = 1;
    for (int32_t& k : cr.mRunningJpBonus) k = 7;
    cr.mRunningJpBonus[slot - 1] = 0;
    ASSERT_NE(cQdAreaMain::getCurrent(), nullptr);
    cQdAreaMain::getCurrent()->requestAreaChange(3);
    ASSERT_TRUE(runTo<cQdAreaJackpotBonus>(600));
    std::filesystem::create_directories(folder);
    const auto bonus = [] {
        cQdAreaJackpotBonus* a = topAs<cQdAreaJackpotBonus>();
        return a ? a->bonusSubArea() : nullptr;
    };
    keywatch::KeyFlightWatch w;
    w.station = int32_t(s);
    w.steps = [sat, s] { return uint32_t(sat->mKeys[s][0]); };
    cQdUnitJpBonusModelPanel* panel = nullptr;
    bool stopped = false, pressed = false;
    uint32_t written = 0;
    for (int n = 0; n < 6000 && w.movesAfterCount < 10 && !HasFailure(); ++n) {
        cQdUnitSubAreaJpBonus* g = bonus();
        cQdUnitJpBonusRoulette* r = g ? g->mRoulette : nullptr;
        if (r && r->mPanels[7] && !panel) {
            panel = r->mPanels[slot];
            panel->mContent = 1;
        }
        if (panel && !w.key) w.key = panel->mKey;
        // The rule pages turn on A from the second page on.
        if (g && g->mInstructionGui && g->mInstructionGui->mStep >= 3 && g->mInstructionGui->mStep <= 8 && n % 4 == 0)
            board->press(int(s), sim::Button::A, 0.05);
        if (r && r->mPhase == 4 && r->mBusy && r->mStep <= 6 && g->mPlaysDone < 2) {
            // The stop lands where the wheel is after the stop's motion.
            if (r->mWheel)
                r->mWheel->mAngle = std::fmod(r->mSlots[slot].angle - r->mWheel->mSpeed * r->mMotionLength1 + 7200.0f, 360.0f);
            if (r->mStep == 5 && !pressed) {
                board->press(int(s), sim::Button::B, 0.05);
                pressed = stopped = true;
            }
        }
        if (r && r->mStep != 5) pressed = false;
        const bool flying = w.phase == keywatch::KeyFlightWatch::SHOWN || w.phase == keywatch::KeyFlightWatch::FLYING ||
                            w.phase == keywatch::KeyFlightWatch::ARRIVED;
        if (n % 60 == 0)
            std::fprintf(stderr, "frame %d: roulette phase %d step %d, plays %u, key watch %d, panel %d\n", n, r ? r->mPhase : -1,
                        r ? r->mStep : -1, g ? g->mPlaysDone : 0u, int(w.phase), panel ? panel->mAction : -1);
        if (stopped && (n % 30 == 0 || flying)) {
            plat::gfx::setRasterising(true);
            frame();
            plat::gfx::setRasterising(false);
            const BackBufferPixels b = readBackBuffer(IRender()->getDevice());
            char name[64];
            std::snprintf(name, sizeof name, "%s/key-%04d.png", folder, n);
            writeQuarterPng(stationQuarter(b, s), name);
            if (flying) {
                std::vector<uint8_t> file;
                std::vector<uint8_t> rgb;
                rgb.reserve(size_t(b.width) * b.height * 3);
                for (uint32_t y = 0; y < b.height; ++y)
                    for (uint32_t x = 0; x < b.width; ++x) {
                        const uint32_t p = b.at(x, y);
                        rgb.push_back(uint8_t(p >> 16));
                        rgb.push_back(uint8_t(p >> 8));
                        rgb.push_back(uint8_t(p));
                    }
                std::snprintf(name, sizeof name, "%s/whole-%04d.png", folder, n);
                if (plat::gfx::encodePng(rgb.data(), b.width, b.height, &file))
                    std::ofstream(name, std::ios::binary)
                        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
                std::printf("frame %d: key at (%.1f, %.1f, %.1f) scale %.3f, flight time %.1f\n", n, w.key->mPos.x,
                            w.key->mPos.y, w.key->mPos.z, w.key->mScale.x, w.key->mFlightTime);
            }
            ++written;
        } else {
            frame();
        }
        if (w.key) w.observe(panel);
    }
    EXPECT_NE(panel, nullptr);
    EXPECT_EQ(w.phase, keywatch::KeyFlightWatch::COUNTED);
    EXPECT_GT(w.flightMoves, 1);
    EXPECT_GT(written, 0u);
}

} // namespace
