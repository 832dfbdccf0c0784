// A model unit built in code for the joint tests: joints with given
// numbers, parents and offsets, identity rest rotations, no file.
#pragma once
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"

#include <cstring>
#include <new>
#include <vector>

namespace modelrig {

// A model in code: joint i has the given number (i by default), parent,
// offset and an identity rest rotation.
struct Rig {
    struct JointDef {
        uint8_t parent;
        vector3 offset;
        uint8_t no;
    };
    explicit Rig(const std::vector<JointDef>& defs) {
        rModel* m = makeModel(defs);
        u.setModel(m);
        m->release();
        u.mFootAdjust = false;
    }
    // The model resource of those joints (one reference, the caller's).
    static rModel* makeModel(const std::vector<JointDef>& defs) {
        rModel* m = new rModel;
        const uint32_t n = uint32_t(defs.size());
        m->mJointNum = n;
        m->mpJoints = new (std::nothrow) ModelJointRecord[n];
        m->mpRestMatrices = new (std::nothrow) matrix44[n];
        m->mpInvBindMatrices = new (std::nothrow) matrix44[n];
        std::memset(m->mJointNoTable, 0xFF, sizeof m->mJointNoTable);
        for (uint32_t i = 0; i < n; ++i) {
            ModelJointRecord& r = m->mpJoints[i];
            r = {};
            r.mNo = defs[i].no;
            r.mParent = defs[i].parent;
            r.mSymmetry = 0xFF;
            r.mRadius = 0.5f;
            r.mLength = 1.0f;
            r.mOffset[0] = defs[i].offset.x, r.mOffset[1] = defs[i].offset.y, r.mOffset[2] = defs[i].offset.z;
            m->mpRestMatrices[i] = kIdentityMatrix;
            m->mpRestMatrices[i].m[3][0] = defs[i].offset.x;
            m->mpRestMatrices[i].m[3][1] = defs[i].offset.y;
            m->mpRestMatrices[i].m[3][2] = defs[i].offset.z;
            m->mpInvBindMatrices[i] = kIdentityMatrix;
            m->mJointNoTable[defs[i].no] = uint8_t(i);
        }
        return m;
    }
    ~Rig() { u.setModel(nullptr); }
    uModel::Joint& j(uint32_t i) { return u.mJoint[i]; }
    // World matrix of joint i from the local values and W (no scale).
    matrix44 world(uint32_t i, const matrix44& W) {
        matrix44 m = j(i).getLocalMatrix();
        for (uint32_t p = j(i).mParent; p != 0xFF; p = j(p).mParent) m = m * j(p).getLocalMatrix();
        return m * W;
    }
    vector3 pos(uint32_t i, const matrix44& W) {
        const matrix44 m = world(i, W);
        return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
    }
    uModel u;
};

} // namespace modelrig
