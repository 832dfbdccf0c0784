// The guide: relays six kinds of signal to up to two listeners. The
// network system is its first listener; nothing in the system raises the
// signals yet.
#pragma once
#include "engine/app/cSystem.h"

#include <cstdint>

class sGuide : public cSystem {
    KX_DECLARE_CLASS(sGuide, cSystem)
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onSignal1(int32_t) {}
        virtual void onSignal2(int32_t) {}
        virtual void onSignal3(int32_t) {}
        virtual void onSignal4(int32_t) {}
        virtual void onSignal5(int32_t) {}
        virtual void onSignal6(int32_t, int32_t) {}
    };

    sGuide();
    ~sGuide() override;

    virtual void signal1(int32_t v);
    virtual void signal2(int32_t v);
    virtual void signal3(int32_t v);
    virtual void signal4(int32_t v);
    virtual void signal5(int32_t v);
    virtual void signal6(int32_t a, int32_t b);

    // Written by the network system when it boots its context.
    int32_t mBootParameter = 0;
    Listener* mpFirst = nullptr;
    Listener* mpSecond = nullptr;

private:
    template <class F>
    void relay(F&& call);
};

// Null unless a scene has created the guide.
sGuide* IGuide();
