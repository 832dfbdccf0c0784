/*
 * Plays a movie resource into a render target by running a state machine beside a threaded Player.
 * The control methods check mStatus, send the player a request and set a transitional state;
 * move() then polls the player and completes the change, so a request takes effect over later
 * updates. While playing, a frame goes from the player into the three CPU plane buffers, waits
 * there until due, and is uploaded to the next texture set of a ring, which draw() samples on a
 * quad. A player found closed leads to releaseAll(), which returns the unit to ST_NONE.
 */
#include "engine/sound/uMovie.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/sound/rMovie.h"
#include "engine/sound/sSound.h"
#include "platform/base/Time.h"

#include <cstring>

KX_IMPLEMENT_CLASS(uMovie, cUnit)

namespace {

constexpr uint32_t kMovieTechnique = 0xA583B8BD;
// The technique's first three texture slots: Y, U and V.
constexpr uint32_t kPlaneSlots[3] = {741, 743, 746};
constexpr uint32_t kPlaneFormat = 18;   // 8-bit single channel

uint32_t now() { return plat::tickCountMs(); }

uMovie* asMovie(void* o) { return static_cast<uMovie*>(o); }

KxObject* propGetMovie(void* o, uint32_t) { return asMovie(o)->getMovie(); }
// Null clears the movie, but a non-null object that is not an rMovie is ignored and leaves the
// current one in place. A refusal by setMovie() is dropped here, so a property write in a busy
// state has no effect.
void propSetMovie(void* o, KxObject* v, uint32_t) {
    if (!v) asMovie(o)->setMovie(nullptr);
    else if (auto* m = kxCast<rMovie>(v)) asMovie(o)->setMovie(m);
}
KxObject* propGetTarget(void* o, uint32_t) { return asMovie(o)->mpRenderTarget; }
void propSetTarget(void* o, KxObject* v, uint32_t) {
    if (!v) asMovie(o)->setRenderTarget(nullptr);
    else if (auto* t = kxCast<rTexture>(v)) asMovie(o)->setRenderTarget(t);
}
uint32_t propGetVolume(void* o, uint32_t) { return asMovie(o)->mVolume; }
void propSetVolume(void* o, uint32_t v, uint32_t) { asMovie(o)->setVolume(v); }
uint32_t propGetCategory(void* o, uint32_t) { return asMovie(o)->mCategory; }
void propSetCategory(void* o, uint32_t v, uint32_t) { asMovie(o)->setCategory(v); }
uint32_t propGetPlayerStatus(void* o, uint32_t) { return asMovie(o)->getPlayerState(); }
// PlayerStatus and DelaySound are computed by their getters, so writes to them are discarded.
void propSetNothingU32(void*, uint32_t, uint32_t) {}
uint8_t propGetDelaySound(void* o, uint32_t) { return asMovie(o)->isDelaySound() ? 1 : 0; }
void propSetNothingU8(void*, uint8_t, uint32_t) {}

} // namespace

uMovie::uMovie() { setDrawView(1); }

uMovie::~uMovie() {
    // Deletes the player and drops the playing movie, but leaves the pending movie and the render
    // target alone; their references are released separately below.
    releaseAll();
    if (mpPendingMovie) mpPendingMovie->release();
    mpPendingMovie = nullptr;
    if (mpRenderTarget) mpRenderTarget->release();
    mpRenderTarget = nullptr;
}

void uMovie::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Attribute", 6);
    list->addField(this, PT_U32, "mPresentationMode", &mPresentationMode, 0);
    list->addField(this, PT_BOOL, "mLoop", &mLoop, 0);
    list->addField(this, PT_BOOL, "mAudioEnable", &mAudioEnable, 0);
    KxPropertyNode movie, target;
    // Movie and the render target go through accessors rather than raw fields so that each
    // assignment keeps the reference counts right.
    movie.initCustomAccessor(this, "Movie", "resource", kxPropFn(&propGetMovie), kxPropFn(&propSetMovie), PF_ACCESSOR,
                             nullptr, nullptr);
    list->addProperty(movie);
    target.initCustomAccessor(this, "mpRenderTarget", "resource", kxPropFn(&propGetTarget), kxPropFn(&propSetTarget),
                              PF_ACCESSOR, nullptr, nullptr);
    list->addProperty(target);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "VideoDesc", 6);
    list->addField(this, PT_U32, "mVideoWidth", &mVideoWidth, 3);
    list->addField(this, PT_U32, "mVideoHeight", &mVideoHeight, 3);
    list->addField(this, PT_F32, "mVideoFrameRate", &mVideoFrameRate, 3);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "AudioDesc", 6);
    list->addField(this, PT_U32, "mAudioChannels", &mAudioChannels, 3);
    list->addField(this, PT_U32, "mAudioSampleRate", &mAudioSampleRate, 3);
    list->addField(this, PT_U32, "mAudioBitsPerSample", &mAudioBitsPerSample, 3);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addField(this, PT_U32, "mDrawFrame", &mDrawFrame, 3);
    list->addField(this, PT_F32, "mClipDuration", &mClipDuration, 3);
    list->addField(this, PT_U32, "mStatus", &mStatus, 3);
    list->addMarker(PT_GROUP, "Control", 6);
    list->addAccessor(this, PT_EVENT, "Play", +[](void* o) { asMovie(o)->play(); }, nullptr, 10);
    list->addAccessor(this, PT_EVENT, "Pause", +[](void* o) { asMovie(o)->pause(); }, nullptr, 10);
    list->addAccessor(this, PT_EVENT, "Stop", +[](void* o) { asMovie(o)->stop(); }, nullptr, 10);
    list->addAccessor(this, PT_EVENT, "ShutDown", +[](void* o) { asMovie(o)->shutDown(); }, nullptr, 10);
    list->addAccessor(this, PT_U32, "Volume", &propGetVolume, &propSetVolume, 128);
    list->addAccessor(this, PT_U32, "Category", &propGetCategory, &propSetCategory, 128);
    list->addAccessor(this, PT_EVENT, "Seek", +[](void* o) { asMovie(o)->seek(); }, nullptr, 10);
    list->addField(this, PT_F32, "mSeekTime", &mSeekTime, 2);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Debug", 6);
    list->addAccessor(this, PT_U32, "PlayerStatus", &propGetPlayerStatus, &propSetNothingU32, 131);
    list->addField(this, PT_BOOL, "mDelayVideo", &mDelayVideo, 3);
    list->addAccessor(this, PT_BOOL, "DelaySound", &propGetDelaySound, &propSetNothingU8, 131);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

// ---- properties and events ----

bool uMovie::setMovie(rMovie* movie) {
    // Accepted only when no transition or playback is under way. ST_LOAD itself is refused, so a
    // second call before the next move() returns false and the first movie stays pending.
    if (mStatus != ST_NONE && mStatus != ST_READY && mStatus != ST_STOPPED) return false;
    // The new reference is taken before the old one is dropped, so passing the object already held
    // cannot free it in between.
    if (movie) movie->addRef();
    if (mpPendingMovie) mpPendingMovie->release();
    mpPendingMovie = movie;
    // The swap is left to move(). A null movie takes the same path, which releases the old clip
    // and ends in ST_NONE.
    mStatus = ST_LOAD;
    return true;
}

void uMovie::setRenderTarget(rTexture* target) {
    if (target) target->addRef();
    if (mpRenderTarget) mpRenderTarget->release();
    mpRenderTarget = target;
}

void uMovie::setVolume(uint32_t volume) {
    // Kept here as well as sent on, because createPlayer() copies it into the next player.
    mVolume = volume;
    if (mpPlayer) mpPlayer->setVolume(volume);
}

void uMovie::setCategory(uint32_t category) {
    mCategory = category;
    if (mpPlayer) mpPlayer->setCategory(category);
}

uint32_t uMovie::getPlayerState() const { return mpPlayer ? mpPlayer->getState() : 0; }

void uMovie::play() {
    if (!mpMovie) return;
    if (mStatus == ST_READY || mStatus == ST_STOPPED || mStatus == ST_SEEKED) {
        // A wait of -1 is already over, so the next playingStep() fetches at once. Clearing
        // mUploaded stops draw() from showing a picture of the previous run.
        mWait = -1;
        mDrawFrame = 0;
        mLastFetch = now();
        mUploaded = mPending = mDelayVideo = mDelaySound = false;
        mStatus = ST_PLAYING;
    } else if (mStatus == ST_PAUSED) {
        // The pending frame stays due as long after its fetch as it was.
        if (mLastFetch != kNone) mLastFetch += now() - mPauseStart;
        if (mpPlayer) mpPlayer->resume();
        mStatus = ST_PLAYING;
    }
}

void uMovie::pause() {
    // Only ST_PLAYING can pause. play() and stop() do nothing during ST_PAUSING; they work again
    // once move() has seen the player reach PAUSED.
    if (!mpMovie || mStatus != ST_PLAYING) return;
    mStatus = ST_PAUSING;
    if (mpPlayer) mpPlayer->pause();
    mPauseStart = now();
}

void uMovie::stop() {
    if (!mpMovie || (mStatus != ST_PLAYING && mStatus != ST_PAUSED)) return;
    mStatus = ST_STOPPING;
    if (mpPlayer) mpPlayer->stop();
}

void uMovie::shutDown() {
    if (!mpMovie || mStatus == ST_NONE || mStatus == ST_SHUTDOWN) return;
    mStatus = ST_SHUTDOWN;
    // Only asks the player to close and returns. move() frees everything once the player reports
    // CLOSED, whereas deletePlayer() waits.
    if (mpPlayer) mpPlayer->requestClose();
}

void uMovie::seek() {
    if (!mpMovie) return;
    const uint32_t s = mStatus;
    // States in which another request is still pending are refused, so a seek cannot overlap an
    // open, pause, stop or earlier seek.
    if (s != ST_READY && s != ST_PLAYING && s != ST_PAUSED && s != ST_STOPPED && s != ST_SEEKED) return;
    mStatus = ST_SEEKING;
    if (mpPlayer) mpPlayer->seek(mSeekTime);
}

// ---- the player's life ----

bool uMovie::createPlayer() {
    mpPlayer = new Player();
    if (!mpPlayer) return false;
    // The settings must be in place before start(). Volume and category can still be forwarded
    // later by their setters; mLoop and mAudioEnable are handed over here.
    mpPlayer->mLoop = mLoop;
    mpPlayer->mAudio = mAudioEnable;
    mpPlayer->mVolume = mVolume;
    mpPlayer->mCategory = mCategory;
    // The player gets its own reference, separate from the one this unit holds in mpMovie.
    mpMovie->addRef();
    mpPlayer->mpMovie = mpMovie;
    mpPlayer->start();
    return true;
}

void uMovie::deletePlayer() {
    delete mpPlayer;   // closes, waits for its thread and frees it
    mpPlayer = nullptr;
}

// Builds kRing texture sets and one set of CPU buffers. A failure may leave some of them
// allocated; the caller answers false with releaseAll(), which frees whatever exists.
bool uMovie::createPlanes() {
    const uint32_t w = mVideoWidth, h = mVideoHeight;
    for (uint32_t s = 0; s < kRing; ++s)
        for (uint32_t p = 0; p < 3; ++p) {
            // U and V have half the width and height of Y: a 1280x720 clip uses 640x360 chroma
            // planes, so its buffers take 921600, 230400 and 230400 bytes.
            const uint32_t pw = p ? w / 2 : w, ph = p ? h / 2 : h;
            mpPlanes[s][p] = nDraw::Texture::createEx(pw, ph, 1, 1, kPlaneFormat, nDraw::Buffer::USAGE_DYNAMIC, 0,
                                                      nullptr, nullptr);
            if (!mpPlanes[s][p]) return false;
        }
    KxAllocator* a = DTI.getAllocator();
    const size_t sizes[3] = {size_t(w) * h, size_t(w) * h / 4, size_t(w) * h / 4};
    for (uint32_t p = 0; p < 3; ++p) {
        mpBuffers[p] = a ? static_cast<uint8_t*>(a->alloc(sizes[p], 16)) : nullptr;
        if (!mpBuffers[p]) return false;
        std::memset(mpBuffers[p], 0, sizes[p]);
    }
    return true;
}

void uMovie::freePlanes() {
    for (auto& set : mpPlanes)
        for (nDraw::Texture*& t : set) {
            if (t) t->release();
            // Pointers are nulled so that a repeated release, such as the destructor after a
            // shutdown, finds nothing to free.
            t = nullptr;
        }
    KxAllocator* a = DTI.getAllocator();
    for (uint8_t*& b : mpBuffers) {
        if (b && a) a->free(b);
        b = nullptr;
    }
}

void uMovie::releaseAll() {
    // The player goes first, so its thread has ended before the movie and the planes are released.
    deletePlayer();
    if (mpMovie) mpMovie->release();
    mpMovie = nullptr;
    mStatus = ST_NONE;
    mVideoWidth = mVideoHeight = 0;
    mVideoFrameRate = 0.0f;
    mClipDuration = 0.0f;
    mAudioChannels = mAudioSampleRate = mAudioBitsPerSample = 0;
    mDrawFrame = -1;
    freePlanes();
}

// ---- the update ----

void uMovie::move() {
    const uint32_t player = getPlayerState();
    switch (mStatus) {
    case ST_LOAD: {
        rMovie* next = mpPendingMovie;
        // The reference taken in setMovie() moves to mpMovie without another addRef. It is held in
        // a local because releaseAll() clears mpMovie and must run before the new one is stored.
        mpPendingMovie = nullptr;
        releaseAll();
        mpMovie = next;
        if (mpMovie) {
            if (createPlayer()) mStatus = ST_OPENING;
            else releaseAll();
        }
        break;
    }
    case ST_OPENING:
        if (player == Player::CLOSED) {
            releaseAll();
        } else if (player == Player::READY) {
            // The clip's description is read only once the player is READY, and createPlanes()
            // depends on the size copied here.
            mVideoWidth = mpPlayer->mWidth;
            mVideoHeight = mpPlayer->mHeight;
            mVideoFrameRate = mpPlayer->mFrameRate;
            mClipDuration = mpPlayer->mDuration;
            mAudioChannels = mpPlayer->mChannels;
            mAudioSampleRate = mpPlayer->mSampleRate;
            mAudioBitsPerSample = mpPlayer->mBitsPerSample;
            if (!createPlanes()) {
                releaseAll();
                break;
            }
            mpPlayer->setVolume(mVolume);
            mStatus = ST_READY;
        }
        break;
    case ST_PLAYING: playingStep(); break;
    case ST_PAUSING:
        if (player == Player::CLOSED) releaseAll();
        else if (player == Player::PAUSED) mStatus = ST_PAUSED;
        break;
    case ST_STOPPING:
    case ST_SEEKING:
        if (player == Player::CLOSED) {
            releaseAll();
        } else if (player == Player::READY) {
            // Stop and seek both finish when the player is READY again. play() is accepted only
            // from the resulting states, so old frames are dropped before fetching can restart.
            mStatus = mStatus == ST_STOPPING ? ST_STOPPED : ST_SEEKED;
            mpPlayer->dropStaleFrames();
        }
        break;
    case ST_READY:
    case ST_PAUSED:
    case ST_STOPPED:
    case ST_SHUTDOWN:
    case ST_SEEKED:
        if (player == Player::CLOSED) releaseAll();
        break;
    default: break;
    }
}

void uMovie::upload() {
    // Advancing first means the write goes to a different set from the one draw() last bound,
    // provided the ring holds more than one.
    mRingIndex = (mRingIndex + 1) % kRing;
    const uint32_t sizes[3][2] = {{mVideoWidth, mVideoHeight}, {mVideoWidth / 2, mVideoHeight / 2},
                                  {mVideoWidth / 2, mVideoHeight / 2}};
    bool copied = false;
    for (uint32_t p = 0; p < 3; ++p) {
        nDraw::Texture* t = mpPlanes[mRingIndex][p];
        if (!t) continue;
        const nDraw::Texture::LockInfo l = t->lock(0, 3, nullptr);
        if (!l.pData) continue;
        auto* out = static_cast<uint8_t*>(l.pData);
        const uint32_t w = sizes[p][0], h = sizes[p][1];
        for (uint32_t y = 0; y < h; ++y) {
            // Rows are copied one by one because the texture's RowPitch may exceed the tightly
            // packed width of the buffer. With no pending frame, as on the first step after
            // play(), the plane is filled with zeros and not counted as a frame.
            if (mPending && mpBuffers[p]) std::memcpy(out + size_t(y) * l.RowPitch, mpBuffers[p] + size_t(y) * w, w);
            else std::memset(out + size_t(y) * l.RowPitch, 0, w);
        }
        t->unlock(0);
        copied = mPending;
    }
    if (copied) {
        ++mDrawFrame;
        mUploaded = true;
    }
    mPending = false;
}

void uMovie::playingStep() {
    Player* p = mpPlayer;
    if (!p) return;
    // Latches once audio has started and the sound system has no PCM queued for this player;
    // play() resets it.
    if (!mDelaySound && p->isAudioStarted())
        if (sSound* s = ISound()) mDelaySound = !s->isPcmQueued(p->getOwner());
    if (p->getState() == Player::CLOSED) {
        releaseAll();
        // releaseAll() has deleted the player, so p must not be used past this point.
        return;
    }
    const uint32_t t = now();
    // The unsigned difference stays right when the tick counter wraps. A frame fetched at 1000
    // with a wait of 33 is held through 1033 and uploaded from 1034.
    if (mWait >= int32_t(t - mLastFetch)) return;
    // The waiting frame must leave the CPU buffers before the loop below fetches over them.
    if (mLastFetch != kNone) upload();
    bool fetched = false;
    // A negative due time means the frame is late, so the next fetch overwrites it. With due times
    // of -12 then 21, the first is skipped and the second waits 21 ms. The limit bounds the
    // catching up in one update; if every frame was late, the last one is uploaded on the next
    // step.
    for (uint32_t i = 0; i < kMaxFetches; ++i) {
        int32_t due = -1;
        if (p->fetch(mpBuffers[0], mpBuffers[1], mpBuffers[2], &due) != Player::FETCH_FRAME) {
            // The clip has ended once its last sample's time has passed.
            if (p->hasPlayedOut(now())) {
                // Same route as stop(): move() sets ST_STOPPED when the player is READY again.
                p->stop();
                mStatus = ST_STOPPING;
            }
            if (!fetched) {
                // No frame is waiting, so the next step skips the upload and tries to fetch again.
                // If a late frame was fetched before this failure, its times are kept and it is
                // still shown.
                mLastFetch = kNone;
                mWait = -1;
            }
            break;
        }
        fetched = true;
        // A nonzero mPresentationMode ignores the due time, so no frame counts as late and none is
        // skipped.
        mWait = mPresentationMode ? 0 : due;
        mLastFetch = t;
        mPending = true;
        if (mWait >= 0) break;
    }
    mDelayVideo = mWait < 0;
}

// ---- drawing ----

void uMovie::draw(cDraw* d) {
    nDraw::Texture* target = mpRenderTarget ? mpRenderTarget->getTexture() : nullptr;
    if (!d || !target) return;
    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    d->selectSceneTargets(0);
    d->setPass(0, 1);
    d->beginTag(1, "Movie");
    const int32_t w = int32_t(target->getWidth()), h = int32_t(target->getHeight());
    d->setCamera(kIdentity, kIdentity, {0, 0, w, h}, 100.0f);
    d->selectSceneTargets(1);
    d->setPass(1, 1);
    d->setRenderTargets(target->getRenderTargetView(0), nullptr, 0, 0, 0);
    static constexpr float kBlack[4] = {0, 0, 0, 0};
    if (!mpMovie || mStatus != ST_PLAYING) {
        // Pausing and paused keep the last picture.
        if (mStatus != ST_PAUSING && mStatus != ST_PAUSED) d->clear(15, kBlack, 1.0f, 0);
    } else if (mUploaded) {
        d->clear(15, kBlack, 1.0f, 0);
        d->setTechnique(kMovieTechnique, 0);
        for (uint32_t p = 0; p < 3; ++p) bindTexture(d, kPlaneSlots[p], mpPlanes[mRingIndex][p]);
        d->setStreamFormat(0, shobj::kScreenQuadFormat);
        d->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
        if (!(d->mRecordFlags & cDraw::REC_SUSPENDED)) d->beginDraw();
        if (auto* v = static_cast<float*>(d->addPrimitive(4, 16))) {
            // Four vertices of x, y, u, v, 16 bytes each, in strip order: top left, bottom left,
            // top right, bottom right. v runs opposite to y, so the first row of the planes lands
            // at the top.
            static constexpr float kQuad[16] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1};
            std::memcpy(v, kQuad, sizeof kQuad);
        }
        d->endDraw();
    }
    d->endTag();
}
