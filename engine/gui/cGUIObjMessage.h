// Texts of a layout: message and text objects (in animation trees) and
// message and text instances (in the instance tree). All keep the same
// text properties, hand their UTF-8 text to the message analyzer, keep the
// node list and draw it glyph by glyph; the text kinds type it out with the
// timing tags.
#pragma once
#include "engine/gui/cGUIInstance.h"
#include "engine/gui/cGUIMessageAnalyzer.h"
#include "engine/gui/cGUIObj2D.h"

class cGUIFontFilter;
class rGUIFont;

// Built for each draw and handed to the node handlers and the filter.
struct GUITextDrawState {
    const rGUIFont* mpFont = nullptr;
    cGUIFontFilter* mpFilter = nullptr;
    float mPenX = 0, mPenY = 0;
    float mLineHeight = 0;
    color mColor{255, 255, 255, 255};
    float mWidth = 0, mHeight = 0;
    float mOriginX = 0, mOriginY = 0;
    const void* mpBoundPage = nullptr;
};

// The drawing operations of a text's owner: the body's walk calls them, so
// a subclass of any of the four kinds can override how a node is drawn.
// The two hooks serve the text kinds' extension nodes (type 14), empty here.
class GUITextHandlers {
public:
    virtual void drawText(nGUI::Draw& d, GUITextDrawState& s) = 0;
    virtual void onFontNode(nGUI::Draw& d, GUITextDrawState& s, const GUILayoutNode* n) = 0;
    virtual void onColorNode(nGUI::Draw& d, GUITextDrawState& s, const GUILayoutNode* n) = 0;
    virtual void onLineNode(nGUI::Draw& d, GUITextDrawState& s, const GUILayoutNode* n) = 0;
    virtual void onGlyphNode(nGUI::Draw& d, GUITextDrawState& s, const GUILayoutNode* n) = 0;
    // Typing reached an extension node (its second value).
    virtual void onExtensionCommand(uint32_t) {}
    // Drawing met an extension node (its second value).
    virtual void onExtensionDraw(nGUI::Draw&, GUITextDrawState&, uint32_t) {}

protected:
    ~GUITextHandlers() = default;
};

// The members and the work shared by the four text kinds.
struct GUITextBody {
    enum : uint32_t { AUTO_WRAP = 1, ANALYZE_TAG = 2, AUTO_SCALE = 4, MONOSPACE = 8 };
    enum Typing : uint32_t { DONE = 0, TYPING = 1, WAIT_TIME = 2, WAIT_STAY = 3, WAIT_PAGE = 4, WAIT_DISP = 5 };

    GUILayoutNode* mpNodes = nullptr;
    uint16_t mTextWidth = 0, mTextHeight = 0;
    color mColor{255, 255, 255, 255};
    size mFontSize{16, 16};
    size mSize{0, 0};
    uint32_t mFlags = 0;
    uint32_t mFont = 0;
    uint32_t mLayout = 1u << 8 | 2u << 10;   // LetterHAlign 1, LetterVAlign 2
    int16_t mLineSpace = 0, mLetterSpace = 0;
    int32_t mFontFilter = -1;
    // Typing (text kinds).
    bool mTyping = false;
    uint32_t mEvents = 0;
    float mTypingSpeed = 10.0f;
    uint32_t mState = DONE;
    float mTime = 0, mSpeed = 0;
    uint32_t mRevealed = 0;
    GUILayoutNode* mpPageStart = nullptr;
    GUILayoutNode* mpCursor = nullptr;
    GUITextHandlers* mpOwner = nullptr;   // set by the owner's constructor

    explicit GUITextBody(GUITextHandlers* owner) : mpOwner(owner) {}
    GUITextBody(const GUITextBody&) = delete;
    GUITextBody& operator=(const GUITextBody&) = delete;
    ~GUITextBody() { freeNodes(); }
    void freeNodes();
    void listProperties(KxPropertyList* list, void* owner, bool text);
    const rGUIFont* findFont(const rGUI* layout, uint32_t id) const;
    void setText(const rGUI* layout, const char* text, int32_t length);
    void draw(nGUI::Draw& d, const rGUI* layout, const matrix44& world, float originX, float originY);
    // The walk over the nodes, calling the owner's handlers; and what each
    // handler does by default.
    void drawText(nGUI::Draw& d, GUITextDrawState& s);
    void onFontNode(GUITextDrawState& s, const GUILayoutNode* n) const;
    void onColorNode(GUITextDrawState& s, const GUILayoutNode* n) const;
    void onLineNode(nGUI::Draw& d, GUITextDrawState& s, const GUILayoutNode* n) const;
    void onGlyphNode(nGUI::Draw& d, GUITextDrawState& s, const GUILayoutNode* n) const;
    // Returns true when a "DISP" ran out (the owner hides itself).
    bool type(float dt);
};

// The handlers that every text kind forwards to its body.
#define GUI_TEXT_HANDLERS                                                                                        \
    void drawText(nGUI::Draw& d, GUITextDrawState& s) override { mText.drawText(d, s); }                         \
    void onFontNode(nGUI::Draw&, GUITextDrawState& s, const GUILayoutNode* n) override { mText.onFontNode(s, n); } \
    void onColorNode(nGUI::Draw&, GUITextDrawState& s, const GUILayoutNode* n) override {                        \
        mText.onColorNode(s, n);                                                                                 \
    }                                                                                                            \
    void onLineNode(nGUI::Draw& d, GUITextDrawState& s, const GUILayoutNode* n) override {                       \
        mText.onLineNode(d, s, n);                                                                               \
    }                                                                                                            \
    void onGlyphNode(nGUI::Draw& d, GUITextDrawState& s, const GUILayoutNode* n) override {                      \
        mText.onGlyphNode(d, s, n);                                                                              \
    }

class cGUIObjMessage : public cGUIObj2D, public GUITextHandlers {
    KX_DECLARE_CLASS(cGUIObjMessage, cGUIObj2D)
public:
    void createPropertyList(KxPropertyList* list) override;
    void draw(nGUI::Draw& d) override;
    rect getRect() override { return getBoundingRect(mText.mSize); }
    bool hitTest(const float* point) override;
    virtual void setText(const char* text, int32_t length) { mText.setText(mpGUI, text, length); }
    GUI_TEXT_HANDLERS

    GUITextBody mText{this};
};

class cGUIObjText : public cGUIObjMessage {
    KX_DECLARE_CLASS(cGUIObjText, cGUIObjMessage)
public:
    cGUIObjText();
    void advance(float dt) override;
    virtual void setTypingSpeed(float v) { mText.mTypingSpeed = v; }
};

class cGUIInstMessage : public cGUIInstNull, public GUITextHandlers {
    KX_DECLARE_CLASS(cGUIInstMessage, cGUIInstNull)
public:
    void createPropertyList(KxPropertyList* list) override;
    void applyDrawState(nGUI::Draw& d) override;
    rect getRect() override;
    bool hitTest(const float* point) override;
    virtual void setText(const char* text, int32_t length) { mText.setText(mpGUI, text, length); }
    GUI_TEXT_HANDLERS

    GUITextBody mText{this};
};

class cGUIInstText : public cGUIInstMessage {
    KX_DECLARE_CLASS(cGUIInstText, cGUIInstMessage)
public:
    cGUIInstText();
    void appendEvents(KxPropertyList* list) override;
    void advance(float dt) override;
    virtual void setTypingSpeed(float v) { mText.mTypingSpeed = v; }
    uint32_t getTypingState() const { return mText.mState; }
};
