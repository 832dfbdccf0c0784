// A folder with the game's character archive, loaded through the resource
// manager as the security check leaves it, and the render device the
// models' buffers live on: the rig of the reel stage's model tests.
#pragma once
#include "content/ArcWriter.h"
#include "engine/app/rArchive.h"
#include "engine/app/sResource.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxPath.h"
#include "engine/render/sRender.h"
#include "platform/gfx/TestAdapter.h"
#include "tests/support/FsTestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace reelrig {

struct StageArchive : testing::Test {
    fstest::TempDir dir;
    std::unique_ptr<fstest::ScopedCwd> cwd;
    std::string savedBase;
    std::unique_ptr<sResource> res;
    std::unique_ptr<sRender> render;   // model buffers live on the device
    rArchive* archive = nullptr;

    void SetUp() override {
        std::filesystem::create_directories(dir.path() + "/resource");
        std::filesystem::create_directories(dir.path() + "/nativePC/QD/arch");
        savedBase = getBaseDirectoryText();
        cwd = std::make_unique<fstest::ScopedCwd>(dir.path());
        res.reset(new sResource(0x400000));
        plat::gfx::resetAdapter();
        std::ofstream(dir.path() + "/config.ini") << "[DISPLAY]\r\nFullScreen=OFF\r\n";
        render = std::make_unique<sRender>(0x103, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE,
                                           0x23E);
    }
    void TearDown() override {
        if (archive) archive->release();
        archive = nullptr;
        res->stopThreads();
        res.reset();
        render.reset();
        cwd.reset();
        if (!savedBase.empty()) setBaseDirectory(savedBase.c_str());
        else setBaseDirectoryText("");
    }
    // The archive as "QD\arch\qd7_chr", loaded at once.
    void load(const content::ArcWriter& w) {
        ASSERT_TRUE(content::writeFile(dir.path() + "/nativePC/QD/arch/qd7_chr.arc", w.build()));
        cResource* r = res->getResource(&rArchive::DTI, "QD\\arch\\qd7_chr", sResource::FLAG_NOW);
        ASSERT_TRUE(r && r->isLoaded());
        archive = static_cast<rArchive*>(r);
    }
};

} // namespace reelrig
