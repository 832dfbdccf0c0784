// sZone: the zone system of a scene. It owns the zone layouts and answers
// which contents object of a class applies at a position for a category;
// the particle generators ask it for the "Effect" colour and intensity.
// Scene data creates it through its type record; it registers itself as
// the one zone system while it exists.
#pragma once
#include "engine/app/cSystem.h"
#include "engine/core/KxArray.h"
#include "engine/core/KxMath.h"
#include "engine/world/zone/cZoneLayout.h"

#include <cstdint>

// The contents of the "Effect" category.
class cZoneCategoryEffect : public cZoneContents {
    KX_DECLARE_CLASS(cZoneCategoryEffect, cZoneContents)
public:
    cZoneCategoryEffect() { mCategoryName = "Effect"; }
};

// The effect colour and intensity a zone gives the particles inside it.
class cZCEffectColorIntensity : public cZoneCategoryEffect {
    KX_DECLARE_CLASS(cZCEffectColorIntensity, cZoneCategoryEffect)
public:
    cZCEffectColorIntensity() { mName = "EffectColorIntensity"; }
    uint8_t mColor[4] = {255, 255, 255, 0};
    float mColorBlend = 0.0f;
    float mIntensity = 1.0f;
    float mIntensityBlend = 0.0f;
    void createPropertyList(KxPropertyList* list) override;
};

class sZone : public cSystem {
    KX_DECLARE_CLASS(sZone, cSystem)
public:
    sZone();
    ~sZone() override;
    sZone(const sZone&) = delete;
    sZone& operator=(const sZone&) = delete;

    KxArray mZoneLayoutArray;   // of cZoneLayout, owned

    void createPropertyList(KxPropertyList* list) override;
    void reset() override;
    // The first argument is the address of a world offset (vector3).
    void notify(uintptr_t offset, uintptr_t) override;

    // The contents object of exactly that class in the highest-priority
    // enabled zone holding pos, in the first layout of the category; null
    // when there is none. Reads only: queries may run on several threads
    // while nothing changes the layouts.
    cZoneContents* findContents(const char* category, const KxDTI* type, const vector3& pos) const;

    // The system while one exists, or null (a scene without zones).
    static sZone* get() { return sInstance; }

private:
    // An object that a document names from two owning references would be
    // freed twice: every later reference reads as null (one line each).
    void settleOwnership();

    static constinit inline sZone* sInstance = nullptr;
};
