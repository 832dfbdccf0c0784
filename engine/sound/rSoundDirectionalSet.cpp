/*
 * Loads, saves and evaluates directional level curves, and keeps two kinds of curve data in XML
 * form. For the binary set, load checks the file image and builds tables of entries and curves
 * whose points stay inside that image, so block and tables must be released together. getValue
 * goes from number to entry to curve and interpolates there, with x on the scale directionToX
 * gives. save works out the offsets anew from the tables. The XML classes describe their fields in
 * createPropertyList and leave reading and writing to KxSerializer.
 */
#include "engine/sound/rSoundDirectionalSet.h"

#include "engine/core/KxPropertyList.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "engine/sound/SoundFile.h"

#include <cmath>
#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(rSoundDirectionalSet, cResource)
KX_IMPLEMENT_CLASS_FLAGS(rSoundCurveXml::Element, KxObject, "rSoundCurveXml::Element", 0)
KX_IMPLEMENT_CLASS_FLAGS(rSoundCurveXml::Curve, KxObject, "rSoundCurveXml::Curve", 0)
KX_IMPLEMENT_CLASS(rSoundCurveXml, cResource)
KX_IMPLEMENT_CLASS_FLAGS(rSoundDirectionalCurveXml::Element, KxObject, "rSoundDirectionalCurveXml::Element", 0)
KX_IMPLEMENT_CLASS_FLAGS(rSoundDirectionalCurveXml::Curve, KxObject, "rSoundDirectionalCurveXml::Curve", 0)
KX_IMPLEMENT_CLASS(rSoundDirectionalCurveXml, cResource)

using namespace nSoundFile;

namespace {
float lin(float db) { return db <= -96.0f ? 0.0f : std::pow(10.0f, db / 20.0f); }
} // namespace

// ---- rSoundDirectionalSet ----

rSoundDirectionalSet::rSoundDirectionalSet() { mAttr = 18; }

rSoundDirectionalSet::~rSoundDirectionalSet() { releaseData(); }

// Entries point into the curve table and curves into the buffer, so none of them may outlive the
// others. With the counts at 0 the set is empty again and getValue answers 1.0.
void rSoundDirectionalSet::releaseData() {
    delete[] mpEntries;
    delete[] mpCurves;
    delete[] mpLookup;
    mpEntries = nullptr;
    mpCurves = nullptr;
    mpLookup = nullptr;
    mEntryCount = mCurveCount = 0;
    mLookupLength = 0;
    freeBlock(DTI, mpBuffer);
    mpBuffer = nullptr;
    mBufferSize = 0;
}

bool rSoundDirectionalSet::load(KxStream* stream) {
    uint32_t size = 0;
    uint8_t* b = readWhole(stream, DTI, &size);
    if (!b) return false;
    // A file that is refused leaves the tables loaded before as they were.
    bool ok = size >= kHeaderSize && std::memcmp(b, "SDST", 4) == 0 && loadLE<uint32_t>(b + 4) == kVersion;
    // The counts read as 0 when the header was refused, since a short file may not hold these
    // bytes.
    const uint32_t n = ok ? loadLE<uint32_t>(b + 8) : 0;
    const uint32_t m = ok ? loadLE<uint32_t>(b + 12) : 0;
    // With 2 entries and 1 curve the curve records start at 16 + 2 * 8 = 32. The sum is made in 64
    // bits so that a huge count cannot wrap round and pass the checks below.
    const uint64_t curveAt = kHeaderSize + uint64_t(n) * kEntrySize;
    ok = ok && fits(kHeaderSize, n, kEntrySize, size) && fits(curveAt, m, kCurveSize, size);
    Entry* entries = ok && n ? new (std::nothrow) Entry[n] : nullptr;
    Curve* curves = ok && m ? new (std::nothrow) Curve[m] : nullptr;
    // A count of 0 needs no array, so null means lack of memory only where the count is not 0.
    ok = ok && (!n || entries) && (!m || curves);
    for (uint32_t i = 0; ok && i < m; ++i) {
        const uint8_t* c = b + curveAt + size_t(i) * kCurveSize;
        Curve& x = curves[i];
        x.storedCount = loadLE<uint32_t>(c);
        x.zeroDb = loadLE<float>(c + 4);
        x.piDb = loadLE<float>(c + 8);
        // Offsets count from the start of the file, and -1 stands for no points.
        const int32_t at = loadLE<int32_t>(c + 12);
        // storedCount keeps the file's number even without points, so that save can write it back,
        // while pointCount tells getValue how many it may read.
        x.pointCount = at == -1 ? 0 : x.storedCount;
        x.points = nullptr;
        if (at == -1) continue;
        // The whole run of points must lie in the image, because getValue later reads it there
        // without further checks.
        if (at < 0 || !fits(uint32_t(at), x.storedCount, kPointSize, size)) ok = false;
        else x.points = b + at;
    }
    for (uint32_t i = 0; ok && i < n; ++i) {
        const uint8_t* e = b + kHeaderSize + size_t(i) * kEntrySize;
        entries[i].number = loadLE<uint32_t>(e);
        const int32_t at = loadLE<int32_t>(e + 4);
        entries[i].curve = nullptr;
        if (at == -1) continue;
        // An entry names one of the curve records of the table.
        const int64_t rel = int64_t(at) - int64_t(curveAt);
        // The offset must hit the start of a record. With records from 32 and one curve, 32 is
        // curve 0, 40 falls inside a record and is refused, and 48 would be curve 1, which does
        // not exist.
        if (rel < 0 || rel % kCurveSize || uint64_t(rel / kCurveSize) >= m) ok = false;
        else entries[i].curve = &curves[rel / kCurveSize];
    }
    if (!ok) {
        delete[] entries;
        delete[] curves;
        freeBlock(DTI, b);
        return false;
    }
    // Nothing below can refuse the file any more, so only now are the old tables given up and the
    // new ones taken over.
    releaseData();
    mpBuffer = b;
    mBufferSize = size;
    mpEntries = entries;
    mEntryCount = n;
    mpCurves = curves;
    mCurveCount = m;
    // A null table is no failure: getValue then searches the entries one by one.
    mpLookup = buildLookup(n, [this](uint32_t i) { return mpEntries[i].number; }, &mLookupLength);
    return true;
}

// Writes header, entries, curve records and then the points, in one pass without seeking. This
// works because each offset follows from the counts and can be written before the data it points
// to.
bool rSoundDirectionalSet::save(KxStream* stream) {
    const uint64_t curveAt = kHeaderSize + uint64_t(mEntryCount) * kEntrySize;
    uint64_t pointAt = curveAt + uint64_t(mCurveCount) * kCurveSize;
    Out o(stream);
    o.bytes("SDST", 4);
    o.u32(kVersion);
    o.u32(mEntryCount);
    o.u32(mCurveCount);
    for (uint32_t i = 0; i < mEntryCount; ++i) {
        o.u32(mpEntries[i].number);
        // The distance from the start of the curve table gives the curve's index. In a set of 2
        // entries, curve 1 is written as 32 + 16 = 48.
        o.s32(mpEntries[i].curve ? int32_t(curveAt + uint64_t(mpEntries[i].curve - mpCurves) * kCurveSize) : -1);
    }
    for (uint32_t i = 0; i < mCurveCount; ++i) {
        const Curve& c = mpCurves[i];
        o.u32(c.storedCount);
        o.f32(c.zeroDb);
        o.f32(c.piDb);
        o.s32(c.points ? int32_t(pointAt) : -1);
        // Moves on just as the last loop writes, so both loops must take the curves in the same
        // order and skip the same ones. If the points start at 64 and the first curve has 3, the
        // next run starts at 64 + 24 = 88.
        if (c.points) pointAt += uint64_t(c.pointCount) * kPointSize;
    }
    if (pointAt > 0x7FFFFFFF) return false;
    for (uint32_t i = 0; i < mCurveCount; ++i)
        if (mpCurves[i].points) o.bytes(mpCurves[i].points, mpCurves[i].pointCount * kPointSize);
    return o.ok;
}

float rSoundDirectionalSet::directionToX(uint32_t direction) {
    // Taking off 1024 puts straight ahead at 0, and the mask wraps the result into one turn.
    // Angles past half a turn are folded back, so both sides give the same x: 1024 gives 0, 3072
    // gives 1, and 0 and 2048 both give 0.5.
    const uint32_t d = (direction - 1024u) & 4095u;
    return float(d > 2048 ? 4096 - d : d) / 2048.0f;
}

// Finds the curve for n, then interpolates between the last point at or before x and the first one
// after it. The values at 0 and at pi serve as the outer points, so a curve without points is a
// straight line between them.
float rSoundDirectionalSet::getValue(uint32_t n, float x) const {
    const Curve* c = nullptr;
    if (mpLookup) {
        const int32_t i = lookup(mpLookup, mLookupLength, n);
        if (i >= 0 && uint32_t(i) < mEntryCount) c = mpEntries[i].curve;
    } else {
        for (uint32_t i = 0; i < mEntryCount && !c; ++i)
            if (mpEntries[i].number == n) c = mpEntries[i].curve;
    }
    // A curve the set does not hold leaves the level as it is.
    if (!c) return 1.0f;
    // Written as a negated test so that a NaN takes the value at 0 as well.
    if (!(x > 0.0f)) return lin(c->zeroDb);
    if (x >= 1.0f) return lin(c->piDb);
    float sx = 0.0f, sv = lin(c->zeroDb), ex = 1.0f, ev = lin(c->piDb);
    for (uint32_t i = 0; i < c->pointCount; ++i) {
        const float px = loadLE<float>(c->points + size_t(i) * kPointSize);
        // Each point is turned into gain before the interpolation, which therefore runs in gain
        // and not in decibels: halfway between 0 dB and -20 dB lies 0.55, not the 0.316 of -10 dB.
        const float pv = lin(loadLE<float>(c->points + size_t(i) * kPointSize + 4));
        // A point exactly at x is not past it and becomes the start of the span. Two points with
        // the same x thus make a step, and at that x the later one counts.
        if (x < px) {
            ex = px;
            ev = pv;
            break;
        }
        sx = px;
        sv = pv;
    }
    const float span = ex - sx;
    // Points out of order can make the span empty or reversed: take its start.
    if (!(span > 0.0f)) return sv;
    return sv + (x - sx) / span * (ev - sv);
}

// ---- rSoundCurveXml ----

void rSoundCurveXml::Element::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_F32, "mDistance", &mDistance, 0);
    list->addField(this, PT_F32, "mValue", &mValue, 0);
}

rSoundCurveXml::Curve::Curve() {
    for (Set& s : mElements) s.points.mAutoDelete = true;
}

void rSoundCurveXml::Curve::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_F32, "mMaxDistance", &mMaxDistance, 0);
    list->addField(this, PT_F32, "mElements[0].maxDistValue", &mElements[0].maxDistValue, 0);
    list->addField(this, PT_F32, "mElements[0].zeroDistValue", &mElements[0].zeroDistValue, 0);
    list->addField(this, PT_CLASS, "mElements[0].points", &mElements[0].points, 0);
    list->addField(this, PT_F32, "mElements[1].maxDistValue", &mElements[1].maxDistValue, 0);
    list->addField(this, PT_F32, "mElements[1].zeroDistValue", &mElements[1].zeroDistValue, 0);
    list->addField(this, PT_CLASS, "mElements[1].points", &mElements[1].points, 0);
}

// Starts with four curves, the number that save also makes sure of.
rSoundCurveXml::rSoundCurveXml() {
    mAttr = 14;
    mCurves.mAutoDelete = true;
    for (int i = 0; i < 4; ++i)
        if (Curve* c = new Curve) mCurves.add(c);
}

rSoundCurveXml::~rSoundCurveXml() = default;

void rSoundCurveXml::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addField(this, PT_BOOL, "mEnable", &mEnable, 0);
    list->addField(this, PT_CLASS, "mCurves", &mCurves, 0);
}

bool rSoundCurveXml::load(KxStream* stream) {
    if (!stream || !stream->isReadable()) return false;
    KxSerializer s(0x10000);
    // The serialiser is handed this resource as its target, so the returned pointer serves only as
    // the sign of success.
    return s.loadXml(stream, "SoundCurve", this, 0, false) != nullptr;
}

bool rSoundCurveXml::save(KxStream* stream) {
    while (mCurves.getLength() < 4) {
        Curve* c = new Curve;
        // A curve that the array did not take still belongs to this method and has to be deleted
        // here.
        if (!c || mCurves.add(c) == 0xFFFFFFFFu) {
            delete c;
            return false;
        }
    }
    // Written from a copy whose point values above 1 are 1: the resource
    // keeps its own values whatever the save meets, however many points.
    rSoundCurveXml* copy = new rSoundCurveXml;
    if (!copy) return false;
    // The serialiser sees the copy in place of this resource, so the state held in cResource is
    // carried over too.
    std::memcpy(copy->mPath, mPath, sizeof mPath);
    copy->mRefCount = getRefCount();
    copy->mAttr = mAttr;
    copy->mState = getState();
    copy->mSize = mSize;
    copy->mID = mID;
    copy->mEnable = mEnable;
    copy->mCurrent = mCurrent;
    // The constructor has already given the copy four curves. They have to go, or the ones added
    // below would come after them and have the wrong indices.
    copy->mCurves.deleteAll();
    bool ok = true;
    for (uint32_t i = 0; ok && i < mCurves.getLength(); ++i) {
        const Curve* from = getCurve(i);
        Curve* c = new Curve;
        if (!c || copy->mCurves.add(c) == 0xFFFFFFFFu) {
            delete c;
            ok = false;
            break;
        }
        // A null curve is saved as one with default values, which keeps the later curves at their
        // indices.
        if (!from) continue;
        c->mMaxDistance = from->mMaxDistance;
        for (int k = 0; ok && k < 2; ++k) {
            c->mElements[k].zeroDistValue = from->mElements[k].zeroDistValue;
            c->mElements[k].maxDistValue = from->mElements[k].maxDistValue;
            for (uint32_t p = 0; p < from->mElements[k].points.getLength(); ++p) {
                const Element* e = static_cast<const Element*>(from->mElements[k].points.getElement(p));
                if (!e) continue;
                Element* x = new Element;
                if (!x || c->mElements[k].points.add(x) == 0xFFFFFFFFu) {
                    delete x;
                    // The break leaves only the loop over points; the cleared ok ends the two
                    // loops around it.
                    ok = false;
                    break;
                }
                x->mDistance = e->mDistance;
                // The cap holds for the first four curves only: a value of 1.5 is saved as 1 in
                // curve 0 but stays 1.5 in curve 4.
                x->mValue = i < 4 && e->mValue > 1.0f ? 1.0f : e->mValue;
            }
        }
    }
    if (ok) {
        KxSerializer s(0x10000);
        ok = s.saveXml(stream, "SoundCurve", copy, 0, false);
    }
    // Runs on success and failure alike, and takes the copied curves and points with it, since the
    // arrays own them.
    delete copy;
    return ok;
}

void rSoundCurveXml::unload() {
    if (Curve* c = getCurve(mCurrent))
        for (Curve::Set& set : c->mElements) set.points.deleteAll();
}

// ---- rSoundDirectionalCurveXml ----

void rSoundDirectionalCurveXml::Element::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_F32, "mAngle", &mAngle, 0);
    list->addField(this, PT_F32, "mValue", &mValue, 0);
}

rSoundDirectionalCurveXml::Curve::Curve() { mElements.mAutoDelete = true; }

void rSoundDirectionalCurveXml::Curve::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_BOOL, "mEnable", &mEnable, 0);
    list->addField(this, PT_F32, "mZeroRadianValue", &mZeroRadianValue, 0);
    list->addField(this, PT_F32, "mPiRadianValue", &mPiRadianValue, 0);
    list->addField(this, PT_CLASS, "mElements", &mElements, 0);
}

rSoundDirectionalCurveXml::rSoundDirectionalCurveXml() {
    mAttr = 14;
    mCurves.mAutoDelete = true;
    for (int i = 0; i < 4; ++i)
        if (Curve* c = new Curve) mCurves.add(c);
}

rSoundDirectionalCurveXml::~rSoundDirectionalCurveXml() = default;

void rSoundDirectionalCurveXml::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addField(this, PT_CLASS, "mCurves", &mCurves, 0);
}

bool rSoundDirectionalCurveXml::load(KxStream* stream) {
    if (!stream || !stream->isReadable()) return false;
    KxSerializer s(0x10000);
    return s.loadXml(stream, "SoundDirectionalCurve", this, 0, false) != nullptr;
}

// Writes the resource itself, without the copy, the cap on values or the filling up to four curves
// that rSoundCurveXml::save has.
bool rSoundDirectionalCurveXml::save(KxStream* stream) {
    KxSerializer s(0x10000);
    return s.saveXml(stream, "SoundDirectionalCurve", this, 0, false);
}

void rSoundDirectionalCurveXml::unload() {
    if (Curve* c = getCurve(mCurrent)) c->mElements.deleteAll();
}
