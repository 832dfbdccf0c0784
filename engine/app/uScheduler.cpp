/*
 * Plays the key tracks of a schedule onto live objects. Setting a schedule builds one state per
 * track; each move then creates or finds the objects, binds tracks to their properties, writes the
 * values for the current frame and advances it. Tracks refer to their owners by index into the
 * shared state array. Freeing that array changes a generation number, by which the running loop
 * notices that a property write has rebuilt the player beneath it.
 */
#include "engine/app/uScheduler.h"

#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxString.h"

#include <cmath>
#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(uScheduler, cUnit)
KX_IMPLEMENT_CLASS(uSchedulerEdit, uScheduler)

namespace {

using Track = rScheduler::Track;

// Converting a double outside the int32_t range is undefined in C++, so NaN becomes 0 and large
// values stop at the limits. Otherwise it cuts toward zero: 3.9 gives 3 and -3.9 gives -3.
int32_t safeTrunc(double v) {
    if (v != v) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Whether the unit is still in the unit manager's lines. A unit that died
// there may already be deleted, so its pointer is compared, never followed.
bool unitPresent(const KxObject* unit, uint32_t hint) {
    sUnit* m = IUnit();
    if (!m || !unit) return false;
    cSystemLock lock(m);
    auto onLine = [&](uint32_t index) {
        const sUnit::MoveLine* line = m->getMoveLine(index);
        for (const cUnit* u = line ? line->getFirst() : nullptr; u; u = u->getNextUnit())
            if (static_cast<const KxObject*>(u) == unit) return true;
        return false;
    };
    // The expected line is searched first, and the others only if the unit is not there, because a
    // unit may have been moved to another line.
    if (hint < m->getLineCount() && onLine(hint)) return true;
    for (uint32_t i = 0; i < m->getLineCount(); ++i)
        if (i != hint && onLine(i)) return true;
    return false;
}

bool isResourceType(uint16_t type) {
    KxCustomPropertyType* h = getCustomPropertyType(type);
    // Compares handlers, not type numbers. The null test keeps an unregistered type from matching
    // when no resource type is registered either.
    return h && h == findCustomPropertyType("resource");
}

// A track writes only into a property whose type its write can serve:
// nothing else is bound.
bool kindFits(uint8_t kind, uint16_t type) {
    switch (kind) {
    case rScheduler::KIND_MEMBER: return type == PT_CLASS || type == PT_CLASSREF;
    case rScheduler::KIND_INTEGER:
        // Integer tracks may also drive float properties, but float tracks are not bound to
        // integer ones.
        return type == PT_BOOL || type == PT_U8 || type == PT_U16 || type == PT_U32 || type == PT_U64 ||
               type == PT_S8 || type == PT_S16 || type == PT_S32 || type == PT_S64 || type == PT_F32 ||
               type == PT_F64;
    case rScheduler::KIND_FLOAT4:
        return type == PT_COLOR || type == PT_VECTOR3 || type == PT_VECTOR4 || type == PT_FLOAT4 ||
               type == PT_SPHERE || type == PT_FLOAT2 || type == PT_VECTOR2 || type == PT_EASECURVE ||
               type == PT_FLOAT3 || type == PT_RANGE || type == PT_RANGEF || type == PT_RANGEU16;
    case rScheduler::KIND_FLOAT: return type == PT_F32 || type == PT_F64;
    case rScheduler::KIND_FLAG: return type == PT_BOOL || type == PT_U8 || type == PT_S8;
    case rScheduler::KIND_UNITREF: return type == PT_CLASSREF;
    case rScheduler::KIND_RESOURCE: return isResourceType(type);
    case rScheduler::KIND_STRING: return type == PT_STRING || type == PT_CSTRING;
    case rScheduler::KIND_EVENT: return type == PT_EVENT || type == PT_EVENT32;
    case rScheduler::KIND_MATRIX:
        return type == PT_MATRIX44 || type == PT_FLOAT4X4 || type == PT_FLOAT3X3 || type == PT_FLOAT4X3 ||
               type == PT_FLOAT3X4 || type == PT_MATRIX33;
    default: return false;
    }
}

// A cubic between v0 and v1 whose slopes are half the distance between the neighbouring keys,
// whatever their spacing in frames. With before and v0 at 0, v1 and after at 10, and t at 0.25,
// both slopes are 5 and the result is about 2.03, where a straight line gives 2.5.
double hermite(double v0, double v1, double before, double after, double t) {
    const double m0 = (v1 - before) / 2.0;
    const double m1 = (after - v0) / 2.0;
    const double t2 = t * t;
    const double t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * v0 + (3 * t2 - 2 * t3) * v1 + (t3 - 2 * t2 + t) * m0 + (t3 - t2) * m1;
}

uScheduler* asPlayer(void* o) { return static_cast<uScheduler*>(o); }
KxObject* propGetSchedule(void* o, uint32_t) { return asPlayer(o)->getScheduler(); }
void propSetSchedule(void* o, KxObject* v, uint32_t) { asPlayer(o)->setScheduler(kxCast<rScheduler>(v)); }
uint32_t propGetFrame(void* o, uint32_t) {
    // The property is unsigned, so a negative frame reads as 0.
    const float f = asPlayer(o)->mFrame;
    return f > 0.0f ? static_cast<uint32_t>(safeTrunc(f)) : 0u;
}
void propSetFrame(void* o, uint32_t v, uint32_t) {
    if (asPlayer(o)->getScheduler()) asPlayer(o)->mFrame = static_cast<float>(v);
}
uint8_t playerGetPause(void* o, uint32_t) { return asPlayer(o)->mPause ? 1 : 0; }
void playerSetPause(void* o, uint8_t v, uint32_t) { asPlayer(o)->setPause(v != 0); }
uint32_t propGetMarkerNo(void* o, uint32_t) { return asPlayer(o)->getMarkerNo(); }
void propSetMarkerNo(void* o, uint32_t v, uint32_t) { asPlayer(o)->setMarkerNo(v); }
float propGetMarkerFrame(void* o, uint32_t) { return asPlayer(o)->getMarkerFrame(); }
void propSetMarkerFrame(void* o, float v, uint32_t) { asPlayer(o)->setMarkerFrame(v); }
KxObject* playerGetUnit(void* o, uint32_t i) { return asPlayer(o)->getUnit(i); }
void playerSetUnit(void* o, KxObject* v, uint32_t i) { asPlayer(o)->setUnit(i, v); }
uint32_t propUnitCount(void* o) { return asPlayer(o)->getUnitCount(); }

} // namespace

uScheduler::uScheduler() = default;

uScheduler::~uScheduler() {
    // Must run before the release: the states point at tracks inside the schedule, and freeing
    // them reads those tracks.
    freeStates();
    if (mpScheduler) mpScheduler->release();
    mpScheduler = nullptr;
}

void uScheduler::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    {
        KxPropertyNode n;
        n.initCustomAccessor(this, "mpScheduler", "resource", kxPropFn(&propGetSchedule), kxPropFn(&propSetSchedule),
                             0, nullptr, nullptr);
        list->addProperty(n);
    }
    // Shows the frame as a whole number and is not saved; FrameF below keeps the fraction.
    list->addAccessor(this, PT_U32, "Frame", &propGetFrame, &propSetFrame, PF_NOSAVE);
    list->addField(this, PT_F32, "FrameF", &mFrame, 0);
    list->addField(this, PT_F32, "mSpeed", &mSpeed, 0);
    list->addAccessor(this, PT_BOOL, "mPause", &playerGetPause, &playerSetPause, 0);
    list->addField(this, PT_BOOL, "mLoop", &mLoop, 0);
    list->addField(this, PT_BOOL, "mFloorFrame", &mFloorFrame, 0);
    list->addMarker(PT_GROUP, "Marker Control");
    list->addAccessor(this, PT_U32, "mMarkerNo", &propGetMarkerNo, &propSetMarkerNo, PF_NOSAVE);
    list->addAccessor(this, PT_F32, "mMarkerFrame", &propGetMarkerFrame, &propSetMarkerFrame, PF_NOSAVE);
    list->addField(this, PT_BOOL, "mMarkerAdjust", &mMarkerAdjust, 0);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "UnitList");
    list->addAccessor(this, PT_CLASSREF, "mpUnitList", &playerGetUnit, &playerSetUnit, PF_ARRAY | PF_REFONLY | PF_NOSAVE,
                      &propUnitCount);
    list->addMarker(PT_GROUPEND, nullptr);
}

// ---- binding a schedule ----

void uScheduler::setScheduler(rScheduler* schedule) {
    if (schedule != mpScheduler) {
        freeStates();   // the states point into the old schedule's tracks
        rScheduler* old = mpScheduler;
        // The new reference is taken before the old one is given up.
        if (schedule) schedule->addRef();
        mpScheduler = schedule;
        if (old) old->release();
    }
    mFrame = 0.0f;
    // A previous frame of -1 differs from frame 0, so the first move evaluates, and a trigger key
    // at frame 0 lies inside its window.
    mPrevFrame = -1.0f;
    rebuild();
}

void uScheduler::freeStates() {
    // Counts up even when there is nothing to free, so a loop that is still running always sees
    // the change.
    ++mGeneration;
    KxAllocator* a = DTI.getAllocator();
    if (mpStates) {
        for (uint32_t i = 0; i < mTrackCount; ++i) {
            TrackState& st = mpStates[i];
            // Only unit tracks made their objects through the unit manager. Objects of other kinds
            // are merely referred to and must not be killed here.
            if (st.mKind != rScheduler::KIND_UNIT || !st.mpObject) continue;
            // Not even cast before it is known to be alive.
            if (unitPresent(st.mpObject, st.mpTrack ? st.mpTrack->mLineOrOwner : 0))
                static_cast<cUnit*>(st.mpObject)->kill();
        }
        if (a) a->free(mpStates);
    }
    if (mpUnitList && a) a->free(mpUnitList);
    mpStates = nullptr;
    mpUnitList = nullptr;
    mUnitCount = 0;
    mTrackCount = 0;
}

void uScheduler::rebuild() {
    freeStates();
    const uint32_t n = mpScheduler ? mpScheduler->getTrackCount() : 0;
    KxAllocator* a = DTI.getAllocator();
    if (!n || !a) return;
    mpStates = static_cast<TrackState*>(a->alloc(size_t(n) * sizeof(TrackState), 16));
    if (!mpStates) return;
    uint32_t units = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const Track* t = mpScheduler->getTrack(i);
        // The allocator returns raw memory, so each state is constructed in place before anything
        // is assigned to it.
        new (&mpStates[i]) TrackState{t, t->mKind, 0, nullptr, nullptr, KxPropertyNode(), 0};
        if (t->mKind == rScheduler::KIND_UNIT) ++units;
    }
    if (units) {
        mpUnitList = static_cast<TrackState**>(a->alloc(units * sizeof(TrackState*), 16));
        if (!mpUnitList) {
            a->free(mpStates);
            mpStates = nullptr;
            return;
        }
        // The list holds pointers into the state array in track order, so both arrays have to be
        // replaced together.
        for (uint32_t i = 0; i < n; ++i)
            if (mpStates[i].mKind == rScheduler::KIND_UNIT) mpUnitList[mUnitCount++] = &mpStates[i];
    }
    // Set last: if an allocation fails above, both counts are still zero and the player acts as
    // one without tracks.
    mTrackCount = n;
}

void uScheduler::setPause(bool pause) {
    if (pause == mPause) return;
    mPause = pause;
    // Makes the next move evaluate even if the frame has not changed. It also widens the trigger
    // window, which then reaches from -1 to the current frame.
    mPrevFrame = -1.0f;
}

// The result is an index into the unit list, as getUnit expects, not a track number. A null type
// accepts any class, the first match wins, and -1 means none.
int32_t uScheduler::findUnit(const KxDTI* type, const char* name) const {
    if (!name) return -1;
    for (uint32_t k = 0; k < mUnitCount; ++k) {
        const Track* t = mpUnitList[k]->mpTrack;
        if (!t || !t->mpClass || (type && !t->mpClass->isKindOf(type))) continue;
        if (std::strcmp(t->mpName, name) == 0) return static_cast<int32_t>(k);
    }
    return -1;
}

cUnit* uScheduler::getUnit(uint32_t index) const {
    return index < mUnitCount ? static_cast<cUnit*>(mpUnitList[index]->mpObject) : nullptr;
}

void uScheduler::setUnit(uint32_t index, KxObject* unit) {
    // Null is accepted and empties the slot, for which the next move creates a new unit. An object
    // that is not a unit is ignored.
    if (index >= mUnitCount || (unit && !kxCast<cUnit>(unit))) return;
    mpUnitList[index]->mpObject = unit;
}

// ---- markers ----

uint32_t uScheduler::getMarkerNo() const {
    const Track* mk = mpScheduler ? mpScheduler->getMarkerTrack() : nullptr;
    if (!mk || !mk->mKeyCount) return 0;
    const int64_t n = safeTrunc(mFrame);
    // Stays 0 when the frame lies before the first marker. With markers at 0, 30 and 60, frame 45
    // gives marker 1.
    uint32_t found = 0;
    for (uint32_t k = 0; k < mk->mKeyCount; ++k)
        if (int64_t(mpScheduler->keyFrame(*mk, k)) <= n) found = k;
    return found;
}

void uScheduler::setMarkerNo(uint32_t n) {
    const Track* mk = mpScheduler ? mpScheduler->getMarkerTrack() : nullptr;
    if (!mk || !mk->mKeyCount) return;
    if (n >= mk->mKeyCount) n = mk->mKeyCount - 1;
    mFrame = static_cast<float>(mpScheduler->keyFrame(*mk, n));
}

// A marker track without keys reads like no marker track.
float uScheduler::getMarkerFrame() const {
    const Track* mk = mpScheduler ? mpScheduler->getMarkerTrack() : nullptr;
    if (!mk || !mk->mKeyCount) return mpScheduler ? mFrame : 0.0f;
    return mFrame - static_cast<float>(mpScheduler->keyFrame(*mk, getMarkerNo()));
}

void uScheduler::setMarkerFrame(float x) {
    const Track* mk = mpScheduler ? mpScheduler->getMarkerTrack() : nullptr;
    // The comparison of x with itself rejects NaN, which would pass both limits below unchanged.
    if (!mk || !mk->mKeyCount || x != x) return;
    const uint32_t k = getMarkerNo();
    const double low = mpScheduler->keyFrame(*mk, k);
    const double end = k + 1 < mk->mKeyCount ? double(mpScheduler->keyFrame(*mk, k + 1)) : double(getFrameMax());
    double v = low + x;
    // Stops one frame short of the next marker, so the marker number does not change: with markers
    // at 30 and 60, an offset of 40 gives 59, not 70. The lower limit is applied last and wins
    // when markers are less than a frame apart.
    if (v > end - 1) v = end - 1;
    if (v < low) v = low;
    mFrame = static_cast<float>(v);
}

// ---- playback ----

void uScheduler::kill() {
    // A fixed unit ignores the request and keeps its states and the units it created.
    if (mUnitFlags & FLAG_FIX) return;
    cUnit::kill();
    freeStates();
}

void uScheduler::move() {
    if (!mpScheduler) return;   // a schedule without tracks (no states) still runs its frame
    // Taken from the schedule on every move, so a value set through the property does not last.
    mFloorFrame = mpScheduler->isFloorFrame();
    // While the frame stands still no values are written, which leaves changes made elsewhere
    // alone. Binding still runs, so lost units are replaced even during a pause.
    const bool evaluate = mFrame != mPrevFrame;
    if (!bindAndEvaluate(evaluate)) return;   // a write rebuilt the player: its frame stands as set
    if (evaluate) mPrevFrame = mFrame;
    if (!mPause) mFrame += mSpeed * mDeltaTime;
    const float length = static_cast<float>(getFrameMax());
    // Looping starts at exactly 0 and drops the overshoot: with a length of 100, reaching 100.5
    // continues at 0, not 0.5.
    if (mFrame >= length) mFrame = mLoop ? 0.0f : length;
}

bool uScheduler::bindAndEvaluate(bool evaluate) {
    const uint32_t generation = mGeneration;
    float f = mFrame;
    float p = mPrevFrame;
    if (mFloorFrame) {
        f = std::floor(f);
        // The previous frame is floored too, so that a trigger window has whole frames at both
        // ends.
        p = std::floor(p);
    }
    if (mMarkerAdjust) {
        if (const Track* mk = mpScheduler->getMarkerTrack()) {
            // Holds the last whole frame before a marker so that values do not blend into the next
            // section. With a marker at 30, frame 29.6 is evaluated as 29.
            const double below = std::floor(f);
            for (uint32_t k = 0; k < mk->mKeyCount; ++k) {
                if (double(mpScheduler->keyFrame(*mk, k)) == below + 1) {
                    f = static_cast<float>(below);
                    break;
                }
            }
        }
    }
    const int32_t n = safeTrunc(f);
    // Units that died or left the manager are made again below.
    for (uint32_t k = 0; k < mUnitCount; ++k) {
        TrackState& st = *mpUnitList[k];
        // The order of the tests matters: presence in the manager is settled first, and only then
        // is the pointer followed to ask whether the unit is valid.
        if (st.mpObject && (!st.mpTrack || !unitPresent(st.mpObject, st.mpTrack->mLineOrOwner) ||
                            !static_cast<cUnit*>(st.mpObject)->isValid()))
            st.mpObject = nullptr;
    }
    for (uint32_t i = 0; i < mTrackCount; ++i) {
        TrackState& st = mpStates[i];
        if (!st.mpTrack) continue;
        switch (st.mKind) {
        case rScheduler::KIND_UNIT: bindUnit(st); break;
        case rScheduler::KIND_OBJECT:
            if (!st.mBound) bindObject(st);
            break;
        case rScheduler::KIND_MEMBER:
            // Fetched again on each move, because the property may have come to point at another
            // object. Later tracks owned by this one see the new object in the same pass.
            st.mpObject = bindProperty(st) ? st.mNode.getObject() : nullptr;
            break;
        default:
            if (rScheduler::isValueKind(st.mKind) && bindProperty(st) && evaluate) writeValue(st, f, p, n);
            break;
        }
        // Checked after each track, since a property setter can rebuild the player. The reference
        // st and the loop limit would then belong to freed states.
        if (generation != mGeneration) return false;
    }
    return true;
}

void uScheduler::bindUnit(TrackState& st) {
    const Track& t = *st.mpTrack;
    sUnit* m = IUnit();
    if (!t.mpClass || !m) return;
    cUnit* u = static_cast<cUnit*>(st.mpObject);
    if (!u) {
        KxObject* o = t.mpClass->newInstance();
        u = kxCast<cUnit>(o);
        if (!u) {
            // The class may produce something other than a unit, which nobody else holds; deleting
            // null is harmless.
            delete o;
            disable(st);
            return;
        }
        if (!m->addUnit(t.mLineOrOwner, u, nullptr)) {
            delete u;
            disable(st);
            return;
        }
        st.mpObject = u;
    }
    // Repeated on every move, so the created units follow changes to the player's own display
    // flag.
    u->setFlagBit14((mUnitFlags & FLAG_DISP) != 0);
    // A unit that was moved to another line is brought back to the one its track names.
    if (u->getMoveLine() != t.mLineOrOwner) {
        m->removeUnit(u);
        m->addUnit(t.mLineOrOwner, u, nullptr);
    }
}

void uScheduler::bindObject(TrackState& st) {
    const Track& t = *st.mpTrack;
    if (!t.mpClass) return;
    sMain* main = IMain();
    if (main) {
        // The object is looked for among the main system's class references, and the first one of
        // the wanted class or a derived class is taken.
        KxPropertyList list;
        main->createPropertyList(&list);
        for (KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer) {
            if (n->mType != PT_CLASSREF) continue;
            KxObject* o = n->getObject();
            if (o && o->isKindOf(t.mpClass)) {
                st.mpObject = o;
                st.mBound = 1;
                return;
            }
        }
    }
    disable(st);
}

bool uScheduler::bindProperty(TrackState& st) {
    const Track& t = *st.mpTrack;
    // For a property track this field is the index of the owner's track; for a unit track the same
    // field is the move line.
    KxObject* owner = mpStates[t.mLineOrOwner].mpObject;
    if (!owner) {
        // The node pointed into the owner: it is never used again.
        st.mBound = 0;
        st.mpBoundOwner = nullptr;
        return false;
    }
    // A replaced owner fails this test and the property is looked up afresh, because the old node
    // refers to the previous object.
    if (st.mBound && owner == st.mpBoundOwner) return true;
    KxPropertyList list;
    owner->createPropertyList(&list);
    // Type and name together are tried first, as the more exact match. A property found by name
    // alone must still pass the type check below.
    KxPropertyNode* node = list.findByTypeAndName(t.mType, t.mpName);
    if (!node) node = list.findByName(t.mpName);
    if (!node || !kindFits(st.mKind, node->mType) || (node->isArray() && t.mElement >= node->getCount())) {
        disable(st);
        st.mBound = 0;
        return false;
    }
    st.mNode = *node;
    // The list is destroyed on return, so the copied node must not keep links to its neighbours
    // there.
    st.mNode.mpNewer = st.mNode.mpOlder = nullptr;
    if (node->isArray()) st.mNode.mIndex = t.mElement;
    st.mpBoundOwner = owner;
    st.mBound = 1;
    st.mLastKey = 0;
    return true;
}

void uScheduler::writeValue(TrackState& st, float f, float p, int32_t n) {
    const rScheduler& s = *mpScheduler;
    const Track& t = *st.mpTrack;
    const uint32_t m = t.mKeyCount;
    if (!m) return;
    // Resumes from the key of the previous write, so steady playback steps over few keys. If the
    // frame has moved back before that key, the search restarts at the first one.
    uint32_t i = st.mLastKey;
    if (i >= m || int64_t(n) < int64_t(s.keyFrame(t, i))) i = 0;
    while (i + 1 < m && int64_t(s.keyFrame(t, i + 1)) <= n) ++i;
    st.mLastKey = i;
    const uint32_t mode = s.keyMode(t, i);
    const double frame = s.keyFrame(t, i);
    // The window excludes the previous frame and includes the current one, so a key fires once as
    // playback passes it. A key at 10 fires when moving from 9.5 to 10.2, but not on the next move
    // from 10.2.
    if (mode == rScheduler::MODE_TRIGGER && !(p < frame && frame <= f)) return;
    const bool last = i + 1 >= m;
    const double d = double(f) - frame;
    double tt = 0.0;
    if (!last) {
        // Keys out of order (equal or descending frames) interpolate nothing.
        const double span = double(s.keyFrame(t, i + 1)) - frame;
        if (span > 0) tt = d / span;
    }
    const bool add = mode == rScheduler::MODE_ADD || mode == rScheduler::MODE_ADD2;
    const bool linear = !last && mode == rScheduler::MODE_LINEAR;
    const bool curve = !last && mode == rScheduler::MODE_HERMITE;
    const uint32_t before = i > 0 ? i - 1 : 0;
    // At either end of the track the missing neighbour is replaced by the nearest key of the
    // segment, which halves the slope there. The index is only read when a next key exists.
    const uint32_t after = i + 2 < m ? i + 2 : i + 1;
    KxPropertyNode& node = st.mNode;
    switch (st.mKind) {
    case rScheduler::KIND_INTEGER: {
        const int32_t v0 = s.intValue(t, i);
        int32_t v = v0;
        // Counts up by whole frames since the key: a value of 5 at frame 10 becomes 8 at frame 13.
        // The unsigned addition makes an overflow wrap instead of being undefined.
        if (add) v = static_cast<int32_t>(static_cast<uint32_t>(v0) + static_cast<uint32_t>(int64_t(n) - int64_t(frame)));
        else if (linear || curve) v = safeTrunc((1.0 - tt) * v0 + tt * s.intValue(t, i + 1));
        node.setInteger(v);
        break;
    }
    case rScheduler::KIND_FLOAT4: {
        float v[4], v1[4], vb[4], va[4];
        s.float4Value(t, i, v);
        if (add) {
            // Unlike the integer case this adds the fraction as well, and to all four components.
            for (float& c : v) c = static_cast<float>(c + d);
        } else if (linear || curve) {
            s.float4Value(t, i + 1, v1);
            s.float4Value(t, before, vb);
            s.float4Value(t, after, va);
            for (int c = 0; c < 4; ++c)
                v[c] = static_cast<float>(linear ? (1.0 - tt) * v[c] + tt * v1[c] : hermite(v[c], v1[c], vb[c], va[c], tt));
        }
        node.setFromFloat4(v);
        break;
    }
    case rScheduler::KIND_FLOAT: {
        const double v0 = s.floatValue(t, i);
        double v = v0;
        if (add) v = v0 + d;
        else if (linear) v = (1.0 - tt) * v0 + tt * s.floatValue(t, i + 1);
        else if (curve) v = hermite(v0, s.floatValue(t, i + 1), s.floatValue(t, before), s.floatValue(t, after), tt);
        node.setReal(static_cast<float>(v));
        break;
    }
    case rScheduler::KIND_MATRIX: {
        matrix44 v, v1;
        s.matrixValue(t, i, &v);
        // Blends the sixteen elements separately, so the matrix between two rotations is not
        // itself a pure rotation. Every other mode holds the key's matrix.
        if (linear) {
            s.matrixValue(t, i + 1, &v1);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    v.m[r][c] = static_cast<float>((1.0 - tt) * v.m[r][c] + tt * v1.m[r][c]);
        }
        node.setMatrix(v);
        break;
    }
    case rScheduler::KIND_FLAG: node.setU8(s.flagValue(t, i)); break;
    case rScheduler::KIND_UNITREF: {
        const uint32_t index = s.wordValue(t, i);
        // Index 0 stands for no unit, so the first track cannot be referred to; an index beyond
        // the tracks also writes null.
        node.setPointer(index && index < mTrackCount ? mpStates[index].mpObject : nullptr);
        break;
    }
    case rScheduler::KIND_STRING: {
        const char* text = s.stringValue(t, i);
        // A missing string is written as an empty one.
        const KxString value(text ? text : "");
        if (node.mType == PT_STRING) node.setString(value);
        else node.setCString(value);
        break;
    }
    case rScheduler::KIND_EVENT: {
        // Works on a copy, so the key's word placed in mCount does not stay in the bound node.
        KxPropertyNode event = node;
        if (event.mType == PT_EVENT32) event.mCount = s.wordValue(t, i);
        event.fireEvent();
        break;
    }
    case rScheduler::KIND_RESOURCE: {
        cResource* r = s.resourceValue(t, i);
        cResource* held = kxCast<cResource>(node.getObject());
        // Writing the resource already held would change nothing, so neither the setter nor the
        // reference counts are touched.
        if (held == r) break;
        if (node.isAccessor()) {
            node.setPointer(r);   // the setter takes its own reference
        } else {
            // A plain pointer field counts no references itself, so the old one is released and
            // the new one taken by hand.
            if (held) held->release();
            if (r) r->addRef();
            node.setPointer(r);
        }
        break;
    }
    default: break;
    }
}
