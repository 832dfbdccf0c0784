/*
 * Sets up memory in a fixed order: setupGameAllocators() names the categories, maps class names to
 * category numbers, creates the heaps and last picks the string allocator. The category number
 * links the tables: a class name leads to a category, and kHeaps leads that category to a heap.
 * "cUnit", for example, maps to 11, which the "Unit" heap serves.
 */
#include "game/shell/QdHeapSetup.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxFatal.h"
#include "engine/core/KxScalableAllocator.h"

namespace {

struct MapEntry {
    const char* name;
    uint32_t category;
};

// In the order they are added.
constexpr MapEntry kCategoryMap[] = {
    {"KxUI", 7}, {"KxArray", 3}, {"KxCollada", 6}, {"KxCollision", 4}, {"KxCollisionUtil", 4}, {"KxGeometry", 4},
    {"KxCollisionGjk", 4}, {"KxCollisionEpa", 4}, {"KxCollisionUI", 7}, {"KxCollisionTree", 4}, {"KxUIGraphics", 7},
    {"cResource", 9}, {"cSystem", 10}, {"cUnit", 11}, {"cArea", 12}, {"sMain", 0}, {"sApp", 0},
    {"sResource::RemoteInfo", 0}, {"nDraw", 9}, {"cPrimObj", 10}, {"nPrim::PrimVertex", 11},
    {"cSwingParameters", 9}, {"KxFCurve", 9}, {"KxFCurve::Key", 9}, {"cSwing", 11}, {"cInstancingDynamic", 11},
    {"cInstancingFromNulls", 11}, {"cInstancingFromMatrices", 11}, {"cSCGPlusInstancing", 11},
    {"nGraphComponent::Base", 9}, {"nPhysics", 14}, {"nPhysics::System", 14}, {"cShadowPriorityState", 10},
    {"sCollision", 10}, {"cBVHCollision", 4}, {"cGridCollision", 4}, {"nCollision", 4}, {"nCollisionUtil", 4},
    {"KxNetObject", 15}, {"cRemoteProcedure", 15}, {"cRemoteCall", 15}, {"nNetwork", 15}, {"nAI", 16},
    {"cAIObject", 16}, {"cAIResource", 9}, {"cResourceData", 9}, {"cWind", 10}, {"cParticleManager", 17},
    {"uBaseEffect", 17}, {"uEffect2D", 17}, {"uSimpleEffect", 17}, {"uEffectEmitter", 17}, {"uMultiFilter", 17},
    {"uSynchroColorCorrectFilter", 17}, {"uSynchroPointLight", 17}, {"uSynchroSpotLight", 17},
    {"uSynchroLightShaft", 17}, {"uSynchroModel", 17}, {"uSynchroGrassWindPoint", 17},
    {"uSynchroGrassWindDirection", 17}, {"uSynchroGrassWindLine", 17}, {"uSynchroAdhesion", 17}, {"nGUI", 18},
    {"uGUI", 18}, {"cGUIMessageAnalyzer", 18}, {"cGUIObject", 18}, {"cGUIInstance", 18}, {"cGUIVariable", 18},
    {"nZone", 9}, {"cZoneListener", 11}, {"cZoneContents", 11}, {"cZoneLayout", 10},
};
// Adding or removing a map entry stops the build until this count is changed too.
static_assert(sizeof kCategoryMap / sizeof kCategoryMap[0] == 72);

// One heap can serve two categories; -1 marks an unused place. Sizes are in bytes: 0x2000000 for
// "Unit" is 32 MiB, and the eleven heaps add up to 1073 MiB.
struct HeapLayout {
    const char* name;
    uint16_t type;
    uint32_t size;
    int entries[2];
};

constexpr HeapLayout kHeaps[] = {
    {"Global", 0, 0x4000000, {1, -1}},     {"Temp", 0, 0x10000000, {5, -1}},   {"Resource", 0, 0x20000000, {9, 8}},
    {"System", 4, 0x3000000, {10, 15}},    {"Unit", 4, 0x2000000, {11, 16}},   {"Effect", 4, 0x1000000, {17, -1}},
    {"Gui", 4, 0x6000000, {18, -1}},       {"Area", 3, 0x100000, {12, -1}},    {"Array/String", 3, 0x1000000, {3, 2}},
    {"Sound", 2, 0x1000000, {13, -1}},     {"Physics", 3, 0x1000000, {14, -1}},
};

} // namespace

void initFrameworkCategoryNames() {
    const char* names[] = {"RESOURCE", "SYSTEM", "UNIT", "AREA", "SOUND", "PHYSICS", "NETWORK", "AI", "EFFECT", "GUI"};
    // The names fill categories 9 to 18, so the count set next is 19, one past the last. A new
    // name needs the loop bound and the count raised with it.
    for (uint32_t i = 0; i < 10; ++i) setAllocatorCategoryName(9 + i, names[i]);
    setAllocatorCategoryCount(19);
}

void createGameHeaps() {
    for (const HeapLayout& h : kHeaps) {
        KxScalableAllocator* heap = createGameHeap(h.name, h.type, h.size);
        // A heap without its memory would fail every allocation later without a word.
        if (!heap || !heap->hasRegion())
            raiseFatalError("Heap \"%s\" could not get its %u bytes of memory.", h.name, h.size);
        for (int e : h.entries)
            if (e >= 0) kxSetAllocator(static_cast<uint32_t>(e), heap);
    }
    kxSetAllocator(16, kxGetAllocator(11));
}

void setupGameAllocators() {
    initFrameworkCategoryNames();
    setAllocatorCategoryName(19, "TEST_UNIT");
    setAllocatorCategoryCount(20);
    {
        // The inner block destroys the map before createGameHeaps() changes any category's
        // allocator.
        KxAllocatorCategoryMap map;
        for (const MapEntry& e : kCategoryMap) map.add(e.name, e.category);
        assignAllocatorCategories(map);
    }
    createGameHeaps();
    // Has to follow createGameHeaps(), because category 2 gets its heap there, from the
    // "Array/String" row.
    kxSetStringAllocator(kxGetAllocator(2));
}
