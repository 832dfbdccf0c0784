/*
 * Shows a number by switching the visibility of prepared child objects instead of drawing text.
 * The root splits the value into digits and hands each one to the direct child figure whose
 * position asks for it; that figure then shows the letters whose type equals the digit. Nothing is
 * cached, so a change to base, figure count or ranges takes effect at the next setValue.
 */
#include "engine/gui/cGUIObjCounter.h"

#include "engine/core/KxPropertyList.h"

KX_IMPLEMENT_ABSTRACT(cGUIObjCounter, cGUIObj2D)
KX_IMPLEMENT_CLASS(cGUIObjCounterRoot, cGUIObjCounter)
KX_IMPLEMENT_CLASS(cGUIObjCounterFigure, cGUIObjCounter)
KX_IMPLEMENT_CLASS(cGUIObjCounterLetter, cGUIObjCounter)

void cGUIObjCounterRoot::createPropertyList(KxPropertyList* list) {
    cGUIObj2D::createPropertyList(list);
    list->addMarker(PT_GROUP, "Counter Property (root)");
    list->addField(this, PT_S32, "Counter ID", &mCounterId);
    list->addField(this, PT_S32, "Align", &mAlign);
    list->addField(this, PT_S32, "Figures", &mFigures);
    list->addField(this, PT_S32, "Base", &mBase);
    list->addMarker(PT_GROUPEND, "");
}

void cGUIObjCounterFigure::createPropertyList(KxPropertyList* list) {
    cGUIObj2D::createPropertyList(list);
    list->addMarker(PT_GROUP, "Counter Property (figure)");
    list->addField(this, PT_U32, "Position", &mPosition);
    list->addField(this, PT_BOOL, "Use Range", &mUseRange);
    list->addField(this, PT_S32, "Range Low", &mRangeLow);
    list->addField(this, PT_S32, "Range High", &mRangeHigh);
    list->addMarker(PT_GROUPEND, "");
}

void cGUIObjCounterLetter::createPropertyList(KxPropertyList* list) {
    cGUIObj2D::createPropertyList(list);
    list->addMarker(PT_GROUP, "Counter Property (letter)");
    list->addField(this, PT_S32, "type", &mType);
    list->addMarker(PT_GROUPEND, "");
}

// Compares each direct child letter with d, so letters sharing a type appear together, and a digit
// without a matching letter leaves the figure blank.
void cGUIObjCounterFigure::setDigit(int32_t d) {
    for (cGUIObject* c = mpChild; c; c = c->mpNext)
        if (auto* l = kxCast<cGUIObjCounterLetter>(c)) l->setVisible(l->mType == d);
}

void cGUIObjCounterRoot::setValue(int32_t n) {
    // 0 selects decimal, 1 hexadecimal, and every other value binary.
    const uint32_t radix = mBase == 0 ? 10 : mBase == 1 ? 16 : 2;
    // Figures beyond 0-15 are taken as 15 or 0; |n| in unsigned arithmetic
    // so that the most negative value has its digits too.
    const int32_t figures = mFigures < 0 ? 0 : mFigures > 15 ? 15 : mFigures;
    uint32_t rest = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    int32_t digits[15] = {};
    // Lowest digit first: -305 in decimal with 3 figures gives 5, 0, 3. Higher digits are dropped,
    // so 1234 becomes 4, 3, 2, and missing ones stay 0.
    for (int32_t i = 0; i < figures; ++i) {
        digits[i] = int32_t(rest % radix);
        rest /= radix;
    }
    for (cGUIObject* c = mpChild; c; c = c->mpNext) {
        auto* f = kxCast<cGUIObjCounterFigure>(c);
        if (!f) continue;
        // Hidden first, so each continue below leaves the figure hidden.
        f->setVisible(false);
        // Also guards the index into digits, as figures is at most 15; the cast turns huge
        // unsigned positions negative.
        if (int32_t(f->mPosition) < 0 || int32_t(f->mPosition) >= figures) continue;
        // The range is inclusive and tests the whole signed value, not the digit.
        if (f->mUseRange && (n < f->mRangeLow || n > f->mRangeHigh)) continue;
        f->setVisible(true);
        f->setDigit(digits[f->mPosition]);
    }
}
