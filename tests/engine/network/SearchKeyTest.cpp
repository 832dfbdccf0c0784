// Search keys and filters: the filter test as a table, the lists refused
// before a search, and the views over the raw records.
#include "engine/core/KxPropertyList.h"
#include "engine/network/SearchKeyList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds key and filter records from short lists and puts them through isFilterListUsable and
// matchesFilters, first as a table of comparisons, then with lists that must be refused. The later
// tests turn to the views, which point into a raw record: unbound they list no properties, bound
// they read and write the record in place. A helper collects a view's property names in order, so
// that whole lists can be compared.
struct F {
    int32_t target, op;
    uint32_t value;
    int32_t type = 0;
};

// With num left at -100 the count is the number of filters given. Any other value is stored as it
// is, even a wrong one: one filter with num 9 gives Num 9.
SearchFilterList filters(std::vector<F> fs, int32_t num = -100) {
    SearchFilterList l;
    // Entries that are not filled in become target 0 with operator 0, which the filter test lets
    // pass.
    std::memset(&l, 0, sizeof l);
    for (size_t i = 0; i < fs.size() && i < 8; ++i)
        l.Filters[i] = {fs[i].target, fs[i].op, {fs[i].type, fs[i].value}};
    l.Num = num == -100 ? int32_t(fs.size()) : num;
    return l;
}

SearchKeyList keys(std::vector<uint32_t> values) {
    SearchKeyList k;
    std::memset(&k, 0, sizeof k);
    // The type is 100 plus the index, so it cannot be mistaken for the index: a filter with Target
    // 7 reads the eighth key, whose type is 107.
    for (size_t i = 0; i < values.size() && i < 8; ++i) k.Keys[i] = {int32_t(100 + i), values[i]};
    k.Num = int32_t(values.size());
    return k;
}

TEST(SearchFilters, TheFilterTestTable) {
    // Key 1 tells unsigned from signed comparison: 0xFFFFFFFF is greater than 1, but would be -1
    // and less than 1 if it were signed.
    const SearchKeyList k = keys({5, 0xFFFFFFFFu, 0, 7, 7, 1, 2, 3});
    // A filter reads as target, operator, value, with the key on the left: {2, 5, 1} asks whether
    // key 2, which is 0, is less than 1.
    struct Row {
        const char* what;
        SearchFilterList f;
        bool match;
    } rows[] = {
        {"no filters match everything", filters({}), true},
        {"a negative count matches everything", filters({{0, 1, 99}}, -3), true},
        {"1 equal", filters({{0, 1, 5}}), true},
        {"1 equal fails", filters({{0, 1, 6}}), false},
        {"2 not equal", filters({{0, 2, 6}}), true},
        {"2 not equal fails", filters({{0, 2, 5}}), false},
        {"3 greater, unsigned", filters({{1, 3, 1}}), true},
        {"3 greater fails on equal", filters({{3, 3, 7}}), false},
        {"4 at least", filters({{3, 4, 7}}), true},
        {"4 at least fails", filters({{2, 4, 1}}), false},
        {"5 less", filters({{2, 5, 1}}), true},
        {"5 less fails, unsigned", filters({{1, 5, 1}}), false},
        {"6 at most", filters({{4, 6, 7}}), true},
        {"6 at most fails", filters({{4, 6, 6}}), false},
        {"7 passes", filters({{0, 7, 0}}), true},
        {"0 passes", filters({{0, 0, 0}}), true},
        {"an unknown code passes, the next filter still counts", filters({{0, 7, 0}, {0, 1, 4}}), false},
        {"all must pass", filters({{0, 1, 5}, {3, 1, 7}, {7, 6, 3}}), true},
        {"the first failure ends it", filters({{0, 1, 5}, {3, 2, 7}, {7, 6, 3}}), false},
        {"the operand's type plays no part", filters({{0, 1, 5, 12345}}), true},
        {"only Num filters count", filters({{0, 1, 5}, {0, 1, 6}}, 1), true},
        {"the last of eight keys", filters({{7, 1, 3}}), true},
    };
    for (const Row& r : rows) {
        // A list that does not match is still usable; the two answers are independent for valid
        // lists.
        EXPECT_TRUE(nNetwork::isFilterListUsable(&r.f)) << r.what;
        EXPECT_EQ(nNetwork::matchesFilters(&k, &r.f), r.match) << r.what;
    }
}

TEST(SearchFilters, ListsWithoutMeaningAreRefused) {
    const SearchKeyList k = keys({5});
    // Operator 7 passes whatever the key holds, so in the first two rows only the count or the
    // target can be the reason for the refusal.
    struct Row {
        const char* what;
        SearchFilterList f;
    } rows[] = {
        {"Num above 8", filters({{0, 7, 0}}, 9)},
        {"Target 8", filters({{8, 7, 0}})},
        {"Target -1", filters({{-1, 1, 5}})},
        {"a bad target after a good one", filters({{0, 1, 5}, {0x7FFFFFFF, 1, 5}})},
    };
    for (const Row& r : rows) {
        EXPECT_FALSE(nNetwork::isFilterListUsable(&r.f)) << r.what;
        // The match makes the same refusal itself and does not rely on the caller having asked
        // isFilterListUsable first.
        EXPECT_FALSE(nNetwork::matchesFilters(&k, &r.f)) << r.what;
    }
    EXPECT_FALSE(nNetwork::isFilterListUsable(nullptr));
    const SearchFilterList none = filters({});
    // An empty filter list matches any keys, so this false comes from the missing key list alone.
    EXPECT_FALSE(nNetwork::matchesFilters(nullptr, &none));
    // A target outside Num's filters is not looked at.
    SearchFilterList f = filters({{0, 1, 5}, {99, 1, 5}}, 1);
    EXPECT_TRUE(nNetwork::isFilterListUsable(&f));
}

// Follows mpNewer from the first node, which gives the names in the order they were added.
std::vector<std::string> names(KxObject& o) {
    KxPropertyList list;
    o.createPropertyList(&list);
    std::vector<std::string> v;
    for (KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer) v.push_back(n->mName);
    return v;
}

TEST(SearchViews, UnboundViewsListNothingAndBoundOnesWriteThrough) {
    SearchKeyListPtr kv;
    SearchFilterListPtr fv;
    SearchFilterPtr one;
    nNetwork::SearchKeyPtr key;
    EXPECT_TRUE(names(kv).empty());
    EXPECT_TRUE(names(fv).empty());
    EXPECT_TRUE(names(one).empty());
    EXPECT_TRUE(names(key).empty());

    SearchKeyList k = keys({1, 2, 3});
    kv.bind(&k);
    EXPECT_EQ(names(kv), (std::vector<std::string>{"Trace", "Attribute", "GameMode", "GameType", "Num", "mList"}));
    KxPropertyList list;
    kv.createPropertyList(&list);
    list.findByName("GameMode")->setU32(0x55);
    EXPECT_EQ(k.GameMode, 0x55u);
    EXPECT_EQ(list.findByName("Trace")->mFlags & 0x7F, 0x0A);
    list.findByName("Trace")->fireEvent();   // does nothing
    KxPropertyNode* ml = list.findByName("mList");
    EXPECT_EQ(ml->getCount(), 8u);
    // mIndex chooses the element that getObject returns, so it has to be set before the call.
    ml->mIndex = 2;
    auto* entry = static_cast<nNetwork::SearchKeyPtr*>(ml->getObject());
    ASSERT_EQ(entry, &kv.mList[2]);
    // The keys start 16 bytes into the record and take 8 bytes each, so entry 2 lies at 32.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(entry->mpRecord) - reinterpret_cast<uint8_t*>(&k), 16 + 8 * 2);
    EXPECT_EQ(names(*entry), (std::vector<std::string>{"Type", "Value"}));

    // Entry 3 of a filter list view shows the bytes at 64..79.
    SearchFilterList f = filters({{0, 1, 5}, {1, 2, 6}, {2, 3, 7}, {6, 5, 0xABCD, -4}});
    fv.bind(&f);
    EXPECT_EQ(names(fv), (std::vector<std::string>{"Trace", "Attribute", "ProcIndex", "NumUsers", "Num", "mList"}));
    SearchFilterPtr& e3 = fv.mList[3];
    // Filters start at 16 and take 16 bytes each: 16 + 3 * 16 = 64. Target and operator fill the
    // first 8 bytes, which puts the key at 72.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(e3.mpRecord) - reinterpret_cast<uint8_t*>(&f), 64);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(e3.mKey.mpRecord) - reinterpret_cast<uint8_t*>(&f), 72);
    EXPECT_EQ(names(e3), (std::vector<std::string>{"Type", "Value", "Operator", "Target"}));
    KxPropertyList l3;
    e3.createPropertyList(&l3);
    // The accessor is unsigned, so the negative type comes back as its bit pattern and is cast to
    // -4 again.
    EXPECT_EQ(int32_t(l3.findByName("Type")->getU32()), -4);
    EXPECT_EQ(l3.findByName("Value")->getU32(), 0xABCDu);
    EXPECT_EQ(l3.findByName("Operator")->getU32(), 5u);
    EXPECT_EQ(l3.findByName("Target")->getU32(), 6u);
    l3.findByName("Target")->setU32(1);   // straight into the record, unchecked
    EXPECT_EQ(f.Filters[3].Target, 1);
    // Unbinding the list also unbinds its entries; otherwise entry 3 would still point into the
    // old record.
    fv.bind(nullptr);
    EXPECT_TRUE(names(fv).empty());
    EXPECT_EQ(fv.mList[3].mpRecord, nullptr);
}

TEST(SearchViews, TypeRecordsAreHiddenAndCreateUnboundViews) {
    KxDTI* records[] = {&nNetwork::SearchKeyPtr::DTI, &SearchKeyListPtr::DTI, &SearchFilterPtr::DTI,
                        &SearchFilterListPtr::DTI};
    const char* expected[] = {"nNetwork::SearchKeyPtr", "SearchKeyListPtr", "SearchFilterPtr", "SearchFilterListPtr"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(records[i]->getName(), expected[i]);
        EXPECT_EQ(records[i]->getParent(), &KxObject::DTI);
        EXPECT_EQ(records[i]->getFlags(), 2u);
        // Hidden records can still be found by name from the root.
        EXPECT_EQ(KxDTI::findByName(expected[i], KxDTI::root()), records[i]);
        // newInstance gives a new object that the caller has to delete.
        KxObject* o = records[i]->newInstance();
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->getDTI(), records[i]);
        EXPECT_TRUE(names(*o).empty());
        delete o;
    }
}

} // namespace
