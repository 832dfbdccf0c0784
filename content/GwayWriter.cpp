/*
 * Serialises a way graph whose slots can hold further graphs, followed by a tree of cells that
 * lists entries by index and key. The recursion in writeGraph does most of the work: a graph
 * writes its nodes, its own totals, its slots and then the summed totals of those slots. A helper
 * also builds a square grid with its one-cell tree, ready to be written.
 */
#include "content/GwayWriter.h"

#include "content/ByteWriter.h"

#include <cstring>

namespace content::gway {
namespace {

using bytes::put16;
using bytes::put32;

void putF(std::vector<uint8_t>& out, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    put32(out, u);
}

// Counts for one graph alone. What lies in its slots is left out, so a parent sums only its direct
// children and deeper levels are totalled by their own parents.
struct Totals {
    uint32_t nodes = 0, links = 0, attributes = 0, linkWords = 0;
};

Totals writeGraph(std::vector<uint8_t>& out, const Graph& g) {
    Totals t;
    t.nodes = uint32_t(g.nodes.size());
    put32(out, t.nodes);
    for (const Node& n : g.nodes) {
        put32(out, n.id);
        for (float c : n.pos) putF(out, c);
        putF(out, n.cost);
        put32(out, uint32_t(n.attributes.size()));
        for (uint32_t a : n.attributes) put32(out, a);
        put32(out, uint32_t(n.links.size()));
        for (const Link& l : n.links) {
            put16(out, l.index);
            putF(out, l.size);
            putF(out, l.height);
            put16(out, l.subIndex);
            // A link without attributes is written as having one attribute of value 0. linkWords
            // counts that word too, so the total matches what is in the stream.
            if (l.attributes.empty()) {
                out.push_back(1);
                put32(out, 0);
            } else {
                // The count is a single byte, so a link can carry at most 255 attributes.
                out.push_back(uint8_t(l.attributes.size()));
                for (uint32_t a : l.attributes) put32(out, a);
            }
            t.linkWords += l.attributes.empty() ? 1 : uint32_t(l.attributes.size());
        }
        out.push_back(n.type);
        for (float v : n.shape) putF(out, v);
        t.links += uint32_t(n.links.size());
        t.attributes += uint32_t(n.attributes.size());
    }
    put32(out, t.links);
    put32(out, t.attributes);
    put32(out, t.linkWords);
    put32(out, uint32_t(g.slots.size()));
    Totals sub;
    uint32_t present = 0;
    for (size_t i = 0; i < g.slots.size(); ++i) {
        // Flags may be fewer than slots; a slot without a flag counts as present. An absent slot
        // takes one zero byte and no graph.
        const bool here = i >= g.present.size() || g.present[i];
        out.push_back(here ? 1 : 0);
        if (!here) continue;
        const Totals s = writeGraph(out, g.slots[i]);
        ++present;
        sub.nodes += s.nodes;
        sub.links += s.links;
        sub.attributes += s.attributes;
        sub.linkWords += s.linkWords;
    }
    put32(out, present);
    put32(out, sub.nodes);
    put32(out, sub.links);
    put32(out, sub.attributes);
    put32(out, sub.linkWords);
    return t;
}

} // namespace

std::vector<uint8_t> write(const File& f) {
    std::vector<uint8_t> out;
    put32(out, 0x00594157);
    put32(out, 9);
    writeGraph(out, f.root);
    out.push_back(f.levels);
    for (float v : f.boxMax) putF(out, v);
    for (float v : f.boxMin) putF(out, v);
    uint32_t count = 0;
    // Each level has four times the cells of the one above: three levels give 1 + 4 + 16 = 21.
    for (uint32_t k = 0, level = 1; k < f.levels; ++k, level *= 4) count += level;
    for (uint32_t i = 0; i < count; ++i) {
        const std::vector<Entry> none;
        // The file needs a list for every cell, so cells beyond the end of tree are written as
        // empty ones.
        const std::vector<Entry>& es = i < f.tree.size() ? f.tree[i] : none;
        put32(out, uint32_t(es.size()));
        for (const Entry& e : es) {
            put32(out, e.index);
            put32(out, e.key);
        }
    }
    return out;
}

// Nodes are added row by row, which makes a node's id equal to its index, and links rely on that.
// In a grid of 3, node 4 links to 5, 3, 7 and 1. Link indexes have 16 bits, so n can be at most
// 256.
File grid(uint32_t n) {
    File f;
    f.levels = 1;
    f.boxMax[0] = f.boxMax[2] = float(n);
    f.tree.resize(1);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            Node node;
            node.id = y * n + x;
            node.pos[0] = float(x);
            node.pos[2] = float(y);
            node.cost = 1.0f;
            const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
            for (int k = 0; k < 4; ++k) {
                // Signed, so that a step off the left or top edge gives -1 and is skipped instead
                // of wrapping round.
                const int nx = int(x) + dx[k], ny = int(y) + dy[k];
                if (nx < 0 || ny < 0 || nx >= int(n) || ny >= int(n)) continue;
                Link l;
                l.index = uint16_t(uint32_t(ny) * n + uint32_t(nx));
                l.size = 1.0f;
                node.links.push_back(l);
            }
            f.root.nodes.push_back(node);
            f.tree[0].push_back({node.id, 0});   // no sub-graphs: low half 0 is the root
        }
    return f;
}

} // namespace content::gway
