// The shadow system as the main system drives it so far: made once, and
// each frame's update flips the index of its double-buffered shadow
// priorities. The managed shadows arrive with the lights.
#pragma once
#include "engine/app/cSystem.h"
#include "engine/core/KxArray.h"

#include <cstdint>

class sShadow : public cSystem {
    KX_DECLARE_CLASS(sShadow, cSystem)
public:
    sShadow();
    ~sShadow() override;

    void update() override;
    // "mFadeDistance", "mVisibleDistance" and the page "ManagedNodeList"
    // with the managed nodes ("Nodes": null at or beyond the count).
    void createPropertyList(KxPropertyList* list) override;

    uint32_t getBufferIndex() const { return mBufferIndex; }
    // The fade distance stays at least 1.0 below the visible distance.
    void setFadeDistance(float distance);
    void setVisibleDistance(float distance);

    float mFadeDistance = 80.0f;
    float mVisibleDistance = 100.0f;
    KxArray mNodes;   // the managed shadow nodes, not owned

private:
    uint32_t mBufferIndex = 0;
};

sShadow* IShadow();
