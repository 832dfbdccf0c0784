// The grass-wind animation ("grw"): named tracks of keys, each a value in
// 0..1 at a frame, scaled into the track's range. A grass effect unit holds
// one and carries an animator that writes every track into the unit's f32
// property of the same name each frame, and at the end restarts or asks
// for the unit's kill.
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxArray.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/core/KxString.h"

#include <cmath>
#include <cstdint>

class cUnit;

class rGrassWind : public cResource {
    KX_DECLARE_CLASS(rGrassWind, cResource)
public:
    static constexpr uint32_t kMagic = 0x00575247;   // "GRW" and a zero byte
    static constexpr uint16_t kVersion = 3396;
    static constexpr uint32_t kHeaderSize = 26;
    static constexpr uint32_t kMaxTracks = 128;
    static constexpr uint32_t kMaxNameLength = 255;
    static constexpr uint32_t kKeyLimit = 1u << 30;   // counts stay below it
    static constexpr uint32_t kMaxBindings = 32;

    // One track. Key word: bits 1-16 the value (v / 65535), bits 17-31 the
    // frame; keys in ascending frame order.
    class cParamSet : public KxObject {
        KX_DECLARE_CLASS(cParamSet, KxObject)
    public:
        cParamSet() = default;
        explicit cParamSet(const char* name) : mName(name) {}
        ~cParamSet() override;
        cParamSet(const cParamSet&) = delete;
        cParamSet& operator=(const cParamSet&) = delete;

        void createPropertyList(KxPropertyList* list) override;
        // False when the record does not fit what the stream has left.
        virtual bool write(KxStream* stream);
        virtual bool read(KxStream* stream);
        virtual bool isSaved() { return true; }

        // Value 0..1 from key index on at frame.
        float evaluate(uint32_t index, float frame) const {
            if (index >= mParamNum) return mParamNum ? valueOf(mpParams[mParamNum - 1]) : 0.0f;
            const uint32_t a = mpParams[index];
            const float va = valueOf(a);
            if (float(frameOf(a)) > std::trunc(frame)) return va;
            if (index + 1 >= mParamNum) return va;
            const uint32_t b = mpParams[index + 1];
            const float vb = valueOf(b);
            // Two keys on one frame (or out of order): the later one's value.
            if (frameOf(b) <= frameOf(a)) return vb;
            return va + (frame - float(frameOf(a))) / float(frameOf(b) - frameOf(a)) * (vb - va);
        }
        // The key array from count words; false when it cannot be held.
        bool setKeys(const uint32_t* keys, uint32_t count);
        static uint32_t makeKey(uint32_t frame, uint32_t value) { return (frame << 17) | ((value & 0xFFFF) << 1); }
        static uint32_t frameOf(uint32_t key) { return key >> 17; }
        static float valueOf(uint32_t key) { return float((key >> 1) & 0xFFFF) * 1.5259022e-05f; }

        KxString mName;
        float mMax = 1.0f;
        float mMin = 0.0f;
        uint32_t mParamNum = 0;
        uint32_t* mpParams = nullptr;

    private:
        bool allocKeys(uint32_t count);
        void freeKeys();
    };

    // Drives one unit's f32 properties from the tracks.
    class cParamAnimator {
    public:
        struct Binding {
            KxPropertyNode mNode;   // copy of the bound property's node
            cParamSet* mpSet = nullptr;
            // A plain member's float, stored into directly; null for an
            // accessor (set through the node) or a member none reaches.
            float* mpTarget = nullptr;
        };
        cParamAnimator();
        void bind(cUnit* unit, rGrassWind* resource);
        void update(float frames);

        float mFrame = 0.0f;
        rGrassWind* mpResource = nullptr;   // held by the unit, not here
        cUnit* mpUnit = nullptr;
        uint32_t mBindingNum = 0;
        Binding mBindings[kMaxBindings];
    };

    rGrassWind();
    ~rGrassWind() override;

    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "grw"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;

    uint32_t getParamSetNum() const { return mParamSetArray.getLength(); }
    cParamSet* getParamSet(uint32_t i) const;
    // Takes ownership.
    void addParamSet(cParamSet* set) { mParamSetArray.add(set); }
    void clearParamSets();

    KxArray mParamSetArray;
    uint32_t mMaxFrame = 100;
    uint32_t mDTI = 0;
    bool mLoop = false;
    bool mAutoDeath = false;
    uint32_t mPriority = 0;
};
