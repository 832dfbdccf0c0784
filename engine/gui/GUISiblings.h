#pragma once
// Sibling lists of the GUI trees (objects and instances): singly linked
// through mpNext, drawn in priority order.

namespace nGUI {

// A stable exchange sort: only a strictly smaller priority moves forward,
// so siblings of equal priority keep their file order.
template <class Node>
void sortSiblingsByPriority(Node** head) {
    bool moved = true;
    while (moved) {
        moved = false;
        Node** at = head;
        while (*at && (*at)->mpNext) {
            Node* a = *at;
            Node* b = a->mpNext;
            if (b->mPriority < a->mPriority) {
                a->mpNext = b->mpNext;
                b->mpNext = a;
                *at = b;
                moved = true;
            }
            at = &(*at)->mpNext;
        }
    }
}

} // namespace nGUI
