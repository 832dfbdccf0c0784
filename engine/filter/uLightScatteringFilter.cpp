/*
 * Registers two filter classes, sets each one's priority in its constructor and hands the property
 * list the name, type and address of each parameter, which is all the work done here.
 */
#include "engine/filter/uLightScatteringFilter.h"

#include "engine/core/KxPropertyList.h"

KX_IMPLEMENT_CLASS(uLightScatteringFilter, uFilter)
KX_IMPLEMENT_CLASS(uColorFogFilter, uFilter)

uLightScatteringFilter::uLightScatteringFilter() { mPriority = 23000; }

// The base class's entries come first. The order here differs from the order of the members in the
// class, so an entry is tied to its member by the pointer and not by position.
void uLightScatteringFilter::createPropertyList(KxPropertyList* list) {
    uFilter::createPropertyList(list);
    list->addMarker(PT_GROUP, "Scattering");
    list->addField(this, PT_VECTOR3, "mRaylieghScattering", mRaylieghScattering);
    list->addField(this, PT_VECTOR3, "mMeiScattering", mMeiScattering);
    list->addField(this, PT_F32, "mBlendFactor", &mBlendFactor);
    list->addField(this, PT_F32, "mMeiDirective", &mMeiDirective);
    list->addMarker(PT_GROUP, "Sun");
    list->addField(this, PT_VECTOR3, "mSunColor", mSunColor);
    list->addField(this, PT_VECTOR3, "mSunDir", mSunDir);
}

uColorFogFilter::uColorFogFilter() { mPriority = 8; }

void uColorFogFilter::createPropertyList(KxPropertyList* list) {
    uFilter::createPropertyList(list);
    list->addMarker(PT_GROUP, "Blend");
    list->addField(this, PT_U32, "mBlendStateType", &mBlendStateType);
    list->addMarker(PT_GROUP, "Fog");
    list->addField(this, PT_U32, "mType", &mType);
    list->addField(this, PT_VECTOR4, "mColor", mColor);
    // The group titles say which kind of fog a field serves: the depth range is shared by two
    // kinds. mType itself goes in as a plain number, with no range check here.
    list->addMarker(PT_GROUP, "Depth (Linear and Ease)");
    list->addField(this, PT_F32, "mDepthStart", &mDepthStart);
    list->addField(this, PT_F32, "mDepthEnd", &mDepthEnd);
    list->addMarker(PT_GROUP, "Ease");
    list->addField(this, PT_EASECURVE, "mEaseCurve", mEaseCurve);
    list->addMarker(PT_GROUP, "Exp/Exp2");
    list->addField(this, PT_F32, "mDensity", &mDensity);
    list->addMarker(PT_GROUP, "Height");
    list->addField(this, PT_F32, "mHeightStart", &mHeightStart);
    list->addField(this, PT_F32, "mHeightEnd", &mHeightEnd);
}
