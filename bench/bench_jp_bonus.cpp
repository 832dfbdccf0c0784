// One frame of a bonus stop in its collect-all presentation: eight targets
// shattering, eight panels revealing, two keys in flight and the scene's
// five models (player, cannon with its guide, enemy, plinth) playing their
// motions, against the same frame with the five models as idle units that
// only take their requests, in the same run. The units are given the
// content writer's boxes and motions, loaded onto a rasterising device (the
// boxes' buffers need one), so the frame moves their joints and samples
// their motions; the line "models loaded" says how many took (the player
// wears the cannon's box: the characters' models are not this writer's).
// No unit manager, so effects and prize units are not made.
#include "bench/BenchSupport.h"
#include "content/JackpotLotteryContent.h"
#include "content/PartyJumpContent.h"
#include "engine/core/KxPath.h"
#include "engine/render/sRender.h"
#include "engine/core/KxStream.h"
#include "engine/model/rModel.h"
#include "engine/model/rMotionList.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelCannon.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelEnemy.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelKey.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelPanel.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelPlayer.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelPlinth.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelTarget.h"
#include "platform/gfx/TestAdapter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

std::map<std::string, content::PartyResource> gContent;

template <class R>
R* load(const char* path) {
    auto it = gContent.find(path);
    if (it == gContent.end()) return nullptr;
    auto* r = new R;
    KxMemoryStream st(it->second.bytes.data(), uint32_t(it->second.bytes.size()), KxMemoryStream::FLAG_READ);
    if (!r->load(&st)) {
        r->release();
        return nullptr;
    }
    return r;
}

int32_t gGiven = 0, gAsked = 0;

void give(uModel& u, const char* model, const char* motions) {
    ++gAsked;
    auto it = gContent.find(model);
    rModel* m = it == gContent.end() ? nullptr : new rModel;
    if (m && !m->loadImage(it->second.bytes.data(), uint32_t(it->second.bytes.size()))) {
        m->release();
        m = nullptr;
    }
    if (m) {
        ++gGiven;
        u.setModel(m);
        m->release();
    }
    if (rMotionList* l = motions ? load<rMotionList>(motions) : nullptr) {
        u.setMotionList(l, 0);
        l->release();
    }
}

// The scene's models stood in for by units that finish a request at once.
struct StandIn : cUnit, QdJpBonusControl {
    void move() override { mBusy = 0; }
};

struct Frame {
    std::vector<std::unique_ptr<cQdUnitJpBonusModelTarget>> targets;
    std::vector<std::unique_ptr<cQdUnitJpBonusModelPanel>> panels;
    std::vector<std::unique_ptr<cQdUnitJpBonusModelKey>> keys;
    std::unique_ptr<cQdUnitJpBonusModelPlayer> player;
    std::unique_ptr<cQdUnitJpBonusModelCannon> cannon;
    std::unique_ptr<cQdUnitJpBonusModelCannonGuide> guide;
    std::unique_ptr<cQdUnitJpBonusModelEnemy> enemy;
    std::unique_ptr<cQdUnitJpBonusModelPlinth> plinth;
    StandIn standIns[5];
    bool models;

    explicit Frame(bool withModels) : models(withModels) {
        for (int32_t i = 0; i < 8; ++i) {
            targets.emplace_back(new cQdUnitJpBonusModelTarget(1, i, 2));
            give(*targets.back(), "QD/jp/mod/obj/obj_lot10/obj_lot10", nullptr);
            panels.emplace_back(new cQdUnitJpBonusModelPanel(1, i));
            give(*panels.back(), "QD/jp/mod/obj/obj_lot11/obj_lot11", nullptr);
            panels.back()->mContent = i == 0 ? -1 : 1;
        }
        for (int32_t k = 0; k < 2; ++k) {
            keys.emplace_back(new cQdUnitJpBonusModelKey(1, k));
            give(*keys.back(), "QD/jp/mod/obj/obj_lot15/obj_lot15", "QD/jp/mot/obj/key/key");
        }
        if (!models) return;
        player.reset(new cQdUnitJpBonusModelPlayer(1));
        give(*player, "QD/jp/mod/obj/obj_cannon/CANNON", "QD/jp/mot/play/pelk/bonus/bns_pelk");
        cannon.reset(new cQdUnitJpBonusModelCannon(1));
        cannon->mMotionBase = 12;
        give(*cannon, "QD/jp/mod/obj/obj_cannon/CANNON", "QD/jp/mot/obj/obj_cannon/bonus/bns_cannon");
        guide.reset(new cQdUnitJpBonusModelCannonGuide(1));
        give(*guide, "QD/jp/mod/obj/obj_cannon_guide/CANNON_GUIDE", "QD/jp/mot/obj/obj_cannon_guide/jp_cannon_guide");
        enemy.reset(new cQdUnitJpBonusModelEnemy(1, 1));
        give(*enemy, "QD/cmn/mod/enm/gorvin/GORVIN", "QD/jp/mot/enm/gorvin/bonus/bns_gorvin");
        plinth.reset(new cQdUnitJpBonusModelPlinth(1));
        give(*plinth, "QD/jp/mod/obj/obj_lot13/dodai", "QD/jp/mot/obj/obj_lot13/dodai");
    }

    template <class T>
    static void step(T& u) {
        u.mDeltaTime = 1.0f;
        u.move();
    }

    // Every unit keeps its presentation going: a finished one is asked again.
    void move() {
        for (auto& t : targets) {
            if (!t->mBusy) {
                t->mShattered = 0;
                t->requestShatter();
            }
            step(*t);
        }
        for (auto& p : panels) {
            if (!p->mBusy) {
                p->mRevealed = 0;
                p->requestAction(2);
            }
            step(*p);
        }
        for (auto& k : keys) {
            if (!k->mBusy) {
                k->startFlight({-40.0f, 40.0f, 0.0f, 0.0f});
                k->requestAction(4);
            }
            step(*k);
        }
        if (!models) {
            for (StandIn& s : standIns) {
                if (!s.mBusy) s.requestAction(3);
                step(s);
            }
            return;
        }
        if (!player->mBusy) player->requestAction(player->mAction == 3 ? 6 : 3);
        if (!cannon->mBusy) cannon->requestAction(cannon->mAction == 2 ? 3 : 2);
        if (!guide->mBusy) guide->requestAction(2);
        if (!enemy->mBusy) enemy->requestAction(enemy->mAction == 3 ? 4 : 3);
        if (!plinth->mBusy) plinth->requestAction(2);
        step(*player);
        step(*cannon);
        step(*guide);
        step(*enemy);
        step(*plinth);
    }
};

void run(benchmark::State& state, bool models) {
    Frame f(models);
    for (auto _ : state) f.move();
}

} // namespace

// The render device the boxes' buffers live on, made in a folder of its own.
struct Device {
    std::string dir = bench::makeTempFolder();
    std::string savedCwd = std::filesystem::current_path().string();
    std::unique_ptr<sRender> render;
    Device() {
        std::filesystem::current_path(dir);
        plat::gfx::resetAdapter();
        std::ofstream("config.ini") << "[DISPLAY]\r\nFullScreen=OFF\r\n";
        render = std::make_unique<sRender>(0x103, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE,
                                           0x23E);
    }
    ~Device() {
        render.reset();
        std::filesystem::current_path(savedCwd);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

int main(int argc, char** argv) {
    Device device;
    for (content::PartyResource& r : content::jackpotLotteryModels()) gContent[r.path + "|" + r.type->getName()] = r;
    // Keyed by path for the loaders the frame uses.
    std::map<std::string, content::PartyResource> byPath;
    for (auto& [key, r] : gContent)
        if (r.type == &rModel::DTI || r.type == &rMotionList::DTI) byPath[r.path] = r;
    gContent.swap(byPath);
    for (bool models : {false, true})
        benchmark::RegisterBenchmark(models ? "BM_BonusStopFrameModels" : "BM_BonusStopFrameStandIns",
                                     [models](benchmark::State& s) { run(s, models); })
            ->MinTime(0.5)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMicrosecond);
    {
        Frame check(true);
        std::printf("models loaded: %d of %d (content %zu)\n", gGiven, gAsked, gContent.size());
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
