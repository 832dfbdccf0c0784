/*
 * Runs a tree of animated nodes: their frames, property tracks, matrices, bounds, hit tests and
 * drawing. When a node's frame moves, evaluateTrack picks the key in force and writes its value
 * through the track's own copy of a property node, so the owner's reflected setters do the work.
 * Tracks below mFirstFrameTrack are written when an animation is reset or starts, the others
 * whenever the frame changes. The walks pass work to each other through mFlags: a changed priority
 * is noted by updateTree and sorted in drawTree, and a dirty matrix waits for updateMatrices.
 */
#include "engine/gui/cGUIObject.h"
#include "engine/gui/GUISiblings.h"

#include "engine/core/KxPropertyList.h"
#include "engine/core/KxString.h"
#include "engine/gui/Draw.h"

#include <cmath>
#include <initializer_list>
#include <cstring>
#include <new>

KX_IMPLEMENT_ABSTRACT(cGUIObject, KxObject)
KX_IMPLEMENT_CLASS(cGUIObjRoot, cGUIObject)
KX_IMPLEMENT_CLASS(cGUIObjColorAdjust, cGUIObject)

uint32_t GUITrackData::keyWord(uint32_t i) const {
    uint32_t w;
    std::memcpy(&w, mpKeys + size_t(i) * 4, 4);
    return w;
}

// Bytes one key takes in mpValues. Types 0 and 15 and above have no known width and give 0.
uint32_t GUITrackData::valueWidth(uint32_t type) {
    switch (type) {
    case TRACK_BOOL: return 1;
    case TRACK_FLOAT4: return 16;
    case TRACK_OBJECT:
    case TRACK_TEXT: return 4;   // a word of the file (an offset)
    default: return type >= 1 && type <= 14 ? 4 : 0;
    }
}

// ---- the track evaluator ----------------------------------------------------

namespace {

int32_t readS32(const GUITrackData& d, uint32_t i) {
    int32_t v;
    std::memcpy(&v, d.mpValues + size_t(i) * 4, 4);
    return v;
}
float readF32(const GUITrackData& d, uint32_t i) {
    float v;
    std::memcpy(&v, d.mpValues + size_t(i) * 4, 4);
    return v;
}
void readF4(const GUITrackData& d, uint32_t i, float out[4]) { std::memcpy(out, d.mpValues + size_t(i) * 16, 16); }

// NaN fails the first test and gives INT32_MIN, unlike guiTrunc, which gives 0. That lies before
// any 24-bit key frame, so evaluateTrack writes nothing for it.
int32_t truncFrame(float f) {
    if (!(f > -2147483648.0f)) return INT32_MIN;
    if (f >= 2147483648.0f) return INT32_MAX;
    return int32_t(f);
}
// Takes a double because a float cannot hold every s32 above 2^24 exactly, so large integer keys
// would lose their low digits.
int32_t truncS32(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return int32_t(v);
}

// Cubic through p0 at t = 0 and p1 at t = 1; m0 and m1 are the slopes there, measured per key
// interval rather than per frame.
float hermite(float p0, float p1, float m0, float m1, float t) {
    const float t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * p0 + (t3 - 2 * t2 + t) * m0 + (3 * t2 - 2 * t3) * p1 + (t3 - t2) * m1;
}

// Converts four floats to the form the property stores. Colour channels are clamped before the
// cast, since converting an out-of-range float to uint8_t is undefined: 0.5 becomes 127, while a
// negative or NaN becomes 0.
void writeFloat4(const KxPropertyNode& n, const float v[4]) {
    switch (n.mType) {
    case PT_COLOR: {
        uint8_t c[4];
        for (int i = 0; i < 4; ++i) {
            const float x = v[i] * 255.0f;
            c[i] = v[i] > 1.0f ? 255 : x > 0.0f ? uint8_t(x) : 0;
        }
        n.setColor(c);
        return;
    }
    case PT_POINT:
    case PT_SIZE: {
        const int32_t p[2] = {truncS32(v[0]), truncS32(v[1])};
        n.setValue8(p);
        return;
    }
    case PT_RECT: {
        const int32_t r[4] = {truncS32(v[0]), truncS32(v[1]), truncS32(v[2]), truncS32(v[3])};
        n.setValue16(r);
        return;
    }
    default: n.setFromFloat4(v);
    }
}

} // namespace

// Writes the value of the key in force at frame. prevFrame matters only to trigger keys. Without
// force, a track with a single key is skipped unless it holds an event.
void evaluateTrack(float frame, float prevFrame, cGUIObject::Track* track, bool force) {
    if (!track || !track->mpData) return;
    const GUITrackData& d = *track->mpData;
    const uint32_t n = d.mKeyCount;
    if (n == 0) return;
    if (!force && n == 1 && d.mValueType != TRACK_EVENT) return;
    const int32_t f = truncFrame(frame);
    // The cached key lets forward playback go on from where it stopped. When the frame has gone
    // back, as after a loop or a jump, the search starts again at the first key.
    if (track->mKey >= n || f < int64_t(d.keyFrame(track->mKey))) track->mKey = 0;
    uint32_t k = track->mKey;
    // Before the first key nothing is written, and the property keeps the value it has.
    if (int64_t(d.keyFrame(k)) > f) {
        track->mKey = 0;
        return;
    }
    while (k + 1 < n && int64_t(d.keyFrame(k + 1)) <= f) ++k;
    track->mKey = k;
    const uint32_t kind = d.keyKind(k);
    const float keyFrame = float(d.keyFrame(k));
    // A trigger key writes only on the step that reaches it. For a key at frame 10, the step from
    // 9.5 to 10.5 writes; the next one starts at 10.5 and does not.
    if (kind == KEY_TRIGGER && (prevFrame >= keyFrame || frame < keyFrame)) return;
    const bool last = k + 1 >= n;
    // The search stopped with the next key beyond the current frame, so the divisor is above zero
    // even if several keys share a frame. The last key has no successor and is held.
    const float t = last ? 0.0f : (frame - keyFrame) / (float(d.keyFrame(k + 1)) - keyFrame);
    const KxPropertyNode& node = track->mNode;
    const uint32_t type = d.mValueType;
    switch (type) {
    case TRACK_S32: {
        const int32_t v = readS32(d, k);
        switch (kind) {
        case KEY_STEP:
        case KEY_TRIGGER: node.setInteger(v); break;
        case KEY_COUNT:
        // Counts up by whole frames since the key: value 5 at frame 10 reads 8 at frame 13.7. The
        // unsigned sum wraps where a signed one would overflow.
        case KEY_COUNT2: node.setInteger(int32_t(uint32_t(v) + uint32_t(int64_t(f) - int64_t(d.keyFrame(k))))); break;
        case KEY_LINEAR:
        case KEY_SPLINE:
            // Integers treat spline keys as linear. From 0 at frame 0 to 10 at frame 20, frame 5
            // gives t = 0.25 and 2.5, which is cut to 2.
            if (last) node.setInteger(v);
            else node.setInteger(truncS32(double(v) * (1.0 - t) + double(readS32(d, k + 1)) * t));
            break;
        default: break;   // kinds 6 and above write nothing
        }
        return;
    }
    case TRACK_F32: {
        const float v = readF32(d, k);
        float out = v;
        if (kind == KEY_COUNT || kind == KEY_COUNT2) out = v + (frame - keyFrame);
        else if ((kind == KEY_LINEAR || kind == KEY_SPLINE) && !last) {
            const float v1 = readF32(d, k + 1);
            if (kind == KEY_LINEAR) out = v * (1 - t) + v1 * t;
            else {
                // Each slope is half the difference between the neighbours of its key, whatever
                // their spacing in frames. At either end of the track the missing neighbour is
                // replaced by the end key itself.
                const uint32_t s = k ? k - 1 : 0, u = k + 2 < n ? k + 2 : k + 1;
                out = hermite(v, v1, (v1 - readF32(d, s)) * 0.5f, (readF32(d, u) - v) * 0.5f, t);
            }
        }
        node.setReal(out);
        return;
    }
    case TRACK_FLOAT4: {
        float v[4], out[4];
        readF4(d, k, v);
        std::memcpy(out, v, sizeof out);
        if (kind == KEY_COUNT || kind == KEY_COUNT2) {
            for (int i = 0; i < 4; ++i) out[i] = v[i] + (frame - keyFrame);
        } else if ((kind == KEY_LINEAR || kind == KEY_SPLINE) && !last) {
            float v1[4];
            readF4(d, k + 1, v1);
            if (kind == KEY_LINEAR) {
                for (int i = 0; i < 4; ++i) out[i] = v[i] * (1 - t) + v1[i] * t;
            } else {
                float vs[4], vu[4];
                readF4(d, k ? k - 1 : 0, vs);
                readF4(d, k + 2 < n ? k + 2 : k + 1, vu);
                for (int i = 0; i < 4; ++i)
                    out[i] = hermite(v[i], v1[i], (v1[i] - vs[i]) * 0.5f, (vu[i] - v[i]) * 0.5f, t);
            }
        }
        writeFloat4(node, out);
        return;
    }
    case TRACK_BOOL: {
        // Bool values are packed one byte per key, not one word, and just the low bit counts.
        uint8_t b;
        std::memcpy(&b, d.mpValues + k, 1);
        node.setU8(b & 1);
        return;
    }
    case TRACK_TEXT: {
        if (!d.mpTexts || !d.mpTexts[k]) return;
        KxString s(d.mpTexts[k]);
        node.setString(s);
        return;
    }
    case TRACK_EVENT: {
        // The key's value travels to the event as the node's count; this changes the track's copy,
        // not the owner's list. A key that is not a trigger fires at each evaluation while it is
        // in force.
        track->mNode.mCount = uint32_t(readS32(d, k));
        track->mNode.fireEvent();
        return;
    }
    default:
        // These types are written as whole words and never interpolated, whatever the key kind.
        if (type >= 7 && type <= 14 && type != TRACK_EVENT) node.setInteger(readS32(d, k));
        return;   // 0, 5 (never bound) and 15 and above write nothing
    }
}

// ---- cGUIObject ---------------------------------------------------------------

cGUIObject::cGUIObject() { mWorld.setIdentity(); }

cGUIObject::~cGUIObject() {
    // The tracks were built in place by allocTracks, so their destructors are run by hand before
    // the block is given back.
    if (mpTracks) {
        for (uint32_t i = 0; i < mTrackNum; ++i) mpTracks[i].~Track();
        deallocate(mpTracks);
    }
    // A node owns its children but not its siblings, which the parent's loop deletes. The next
    // pointer must be read before the child is gone.
    for (cGUIObject* c = mpChild; c;) {
        cGUIObject* next = c->mpNext;
        delete c;
        c = next;
    }
}

namespace {
cGUIObject* obj(void* o) { return static_cast<cGUIObject*>(o); }
} // namespace

void cGUIObject::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_GROUP, "Object Property");
    list->addField(this, PT_U32, "mId", &mId, PF_READONLY);
    list->addAccessor(this, PT_BOOL, "Visible", +[](void* o, uint32_t) -> uint8_t { return obj(o)->isVisible(); },
                      +[](void* o, uint8_t v, uint32_t) { obj(o)->setVisible(v != 0); });
    list->addAccessor(this, PT_U32, "Priority", +[](void* o, uint32_t) { return obj(o)->mPriority; },
                      +[](void* o, uint32_t v, uint32_t) { obj(o)->setPriority(v); });
    list->addAccessor(this, PT_BOOL, "Loop",
                      +[](void* o, uint32_t) -> uint8_t { return obj(o)->getFlag(FLAG_LOOP); },
                      +[](void* o, uint8_t v, uint32_t) { obj(o)->setFlag(FLAG_LOOP, v != 0); });
    // Only the low 16 bits are kept, so 65537 is stored as 1.
    list->addAccessor(this, PT_U32, "LoopStartFrame", +[](void* o, uint32_t) { return uint32_t(obj(o)->mLoopStartFrame); },
                      +[](void* o, uint32_t v, uint32_t) { obj(o)->mLoopStartFrame = uint16_t(v); });
    list->addAccessor(this, PT_BOOL, "FixFrame",
                      +[](void* o, uint32_t) -> uint8_t { return obj(o)->getFlag(FLAG_FIXFRAME); },
                      +[](void* o, uint8_t v, uint32_t) { obj(o)->setFlag(FLAG_FIXFRAME, v != 0); });
    list->addMarker(PT_GROUPEND, "");
}

// Values above 65534 all become 65535. Setting the same priority again raises no flag, so a track
// that repeats its value each frame does not cause a sort.
void cGUIObject::setPriority(uint32_t p) {
    if (p > 65534) p = 65535;
    if (p == mPriority) return;
    mPriority = p;
    mFlags |= FLAG_PRIORITY_CHANGED;
}

void* cGUIObject::allocate(size_t size) { return kxAllocInstance(cGUIObject::DTI, size); }
void cGUIObject::deallocate(void* memory) { kxFreeInstance(cGUIObject::DTI, memory); }

// The limit of 255 comes from the 8-bit mTrackNum. The count is stored only after the tracks are
// built, so a failed allocation leaves none for the destructor or evaluateRange to touch.
bool cGUIObject::allocTracks(uint32_t count) {
    if (count > 255) return false;
    mTrackNum = 0;
    if (!count) return true;
    void* p = allocate(sizeof(Track) * count);
    if (!p) return false;
    mpTracks = static_cast<Track*>(p);
    for (uint32_t i = 0; i < count; ++i) new (&mpTracks[i]) Track();
    mTrackNum = uint8_t(count);
    return true;
}

bool cGUIObject::bindTrack(uint32_t i, const GUITrackData* data, KxPropertyList& ownerList, KxObject* owner) {
    return i < mTrackNum && bindGUITrack(mpTracks[i], data, ownerList, owner);
}

// On failure the track is left as it was. Group markers are refused because they carry no value to
// write.
bool bindGUITrack(cGUIObject::Track& t, const GUITrackData* data, KxPropertyList& ownerList, KxObject* owner) {
    if (!data || !data->mpName || data->mValueType == TRACK_OBJECT) return false;
    const KxPropertyNode* n = ownerList.findByName(data->mpName);
    if (!n || n->mType == PT_GROUP || n->mType == PT_GROUPEND) return false;
    t.mpData = data;
    t.mKey = 0;
    t.mpOwner = owner;
    t.mNode = *n;
    // The copy stands outside the list, so it must not keep links to the nodes that were its
    // neighbours there.
    t.mNode.mpNewer = t.mNode.mpOlder = nullptr;
    return true;
}

void cGUIObject::addChild(cGUIObject* child) {
    if (!child) return;
    cGUIObject** at = &mpChild;
    while (*at) at = &(*at)->mpNext;
    *at = child;
    child->mpNext = nullptr;
}

// FLAG_FIXFRAME stops this node's time only; the children still get the full dt. A child's new
// priority marks this node's order dirty, and the sort waits for drawTree, since relinking
// siblings here would disturb the loop that walks them.
void cGUIObject::updateTree(float dt) {
    advance(getFlag(FLAG_FIXFRAME) ? 0.0f : dt);
    for (cGUIObject* c = mpChild; c; c = c->mpNext) {
        c->updateTree(dt);
        if (c->mFlags & FLAG_PRIORITY_CHANGED) {
            c->mFlags &= ~FLAG_PRIORITY_CHANGED;
            mFlags |= FLAG_ORDER_DIRTY;
        }
    }
}

// Searches depth first, parent before children, so with duplicate ids the first in that order is
// returned.
cGUIObject* cGUIObject::findById(uint32_t id) {
    if (mId == id) return this;
    for (cGUIObject* c = mpChild; c; c = c->mpNext)
        if (cGUIObject* hit = c->findById(id)) return hit;
    return nullptr;
}

void cGUIObject::evaluateRange(uint32_t from, uint32_t to, float frame, float prev, bool force) {
    for (uint32_t i = from; i < to && i < mTrackNum; ++i) evaluateTrack(frame, prev, &mpTracks[i], force);
}

// Writes frame 0 of every track at once. The frame of -1 tells the next advance that the animation
// has yet to start.
void cGUIObject::resetAnimation() {
    mFlags |= FLAG_MATRIX_DIRTY | FLAG_ORDER_DIRTY;
    mFrame = -1.0f;
    evaluateRange(0, mTrackNum, 0.0f, 0.0f, true);
}

void cGUIObject::advance(float dt) {
    if (mFrame < 0.0f) {
        evaluateRange(0, mFirstFrameTrack, 0.0f, 0.0f, true);
        mFrame = mPrevFrame = 0.0f;
    }
    mPrevFrame = mFrame;
    if (mFrame < 65535.0f) mFrame += dt;
    // Truncating gives the last frame its full length: with mLastFrame 59, frame 59.9 does not
    // loop yet. Frame 60.5 wraps by a period of 60 to 0.5, then mLoopStartFrame is added, so a
    // loop start of 10 gives 10.5.
    if (getFlag(FLAG_LOOP) && truncFrame(mFrame) > int32_t(mLastFrame)) {
        const float period = float(mLastFrame) + 1.0f;
        mFrame = std::fmod(mFrame, period) + float(mLoopStartFrame);
        mPrevFrame = std::fmod(mPrevFrame, period) + float(mLoopStartFrame);
    }
    // A node whose frame stands still costs no evaluation. The flag set by jumpToFrame forces one,
    // so a jump also shows on a node with a fixed frame and a dt of 0.
    if (mFrame != mPrevFrame || getFlag(FLAG_FRAME_CHANGED)) {
        evaluateRange(mFirstFrameTrack, mTrackNum, mFrame, mPrevFrame, true);
        mFlags &= ~FLAG_FRAME_CHANGED;
    }
}

void cGUIObject::resetSubtree() {
    resetAnimation();
    for (cGUIObject* c = mpChild; c; c = c->mpNext) c->resetSubtree();
}

void cGUIObject::updateMatrices(const matrix44& parent, bool force) {
    if ((mFlags & FLAG_MATRIX_DIRTY) || force) {
        setMatrix(parent);
        mFlags &= ~FLAG_MATRIX_DIRTY;
        // Children build on this mWorld, so once it changes the whole subtree below must be
        // redone, even where its own flags are clear.
        force = true;
    }
    for (cGUIObject* c = mpChild; c; c = c->mpNext) c->updateMatrices(mWorld, force);
}

// Joins the node's rect with those of its whole subtree, hidden nodes included. Matrices must be
// up to date first, as rects such as the root's are taken from mWorld.
void cGUIObject::computeBounds() {
    mBounds = getRect();
    for (cGUIObject* c = mpChild; c; c = c->mpNext) {
        c->computeBounds();
        const rect& b = c->mBounds;
        if (b.left < mBounds.left) mBounds.left = b.left;
        if (b.top < mBounds.top) mBounds.top = b.top;
        if (b.right > mBounds.right) mBounds.right = b.right;
        if (b.bottom > mBounds.bottom) mBounds.bottom = b.bottom;
    }
}

bool cGUIObject::hitTestTree(const float* point) {
    if (!isVisible()) return false;
    // The topmost (last) sibling first.
    cGUIObject* kids[256];
    // Siblings are linked forwards only, so they are gathered in a table to be walked backwards.
    // Those beyond 256 are tested as they are met, before any in the table.
    uint32_t n = 0;
    for (cGUIObject* c = mpChild; c; c = c->mpNext) {
        if (n == 256) {
            // Beyond the stack table: test the rest in order after the table.
            if (c->hitTestTree(point)) return true;
            continue;
        }
        kids[n++] = c;
    }
    while (n)
        if (kids[--n]->hitTestTree(point)) return true;
    // The node draws before its children and so lies beneath them; it is asked last.
    return hitTest(point);
}

void cGUIObject::sortChildren() {
    nGUI::sortSiblingsByPriority(&mpChild);
    mFlags &= ~FLAG_ORDER_DIRTY;
}

// beginDraw and endDraw enclose the children, so state pushed by a node covers its subtree. A
// hidden node returns before beginDraw, which keeps the pair balanced.
void cGUIObject::drawTree(nGUI::Draw& d) {
    if (!isVisible()) return;
    beginDraw(d);
    draw(d);
    if (mFlags & FLAG_ORDER_DIRTY) sortChildren();
    for (cGUIObject* c = mpChild; c; c = c->mpNext) c->drawTree(d);
    endDraw(d);
}

// Mode 0 respects FLAG_FIXFRAME, mode 1 jumps regardless, and other modes do nothing. Value tracks
// wait for the next advance.
void cGUIObject::jumpToFrame(float frame, uint32_t mode) {
    if (mode > 1) return;
    if (mode == 0 && getFlag(FLAG_FIXFRAME)) return;
    if (getFlag(FLAG_LOOP) && truncFrame(frame) > int32_t(mLastFrame))
        frame = std::fmod(frame, float(mLastFrame) + 1.0f) + float(mLoopStartFrame);
    if (frame == mFrame) return;
    mFlags |= FLAG_FRAME_CHANGED;
    mFrame = frame;
    const int32_t f = truncFrame(frame);
    for (uint32_t i = mFirstFrameTrack; i < mTrackNum; ++i) {
        Track& t = mpTracks[i];
        if (!t.mpData || t.mpData->mValueType != TRACK_EVENT) continue;
        // Events on the target frame fire here, because the next advance starts from this frame
        // and would not count a trigger key on it as newly reached. The previous frame of -1 lets
        // such keys pass, even at frame 0. Events jumped over do not fire.
        for (uint32_t k = 0; k < t.mpData->mKeyCount; ++k)
            if (int64_t(t.mpData->keyFrame(k)) == f) evaluateTrack(frame, -1.0f, &t, true);
    }
}

void cGUIObject::jumpSubtreeToFrame(float frame) {
    jumpToFrame(frame, 1);
    for (cGUIObject* c = mpChild; c; c = c->mpNext) c->jumpSubtreeToFrame(frame);
}

// ---- root and colour adjust ---------------------------------------------------

void cGUIObjRoot::createPropertyList(KxPropertyList* list) {
    // The base list has to come first, since the lookup below finds only nodes already added.
    cGUIObject::createPropertyList(list);
    for (const char* name : {"Priority", "Loop", "LoopStartFrame"})
        if (KxPropertyNode* n = list->findByName(name)) n->mFlags |= PF_NOSAVE;
}

// An empty rect at the node's position; it still stretches the bounds of its parent to that point.
rect cGUIObjRoot::getRect() {
    const int32_t x = guiTrunc(mWorld.m[3][0]), y = guiTrunc(mWorld.m[3][1]);
    return {x, y, x, y};
}

void cGUIObjColorAdjust::createPropertyList(KxPropertyList* list) {
    cGUIObject::createPropertyList(list);
    list->addMarker(PT_GROUP, "ColorAdjust Property");
    list->addField(this, PT_VECTOR4, "ColorScale", &mColorScale);
    list->addField(this, PT_COLOR, "AmbientColor", &mAmbient);
    list->addMarker(PT_GROUPEND, "");
}

void cGUIObjColorAdjust::beginDraw(nGUI::Draw& d) {
    const vector4 ambient{mAmbient.r / 255.0f, mAmbient.g / 255.0f, mAmbient.b / 255.0f, mAmbient.a / 255.0f};
    // Stays in force for the node and its subtree until endDraw pops it, so each push needs its
    // pop.
    d.pushColor(mColorScale, ambient);
}

void cGUIObjColorAdjust::endDraw(nGUI::Draw& d) { d.popColor(); }

rect cGUIObjColorAdjust::getRect() {
    const int32_t x = guiTrunc(mWorld.m[3][0]), y = guiTrunc(mWorld.m[3][1]);
    return {x, y, x, y};
}
