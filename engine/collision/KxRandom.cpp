// The random unit vector and the shared generator.
#include "engine/collision/KxRandom.h"

#include <cmath>

// Defines the shared generator and draws evenly spread directions from a uniform height and a
// uniform angle around the Y axis.
constinit KxRandom gRandom;

vector3& KxRandom::nextUnitVector(vector3& out) {
    const long double e = next();
    const float u = static_cast<float>(2.0L * (e * 0x1p-32L) - 1.0L);
    const long double f = next();
    const float a = static_cast<float>((f * 0x1p-32L) * static_cast<long double>(6.2831855f));
    // Radius of the unit sphere's circle at height u, which gives the vector length one.
    const float r = std::sqrt(1.0f - u * u);
    out.x = static_cast<float>(std::cos(static_cast<double>(a))) * r;
    out.y = u;
    out.z = static_cast<float>(std::sin(static_cast<double>(a))) * r;
    return out;
}
