// The sample figure as the owner of skinned collision in the tests.
#pragma once
#include "content/FigureUnit.h"
#include "content/SampleFigure.h"
#include "engine/collision/rDynamicSbc.h"
#include "engine/model/uModel.h"

#include <gtest/gtest.h>

namespace skintest {

inline rDynamicSbc* loadSkinMesh(const content::DscMesh& mesh) {
    rDynamicSbc* r = content::loadDsc(mesh);
    EXPECT_NE(r, nullptr);
    return r;
}

inline uModel* makeFigure(bool walk) {
    uModel* u = content::makeFigureUnit(walk);
    EXPECT_NE(u, nullptr);
    return u;
}

inline void dropFigure(uModel* unit) { content::dropFigureUnit(unit); }

} // namespace skintest
