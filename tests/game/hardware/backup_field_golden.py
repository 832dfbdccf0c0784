#!/usr/bin/env python3
"""Golden offsets of every field of the backup image, written from the image
layout tables and the record member lists. Prints one row per field:
QD_FIELD(member, image offset, stored width), width 0 for members that are
not stored; QD_FIELD_N(member, object bytes, offset, width) where the member
is part of a byte block. Usage: backup_field_golden.py > BackupFieldGolden.inc"""

rows = []

def f(member, off, width):
    rows.append("QD_FIELD(%s, %d, %d)" % (member, off, width))

def fn(member, size, off, width):
    rows.append("QD_FIELD_N(%s, %d, %d, %d)" % (member, size, off, width))

def unstored(member):
    rows.append("QD_FIELD(%s, 0, 0)" % member)

# System section: settings one byte each from 24, in member order.
settings = ["mMaxBet", "mRenzilJpInitialCode", "mVesnaJpInitialCode", "mRenzilJpMaxCode", "mVesnaJpMaxCode",
            "mMaxCreditCode", "mContinuousPayoutCode", "mAttendantPayCode", "mReservedSetting", "mMorningService",
            "mMorningValidBetsCode", "mMorningRateCode", "mWaveValidBetsCode", "mWaveRateCode"]
for k, m in enumerate(settings):
    f("sys." + m, 24 + k, 1)
for k in range(6):
    f("sys.mVolume[%d]" % k, 38 + k, 1)
f("sys.mClockBatteryError", 44, 1)
f("sys.mResetTime", 48, 8)
# Meters: the image by meter, station inner; the object by station.
for m in range(4):
    for s in range(4):
        f("sys.mTotalIncome[%d][%d]" % (s, m), 56 + 16 * m + 4 * s, 4)

# Centre.
for i in range(4):
    f("cen.mPayoutRate[%d]" % i, 3128 + i, 1)
f("cen.mPartyKind", 3132, 1)
f("cen.mPartyRotation", 3133, 1)
f("cen.mJpEventsBeforeParty", 3134, 1)
for k in range(4):
    f("cen.mRunningJp[%d]" % k, 3135 + k, 1)
for k in range(7):
    f("cen.mRunningJpBonus[%d]" % k, 3139 + k, 1)
f("cen.mRunningJpByte", 3146, 1)
f("cen.mRenzilJpAmount", 3148, 4)
f("cen.mVesnaJpAmount", 3152, 4)
f("cen.mJpInitialStock", 3156, 4)
f("cen.mMainStock", 3160, 4)
f("cen.mCenterBoostCount", 3164, 2)
f("cen.mPendingCounterIn", 3166, 2)
f("cen.mPendingCounterOut", 3168, 2)
f("cen.mLastStartTime", 3176, 8)
for d in range(10):
    f("cen.mPowerOnDays[%d]" % d, 3184 + d, 1)
for k in range(10):
    unstored("cen.mReserved[%d]" % k)

# Stations.
reg = [("wait", 0, 1), ("kind", 4, 4), ("roulette", 8, 1), ("result", 12, 4), ("action", 16, 4)]
reg += [("bonus[%d]" % k, 20 + 4 * k, 4) for k in range(7)]
result = [("kind", 0, 4), ("symbolA", 4, 4), ("symbolB", 8, 4), ("symbolC", 12, 4), ("sub3", 16, 4),
          ("sub4", 20, 4), ("sub14", 24, 4)]
result += [("heldFields[%d]" % k, 28 + 4 * k, 4) for k in range(7)]
result += [("presentation", 56, 4), ("heldPresentation", 60, 4), ("presentationValue", 64, 4),
           ("heldPresentationValue", 68, 4), ("holdIndex", 72, 4), ("forcedPlayed", 76, 2),
           ("forcedCounted", 78, 2), ("forcedLeft", 80, 2), ("holdLeft", 82, 1), ("holdDiscarded", 83, 1)]

def history(name, timeAt, valueAt, amountAt, i):
    for e in range(15):
        f("sat.%s[%d].time[%d]" % (name, i, e), timeAt + 128 * i + 8 * e, 8)
    for s in range(8):
        f("sat.%s[%d].spare[%d]" % (name, i, s), timeAt + 128 * i + 120 + s, 1)
    for e in range(15):
        f("sat.%s[%d].value[%d]" % (name, i, e), valueAt + 16 * i + e, 1)
    for e in range(15):
        f("sat.%s[%d].amount[%d]" % (name, i, e), amountAt + 32 * i + 2 * e, 2)

for i in range(4):
    f("sat.mCredit[%d]" % i, 3200 + 2 * i, 2)
    f("sat.mUncredited[%d]" % i, 3208 + 2 * i, 2)
    f("sat.mCreditOpen[%d]" % i, 3216 + i, 1)
    f("sat.mJpStepGauge[%d]" % i, 3220 + i, 1)
    f("sat.mFlagA[%d]" % i, 3224 + i, 1)
    f("sat.mStock[%d]" % i, 3228 + i, 1)
    f("sat.mFlagB[%d]" % i, 3232 + i, 1)
    for k in range(2):
        f("sat.mKeys[%d][%d]" % (i, k), 3236 + 2 * i + k, 1)
        f("sat.mFlagC[%d][%d]" % (i, k), 3244 + 2 * i + k, 1)
    for e in range(10):
        f("sat.mPartyQueue[%d].wait[%d]" % (i, e), 3252 + 11 * i + e, 1)
    f("sat.mPartyQueue[%d].count" % i, 3252 + 11 * i + 10, 1)
    f("sat.mFlagD[%d]" % i, 3296 + i, 1)
    for e in range(4):
        for name, off, w in reg:
            f("sat.mJpQueue[%d].entry[%d].%s" % (i, e, name), 3300 + 196 * i + 48 * e + off, w)
    f("sat.mJpQueue[%d].count" % i, 3300 + 196 * i + 192, 1)
    f("sat.mStationMark[%d]" % i, 4084 + i, 1)
    for name, off, w in result:
        f("sat.mGameResult[%d].%s" % (i, name), 4088 + 84 * i + off, w)
    f("sat.mWaveStock[%d]" % i, 4424 + 4 * i, 4)
    f("sat.mShootingStock[%d]" % i, 4440 + 4 * i, 4)
    f("sat.mSteeringCount[%d]" % i, 4456 + 2 * i, 2)
    f("sat.mSteeringUp[%d]" % i, 4464 + i, 1)
    f("sat.mBoostCount[%d]" % i, 4468 + 2 * i, 2)
    f("sat.mPendingPayout[%d]" % i, 4476 + 2 * i, 2)
    f("sat.mOverPayCount[%d]" % i, 4484 + 2 * i, 2)
    f("sat.mRunawayCount[%d]" % i, 4492 + 2 * i, 2)
    f("sat.mJpWon[%d]" % i, 4500 + i, 1)
    f("sat.mLastJpKind[%d]" % i, 4504 + i, 1)
    f("sat.mLastJpMeter[%d]" % i, 4508 + 2 * i, 2)
    f("sat.mStationMode[%d]" % i, 4532 + i, 1)
    f("sat.mBetInsertHold[%d]" % i, 4536 + i, 1)
    for s in range(15):
        f("sat.mBetsPerMinute[%d][%d]" % (i, s), 4540 + 15 * i + s, 1)
    for b in range(8):
        f("sat.mPayoutShow[%d][%d]" % (i, b), 4600 + 8 * i + b, 1)
    # Hand payments: entries 0 and 1 stored.
    for e in range(10):
        if e < 2:
            f("sat.mHandPay[%d].time[%d]" % (i, e), 4632 + 80 * i + 8 * e, 8)
            f("sat.mHandPay[%d].amount[%d]" % (i, e), 4952 + 20 * i + 2 * e, 2)
            f("sat.mHandPay[%d].kind[%d]" % (i, e), 5032 + 40 * i + 4 * e, 4)
        else:
            unstored("sat.mHandPay[%d].time[%d]" % (i, e))
            unstored("sat.mHandPay[%d].amount[%d]" % (i, e))
            unstored("sat.mHandPay[%d].kind[%d]" % (i, e))
    for m in range(4):
        f("sat.mSectionIncome[%d][%d]" % (i, m), 5192 + 16 * m + 4 * i, 4)
        f("sat.mRateIncome[%d].income[%d]" % (i, m), 5272 + 16 * m + 4 * i, 4)
    f("sat.mRateIncome[%d].start" % i, 5336 + 8 * i, 8)
    f("sat.mRateIncome[%d].reason" % i, 5368 + 4 * i, 4)
    unstored("sat.mRateIncome[%d].spare" % i)
    for d in range(10):
        f("sat.mDailyIncome[%d].in[%d]" % (i, d), 5384 + 40 * i + 4 * d, 4)
        f("sat.mDailyIncome[%d].out[%d]" % (i, d), 5384 + 160 + 40 * i + 4 * d, 4)
        f("sat.mDailyIncome[%d].inDoubleUp[%d]" % (i, d), 5384 + 320 + 40 * i + 4 * d, 4)
        f("sat.mDailyIncome[%d].outDoubleUp[%d]" % (i, d), 5384 + 480 + 40 * i + 4 * d, 4)
        f("sat.mDailyIncome[%d].stamp[%d]" % (i, d), 6024 + 80 * i + 8 * d, 8)
        f("sat.mCreditClearHistory[%d].time[%d]" % (i, d), 6344 + 80 * i + 8 * d, 8)
        f("sat.mCreditClearHistory[%d].amount[%d]" % (i, d), 6664 + 20 * i + 2 * d, 2)
        f("sat.mCreditClearHistory[%d].kind[%d]" % (i, d), 6744 + 40 * i + 4 * d, 4)
        f("sat.mJpHistory[%d].time[%d]" % (i, d), 6904 + 80 * i + 8 * d, 8)
        f("sat.mJpHistory[%d].kind[%d]" % (i, d), 7224 + 10 * i + d, 1)
        f("sat.mJpHistory[%d].flag[%d]" % (i, d), 7264 + 10 * i + d, 1)
    for k in range(2):
        f("sat.mJpCount[%d].count[%d]" % (i, k), 7304 + 8 * i + 4 * k, 4)
        f("sat.mJpCount[%d].countWithoutFlag[%d]" % (i, k), 7336 + 4 * i + 2 * k, 2)
    for b in range(140):
        f("sat.mJpDays[%d][%d]" % (i, b), 7352 + 140 * i + b, 1)
    history("mPhaseHistory", 7912, 8424, 8488, i)
    history("mMedalHistory", 8616, 9128, 9192, i)
    for b in range(20):
        f("sat.mJpGameRecord[%d][%d]" % (i, b), 9352 + 20 * i + b, 1)
for k in range(16):
    f("sat.mReserved16[%d]" % k, 4516 + k, 1)
for k in range(4):
    unstored("sat.mReserved4a[%d]" % k)
    unstored("sat.mReserved4b[%d]" % k)
# The 20-byte block: its middle 12 bytes, a time and a value.
unstored("sat.mSection.head")
f("sat.mSection.start", 5256, 8)
f("sat.mSection.reason", 5264, 4)
unstored("sat.mSection.tail")
for k in range(32):
    f("sat.mReserved32[%d]" % k, 9320 + k, 1)

# Game log: 4 x 149 counters and one value, 64-bit each, in object order.
for n in range(4 * 149 + 1):
    fn("log.mData[%d]" % (8 * n), 8, 9976 + 8 * n, 8)

print("// Generated by backup_field_golden.py; do not edit.")
for r in rows:
    print(r)
