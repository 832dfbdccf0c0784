// The unit manager: owns every live unit through its move lines, runs the
// move, sync and move-after passes over the lines in ascending order, draws
// the units into draw contexts and frees units after their kill request.
#pragma once
#include "engine/app/cSystem.h"
#include "engine/app/cUnit.h"
#include "engine/render/cDraw.h"

#include <cstdint>

class sUnit : public cSystem {
    KX_DECLARE_CLASS(sUnit, cSystem)
public:
    static constexpr uint32_t kMaxLines = 64;
    static constexpr uint32_t kMaxGroups = 32 * cUnit::kGroupWords;
    static constexpr uint32_t kDrawContexts = 16;
    // Nesting of draw within draw in one context (units that draw the scene again).
    static constexpr uint32_t kMaxDrawNesting = 4;

    class MoveLine : public KxObject {
        KX_DECLARE_CLASS(MoveLine, KxObject)
    public:
        enum : uint32_t {
            FLAG_PARALLEL = 0x1,
            FLAG_PAUSE = 0x2,
            FLAG_DRAW = 0x4,
            FLAG_INDEX_SHIFT = 3,
            FLAG_INDEX_MASK = 0x3Fu << 3,
        };

        MoveLine() = default;
        void createPropertyList(KxPropertyList* list) override;

        bool isParallel() const { return (mFlags & FLAG_PARALLEL) != 0; }
        bool isPaused() const { return (mFlags & FLAG_PAUSE) != 0; }
        bool isDrawn() const { return (mFlags & FLAG_DRAW) != 0; }
        void setFlag(uint32_t bit, bool on) { mFlags = on ? (mFlags | bit) : (mFlags & ~bit); }
        uint32_t getIndex() const { return (mFlags & FLAG_INDEX_MASK) >> FLAG_INDEX_SHIFT; }
        cUnit* getFirst() const { return mpFirst; }
        cUnit* getLast() const { return mpLast; }

        const char* mName = nullptr;
        uint32_t mFlags = FLAG_PARALLEL | FLAG_DRAW | (63u << FLAG_INDEX_SHIFT);

    private:
        cUnit* mpFirst = nullptr;
        cUnit* mpLast = nullptr;
        friend class sUnit;

    public:
        float mDeltaTime = 1.0f;
    };

    sUnit(uint32_t lineCount, uint32_t groupCount);
    ~sUnit() override;

    void createPropertyList(KxPropertyList* list) override;
    void reset() override;
    void update() override;   // the move pass
    void notify(uintptr_t a, uintptr_t b) override;

    virtual void moveLine(uint32_t line);
    virtual void moveAfterLine(uint32_t line);
    virtual void moveAfter();
    virtual void syncLine(uint32_t line);
    virtual void sync();
    virtual void notifyLine(uintptr_t a, uint32_t line, uintptr_t b);
    virtual const char* getLineName(uint32_t line);
    virtual void draw(cDraw* context);
    virtual const char* getGroupName(uint32_t group);

    // groupMask: (group count + 31) / 32 words, or null for the unit's defaults.
    bool addUnit(uint32_t line, cUnit* unit, const uint32_t* groupMask);
    bool removeUnit(cUnit* unit);
    void killAll();
    cUnit* getLineUnit(const MoveLine* line, uint32_t k) const;
    uint32_t getLineUnitCount(const MoveLine* line) const;

    MoveLine* getMoveLine(uint32_t line) { return line < kMaxLines ? &mMoveLine[line] : nullptr; }
    uint32_t getLineCount() const { return mLineCount; }
    uint32_t getGroupCount() const { return mGroupCount; }
    uint32_t getLineCheckValue() const { return mLineCheckValue; }
    cDraw* getDrawContext(uint32_t i) { return i < kDrawContexts ? &mDraw[i] : nullptr; }

    // A context's pass bits in the units' draw-mode terms (the shadow passes mapped).
    static uint32_t unitModeOf(uint32_t drawMode);
private:
    uint32_t groupWords() const { return (mGroupCount + 31) / 32; }
    bool isLinked(const cUnit* unit) const;
    void unlink(MoveLine& line, cUnit* unit);
    bool drawsInto(const cUnit* unit, uint32_t drawMode, uint32_t viewBit) const;
    void startUnit(cUnit* unit, float deltaTime);
    float lineDeltaTime(const MoveLine& line) const;
    MoveLine* lineToWalk(uint32_t index);
    bool walkedSinceDeath(const cUnit* unit, uint32_t index) const;

    MoveLine mMoveLine[kMaxLines];
    uint32_t mLineCount;
    uint32_t mLineCheckValue = 0;
    uint32_t mGroupCount;
    // Stamps of the move walks: the last one begun, and per line the one
    // that last walked it; a dead unit is freed once every line holding
    // units has been walked after its death.
    uint32_t mWalkStamp = 0;
    uint32_t mLineWalked[kMaxLines] = {};
    cDraw mDraw[kDrawContexts];
};

sUnit* IUnit();
