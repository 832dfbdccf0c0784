#include "content/SampleFigureConstraints.h"

#include "content/ArcWriter.h"
#include "content/ConstraintWriter.h"
#include "content/SampleFigure.h"
#include "engine/core/KxStream.h"
#include "engine/model/constraint/rCnsIK.h"

namespace content {

std::vector<uint8_t> sampleFigureLookAt() {
    LatFile f;
    f.dir = 2;   // the face looks along +z
    f.up = 1;
    f.jointNo = 3;
    f.targetJointNo = 255;
    f.targetPos[1] = 140.0f;
    f.targetPos[2] = 200.0f;
    return writeLat(f);
}

std::vector<uint8_t> sampleFigureParent() {
    ParFile f;
    f.attr = 7;
    f.jointNo = 0;
    f.parentNo = kFigurePropParent;
    return writePar(f);
}

std::vector<uint8_t> sampleFigureSpineLimit() {
    LimFile f;
    f.jointNo = 1;
    f.order = 3;
    f.axis = 7;
    for (int k = 0; k < 3; ++k) f.rotMax[k] = 0.5235988f, f.rotMin[k] = -0.5235988f;
    return writeLim(f);
}

std::vector<uint8_t> sampleFigureLegIK() {
    rCnsIK r;
    r.mJointNum = 3;
    const float limits[3][2] = {{-60.0f, 60.0f}, {-150.0f, 150.0f}, {-90.0f, 90.0f}};
    for (int i = 0; i < 3; ++i) {
        r.mJoint[i].mJntNo = kFigureIKJoints[i];
        r.mJoint[i].mRotMin = limits[i][0];
        r.mJoint[i].mRotMax = limits[i][1];
    }
    r.mDir = 4;   // the bones hang along -y
    r.mUp = 2;
    r.mJointLimitEnable = true;
    r.mJointLimitMode = 1;
    r.mCollisionEnable = true;
    r.mHeelOffset = kFigureIKHeelOffset;
    r.mHeelHeight = 5.0f;
    r.mCheckGroundLengthUpper = 60.0f;
    r.mCheckGroundLengthLower = 30.0f;
    KxMemoryStream out;
    if (!r.save(&out)) return {};
    const uint8_t* p = static_cast<const uint8_t*>(out.getBuffer());
    return std::vector<uint8_t>(p, p + out.getSize());
}

bool addSampleFigureConstraints(ArcWriter& arc) {
    const std::vector<uint8_t> ik = sampleFigureLegIK();
    return !ik.empty() && arc.add(kSampleFigurePath, &rCnsLookAt::DTI, sampleFigureLookAt()) &&
           arc.add(kSampleFigurePath, &rCnsIK::DTI, ik) &&
           arc.add(kSampleFigurePath, &rCnsParent::DTI, sampleFigureParent()) &&
           arc.add(kSampleFigurePath, &rCnsRotateLimit::DTI, sampleFigureSpineLimit());
}

} // namespace content
