/*
 * Runs benchmarks as a state machine that advances from the frame update. A run goes through jump,
 * wait, settle, measure and report: sArea is asked for the benchmark's area, the frame limits are
 * lifted once that area is up, and the average rate is gathered and sent to the automation
 * plug-in. Runs start through selectBenchmark, called from the system menu or from the plug-in's
 * command loop. With the plug-in enabled, a finished run returns to the command loop; otherwise it
 * goes on to the next entry or to idle. The settings changed for a run are saved in the wait state
 * and restored in the report state.
 */
#include "engine/app/sBenchmark.h"

#include "engine/app/cArea.h"
#include "engine/app/sApp.h"
#include "engine/app/sArea.h"
#include "engine/app/sMain.h"
#include "engine/core/KxFatal.h"
#include "engine/core/KxPropertyList.h"
#include "platform/automation/Automation.h"
#include "platform/base/System.h"

#include <cstring>

KX_IMPLEMENT_CLASS(sBenchmark, cSystem)
KX_IMPLEMENT_CLASS_FLAGS(sBenchmark::BenchmarkInfo, KxObject, "sBenchmark::BenchmarkInfo", 0)

namespace oa = plat::automation;

namespace {

constinit sBenchmark* gBenchmark = nullptr;

// The plug-in's initialisation text: after the switch, leading blanks and
// double quotes skipped, up to the next double quote or the end.
bool findInitText(const char* line, char* out, size_t size) {
    // The first occurrence counts. A command line ending in -openautomate "test 1" gives the text
    // test 1; without quotes, everything up to the end of the line is taken, later switches
    // included.
    const char* at = line ? std::strstr(line, "-openautomate") : nullptr;
    if (!at) return false;
    at += std::strlen("-openautomate");
    while (*at == ' ' || *at == '\t' || *at == '"') ++at;
    // Stops one short of size to leave room for the terminating zero, so a 4096 byte buffer takes
    // at most 4095 characters and longer text is cut.
    size_t n = 0;
    while (at[n] && at[n] != '"' && n + 1 < size) ++n;
    std::memcpy(out, at, n);
    out[n] = 0;
    return true;
}

} // namespace

sBenchmark* IBenchmark() { return gBenchmark; }

void sBenchmark::BenchmarkInfo::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    list->addAccessor(
        this, PT_CSTRING, "mName",
        +[](void* o, uint32_t) -> const char* {
            // An entry without a name shows as an empty string, so the list never receives a null.
            const char* n = static_cast<BenchmarkInfo*>(o)->mName;
            return n ? n : "";
        },
        nullptr, PF_READONLY | PF_NOSAVE);
    list->addField(this, PT_U32, "mMeasureFrame", &mMeasureFrame);
    list->addField(this, PT_F32, "mAvgFPS", &mAvgFPS);
    list->addField(this, PT_F32, "mPrevAvgFPS", &mPrevAvgFPS);
}

sBenchmark::sBenchmark() {
    gBenchmark = this;
    char text[4096];
    if (findInitText(plat::getCommandLine(), text, sizeof text)) {
        // The text is passed as an argument, not as the format, so a percent sign in it is printed
        // as it stands.
        if (!oa::init(text)) raiseFatalError("%s", text);
        mOAEnable = true;
    }
    // The command loop doesn't run here; the first update enters it.
    mBenchmarkState = mOAEnable ? STATE_COMMAND : STATE_IDLE;
}

sBenchmark::~sBenchmark() {
    if (gBenchmark == this) gBenchmark = nullptr;
}

// With the plug-in enabled the window may not close by itself. An idle state is turned into the
// command state, a run in progress is left alone, and the close goes through once CMD_EXIT has
// cleared mOAEnable.
bool sBenchmark::canClose() {
    if (!mOAEnable) return true;
    // Closing the window hands control back to the plug-in.
    if (mBenchmarkState == STATE_IDLE) mBenchmarkState = STATE_COMMAND;
    return false;
}

// A negative value means all entries, beginning with entry 0. The work starts at the next update
// that sees STATE_JUMP.
void sBenchmark::selectBenchmark(int32_t v) {
    mBenchmarkState = STATE_JUMP;
    mBenchmarkIndex = v < 0 ? 0 : uint32_t(v);
    mBenchmarkAll = v < 0;
}

// True means that the request was handed to sArea, not that the area is up; isBenchmarkRunning
// tells that later. Unused table entries fail on their null record.
bool sBenchmark::jumpToBenchmark(uint32_t entry) {
    sArea* area = IArea();
    if (!area || entry >= kMaxBenchmarks) return false;
    KxDTI* record = mInfo[entry].mpDTI;
    if (!record || !record->isKindOf(&cArea::DTI)) return false;
    area->setNextArea(record);
    return true;
}

bool sBenchmark::isBenchmarkRunning(uint32_t entry) {
    sArea* area = IArea();
    if (!area || entry >= kMaxBenchmarks || !mInfo[entry].mpDTI) return false;
    // Searches the whole stack, since the benchmark's area need not be the top one. mInit is set
    // by sArea::update after the package has loaded and start() has run, so an area that is still
    // loading doesn't count.
    for (uint32_t level = 0; level < sArea::kMaxLevels; ++level) {
        cArea* a = area->getArea(level);
        if (a && a->isKindOf(mInfo[entry].mpDTI) && a->mInit) return true;
    }
    return false;
}

void sBenchmark::update() {
    // One state is handled per update, so a state set below takes effect on the next call. main
    // may be null, and the uses below allow for that.
    sMain* main = IMain();
    switch (mBenchmarkState) {
    case STATE_COMMAND: runCommandLoop(); break;
    case STATE_JUMP:
        // An empty table has no entry 0 to run: refused, and control goes
        // back to whoever asked.
        if (mBenchmarkIndex >= mBenchmarkNum) {
            oa::sendSignal(oa::SIGNAL_ERROR, "Benchmark jump failed.");
            mBenchmarkState = mOAEnable ? STATE_COMMAND : STATE_IDLE;
            break;
        }
        if (jumpToBenchmark(mBenchmarkIndex)) {
            BenchmarkInfo& b = mInfo[mBenchmarkIndex];
            mBenchmarkState = STATE_WAIT;
            mFrameTime = 0.0f;
            // The length is copied here, so an edit of mMeasureFrame in the property list applies
            // from the next run on.
            mMaxFrameTime = b.mMeasureFrame;
            mFrameCount = 0;
            // Kept before the measurement overwrites mAvgFPS, so that both results can be
            // compared.
            b.mPrevAvgFPS = b.mAvgFPS;
        } else {
            oa::sendSignal(oa::SIGNAL_ERROR, "Benchmark jump failed.");
            mBenchmarkState = STATE_IDLE;
        }
        break;
    case STATE_WAIT:
        if (isBenchmarkRunning(mBenchmarkIndex)) {
            mBenchmarkState = STATE_SETTLE;
            if (main) {
                // Both settings are saved before they are changed, because STATE_REPORT writes
                // them back. In a run over all entries that happens before the next jump, so each
                // entry saves the restored values again.
                mSavedFrameWait = main->mFrameWait;
                mSavedMaxFps = main->mMaxFps;
                main->setFrameWait(false);
                main->mMaxFps = 10000.0f;
            }
            mFrameCount = 0;
        }
        break;
    case STATE_SETTLE:
        if (main) main->mPause = true;
        // Twenty updates pass with the pause set. The 21st clears it and starts the benchmark, and
        // measuring begins with the update after that.
        if (++mFrameCount > 20) {
            mFrameCount = 0;
            if (main) main->mPause = false;
            oa::startBenchmark();
            mBenchmarkState = STATE_MEASURE;
        }
        break;
    case STATE_MEASURE: {
        // Passes the time reached before this frame, so the first call reports 0.
        oa::displayFrame(double(mFrameTime));
        ++mFrameCount;
        const float fps = main ? main->mFps : 60.0f;
        mFrameTime += main ? main->mDeltaTime : 1.0f;
        BenchmarkInfo& b = mInfo[mBenchmarkIndex];
        // Comes down to the current rate divided by the mean of mDeltaTime. With mFps at 60 and
        // two frames of 1 and 3, mFrameTime is 4 and the mean is 2, which gives 30. The value is
        // recomputed each frame, and the one from the last frame is reported.
        b.mAvgFPS = 1000.0f / ((1000.0f / fps) * mFrameTime / float(mFrameCount));
        // The limit is compared with the sum of mDeltaTime, not with the number of frames: a limit
        // of 600 is reached after 300 frames of 2.0. A limit of 0 ends the measurement after one
        // frame.
        if (float(mMaxFrameTime) <= mFrameTime) mBenchmarkState = STATE_REPORT;
        break;
    }
    case STATE_REPORT: {
        oa::Value v;
        v.f = mInfo[mBenchmarkIndex].mAvgFPS;
        // The result is added before endBenchmark, while the benchmark begun by startBenchmark is
        // still open.
        oa::addResultValue("AvgFPS", oa::TYPE_FLOAT, v);
        oa::endBenchmark();
        // Tested ahead of mBenchmarkAll, so the plug-in gets control back after each single entry.
        if (mOAEnable) {
            mBenchmarkState = STATE_COMMAND;
        } else if (mBenchmarkAll && mBenchmarkIndex + 1 < mBenchmarkNum) {
            ++mBenchmarkIndex;
            mBenchmarkState = STATE_JUMP;
        } else {
            mBenchmarkState = STATE_IDLE;
        }
        if (main) {
            main->setFrameWait(mSavedFrameWait);
            main->mMaxFps = mSavedMaxFps;
        }
        break;
    }
    default: break;
    }
}

// Handles commands within one update until one of them ends the loop: exit, run or run a
// benchmark. Queries and option changes are answered on the spot and the loop goes on.
void sBenchmark::runCommandLoop() {
    for (;;) {
        oa::CommandInfo info;
        switch (oa::getNextCommand(&info)) {
        case oa::CMD_EXIT:
            // Cleared before close(), so that canClose answers true from here on.
            mOAEnable = false;
            mBenchmarkState = STATE_IDLE;
            if (sMain* m = IMain()) m->close();
            return;
        case oa::CMD_RUN: mBenchmarkState = STATE_IDLE; return;
        case oa::CMD_GET_ALL_OPTIONS: listOptions(); break;
        case oa::CMD_GET_CURRENT_OPTIONS: reportOptions(); break;
        case oa::CMD_SET_OPTIONS: setOptions(); break;
        case oa::CMD_GET_BENCHMARKS:
            for (uint32_t i = 0; i < mBenchmarkNum; ++i) oa::addBenchmark(mInfo[i].mName ? mInfo[i].mName : "");
            break;
        case oa::CMD_RUN_BENCHMARK: {
            int32_t chosen = -1;
            // Stops at the first match, so with duplicate names the lower index wins.
            for (uint32_t i = 0; i < mBenchmarkNum && chosen < 0; ++i)
                if (info.benchmarkName && mInfo[i].mName && std::strcmp(mInfo[i].mName, info.benchmarkName) == 0)
                    chosen = int32_t(i);
            selectBenchmark(chosen);
            return;
        }
        default: break;   // unknown codes are ignored
        }
    }
}

// Offers the graphics and display items to the plug-in, the numeric ones with their limits. Items
// of other kinds are passed over.
void sBenchmark::listOptions() {
    sApp* app = IApp();
    if (!app) return;
    for (uint32_t i = 0; i < app->getItemCount(); ++i) {
        const sApp::Item* item = app->getItem(i);
        if (!(item->mGroupMask & (sApp::GROUP_GRAPHICS | sApp::GROUP_DISPLAY))) continue;
        oa::Option o;
        o.name = item->getKey();
        switch (item->mKind) {
        case sApp::KIND_ENUM:
            o.type = oa::TYPE_ENUM;
            // An enum is announced by one addOption call per value, all under the same key; an
            // entry with a null name ends the table.
            for (const sApp::EnumValue* e = item->mValueTable; e && e->name; ++e) {
                o.value.e = e->name;
                oa::addOption(o);
            }
            break;
        case sApp::KIND_FLOAT:
            o.type = oa::TYPE_FLOAT;
            o.minimum.f = item->mMin.f;
            o.maximum.f = item->mMax.f;
            oa::addOption(o);
            break;
        case sApp::KIND_INT:
            o.type = oa::TYPE_INT;
            o.minimum.i = item->mMin.i;
            o.maximum.i = item->mMax.i;
            oa::addOption(o);
            break;
        case sApp::KIND_BOOL:
            o.type = oa::TYPE_BOOL;
            oa::addOption(o);
            break;
        default: break;
        }
    }
}

void sBenchmark::reportOptions() {
    sApp* app = IApp();
    if (!app) return;
    for (uint32_t i = 0; i < app->getItemCount(); ++i) {
        const sApp::Item* item = app->getItem(i);
        // Unlike listOptions, this also takes in the CPU group.
        if (!(item->mGroupMask & (sApp::GROUP_GRAPHICS | sApp::GROUP_DISPLAY | sApp::GROUP_CPU))) continue;
        oa::Value v;
        switch (item->mKind) {
        case sApp::KIND_ENUM: {
            const int32_t current = item->getInt();
            // The plug-in is given the value's name, not its number. A current value that isn't in
            // the table is not reported.
            for (const sApp::EnumValue* e = item->mValueTable; e && e->name; ++e)
                if (e->value == current) {
                    v.e = e->name;
                    oa::addOptionValue(item->getKey(), oa::TYPE_ENUM, v);
                    break;
                }
            break;
        }
        case sApp::KIND_FLOAT:
            v.f = item->getFloat();
            oa::addOptionValue(item->getKey(), oa::TYPE_FLOAT, v);
            break;
        case sApp::KIND_INT:
            v.i = item->getInt();
            oa::addOptionValue(item->getKey(), oa::TYPE_INT, v);
            break;
        case sApp::KIND_BOOL:
            v.b = item->getBool();
            oa::addOptionValue(item->getKey(), oa::TYPE_BOOL, v);
            break;
        default: break;
        }
    }
}

void sBenchmark::setOptions() {
    sApp* app = IApp();
    while (const oa::Option* o = oa::getNextOption()) {
        // The loop keeps taking options even when there is no sApp, so the plug-in's list is still
        // read to its end.
        if (!app || !o->name) continue;
        for (uint32_t i = 0; i < app->getItemCount(); ++i) {
            sApp::Item* item = app->getItem(i);
            if (std::strcmp(item->getKey(), o->name) != 0) continue;
            // An option is applied when its type agrees with the kind of the item; otherwise it is
            // dropped. Enum names are translated back to values through the item's table, and an
            // unknown name changes nothing.
            if (item->mKind == sApp::KIND_ENUM && o->type == oa::TYPE_ENUM && o->value.e) {
                for (const sApp::EnumValue* e = item->mValueTable; e && e->name; ++e)
                    if (std::strcmp(e->name, o->value.e) == 0) {
                        item->setChecked(e->value);
                        break;
                    }
            } else if (item->mKind == sApp::KIND_FLOAT && o->type == oa::TYPE_FLOAT) {
                item->setCheckedFloat(o->value.f);
            } else if (item->mKind == sApp::KIND_INT && o->type == oa::TYPE_INT) {
                item->setChecked(o->value.i);
            } else if (item->mKind == sApp::KIND_BOOL && o->type == oa::TYPE_BOOL) {
                item->setCheckedBool(o->value.b);
            }
            // Keys are taken as unique: the search ends at the first item with this key, whether
            // or not the value was applied.
            break;
        }
    }
}

void sBenchmark::createSysMenu(KxPropertyList* list) {
    if (mBenchmarkNum == 0) return;
    // The number given to each entry below becomes the argument of selectBenchmark. The 0xFFFFFFFF
    // of "All" turns into -1 in the cast and so selects all entries.
    auto select = +[](void* o, uint32_t v) { static_cast<sBenchmark*>(o)->selectBenchmark(int32_t(v)); };
    list->addMarker(PT_PAGEBEGIN, "Benchmark");
    if (KxPropertyNode* n = list->addField(this, PT_EVENT32, "All", nullptr, PF_NOSAVE, 0xFFFFFFFFu))
        n->mGetter = kxPropFn(select);
    list->addMarker(PT_GROUP, "");
    for (uint32_t i = 0; i < mBenchmarkNum; ++i)
        if (KxPropertyNode* n = list->addField(this, PT_EVENT32, mInfo[i].mName ? mInfo[i].mName : "", nullptr, PF_NOSAVE, i))
            n->mGetter = kxPropFn(select);
    list->addMarker(PT_PAGEEND, nullptr);
}

void sBenchmark::createPropertyList(KxPropertyList* list) {
    cSystem::createPropertyList(list);
    constexpr uint16_t RO = PF_READONLY | PF_NOSAVE;
    list->addMarker(PT_GROUP, "Benchmark Mode");
    list->addField(this, PT_U32, "mBenchmarkNum", &mBenchmarkNum, RO);
    list->addField(this, PT_U32, "mBenchmarkIndex", &mBenchmarkIndex, RO);
    list->addField(this, PT_BOOL, "mBenchmarkAll", &mBenchmarkAll, RO);
    list->addField(this, PT_BOOL, "mOAEnable", &mOAEnable, RO);
    list->addMarker(PT_GROUP, "Benchmark Status");
    list->addField(this, PT_U32, "mBenchmarkState", &mBenchmarkState, RO);
    list->addField(this, PT_F32, "mFrameTime", &mFrameTime, RO);
    list->addField(this, PT_U32, "mMaxFrameTime", &mMaxFrameTime, RO);
    list->addField(this, PT_U32, "mFrameCount", &mFrameCount, RO);
    list->addMarker(PT_GROUP, "Benchmark Info");
    KxPropertyList::withPointee(
        list->addAccessor(
            this, PT_CLASSREF, "BenchmarkInfo",
            +[](void* o, uint32_t i) -> KxObject* {
                auto* s = static_cast<sBenchmark*>(o);
                // Bounded by the entries in use, not by the size of the table, and matched by the
                // count callback below.
                return i < s->mBenchmarkNum ? &s->mInfo[i] : nullptr;
            },
            nullptr, PF_ARRAY | RO, +[](void* o) -> uint32_t { return static_cast<sBenchmark*>(o)->mBenchmarkNum; },
            nullptr),
        &BenchmarkInfo::DTI);
}
