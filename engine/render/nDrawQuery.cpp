#include "engine/render/nDrawQuery.h"

#include "engine/render/sRender.h"
#include "platform/gfx/Gfx.h"

#include <atomic>

KX_IMPLEMENT_CLASS_FLAGS(nDraw::Query, nDraw::Buffer, "nDraw::Query", 0)
KX_IMPLEMENT_CLASS_FLAGS(nDraw::OcclusionQuery, nDraw::Query, "nDraw::OcclusionQuery", 0)

using namespace plat::gfx;

namespace nDraw {

Query::Query() : Buffer(USAGE_RENDERTARGET) {
    createQueries();
    if (mpQuery[0]) mDataSize = mpQuery[0]->GetDataSize();
}

Query::~Query() { releaseDevice(); }

void Query::createQueries() {
    sRender* r = IRender();
    Device* dev = r ? r->getDevice() : nullptr;
    if (!dev || dev->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr) != D3D_OK) return;
    for (plat::gfx::Query*& q : mpQuery) {
        const Result res = dev->CreateQuery(D3DQUERYTYPE_OCCLUSION, &q);
        sRender::checkResult(res, "IRender->getDevice()->CreateQuery(D3DQUERYTYPE_OCCLUSION,&mpQuery[i])");
    }
}

void Query::releaseDevice() {
    for (plat::gfx::Query*& q : mpQuery) {
        if (q) q->Release();
        q = nullptr;
    }
}

// Slots issued before the reset were issued to queries that no longer
// exist: the ring starts empty with the new ones.
void Query::restoreDevice() {
    Buffer::restoreDevice();
    createQueries();
    mIssue = mRead = 0;
    mOpen = 0;
}

// The issue index is written by the render thread only, the read index by
// the reader only; each publishes its slot with its index.
void Query::begin() {
    const int32_t issue = mIssue;
    if (mOpen || !mpQuery[issue] || (issue + 1) % kRingSize == std::atomic_ref<int32_t>(mRead).load()) return;
    mpQuery[issue]->Issue(D3DISSUE_BEGIN);
    mOpen = 1;
}

void Query::end() {
    const int32_t issue = mIssue;
    if (!mOpen || !mpQuery[issue]) return;
    mpQuery[issue]->Issue(D3DISSUE_END);
    mIssueFrames[issue] = getResourceFrame();
    std::atomic_ref<int32_t>(mIssue).store((issue + 1) % kRingSize);
    mOpen = 0;
}

bool Query::getResult(void* data, int32_t* frameOut) {
    const int32_t read = mRead;
    plat::gfx::Query* q = mpQuery[read];
    if (!q || read == std::atomic_ref<int32_t>(mIssue).load()) return false;
    if (q->GetData(data, mDataSize, 0) != D3D_OK) return false;
    if (frameOut) *frameOut = mIssueFrames[read];
    std::atomic_ref<int32_t>(mRead).store((read + 1) % kRingSize);
    return true;
}

int32_t OcclusionQuery::getPixelCount(int32_t* frameOut) {
    uint32_t pixels = 0;
    if (mDataSize != sizeof pixels || !getResult(&pixels, frameOut)) return -1;
    return static_cast<int32_t>(pixels);
}

} // namespace nDraw
