// The painted grass's setting file: the writer's eight settings through the
// loader and back, the counts it refuses, a broken setting in the middle, a
// save onto a full medium, and mutated files.
#include "content/Gr2sWriter.h"
#include "engine/core/KxStream.h"
#include "engine/environment/rGrass2Setting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using Gr2sRes = std::unique_ptr<rGrass2Setting, void (*)(rGrass2Setting*)>;

Gr2sRes gr2sLoad(const std::vector<uint8_t>& bytes, bool* ok) {
    auto* r = new rGrass2Setting;
    KxMemoryStream in(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    *ok = r->load(&in);
    return {r, [](rGrass2Setting* p) { p->release(); }};
}

std::vector<uint8_t> gr2sSaved(rGrass2Setting* r) {
    KxMemoryStream out;
    EXPECT_TRUE(r->save(&out));
    const auto* p = static_cast<const uint8_t*>(out.getBuffer());
    return std::vector<uint8_t>(p, p + out.tell());
}

float floatAt(const std::vector<uint8_t>& b, size_t at) {
    float v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// A setting without texture paths: its 848-byte record and three empty path words.
constexpr size_t kPlainSetting = 848 + 12;

TEST(Grass2Setting, TheWritersEightSettingsLoadAndSaveTheSameBytes) {
    const std::vector<content::grs::Setting> eight = content::gr2s::sampleSettings();
    const std::vector<uint8_t> bytes = content::gr2s::write(eight);
    ASSERT_EQ(bytes.size(), 4 + 8 * kPlainSetting);
    bool ok = false;
    Gr2sRes r = gr2sLoad(bytes, &ok);
    ASSERT_TRUE(ok);
    EXPECT_STREQ(r->getExtension(), "gr2s");
    for (uint32_t i = 0; i < 8; ++i) {
        rGrass::cSetting& s = r->getSetting(i);
        EXPECT_FLOAT_EQ(s.mScale, eight[i].scale) << i;
        EXPECT_FLOAT_EQ(s.mPositions[5].y, eight[i].positions[5][1]) << i;
        EXPECT_FLOAT_EQ(s.mAction[0], eight[i].action[0]) << i;
    }
    EXPECT_NE(r->getSetting(0).mScale, r->getSetting(7).mScale);
    EXPECT_EQ(gr2sSaved(r.get()), bytes);
}

// Only a count of 8 loads; nothing after another count is read.
TEST(Grass2Setting, CountsOtherThanEightAreRefusedAndReadNothingMore) {
    const std::vector<content::grs::Setting> eight = content::gr2s::sampleSettings();
    const std::vector<uint8_t> good = content::gr2s::write(eight);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<content::grs::Setting> seven(eight.begin(), eight.end() - 1), nine = eight;
    nine.push_back(eight[0]);
    std::vector<uint8_t> relabelled = good;   // eight settings, count 9
    relabelled[0] = 9;
    const Case cases[] = {
        {"empty", {}},
        {"three bytes", {8, 0, 0}},
        {"seven", content::gr2s::write(seven)},
        {"nine", content::gr2s::write(nine)},
        {"eight read as nine", relabelled},
        {"zero", {0, 0, 0, 0}},
    };
    const rGrass::cSetting fresh;
    for (const Case& c : cases) {
        bool ok = true;
        Gr2sRes r = gr2sLoad(c.bytes, &ok);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_FLOAT_EQ(r->getSetting(0).mScale, fresh.mScale) << c.name;   // untouched
    }
}

// A broken fifth setting fails the load; those before it hold the file's
// values and the later ones are read on from where its read stopped.
TEST(Grass2Setting, ABrokenFifthSettingFailsTheLoadAndTheLaterOnesReadOn) {
    const std::vector<content::grs::Setting> eight = content::gr2s::sampleSettings();
    std::vector<uint8_t> bytes = content::gr2s::write(eight);
    // The fifth setting's albedo path claims more than a path may hold.
    const size_t word = 4 + 4 * kPlainSetting + 848;
    const uint32_t huge = 1000;
    std::memcpy(bytes.data() + word, &huge, 4);
    bool ok = true;
    Gr2sRes r = gr2sLoad(bytes, &ok);
    EXPECT_FALSE(ok);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r->getSetting(i).mScale, eight[i].scale) << i;
    EXPECT_FLOAT_EQ(r->getSetting(4).mScale, eight[4].scale);   // its record came before the path
    // The sixth setting starts right after the refused path word.
    const size_t sixth = word + 4;
    EXPECT_FLOAT_EQ(r->getSetting(5).mWeightAt0, floatAt(bytes, sixth));
    EXPECT_FLOAT_EQ(r->getSetting(5).mRatio, floatAt(bytes, sixth + 8));
    EXPECT_FLOAT_EQ(r->getSetting(5).mScale, floatAt(bytes, sixth + 780));
}

// A medium that takes less than the count fails the save.
TEST(Grass2Setting, ASaveWhoseCountIsNotWrittenFails) {
    const std::vector<uint8_t> bytes = content::gr2s::write(content::gr2s::sampleSettings());
    bool ok = false;
    Gr2sRes r = gr2sLoad(bytes, &ok);
    ASSERT_TRUE(ok);
    uint8_t tiny[2] = {};
    KxMemoryStream full(tiny, sizeof tiny, KxMemoryStream::FLAG_WRITE);
    EXPECT_FALSE(r->save(&full));
    std::vector<uint8_t> room(bytes.size() + 16);
    KxMemoryStream roomy(room.data(), uint32_t(room.size()), KxMemoryStream::FLAG_WRITE);
    EXPECT_TRUE(r->save(&roomy));
}

// Mutated files load or fail cleanly; what loads saves and loads again.
TEST(Grass2Setting, MutatedFilesLoadOrFailCleanly) {
    std::vector<content::grs::Setting> eight = content::gr2s::sampleSettings();
    eight[2].albedo = "sample\\grass2\\blade";   // no resource manager: read, not loaded
    const std::vector<uint8_t> base = content::gr2s::write(eight);
    std::mt19937 rng(0x67723273u);
    int loaded = 0;
    for (int m = 0; m < 2500; ++m) {
        std::vector<uint8_t> b = base;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits && !b.empty(); ++e) {
            const size_t at = rng() % b.size();
            switch (rng() % 5) {
            case 0: b[at] = uint8_t(rng()); break;
            case 1: b[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 2: b.resize(at); break;
            case 3: b.insert(b.begin() + long(at), uint8_t(rng())); break;
            default: b[at & ~size_t(3)] = 0xFF; break;   // a large word
            }
        }
        bool ok = false;
        Gr2sRes r = gr2sLoad(b, &ok);
        if (!ok) continue;
        ++loaded;
        Gr2sRes again = gr2sLoad(gr2sSaved(r.get()), &ok);
        EXPECT_TRUE(ok);
    }
    EXPECT_GT(loaded, 100);
}

} // namespace
