#include "engine/sound/sSound.h"

#include "engine/app/sApp.h"

KX_IMPLEMENT_CLASS(sSound, cSystem)

namespace {
constinit sSound* gSound = nullptr;
}

sSound* ISound() { return gSound; }

sSound::sSound() {
    gSound = this;
    if (sApp* app = IApp()) {
        KxPropertyNode n;
        n.initField(this, PT_S32, "SeVoiceNum", &mSeVoiceNum, 0);
        app->addIntItem(sApp::GROUP_SOUNDS, n, 16, 128, nullptr);
    }
}

sSound::~sSound() {
    if (gSound == this) gSound = nullptr;
}

void sSound::update() { ++mUpdateCount; }
