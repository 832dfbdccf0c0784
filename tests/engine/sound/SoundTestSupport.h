// Shared by the sound resource tests: loading bytes through a resource's
// own load, saving it back, a manager over a temporary cabinet folder, and
// the mutation run every loader goes through.
#pragma once
#include "engine/app/cResource.h"
#include "engine/app/sResource.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxPath.h"
#include "engine/core/KxStream.h"
#include "tests/support/FsTestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace soundtest {

using Bytes = std::vector<uint8_t>;

inline bool loadBytes(cResource& r, const Bytes& b) {
    Bytes copy = b;
    KxMemoryStream s(copy.empty() ? nullptr : copy.data(), uint32_t(copy.size()), KxMemoryStream::FLAG_READ);
    return r.load(&s);
}

inline Bytes saveBytes(cResource& r, bool* ok = nullptr) {
    KxMemoryStream s;
    const bool done = r.save(&s);
    if (ok) *ok = done;
    const uint8_t* p = static_cast<const uint8_t*>(s.getBuffer());
    return Bytes(p, p + s.tell());   // the growing stream's size is its block's
}

inline void put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
inline uint32_t get32(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Deterministic mutations of a valid file: bytes flipped or set, words set
// to edge values, the file cut short or lengthened. Each must load or fail
// cleanly; the caller may look at a loaded resource through check.
template <class R>
void mutate(const Bytes& valid, uint32_t runs, uint32_t seed, const std::function<void(R&)>& check = {}) {
    std::mt19937 rng(seed);
    static const uint32_t kWords[] = {0, 1, 2, 0x7F, 0xFF, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu,
                                      0xFFFFFFFEu, 16, 52, 1000};
    uint32_t loaded = 0;
    for (uint32_t i = 0; i < runs; ++i) {
        Bytes b = valid;
        const uint32_t kind = rng() % 5;
        const uint32_t edits = 1 + rng() % 4;
        for (uint32_t e = 0; e < edits && !b.empty(); ++e) {
            const size_t at = rng() % b.size();
            switch (kind) {
            case 0: b[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 1: b[at] = uint8_t(rng()); break;
            case 2:
                if (b.size() >= 4) {
                    const size_t w = (rng() % (b.size() / 4)) * 4;
                    uint32_t v = kWords[rng() % (sizeof kWords / sizeof kWords[0])];
                    if (rng() % 3 == 0) v = uint32_t(b.size() - rng() % 8);
                    put32(b, w, v);
                }
                break;
            case 3: b.resize(rng() % b.size()); break;
            default: b.resize(b.size() + rng() % 64, uint8_t(rng())); break;
            }
        }
        std::unique_ptr<R> r(new R);
        if (loadBytes(*r, b)) {
            ++loaded;
            if (check) check(*r);
            saveBytes(*r);
        }
    }
    // Some mutations leave the file usable: the run reached past the checks.
    EXPECT_GT(loaded, 0u);
}

// A cabinet folder with "resource" and "nativePC" and a resource manager
// rooted in it.
class ManagerFolder : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(mDir.path() + "/resource");
        std::filesystem::create_directories(mDir.path() + "/nativePC");
        mSavedBase = getBaseDirectoryText();
        mCwd = std::make_unique<fstest::ScopedCwd>(mDir.path());
        std::filesystem::current_path(mDir.path());
        mRes.reset(new sResource());
    }
    void TearDown() override {
        if (mRes) mRes->stopThreads();
        mRes.reset();
        mCwd.reset();
        if (!mSavedBase.empty()) setBaseDirectory(mSavedBase.c_str());
        else setBaseDirectoryText("");
    }
    // A file under the native folder; rel uses backslashes.
    void putNative(std::string rel, const Bytes& bytes) {
        for (char& c : rel)
            if (c == '\\') c = '/';
        const std::string path = mDir.path() + "/nativePC/" + rel;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    fstest::TempDir mDir;
    std::unique_ptr<fstest::ScopedCwd> mCwd;
    std::string mSavedBase;
    std::unique_ptr<sResource> mRes;
};

} // namespace soundtest
