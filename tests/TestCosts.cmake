# Read by ctest after the suites are listed: the longest suites' seconds on
# two processors, so that a run without timings of its own (a clean build,
# as CI's) starts them first instead of in the listed order, where the last
# ones would end the run with the other processors idle. A suite not named
# here keeps no cost; one that is gone is passed over. The script tests
# carry theirs in CMakeLists.txt.
foreach(_cost IN ITEMS
    "BootDrawn.*=104" "Lottery/EveryFrame.*=43" "Cuts/SeededCuts.*=42" "BonusCut.*=34"
    "Lottery/SeededCuts.*=30" "PayKill.*=28" "CapsuleSweep.*=20" "NetCabinets.*=20" "Games/ResultCuts.*=19"
    "RoundPowerCut.*=19" "SampleBgm.*=17" "GameMain.*=17" "JpStepGame.*=17" "PackRecipe.*=16"
    "Kinds/AwardCut.*=14" "Boot.*=14" "ReelMutation.*=14" "MessageLog.*=13" "Lottery/HandOver.*=13"
    "Lottery/BattleCuts.*=12" "ShootingLedger.*=12" "BonusAbort.*=12" "ParticleBadInput.*=11"
    "Outcomes/Flow.*=11" "FullSpeed.*=11" "Feed/TelopChoice.*=10" "Loads/FullSize.*=10" "ObjectAwards.*=10"
    "JumpLedger.*=10" "LotteryMutation.*=10")
  string(REGEX MATCH "^(.*)=([0-9]+)$" _m "${_cost}")
  set_tests_properties("${CMAKE_MATCH_1}" PROPERTIES COST ${CMAKE_MATCH_2})
endforeach()
