// A sub-area that runs only the base's phases and ends its main phase at
// once: the least form of the station games that have not come yet. Each
// has a factory for a fresh game and one for a stored block (read
// nothing), and saves nothing.
#pragma once
#include "game/shell/cQdUnitSubAreaBase.h"

#define QD_PLAIN_SUBAREA(Class)                                                                 \
    class Class : public cQdUnitSubAreaBase {                                                   \
        KX_DECLARE_CLASS(Class, cQdUnitSubAreaBase)                                             \
    public:                                                                                     \
        Class() = default;                                                                      \
        explicit Class(int32_t station) : cQdUnitSubAreaBase(station) {}                        \
        static Class* create(int32_t station) { return new Class(station); }                    \
        static Class* restore(const uint8_t*, int32_t station) { return new Class(station); }   \
        void saveState(uint8_t*) override {}                                                    \
    };
