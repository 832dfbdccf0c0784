// The way-point graph of the AI as far as its links go: a link between two
// way points with its attribute words.
#pragma once
#include "engine/core/KxDTI.h"

#include <cstddef>
#include <cstdint>

class rAIWayPointGraph {
public:
    class Link;
};

class rAIWayPointGraph::Link : public KxObject {
    KX_DECLARE_CLASS(Link, KxObject)
public:
    Link() = default;
    ~Link() override;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    void createPropertyList(KxPropertyList* list) override;
    // Replaces the attribute words with count zero-filled ones (the old ones
    // go back); false, with no words left, when no memory comes back.
    bool resizeAttributes(uint32_t count);

    static void* operator new[](size_t n) noexcept;
    static void operator delete[](void* p) noexcept;

    uint16_t mIndex = 0;
    uint16_t mSubIndex = 0;
    uint32_t mAttribute = 0;
    uint32_t* mpAttribute = nullptr;   // mNumberOfAttribute words
    uint8_t mNumberOfAttribute = 0;
    float mSize = 0.0f;
    float mHeight = 0.0f;
};
