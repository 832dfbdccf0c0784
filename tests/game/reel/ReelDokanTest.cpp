// The pipe model of the reel and chance stages: it binds the pipe model of
// the loaded archives when it starts, stays empty without one, and counts
// as started from its first move.
#include "engine/app/rArchive.h"
#include "engine/app/sResource.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxPath.h"
#include "engine/core/KxPropertyList.h"
#include "engine/model/rModel.h"
#include "engine/render/sRender.h"
#include "game/reel/cQdUnitModelReelDokan.h"

#include "content/ArcWriter.h"
#include "content/ModWriter.h"
#include "platform/gfx/TestAdapter.h"
#include "tests/game/reel/StageArchive.h"
#include "tests/support/FsTestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

struct Dokan : reelrig::StageArchive {};

TEST_F(Dokan, StartBindsThePipeModelOfTheArchives) {
    content::ModModel m;
    m.materials = {"pipe"};
    const float c[3] = {0, 0, 0}, h[3] = {1, 2, 1};
    content::appendBox(m, c, h, 0xFFFFFFFFu);
    m.sphere[3] = 2.0f;
    content::ArcWriter w;
    ASSERT_TRUE(w.add("QD\\reel\\mod\\obj\\dokan\\st01dokan", &rModel::DTI, content::writeMod(m)));
    load(w);

    std::unique_ptr<KxObject> o(cQdUnitModelReelDokan::DTI.newInstance());
    auto* pipe = kxCast<cQdUnitModelReelDokan>(o.get());
    ASSERT_NE(pipe, nullptr);
    EXPECT_TRUE(pipe->isKindOf(&uModel::DTI));
    EXPECT_EQ(pipe->mpModel, nullptr);
    pipe->start();
    ASSERT_NE(pipe->mpModel, nullptr);
    // The unit holds the only reference besides the manager's own.
    rModel* model = pipe->mpModel;
    const int32_t refs = model->getRefCount();
    pipe->setModel(nullptr);
    EXPECT_EQ(model->getRefCount(), refs - 1);
}

TEST_F(Dokan, WithoutThePipeModelItStaysEmptyAndStillPlays) {
    content::ArcWriter w;
    ASSERT_TRUE(w.add("QD\\reel\\mod\\obj\\dokan\\other", &rModel::DTI, content::writeMod(content::ModModel{})));
    load(w);
    cQdUnitModelReelDokan pipe;
    pipe.start();
    EXPECT_EQ(pipe.mpModel, nullptr);
    EXPECT_FALSE(pipe.m_bStarted);
    pipe.move();
    EXPECT_TRUE(pipe.m_bStarted);
    // Its page follows the model's pages.
    KxPropertyList list;
    pipe.createPropertyList(&list);
    EXPECT_NE(list.findByName("mpModel"), nullptr);
    const KxPropertyNode* page = list.findByTypeAndName(PT_PAGEBEGIN, "DOKAN");
    ASSERT_NE(page, nullptr);
}

} // namespace
