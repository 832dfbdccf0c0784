// Display modes and window mode: the adapter's modes as the "Resolution"
// and "RefreshRate" items, the aspect fit of the screen into the back
// buffer, and the switches between full screen and windowed, all recorded
// as change flags for the reset step.
#include "engine/app/sApp.h"
#include "engine/render/sRender.h"
#include "platform/gfx/Gfx.h"

#include <cstdio>
#include <cstring>

using namespace plat::gfx;

// Builds the lists of resolutions and refresh rates from the adapter's modes and turns a choice of
// mode, aspect or window mode into stored sizes and change flags. Indices are matched through
// formatted text, so the lists and the lookups must format alike. The enumeration has to run
// before the index methods can find anything. The setters do not reset the device themselves: they
// update the back buffer size, the fitted screen size and the flags, and in windowed mode some
// also resize the window.
void sRender::enumerateDisplayModes() {
    mModeCount = 0;
    const uint32_t n = mpD3D->GetAdapterModeCount(mD3DAdapter, D3DFMT_X8R8G8B8);
    for (uint32_t i = 0; i < n; ++i) {
        plat::gfx::DisplayMode mode{};
        checkResult(mpD3D->EnumAdapterModes(mD3DAdapter, D3DFMT_X8R8G8B8, i, &mode),
                    "getCore()->EnumAdapterModes(adapter,D3DFMT_X8R8G8B8,i,&mode)");
        const float rate = float(mode.RefreshRate);
        // Keeps widths that are multiples of 8, from 640x480 up, until the array is full. A width
        // of 1366 leaves 6 over and is dropped; 1280 passes.
        if (mode.Width % 8 || mode.Width < 640 || mode.Height < 480 || mModeCount >= kMaxModes) continue;
        DisplayMode& m = mModes[mModeCount++];
        std::snprintf(m.mResolution, sizeof m.mResolution, "%dx%d", int(mode.Width), int(mode.Height));
        std::snprintf(m.mRefresh, sizeof m.mRefresh, "%.2fHz", double(rate));
        m.mWidth = mode.Width;
        m.mHeight = mode.Height;
        m.mRefreshRate = rate;
    }
    uint32_t resolutions = 0, rates = 0;
    for (uint32_t i = 0; i < mModeCount; ++i) {
        // This must stay a reference: the lists store pointers to the texts inside mModes, not
        // copies, so a new enumeration rewrites the texts under the old entries.
        const DisplayMode& m = mModes[i];
        bool found = false;
        for (uint32_t k = 0; k < resolutions && !found; ++k) found = !std::strcmp(mResolutionList[k].mpText, m.mResolution);
        if (!found && resolutions < kMaxModes) {
            mResolutionList[resolutions] = {m.mResolution, int32_t(resolutions)};
            ++resolutions;
        }
        found = false;
        for (uint32_t k = 0; k < rates && !found; ++k) found = !std::strcmp(mRefreshRateList[k].mpText, m.mRefresh);
        if (!found && rates < kMaxRefreshRates) {
            mRefreshRateList[rates] = {m.mRefresh, int32_t(rates)};
            ++rates;
        }
    }
    // A null text ends each list, which is why the arrays have one entry more than their limits.
    // The index methods walk to this entry without a count.
    mResolutionList[resolutions] = {nullptr, 0};
    mRefreshRateList[rates] = {nullptr, 0};
}

// Looks first for the exact size with the same rate as printed to two decimals, then for the
// lowest score. Gives null only when no mode was enumerated.
const sRender::DisplayMode* sRender::findDisplayMode(int32_t width, int32_t height) const {
    char rate[16];
    std::snprintf(rate, sizeof rate, "%.2fHz", double(mRefreshRate));
    for (uint32_t i = 0; i < mModeCount; ++i)
        if (int32_t(mModes[i].mWidth) == width && int32_t(mModes[i].mHeight) == height && !std::strcmp(mModes[i].mRefresh, rate))
            return &mModes[i];
    const DisplayMode* best = nullptr;
    uint32_t bestScore = 0;
    for (uint32_t i = 0; i < mModeCount; ++i) {
        const DisplayMode& m = mModes[i];
        const int64_t dw = int64_t(m.mWidth) - width, dh = int64_t(m.mHeight) - height;
        const float dr = m.mRefreshRate - mRefreshRate;
        // Size outweighs rate. For 1280x720 at 60 Hz, a 1280x768 mode at 60 Hz scores 256 * 48 *
        // 48 = 589824, while 1280x720 at 75 Hz scores 4 * 15 * 15 = 900 and wins. On a tie the
        // earlier mode stays.
        const uint32_t score = uint32_t(256 * (dw * dw + dh * dh)) + uint32_t(int64_t(4.0f * dr * dr));
        if (!best || score < bestScore) {
            best = &m;
            bestScore = score;
        }
    }
    return best;
}

// Tries the full width first and falls back to the full height. For 16:9 in 1280x1024 the height
// is 9 * 1280 / 16 = 720, which fits. For 4:3 in 1280x720 it would be 960, so the width becomes 4
// * 720 / 3 = 960 instead.
size sRender::fitAspect(const size& bb, uint32_t aspect) {
    int32_t num, den;
    switch (aspect) {
    case ASPECT_4_3: num = 3, den = 4; break;
    case ASPECT_16_9: num = 9, den = 16; break;
    case ASPECT_16_10: num = 10, den = 16; break;
    default: return bb;
    }
    const int32_t h = int32_t(int64_t(num) * bb.width / den);
    if (bb.height >= h) return {bb.width, h};
    // Only a height-limited width is rounded to a multiple of 8.
    return {int32_t(int64_t(den) * bb.height / num) & ~7, bb.height};
}

size sRender::getTargetSize() const { return mFullScreen ? mBackBufferSize : mScreenSize; }

void sRender::setDisplayMode(bool fullScreen, const size& backBuffer, bool force) {
    // Without mFullScreenEnable a request for full screen is carried out as windowed.
    const bool fs = mFullScreenEnable ? fullScreen : false;
    if (mpDevice) {
        const Result res = mpDevice->TestCooperativeLevel();
        if (res == D3DERR_DEVICELOST) {
            // On a lost device an unforced request is dropped before anything is stored, so sizes
            // and flags stay as they were. A device waiting for its reset goes on, as the change
            // is only recorded here.
            if (!force) return;
        } else if (res != D3DERR_DEVICENOTRESET) {
            checkResult(res, "res");
        }
    }
    if (!fs && force) addChange(CHANGE_RESTORE_STYLE);
    mBackBufferSize = backBuffer;
    mScreenSize = fitAspect(mBackBufferSize, mAspect);
    addChange(CHANGE_SIZE);
    // The switch of mode is flagged only when the mode differs or force is set; otherwise the call
    // is a plain change of size.
    if (uint8_t(fs) != mFullScreen || force) {
        addChange(CHANGE_FULLSCREEN);
        mFullScreen = fs;
        if (fs) {
            if (sApp* app = IApp()) app->applyWindowStyle();
        } else {
            // The refresh rate matters to full screen alone, so a pending change of it is
            // withdrawn when going windowed.
            clearChange(CHANGE_REFRESH);
            addChange(CHANGE_WINDOWED);
        }
    }
}

void sRender::setFullScreen(bool on) {
    const bool want = mFullScreenEnable ? on : false;
    if (uint8_t(want) == mFullScreen) return;
    if (want) {
        setDisplayMode(true, mBackBufferSize, false);
        return;
    }
    if (!isDeviceUsable()) return;
    mScreenSize = fitAspect(mBackBufferSize, mAspect);
    addChange(CHANGE_SIZE);
    clearChange(CHANGE_REFRESH);
    addChange(CHANGE_FULLSCREEN | CHANGE_WINDOWED);
    mFullScreen = 0;
}

void sRender::setAspect(uint32_t aspect) {
    if (aspect == mAspect) return;
    mAspect = aspect;
    if (mFullScreen) {
        setDisplayMode(true, mBackBufferSize, false);
        return;
    }
    if (isDeviceUsable()) {
        mScreenSize = fitAspect(mBackBufferSize, mAspect);
        addChange(CHANGE_SIZE);
    }
    if (sApp* app = IApp()) app->setClientSize(mScreenSize);
}

int32_t sRender::getResolutionIndex() const {
    char text[64];
    std::snprintf(text, sizeof text, "%dx%d", mBackBufferSize.width, mBackBufferSize.height);
    for (int32_t i = 0; mResolutionList[i].mpText; ++i)
        if (!std::strcmp(mResolutionList[i].mpText, text)) return i;
    // No entry has this text, as happens with a back buffer size that is not among the enumerated
    // modes.
    return -1;
}

void sRender::setResolutionIndex(int32_t index) {
    int32_t count = 0;
    while (mResolutionList[count].mpText) ++count;
    if (index < 0 || index >= count || !isDeviceUsable()) return;
    const DisplayMode* chosen = nullptr;
    // Several modes share a resolution at different rates. The last match is taken, which does no
    // harm because only its width and height are used.
    for (uint32_t i = 0; i < mModeCount; ++i)
        if (!std::strcmp(mModes[i].mResolution, mResolutionList[index].mpText)) chosen = &mModes[i];
    if (!chosen) return;
    const size s{int32_t(chosen->mWidth), int32_t(chosen->mHeight)};
    if (s.width == mBackBufferSize.width && s.height == mBackBufferSize.height) return;
    if (mFullScreen) {
        setDisplayMode(true, s, false);
        return;
    }
    mBackBufferSize = s;
    mScreenSize = fitAspect(mBackBufferSize, mAspect);
    addChange(CHANGE_SIZE);
    if (sApp* app = IApp()) app->setClientSize(mScreenSize);
}

int32_t sRender::getRefreshRateIndex() const {
    char text[16];
    std::snprintf(text, sizeof text, "%.2fHz", double(mRefreshRate));
    for (int32_t i = 0; mRefreshRateList[i].mpText; ++i)
        if (!std::strcmp(mRefreshRateList[i].mpText, text)) return i;
    return -1;
}

void sRender::setRefreshRateIndex(int32_t index) {
    int32_t count = 0;
    while (mRefreshRateList[count].mpText) ++count;
    if (index < 0 || index >= count || !mFullScreenEnable || !isDeviceUsable()) return;
    const DisplayMode* chosen = nullptr;
    for (uint32_t i = 0; i < mModeCount; ++i)
        if (!std::strcmp(mModes[i].mRefresh, mRefreshRateList[index].mpText)) chosen = &mModes[i];
    // While a switch of full screen is still pending the rate is left alone, so the request is
    // dropped, not queued.
    if (!chosen || chosen->mRefreshRate == mRefreshRate || (getChanges() & CHANGE_FULLSCREEN)) return;
    // In windowed mode the rate is only remembered; the flag and the mode change are for full
    // screen.
    mRefreshRate = chosen->mRefreshRate;
    if (mFullScreen) {
        addChange(CHANGE_REFRESH);
        setDisplayMode(true, mBackBufferSize, false);
    }
}
