#include "content/SampleFigureChain.h"

#include "content/SampleFigure.h"
#include "engine/model/chain/rChain.h"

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

bool addSampleFigureChain(ArcWriter& arc) { return arc.add(kSampleFigurePath, &rChain::DTI, sampleFigureChain()); }

} // namespace content
