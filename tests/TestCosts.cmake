# Read by ctest after the suites are listed: the longest suites' seconds on
# two processors (a clean CI run, two at a time), so that a run without
# timings of its own (a clean build, as CI's) starts them first instead of
# in the listed order, where the last ones would end the run with the
# other processors idle. A suite not named here keeps no cost; one that is
# gone is passed over. The script tests carry theirs in CMakeLists.txt.
foreach(_cost IN ITEMS
    "BootDrawn.*=284" "Lottery/EveryFrame.*=178" "Lottery/SeededCuts.*=124" "Cuts/SeededCuts.*=109"
    "BonusCut.*=70" "RoundPowerCut.*=54" "RouletteGame.*=49" "JpStepGame.*=40" "PayKill.*=37"
    "Lottery/HitCut.*=35" "Lottery/BattleCuts.*=35" "InGame.*=35" "DoubleupGame.*=35" "ReelMutation.*=34"
    "Kinds/AwardCut.*=33" "PropellerGame.*=33" "ShootingLedger.*=32" "Lottery/HandOver.*=32" "SpeedGame.*=29"
    "PackRecipe.*=29" "ObjectAwards.*=29" "SampleBgm.*=29" "BalloonGame.*=29" "LotteryMutation.*=28"
    "CapsuleSweep.*=28" "Games/ResultCuts.*=27" "BonusAbort.*=27" "Outcomes/Flow.*=27" "Lottery/WithModels.*=26"
    "BonusStageGame.*=26" "Phases/BlockedCase.*=25" "ShootingField.*=25" "EffectProbe.*=25" "StampGame.*=22"
    "NetCabinets.*=20" "Feed/TelopChoice.*=19" "JumpLedger.*=19" "ParticleBadInput.*=18"
    "Phases/BlockedStation.*=18" "MessageLog.*=17" "Kinds/Round.*=16" "StreamVoices.*=14" "Loads/FullSize.*=14"
    "ShootingScreens.*=14" "FeedCabinet.*=13" "InFolder.*=13" "LotteryBattle.*=12" "SerializerBinary.*=12")
  string(REGEX MATCH "^(.*)=([0-9]+)$" _m "${_cost}")
  set_tests_properties("${CMAKE_MATCH_1}" PROPERTIES COST ${CMAKE_MATCH_2})
endforeach()

# The suites that copy make run's shader pack start once it is written
# (RunContent.Written in CMakeLists.txt) instead of writing their own.
foreach(_suite IN ITEMS "BootDrawn.*" "GameMain.*" "InGame.*")
  set_tests_properties("${_suite}" PROPERTIES FIXTURES_REQUIRED RunContent)
endforeach()
