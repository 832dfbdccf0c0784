// The effect units: uBaseEffect, the placed unit that plays an effect list,
// and uEffect, the particle effect unit of the game's effects and of the
// schedules' effect tracks. The list is held here; its generators come
// with the particle system, so an effect does not draw yet.
#pragma once
#include "engine/app/cUnit.h"

#include <cstddef>
#include <cstdint>

class rEffectList;
class KxPropertyList;

class uBaseEffect : public uCoord {
    KX_DECLARE_CLASS(uBaseEffect, uCoord)
public:
    // Mode word bits.
    enum : uint32_t {
        MODE_RESET = 0x1,        // the next time step simulates the loop frames
        MODE_SLEEP = 0x2,        // "SleepMode": neither steps nor draws
        MODE_SCHEDULER = 0x4,    // "SchedulerMode"
        MODE_RESTART = 0x10,     // "RestartFlag"
        MODE_START = 0x100000,   // start pending
    };

    uBaseEffect() = default;
    ~uBaseEffect() override;

    void createPropertyList(KxPropertyList* list) override;

    // Binds the list (null unbinds); the effect holds one reference of its own.
    virtual void setEffectList(rEffectList* list);
    rEffectList* getEffectList() const { return mpEffectList; }

    bool isSleeping() const { return (mMode & MODE_SLEEP) != 0; }
    void setModeBit(uint32_t bit, bool on) { mMode = on ? (mMode | bit) : (mMode & ~bit); }
    // What "SleepMode" and "RestartFlag" read and write through.
    bool isSleepMode() const { return (mMode & MODE_SLEEP) != 0; }
    void setSleepMode(bool on) { setModeBit(MODE_SLEEP, on); }
    bool isRestartFlag() const { return (mMode & MODE_RESTART) != 0; }
    void setRestartFlag(bool on) { setModeBit(MODE_RESTART, on); }

    uint32_t mMode = MODE_RESET;
    rEffectList* mpEffectList = nullptr;
};

class uEffect : public uBaseEffect {
    KX_DECLARE_CLASS(uEffect, uBaseEffect)
public:
    uEffect() { mMode = MODE_RESET | MODE_START; }

    // Raw storage for an effect (or a derived class) from the allocator of
    // uEffect's record, tagged with its class id; null when it gives none.
    static void* allocate(size_t size, size_t alignment);

    // A plain uEffect from allocate(); null when no storage comes back. No
    // effect class replaces it, so it never yields a derived class.
    virtual uEffect* createEffectInstance();
    // The views the effect's particles are drawn into: the unit's view bits.
    virtual uint32_t getViewMask() { return getDrawView(); }
    // An operation the effect classes may fill in; here it does nothing.
    virtual void noOperation(void*, void*, void*, void*, uint32_t) {}
    // Asked by a generator's particle update for each live particle whose
    // parameter record carries 1 or 2 in the low two flag bits; false
    // removes the particle.
    virtual bool keepParticle(void* generator, void* particle, const void* parameters, uint32_t reserved) {
        (void)generator, (void)particle, (void)parameters, (void)reserved;
        return true;
    }
};
