// Shared by the resource, archive, area and schedule tests: a cabinet folder
// with "resource" and "nativePC" made the current directory for a resource
// manager, and small resource classes that keep the bytes they load.
#pragma once
#include "engine/app/cResource.h"
#include "engine/app/sResource.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxPath.h"
#include "engine/core/KxStream.h"
#include "tests/support/FsTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Loads its file's bytes in reads of an odd size and checks that reads past
// the end give nothing. Content "FAIL..." fails the load, "NOLD..." fails
// onLoaded, "WAIT..." holds the load until the gate opens.
class rTestBlob : public cResource {
    KX_DECLARE_CLASS(rTestBlob, cResource)
public:
    static constexpr uint32_t kReadSize = 1000;
    const char* getExtension() override { return "blb"; }
    bool load(KxStream* stream) override;
    bool onLoaded() override;
    bool createDefault() override;

    std::vector<uint8_t> mBytes;
    uint32_t mLoads = 0;
    uint32_t mOnLoaded = 0;

    static std::atomic<int> sLoads;
    static std::atomic<int> sOnLoaded;
    static std::atomic<bool> sDefaultWorks;
};

// Under the native folder.
class rTestNative : public rTestBlob {
    KX_DECLARE_CLASS(rTestNative, rTestBlob)
public:
    rTestNative() { mAttr = ATTR_NATIVE; }
    const char* getExtension() override { return "nat"; }
};

// Has a default when its file is missing.
class rTestDefault : public rTestBlob {
    KX_DECLARE_CLASS(rTestDefault, rTestBlob)
public:
    rTestDefault() { mAttr = ATTR_DEFAULT; }
    const char* getExtension() override { return "def"; }
};

// Shares its extension with rTestBlob, as the second choice.
class rTestSecondary : public rTestBlob {
    KX_DECLARE_CLASS(rTestSecondary, rTestBlob)
public:
    rTestSecondary() { mAttr = ATTR_SECONDARY; }
};

// The gate "WAIT" loads stop at; tests open it.
struct LoadGate {
    std::mutex m;
    std::condition_variable cv;
    bool open = true;
    int waiting = 0;
    void close() {
        std::lock_guard<std::mutex> l(m);
        open = false;
    }
    void release() {
        {
            std::lock_guard<std::mutex> l(m);
            open = true;
        }
        cv.notify_all();
    }
    void pass() {
        std::unique_lock<std::mutex> l(m);
        ++waiting;
        cv.notify_all();
        cv.wait_for(l, std::chrono::seconds(20), [&] { return open; });
        --waiting;
    }
    bool waitForWaiter() {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(20), [&] { return waiting > 0; });
    }
};
extern LoadGate gLoadGate;

inline std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Deterministic bytes; low entropy when compressible is set.
std::vector<uint8_t> patternBytes(size_t n, uint32_t seed, bool compressible);

// Polls a queued resource until it is loaded or failed, at most 20 s.
bool waitDone(const cResource* r);
// Then until the loader thread has given its reference back, so that the
// caller's is the only one.
inline bool waitLoaderReleased(const cResource* r) {
    for (int i = 0; i < 200000 && r->getRefCount() > 1; ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
    return r->getRefCount() == 1;
}

class ResourceFolder : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Makes the manager; the processor count decides its inflate threads.
    void makeManager(uint32_t workSize = 0x100000);

    std::string resourcePath(const std::string& rel) const { return mDir.path() + "/resource/" + rel; }
    std::string nativePath(const std::string& rel) const { return mDir.path() + "/nativePC/" + rel; }
    void putResource(const std::string& rel, const std::vector<uint8_t>& bytes);
    void putNative(const std::string& rel, const std::vector<uint8_t>& bytes);

    fstest::TempDir mDir;
    std::unique_ptr<fstest::ScopedCwd> mCwd;
    std::string mSavedBase;
    std::unique_ptr<sResource> mRes;
};
