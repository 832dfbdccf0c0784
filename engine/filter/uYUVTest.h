// The test view: the scene drawn a second time into a small view of its
// own, whose depth buffers are recombined as luma and chroma into the
// view's main pass, and whose picture gives the view's finished picture
// its chroma.
#pragma once
#include "engine/filter/uFilter.h"

#include <cstdint>

namespace nDraw {
class Scene;
class Texture;
} // namespace nDraw

class uYUVTest : public uFilter {
    KX_DECLARE_CLASS(uYUVTest, uFilter)
public:
    static constexpr uint32_t kViewWidth = 640, kViewHeight = 360;
    static constexpr uint32_t kFragmentCount = 4;

    uYUVTest();
    ~uYUVTest() override;
    void createPropertyList(KxPropertyList* list) override;
    void draw(cDraw* draw) override;

    nDraw::Texture* fragment(uint32_t k) const;

    nDraw::Scene* mpYScene = nullptr;   // never made: only the guard reads it
    nDraw::Scene* mpMScene = nullptr;
    nDraw::Texture* mpFragment0 = nullptr;
    nDraw::Texture* mpFragment1 = nullptr;
    nDraw::Texture* mpFragment2 = nullptr;
    nDraw::Texture* mpFragment3 = nullptr;
};
