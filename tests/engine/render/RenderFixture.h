// Shared by the render tests: a fresh folder for config.ini, the recording
// device back at its defaults with its trace on, and a renderer made on
// request from a settings text.
#pragma once
#include "engine/render/sRender.h"
#include "platform/base/System.h"
#include "platform/base/TestClock.h"
#include "platform/gfx/Faults.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/TestAdapter.h"
#include "platform/gfx/Trace.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

struct RenderFixture : TempFolderTest {
    std::unique_ptr<sRender> render;

    void onEnter() override {
        plat::gfx::clearFaults();
        plat::gfx::resetAdapter();
        plat::gfx::startTrace(1u << 18);
        plat::gfx::setDiscardFill(true);
    }
    void TearDown() override {
        render.reset();
        plat::gfx::clearFaults();
        plat::gfx::stopTrace();
        plat::setProcessorCountForTest(0);
        TempFolderTest::TearDown();
    }
    // The settings file, then the renderer with the game's parameters.
    sRender* make(const std::string& settings = "[DISPLAY]\r\nFullScreen=OFF\r\n", uint32_t flags = 0x103) {
        std::ofstream("config.ini") << settings;
        render = std::make_unique<sRender>(flags, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE,
                                           0x23E);
        return render.get();
    }
    // One whole frame: kick, record, sync (which runs the reset step).
    void frame() {
        render->kickFrame();
        render->update();
        render->syncFrame();
    }
    // One frame whose draws body records into the renderer's context,
    // executed at the sync (with the render thread, in the next frame).
    template <class Body>
    void recordFrame(const Body& body) {
        render->kickFrame();
        render->mDrawBufferPt = render->mTempVertexBufPt = render->mTempIndexBufPt = 0;
        ++render->mPoolGeneration;
        cDraw& d = render->mDraw;
        d.begin(render->mpItems[render->mBufferIndex], sRender::kItemCount);
        body(d);
        render->mItemCount[render->mBufferIndex] = d.finish();
        render->syncFrame();
        if (render->mThreadedFrame) {
            render->kickFrame();
            render->mItemCount[render->mBufferIndex] = 0;
            render->syncFrame();
        }
    }
    static std::vector<std::string> lines(const char* prefix, uint32_t from = 0) {
        std::vector<std::string> out;
        const size_t n = std::strlen(prefix);
        for (uint32_t i = from; i < plat::gfx::traceCount(); ++i)
            if (std::strncmp(plat::gfx::traceLine(i), prefix, n) == 0) out.emplace_back(plat::gfx::traceLine(i));
        return out;
    }
    static bool has(const std::string& line, const char* part) { return line.find(part) != std::string::npos; }
};
