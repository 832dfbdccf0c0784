// The cabinet of CabinetRig.h over the sample sound pack: the pack and the
// sample music written into a temporary folder, the common banks loaded,
// and the sound system mixing into a six-channel WAV sink one thirtieth of
// a second per cabinet frame.
#pragma once
#include "CabinetRig.h"
#include "content/SampleBgm.h"
#include "engine/app/sResource.h"
#include "engine/core/KxPath.h"
#include "platform/audio/Trace.h"
#include "tests/engine/sound/StreamTestSupport.h"
#include "tests/support/FsTestUtil.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace soundpack {

namespace sw = nSoundWriter;
namespace bgm = nSampleBgm;

struct SoundPackTest : testing::Test {
    fstest::TempDir dir;
    std::unique_ptr<fstest::ScopedCwd> cwd;
    std::string savedBase;
    std::unique_ptr<sResource> res;
    std::unique_ptr<cabrig::Cabinet> cab;
    std::string wav;
    std::vector<sw::PackFile> files;
    std::vector<cResource*> held;
    uint64_t due = 0;   // samples the frames so far have asked the mixer for

    void SetUp() override {
        namespace fs = std::filesystem;
        files = sw::soundSamplePack();
        for (sw::PackFile& f : bgm::sampleBgmFiles()) files.push_back(std::move(f));
        for (const sw::PackFile& f : files) {
            std::string rel = f.path;
            for (char& c : rel)
                if (c == '\\') c = '/';
            const std::string path = dir.path() + "/nativePC/" + rel;
            fs::create_directories(fs::path(path).parent_path());
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.bytes.data()),
                                                        std::streamsize(f.bytes.size()));
        }
        fs::create_directories(dir.path() + "/resource");
        wav = dir.path() + "/out.wav";
        setenv("QD7_AUDIO_OUT", ("wav:" + wav).c_str(), 1);
        setenv("QD7_AUDIO_CHANNELS", "6", 1);
        plat::audio::setStepped(true);
        cwd = std::make_unique<fstest::ScopedCwd>(dir.path());
        savedBase = getBaseDirectoryText();
        // No loader threads: their idle polls would sleep on the cabinet's
        // clock. Everything loads at once, as after the boot's archives.
        plat::refuseThreadsForTest(1 + sResource::kMaxArchiveThreads);
        res.reset(new sResource());
        plat::refuseThreadsForTest(0);
        for (const char* bank : sw::kCommonBanks) {
            cResource* r = res->getResource(&rSoundRequest::DTI, bank, sResource::FLAG_NOW);
            ASSERT_TRUE(r && r->isLoaded()) << bank;
            held.push_back(r);   // held, the sound unit's look-up finds it
        }
        cab = std::make_unique<cabrig::Cabinet>(false);
        cab->frame();   // the sound unit's start takes the common banks
    }
    void TearDown() override {
        cab.reset();
        for (cResource* r : held) r->release();
        res.reset();
        setBaseDirectoryText(savedBase.c_str());
        plat::audio::setStepped(false);
        unsetenv("QD7_AUDIO_OUT");
        unsetenv("QD7_AUDIO_CHANNELS");
    }
    cQdUnitSound& snd() { return *cab->sys->mpSound; }
    // One cabinet frame: the units, the sound update, the stream service
    // and a thirtieth of a second of mixing.
    void frame() {
        cab->frame();
        cab->sound.update();
        cab->sound.serviceStreams();
        due += 1600;
        const uint64_t have = plat::audio::framesMixed();
        if (due > have) plat::audio::step(uint32_t((due - have + plat::audio::kQuantumFrames - 1) / plat::audio::kQuantumFrames));
    }
    const sw::Bytes& fileOf(const std::string& path) {
        for (const sw::PackFile& f : files)
            if (f.path == path) return f.bytes;
        static const sw::Bytes none;
        return none;
    }
};

} // namespace soundpack
