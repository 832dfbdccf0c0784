// GUI variables: the small named values through which game code and the
// layout's sequence program talk to a running layout.
#pragma once
#include "engine/core/KxDTI.h"

#include <cstdint>

class KxPropertyList;

// A variable holds its value and the one before the last change. Going from 0 to 5 and back to 0
// leaves 5 as the old value, so isChanged still reports a change; it turns false only when the two
// are made equal.
class cGUIVariable : public KxObject {
    KX_DECLARE_CLASS(cGUIVariable, KxObject)
public:
    void createPropertyList(KxPropertyList* list) override;
    virtual void appendEvents(KxPropertyList*) {}
    virtual const char* const* getEventDescriptions() { return nullptr; }
    virtual bool isChanged() const = 0;

    uint32_t mId = 0xFFFFFFFFu;
};

class cGUIVarInt : public cGUIVariable {
    KX_DECLARE_CLASS(cGUIVarInt, cGUIVariable)
public:
    void createPropertyList(KxPropertyList* list) override;
    void appendEvents(KxPropertyList* list) override;
    const char* const* getEventDescriptions() override;
    bool isChanged() const override { return mValue != mOldValue; }
    int32_t getValue() const { return mValue; }
    void setValue(int32_t v) {
        // Setting the same value again must not overwrite mOldValue, or the change would be lost.
        if (v == mValue) return;
        mOldValue = mValue;
        mValue = v;
    }
    // Adding as unsigned makes INT32_MAX wrap to INT32_MIN instead of overflowing.
    void increment() { mOldValue = mValue, mValue = int32_t(uint32_t(mValue) + 1); }
    void decrement() { mOldValue = mValue, mValue = int32_t(uint32_t(mValue) - 1); }

    int32_t mValue = 0;
    int32_t mOldValue = 0;
    int32_t mInitValue = 0;
};

class cGUIVarFloat : public cGUIVariable {
    KX_DECLARE_CLASS(cGUIVarFloat, cGUIVariable)
public:
    void createPropertyList(KxPropertyList* list) override;
    bool isChanged() const override { return mValue != mOldValue; }
    float getValue() const { return mValue; }
    void setValue(float v) {
        // NaN equals nothing, so setting it is never skipped, and isChanged then stays true.
        if (v == mValue) return;
        mOldValue = mValue;
        mValue = v;
    }

    float mValue = 0.0f;
    float mOldValue = 0.0f;
    float mInitValue = 0.0f;
};
