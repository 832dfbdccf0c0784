// Occlusion queries: a ring of four device queries issued by the render
// thread as it draws, read later by their owner with the frame of issue.
#pragma once
#include "engine/render/nDrawResource.h"

namespace plat::gfx {
class Query;
}

namespace nDraw {

class Query : public Buffer {
    KX_DECLARE_CLASS(Query, Buffer)
public:
    static constexpr int32_t kRingSize = 4;

    Query();
    ~Query() override;

    void releaseDevice() override;
    void restoreDevice() override;

    // Render thread only.
    void begin();
    void end();
    // The oldest finished result (data size bytes) and its issue frame;
    // false when none is ready.
    bool getResult(void* data, int32_t* frameOut);

    int32_t mIssue = 0;
    int32_t mRead = 0;
    uint8_t mOpen = 0;
    int32_t mIssueFrames[kRingSize] = {};
    plat::gfx::Query* mpQuery[kRingSize] = {};
    uint32_t mDataSize = 0;

private:
    void createQueries();
};

class OcclusionQuery : public Query {
    KX_DECLARE_CLASS(OcclusionQuery, Query)
public:
    OcclusionQuery() = default;
    ~OcclusionQuery() override = default;

    // The visible pixels of the oldest finished query, or -1.
    int32_t getPixelCount(int32_t* frameOut);
};

} // namespace nDraw
