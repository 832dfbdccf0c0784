// Shared by the chain tests: models written with the model writer, chain
// files with the chain writer, each loaded through its resource; the
// skeleton's world matrices placed by hand, frame by frame.
#pragma once
#include "content/ChainWriter.h"
#include "content/ModWriter.h"
#include "engine/model/chain/rChain.h"
#include "engine/model/chain/rChainCollision.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"
#include "engine/physics/chain/uChain.h"
#include "engine/render/sRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace chaintest {

struct JointDef {
    uint8_t number, parent;   // parent: an index, 0xFF for the root
    float off[3];             // rest offset from the parent
};

// Joint world matrices of a rigid skeleton: each joint's rest offset in its
// parent's axes, from a root world matrix; with scale s every axis row of
// every joint has length s (the roots are scaled, the rest inherit it).
inline std::vector<matrix44> rigidPose(const std::vector<JointDef>& joints, const matrix44& root, float s = 1.0f) {
    std::vector<matrix44> w(joints.size());
    for (size_t i = 0; i < joints.size(); ++i) {
        const JointDef& j = joints[i];
        matrix44 local = kIdentityMatrix;
        if (j.parent == 0xFF)
            for (int r = 0; r < 3; ++r) local.m[r][r] = s;
        for (int c = 0; c < 3; ++c) local.m[3][c] = j.off[c];
        w[i] = local * (j.parent == 0xFF ? root : w[j.parent]);
    }
    return w;
}

inline matrix44 at(float x, float y, float z) {
    matrix44 m = kIdentityMatrix;
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

// A model unit of the skeleton, loaded through the model resource.
struct Figure {
    std::unique_ptr<uModel> unit{new uModel};
    std::vector<JointDef> joints;

    explicit Figure(std::vector<JointDef> defs) : joints(std::move(defs)) {
        content::ModModel m;
        for (const JointDef& j : joints) {
            content::ModJoint mj;
            mj.number = j.number;
            mj.parent = j.parent;
            for (int c = 0; c < 3; ++c) mj.offset[c] = mj.rest[12 + c] = j.off[c];
            m.joints.push_back(mj);
        }
        const std::vector<uint8_t> file = content::writeMod(m);
        auto* res = new rModel;
        EXPECT_TRUE(res->loadImage(file.data(), uint32_t(file.size())));
        if (!IRender()) res->setBuffers(nullptr, nullptr);
        unit->setModel(res);
        res->release();
        unit->updateWorldMatrix();   // the first joint pass marks the model usable
        EXPECT_TRUE(unit->mModelStatus & 1);
        place(kIdentityMatrix);
    }
    ~Figure() { unit->setModel(nullptr); }

    // The unit's placement and every joint's world matrix.
    void place(const matrix44& root, float scale = 1.0f) {
        setPlacement(root);
        setJoints(rigidPose(joints, root, scale));
    }
    void setPlacement(const matrix44& root) {
        unit->mWorldMatrix = root;
        unit->mQuat = quaternionFromRotation(root);
    }
    void setJoints(const std::vector<matrix44>& w) {
        for (size_t i = 0; i < w.size() && i < unit->mJointNum; ++i) unit->mJoint[i].WorldMat = w[i];
    }
    const matrix44& world(uint32_t number) const { return unit->getJointByNo(number)->WorldMat; }
};

inline rChain* loadChain(const std::vector<content::ChnChain>& chains) {
    const std::vector<uint8_t> file = content::writeChn(chains);
    auto* r = new rChain;
    EXPECT_TRUE(r->loadImage(file.data(), uint32_t(file.size())));
    return r;
}

inline rChainCollision* loadCollision(const std::vector<content::CclShape>& shapes) {
    const std::vector<uint8_t> file = content::writeCcl(shapes);
    auto* r = new rChainCollision;
    EXPECT_TRUE(r->loadImage(file.data(), uint32_t(file.size())));
    return r;
}

// A node of a linked chain with the given links.
inline content::ChnNode node(uint16_t joint, std::vector<uint8_t> links, bool fixed = false) {
    content::ChnNode n;
    n.jointNo = joint;
    n.links = std::move(links);
    n.flags = fixed ? 1u : 0u;
    return n;
}

// A unit bound to a figure and a chain (its reference handed over).
inline std::unique_ptr<uChain> bind(Figure& f, rChain* chain) {
    std::unique_ptr<uChain> u(new uChain);
    u->mpTargetModel = f.unit.get();
    u->setChain(chain);
    if (chain) chain->release();
    return u;
}

inline vector3 nodePos(const uChain& u, uint32_t chain, uint32_t k) { return u.getNodes(chain)[k].mPos; }

// The test figure: a root, a head, a tail of five and two hair strands of
// two whose tips sit at one depth.
inline std::vector<JointDef> tailAndHair() {
    return {{0, 0xFF, {0, 0, 0}},   {1, 0, {0, 2, 0}},     {10, 0, {0, 0, -1}}, {11, 2, {0, 0, -1}},
            {12, 3, {0, 0, -1}},    {13, 4, {0, 0, -1}},   {14, 5, {0, 0, -1}}, {20, 1, {0.5f, 0, 0}},
            {21, 7, {0, -1, 0}},    {30, 1, {-0.5f, 0, 0}}, {31, 9, {0, -1, 0}}};
}

// The tail as a linked chain, its first node fixed.
inline content::ChnChain tailChain() {
    content::ChnChain c;
    c.kind = 1;
    for (uint16_t j = 10; j <= 14; ++j) {
        std::vector<uint8_t> links;
        if (j > 10) links.push_back(uint8_t(j - 1));
        if (j < 14) links.push_back(uint8_t(j + 1));
        c.nodes.push_back(node(j, links, j == 10));
    }
    return c;
}

inline bool finite(const vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace chaintest
