/*
 * Boots the main system in a temporary folder, steps it a set number of frames on a hand-driven
 * clock and turns the shader misses recorded in each frame into programs for the caller. Nested
 * scopes fix the teardown order: the app goes first, then the clock source is dropped, then the
 * saved settings return, and last the process leaves the scratch folder and deletes it.
 * Environment, current folder and clock source are process-wide, so nothing else should rely on
 * them during a run.
 */
#include "content/programs/GameFrames.h"

#include "content/ShaderMapping.h"
#include "engine/app/sApp.h"
#include "game/shell/cQdSysMainRenzilDulks.h"
#include "platform/base/TestClock.h"

#include <cstdlib>
#include <set>
#include <system_error>
#include <unistd.h>

namespace content {

namespace {

// One thirtieth of a second, rounded down: 30 frames advance the clock by 999,999,990 ns.
constexpr uint64_t kFrameNs = 33333333;

// The settings the run changes, put back as they were when it ends.
class SettingScope {
public:
    void set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        mSaved.push_back({name, old ? std::string(old) : std::string(), old != nullptr});
        setenv(name, value.c_str(), 1);
    }
    ~SettingScope() {
        // Newest first, so a name set twice ends with the value it had before the first set.
        for (auto it = mSaved.rbegin(); it != mSaved.rend(); ++it) {
            if (it->had) setenv(it->name, it->value.c_str(), 1);
            else unsetenv(it->name);
        }
    }

private:
    struct Saved {
        // Only the pointer is kept, so the name must outlive the scope; string literals do.
        const char* name;
        std::string value;
        bool had;
    };
    std::vector<Saved> mSaved;
};

} // namespace

bool gameFramePrograms(const std::filesystem::path& resource, const std::filesystem::path& native, uint32_t frames,
                       std::set<uint32_t>* keys, std::vector<SpkgProgram>* programs, std::string* why) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Made absolute before the chdir below; a relative link target would resolve from the scratch
    // folder instead.
    const fs::path resourceAbs = fs::absolute(resource, ec), nativeAbs = fs::absolute(native, ec);
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/qd7shaders-XXXXXX";
    if (!mkdtemp(pattern)) {
        *why = "no scratch folder";
        return false;
    }
    const fs::path scratch(pattern);
    char here[4096];
    if (!getcwd(here, sizeof here)) {
        *why = "no current folder";
        return false;
    }
    fs::create_directory_symlink(resourceAbs, scratch / "resource", ec);
    if (!ec) fs::create_directory_symlink(nativeAbs, scratch / "nativePC", ec);
    fs::create_directories(scratch / "d", ec);
    if (ec || chdir(scratch.c_str()) != 0) {
        *why = "cannot prepare " + scratch.string();
        fs::remove_all(scratch, ec);
        return false;
    }
    bool started = false, mapped = true;
    {
        SettingScope settings;
        settings.set("QD7_DRIVE_D", (scratch / "d").string());
        settings.set("QD7_CARD", (scratch / "card.sram").string());
        settings.set("QD7_LOCK_DIR", scratch.string());
        // No peers: the boot goes on without the board, the watchdog and the display.
        for (const char* port : {"QD7_COM1", "QD7_COM2", "QD7_COM3"}) settings.set(port, (scratch / "none").string());
        settings.set("QD7_AUDIO_OUT", "null");
        settings.set("QD7_GFX_RASTER", "0");
        settings.set("QD7_WINDOW", "headless");
        for (const char* output : {"QD7_GFX_PNG", "QD7_GFX_TRACE"}) unsetenv(output);

        plat::OwnerClock clock;
        plat::setClockSource(&clock);
        {
            // Built after the settings and the clock are in place, and destroyed at the end of
            // this inner scope while both still hold.
            sApp app;
            started = app.init("shaders", "ShaderVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1);
            sShader2* shaders = IShader2();
            if (started && shaders) {
                sMain* main = app.getMain();
                main->setFrameWait(false);
                std::vector<uint32_t> missKeys(8192);
                std::vector<sShader2::MissRequest> requests(missKeys.size());
                std::string unmapped;
                for (uint32_t f = 0; f < frames; ++f) {
                    shaders->recordMisses(missKeys.data(), uint32_t(missKeys.size()));
                    shaders->recordMissRequests(requests.data());
                    main->update();
                    // The count is capped at the buffers' size: 9000 misses would still read only
                    // 8192 requests.
                    const uint32_t n = shaders->getMissCount() < missKeys.size() ? shaders->getMissCount()
                                                                                 : uint32_t(missKeys.size());
                    for (uint32_t i = 0; i < n; ++i) {
                        // The key goes in before mapping, so a request that fails to map is not
                        // tried again in later frames. The run carries on and only the first
                        // reason is reported.
                        if (!keys->insert(requests[i].mKey).second) continue;
                        SpkgProgram p;
                        std::string reason;
                        if (mapShaderRequest(*shaders, requests[i], &p, &reason)) programs->push_back(p);
                        else if (unmapped.empty()) unmapped = reason;
                    }
                    clock.advanceNs(kFrameNs);
                    // The card's writer and the loaders run on threads of their own, in real time.
                    usleep(100);
                }
                // Detaches the buffers, since both vectors die before the app does.
                shaders->recordMisses(nullptr, 0);
                shaders->recordMissRequests(nullptr);
                if (!unmapped.empty()) {
                    *why = "a request of the game's frames is not mapped: " + unmapped;
                    mapped = false;
                }
            } else {
                started = false;
            }
        }
        plat::setClockSource(nullptr);
    }
    if (chdir(here) != 0) started = false;
    // Removes the two links themselves, not the folders they point to.
    fs::remove_all(scratch, ec);
    if (!started) *why = "the game did not start";
    return started && mapped;
}

} // namespace content
