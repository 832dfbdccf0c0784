/*
 * Tests search filters against a session's keys and exposes the raw key and filter records as
 * editable properties. matchesFilters runs isFilterListUsable first, so the comparison loop can
 * index Keys by Target without checks of its own. The view classes hold only pointers: bind on an
 * outer view hands each inner view the address of its part of the record, and createPropertyList
 * adds nothing while no record is bound.
 */
#include "engine/network/SearchKeyList.h"

#include "engine/core/KxPropertyList.h"

KX_IMPLEMENT_CLASS_FLAGS(nNetwork::SearchKeyPtr, KxObject, "nNetwork::SearchKeyPtr", KxDTI::FLAG_HIDDEN)
KX_IMPLEMENT_CLASS_FLAGS(SearchKeyListPtr, KxObject, "SearchKeyListPtr", KxDTI::FLAG_HIDDEN)
KX_IMPLEMENT_CLASS_FLAGS(SearchFilterPtr, KxObject, "SearchFilterPtr", KxDTI::FLAG_HIDDEN)
KX_IMPLEMENT_CLASS_FLAGS(SearchFilterListPtr, KxObject, "SearchFilterListPtr", KxDTI::FLAG_HIDDEN)

namespace {

void searchTraceNothing(void*) {}

constexpr uint16_t kSearchTraceFlags = 0x0A;

} // namespace

namespace nNetwork {

// Num is checked before the loop because it bounds the reads of Filters. A Num of 0 or below skips
// the loop and counts as a usable list without filters.
bool isFilterListUsable(const SearchFilterList* filters) {
    if (!filters || filters->Num > SearchFilterList::kFilters) return false;
    for (int32_t i = 0; i < filters->Num; ++i) {
        const int32_t t = filters->Filters[i].Target;
        if (t < 0 || t >= SearchKeyList::kKeys) return false;
    }
    return true;
}

bool matchesFilters(const SearchKeyList* keys, const SearchFilterList* filters) {
    if (!keys || !isFilterListUsable(filters)) return false;
    for (int32_t i = 0; i < filters->Num; ++i) {
        const SearchFilter& f = filters->Filters[i];
        // The key's own Num is not consulted, so Target may pick any of the eight entries. Values
        // compare as unsigned: Target 2, Operator 4 and operand 10 pass when Keys[2].Value is 12
        // and fail when it is 9.
        const uint32_t s = keys->Keys[f.Target].Value;
        const uint32_t v = f.Key.Value;
        bool pass;
        switch (f.Operator) {
        case 1: pass = s == v; break;
        case 2: pass = s != v; break;
        case 3: pass = s > v; break;
        case 4: pass = s >= v; break;
        case 5: pass = s < v; break;
        case 6: pass = s <= v; break;
        default: pass = true; break;
        }
        if (!pass) return false;
    }
    return true;
}

void SearchKeyPtr::createPropertyList(KxPropertyList* list) {
    if (!mpRecord) return;
    list->addField(this, PT_S32, "Type", &mpRecord->Type);
    list->addField(this, PT_U32, "Value", &mpRecord->Value);
}

} // namespace nNetwork

// All eight entries are bound whatever Num says, so a later change of Num needs no new bind. A
// null record unbinds them too.
void SearchKeyListPtr::bind(SearchKeyList* record) {
    mpRecord = record;
    for (int32_t i = 0; i < SearchKeyList::kKeys; ++i) mList[i].bind(record ? &record->Keys[i] : nullptr);
}

void SearchKeyListPtr::createPropertyList(KxPropertyList* list) {
    if (!mpRecord) return;
    list->addAccessor(this, PT_EVENT, "Trace", &searchTraceNothing, nullptr, kSearchTraceFlags);
    list->addField(this, PT_U32, "Attribute", &mpRecord->Attribute);
    list->addField(this, PT_U32, "GameMode", &mpRecord->GameMode);
    list->addField(this, PT_U32, "GameType", &mpRecord->GameType);
    list->addField(this, PT_S32, "Num", &mpRecord->Num);
    KxPropertyList::withPointee(list->addField(this, PT_CLASS, "mList", &mList[0], PF_ARRAY, SearchKeyList::kKeys),
                                &nNetwork::SearchKeyPtr::DTI);
}

void SearchFilterPtr::bind(SearchFilter* record) {
    mpRecord = record;
    mKey.bind(record ? &record->Key : nullptr);
}

void SearchFilterPtr::createPropertyList(KxPropertyList* list) {
    if (!mpRecord) return;
    // Adds the operand's Type and Value directly to the filter's own list, with mKey as their
    // owner, instead of nesting an object.
    mKey.createPropertyList(list);
    list->addField(this, PT_S32, "Operator", &mpRecord->Operator);
    list->addField(this, PT_S32, "Target", &mpRecord->Target);
}

void SearchFilterListPtr::bind(SearchFilterList* record) {
    mpRecord = record;
    for (int32_t i = 0; i < SearchFilterList::kFilters; ++i) mList[i].bind(record ? &record->Filters[i] : nullptr);
}

void SearchFilterListPtr::createPropertyList(KxPropertyList* list) {
    if (!mpRecord) return;
    list->addAccessor(this, PT_EVENT, "Trace", &searchTraceNothing, nullptr, kSearchTraceFlags);
    list->addField(this, PT_U32, "Attribute", &mpRecord->Attribute);
    list->addField(this, PT_U32, "ProcIndex", &mpRecord->ProcIndex);
    list->addField(this, PT_S32, "NumUsers", &mpRecord->NumUsers);
    list->addField(this, PT_S32, "Num", &mpRecord->Num);
    KxPropertyList::withPointee(
        list->addField(this, PT_CLASS, "mList", &mList[0], PF_ARRAY, SearchFilterList::kFilters), &SearchFilterPtr::DTI);
}
