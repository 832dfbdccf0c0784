#include "engine/scene/sPrimitive.h"

#include "engine/app/sMain.h"
#include "engine/render/cDraw.h"

// Created with its pool sizes by the main system; the record makes none.
KX_IMPLEMENT_ABSTRACT(sPrimitive, cSystem)

namespace {
constinit sPrimitive* gPrimitive = nullptr;
}

sPrimitive* IPrimitive() { return gPrimitive; }

sPrimitive::sPrimitive(uint32_t vertexPoolSize, uint32_t commandPoolSize)
    : mVertexPoolSize(vertexPoolSize), mCommandPoolSize(commandPoolSize) {
    gPrimitive = this;
}

sPrimitive::~sPrimitive() {
    if (gPrimitive == this) gPrimitive = nullptr;
}

void sPrimitive::beginFrame() {
    uint32_t active = IMain() ? IMain()->getActiveJobThreadCount() : 1;
    if (active < 1) active = 1;
    if (active > kRecorderCount) active = kRecorderCount;
    mActiveRecorders = active;
    for (uint32_t& d : mSectionDepth) d = 0;
}

uint32_t sPrimitive::pushSection(uint32_t recorder) {
    if (recorder >= kRecorderCount || mSectionDepth[recorder] >= kMaxSections) return RESULT_TOO_DEEP;
    ++mSectionDepth[recorder];
    return RESULT_OK;
}

uint32_t sPrimitive::popSection(uint32_t recorder) {
    if (recorder >= kRecorderCount || mSectionDepth[recorder] == 0) return RESULT_NOT_OPEN;
    --mSectionDepth[recorder];
    return RESULT_OK;
}

uint32_t sPrimitive::beginPrimitiveDraw(cDraw* context, cDraw* subContexts, uint32_t count, uint32_t) {
    if (subContexts && count) {
        uint32_t result = RESULT_OK;
        for (uint32_t r = 0; r < kRecorderCount; ++r)
            if (pushSection(r) != RESULT_OK) result = RESULT_TOO_DEEP;
        return result;
    }
    return context ? pushSection(context->mThreadNo) : RESULT_TOO_DEEP;
}

uint32_t sPrimitive::endPrimitiveDraw(cDraw* context, cDraw* subContexts, uint32_t count) {
    if (subContexts && count) {
        uint32_t result = RESULT_OK;
        for (uint32_t r = 0; r < kRecorderCount; ++r)
            if (popSection(r) != RESULT_OK) result = RESULT_NOT_OPEN;
        return result;
    }
    return context ? popSection(context->mThreadNo) : RESULT_NOT_OPEN;
}
