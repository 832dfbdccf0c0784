// KxArray: a growable array of object pointers that may own its elements;
// KxHeapArray: the same with a record of its own; KxMap: a small hash map
// from 32-bit keys to pointers.
#pragma once
#include "engine/core/KxDTI.h"

#include <cstdint>

// A flag of the high byte on an owning array's element node: its resize
// destroys the elements it holds (a load must not reach them again).
constexpr uint16_t PF_CLEARS = 0x8000;

class KxArray : public KxObject {
    KX_DECLARE_CLASS(KxArray, KxObject)
public:
    // True when a may stand before b (the insertion of a stops at b).
    using Compare = bool (*)(KxObject* a, KxObject* b, void* user);

    KxArray() = default;
    ~KxArray() override;
    KxArray(const KxArray&) = delete;
    KxArray& operator=(const KxArray&) = delete;

    void createPropertyList(KxPropertyList* list) override;

    uint32_t add(KxObject* element);
    void setCapacity(uint32_t n);
    void resize(uint32_t n);
    void setLength(uint32_t n);
    KxObject* getElement(uint32_t index) const { return index < mLength ? mpArray[index] : nullptr; }
    void setElement(KxObject* element, uint32_t index) {
        if (index < mLength) mpArray[index] = element;
    }
    // Copies the source's pointers, length and capacity; the elements are
    // shared and the copy never owns them (a caller that clones an owning
    // array's elements sets mAutoDelete itself). Elements this array owned
    // are deleted first. The array stays as it was when no block can be had.
    KxArray& assign(const KxArray& source);
    // Stores in place when the slot at index is null, else moves the tail up
    // by one; false (nothing stored) for an index past the length or when
    // the block cannot grow.
    bool insert(KxObject* element, uint32_t index);
    void removeAt(uint32_t index);
    void remove(KxObject* element);
    void deleteAll();
    void sort(Compare compare, void* user);

    uint32_t getLength() const { return mLength; }
    uint32_t getCapacity() const { return mCapacity; }
    KxObject** data() const { return mpArray; }

    uint32_t mLength = 0;
    uint32_t mCapacity = 0;
    bool mAutoDelete = false;
    KxObject** mpArray = nullptr;

protected:
    void freeBlock();
};

class KxHeapArray : public KxArray {
    KX_DECLARE_CLASS(KxHeapArray, KxArray)
};

class KxMap : public KxObject {
    KX_DECLARE_CLASS(KxMap, KxObject)
public:
    static constexpr uint32_t kMaxEntries = 255;

    KxMap() = default;
    ~KxMap() override;
    KxMap(const KxMap&) = delete;
    KxMap& operator=(const KxMap&) = delete;

    bool insert(uint32_t key, void* value);
    void* find(uint32_t key) const;
    void* getAt(uint32_t position) const;
    void clear();
    uint32_t getCount() const { return mCount; }

    struct Node;

private:
    uint32_t mCount = 0;
    Node* mPositions[256] = {};
};
