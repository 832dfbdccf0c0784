/*
 * Finds the contents object that applies at a world position, and owns the zone data searched for
 * it. A query narrows in steps: the first layout whose category name matches, then the enabled
 * elements whose shape holds the point, then one winner by priority, and last an exact class match
 * inside that winner. The layouts come in as property data, so the same object may be named by two
 * owning references. For that reason both reset and the destructor run settleOwnership before
 * deleteAll, and any new deletion path has to keep that order.
 */
#include "engine/world/zone/sZone.h"

#include "engine/core/KxPropertyList.h"
#include "engine/world/zone/nZoneShape.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>

KX_IMPLEMENT_ABSTRACT(cZoneCategoryEffect, cZoneContents)
KX_IMPLEMENT_CLASS(cZCEffectColorIntensity, cZoneCategoryEffect)
KX_IMPLEMENT_CLASS(sZone, cSystem)

namespace {

bool higherFirst(KxObject* a, KxObject* b, void*) {
    // True when a's priority is below b's. findContents reads only element 0 after sorting with
    // this, so the sense of the comparison decides which of several overlapping zones answers.
    return static_cast<nZone::cLayoutElement*>(a)->mPriority < static_cast<nZone::cLayoutElement*>(b)->mPriority;
}

struct Owners {
    // One set of addresses serves all kinds of object, so an object named once from a contents
    // list and again from an element is caught as well.
    std::unordered_set<const void*> held;
    // True the first time; a second owner gets null.
    template <class T>
    void keep(T*& ref, const char* what) {
        // Null references are not recorded; otherwise the second empty slot would be reported as a
        // duplicate.
        if (!ref) return;
        if (held.insert(ref).second) return;
        std::fprintf(stderr, "sZone: %s owned twice in the zone data; the second reference is dropped\n", what);
        ref = nullptr;
    }
};

} // namespace

void cZCEffectColorIntensity::createPropertyList(KxPropertyList* list) {
    cZoneCategoryEffect::createPropertyList(list);
    // mColor is an array and already decays to the address of its first byte, hence no ampersand
    // as on the floats.
    list->addField(this, PT_COLOR, "mColor", mColor, 0x00);
    list->addField(this, PT_F32, "mColorBlend", &mColorBlend, 0x00);
    list->addField(this, PT_F32, "mIntensity", &mIntensity, 0x00);
    list->addField(this, PT_F32, "mIntensityBlend", &mIntensityBlend, 0x00);
}

sZone::sZone() {
    mZoneLayoutArray.mAutoDelete = true;
    // A system made later takes over the registration from an earlier one.
    sInstance = this;
}

sZone::~sZone() {
    // The check keeps the destruction of an older system from unregistering a newer one.
    if (sInstance == this) sInstance = nullptr;
    settleOwnership();
    mZoneLayoutArray.deleteAll();
}

void sZone::createPropertyList(KxPropertyList* list) {
    cSystem::createPropertyList(list);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "mZoneLayoutArray", &mZoneLayoutArray, 0x00),
                                &KxArray::DTI);
}

void sZone::reset() {
    settleOwnership();
    mZoneLayoutArray.deleteAll();
}

void sZone::notify(uintptr_t offset, uintptr_t) {
    const auto* by = reinterpret_cast<const vector3*>(offset);
    // A zero address means there is no offset, and the layouts stay where they are.
    if (!by) return;
    for (uint32_t i = 0; i < mZoneLayoutArray.mLength; ++i)
        if (auto* l = kxCast<cZoneLayout>(mZoneLayoutArray.mpArray[i])) l->shift(*by);
}

// The first reference met keeps the object, so the walking order decides who owns it: layouts by
// index, and within each layout the contents pool before the elements. An object listed in a pool
// and again in an element's mContents stays in the pool, and the element's slot becomes null.
void sZone::settleOwnership() {
    Owners o;
    KxArray& layouts = mZoneLayoutArray;
    for (uint32_t i = 0; i < layouts.mLength; ++i) {
        o.keep(layouts.mpArray[i], "a layout");
        auto* l = kxCast<cZoneLayout>(layouts.mpArray[i]);
        if (!l) continue;
        KxArray& lists = l->mContentsPool.mContentsListArray;
        for (uint32_t k = 0; k < lists.mLength; ++k) {
            o.keep(lists.mpArray[k], "a contents list");
            if (auto* list = kxCast<nZone::cContentsPool::cContentsList>(lists.mpArray[k]))
                for (uint32_t c = 0; c < list->mZoneContentsArray.mLength; ++c)
                    o.keep(list->mZoneContentsArray.mpArray[c], "a contents object");
        }
        for (uint32_t e = 0; e < l->getElementCount(); ++e) {
            nZone::cLayoutElement* el = l->getElement(e);
            o.keep(el->mShape.mpShapeInfo, "a shape description");
            o.keep(el->mpExtendObj, "an extension object");
            for (uint32_t c = 0; c < el->mContents.mLength; ++c) o.keep(el->mContents.mpArray[c], "an element's object");
        }
    }
}

cZoneContents* sZone::findContents(const char* category, const KxDTI* type, const vector3& pos) const {
    if (mZoneLayoutArray.mLength == 0 || !type) return nullptr;
    // strcmp must not be given null, so a null category is replaced before the search.
    const char* wanted = category ? category : "";
    const cZoneLayout* layout = nullptr;
    // The search ends at the first layout of that name; a later layout with the same category is
    // not consulted.
    for (uint32_t i = 0; i < mZoneLayoutArray.mLength && !layout; ++i) {
        const auto* l = kxCast<cZoneLayout>(mZoneLayoutArray.mpArray[i]);
        if (l && std::strcmp(l->mCategoryName.c_str(), wanted) == 0) layout = l;
    }
    if (!layout) return nullptr;
    KxArray candidates;   // does not own them
    for (uint32_t e = 0; e < layout->getElementCount(); ++e) {
        nZone::cLayoutElement* el = layout->getElement(e);
        if (el->mIsEnable && el->mShape.mpShapeInfo && el->mShape.mpShapeInfo->isInside(pos)) candidates.add(el);
    }
    if (candidates.mLength == 0) return nullptr;
    candidates.sort(&higherFirst, nullptr);
    // Only the winner is asked. If it lacks the class the answer is null, even when a lower zone
    // at the same position has it.
    const auto* best = static_cast<const nZone::cLayoutElement*>(candidates.mpArray[0]);
    for (uint32_t j = 0; j < best->getContentsCount(); ++j) {
        cZoneContents* c = best->getContents(j);
        // Class ids are compared for equality, so an object of a derived class does not match a
        // request for its base.
        if (c && c->getDTI()->getClassId() == type->getClassId()) return c;
    }
    return nullptr;
}
