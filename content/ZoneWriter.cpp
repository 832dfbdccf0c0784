/*
 * Builds a sample zone object, saves it to bytes and loads it back, as XML or binary.
 * buildSampleZone() fills one layout with ten shapes from sampleShape(), each tied to a colour
 * list from addColourList(), plus a wide zone beneath them, and adds a second, nearly bare layout.
 * Saving and loading must agree on the format flag, since each format has its own root name or
 * tag.
 */
#include "content/ZoneWriter.h"

#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "engine/core/KxVectorOps.h"
#include "engine/world/zone/nZoneShape.h"
#include "engine/world/zone/sZone.h"

namespace content {

namespace {

using kxv::make;
using nZone::cContentsPool;
using nZone::cLayoutElement;

// Returns the new list's index in the layout's pool, which an element can store as its contents
// ID; the group number is a second way to find the same list.
int32_t addColourList(cZoneLayout& layout, uint8_t red, float intensity, int32_t group) {
    auto* list = new cContentsPool::cContentsList;
    list->mGroupID = group;
    auto* c = new cZCEffectColorIntensity;
    c->mColor[0] = red;
    c->mColorBlend = 0.5f;
    c->mIntensity = intensity;
    c->mIntensityBlend = 0.75f;
    list->mZoneContentsArray.add(c);
    return int32_t(layout.mContentsPool.mContentsListArray.add(list));
}

// The zones, one of each kind, spread along x so each has its own place.
nZone::ShapeInfoBase* sampleShape(int kind) {
    // Shapes stand 300 apart, so the sphere of kind 2 is centred at x = 600 and spans 540 to 660.
    const float x = float(kind) * 300.0f;
    switch (kind) {
    case 0: {
        auto* s = new nZone::ShapeInfoAABB;
        s->mAABB = {make(x - 50, 0, -50), make(x + 50, 100, 50)};
        s->mDecay = 0.5f;
        return s;
    }
    case 1: {
        auto* s = new nZone::ShapeInfoOBB;
        // Row 3 of the matrix holds the translation; the rest of the box stays as constructed.
        s->mOBB.coord.m[3][0] = x;
        return s;
    }
    case 2: {
        auto* s = new nZone::ShapeInfoSphere;
        s->mSphere = {{x, 50, 0}, 60};
        return s;
    }
    case 3: {
        auto* s = new nZone::ShapeInfoCapsule;
        s->translate(make(x, 0, 0));
        return s;
    }
    case 4: {
        auto* s = new nZone::ShapeInfoCylinder;
        s->translate(make(x, 0, 0));
        return s;
    }
    case 5: {
        auto* s = new nZone::ShapeInfoCone;
        s->mPos = make(x, 0, 0);
        return s;
    }
    case 6: {
        auto* s = new nZone::ShapeInfoArea;
        s->translate(make(x, 0, 0));
        s->setRotation(30.0f);
        return s;
    }
    case 7: {
        auto* s = new nZone::ShapeInfoPanel;
        s->translate(make(x, 0, 0));
        return s;
    }
    case 8: {
        auto* s = new nZone::ShapeInfoLine;
        s->translate(make(x, 0, 0));
        return s;
    }
    default: {
        auto* s = new nZone::ShapeInfoPoint;
        s->mPos = make(x, 0, 0);
        return s;
    }
    }
}

} // namespace

sZone* buildSampleZone() {
    auto* zone = new sZone;
    auto* effect = new cZoneLayout;
    effect->mHandle = 1;
    effect->mCategoryName = "Effect";
    constexpr int kKinds = 10;
    // One element more than there are kinds: the last is the wide zone. The array is sized before
    // any element is fetched and not resized afterwards.
    effect->resizeElements(kKinds + 1);
    for (int k = 0; k < kKinds; ++k) {
        cLayoutElement* e = effect->getElement(uint32_t(k));
        e->mShape.setShapeInfo(sampleShape(k));
        e->mPriority = 500 + k;
        // The pool lives inside the heap-allocated layout, which is later added by pointer, so
        // this address stays valid.
        e->mpContentsPool = &effect->mContentsPool;
        // Each value is derived from k to tell the elements apart after loading: k = 3 gives red
        // 13, intensity 4, group 103 and priority 503.
        e->setContentsPoolID(addColourList(*effect, uint8_t(10 + k), float(k + 1), 100 + k));
        e->mIndex = uint32_t(k);
    }
    // A wide, low-priority zone under everything, by group number.
    cLayoutElement* floor = effect->getElement(kKinds);
    auto* wide = new nZone::ShapeInfoAABB;
    wide->mAABB = {make(-1000, -10, -1000), make(4000, 200, 1000)};
    floor->mShape.setShapeInfo(wide);
    floor->mPriority = 10;
    floor->mpContentsPool = &effect->mContentsPool;
    // The index is dropped on purpose of the lookup by group: this list and setGroupNo() below
    // must use the same number, and 7 stays clear of the groups 100 to 109 above.
    addColourList(*effect, 200, 0.5f, 7);
    floor->setGroupNo(7);
    // The grid covers the same box as the wide zone, which also spans the row of shape positions
    // from x = 0 to 2700.
    effect->mGrid.mMinGridPos = make(-1000, -10, -1000);
    effect->mGrid.mMaxGridPos = make(4000, 200, 1000);
    effect->mGrid.mCell[0].resize(3);
    effect->mGrid.mCell[0].set(0, 2);
    effect->mGrid.mCell[5].resize(1);
    zone->mZoneLayoutArray.add(effect);

    auto* other = new cZoneLayout;
    other->mCategoryName = "Sound";
    other->resizeElements(1);
    other->getElement(0)->mShape.setShapeInfo(new nZone::ShapeInfoSphere);
    zone->mZoneLayoutArray.add(other);
    return zone;
}

// Returns an empty vector when the serialiser fails. The bytes are copied out because the buffer
// belongs to the local stream, and tell() gives their count as the position after the last write.
// The sample zone is deleted on both outcomes.
std::vector<uint8_t> writeZoneDocument(bool xml) {
    sZone* zone = buildSampleZone();
    KxMemoryStream s;
    KxSerializer ser(65536);
    const bool ok = xml ? ser.saveXml(&s, kZoneDocumentRoot, zone, 3, true)
                        : ser.saveBinary(&s, kZoneDocumentTag, zone, 3, nullptr);
    std::vector<uint8_t> out;
    if (ok) {
        const auto* b = static_cast<const uint8_t*>(s.getBuffer());
        out.assign(b, b + s.tell());
    }
    delete zone;
    return out;
}

// The caller owns the returned zone; null means that loading failed or the root was of another
// class.
sZone* loadZoneDocument(const std::vector<uint8_t>& bytes, bool xml) {
    std::vector<uint8_t> file = bytes;
    // Allocates even for empty input, so the stream is handed a real pointer with size 0.
    file.reserve(1);
    KxMemoryStream s(file.data(), uint32_t(file.size()), KxMemoryStream::FLAG_READ);
    KxSerializer ser(65536);
    KxObject* root = xml ? ser.loadXml(&s, kZoneDocumentRoot, nullptr, 3, true)
                         : ser.loadBinary(&s, kZoneDocumentTag, nullptr);
    auto* zone = kxCast<sZone>(root);
    // A root of the wrong class would otherwise leak; when loading failed, root is null and the
    // delete does nothing.
    if (!zone) delete root;
    return zone;
}

} // namespace content
