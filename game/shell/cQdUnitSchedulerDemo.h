// The five demo plays of the attract cycle. Each plays one schedule on a
// station's screen: the schedule makes the scene's camera, lights, models
// and effects, the demo puts them on the station's view, gives the camera
// to the station's viewport, runs the schedule once and reports when it
// has reached its end frame. While play at the station is blocked the
// schedule holds.
#pragma once
#include "engine/app/cUnit.h"
#include "game/shell/QdMainSceneNames.h"

#include <cstdint>

class uScheduler;

class cQdUnitSchedulerDemo : public cUnit {
    KX_DECLARE_CLASS(cQdUnitSchedulerDemo, cUnit)
public:
    enum : uint8_t { STEP_START = 0, STEP_SET_UP = 1, STEP_PLAYING = 2, STEP_FINISHED = 3 };
    static constexpr uint32_t kPlayerLine = 16;

    // What a demo play looks up in its schedule.
    using Table = nQdScene::DemoScene;

    cQdUnitSchedulerDemo() = default;
    ~cQdUnitSchedulerDemo() override;

    void start() override;
    void move() override;
    void kill() override;

    // The demo of an attract kind 5-9; any other kind plays demo 00.
    static cQdUnitSchedulerDemo* create(int32_t attractKind, int32_t station);

    int32_t mStation = 0;
    uScheduler* mpPlayer = nullptr;
    uint8_t mStep = STEP_START;
    uint8_t mFinished = 0;

protected:
    virtual const Table* table() const { return nullptr; }

private:
    void findUnits(const Table& t);
};

#define QD_DEMO_PLAY(Class)                                                 \
    class Class : public cQdUnitSchedulerDemo {                             \
        KX_DECLARE_CLASS(Class, cQdUnitSchedulerDemo)                       \
    public:                                                                 \
        Class() = default;                                                  \
        static const Table kTable;                                          \
                                                                            \
    protected:                                                              \
        const Table* table() const override { return &kTable; }             \
    };

QD_DEMO_PLAY(cQdUnitSchedulerDemo00)
QD_DEMO_PLAY(cQdUnitSchedulerDemo01)
QD_DEMO_PLAY(cQdUnitSchedulerDemo02)
QD_DEMO_PLAY(cQdUnitSchedulerDemo03)
QD_DEMO_PLAY(cQdUnitSchedulerDemo04)

#undef QD_DEMO_PLAY

