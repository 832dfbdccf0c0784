// The game on the sample pack booted to its main area, for the benchmarks
// that draw or pace its frames: a scratch folder with the pack, its shader
// programs (QD7_WRITE_SHADER_PACK_BINARY) and the emulated card, the
// simulated board on COM1. In virtual time the clock moves 1/30 s a frame
// and the board is pumped after each; in real time the update paces
// itself and the board answers on its own thread.
#pragma once
#include "bench/BenchSupport.h"
#include "content/PackRecipe.h"
#include "content/SystemShaderTable.h"
#include "engine/app/sApp.h"
#include "engine/app/sArea.h"
#include "engine/render/sRender.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/hardware/cQdUnitQuorv2IO.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdSysMainRenzilDulks.h"
#include "game/shell/cQdSysSystem.h"
#include "platform/base/TestClock.h"
#include "platform/gfx/Trace.h"
#include "sim/cabinet/StationCabinet.h"
#include "sim/ioboard/IoBoardPeer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#ifndef QD7_WRITE_SHADER_PACK_BINARY
#define QD7_WRITE_SHADER_PACK_BINARY "write_shader_pack"
#endif

namespace bench {

class MainAreaBoot {
public:
    explicit MainAreaBoot(bool virtualTime) : mVirtual(virtualTime) {}
    ~MainAreaBoot() {
        app.reset();
        pump.reset();
        board.reset();
        if (mVirtual) plat::setClockSource(nullptr);
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    MainAreaBoot(const MainAreaBoot&) = delete;
    MainAreaBoot& operator=(const MainAreaBoot&) = delete;

    // Frames until the main area has started; false, with `why`, when it
    // does not come.
    bool boot(uint32_t maxFrames = 3000) {
        if (!prepare()) return false;
        app.reset(new sApp);
        if (drawnDevice) plat::gfx::setRasterising(true);
        const bool started = app->init("bench", "BenchVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1);
        if (drawnDevice) plat::gfx::setRasterising(false);
        if (!started) {
            why = "the game did not start";
            return false;
        }
        main = static_cast<cQdSysMainRenzilDulks*>(app->getMain());
        main->setFrameWait(!mVirtual);
        // The cabinet's fixed settings, as the game's entry makes them.
        main->mFps = 30.0f;
        if (sRender* r = IRender()) {
            r->setHDR(sRender::HDR_FLOAT);
            r->setDACCorrect(2);
            r->setAntiAlias(sRender::AA_MSAA4X);
        }
        for (uint32_t i = 0; i < maxFrames; ++i) {
            if (cArea* a = top(); a && kxCast<cQdAreaMain>(a) && a->mInit) return true;
            frame();
        }
        why = "the main area was not reached in " + std::to_string(maxFrames) + " frames";
        return false;
    }

    void frame() {
        main->update();
        if (!mVirtual) return;
        clock.advanceNs(33333333);
        cQdSysSystem* s = cQdSysSystem::getInstance();
        (*pump)(s && s->mpIo ? s->mpIo->mpSerial : nullptr);
        // The card's writer runs for real: give it the processor while the boot waits on it.
        usleep(200);
    }

    static cArea* top() {
        const sArea* a = IArea();
        return a && a->getDepth() ? a->getArea(a->getDepth() - 1) : nullptr;
    }

    // The device is made rasterising, as make run's is (it offers only the
    // targets it draws), and the boot's frames are then only recorded.
    bool drawnDevice = false;
    std::string dir, why;
    plat::OwnerClock clock;
    std::unique_ptr<sim::IoBoardPeer> board;
    std::unique_ptr<sim::BoardPump> pump;
    std::unique_ptr<sApp> app;
    cQdSysMainRenzilDulks* main = nullptr;

private:
    bool prepare() {
        dir = makeTempFolder();
        if (dir.empty() || chdir(dir.c_str()) != 0) {
            why = "no scratch folder";
            return false;
        }
        if (!content::writePack(dir + "/nativePC", &why)) return false;
        std::filesystem::create_directories("resource/system/shader");
        const std::vector<uint8_t> table = content::systemShaderTableFile();
        std::ofstream("resource/system/shader/ShaderPackage.mfx", std::ios::binary)
            .write(reinterpret_cast<const char*>(table.data()), std::streamsize(table.size()));
        if (std::system((std::string("'") + QD7_WRITE_SHADER_PACK_BINARY + "' resource nativePC > /dev/null").c_str()) != 0) {
            why = std::string("cannot run ") + QD7_WRITE_SHADER_PACK_BINARY;
            return false;
        }
        std::filesystem::create_directories(dir + "/d");
        setenv("QD7_DRIVE_D", (dir + "/d").c_str(), 1);
        setenv("QD7_CARD", (dir + "/card.sram").c_str(), 1);
        setenv("QD7_LOCK_DIR", dir.c_str(), 1);
        const std::string link = dir + "/com1";
        board.reset(new sim::IoBoardPeer);
        if (!board->open(link)) {
            why = "the board's line did not open";
            return false;
        }
        setenv("QD7_COM1", link.c_str(), 1);
        for (const char* port : {"QD7_COM2", "QD7_COM3"}) setenv(port, (dir + "/none").c_str(), 1);
        if (mVirtual) {
            plat::setClockSource(&clock);
            board->setManualTime(0);
            pump.reset(new sim::BoardPump(*board));
        } else {
            board->start();
        }
        return true;
    }

    bool mVirtual;
};

} // namespace bench
