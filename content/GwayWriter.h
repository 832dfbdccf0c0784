// Writer of the way-point graph file ("gway"), byte for byte as the
// resource reads it: magic and version, the root node graph with its
// totals and sub-graph slots, the quadtree's levels and box, and each tree
// node's entries.
#pragma once
#include <cstdint>
#include <vector>

namespace content::gway {

struct Link {
    uint16_t index = 0;
    float size = 0, height = 0;
    uint16_t subIndex = 0;
    std::vector<uint32_t> attributes;   // written as one word of 0 when empty
};

struct Node {
    uint32_t id = 0;
    float pos[3] = {};
    float cost = 0;
    std::vector<uint32_t> attributes;
    std::vector<Link> links;
    uint8_t type = 0;           // 1 sphere (4 floats), 2 oriented box (20 floats)
    std::vector<float> shape;   // written as given
};

struct Graph {
    std::vector<Node> nodes;
    std::vector<Graph> slots;
    std::vector<bool> present;   // per slot; missing entries are present
};

struct Entry {
    uint32_t index = 0, key = 0;
};

struct File {
    Graph root;
    uint8_t levels = 0;
    float boxMin[3] = {}, boxMax[3] = {};
    std::vector<std::vector<Entry>> tree;   // per tree node; missing ones are empty
};

std::vector<uint8_t> write(const File& file);

// A square grid of n x n way points, spacing 1, each linked to its four
// neighbours; a one-level quadtree listing every point.
File grid(uint32_t n);

} // namespace content::gway
