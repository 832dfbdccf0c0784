// The sample figure's tail as a chain: joints 50-54 in a row of linked
// springs hung from the first (fixed) joint, kept beside the figure's model
// under its path.
#pragma once
#include "content/ArcWriter.h"
#include "content/ChainWriter.h"

#include <cstdint>
#include <vector>

namespace content {

std::vector<ChnChain> sampleFigureChains();
std::vector<uint8_t> sampleFigureChain();
bool addSampleFigureChain(ArcWriter& arc);

} // namespace content
