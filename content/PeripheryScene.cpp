/*
 * Builds and writes a viewer scene whose filters are driven by a looping schedule. The pictures
 * and the schedule are made as byte vectors, while the start document holds a player whose
 * schedule object carries only a path. writePeripheryScene ties them together: it writes the light
 * scene, lays its own start document over that one, then adds the schedule and the textures. The
 * path constants serve both as references and as file names, which keeps the two in step.
 */
#include "content/PeripheryScene.h"

#include "content/LightScene.h"
#include "content/SdlWriter.h"
#include "content/TexWriter.h"
#include "engine/app/rScheduler.h"
#include "engine/app/uScheduler.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/filter/uFishEyeFilter.h"
#include "engine/filter/uImagePlaneFilter.h"
#include "engine/render/rTexture.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace content {

namespace {

// A texel as the file stores it: blue, green, red, alpha.
void put(std::vector<uint8_t>& p, size_t i, uint32_t argb) {
    // The lowest byte goes first: 0xFFF04030 is stored as 30 40 F0 FF. The index counts texels,
    // not bytes.
    p[4 * i] = uint8_t(argb), p[4 * i + 1] = uint8_t(argb >> 8), p[4 * i + 2] = uint8_t(argb >> 16);
    p[4 * i + 3] = uint8_t(argb >> 24);
}

} // namespace

std::vector<uint8_t> peripheryPicture() {
    const uint32_t n = kPeripheryPictureSize;
    TexWriter w(2, kEffectArgbFormat, n, n);
    w.setStoredLevels(1);
    std::vector<uint8_t> p(size_t(n) * n * 4);
    const uint32_t rings[4] = {0xFFF04030u, 0xFFF0D040u, 0xFF40B0F0u, 0xFF60E070u};
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const double dx = double(x) + 0.5 - n / 2.0, dy = double(y) + 0.5 - n / 2.0;
            // The radius is one texel short of half the side, 31 for 64. Edge texels have their
            // centres at least 31.5 from the middle, so r is above 1 there and they stay clear.
            const double r = std::sqrt(dx * dx + dy * dy) / (n / 2.0 - 1.0);
            // A bar across the middle shows the turn.
            const bool bar = std::fabs(dy) < 3.0 && r < 1.0;
            // r * 4 picks the ring: r = 0.6 gives 2, the third colour from the middle.
            uint32_t c = r < 1.0 ? rings[uint32_t(r * 4.0) & 3] : 0x00000000u;
            if (bar) c = 0xFFFFFFFFu;
            if (x == 0 || y == 0 || x == n - 1 || y == n - 1) c = 0;
            put(p, size_t(y) * n + x, c);
        }
    w.setLevel(0, 0, std::move(p));
    return w.build();
}

std::vector<uint8_t> peripheryCube() {
    const uint32_t n = kPeripheryCubeSize;
    TexWriter w(6, kEffectArgbFormat, n, n);
    w.setStoredLevels(1);
    const uint32_t faces[6] = {0xFF, 0xFF0000u, 0xFF00u, 0xFFFF00u, 0xFF00FFu, 0x00FFFFu};
    for (uint32_t f = 0; f < 6; ++f) {
        std::vector<uint8_t> p(size_t(n) * n * 4);
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x) {
                const double dx = (double(x) + 0.5) / n - 0.5, dy = (double(y) + 0.5) / n - 0.5;
                // A texel centre is less than 0.71 from the middle, so k stays positive and each
                // product fits its byte. With 8 texels a side a full channel runs from 97 in the
                // corners to 232 beside the middle.
                const double k = 1.0 - std::sqrt(dx * dx + dy * dy);
                uint32_t c = 0xFF000000u;
                for (int s = 0; s < 24; s += 8) c |= uint32_t(double((faces[f] >> s) & 255) * k) << s;
                put(p, size_t(y) * n + x, c);
            }
        w.setLevel(f, 0, std::move(p));
    }
    return w.build();
}

std::vector<uint8_t> peripherySchedule() {
    SdlWriter w(SdlWriter::signatureOfGameLines());
    w.setLength(kPeripheryFrames);
    w.addPlain("periphery");
    // One key at frame 0, for values that hold through the loop. Keys and values pair up by place,
    // so both lists need the same length.
    const std::vector<SdlWriter::Key> once = {{0, 0}};
    const uint32_t lens = w.addUnit("lens", &uFishEyeFilter::DTI, kLightSceneLine);
    w.addFloat("mCurvature", lens, PT_F32, once, {0.35f});
    const uint32_t plane = w.addUnit("picture", &uImagePlaneFilter::DTI, kLightSceneLine);
    w.addResource("mpTexture", plane, 0, once, {{rTexture::DTI.getClassId(), kPeripheryPicturePath}});
    w.addFloat4("mPos", plane, PT_FLOAT2, once, {{0.3f, -0.12f, 0.0f, 0.0f}});
    w.addFloat4("mScale", plane, PT_FLOAT2, once, {{0.3f, 0.3f, 0.0f, 0.0f}});
    w.addInteger("mBlendType", plane, PT_S32, once, {1});
    // 0 and 360 degrees look the same, so the loop restarts without a jump.
    w.addFloat("mAngle", plane, PT_F32, {{0, 3}, {kPeripheryFrames, 3}}, {0.0f, 360.0f});
    const uint32_t fade = w.addUnit("fade", &uCrossFadeFilter::DTI, kLightSceneLine);
    // The capture must fall on the frame where the blend reaches 1. The blend's keys sit at 0,
    // 149, 150 and 210; the one at 149 keeps the value from climbing all the way from frame 0.
    w.addEvent("Capture", fade, PT_EVENT, {{kPeripheryCaptureFrame, 2}}, {0});
    // 0 until the capture: the renderer keeps the last loop's picture, and a
    // blend of 1 over it would hold the screen still until the next one.
    w.addFloat("mBlend", fade, PT_F32,
               {{0, 3},
                {kPeripheryCaptureFrame - 1, 3},
                {kPeripheryCaptureFrame, 3},
                {kPeripheryCaptureFrame + kPeripheryFadeFrames, 3}},
               {0.0f, 0.0f, 1.0f, 0.0f});
    return w.build();
}

std::string peripherySceneDocument() {
    // The periphery schedule's player beside the light scene's units; the
    // units it makes take its draw switch.
    auto* schedule = new rScheduler;
    std::snprintf(schedule->mPath, sizeof schedule->mPath, "%s", kPeripherySchedulePath);
    auto* player = new uScheduler;
    player->setScheduler(schedule);
    // Gives up this function's own reference, so it has to follow the hand-over to the player.
    schedule->release();
    player->mLoop = true;
    player->setPause(false);
    player->setBits(cUnit::FLAG_DISP, true);
    return lightSceneDocumentWith({player});
}

bool writePeripheryScene(const std::string& rootDir, uint32_t meshLayout) {
    // Has to come first: it writes a start scene of its own, which would otherwise replace this
    // one.
    if (!writeLightScene(rootDir, meshLayout)) return false;
    const std::string doc = peripherySceneDocument();
    // Leaves before the file is opened, so a failed serialisation does not empty the light scene's
    // start document.
    if (doc.empty()) return false;
    bool ok = true;
    {
        std::ofstream out(std::filesystem::path(rootDir) / "startup.xfw", std::ios::binary);
        out.write(doc.data(), std::streamsize(doc.size()));
        if (!out) ok = false;
    }
    const std::string nativeDir = rootDir + "/nativePC";
    writeViewerSceneFile(nativeDir, kPeripherySchedulePath, "sdl", peripherySchedule(), &ok);
    writeViewerSceneFile(nativeDir, kPeripheryPicturePath, "tex", peripheryPicture(), &ok);
    writeViewerSceneFile(nativeDir, kPeripheryCubePath, "tex", peripheryCube(), &ok);
    return ok;
}

} // namespace content
