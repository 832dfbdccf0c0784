// The link set-up of a restart, shared by every owner of chain nodes: each
// node at its joint's world position, its links found, sorted by joint depth
// and measured in the pose the model stands in.
#include "engine/model/uModel.h"
#include "engine/physics/chain/ChainKernels.h"
#include "engine/physics/chain/ChainMath.h"

#include <cstring>

namespace nChain {

void buildDepthTable(const uModel& m, uint8_t (&depth)[256]) {
    std::memset(depth, 0, sizeof depth);
    for (uint32_t j = 0; j < m.mJointNum; ++j) {
        uint32_t count = 0, at = m.mJoint[j].mParent;
        // A parent index past the array ends the walk; so does a cycle.
        while (at != uModel::Joint::kNone && at < m.mJointNum && count < m.mJointNum) {
            ++count;
            at = m.mJoint[at].mParent;
        }
        depth[m.mJoint[j].mNo] = uint8_t(depth[m.mJoint[j].mNo] + count);
    }
}

bool setupChainNodes(const uModel& model, const uint8_t* jointTable, uint32_t jointNum, const ChainNodeInfo* infos,
                     ChainNode* nodes, uint32_t N, const uint8_t* depth) {
    // A node whose joint the model lacks: the chain drives nothing.
    for (uint32_t i = 0; i < N; ++i) {
        const uModel::Joint* j = model.getJointByNo(infos[i].mJointNo & 0xFF);
        const uint8_t e = jointTable[infos[i].mJointNo & 0xFF];
        if (!j || e == 0xFF || e >= jointNum) return false;
    }
    for (uint32_t i = 0; i < N; ++i) {
        const ChainNodeInfo& I = infos[i];
        ChainNode& S = nodes[i];
        const matrix44& J = model.getJointByNo(I.mJointNo & 0xFF)->WorldMat;
        S.mMatrix = kIdentityMatrix;
        S.mPos = S.mPrevPos = translation(J);
        S.mForce = S.mVelocity = make(0, 0, 0);
        S.mJointNo = I.mJointNo;
        S.mEndType = END_MIDDLE;
        // Every slot a link without a node until found: the node itself, kind 0.
        for (uint32_t k = 0; k < kMaxLinks; ++k) {
            S.mLinkNode[k] = int32_t(i);
            S.mLinkKind[k] = LINK_NONE;
            S.mLinkLength[k] = S.mLinkBendLength[k] = 0.0f;
            S.mLinkDir[k] = make(0, 0, 0);
        }
        const uint32_t n = I.mLinkNum < kMaxLinks ? I.mLinkNum : kMaxLinks;
        uint8_t L[kMaxLinks];
        for (uint32_t k = 0; k < n; ++k) L[k] = I.mLinkJointNo[k];
        if (n == 0) {
            S.mEndType = END_ROOT;
            continue;
        }
        for (uint32_t pass = 0; pass + 1 < n; ++pass)
            for (uint32_t k = 0; k + 1 < n - pass; ++k)
                if (depth[L[k]] > depth[L[k + 1]]) {
                    const uint8_t t = L[k];
                    L[k] = L[k + 1];
                    L[k + 1] = t;
                }
        const uint32_t d = depth[I.mJointNo & 0xFF];
        if (depth[L[n - 1]] <= d) S.mEndType = END_TIP;
        else if (depth[L[0]] > d) S.mEndType = END_ROOT;
        for (uint32_t k = 0; k < n; ++k) {
            int32_t m = -1;
            for (uint32_t o = 0; o < N && m < 0; ++o)
                if (o != i && infos[o].mJointNo == L[k]) m = int32_t(o);
            const uModel::Joint* j2 = model.getJointByNo(L[k]);
            if (m < 0 || !j2) continue;
            const matrix44& J2 = j2->WorldMat;
            const vector3 r = sub(translation(J2), translation(J));
            S.mLinkNode[k] = m;
            S.mLinkLength[k] = length(r);
            S.mLinkBendLength[k] =
                length(make(r.x / divisorRow(J2, 0), r.y / divisorRow(J2, 1), r.z / divisorRow(J2, 2)));
            vector3 dir;
            // A link of rest length 0 (or a joint scaled to nothing) hangs straight down.
            if (!normalise(make(dot(row(J, 0), r), dot(row(J, 1), r), dot(row(J, 2), r)), dir)) dir = make(0, -1, 0);
            S.mLinkDir[k] = dir;
            S.mLinkKind[k] = d > depth[L[k]] ? LINK_PARENT : d == depth[L[k]] ? LINK_SIDE : LINK_CHILD;
        }
    }
    return true;
}

} // namespace nChain
