/*
 * Registers the IK settings resource and its nested joint entry with the engine's class system and
 * describes both to the property system. Each createPropertyList hands over a name, a type tag and
 * the member's address. The load and save in the header go through the object serialiser, which
 * works on these reflected members, so a new setting needs an entry here before a file can carry
 * it. The type tag has to match the member's real type, because the list receives just an address.
 */
#include "engine/model/constraint/rCnsIK.h"

#include "engine/core/KxPropertyList.h"

KX_IMPLEMENT_CLASS(rCnsIK, rConstraint)
KX_IMPLEMENT_CLASS_FLAGS(rCnsIK::JointInfo, KxObject, "rCnsIK::JointInfo", 0)

void rCnsIK::JointInfo::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addField(this, PT_S32, "mJntNo", &mJntNo);
    list->addField(this, PT_F32, "mRotMin", &mRotMin);
    list->addField(this, PT_F32, "mRotMax", &mRotMax);
    list->addField(this, PT_BOOL, "mReverse", &mReverse);
    list->addField(this, PT_F32, "mOffset", &mOffset);
    list->addField(this, PT_F32, "mScaleOffset", &mScaleOffset);
}


void rCnsIK::createPropertyList(KxPropertyList* list) {
    // The base adds mPri and mID, so an IK file carries priority and identifier as ordinary
    // properties, where the fixed binary kinds take them from their 16-byte header.
    rConstraint::createPropertyList(list);
    list->addField(this, PT_S32, "mJointNum", &mJointNum);
    // One entry covers the whole array: the address of element 0 plus the element count. All 16
    // elements are listed whatever mJointNum says, and each is a class object described by
    // JointInfo's own list above.
    list->addField(this, PT_CLASS, "mJoint", &mJoint[0], PF_ARRAY, kEntries);
    list->addField(this, PT_S32, "mDir", &mDir);
    list->addField(this, PT_S32, "mUp", &mUp);
    list->addField(this, PT_BOOL, "mEffectorLimitEnable", &mEffectorLimitEnable);
    list->addField(this, PT_F32, "mEffPitchMin", &mEffPitchMin);
    list->addField(this, PT_F32, "mEffPitchMax", &mEffPitchMax);
    list->addField(this, PT_F32, "mEffRotMin", &mEffRotMin);
    list->addField(this, PT_F32, "mEffRotMax", &mEffRotMax);
    list->addField(this, PT_F32, "mEffDistMin", &mEffDistMin);
    list->addField(this, PT_F32, "mEffDistMax", &mEffDistMax);
    list->addField(this, PT_BOOL, "mJointLimitEnable", &mJointLimitEnable);
    list->addField(this, PT_BOOL, "mCollisionEnable", &mCollisionEnable);
    list->addField(this, PT_F32, "mHeelOffset", &mHeelOffset);
    list->addField(this, PT_F32, "mHeelHeight", &mHeelHeight);
    list->addField(this, PT_BOOL, "mFit", &mFit);
    list->addField(this, PT_F32, "mCheckGroundLengthUpper", &mCheckGroundLengthUpper);
    list->addField(this, PT_F32, "mCheckGroundLengthLower", &mCheckGroundLengthLower);
    list->addField(this, PT_F32, "mGroundLevel", &mGroundLevel);
    list->addField(this, PT_BOOL, "mGroundDistAdapt", &mGroundDistAdapt);
    list->addField(this, PT_S32, "mEffLimitMode", &mEffLimitMode);
    list->addField(this, PT_S32, "mJointLimitMode", &mJointLimitMode);
    list->addField(this, PT_S32, "mCollisionMode", &mCollisionMode);
    list->addField(this, PT_S32, "mEffectorBehavior", &mEffectorBehavior);
    list->addField(this, PT_S32, "mLimitCoord", &mLimitCoord);
    // PT_VECTOR3 goes with the four-component vector3; the two float3 members at the end of the
    // list need PT_FLOAT3 instead. Swapping the tags would misstate the member's size.
    list->addField(this, PT_VECTOR3, "mLimitCoordOffset", &mLimitCoordOffset);
    list->addField(this, PT_BOOL, "mEffectorTargetModel", &mEffectorTargetModel);
    list->addField(this, PT_U32, "mEffectorTargetJointNo", &mEffectorTargetJointNo);
    list->addField(this, PT_BOOL, "mEffectorTargetModelEnable", &mEffectorTargetModelEnable);
    list->addField(this, PT_BOOL, "mUpVectorTargetModel", &mUpVectorTargetModel);
    list->addField(this, PT_U32, "mUpVectorTargetJointNo", &mUpVectorTargetJointNo);
    list->addField(this, PT_BOOL, "mUpVectorTargetModelEnable", &mUpVectorTargetModelEnable);
    list->addField(this, PT_U32, "mEffectorControl", &mEffectorControl);
    list->addField(this, PT_MATRIX44, "mOffsetMat", &mOffsetMat);
    // Signed, unlike the two target joint numbers above, because its default is -1.
    list->addField(this, PT_S32, "mCenterRefJntNo", &mCenterRefJntNo);
    list->addField(this, PT_FLOAT3, "mCenterPosOffset", &mCenterPosOffset);
    list->addField(this, PT_FLOAT3, "mTransScale", &mTransScale);
}
