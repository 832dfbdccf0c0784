// The depth of field writes its circle constants back at each draw, and a
// view nested in another view's job can draw the same filter on a second
// job thread while the property list reads them: two writers and a reader
// at once (ThreadSanitizer sees any plain access), each value read one of
// those written, never a torn mix.
#include "engine/filter/uDOFFilter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(DofThreads, TheCircleConstantsOfTwoDrawsAndAReader) {
    uDOFFilter f;
    const float first = f.cocScale(), firstBias = f.cocBias();
    std::atomic<bool> go{false};
    std::atomic<uint32_t> odd{0};
    auto writer = [&](float scale, float bias) {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 20000; ++i) {
            f.setCocScale(scale);
            f.setCocBias(bias);
        }
    };
    std::thread a(writer, 1.5f, -0.25f), b(writer, 2.5f, 0.75f);
    std::thread reader([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 20000; ++i) {
            const float s = f.cocScale(), c = f.cocBias();
            if (s != first && s != 1.5f && s != 2.5f) odd.fetch_add(1);
            if (c != firstBias && c != -0.25f && c != 0.75f) odd.fetch_add(1);
        }
    });
    go.store(true);
    a.join();
    b.join();
    reader.join();
    EXPECT_EQ(odd.load(), 0u);
    EXPECT_TRUE(f.cocScale() == 1.5f || f.cocScale() == 2.5f);   // the last draw wins
}

} // namespace
