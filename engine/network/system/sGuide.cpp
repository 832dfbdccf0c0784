/*
 * Passes each signal to the first listener and then the second, skipping an empty slot. The
 * listeners are borrowed: the destructor forgets them without deleting them.
 */
#include "engine/network/system/sGuide.h"

KX_IMPLEMENT_CLASS(sGuide, cSystem)

namespace {
constinit sGuide* gGuide = nullptr;
} // namespace

sGuide* IGuide() { return gGuide; }

sGuide::sGuide() {
    mOwnLock = 1;
    gGuide = this;
}

sGuide::~sGuide() {
    mpFirst = mpSecond = nullptr;
    // A guide created later has taken the global over, so an older one must not clear it.
    if (gGuide == this) gGuide = nullptr;
}

template <class F>
void sGuide::relay(F&& call) {
    if (mpFirst) call(mpFirst);
    if (mpSecond) call(mpSecond);
}

void sGuide::signal1(int32_t v) { relay([v](Listener* l) { l->onSignal1(v); }); }
void sGuide::signal2(int32_t v) { relay([v](Listener* l) { l->onSignal2(v); }); }
void sGuide::signal3(int32_t v) { relay([v](Listener* l) { l->onSignal3(v); }); }
void sGuide::signal4(int32_t v) { relay([v](Listener* l) { l->onSignal4(v); }); }
void sGuide::signal5(int32_t v) { relay([v](Listener* l) { l->onSignal5(v); }); }
void sGuide::signal6(int32_t a, int32_t b) { relay([a, b](Listener* l) { l->onSignal6(a, b); }); }
