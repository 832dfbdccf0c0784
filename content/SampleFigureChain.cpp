#include "content/SampleFigureChain.h"

#include "content/SampleFigure.h"
#include "engine/model/chain/rChain.h"
#include "engine/model/chain/rChainCollision.h"

namespace content {

std::vector<ChnChain> sampleFigureChains() {
    ChnChain tail;
    tail.kind = 1;
    constexpr uint16_t kFirst = 50, kLast = 54;
    for (uint16_t j = kFirst; j <= kLast; ++j) {
        ChnNode n;
        n.jointNo = j;
        n.flags = j == kFirst ? 1u : 0u;
        if (j > kFirst) n.links.push_back(uint8_t(j - 1));
        if (j < kLast) n.links.push_back(uint8_t(j + 1));
        n.stiffness = 4.0f;
        n.mass = 1.0f;
        n.damping = 0.08f;
        n.linkDamping = 0.05f;
        n.colRadius = 3.0f;
        tail.nodes.push_back(n);
    }
    return {tail};
}

std::vector<uint8_t> sampleFigureChain() { return writeChn(sampleFigureChains()); }

std::vector<CclShape> sampleFigureChainShapes() {
    std::vector<CclShape> out;
    // Thigh to knee and shin to ankle, on the thigh and shin joints of both sides.
    for (uint16_t joint : {uint16_t(10), uint16_t(11), uint16_t(20), uint16_t(21)}) {
        CclShape s;
        s.flags = 1;
        s.jointA = joint;
        s.kind = 1;
        s.pos1[1] = -45.0f;
        s.radius = joint % 10 == 0 ? 8.0f : 6.0f;
        out.push_back(s);
    }
    return out;
}

std::vector<uint8_t> sampleFigureChainCollision() { return writeCcl(sampleFigureChainShapes()); }

bool addSampleFigureChain(ArcWriter& arc) {
    return arc.add(kSampleFigurePath, &rChain::DTI, sampleFigureChain()) &&
           arc.add(kSampleFigurePath, &rChainCollision::DTI, sampleFigureChainCollision());
}

} // namespace content
