// The AI performance resource: settings written by the binary serialiser
// load back with their entries and LOD entries; an entry named twice is
// owned once; unloading deletes them; mutated files load or fail cleanly.
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "engine/world/ai/rAI.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using Info = rAI::TaskPerformanceInfo;

// The stream's position after saving is taken as the length, and the bytes are copied out because
// the stream ends with this function.
std::vector<uint8_t> written(rAI& r) {
    KxMemoryStream out;
    KxSerializer s(65536);
    EXPECT_TRUE(s.saveBinary(&out, 0, &r, 0));
    const auto* p = static_cast<const uint8_t*>(out.getBuffer());
    return {p, p + out.tell()};
}

// The const_cast is there because the stream takes a mutable pointer; it is opened with the read
// flag alone. b has to outlive the call, not the loaded resource's use of it afterwards.
bool loadInto(rAI& r, const std::vector<uint8_t>& b) {
    KxMemoryStream in(const_cast<uint8_t*>(b.data()), uint32_t(b.size()), KxMemoryStream::FLAG_READ);
    return r.load(&in);
}

std::vector<uint8_t> sampleFile() {
    rAI r;
    r.mTaskPerformanceIndicator = 0.75f;
    r.resize(2);
    for (uint32_t i = 0; i < 2; ++i) {
        // Entry i gets i + 1 LOD entries, so the two entries differ in every checked value: entry
        // 1 has an allowance of 0.004, two LOD entries, and 1.5 in the second.
        auto* info = new Info;
        info->mDTIName = i ? "cAIAStar" : "cAIGraph";
        info->mAllowTime = 0.002f * float(i + 1);
        info->mOverloadManageType = 1 + i;
        info->resize(i + 1);
        for (uint32_t k = 0; k <= i; ++k) {
            auto* lod = new Info::LOD;
            lod->mPerformanceIndicator = 0.5f + float(k);
            info->setLOD(k, lod);
        }
        r.setEntry(i, info);
    }
    return written(r);
}

TEST(AIResource, SettingsLoadBackWithTheirEntries) {
    const std::vector<uint8_t> file = sampleFile();
    rAI r;
    // Set before loading, so the check below shows that load leaves the count of the receiving
    // object alone.
    r.mRefCount = 1;
    ASSERT_TRUE(loadInto(r, file));
    EXPECT_EQ(r.mTaskPerformanceIndicator, 0.75f);
    ASSERT_EQ(r.getCount(), 2u);
    ASSERT_NE(r.getEntry(1), nullptr);
    EXPECT_STREQ(r.getEntry(1)->mDTIName.c_str(), "cAIAStar");
    EXPECT_EQ(r.getEntry(1)->mAllowTime, 0.004f);
    ASSERT_EQ(r.getEntry(1)->mLODCount, 2u);
    EXPECT_EQ(r.getEntry(1)->getLOD(1)->mPerformanceIndicator, 1.5f);
    EXPECT_EQ(r.getRefCount(), 1);
    EXPECT_FALSE(r.save(nullptr));
    r.unload();
    EXPECT_EQ(r.getCount(), 0u);
    // No entries: an empty list.
    rAI none;
    rAI back;
    ASSERT_TRUE(loadInto(back, written(none)));
    EXPECT_EQ(back.getCount(), 0u);
}

TEST(AIResource, AnEntryNamedTwiceIsOwnedOnce) {
    rAI r;
    r.resize(3);
    auto* info = new Info;
    r.setEntry(0, info);
    // The second slot stays null while slot 0 keeps the pointer. Were both filled, unloading would
    // delete the same entry twice.
    r.setEntry(2, info);
    EXPECT_EQ(r.getEntry(0), info);
    EXPECT_EQ(r.getEntry(2), nullptr);
    auto* lod = new Info::LOD;
    info->resize(2);
    info->setLOD(0, lod);
    info->setLOD(1, lod);
    EXPECT_EQ(info->getLOD(1), nullptr);
    // Written with the sharing, it loads back owned once.
    r.setEntry(1, new Info);
    rAI back;
    ASSERT_TRUE(loadInto(back, written(r)));
    EXPECT_NE(back.getEntry(0), nullptr);
}

TEST(AIResource, MutatedFilesLoadOrFailCleanly) {
    const std::vector<uint8_t> good = sampleFile();
    // The fixed seed repeats the same mutations on each run, so a failing round can be reproduced.
    std::mt19937 rng(1144);
    int loaded = 0;
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> f = good;
        const int edits = 1 + int(rng() % 3);
        // Cutting at position 0 empties the file; the loop then has to stop, since the next
        // position is taken modulo the size.
        for (int k = 0; k < edits && !f.empty(); ++k) {
            const size_t at = rng() % f.size();
            switch (rng() % 3) {
            case 0: f[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 1: f[at] = uint8_t(rng()); break;
            default: f.resize(at); break;
            }
        }
        rAI r;
        // A refused file counts as a pass. r is destroyed at the end of every round, so a partly
        // loaded resource is also taken down here.
        if (f.empty() || !loadInto(r, f)) continue;
        ++loaded;
    }
    // Keeps the test from passing when nearly every mutated file is refused and the loaded case
    // goes unexercised.
    EXPECT_GT(loaded, 10);
}

} // namespace
