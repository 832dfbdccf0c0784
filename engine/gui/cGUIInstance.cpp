/*
 * Runs a tree of GUI instances through separate passes: advanceTree moves time on,
 * updateMatrixTree works out world matrices and drawTree draws siblings in priority order. Setters
 * for placement and priority only raise flags, and a later pass does the work. An animation
 * instance also owns a tree of objects, built from the layout's records by setAnimation and driven
 * by its frame, matrix and draw steps. The two classes derived from it take the frame from a
 * variable, either directly or through a table of frame ranges selected by the variable's value.
 */
#include "engine/gui/cGUIInstance.h"
#include "engine/gui/GUISiblings.h"

#include "engine/core/KxPropertyList.h"
#include "engine/gui/Draw.h"
#include "engine/gui/cGUIObj2D.h"
#include "engine/gui/cGUIVariable.h"
#include "engine/gui/rGUI.h"
#include "engine/gui/uGUI.h"
#include "engine/render/cDraw.h"

#include <cmath>
#include <cstring>
#include <new>

KX_IMPLEMENT_ABSTRACT(cGUIInstance, KxObject)
KX_IMPLEMENT_CLASS(cGUIInstRoot, cGUIInstance)
KX_IMPLEMENT_CLASS(cGUIInstNull, cGUIInstance)
KX_IMPLEMENT_CLASS(cGUIInstAnimation, cGUIInstNull)
KX_IMPLEMENT_CLASS(cGUIInstAnimVariable, cGUIInstAnimation)
KX_IMPLEMENT_CLASS(cGUIInstAnimControl, cGUIInstAnimVariable)

namespace {
using kxprop::as;
// The bit is a template parameter because the accessors are plain function pointers; a lambda that
// captured it could not be converted to one.
template <uint32_t Bit>
void addFlag(KxPropertyList* list, cGUIInstance* self, const char* name) {
    list->addAccessor(self, PT_BOOL, name, +[](void* o, uint32_t) -> uint8_t { return as<cGUIInstance>(o)->getFlag(Bit); },
                      +[](void* o, uint8_t v, uint32_t) { as<cGUIInstance>(o)->setFlag(Bit, v != 0); });
}
} // namespace

// ---- cGUIInstance ------------------------------------------------------------------

cGUIInstance::cGUIInstance() { mWorld.setIdentity(); }

cGUIInstance::~cGUIInstance() {
    if (mpTracks) {
        // The tracks were built with placement new in a raw block, so their destructors have to be
        // called by hand before the block is returned.
        for (uint32_t i = 0; i < mTrackNum; ++i) mpTracks[i].~Track();
        deallocate(mpTracks);
    }
    for (cGUIInstance* c = mpChild; c;) {
        // The link is read before the delete frees the node. Each child deletes its own children
        // in turn, but not its siblings, which are left to this loop.
        cGUIInstance* next = c->mpNext;
        delete c;
        c = next;
    }
}

void cGUIInstance::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_GROUP, "Instance Property");
    list->addField(this, PT_U32, "mId", &mId);
    addFlag<FLAG_VISIBLE>(list, this, "Visible");
    addFlag<FLAG_PLAY>(list, this, "Play");
    addFlag<FLAG_MOUSE>(list, this, "Mouse Reaction");
    // Goes through setPriority, so that the upper limit applies and the parent learns that its
    // order changed.
    list->addAccessor(this, PT_U32, "Priority", +[](void* o, uint32_t) { return as<cGUIInstance>(o)->mPriority; },
                      +[](void* o, uint32_t v, uint32_t) { as<cGUIInstance>(o)->setPriority(v); });
    list->addMarker(PT_GROUPEND, "");
}

void cGUIInstance::makeExecuteNode(KxPropertyNode* out) {
    out->initAccessor(this, PT_BOOL, "Execute",
                      kxPropFn(+[](void* o, uint32_t) -> uint8_t { return as<cGUIInstance>(o)->getFlag(FLAG_EXECUTE); }),
                      kxPropFn(+[](void* o, uint8_t v, uint32_t) { as<cGUIInstance>(o)->setFlag(FLAG_EXECUTE, v != 0); }),
                      0, nullptr, nullptr);
}

// The base has no area of its own and reports an empty rectangle at its world position.
rect cGUIInstance::getRect() {
    const int32_t x = guiTrunc(mWorld.m[3][0]), y = guiTrunc(mWorld.m[3][1]);
    return {x, y, x, y};
}

void* cGUIInstance::allocate(size_t size) { return kxAllocInstance(cGUIInstance::DTI, size); }
void cGUIInstance::deallocate(void* block) { kxFreeInstance(cGUIInstance::DTI, block); }

// Searches depth first, testing an instance before its children. With duplicate ids the first in
// list order wins, and drawTree may change that order when it sorts.
cGUIInstance* cGUIInstance::findById(uint32_t id) {
    if (mId == id) return this;
    for (cGUIInstance* c = mpChild; c; c = c->mpNext)
        if (cGUIInstance* hit = c->findById(id)) return hit;
    return nullptr;
}

void cGUIInstance::setPriority(uint32_t value) {
    if (value == mPriority) return;
    // Larger values are stored as 65535. The flag is only a request: the parent's advanceTree
    // turns it into FLAG_ORDER_DIRTY, and drawTree then sorts.
    mPriority = value > 65535 ? 65535 : value;
    mFlags |= FLAG_PRIORITY_CHANGED;
}

bool cGUIInstance::allocTracks(uint32_t count) {
    // The count stays 0 until every track is constructed, so after a failed allocation the
    // destructor runs no track destructors. Zero tracks count as success; more than 65535 would
    // not fit the 16-bit count and are refused.
    mTrackNum = 0;
    if (!count) return true;
    if (count > 0xFFFF) return false;
    void* p = allocate(sizeof(Track) * count);
    if (!p) return false;
    mpTracks = static_cast<Track*>(p);
    for (uint32_t i = 0; i < count; ++i) new (&mpTracks[i]) Track();
    mTrackNum = uint16_t(count);
    return true;
}

void cGUIInstance::addChild(cGUIInstance* child) {
    if (!child) return;
    // Walks the addresses of the links, so an empty list and a filled one are handled alike. The
    // parent owns the child from here on and deletes it in its destructor.
    cGUIInstance** at = &mpChild;
    while (*at) at = &(*at)->mpNext;
    *at = child;
    child->mpNext = nullptr;
}

void cGUIInstance::advanceTree(float dt) {
    // Returning here also holds back the children, so stopping one instance freezes its whole
    // subtree.
    if (!getFlag(FLAG_EXECUTE) || !getFlag(FLAG_PLAY)) return;
    advance(dt);
    for (cGUIInstance* c = mpChild; c; c = c->mpNext) {
        c->advanceTree(dt);
        // Tested after the child has advanced, so a priority changed during that step counts at
        // once. The parent takes the flag over because it holds the head of the list, and sorting
        // waits for drawTree so that this loop does not walk a list being reordered.
        if (c->mFlags & FLAG_PRIORITY_CHANGED) {
            c->mFlags &= ~FLAG_PRIORITY_CHANGED;
            mFlags |= FLAG_ORDER_DIRTY;
        }
    }
}

void cGUIInstance::updateMatrixTree(const matrix44& parent, const rect& screen, bool force) {
    if (!getFlag(FLAG_EXECUTE)) return;
    if (force) mFlags |= FLAG_MATRIX_DIRTY;
    // Remembered before the flag is cleared, because a moved parent must force its children to
    // recompute even if they did not change themselves.
    const bool dirty = mFlags & FLAG_MATRIX_DIRTY;
    calcMatrix(parent, screen);
    // Cleared only after calcMatrix, since the overrides test the flag to decide whether there is
    // work to do.
    mFlags &= ~FLAG_MATRIX_DIRTY;
    for (cGUIInstance* c = mpChild; c; c = c->mpNext) c->updateMatrixTree(mWorld, screen, force || dirty);
}

void cGUIInstance::drawTree(nGUI::Draw& d) {
    // An instance without a unit skips its own tests and drawing steps but still sorts and draws
    // its children.
    if (mpUnit) {
        if (!getFlag(FLAG_EXECUTE) || !getFlag(FLAG_VISIBLE)) return;
        // One mask bit stands for each view: view 3 tests 1 << 3, which is 8. The index is cut to
        // four bits, so view 17 shares the bit of view 1. Without a context the test is passed
        // over.
        if (mpUnit->getFlag(uGUI::FLAG_USE_VIEW_INSTANCE) && d.getContext() &&
            !(mViewMask & (1u << (d.getContext()->mView & 15))))
            return;
        // The returns above come before beginDraw, so each begin is matched by the endDraw below.
        // The children are drawn between the two and inherit the colour or mask state set here.
        beginDraw(d);
        applyDrawState(d);
    }
    if (mFlags & FLAG_ORDER_DIRTY) {
        nGUI::sortSiblingsByPriority(&mpChild);
        mFlags &= ~FLAG_ORDER_DIRTY;
    }
    for (cGUIInstance* c = mpChild; c; c = c->mpNext) c->drawTree(d);
    if (mpUnit) endDraw(d);
}

// ---- cGUIInstNull ------------------------------------------------------------------

void cGUIInstNull::setPosition(const vector4& p) {
    // Equal values return early, because a raised flag costs a new matrix for this instance and
    // its executing descendants.
    if (p.x == mPos.x && p.y == mPos.y && p.z == mPos.z && p.w == mPos.w) return;
    mPos = p;
    mFlags |= FLAG_MATRIX_DIRTY;
}

void cGUIInstNull::setRotation(float degrees) {
    // Converts degrees to radians, 90 becoming about 1.5708; the comparison and the stored value
    // are both in radians.
    const float r = degrees * 0.017453292f;
    if (r == mRot[2]) return;
    mRot[2] = r;
    mFlags |= FLAG_MATRIX_DIRTY;
}

void cGUIInstNull::setPos(int axis, float v) {
    // Treats x, y, z and w as consecutive floats, so axis must be 0 to 3; it is not checked.
    float* p = &mPos.x;
    if (p[axis] == v) return;
    p[axis] = v;
    mFlags |= FLAG_MATRIX_DIRTY;
}

void cGUIInstNull::setScale(int axis, float v) {
    if (mScale[axis] == v) return;
    mScale[axis] = v;
    mFlags |= FLAG_MATRIX_DIRTY;
}

void cGUIInstNull::setAlignment(uint32_t a) {
    // Cut to the four bits the field has, before the comparison, so 19 counts as 3.
    a &= 0xF;
    if (a == getAlignment()) return;
    mDrawWord = (mDrawWord & ~0xF00u) | a << 8;
    mFlags |= FLAG_MATRIX_DIRTY;
}

namespace {
// Axis is fixed at compile time, which lets the accessors stay plain function pointers.
template <int Axis>
void addPos(KxPropertyList* list, cGUIInstNull* self, const char* name) {
    list->addAccessor(self, PT_F32, name, +[](void* o, uint32_t) { return (&as<cGUIInstNull>(o)->mPos.x)[Axis]; },
                      +[](void* o, float v, uint32_t) { as<cGUIInstNull>(o)->setPos(Axis, v); });
}
template <int Axis>
void addScale(KxPropertyList* list, cGUIInstNull* self, const char* name) {
    list->addAccessor(self, PT_F32, name, +[](void* o, uint32_t) { return as<cGUIInstNull>(o)->mScale[Axis]; },
                      +[](void* o, float v, uint32_t) { as<cGUIInstNull>(o)->setScale(Axis, v); });
}
template <int Shift>
void addDrawField(KxPropertyList* list, cGUIInstNull* self, const char* name) {
    // mDrawWord packs four-bit fields: draw pass at bit 0, depth state at 4, alignment at 8 and
    // colour control at 12. A word of 0x0300 therefore reads as alignment 3.
    list->addAccessor(self, PT_U32, name, +[](void* o, uint32_t) { return (as<cGUIInstNull>(o)->mDrawWord >> Shift) & 0xF; },
                      +[](void* o, uint32_t v, uint32_t) {
                          auto* n = as<cGUIInstNull>(o);
                          // Alignment takes part in the matrix, so it needs the setter that raises
                          // the dirty flag. The other fields are read at drawing time and can be
                          // written straight in.
                          if (Shift == 8) n->setAlignment(v);
                          else n->mDrawWord = (n->mDrawWord & ~(0xFu << Shift)) | (v & 0xF) << Shift;
                      });
}
} // namespace

void cGUIInstNull::createPropertyList(KxPropertyList* list) {
    cGUIInstance::createPropertyList(list);
    list->addMarker(PT_GROUP, "Null Property");
    // Listed for this exact class only; cGUIInstAnimation overrides applyDrawState and does not
    // use these two fields there.
    if (getDTI() == &cGUIInstNull::DTI) {
        addDrawField<0>(list, this, "DrawPass");
        addDrawField<4>(list, this, "DepthState");
    }
    addDrawField<8>(list, this, "Alignment");
    addPos<0>(list, this, "PosX");
    addPos<1>(list, this, "PosY");
    addPos<2>(list, this, "PosZ");
    addScale<0>(list, this, "SclX");
    addScale<1>(list, this, "SclY");
    // Multiplies by 180 / pi, the reverse of setRotation, so the property is in degrees while the
    // member is in radians.
    list->addAccessor(this, PT_F32, "Rotation", +[](void* o, uint32_t) { return as<cGUIInstNull>(o)->mRot[2] * 57.295776f; },
                      +[](void* o, float v, uint32_t) { as<cGUIInstNull>(o)->setRotation(v); });
    list->addMarker(PT_GROUP, "ColorControl Property");
    addDrawField<12>(list, this, "ColorControl");
    list->addField(this, PT_VECTOR4, "ColorScale", &mColorScale);
    list->addField(this, PT_COLOR, "AmbientColor", &mAmbient);
    // Shares its storage with the fourth component of ColorScale above, so writing either property
    // changes the other.
    list->addField(this, PT_F32, "Saturation", &mColorScale.w);
    list->addMarker(PT_GROUPEND, "");
    list->addMarker(PT_GROUPEND, "");
}

// Builds the world matrix from the parent's scale, an anchor frame A and the local matrix L. The
// scale is taken out of the parent's axes and applied through L instead, so that an anchored
// instance keeps it even though the rest of the parent's matrix is dropped.
void cGUIInstNull::calcMatrix(const matrix44& P, const rect& s) {
    if (!(mFlags & FLAG_MATRIX_DIRTY)) return;
    float len[3];
    for (int i = 0; i < 3; ++i)
        len[i] = std::sqrt(P.m[i][0] * P.m[i][0] + P.m[i][1] * P.m[i][1] + P.m[i][2] * P.m[i][2] + P.m[i][3] * P.m[i][3]);
    matrix44 A = P;
    const uint32_t align = getAlignment();
    if (align == 0) {
        // Alignment 0 follows the parent's position and rotation with axes brought to length 1. An
        // axis that is almost zero is left alone, as dividing by its length would blow up.
        for (int i = 0; i < 3; ++i)
            if (len[i] >= 1.1920929e-7f)
                for (int c = 0; c < 4; ++c) A.m[i][c] = P.m[i][c] / len[i];
    } else if (align <= 9) {
        // Alignments 1 to 9 number a three by three grid of screen points, row by row. For 6, (6 -
        // 1) % 3 is 2 and (6 - 1) / 3 is 1, so on a screen of 1280 by 720 the anchor is the right
        // edge at half height, (1280, 360).
        const int32_t cx = s.left + (s.right - s.left) / 2, cy = s.top + (s.bottom - s.top) / 2;
        const int32_t xs[3] = {s.left, cx, s.right}, ys[3] = {s.top, cy, s.bottom};
        A.setIdentity();
        A.m[3][0] = float(xs[(align - 1) % 3]);
        A.m[3][1] = float(ys[(align - 1) / 3]);
        A.m[3][2] = 0.0f;
    }
    matrix44 L;
    L.setEulerXYZ({mRot[0], mRot[1], mRot[2], 0.0f}, {mPos.x, mPos.y, mPos.z, 0.0f});
    // The parent's scale returns here, multiplied by the instance's own: 2 and 0.5 give 1.
    const float k[3] = {len[0] * mScale[0], len[1] * mScale[1], len[2] * mScale[2]};
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c) L.m[i][c] *= k[i];
    // Offsets are in the parent's units, so PosX 10 under a parent scale of 2 moves 20 along A's
    // axis.
    for (int c = 0; c < 3; ++c) L.m[3][c] *= len[c];
    // The translation sits in row 3, so the left factor acts first: local placement, then the
    // anchor frame.
    mWorld = L * A;
}

// Mode 0 pushes the colour scale and the ambient colour, with its bytes brought to 0 to 1; mode 1
// sets a colour mode from the saturation in three channels. Other modes leave the state as it is.
void cGUIInstNull::nullBegin(nGUI::Draw& d) {
    const uint32_t cc = getColorControl();
    if (cc == 0) {
        const vector4 ambient{mAmbient.r / 255.0f, mAmbient.g / 255.0f, mAmbient.b / 255.0f, mAmbient.a / 255.0f};
        d.pushColor(mColorScale, ambient);
    } else if (cc == 1) {
        d.setColorMode(1, {mColorScale.w, mColorScale.w, mColorScale.w, 0});
    }
}

void cGUIInstNull::nullEnd(nGUI::Draw& d) {
    // Read again rather than remembered, so the mode must not change between begin and end, or the
    // push and pop would not match.
    const uint32_t cc = getColorControl();
    if (cc == 0) d.popColor();
    else if (cc == 1) d.setColorMode(0, {0, 0, 0, 0});
}

void cGUIInstNull::beginDraw(nGUI::Draw& d) { nullBegin(d); }
void cGUIInstNull::endDraw(nGUI::Draw& d) { nullEnd(d); }

void cGUIInstNull::applyDrawState(nGUI::Draw& d) {
    d.setDrawPass(getDrawPass());
    d.setDepthState(getDepthState());
}

// ---- cGUIInstAnimation --------------------------------------------------------------

cGUIInstAnimation::~cGUIInstAnimation() { dropTree(); }

void cGUIInstAnimation::createPropertyList(KxPropertyList* list) {
    cGUIInstNull::createPropertyList(list);
    list->addMarker(PT_GROUP, "Animation Property");
    // The id is signed but shown as unsigned: -1 reads as 4294967295, and the cast in the setter
    // turns it back.
    list->addAccessor(this, PT_U32, "ResourceId", +[](void* o, uint32_t) { return uint32_t(as<cGUIInstAnimation>(o)->mResourceId); },
                      +[](void* o, uint32_t v, uint32_t) { as<cGUIInstAnimation>(o)->setResourceId(int32_t(v)); });
    list->addAccessor(this, PT_U32, "AnimationId", +[](void* o, uint32_t) { return uint32_t(as<cGUIInstAnimation>(o)->mAnimationId); },
                      +[](void* o, uint32_t v, uint32_t) { as<cGUIInstAnimation>(o)->setAnimation(int32_t(v)); });
    list->addField(this, PT_F32, "Speed", &mSpeed);
    list->addAccessor(this, PT_U32, "Mask", +[](void* o, uint32_t) { return as<cGUIInstAnimation>(o)->getMask(); },
                      +[](void* o, uint32_t v, uint32_t) { as<cGUIInstAnimation>(o)->mMask = v & 0xF; });
    list->addMarker(PT_GROUPEND, "");
}

void cGUIInstAnimation::appendEvents(KxPropertyList* list) {
    list->addEvent(this, "Frame Reset", +[](void* o) { as<cGUIInstAnimation>(o)->resetFrame(); });
}

void cGUIInstAnimation::invalidate() {
    cGUIInstNull::invalidate();
    // -1 differs from every valid frame, so the next setFrame is not skipped as unchanged, not
    // even for frame 0. A stop frame of -1 means none, as advance only looks at positive ones.
    mFrame = -1.0f;
    mStopFrame = -1.0f;
    if (mpTree) mpTree->resetSubtree();
}

void cGUIInstAnimation::dropTree() {
    // The objects belong to the tree; the array merely lists them, so only its block is freed.
    // Clearing the members allows repeated calls, as from setAnimation and later the destructor.
    delete mpTree;
    mpTree = nullptr;
    if (mpObjectArray) kxFreeInstance(cGUIObject::DTI, mpObjectArray);
    mpObjectArray = nullptr;
    mObjectNum = 0;
}

namespace {
void markReached(cGUIObject* o) {
    // Follows siblings in the loop and children by recursion, so the depth of recursion is the
    // depth of the tree.
    for (; o; o = o->mpNext) {
        o->setFlag(cGUIObject::FLAG_REACHED, true);
        markReached(o->mpChild);
    }
}
} // namespace

// Replaces the object tree in steps: create every object, link them and bind their tracks, remove
// those the links do not reach, then evaluate once. An id of -1 only drops the old tree.
void cGUIInstAnimation::setAnimation(int32_t id) {
    // The same id is skipped only while a tree exists, so a build that failed earlier is tried
    // again.
    if (id == mAnimationId && mpTree) return;
    dropTree();
    mAnimationId = id;
    if (id == -1) return;
    // Resource -1 means the instance's own layout; any other id is looked up among the layouts
    // nested in it.
    rGUI* layout = mResourceId == -1 ? mpGUI : (mpGUI ? mpGUI->findNestedGui(uint32_t(mResourceId)) : nullptr);
    const GUIAnimationRecord* a = layout ? layout->findAnimation(uint32_t(id)) : nullptr;
    if (!a) return;
    auto* root = new cGUIObjRoot;
    if (!root) return;
    const uint32_t n = a->mObjectNum;
    cGUIObject** objs = n ? static_cast<cGUIObject**>(kxAllocInstance(cGUIObject::DTI, sizeof(cGUIObject*) * n)) : nullptr;
    if (n && !objs) {
        delete root;
        return;
    }
    // All objects are created before any is linked, because a record may link to one that comes
    // later. A failed creation leaves a null entry that keeps the indices aligned with the
    // records.
    for (uint32_t i = 0; i < n; ++i) {
        const GUIObjectRecord& r = layout->mpObjects[a->mFirstObject + i];
        objs[i] = r.mpType ? kxCast<cGUIObject>(r.mpType->newInstance()) : nullptr;
        if (objs[i]) objs[i]->mpGUI = layout;
    }
    mpTree = root;
    mpObjectArray = objs;
    mObjectNum = n;
    for (uint32_t i = 0; i < n; ++i) {
        cGUIObject* o = objs[i];
        if (!o) continue;
        const GUIObjectRecord& r = layout->mpObjects[a->mFirstObject + i];
        // Links to objects that could not be created are left out.
        const auto link = [&](int32_t v) -> cGUIObject* {
            // Record links count through the layout's whole object table. With mFirstObject 40,
            // link 43 becomes objs[3]; -1 or a link outside this animation becomes null. The
            // 64-bit difference cannot wrap.
            const int64_t rel = int64_t(v) - int64_t(a->mFirstObject);
            return v >= 0 && rel >= 0 && rel < int64_t(n) ? objs[rel] : nullptr;
        };
        o->mpChild = link(r.mChild);
        o->mpNext = link(r.mNext);
        o->mId = r.mId;
        o->mLastFrame = r.mEndFrame;
        o->setFlag(cGUIObject::FLAG_LOOP, r.mLoop);
        o->mLoopStartFrame = r.mLoopStartFrame;
        // On failure the object stays linked in the tree, just without tracks.
        if (!o->allocTracks(r.mTrackNum)) continue;
        KxPropertyList list;
        o->createPropertyList(&list);
        // Tracks that bind are packed to the front, since a failed one leaves its slot for the
        // next. With 5 tracks, 2 of them start tracks, and the second failing, bound ends at 4 and
        // boundStart at 1.
        uint32_t bound = 0, boundStart = 0;
        for (uint32_t t = 0; t < r.mTrackNum; ++t)
            if (o->bindTrack(bound, &layout->mpTracks[r.mFirstTrack + t], list, o)) {
                ++bound;
                if (t < r.mStartTracks) ++boundStart;
            }
        // Replaces the allocated count with the bound one, so the unused slots at the end are not
        // counted.
        o->mTrackNum = uint8_t(bound);
        o->mFirstFrameTrack = uint8_t(boundStart);
    }
    root->mLastFrame = a->mEndFrame;
    root->mpChild = n ? objs[0] : nullptr;
    // Objects the links do not reach (or that hang below one that could not
    // be made) are not part of the tree: they go now.
    for (uint32_t i = 0; i < n; ++i)
        if (objs[i]) objs[i]->setFlag(cGUIObject::FLAG_REACHED, false);
    markReached(root->mpChild);
    for (uint32_t i = 0; i < n; ++i)
        if (objs[i] && !objs[i]->getFlag(cGUIObject::FLAG_REACHED)) {
            // The links are cut first so that the deletion cannot follow them to objects that stay
            // in the tree or that this loop handles itself.
            objs[i]->mpChild = objs[i]->mpNext = nullptr;
            delete objs[i];
            objs[i] = nullptr;
        }
    root->mpGUI = layout;
    // A step of zero brings the new tree up to date without moving time.
    root->updateTree(0.0f);
}

void cGUIInstAnimation::setResourceId(int32_t id) {
    if (id == mResourceId) return;
    // Saved because setAnimation(-1) overwrites it. The detour through -1 is needed, as
    // setAnimation would otherwise see the same id with a tree present and keep the objects of the
    // old resource.
    const int32_t anim = mAnimationId;
    mResourceId = id;
    setAnimation(-1);
    setAnimation(anim);
}

namespace {
// Every object of the subtrees, depth first, with the mode (mode 0 obeys FixFrame).
void jumpWalk(cGUIObject* o, float frame, uint32_t mode) {
    for (; o; o = o->mpNext) {
        o->jumpToFrame(frame, mode);
        jumpWalk(o->mpChild, frame, mode);
    }
}
} // namespace

void cGUIInstAnimation::jumpAll(float frame, uint32_t mode) {
    if (!mpTree) return;
    mpTree->jumpToFrame(frame, mode);
    jumpWalk(mpTree->mpChild, frame, mode);
}

// Moves the objects but neither updates the tree nor touches the play flag; a caller that needs
// the result at once follows with updateTree(0), as the variable animation does.
void cGUIInstAnimation::setFrame(float frame, uint32_t mode) {
    if (!mpTree || frame == mFrame) return;
    mFrame = frame;
    jumpAll(frame, mode);
}

// Has no test for an equal frame, so calling it with the current frame starts the animation over
// from there. The frame and the play flag are set even without a tree.
void cGUIInstAnimation::setFrameAndPlay(float frame, uint32_t mode) {
    mFrame = frame;
    if (mpTree) {
        jumpAll(frame, mode);
        mpTree->updateTree(0.0f);
    }
    setFlag(FLAG_PLAY, true);
}

void cGUIInstAnimation::setFrameAndStop(float frame, uint32_t mode) {
    mFrame = frame;
    if (mpTree) {
        jumpAll(frame, mode);
        mpTree->updateTree(0.0f);
    }
    // With the flag off, advanceTree skips this instance and its children until it is set again.
    setFlag(FLAG_PLAY, false);
}

void cGUIInstAnimation::resetFrame() {
    if (!mpTree || mFrame == 0.0f) return;
    mFrame = 0.0f;
    jumpAll(0.0f, 0);
}

float cGUIInstAnimation::getEndFrame() const { return mpTree ? float(mpTree->mLastFrame) : 0.0f; }

void cGUIInstAnimation::advance(float dt) {
    if (!mpTree) return;
    // Starts from 0 after invalidate, which leaves the frame at -1.
    if (mFrame < 0.0f) mFrame = 0.0f;
    if (mFrame < 65535.0f) mFrame += mSpeed * dt;
    // Jumps to the exact stop frame so that an overshoot is not shown: at frame 29.5 with a step
    // of 1 and a stop at 30, the objects go to 30, not 30.5. The stop works once and is then
    // cleared.
    if (mStopFrame > 0.0f && mFrame >= mStopFrame) {
        jumpAll(mStopFrame, 0);
        mpTree->updateTree(0.0f);
        setFlag(FLAG_PLAY, false);
        mStopFrame = -1.0f;
        return;
    }
    mpTree->updateTree(dt);
}

void cGUIInstAnimation::beginDraw(nGUI::Draw& d) {
    // A mask takes the place of the colour control: modes 1 to 3 never reach nullBegin, and
    // endDraw must follow the same choice.
    const uint32_t m = getMask();
    if (m == 1 || m == 2) d.beginMask();
    else if (m == 3) d.beginMaskTexture();
    else nullBegin(d);
}

void cGUIInstAnimation::applyDrawState(nGUI::Draw& d) {
    // The instance's own objects are drawn first. In mask modes they form the mask, and the test
    // set afterwards then applies to the child instances that drawTree draws next.
    if (mpTree) mpTree->drawTree(d);
    const uint32_t m = getMask();
    if (m == 1) d.setMaskTest(false);
    else if (m == 2) d.setMaskTest(true);
    else if (m == 3) d.setMaskTextureTest();
}

void cGUIInstAnimation::endDraw(nGUI::Draw& d) {
    const uint32_t m = getMask();
    if (m == 1 || m == 2) d.endMask();
    else if (m == 3) d.endMaskTexture();
    else nullEnd(d);
}

void cGUIInstAnimation::calcMatrix(const matrix44& parent, const rect& screen) {
    const bool dirty = mFlags & FLAG_MATRIX_DIRTY;
    cGUIInstNull::calcMatrix(parent, screen);
    // Called even when the instance has not moved, because its objects can be animated on their
    // own; the flag tells them whether mWorld may have changed.
    if (mpTree) mpTree->updateMatrices(mWorld, dirty);
}

rect cGUIInstAnimation::getRect() {
    if (!mpTree) return {0, 0, 0, 0};
    // Bounds are worked out on request, so each call walks the tree again.
    mpTree->computeBounds();
    return mpTree->mBounds;
}

bool cGUIInstAnimation::hitTest(const float* point) { return mpTree && mpTree->hitTestTree(point); }

// ---- variable and control animations ---------------------------------------------------

void cGUIInstAnimVariable::createPropertyList(KxPropertyList* list) {
    cGUIInstAnimation::createPropertyList(list);
    list->addMarker(PT_GROUP, "AnimVariable Property");
    list->addAccessor(this, PT_U32, "Variable", +[](void* o, uint32_t) { return uint32_t(as<cGUIInstAnimVariable>(o)->mVariableId); },
                      +[](void* o, uint32_t v, uint32_t) { as<cGUIInstAnimVariable>(o)->bindVariable(int32_t(v)); });
    list->addMarker(PT_GROUPEND, "");
}

void cGUIInstAnimVariable::bindVariable(int32_t id) {
    // The id is kept even when no variable is found; advance then does nothing, as the pointer is
    // null.
    mVariableId = id;
    mpVariable = mpUnit ? mpUnit->findVariable(uint32_t(id)) : nullptr;
}

void cGUIInstAnimVariable::invalidate() {
    cGUIInstAnimation::invalidate();
    mHasLast = false;
}

// Ignores the time step, since the variable's value is itself the frame to show.
void cGUIInstAnimVariable::advance(float) {
    if (!mpTree || !mpVariable) return;
    float v = 0.0f;
    if (auto* i = kxCast<cGUIVarInt>(mpVariable)) v = float(i->getValue());
    else if (auto* f = kxCast<cGUIVarFloat>(mpVariable)) v = f->getValue();
    // Written as a negated comparison so that NaN, which fails every comparison, becomes 0 along
    // with negative values.
    if (!(v >= 0.0f)) v = 0.0f;
    if (v != mFrame) {
        setFrame(v, 0);
        mpTree->updateTree(0.0f);
    }
}

cGUIInstAnimControl::~cGUIInstAnimControl() {
    if (mpControls) deallocate(mpControls);
}

// Reads a four-byte count and then entries of 20 bytes each, whose first four bytes are skipped.
// The old table goes first, together with mpCurrent, which points into it.
void cGUIInstAnimControl::loadExtraData(const uint8_t* data, uint32_t size) {
    if (mpControls) deallocate(mpControls);
    mpControls = nullptr;
    mpCurrent = nullptr;
    mControlNum = 0;
    if (!data || size < 4) return;
    uint32_t n;
    std::memcpy(&n, data, 4);
    // Computed in 64 bits so that a huge count cannot wrap past the test. A size of 44 leaves 40
    // bytes after the count, enough for two entries; a third is refused.
    if (uint64_t(n) * 20 > size - 4 || !n) return;
    mpControls = static_cast<ControlEntry*>(allocate(sizeof(ControlEntry) * n));
    if (!mpControls) return;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = data + 4 + size_t(i) * 20;
        // Copied bytewise, so the data need not be aligned.
        std::memcpy(&mpControls[i].mFlags, e + 4, 4);
        std::memcpy(&mpControls[i].mSelect, e + 8, 4);
        std::memcpy(&mpControls[i].mStart, e + 12, 4);
        std::memcpy(&mpControls[i].mEnd, e + 16, 4);
    }
    mControlNum = n;
}

void cGUIInstAnimControl::invalidate() {
    cGUIInstAnimVariable::invalidate();
    // Makes the next advance select an entry again, even if the variable still has its former
    // value, unless that value is -1.
    mLastValue = -1;
}

void cGUIInstAnimControl::advance(float dt) {
    auto* var = kxCast<cGUIVarInt>(mpVariable);
    if (!var) return;
    // An entry is chosen only when the value changes, and the first match wins. A value without an
    // entry leaves mpCurrent null, and the animation stands still.
    if (var->getValue() != mLastValue) {
        mLastValue = var->getValue();
        mpCurrent = nullptr;
        for (uint32_t i = 0; i < mControlNum; ++i)
            if (mpControls[i].mSelect == mLastValue) {
                mpCurrent = &mpControls[i];
                break;
            }
        if (mpCurrent) setFrameAndPlay(mpCurrent->mStart, 0);
    }
    if (!mpCurrent) return;
    if (mFrame + dt <= mpCurrent->mEnd) {
        cGUIInstAnimation::advance(dt);
    } else if (mpCurrent->mFlags & 1) {
        // Bit 0 loops the range and carries the overshoot over: with range 10 to 20, frame 19.5
        // and a step of 1, it goes on at 10.5.
        setFrameAndPlay(mpCurrent->mStart + (mFrame + dt - mpCurrent->mEnd), 0);
    } else {
        // Ends exactly on the last frame and waits for a new value. The play flag has to stay on,
        // because advanceTree would otherwise no longer call this method and the next value would
        // go unseen.
        setFrameAndPlay(mpCurrent->mEnd, 0);
        mpCurrent = nullptr;
    }
}
