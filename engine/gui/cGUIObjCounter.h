// Counters: a root holds figures (one per digit position), each figure
// holds letters (one per glyph); setting a value shows in every figure the
// letter of its digit.
#pragma once
#include "engine/gui/cGUIObj2D.h"

class cGUIObjCounter : public cGUIObj2D {
    KX_DECLARE_CLASS(cGUIObjCounter, cGUIObj2D)
};

class cGUIObjCounterRoot : public cGUIObjCounter {
    KX_DECLARE_CLASS(cGUIObjCounterRoot, cGUIObjCounter)
public:
    void createPropertyList(KxPropertyList* list) override;
    void setValue(int32_t n);

    int32_t mAlign = 0;
    int32_t mFigures = 1;
    int32_t mBase = 0;
    int32_t mCounterId = 0;
};

class cGUIObjCounterFigure : public cGUIObjCounter {
    KX_DECLARE_CLASS(cGUIObjCounterFigure, cGUIObjCounter)
public:
    void createPropertyList(KxPropertyList* list) override;
    void setDigit(int32_t d);

    uint32_t mPosition = 1;
    bool mUseRange = false;
    int32_t mRangeLow = 0;
    int32_t mRangeHigh = 9;
};

class cGUIObjCounterLetter : public cGUIObjCounter {
    KX_DECLARE_CLASS(cGUIObjCounterLetter, cGUIObjCounter)
public:
    void createPropertyList(KxPropertyList* list) override;

    int32_t mType = 0;
};
