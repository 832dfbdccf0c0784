// The collision system's query parameter record, as the effect and model
// code copy it: the group, type and attribute masks every static-world
// query filters by, and the default instance the system keeps.
#pragma once
#include <cstdint>

class sCollision {
public:
    struct ScrColParam {
        uint32_t mGroupMask;       // "CollisionCheckGroupBit"
        uint32_t mTypeMask;        // "CollisionType"
        uint32_t mAttributeMask;   // "CollisionFilter"

        constexpr ScrColParam(uint32_t typeMask = 0x7FFFFFFFu, uint32_t attributeMask = 0x3FFFFFFFu,
                              uint32_t groupMask = 0xFFFFFFFFu)
            : mGroupMask(groupMask), mTypeMask(typeMask), mAttributeMask(attributeMask) {}
        void assign(const ScrColParam& other) {
            mGroupMask = other.mGroupMask;
            mTypeMask = other.mTypeMask;
            mAttributeMask = other.mAttributeMask;
        }
    };

    // The record every query starts from unless its caller builds its own.
    static const ScrColParam& getDefaultParam() {
        static constexpr ScrColParam kDefault{};
        return kDefault;
    }
};
