// The reel stage's benchmarks: a temporary folder with a character archive
// written by one of the content writers, loaded through the resource
// manager, and the render device the models' buffers live on.
#pragma once
#include "BenchSupport.h"
#include "content/ArcWriter.h"
#include "engine/app/rArchive.h"
#include "engine/app/sResource.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxPath.h"
#include "engine/render/sRender.h"
#include "platform/gfx/TestAdapter.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace bench {

// Gives a benchmark one archive loaded through the resource manager from a throwaway folder, and
// undoes the setup afterwards. The constructor moves into the folder, lets the caller's function
// fill an ArcWriter, writes the built bytes to disk and loads them back at once. The destructor
// gives the archive back while its manager still exists. The working directory belongs to the
// whole process, so relative paths elsewhere lead into the folder for as long as this lives.
struct ReelStageArchive {
    std::string dir = makeTempFolder();
    // Member initialisers run before the constructor body, so both directories are saved before
    // anything changes them.
    std::string savedBase = getBaseDirectoryText();
    std::string savedCwd = std::filesystem::current_path().string();
    std::unique_ptr<sResource> res;
    std::unique_ptr<sRender> render;
    rArchive* archive = nullptr;
    explicit ReelStageArchive(bool (*write)(content::ArcWriter&)) {
        namespace fs = std::filesystem;
        fs::current_path(dir);
        fs::create_directories("nativePC/QD/arch");
        res.reset(new sResource(0x400000));
        plat::gfx::resetAdapter();
        std::ofstream("config.ini") << "[DISPLAY]\r\nFullScreen=OFF\r\n";
        render = std::make_unique<sRender>(0x103, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE,
                                           0x23E);
        content::ArcWriter w;
        write(w);
        content::writeFile("nativePC/QD/arch/qd7_chr.arc", w.build());
        // The resource name omits the nativePC folder and the .arc ending that the file on disk
        // has.
        archive = static_cast<rArchive*>(res->getResource(&rArchive::DTI, "QD\\arch\\qd7_chr", sResource::FLAG_NOW));
    }
    ~ReelStageArchive() {
        if (archive) archive->release();
        res->stopThreads();
        res.reset();
        render.reset();
        setBaseDirectoryText(savedBase.c_str());
        std::filesystem::current_path(savedCwd);
        // With an error code a failed delete does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

} // namespace bench
