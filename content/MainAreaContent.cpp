/*
 * Generates schedules and interface layouts for a set of game scenes and adds them to an archive.
 * The schedules mostly create units by name and class; the cameras, and the sample effects in the
 * stages, also get property values. Builders return pairs of path and content without touching the
 * archive, and the add functions at the end pass those results on. Unit names and paths come
 * largely from the nQdScene tables, so those tables decide what is generated.
 */
#include "content/MainAreaContent.h"

#include "content/ArcWriter.h"
#include "content/CabinetGuiLayouts.h"
#include "content/PackRecipe.h"
#include "content/SampleEffects.h"
#include "content/SdlWriter.h"
#include "engine/app/cUnit.h"
#include "engine/app/rScheduler.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/effect/resource/rVertices.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/effect/unit/uSimpleEffect.h"
#include "engine/light/uLight.h"
#include "engine/model/cUnitModelEx.h"
#include "engine/scene/uCamera.h"
#include "game/shell/QdMainSceneNames.h"

namespace content {

// A camera looking straight at the stations' half of the stage, like the
// background manager's fixed one.
void addCamera(SdlWriter& w, const std::string& name, float x, float y, float viewHeight) {
    // The eye and the target share x and y and differ only in z, 1000 against 0, so the view runs
    // straight along the z axis without tilt.
    const uint32_t cam = w.addUnit(name, &uOrthoCamera::DTI, kSceneLine);
    w.addFloat4("mCameraPos", cam, PT_VECTOR3, {{0, 0}}, {{x, y, 1000.0f, 0.0f}});
    w.addFloat4("mTargetPos", cam, PT_VECTOR3, {{0, 0}}, {{x, y, 0.0f, 0.0f}});
    // At zero or below the property is left out of the schedule altogether, rather than written as
    // a height of zero.
    if (viewHeight > 0.0f) w.addFloat("mViewHeight", cam, PT_F32, {{0, 0}}, {viewHeight});
}

namespace {

// The sample simple effect in a stage: its five dots where the centre's
// camera looks (the stations' cameras see them above their half-stages).
void addSampleDots(SdlWriter& w) {
    // Takes two resources, a list and a set of vertices, where the sparkle below needs only its
    // list.
    const uint32_t dots = w.addUnit("eff_dot", &uSimpleEffect::DTI, kSceneLine);
    w.addResource("mpEffectList", dots, 0, {{0, 0}}, {{rEffectList::DTI.getClassId(), kSampleSimpleList}});
    w.addResource("mpVertices", dots, 0, {{0, 0}}, {{rVertices::DTI.getClassId(), kSampleSimpleVertices}});
    w.addFloat4("mPos", dots, PT_VECTOR3, {{0, 0}}, {{0.0f, 200.0f, 0.0f, 0.0f}});
    // Below them, the coin sparkle's fountain.
    const uint32_t sparkle = w.addUnit("eff_sparkle", &uEffect::DTI, kSceneLine);
    w.addResource("mpEffectList", sparkle, 0, {{0, 0}}, {{rEffectList::DTI.getClassId(), kSampleStageSparkleList}});
    w.addFloat4("mPos", sparkle, PT_VECTOR3, {{0, 0}}, {{0.0f, 120.0f, 0.0f, 0.0f}});
}

// The named units get no properties here, only a name, a class and a line. Null names are skipped,
// so a fixed-size row of names may have gaps.
std::vector<uint8_t> nodeSchedule(const std::vector<const char*>& nodes, uint32_t frames, bool dots = false) {
    SdlWriter w(SdlWriter::signatureOfGameLines());
    w.setLength(frames);
    for (const char* n : nodes)
        if (n) w.addUnit(n, &uCoord::DTI, kSceneLine);
    if (dots) addSampleDots(w);
    return w.build();
}

// Works on its own copy, so the caller's path keeps its '/' form: "a/b" gives "a\b".
std::string windows(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

} // namespace

// Empty bytes count as a failed build. The loop stops at the first failure, and files added before
// it stay in the archive, so a false result leaves the archive partly filled.
bool addSchedules(ArcWriter& archive, const std::vector<ScheduleFile>& files) {
    for (const auto& [path, bytes] : files)
        if (bytes.empty() || !archive.add(windows(path), &rScheduler::DTI, bytes)) return false;
    return true;
}

std::vector<ScheduleFile> mainBgSchedules() {
    using namespace nQdScene;
    std::vector<ScheduleFile> out;
    // Only these three stages get the sample dots; the fever stage after them uses the default of
    // false.
    for (uint32_t mode = 0; mode < 3; ++mode)
        out.push_back({kStagePath[mode],
                       nodeSchedule({kStageNode[mode][0], kStageNode[mode][1], kStageNode[mode][2]},
                                    kBackgroundFrames, true)});
    out.push_back({kFeverStagePath, nodeSchedule({kFeverNode[0], kFeverNode[1], kFeverNode[2]}, kBackgroundFrames)});
    for (uint32_t light = 0; light < 4; ++light) {
        // Collects the names whose light number matches, in table order, so one flat table serves
        // four schedules. The pointers are the table's own and are used at once.
        std::vector<const char*> names;
        for (const LightNode& n : kLightNode)
            if (n.light == light) names.push_back(n.name);
        out.push_back({kLightPath[light], nodeSchedule(names, kBackgroundFrames)});
    }
    // Stations 0 and 2 sit on the left. The chance games look at the
    // stations' half-stages; the propeller and the double-up at their own
    // scenes.
    const GameView views[3] = {{{-115.5f, 115.5f}, 52.0f, 0.0f}, kPropellerView, kDoubleupView};
    // The first index picks the view and the second the station side, for both x and the output
    // path. The first view's height of 0 leaves the property out; the propeller's works out as 540
    // * 34 / 102 = 180.
    for (uint32_t pair = 0; pair < 3; ++pair)
        for (uint32_t side = 0; side < 2; ++side) {
            SdlWriter w(SdlWriter::signatureOfGameLines());
            w.setLength(kBackgroundFrames);
            const GameView& v = views[pair];
            addCamera(w, kCameraNode[side], v.x[side], v.y, v.viewHeight);
            out.push_back({kCameraPath[pair][side], w.build()});
        }
    return out;
}

std::vector<ScheduleFile> demoSchedules() {
    // Entry k is the class for the names in demo.names[k], so this order must match the order of
    // the name groups in the demo table.
    static const KxDTI* const kClasses[5] = {&uInfiniteLight::DTI, &uHemiSphereLight::DTI, &cUnitModelEx::DTI,
                                             &uModel::DTI, &uEffect::DTI};
    std::vector<ScheduleFile> out;
    for (const nQdScene::DemoScene& demo : nQdScene::kDemo) {
        SdlWriter w(SdlWriter::signatureOfGameLines());
        // The length is the demo's own end frame, unlike the backgrounds, which share one
        // constant.
        w.setLength(demo.endFrame);
        // The defaults apply here: y is 52 and the camera's view height is not set.
        addCamera(w, demo.camera, 0.0f);
        for (uint32_t k = 0; k < 5; ++k)
            nQdScene::forEachDemoName(demo.names[k],
                                      [&](const char* name) { w.addUnit(name, kClasses[k], kSceneLine); });
        out.push_back({demo.path, w.build()});
    }
    return out;
}

// The announcements and the attract show on the top row's middle cell of
// a station's screen, on either side.
std::vector<std::pair<std::string, GuiLayout>> mainAreaLayouts() {
    constexpr uint16_t kShort = kAttractShortFrames, kLoop = kAttractLoopFrames;
    constexpr PanelPlace kPlace = {kPanelWidth, 0};
    // The explanations' pages; the reel one shows page 3 in two forms by
    // the bet setting.
    auto explanation = [&](bool reel) {
        const std::string title = reel ? "あそびかた" : "ゲームのながれ";
        std::vector<CabinetAnimation> list = {labelledAnimation("begin", kShort, title),
                                              labelledAnimation("end", kShort, title)};
        // Animation names count from 0 and the visible labels from 1, so p = 3 is labelled 4/9.
        // The split page makes the reel layout twelve animations long with begin and end, against
        // eleven for the other.
        for (int p = 0; p <= 8; ++p) {
            const std::string page = title + " " + std::to_string(p + 1) + "/9";
            if (p == 3 && reel) {
                list.push_back(labelledAnimation("p3a_loop", kLoop, page));
                list.push_back(labelledAnimation("p3b_loop", kLoop, page));
            } else {
                // Adding p to '0' gives one digit, which holds only while the page index stays
                // below ten.
                list.push_back(labelledAnimation(std::string("p") + char('0' + p) + "_loop", kLoop, page));
            }
        }
        return cabinetLayout(list, kPlace);
    };
    std::vector<CabinetAnimation> map = {labelledAnimation("begin", kShort, "マップ"),
                                         labelledAnimation("loop", kLoop, "マップ"),
                                         labelledAnimation("end", kShort, "マップ")};
    // Each pass adds one m_ and one p_ animation with the same index: i = 0 gives m_0 and p_0,
    // both labelled 1.
    for (int i = 0; i < 5; ++i) {
        map.push_back(labelledAnimation(std::string("m_") + char('0' + i), kLoop, std::string("JP-Mマップ ") + char('1' + i)));
        map.push_back(labelledAnimation(std::string("p_") + char('0' + i), kLoop, std::string("JP-Pマップ ") + char('1' + i)));
    }
    // Called once for each side, so the left and right files hold equal but separate layouts.
    const auto demo = [&] { return cabinetLayout({labelledAnimation("loop", kLoop, "デモプレイ")}, kPlace); };
    // The games' requests and waits: the shooting and jackpot games stand
    // them up to 128 toward the badge's side, so they hang below the
    // credit beside the badge.
    constexpr PanelPlace kMessagePlace = {kPanelWidth, 100};
    return {{"QD/cmn/txt/gui/ann_cmn",
             cabinetLayout({labelledAnimation("insert_medal", kLoop, "メダルを入れてね"),
                            labelledAnimation("wait_player", kLoop, "プレイヤーまち"),
                            labelledAnimation("wait", kLoop, "おまちください")},
                           kMessagePlace)},
            {"QD/demo/gui/ad_start", explanation(true)},
            {"QD/demo/gui/ad_flow", explanation(false)},
            {"QD/demo/gui/ad_map", cabinetLayout(map, kPlace)},
            {"QD/demo/gui/ad_play_l", demo()},
            {"QD/demo/gui/ad_play_r", demo()}};
}

// These three build their content anew on every call and return the add function's result
// unchanged.
bool addMainBgSchedules(ArcWriter& archive) { return addSchedules(archive, mainBgSchedules()); }
bool addDemoSchedules(ArcWriter& archive) { return addSchedules(archive, demoSchedules()); }
bool addMainAreaLayouts(ArcWriter& archive) { return addGuiLayouts(archive, mainAreaLayouts()); }

} // namespace content
