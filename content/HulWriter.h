// Writer of "hul" convex hulls, byte for byte as rConvexHull reads them:
// the hull of a few points found from every triple of them (a triple whose
// plane has every point on one side is a face), its vertices, the
// adjacency of its face edges, its box and a sphere around the box.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace content {

struct HulShape {
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::vector<uint32_t>> neighbours;   // per vertex, in the order written
    std::array<float, 3> boxMin{}, boxMax{};
    std::array<float, 4> sphere{};   // centre, radius
};

// Points that lie on no face (inside, or repeated) are left out. Empty for
// no points; one point is a hull without neighbours.
HulShape hullOf(const std::vector<std::array<float, 3>>& points);
// The row width is the largest neighbour count; version is the whole word.
std::vector<uint8_t> writeHul(const HulShape& hull, uint32_t version = 2);

} // namespace content
