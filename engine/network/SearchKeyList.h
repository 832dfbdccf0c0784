// The keys a session offers itself with and the filters a search asks for,
// as raw records shared with the session service (they travel in its
// messages), with reflected views that only point at them.
#pragma once
#include "engine/core/KxDTI.h"

#include <cstddef>
#include <cstdint>

struct SearchKey {
    int32_t Type;     // carried along; filters never compare it
    uint32_t Value;
};
static_assert(sizeof(SearchKey) == 8 && offsetof(SearchKey, Type) == 0 && offsetof(SearchKey, Value) == 4);

struct SearchKeyList {
    static constexpr int32_t kKeys = 8;
    uint32_t Attribute;
    uint32_t GameType;
    uint32_t GameMode;
    int32_t Num;
    SearchKey Keys[kKeys];
};
static_assert(sizeof(SearchKeyList) == 80 && offsetof(SearchKeyList, Attribute) == 0 &&
              offsetof(SearchKeyList, GameType) == 4 && offsetof(SearchKeyList, GameMode) == 8 &&
              offsetof(SearchKeyList, Num) == 12 && offsetof(SearchKeyList, Keys) == 16);

struct SearchFilter {
    int32_t Target;     // the offered session's key compared, 0..7
    int32_t Operator;   // 1 =, 2 !=, 3 >, 4 >=, 5 <, 6 <=; any other passes
    SearchKey Key;      // the operand; only its Value counts
};
static_assert(sizeof(SearchFilter) == 16 && offsetof(SearchFilter, Target) == 0 &&
              offsetof(SearchFilter, Operator) == 4 && offsetof(SearchFilter, Key) == 8);

struct SearchFilterList {
    static constexpr int32_t kFilters = 8;
    uint32_t ProcIndex;
    uint32_t Attribute;
    int32_t NumUsers;
    int32_t Num;
    SearchFilter Filters[kFilters];
};
static_assert(sizeof(SearchFilterList) == 144 && offsetof(SearchFilterList, ProcIndex) == 0 &&
              offsetof(SearchFilterList, Attribute) == 4 && offsetof(SearchFilterList, NumUsers) == 8 &&
              offsetof(SearchFilterList, Num) == 12 && offsetof(SearchFilterList, Filters) == 16);

namespace nNetwork {

// A list with Num above 8 or a Target outside 0..7 is refused before a
// search starts: its filters have no meaning.
bool isFilterListUsable(const SearchFilterList* filters);
// The filter test of a search: every one of the Num filters passes (a list
// without filters passes all). An unusable list matches nothing.
bool matchesFilters(const SearchKeyList* keys, const SearchFilterList* filters);

class SearchKeyPtr : public KxObject {
    KX_DECLARE_CLASS(SearchKeyPtr, KxObject)
public:
    void createPropertyList(KxPropertyList* list) override;
    void bind(SearchKey* record) { mpRecord = record; }

    SearchKey* mpRecord = nullptr;
};

} // namespace nNetwork

class SearchKeyListPtr : public KxObject {
    KX_DECLARE_CLASS(SearchKeyListPtr, KxObject)
public:
    void createPropertyList(KxPropertyList* list) override;
    void bind(SearchKeyList* record);

    SearchKeyList* mpRecord = nullptr;
    nNetwork::SearchKeyPtr mList[SearchKeyList::kKeys];
};

class SearchFilterPtr : public KxObject {
    KX_DECLARE_CLASS(SearchFilterPtr, KxObject)
public:
    void createPropertyList(KxPropertyList* list) override;
    void bind(SearchFilter* record);

    SearchFilter* mpRecord = nullptr;
    nNetwork::SearchKeyPtr mKey;
};

class SearchFilterListPtr : public KxObject {
    KX_DECLARE_CLASS(SearchFilterListPtr, KxObject)
public:
    void createPropertyList(KxPropertyList* list) override;
    void bind(SearchFilterList* record);

    SearchFilterList* mpRecord = nullptr;
    SearchFilterPtr mList[SearchFilterList::kFilters];
};
