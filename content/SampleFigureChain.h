// The sample figure's tail as a chain: joints 50-54 in a row of linked
// springs hung from the first (fixed) joint, kept beside the figure's model
// under its path, and the chain's own shapes: capsules along the figure's
// legs that the tail does not pass through.
#pragma once
#include "content/ArcWriter.h"
#include "content/ChainWriter.h"

#include <cstdint>
#include <vector>

namespace content {

std::vector<ChnChain> sampleFigureChains();
std::vector<uint8_t> sampleFigureChain();
// Thigh and shin capsules of both legs, each from its joint to the next.
std::vector<CclShape> sampleFigureChainShapes();
std::vector<uint8_t> sampleFigureChainCollision();
// The chain and its shapes.
bool addSampleFigureChain(ArcWriter& arc);

} // namespace content
