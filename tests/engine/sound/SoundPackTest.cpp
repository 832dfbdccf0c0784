#include "content/SoundWriter.h"
#include "engine/app/rArchive.h"
#include "engine/sound/rSoundPackage.h"
#include "engine/sound/rSoundRequest.h"
#include "engine/sound/sSound.h"
#include "engine/sound/sSoundVoice.h"
#include "platform/audio/Trace.h"
#include "tests/engine/sound/SoundTestSupport.h"

#include <cmath>
#include <set>

using namespace soundtest;
namespace sw = nSoundWriter;

namespace {
// Zero crossings of the first channel's mono ADPCM, decoded just enough to
// count them: the pitch of the tone.
double pitchOf(const rSoundPackage::cWaveData& w) {
    static const int kC1[7] = {256, 512, 0, 192, 240, 460, 392}, kC2[7] = {0, -256, 0, 64, 0, -208, -232};
    static const int kAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
    std::vector<int> s;
    for (uint32_t at = 0; at + 70 <= w.getSampleSize(); at += 70) {
        const uint8_t* b = w.getSamples() + at;
        int d = int16_t(b[1] | b[2] << 8), s1 = int16_t(b[3] | b[4] << 8), s2 = int16_t(b[5] | b[6] << 8);
        s.push_back(s2);
        s.push_back(s1);
        for (int i = 0; i < 126; ++i) {
            int n = i % 2 ? b[7 + i / 2] & 15 : b[7 + i / 2] >> 4;
            const int code = n;
            if (n >= 8) n -= 16;
            const int v = std::clamp(int(std::floor((s1 * kC1[b[0]] + s2 * kC2[b[0]]) / 256.0)) + n * d, -32768, 32767);
            s2 = s1;
            s1 = v;
            s.push_back(v);
            d = std::max(16, kAdapt[code] * d / 256);
        }
    }
    // Upward crossings, placed between samples by interpolation.
    std::vector<double> at;
    // Away from the fades and the padding, where the noise could cross too.
    for (size_t i = 480; i + 960 < s.size(); ++i)
        if (s[i - 1] < 0 && s[i] >= 0) at.push_back(double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]));
    if (at.size() < 2) return 0;
    return double(at.size() - 1) / ((at.back() - at.front()) / 48000);
}
} // namespace

using SoundSamplePack = ManagerFolder;

// Every request of the common banks and every tone the reel rounds play
// (in the common banks beside requests 0-31, or in the two banks of their
// own) plays a tone of its own pitch.
TEST_F(SoundSamplePack, EveryCommonBankRequestAndReelTonePlaysAToneOfItsOwn) {
    const std::vector<sw::PackFile> pack = sw::soundSamplePack();
    for (const sw::PackFile& f : pack) putNative(f.path, f.bytes);
    std::set<long> pitches;
    const auto pathOf = [](uint32_t b) { return b < 4 ? sw::kCommonBanks[b] : sw::kReelBanks[b - 4]; };
    for (uint32_t b = 0; b < 6; ++b) {
        SCOPED_TRACE(pathOf(b));
        std::vector<uint32_t> requests;
        for (uint32_t r = 0; b < 4 && r < 32; ++r) requests.push_back(r);
        for (uint32_t k = 0; k < sw::kReelToneCount; ++k)
            if (sw::kReelTones[k].bank == b) requests.push_back(sw::kReelTones[k].request);
        auto* bank = static_cast<rSoundRequest*>(mRes->getResource(&rSoundRequest::DTI, pathOf(b), sResource::FLAG_NOW));
        ASSERT_NE(bank, nullptr);
        ASSERT_TRUE(bank->isLoaded());
        EXPECT_EQ(bank->getRequestCount(), requests.size());
        for (uint32_t r : requests) {
            const rSoundRequest::Request* q = bank->findRequest(r);
            ASSERT_NE(q, nullptr) << r;
            EXPECT_EQ(q->kind, 1u);
            EXPECT_EQ(q->volumeDb, 0.0f);
            EXPECT_EQ(q->lfeDb, -96.0f);
            ASSERT_NE(q->package, nullptr);
            const rSoundPackage::Entry* e = q->package->findEntry(uint32_t(q->packageRequest), uint32_t(q->packageKey));
            ASSERT_NE(e, nullptr);
            ASSERT_NE(e->wave, nullptr);
            EXPECT_EQ(e->wave->getChannelCount(), 1u);
            EXPECT_GT(e->wave->getSampleSize(), 0u);
            const double hz = pitchOf(*e->wave);
            ASSERT_GT(sw::sampleToneHz(b, r), 0.0) << r;
            EXPECT_NEAR(hz, sw::sampleToneHz(b, r), sw::sampleToneHz(b, r) * 0.005) << b << " " << r;
            pitches.insert(std::lround(hz));
        }
        // Its save gives the writer's bytes again.
        const Bytes saved = saveBytes(*bank);
        const std::string file = std::string(pathOf(b)) + ".srq";
        for (const sw::PackFile& f : pack)
            if (f.path == file) {
                EXPECT_EQ(saved, f.bytes);
            }
        bank->release();
    }
    EXPECT_EQ(pitches.size(), 128u + sw::kReelToneCount);
    // A pair no bank plays has no pitch.
    EXPECT_EQ(sw::sampleToneHz(4, 11), 0.0);
}

// A station's tones sound one at a time, whichever bank they come from,
// started as the sound unit starts them (with a pan and a volume command):
// eight medals of a frame and a tone of another bank start one voice; the
// next station's tone of the same wave plays beside it; a start while the
// tone plays is refused; once the tone has ended, the next start plays.
TEST_F(SoundSamplePack, AStationsTonesSoundOneAtATimeAndNeverSilenceAnotherStations) {
    for (const sw::PackFile& f : sw::soundSamplePack()) putNative(f.path, f.bytes);
    rSoundRequest* bank[2] = {};
    for (uint32_t b = 0; b < 2; ++b) {
        bank[b] = static_cast<rSoundRequest*>(mRes->getResource(&rSoundRequest::DTI, sw::kCommonBanks[b], sResource::FLAG_NOW));
        ASSERT_NE(bank[b], nullptr);
    }
    setenv("QD7_AUDIO_OUT", "null", 1);
    plat::audio::setStepped(true);
    {
        sSound snd;
        ASSERT_TRUE(snd.isEngineReady());
        auto voices = [&](int32_t owner) {
            uint32_t n = 0;
            for (uint32_t i = 0; i < snd.getSeVoiceNum(); ++i) {
                const sSound::Voice* v = snd.getSeVoice(i);
                if (v->isBusy() && v->mOwner == owner) ++n;
            }
            return n;
        };
        auto frame = [&] {
            snd.update();
            plat::audio::step(1);
        };
        auto play = [&](rSoundRequest* r, int32_t no, int32_t owner) {
            snd.requestSe(r, no, owner);
            snd.setSePan(r, no, owner, 64 * owner, 1);
            snd.setSeVolume(r, no, owner, 1.0f, 1);
        };
        for (int k = 0; k < 8; ++k) play(bank[0], 0, 0);
        play(bank[1], 5, 0);
        play(bank[0], 0, 1);
        frame();
        frame();
        EXPECT_EQ(voices(0), 1u);
        EXPECT_EQ(voices(1), 1u);
        for (const uint32_t b : {0u, 1u}) {
            play(bank[b], b ? 5 : 0, 0);
            frame();
            EXPECT_EQ(snd.mLastStartResult, -8) << b;
            EXPECT_EQ(voices(0), 1u) << b;
        }
        for (uint32_t i = 0; i < 200 && voices(0) != 0; ++i) frame();
        EXPECT_EQ(voices(0), 0u);
        play(bank[1], 5, 0);
        frame();
        EXPECT_EQ(snd.mLastStartResult, 0);
        EXPECT_EQ(voices(0), 1u);
    }
    plat::audio::setStepped(false);
    unsetenv("QD7_AUDIO_OUT");
    for (rSoundRequest* b : bank) b->release();
}

TEST_F(SoundSamplePack, TheSoundArchiveRegistersTheBanksForTheGamesLookUp) {
    for (const sw::PackFile& f : sw::soundSamplePack())
        if (f.path.find(".spc") != std::string::npos) putNative(f.path, f.bytes);
    const Bytes arc = sw::soundSampleArchive();
    ASSERT_FALSE(arc.empty());
    putNative(std::string(sw::kSoundArchive) + ".arc", arc);
    EXPECT_EQ(mRes->getResource(&rSoundRequest::DTI, sw::kCommonBanks[0], sResource::FLAG_LOOKUP), nullptr);
    cResource* a = mRes->getResource(&rArchive::DTI, sw::kSoundArchive, sResource::FLAG_NOW);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->isLoaded());
    std::vector<const char*> names(std::begin(sw::kCommonBanks), std::end(sw::kCommonBanks));
    names.insert(names.end(), std::begin(sw::kReelBanks), std::end(sw::kReelBanks));
    for (const char* name : names) {
        auto* bank = static_cast<rSoundRequest*>(mRes->getResource(&rSoundRequest::DTI, name, sResource::FLAG_LOOKUP));
        ASSERT_NE(bank, nullptr) << name;
        EXPECT_TRUE(bank->isLoaded());
        ASSERT_GE(bank->getRequestCount(), 2u);
        const rSoundRequest::Request* q = bank->getRequest(bank->getRequestCount() - 1);
        ASSERT_NE(q, nullptr);
        ASSERT_NE(q->package, nullptr);
        EXPECT_NE(q->package->findEntry(uint32_t(q->packageRequest), 0), nullptr);
        bank->release();
    }
    a->release();
}
