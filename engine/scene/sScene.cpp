#include "engine/scene/sScene.h"

#include "engine/app/sApp.h"

KX_IMPLEMENT_CLASS_FLAGS(sScene, cSystem, "sScene", 0)

namespace {
constinit sScene* gScene = nullptr;

const sApp::EnumValue kDetail[] = {{"HIGHEST", 0}, {"HIGH", 1}, {"MEDIUM", 2}, {"LOW", 3}, {"LOWEST", 4}, {nullptr, 0}};
const sApp::EnumValue kMip[] = {{"1", 0},  {"2", 1},  {"4", 2},   {"8", 3},   {"16", 4},
                                {"32", 5}, {"64", 6}, {"128", 7}, {"256", 8}, {nullptr, 0}};
} // namespace

sScene* IScene() { return gScene; }

sScene::sScene(uint32_t unitCapacity, uint32_t nodeCapacity) : mUnitCapacity(unitCapacity), mNodeCapacity(nodeCapacity) {
    gScene = this;
    if (sApp* app = IApp()) {
        KxPropertyNode n;
        n.initField(this, PT_S32, "TextureDetail", &mTextureDetail, 0);
        app->addEnumItem(sApp::GROUP_GRAPHICS, n, kDetail, nullptr, nullptr);
        n.initField(this, PT_S32, "TextureMipLimite", &mTextureMipLimite, 0);
        app->addEnumItem(sApp::GROUP_GRAPHICS, n, kMip, nullptr, nullptr);
    }
}

sScene::~sScene() {
    if (gScene == this) gScene = nullptr;
}

uint32_t sScene::getTextureDetail(const void*) const {
    return mTextureDetail < 0 ? 0u : mTextureDetail > 4 ? 4u : uint32_t(mTextureDetail);
}

uint32_t sScene::getTextureMipLimit(const void*) const {
    return mTextureMipLimite < 0 ? 0u : mTextureMipLimite > 8 ? 8u : uint32_t(mTextureMipLimite);
}

