/*
 * Publishes the attribute words of one shape and the filter words of a set as property nodes. Each
 * attribute word appears first in a plain list and again on a page of its own under a hex and a
 * bit label; all these nodes address the same member, so a write through one shows in the others.
 * The numbered labels come from one table that outlives the lists.
 */
#include "engine/collision/cScrGeometryParam.h"

#include "engine/core/KxPropertyList.h"

#include <cstdio>

namespace nCollision {
KX_IMPLEMENT_CLASS_FLAGS(cScrGeometryParam, KxObject, "nCollision::cScrGeometryParam", 0)
KX_IMPLEMENT_CLASS_FLAGS(cScrGeometryGroupParam, KxObject, "nCollision::cScrGeometryGroupParam", 0)

namespace {
// The page names live as long as the program: the list keeps pointers.
struct UserNames {
    // In UTF-8 the longest label, a page name, takes 25 bytes and its terminator, so 40 is enough;
    // snprintf would cut a longer one.
    char page[4][40], group[4][40], hex[4][40], bit[4][40];
    UserNames() {
        for (int i = 0; i < 4; ++i) {
            std::snprintf(page[i], sizeof page[i], "ユーザ属性%dページ", i);
            std::snprintf(group[i], sizeof group[i], "ユーザ属性%d", i);
            std::snprintf(hex[i], sizeof hex[i], "ユーザ属性%d(HEX8)", i);
            std::snprintf(bit[i], sizeof bit[i], "ユーザ属性%d(Bit)", i);
        }
    }
};
const UserNames& userNames() {
    static const UserNames n;
    return n;
}
} // namespace

void cScrGeometryParam::createPropertyList(KxPropertyList* list) {
    const UserNames& n = userNames();
    list->addMarker(PT_PAGEBEGIN, "AddonListUI", 2);
    list->addField(this, PT_U32, "属性       ", &mAttribute);
    for (int i = 0; i < 4; ++i) list->addField(this, PT_U32, n.group[i], &mUserAttribute[i]);
    list->addMarker(PT_PAGEEND, "", 2);
    // No flag-name table exists here, so the flag lists are left out.
    list->addMarker(PT_PAGEBEGIN, "属性ページ", 6);
    list->addMarker(PT_GROUP, "属性グループ", 6);
    list->addField(this, PT_U32, "属性(HEX8)", &mAttribute, 2);
    list->addField(this, PT_U32, "属性(Bit)", &mAttribute, 2);
    list->addMarker(PT_GROUPEND, "", 2);
    list->addMarker(PT_PAGEEND, "", 2);
    // Each pass closes the group and then the page it opened, so the markers nest and the four
    // pages stay separate.
    for (int i = 0; i < 4; ++i) {
        list->addMarker(PT_PAGEBEGIN, n.page[i], 6);
        list->addMarker(PT_GROUP, n.group[i], 6);
        list->addField(this, PT_U32, n.hex[i], &mUserAttribute[i], 2);
        list->addField(this, PT_U32, n.bit[i], &mUserAttribute[i], 2);
        list->addMarker(PT_GROUPEND, "", 2);
        list->addMarker(PT_PAGEEND, "", 2);
    }
}

void cScrGeometryGroupParam::createPropertyList(KxPropertyList* list) {
    // The nodes address the words inside mFilter, so a write changes the filter with no further
    // step.
    list->addField(this, PT_U32, "属性", &mFilter.mType);
    list->addField(this, PT_U32, "グループ", &mFilter.mGroup);
}

} // namespace nCollision
