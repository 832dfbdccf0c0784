// The draw context: the object a frame's drawing records its command items
// into, and the per-thread contexts that parallel unit drawing splits it
// into and merges back.
#pragma once
#include "engine/core/KxDTI.h"

#include <cstdint>

class cDraw : public KxObject {
    KX_DECLARE_CLASS(cDraw, KxObject)
public:
    static constexpr uint32_t kMaxThreads = 16;

    // Word 0: pass in bits 27-31, sort key in bits 0-26; then the command.
    struct CommandItem {
        uint32_t mSortWord;
        const void* mpCommand;
    };

    cDraw() = default;
    ~cDraw() override = default;

    // Clears the item fields and the thread number.
    void reset();
    // The first half of count items becomes the item array, the second half
    // the scratch array; the state words start over.
    void begin(CommandItem* items, uint32_t count);
    // Appends an item for a recorded command with the current pass and key;
    // false when the item limit is reached.
    bool addItem(const void* command);

    // Each of count sub-contexts is reset and gets an equal share of this
    // context's free item space (from the scratch array), its index and a
    // copy of the state words.
    void splitForThreads(cDraw* subContexts, uint32_t count);
    // Appends the items of each sub-context, in sub-context order.
    void mergeThreads(cDraw* subContexts, uint32_t count);

    uint32_t getPass() const { return mSortPass & 0x1F; }

    CommandItem* mpItems = nullptr;
    uint32_t mTagNum = 0;
    uint32_t mMaxTag = 0;
    uint32_t mItemCapacity = 0;
    CommandItem* mpScratch = nullptr;
    uint32_t mThreadNo = 0;

    // State words read by unit drawing and item recording.
    uint32_t mSortPass = 0;    // bits 0-4 the pass of new items, bits 5-31 a key bias
    uint8_t mView = 0;         // units draw here only with view bit mView set
    uint16_t mGroupMask = 0;   // shares a bit with a unit's mDrawMode when it draws here
    uint32_t mSortKey = 0;

private:
    void copyStateFrom(const cDraw& other);
};
