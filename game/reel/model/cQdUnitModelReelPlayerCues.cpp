// The player's motion cues: sounds, effects and shots bound to motion
// numbers and frames, each fired once per play of its motion whichever
// action or rest started it.
#include "engine/effect/unit/uEffect.h"
#include "game/reel/cQdUnitEffectReelPlayerShot.h"
#include "game/reel/model/cQdUnitModelReelPlayerBase.h"

namespace {

// One sound at one frame. Rows give frame, request, bank in that order, while cueSound takes the
// bank first: {19, 0, 2} asks for request 0 of bank 2 once the motion reaches frame 19. Swapped
// members still compile, as the small constants fit any of the fields.
struct SoundCue {
    // A threshold, not an exact match: the cue is due at the first update whose motion frame is at
    // or past this number, so a motion that advances by more than one frame per update still
    // sounds it.
    uint16_t frame;
    uint8_t request;
    uint8_t bank;
};
// Binds a run of cues to as many as three motion numbers that share it. Spare slots hold 65535, so
// no real motion may carry that number. A motion number of -1 widened to 32 bits is 4294967295 and
// matches no slot either.
struct SoundList {
    uint16_t motions[3];
    int8_t side;   // -1 both sides, 0 left stations, 1 right stations
    const SoundCue* cues;
    // Must equal the length of the array behind cues, because the pointer carries no length: a
    // larger value reads past the array, a smaller one leaves the last cues silent with no error.
    uint8_t count;
};

// An entry's place in its array is the number of its played flag: here frame 19 has flag 0 and
// frame 94 has flag 10. If the motion jumped from frame 18 to 35, the entries for 19, 27 and 34
// would sound in the same update, in this order.
constexpr SoundCue kS0[] = {{19, 0, 2}, {27, 1, 2}, {34, 0, 2}, {40, 1, 2}, {50, 2, 2}, {54, 61, 2}, {60, 4, 2}, {71, 0, 2}, {79, 1, 2}, {86, 0, 2}, {94, 1, 2}};
constexpr SoundCue kS1[] = {{19, 0, 2}, {27, 1, 2}, {34, 0, 2}, {40, 1, 2}, {50, 2, 2}, {54, 61, 2}, {63, 4, 2}};
constexpr SoundCue kS2[] = {{0, 2, 2}, {6, 61, 2}, {13, 4, 2}, {16, 2, 2}, {20, 61, 2}, {28, 4, 2}, {39, 0, 2}, {46, 1, 2}, {54, 0, 2}, {61, 1, 2}, {69, 0, 2}};
constexpr SoundCue kS3[] = {{0, 2, 2}, {6, 61, 2}, {13, 4, 2}, {15, 2, 2}, {20, 61, 2}, {28, 4, 2}, {29, 2, 2}, {33, 61, 2}, {40, 4, 2}, {42, 2, 2}, {46, 61, 2}, {53, 4, 2}, {69, 0, 2}, {77, 1, 2}, {84, 0, 2}, {92, 1, 2}};
constexpr SoundCue kS4[] = {{19, 0, 2}, {27, 1, 2}, {34, 0, 2}, {40, 1, 2}, {51, 2, 2}, {56, 61, 2}, {63, 4, 2}, {65, 2, 2}, {69, 61, 2}, {77, 4, 2}, {79, 2, 2}, {83, 61, 2}, {92, 4, 2}, {104, 0, 2}, {111, 1, 2}, {119, 0, 2}, {126, 1, 2}, {134, 0, 2}};
// The longest list, with 24 entries and so flags 0 to 23. soundDue refuses an index at or past
// kSoundCues, so entries beyond that constant would never sound; check it before making a list
// longer than this one.
constexpr SoundCue kS5[] = {{19, 0, 2}, {27, 1, 2}, {34, 0, 2}, {40, 1, 2}, {51, 2, 2}, {56, 61, 2}, {63, 4, 2}, {67, 2, 2}, {72, 61, 2}, {78, 4, 2}, {81, 2, 2}, {86, 61, 2}, {93, 4, 2}, {95, 2, 2}, {100, 61, 2}, {108, 4, 2}, {111, 2, 2}, {115, 61, 2}, {123, 4, 2}, {132, 0, 2}, {139, 1, 2}, {147, 0, 2}, {154, 1, 2}, {162, 0, 2}};
constexpr SoundCue kS6[] = {{0, 2, 2}, {14, 4, 2}};
constexpr SoundCue kS7[] = {{0, 13, 2}, {14, 4, 2}};
constexpr SoundCue kS8[] = {{6, 0, 2}, {13, 1, 2}, {21, 0, 2}, {28, 1, 2}, {36, 0, 2}, {41, 3, 2}, {56, 4, 2}, {58, 2, 2}, {72, 14, 2}, {86, 4, 2}, {95, 1, 2}, {103, 0, 2}};
constexpr SoundCue kS9[] = {{6, 0, 2}, {13, 1, 2}, {21, 0, 2}, {28, 1, 2}, {36, 0, 2}, {41, 3, 2}, {56, 4, 2}, {58, 2, 2}, {72, 14, 2}, {80, 14, 2}, {90, 14, 2}, {103, 14, 2}, {113, 14, 2}, {127, 4, 2}, {137, 1, 2}};
constexpr SoundCue kS10[] = {{6, 0, 2}, {13, 1, 2}, {21, 0, 2}, {28, 1, 2}, {36, 0, 2}, {41, 3, 2}, {56, 4, 2}, {58, 2, 2}, {72, 14, 2}, {85, 4, 2}, {95, 1, 2}, {103, 0, 2}};
constexpr SoundCue kS11[] = {{6, 0, 2}, {13, 1, 2}, {21, 0, 2}, {28, 1, 2}, {36, 0, 2}, {41, 3, 2}, {56, 4, 2}, {58, 2, 2}, {72, 14, 2}, {85, 4, 2}, {95, 1, 2}, {103, 0, 2}, {110, 1, 2}, {118, 0, 2}, {122, 3, 2}, {133, 4, 2}, {136, 2, 2}, {150, 14, 2}, {164, 4, 2}, {174, 1, 2}};
constexpr SoundCue kS12[] = {{27, 0, 2}, {33, 1, 2}, {41, 0, 2}, {47, 1, 2}, {55, 0, 2}, {61, 1, 2}, {85, 0, 2}, {91, 1, 2}, {99, 0, 2}, {103, 2, 2}, {115, 14, 2}, {126, 4, 2}};
constexpr SoundCue kS13[] = {{27, 0, 2}, {33, 1, 2}, {41, 0, 2}, {47, 1, 2}, {55, 0, 2}, {61, 1, 2}, {142, 0, 2}, {148, 1, 2}, {156, 0, 2}, {161, 2, 2}, {175, 116, 2}, {201, 14, 2}, {216, 14, 2}, {228, 4, 2}};
constexpr SoundCue kS14[] = {{27, 0, 2}, {33, 1, 2}, {41, 0, 2}, {47, 1, 2}, {55, 0, 2}, {61, 1, 2}, {265, 0, 2}, {272, 1, 2}, {279, 2, 2}, {294, 74, 2}, {315, 116, 2}, {335, 116, 2}, {351, 14, 2}, {361, 14, 2}, {376, 14, 2}, {386, 14, 2}, {399, 4, 2}};
constexpr SoundCue kS15[] = {{62, 0, 2}, {69, 1, 2}, {77, 0, 2}, {84, 1, 2}, {90, 2, 2}, {103, 14, 2}, {114, 15, 2}, {116, 4, 2}, {143, 0, 2}, {151, 1, 2}, {158, 0, 2}, {166, 1, 2}, {173, 0, 2}};
// Entries may share a frame: both for 143 come due in the same update and sound in list order,
// since each has its own flag.
constexpr SoundCue kS16[] = {{62, 0, 2}, {69, 1, 2}, {76, 0, 2}, {83, 1, 2}, {90, 2, 2}, {103, 14, 2}, {116, 4, 2}, {143, 15, 2}, {143, 0, 2}, {145, 0, 2}, {153, 1, 2}, {159, 0, 2}, {167, 1, 2}, {173, 0, 2}, {181, 1, 2}};
constexpr SoundCue kS17[] = {{0, 2, 2}, {9, 9, 2}, {21, 10, 2}};
constexpr SoundCue kS18[] = {{19, 0, 2}, {27, 1, 2}, {34, 0, 2}, {40, 1, 2}, {50, 2, 2}, {54, 61, 2}, {60, 4, 2}};
constexpr SoundCue kS19[] = {{38, 0, 2}, {44, 1, 2}, {52, 0, 2}, {58, 1, 2}};
constexpr SoundCue kS20[] = {{6, 0, 2}, {12, 1, 2}};
constexpr SoundCue kS21[] = {{0, 2, 2}, {4, 61, 2}, {9, 4, 2}, {20, 0, 2}, {27, 1, 2}, {34, 0, 2}, {41, 1, 2}, {45, 2, 2}, {60, 4, 2}, {65, 2, 2}, {76, 43, 2}};
constexpr SoundCue kS22[] = {{6, 4, 2}, {15, 1, 2}, {22, 0, 2}, {28, 1, 2}};
constexpr SoundCue kS23[] = {{0, 2, 2}, {4, 61, 2}, {9, 4, 2}, {22, 0, 2}, {29, 1, 2}, {36, 0, 2}, {38, 2, 2}, {53, 42, 2}};
constexpr SoundCue kS24[] = {{4, 123, 2}, {14, 120, 2}, {22, 121, 2}, {33, 123, 2}, {45, 120, 2}, {50, 121, 2}};
constexpr SoundCue kS25[] = {{5, 120, 2}, {12, 121, 2}, {20, 122, 2}, {60, 125, 2}};
constexpr SoundCue kS26[] = {{7, 120, 2}, {13, 124, 2}, {24, 123, 2}, {42, 8, 2}};
constexpr SoundCue kS27[] = {{0, 2, 2}, {4, 61, 2}, {9, 4, 2}, {22, 0, 2}, {29, 1, 2}, {37, 2, 2}, {54, 40, 2}, {73, 4, 2}, {76, 0, 2}, {82, 1, 2}, {89, 0, 2}, {101, 4, 2}, {111, 1, 2}};
constexpr SoundCue kS28[] = {{3, 49, 2}};
constexpr SoundCue kS29[] = {{19, 0, 2}, {27, 1, 2}, {34, 0, 2}, {196, 2, 2}, {216, 4, 2}};
constexpr SoundCue kS30[] = {{8, 0, 2}, {16, 1, 2}, {23, 0, 2}, {40, 2, 2}, {44, 61, 2}, {50, 4, 2}, {83, 1, 2}, {91, 0, 2}, {93, 2, 2}, {109, 12, 2}, {117, 12, 2}, {126, 12, 2}};
constexpr SoundCue kS31[] = {{6, 0, 2}, {13, 1, 2}, {21, 0, 2}, {28, 1, 2}, {36, 0, 2}, {41, 3, 2}, {55, 4, 2}, {58, 2, 2}, {75, 4, 2}, {81, 0, 2}, {88, 1, 2}, {96, 0, 2}, {103, 1, 2}};
constexpr SoundCue kS32[] = {{5, 0, 2}, {12, 1, 2}, {19, 3, 2}, {32, 4, 2}, {35, 2, 2}, {50, 4, 2}, {55, 0, 2}, {62, 1, 2}, {69, 0, 2}, {76, 1, 2}, {84, 0, 2}, {90, 1, 2}, {98, 0, 2}};
constexpr SoundCue kS33[] = {{6, 0, 2}, {13, 1, 2}, {21, 0, 2}, {27, 1, 2}, {35, 0, 2}, {40, 3, 2}, {52, 4, 2}, {64, 8, 2}, {104, 0, 2}, {111, 1, 2}, {118, 0, 2}};
constexpr SoundCue kS34[] = {{4, 0, 2}, {12, 1, 2}, {20, 13, 2}, {36, 4, 2}, {39, 0, 2}, {46, 1, 2}, {54, 0, 2}, {60, 1, 2}, {65, 13, 2}, {82, 4, 2}, {85, 0, 2}, {91, 1, 2}, {99, 0, 2}, {105, 1, 2}};
constexpr SoundCue kS35[] = {{5, 0, 2}, {11, 1, 2}, {18, 0, 2}, {24, 1, 2}, {30, 0, 2}, {36, 1, 2}, {43, 0, 2}, {49, 1, 2}, {56, 0, 2}, {61, 1, 2}, {68, 0, 2}, {74, 1, 2}, {81, 0, 2}, {87, 1, 2}};
constexpr SoundCue kS36[] = {{7, 0, 2}, {13, 1, 2}, {21, 0, 2}, {27, 1, 2}};
constexpr SoundCue kS37[] = {{0, 2, 2}, {3, 61, 2}, {9, 4, 2}};
constexpr SoundCue kS38[] = {{5, 0, 2}, {11, 1, 2}, {18, 0, 2}};
constexpr SoundCue kS39[] = {{5, 0, 2}, {11, 1, 2}, {19, 0, 2}, {25, 1, 2}, {33, 0, 2}, {45, 2, 2}, {48, 61, 2}, {54, 4, 2}, {63, 1, 2}, {69, 0, 2}, {77, 1, 2}, {83, 0, 2}, {90, 1, 2}};
constexpr SoundCue kS40[] = {{5, 0, 2}, {12, 1, 2}, {19, 2, 2}, {22, 61, 2}, {28, 4, 2}, {44, 0, 2}, {51, 1, 2}};
constexpr SoundCue kS41[] = {{5, 0, 2}, {12, 1, 2}, {20, 0, 2}, {27, 1, 2}, {34, 0, 2}, {36, 2, 2}, {45, 4, 2}, {48, 2, 2}, {62, 14, 2}, {73, 14, 2}, {84, 14, 2}, {100, 4, 2}};
constexpr SoundCue kS42[] = {{9, 0, 2}, {17, 1, 2}, {24, 0, 2}};
constexpr SoundCue kS43[] = {{0, 2, 2}, {5, 61, 2}, {13, 4, 2}, {28, 0, 2}, {36, 1, 2}, {44, 0, 2}};
constexpr SoundCue kS44[] = {{0, 2, 2}, {5, 61, 2}, {13, 4, 2}, {28, 0, 2}, {34, 2, 2}, {48, 40, 2}, {65, 4, 2}, {95, 4, 2}};
// The entry at frame 53 takes its request from bank 1 while its neighbours use bank 2, so the bank
// has to stay with the cue and can't move up to the list.
constexpr SoundCue kS45[] = {{0, 2, 2}, {5, 61, 2}, {13, 4, 2}, {28, 0, 2}, {36, 1, 2}, {53, 11, 1}, {66, 0, 2}, {74, 1, 2}, {81, 0, 2}};
constexpr SoundCue kS46[] = {{14, 0, 2}, {23, 1, 2}, {30, 0, 2}, {53, 1, 2}, {55, 2, 2}, {68, 4, 2}, {72, 2, 2}, {89, 4, 2}, {113, 6, 2}};
constexpr SoundCue kS47[] = {{13, 0, 2}, {28, 1, 2}, {35, 2, 2}, {49, 4, 2}, {53, 2, 2}, {67, 4, 2}, {71, 2, 2}, {86, 4, 2}, {117, 0, 2}, {122, 2, 2}, {127, 52, 2}, {141, 4, 2}, {151, 1, 2}, {174, 0, 2}, {183, 1, 2}, {228, 0, 2}, {232, 2, 2}, {239, 52, 2}, {253, 4, 2}, {263, 1, 2}, {289, 0, 2}, {299, 1, 2}};
constexpr SoundCue kS48[] = {{5, 2, 2}, {29, 4, 2}, {31, 2, 2}, {49, 4, 2}, {61, 0, 2}, {70, 1, 2}, {77, 53, 2}};
constexpr SoundCue kS49[] = {{15, 0, 2}, {31, 1, 2}, {54, 0, 2}, {56, 2, 2}, {68, 4, 2}, {72, 2, 2}, {89, 4, 2}, {111, 1, 2}, {113, 6, 2}};
constexpr SoundCue kS50[] = {{28, 0, 2}, {35, 2, 2}, {49, 4, 2}, {53, 2, 2}, {67, 4, 2}, {71, 2, 2}, {86, 4, 2}, {118, 1, 2}, {122, 2, 2}, {127, 52, 2}, {141, 4, 2}, {151, 0, 2}, {174, 1, 2}, {183, 0, 2}, {191, 1, 2}, {228, 0, 2}, {236, 1, 2}, {241, 2, 2}, {246, 52, 2}, {262, 4, 2}, {277, 5, 2}};
constexpr SoundCue kS51[] = {{11, 0, 2}, {19, 1, 2}, {27, 0, 2}, {73, 1, 2}, {81, 2, 2}, {93, 6, 2}};
constexpr SoundCue kS52[] = {{18, 0, 2}, {34, 1, 2}, {42, 2, 2}, {55, 4, 2}, {90, 0, 2}, {110, 52, 2}, {148, 0, 2}, {155, 1, 2}};
constexpr SoundCue kS53[] = {{15, 0, 2}, {32, 1, 2}, {36, 2, 2}, {52, 53, 2}, {56, 4, 2}};
constexpr SoundCue kS54[] = {{10, 0, 2}, {19, 1, 2}, {27, 0, 2}, {72, 1, 2}, {81, 2, 2}, {92, 6, 2}};
constexpr SoundCue kS55[] = {{17, 0, 2}, {34, 1, 2}, {42, 2, 2}, {55, 4, 2}, {90, 0, 2}, {110, 52, 2}, {170, 5, 2}};
constexpr SoundCue kS56[] = {{9, 2, 2}, {21, 4, 2}, {30, 0, 2}, {65, 1, 2}, {73, 2, 2}, {90, 6, 2}};
constexpr SoundCue kS57[] = {{21, 0, 2}, {29, 1, 2}, {36, 0, 2}, {76, 1, 2}, {95, 2, 2}, {116, 4, 2}, {145, 2, 2}, {164, 4, 2}, {173, 0, 2}, {179, 2, 2}, {192, 4, 2}, {206, 2, 2}, {228, 4, 2}, {271, 2, 2}, {279, 52, 2}, {296, 4, 2}};
constexpr SoundCue kS58[] = {{9, 2, 2}, {32, 4, 2}, {44, 0, 2}, {53, 1, 2}, {61, 0, 2}, {69, 1, 2}, {76, 2, 2}, {86, 4, 2}, {88, 2, 2}, {111, 4, 2}};
constexpr SoundCue kS59[] = {{6, 2, 2}, {21, 4, 2}, {30, 0, 2}, {65, 1, 2}, {73, 2, 2}, {90, 6, 2}};
constexpr SoundCue kS60[] = {{21, 0, 2}, {29, 1, 2}, {36, 0, 2}, {77, 1, 2}, {95, 2, 2}, {116, 4, 2}, {146, 2, 2}, {164, 4, 2}, {180, 2, 2}, {192, 4, 2}, {206, 2, 2}, {228, 4, 2}, {285, 5, 2}};
constexpr SoundCue kS61[] = {{160, 2, 2}, {171, 4, 2}};
constexpr SoundCue kS62[] = {{164, 2, 2}, {174, 14, 2}, {187, 4, 2}};
constexpr SoundCue kS63[] = {{163, 2, 2}, {178, 4, 2}, {183, 5, 2}};
constexpr SoundCue kS64[] = {{112, 4, 2}, {120, 0, 2}, {128, 1, 2}, {136, 0, 2}, {143, 1, 2}, {146, 2, 2}, {154, 14, 2}, {176, 4, 2}};
constexpr SoundCue kS65[] = {{112, 4, 2}, {120, 0, 2}, {128, 1, 2}, {136, 0, 2}, {143, 1, 2}, {146, 2, 2}, {151, 5, 2}};
constexpr SoundCue kS66[] = {{105, 4, 2}, {145, 0, 2}, {150, 1, 2}, {153, 2, 2}, {162, 4, 2}, {165, 2, 2}, {195, 4, 2}};
constexpr SoundCue kS67[] = {{105, 4, 2}, {145, 0, 2}, {151, 1, 2}, {153, 2, 2}, {162, 4, 2}, {165, 2, 2}, {185, 5, 2}};
// Each list that matches the motion and side numbers its cues from 0 in one shared flag array. Two
// lists matching at once would therefore take each other's flags: the first would mark flag 0 and
// the second's opening cue would stay silent. Motion 120 can have two rows because their sides, 0
// and 1, exclude each other.
constexpr SoundList kSoundLists[] = {
    {{6, 31, 65535}, -1, kS0, 11},
    {{7, 65535, 65535}, -1, kS1, 7},
    {{9, 65535, 65535}, -1, kS2, 11},
    {{10, 65535, 65535}, -1, kS3, 16},
    {{11, 65535, 65535}, -1, kS4, 18},
    {{12, 65535, 65535}, -1, kS5, 24},
    {{14, 65535, 65535}, -1, kS6, 2},
    {{15, 65535, 65535}, -1, kS7, 2},
    {{16, 65535, 65535}, -1, kS8, 12},
    {{17, 65535, 65535}, -1, kS9, 15},
    {{18, 65535, 65535}, -1, kS10, 12},
    {{19, 65535, 65535}, -1, kS11, 20},
    {{20, 65535, 65535}, -1, kS12, 12},
    {{21, 65535, 65535}, -1, kS13, 14},
    {{22, 65535, 65535}, -1, kS14, 17},
    {{23, 65535, 65535}, -1, kS15, 13},
    {{24, 65535, 65535}, -1, kS16, 15},
    {{27, 65535, 65535}, -1, kS17, 3},
    {{28, 65535, 65535}, -1, kS18, 7},
    {{30, 65535, 65535}, -1, kS19, 4},
    {{32, 65535, 65535}, -1, kS20, 2},
    {{35, 65535, 65535}, -1, kS21, 11},
    {{36, 65535, 65535}, -1, kS22, 4},
    {{38, 65535, 65535}, -1, kS23, 8},
    {{40, 65535, 65535}, -1, kS24, 6},
    {{42, 65535, 65535}, -1, kS25, 4},
    {{43, 65535, 65535}, -1, kS26, 4},
    {{44, 65535, 65535}, -1, kS27, 13},
    {{47, 65535, 65535}, -1, kS28, 1},
    {{101, 65535, 65535}, -1, kS29, 5},
    {{102, 65535, 65535}, -1, kS30, 12},
    {{103, 65535, 65535}, -1, kS31, 13},
    {{104, 65535, 65535}, -1, kS32, 13},
    {{105, 65535, 65535}, -1, kS33, 11},
    {{106, 65535, 65535}, -1, kS34, 14},
    {{107, 65535, 65535}, -1, kS35, 14},
    {{109, 65535, 65535}, -1, kS36, 4},
    {{110, 111, 112}, -1, kS37, 3},
    {{114, 65535, 65535}, -1, kS38, 3},
    {{120, 65535, 65535}, 0, kS39, 13},
    {{120, 65535, 65535}, 1, kS40, 7},
    {{121, 65535, 65535}, -1, kS41, 12},
    {{259, 65535, 65535}, -1, kS42, 3},
    {{261, 65535, 65535}, -1, kS43, 6},
    {{262, 65535, 65535}, -1, kS44, 8},
    {{263, 65535, 65535}, -1, kS45, 9},
    {{264, 65535, 65535}, -1, kS46, 9},
    {{265, 65535, 65535}, -1, kS47, 22},
    {{266, 65535, 65535}, -1, kS48, 7},
    {{267, 65535, 65535}, -1, kS49, 9},
    {{268, 65535, 65535}, -1, kS50, 21},
    {{269, 65535, 65535}, -1, kS51, 6},
    {{270, 65535, 65535}, -1, kS52, 8},
    {{271, 65535, 65535}, -1, kS53, 5},
    {{272, 65535, 65535}, -1, kS54, 6},
    {{273, 65535, 65535}, -1, kS55, 7},
    {{274, 65535, 65535}, -1, kS56, 6},
    {{275, 65535, 65535}, -1, kS57, 16},
    {{276, 65535, 65535}, -1, kS58, 10},
    {{277, 65535, 65535}, -1, kS59, 6},
    {{278, 65535, 65535}, -1, kS60, 13},
    {{279, 65535, 65535}, -1, kS61, 2},
    {{512, 65535, 65535}, -1, kS62, 3},
    {{513, 65535, 65535}, -1, kS63, 3},
    {{514, 65535, 65535}, -1, kS64, 8},
    {{515, 65535, 65535}, -1, kS65, 7},
    {{516, 65535, 65535}, -1, kS66, 7},
    {{517, 65535, 65535}, -1, kS67, 7},
};

// Selects the method that makes the effect and how the row's other fields are read. ATTACH and
// HOLD use the list and joint, AT_JOINT adds the offsets, AT_GROUND ignores dy, FIRE takes joint
// as the shot's kind, and ICE reads none of them. FIRE and ICE rows therefore leave list null.
enum What : uint8_t { ATTACH, AT_JOINT, AT_GROUND, HOLD, FIRE, ICE };

// A row carries no flag number of its own; runCues derives it by counting the motion's rows as it
// walks the table. Rows of one motion needn't be in frame order: motion 106 lists 20, 65, 36 and
// 82, and each is tested by itself.
struct EffectCue {
    uint16_t motion;
    uint16_t frame;
    What what;
    const char* list;
    int8_t joint;     // parent joint, placing joint, or the fire shot's number
    // The x offset is chosen by the player's side, so an effect can be mirrored: motion 24 at
    // frame 143 uses -10 on the left and 10 on the right. dy is the same for both sides.
    float dxLeft, dxRight, dy;
    int8_t side;      // -1 both sides, 0 left, 1 right
};

// In each motion's order: a cue's place among its motion's rows is its flag.
constexpr EffectCue kEffectCueTable[] = {
    {15, 1, ATTACH, "eff_spin_a", 2, 0, 0, 0, -1},
    {15, 14, AT_GROUND, "eff_dgmb_b", 0, 0, 0, 0, -1},
    {16, 72, AT_JOINT, "eff_hit_a", 19, 0, 0, -15, -1},
    {17, 72, AT_JOINT, "eff_hit_a", 19, 0, 0, -15, -1},
    {17, 80, AT_JOINT, "eff_hit_a", 19, 0, 0, -15, -1},
    {17, 90, AT_JOINT, "eff_hit_a", 19, 0, 0, -15, -1},
    {17, 103, AT_JOINT, "eff_hit_a", 19, 0, 0, -15, -1},
    {17, 113, AT_JOINT, "eff_hit_a", 19, 0, 0, -15, -1},
    {18, 72, AT_JOINT, "eff_hit_a", 19, 0, 0, -15, -1},
    {19, 72, AT_JOINT, "eff_hit_a", 19, 0, 0, -15, -1},
    {19, 150, AT_JOINT, "eff_hit_a", 19, 0, 0, -15, -1},
    {20, 115, AT_JOINT, "eff_hit_a", 19, 0, 0, -15, -1},
    {21, 176, AT_JOINT, "eff_hit_a", 19, 0, 0, -15, -1},
    {21, 201, AT_JOINT, "eff_hit_a", 19, 0, 0, -15, -1},
    {21, 216, AT_JOINT, "eff_hit_a", 19, 0, 0, -15, -1},
    {22, 294, AT_JOINT, "eff_hit_a", 19, 0, 0, -15, -1},
    {22, 315, AT_JOINT, "eff_hit_a", 19, 0, 0, -15, -1},
    {22, 335, AT_JOINT, "eff_hit_a", 19, 0, 0, -15, -1},
    {22, 351, AT_JOINT, "eff_hit_a", 19, 0, 0, -15, -1},
    {22, 361, AT_JOINT, "eff_hit_a", 19, 0, 0, -15, -1},
    {22, 375, AT_JOINT, "eff_hit_a", 19, 0, 0, -15, -1},
    {22, 385, AT_JOINT, "eff_hit_a", 19, 0, 0, -15, -1},
    {23, 103, AT_JOINT, "eff_hit_a", 19, 0, 0, -15, -1},
    {23, 114, AT_JOINT, "eff_hit_b", 19, 0, 0, -15, -1},
    {24, 103, AT_JOINT, "eff_hit_a", 19, 0, 0, -15, -1},
    {24, 143, AT_JOINT, "eff_hit_b", 19, -10, 10, 0, -1},
    {27, 16, AT_JOINT, "eff_hip_b", 0, 0, 0, 0, -1},
    {27, 22, AT_JOINT, "eff_hip_a", 0, 0, 0, 0, -1},
    {35, 76, ATTACH, "eff_item_e2", -1, 0, 0, 0, -1},
    {38, 54, ATTACH, "eff_item_e2", -1, 0, 0, 0, -1},
    {42, 20, HOLD, "eff_pengin_a", -1, 0, 0, 0, -1},
    {44, 54, ATTACH, "eff_item_e2", -1, 0, 0, 0, -1},
    {47, 3, ICE, nullptr, 0, 0, 0, 0, -1},
    {102, 109, AT_JOINT, "eff_leef_a", 0, 0, 0, 0, -1},
    {102, 117, AT_JOINT, "eff_leef_a", 0, 0, 0, 0, -1},
    {102, 126, AT_JOINT, "eff_leef_a", 0, 0, 0, 0, -1},
    {106, 20, ATTACH, "eff_spin_a", 2, 0, 0, 0, -1},
    {106, 65, ATTACH, "eff_spin_a", 2, 0, 0, 0, -1},
    {106, 36, AT_GROUND, "eff_dgmb_b", 0, 0, 0, 0, -1},
    {106, 82, AT_GROUND, "eff_dgmb_b", 0, 0, 0, 0, -1},
    {120, 48, AT_JOINT, "eff_hit_a", 0, 0, 0, 30, 0},
    {120, 22, AT_JOINT, "eff_hit_a", 0, 0, 0, 30, 1},
    {121, 63, AT_JOINT, "eff_hit_a", 19, 0, 0, 0, -1},
    {121, 74, AT_JOINT, "eff_hit_a", 19, 0, 0, 0, -1},
    {121, 85, AT_JOINT, "eff_hit_a", 19, 0, 0, 0, -1},
    {262, 48, ATTACH, "eff_item_e2", -1, 0, 0, 0, -1},
    {265, 127, FIRE, nullptr, 0, 0, 0, 0, -1},
    {265, 239, FIRE, nullptr, 1, 0, 0, 0, -1},
    {266, 77, AT_JOINT, "eff_hit_a", 1, 15, -15, 0, -1},
    {268, 127, FIRE, nullptr, 2, 0, 0, 0, -1},
    {268, 246, FIRE, nullptr, 3, 0, 0, 0, -1},
    {270, 110, FIRE, nullptr, 4, 0, 0, 0, -1},
    {271, 52, AT_JOINT, "eff_hit_a", 1, 15, -15, 0, -1},
    {273, 110, FIRE, nullptr, 5, 0, 0, 0, -1},
    {275, 279, FIRE, nullptr, 6, 0, 0, 0, -1},
    {276, 95, AT_JOINT, "eff_hit_a", 1, -15, 15, 0, -1},
    {512, 174, AT_JOINT, "eff_hit_a", 19, 0, 0, -15, -1},
    {514, 154, AT_JOINT, "eff_hit_a", 19, 0, 0, -15, -1},
};

// The row's side is compared with the 0 or 1 that runCues works out from the station; a negative
// value skips the comparison.
bool onSide(int8_t side, int32_t mySide) { return side < 0 || side == mySide; }

} // namespace

// Makes every cue available again, with the base class's own state cleared first. Called in the
// middle of a motion, it makes all cues whose frames have already passed due at once, so the next
// runCues would fire them together.
void cQdUnitModelReelPlayerBase::clearCues() {
    cQdUnitModelReelBase::clearCues();
    for (bool& b : m_bEffectCue) b = false;
    for (bool& b : m_bSoundCue) b = false;
}

// Tests a cue and claims it in one call: true is returned once, at the first call with the motion
// at or past frame f, and false from then on until clearCues. The range test has to come first, as
// it guards the array read after it. Motion 22 has the most rows, seven, and so needs flags 0 to
// 6.
bool cQdUnitModelReelPlayerBase::effectDue(uint32_t i, float f) {
    if (i >= kEffectCues || m_bEffectCue[i] || motionFrame() < f) return false;
    // An assignment, not a comparison: it marks the cue as played and returns true. The mark is
    // set before the caller makes the effect, so an effect that fails to spawn isn't tried again
    // in this play.
    return m_bEffectCue[i] = true;
}

// Works as effectDue does but on separate flags, so sound 0 and effect 0 of the same motion don't
// block each other.
bool cQdUnitModelReelPlayerBase::soundDue(uint32_t i, float f) {
    if (i >= kSoundCues || m_bSoundCue[i] || motionFrame() < f) return false;
    return m_bSoundCue[i] = true;
}

// Detects a new motion by its number alone. A restart of the same motion under the same number
// isn't noticed here, and its cues stay played until something calls clearCues.
void cQdUnitModelReelPlayerBase::updateAction() {
    const int32_t no = int32_t(motionNo());
    if (no != m_iLastMotionNo) {
        // Has to happen before runCues: flags left by the previous motion would otherwise silence
        // the cues with the same places in the new one, such as the sound at frame 0 of motion 14.
        clearCues();
        m_iLastMotionNo = no;
    }
    // Runs on every update, not just after a change, because later frames of the same motion bring
    // further cues due.
    runCues();
}

// Walks both tables in full for the current motion and fires what has come due, effects first and
// then sounds. A motion found in neither table simply does nothing.
void cQdUnitModelReelPlayerBase::runCues() {
    const uint32_t no = motionNo();
    // Stations 0 and 2 count as the left side, and any other value as the right. This side picks
    // both the rows and the x offset.
    const int32_t side = m_iStation == 0 || m_iStation == 2 ? 0 : 1;
    uint32_t index = 0;
    for (const EffectCue& c : kEffectCueTable) {
        if (c.motion != no) continue;
        // Counted before the side test, so a row keeps its flag number whichever side the player
        // is on: for motion 120 the left row is flag 0 and the right row flag 1, and a right-hand
        // player never touches flag 0.
        const uint32_t flag = index++;
        if (!onSide(c.side, side) || !effectDue(flag, float(c.frame))) continue;
        const float dx = side == 0 ? c.dxLeft : c.dxRight;
        switch (c.what) {
        case ATTACH: attachedEffect(c.list, c.joint); break;
        case HOLD: attachedEffect(c.list, c.joint, true); break;
        case AT_JOINT: effectAtJoint(c.list, c.joint, dx, c.dy); break;
        case AT_GROUND: effectAtJoint(c.list, c.joint, dx, c.dy, true); break;
        // The joint column holds the shot's kind here, 0 to 6 in the table; the launch joint is
        // fixed inside fireShot.
        case FIRE: fireShot(c.joint); break;
        // Chosen by station, not by side: station 0 launches from joint 11, while station 2, which
        // shares its side in the tables, uses joint 7 like the others.
        case ICE: iceShot(m_iStation == 0 ? 11 : 7); break;
        }
    }
    for (const SoundList& l : kSoundLists) {
        // A list is skipped only when none of its three slots holds the motion, so motions 110,
        // 111 and 112 all reach the same cues.
        if (l.motions[0] != no && l.motions[1] != no && l.motions[2] != no) continue;
        if (!onSide(l.side, side)) continue;
        // The loop doesn't stop at the first cue that isn't due, so it relies on no frame order.
        // The index serves both as the place in the list and as the flag number.
        for (uint32_t i = 0; i < l.count; ++i)
            if (soundDue(i, float(l.cues[i].frame))) cueSound(l.cues[i].bank, l.cues[i].request);
    }
}

// Spawns an effect at a joint's position with an offset, without handing back a pointer; a failed
// spawn is passed over and nothing is tracked.
void cQdUnitModelReelPlayerBase::effectAtJoint(const char* list, int32_t joint, float dx, float dy, bool groundY) {
    vector3 ofs = {dx, dy, 0.0f, 0.0f};
    // Replaces dy altogether. With the joint at a height of 85 the offset becomes -85, which
    // brings the sum to 0, so the ground is taken to lie at y = 0.
    if (groundY) ofs.y = -jointPosition(joint).y;   // at the joint's x and z, on the ground
    if (uEffect* fx = spawnEffectAtJoint(list, joint, ofs)) track(fx);
}

// Spawns an effect with the joint as its parent and files it in one of two places: a held one goes
// to m_pHoldEffect and is not passed to track, the others are tracked.
void cQdUnitModelReelPlayerBase::attachedEffect(const char* list, int32_t joint, bool hold) {
    uEffect* fx = spawnEffect(list, joint);
    if (!fx) return;
    if (hold) m_pHoldEffect = fx;
    else track(fx);
}

// Builds a fire shot starting from where joint 7 is at this moment. Ownership moves in steps: the
// shot belongs to this method until adoptEffect accepts it, and only an accepted shot is tracked.
void cQdUnitModelReelPlayerBase::fireShot(int32_t kind) {
    void* storage = uEffect::allocate(sizeof(cQdUnitEffectReelPlayerFire), 16);
    // Checked before the placement new below, which must not be given a null address.
    if (!storage) return;
    auto* shot = new (storage) cQdUnitEffectReelPlayerFire(jointPosition(7), m_iStation, kind);
    shot->setDrawView(getDrawView());
    // A refused shot has no other owner, so it is deleted here, and the return keeps track from
    // receiving a dangling pointer.
    if (!adoptEffect(shot)) {
        delete shot;
        return;
    }
    track(shot);
}

// Follows the same steps as fireShot, but the launch point comes from the caller's joint and is
// written to the shot after construction.
void cQdUnitModelReelPlayerBase::iceShot(int32_t joint) {
    void* storage = uEffect::allocate(sizeof(cQdUnitEffectReelPlayerIce), 16);
    if (!storage) return;
    auto* shot = new (storage) cQdUnitEffectReelPlayerIce(m_iStation);
    // Set before adoptEffect, so that the shot is complete when it is handed over.
    shot->m_vLaunch = jointPosition(joint);
    shot->setDrawView(getDrawView());
    if (!adoptEffect(shot)) {
        delete shot;
        return;
    }
    track(shot);
}
