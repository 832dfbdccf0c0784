// The attract demo on one station's screen (sub-area code 16): one demo
// play with its frame and the insert-medal announcement, until the play
// reaches its end, the player inserts medals, or the area ends it.
#pragma once
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cstdint>

class cUnitGuiEx;
class cQdUnitGuiDemoPlay;
class cQdUnitSchedulerDemo;

class cQdUnitSubAreaDemo : public cQdUnitSubAreaBase {
    KX_DECLARE_CLASS(cQdUnitSubAreaDemo, cQdUnitSubAreaBase)
public:
    static constexpr uint32_t kGuiLine = 10;
    static constexpr uint32_t kAnnounceLine = 9;

    cQdUnitSubAreaDemo() = default;
    cQdUnitSubAreaDemo(int32_t station, uint32_t firstWord);

    // A new demo, or one from its station block's state bytes; null without memory.
    static cQdUnitSubAreaDemo* create(int32_t station);
    static cQdUnitSubAreaDemo* restore(int32_t station, const uint8_t* bytes);

    void start() override;
    void saveState(uint8_t* bytes) override;
    void runMain() override;
    void cleanup() override;
    bool canRun() override;
    void mainHook() override;

    uint32_t mResume[2] = {};
    cQdUnitGuiDemoPlay* mpPlayGui = nullptr;
    cUnitGuiEx* mpAnnounceGui = nullptr;
    cQdUnitSchedulerDemo* mpDemo = nullptr;
    uint8_t mMainEnded = 0;

private:
    void stateDemo();   // "メイン処理"
};
