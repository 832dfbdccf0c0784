/*
 * Checks the sound system's curve, EQ, reverb and speaker-set resources by writing small files in
 * memory, loading them and reading gains or records back. The binary sets are built with the
 * content writer's records, and the expected numbers follow from the few fields each test changes.
 * Damaged copies are then loaded over an object that already holds good data, so a refused load
 * must also leave the earlier tables usable. Randomly altered files check that whatever does load
 * can be read through its lookups. The XML resources are saved, loaded into a second object and
 * compared there.
 */
#include "content/SoundWriter.h"
#include "engine/sound/rSoundDirectionalSet.h"
#include "engine/sound/rSoundSetting.h"
#include "tests/engine/sound/SoundTestSupport.h"

#include <cmath>

using namespace soundtest;
namespace sw = nSoundWriter;

namespace {
// Expected linear gain for a level in dB. At -96 dB and below it is exactly 0; the plain formula
// would give about 0.000016 there, more than the 1e-6 the comparisons allow.
float lin(float db) { return db <= -96 ? 0.0f : std::pow(10.0f, db / 20.0f); }

// Each pair is a set number and the index of its curve, with -1 for no curve. The numbers 3, 10,
// 4, 6 are neither sorted nor equal to their positions, so a lookup that confused number with
// position would show. Curve 0 has just its two ends, curve 1 dips to silence halfway, and curve 2
// is written without points.
Bytes sampleSds() {
    std::vector<sw::SdsCurve> curves(3);
    curves[0].zeroDb = 0;
    curves[0].piDb = -6;
    curves[1].zeroDb = 0;
    curves[1].piDb = 0;
    curves[1].points = {{0.5f, -96}};
    curves[2].hasPoints = false;
    return sw::writeSds({{3, 0}, {10, 1}, {4, -1}, {6, 2}}, curves);
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
} // namespace

// The angle x runs from 0 to 1, and levels between two points are blended as linear gains, not in
// dB. For number 3 at 0.5 that is (1 + 0.501) / 2 = 0.7506, where a midpoint in dB would give -3
// dB, about 0.708.
TEST(SoundDirectionalSet, GainsByAngle) {
    rSoundDirectionalSet s;
    ASSERT_TRUE(loadBytes(s, sampleSds()));
    // The lookup is indexed by number: the highest, 10, plus one.
    EXPECT_EQ(s.getLookupLength(), 11u);
    EXPECT_NEAR(s.getValue(3, 0.5f), (1.0f + lin(-6)) / 2, 1e-6);
    EXPECT_NEAR(s.getValue(3, 0.5f), 0.75f, 0.001);
    EXPECT_FLOAT_EQ(s.getValue(3, 0.0f), 1.0f);
    // Angles outside 0 to 1 take the value of the nearer end.
    EXPECT_FLOAT_EQ(s.getValue(3, -1.0f), 1.0f);
    EXPECT_FLOAT_EQ(s.getValue(3, 1.0f), lin(-6));
    EXPECT_FLOAT_EQ(s.getValue(3, 2.0f), lin(-6));
    // Down to silence at 0.5, then up again towards the pi value.
    EXPECT_NEAR(s.getValue(10, 0.25f), 0.5f, 1e-6);
    EXPECT_NEAR(s.getValue(10, 0.5f), 0.0f, 1e-6);
    EXPECT_NEAR(s.getValue(10, 0.75f), 0.5f, 1e-6);
    // A number the set does not hold, or an entry without curve: neutral.
    for (uint32_t n : {0u, 4u, 5u, 11u, 70000u}) EXPECT_FLOAT_EQ(s.getValue(n, 0.5f), 1.0f) << n;
    EXPECT_FLOAT_EQ(s.getValue(6, 0.5f), 1.0f);   // no points, 0 dB both ends
    // NaN passes neither range check, so it needs an answer of its own: the neutral gain.
    EXPECT_FLOAT_EQ(s.getValue(3, NAN), 1.0f);
    // Direction words: 1024 ahead, 0 and 2048 to the sides, 3072 behind.
    EXPECT_FLOAT_EQ(rSoundDirectionalSet::directionToX(1024), 0.0f);
    // The result is the distance from 1024 divided by 2048: 1024 / 2048 = 0.5 here, and 2048 /
    // 2048 = 1 for 3072.
    EXPECT_FLOAT_EQ(rSoundDirectionalSet::directionToX(0), 0.5f);
    EXPECT_FLOAT_EQ(rSoundDirectionalSet::directionToX(2048), 0.5f);
    EXPECT_FLOAT_EQ(rSoundDirectionalSet::directionToX(3072), 1.0f);
}

TEST(SoundDirectionalSet, SaveAndRefusedFiles) {
    const Bytes file = sampleSds();
    rSoundDirectionalSet s;
    ASSERT_TRUE(loadBytes(s, file));
    EXPECT_EQ(saveBytes(s), file);
    // The offsets follow from the layout: a 16-byte header, four 8-byte entries from 16, then
    // 16-byte curve records from 48. So 20 is the first entry's curve offset and 64 the start of
    // curve 1, the one with a point. The entry count 0x20000000 times 8 is 2^32, which wraps to 0
    // in 32 bits, so a size check done in 32 bits would let it through.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> edit;
    } cases[] = {
        {"magic", [](Bytes& b) { b[1] = 'X'; }},
        {"version", [](Bytes& b) { put32(b, 4, 5); }},
        {"entry count", [](Bytes& b) { put32(b, 8, 0x20000000); }},
        {"curve count", [](Bytes& b) { put32(b, 12, 100); }},
        {"entry's curve outside the table", [](Bytes& b) { put32(b, 20, uint32_t(b.size())); }},
        {"entry's curve inside a record", [](Bytes& b) { put32(b, 20, get32(b, 20) + 4); }},
        {"point array", [](Bytes& b) { put32(b, 16 + 32 + 16 + 12, uint32_t(b.size()) - 4); }},
        {"point count", [](Bytes& b) { put32(b, 16 + 32 + 16, 2); }},
    };
    // The same object takes every damaged file, so a load that cleared or half replaced its tables
    // before failing would show. Number 10 at 0.5 is a good probe because its gain is 0, while a
    // lost entry would answer with the neutral 1.
    for (const Case& c : cases) {
        Bytes b = file;
        c.edit(b);
        EXPECT_FALSE(loadBytes(s, b)) << c.what;
        // The tables loaded before stay.
        EXPECT_NEAR(s.getValue(10, 0.5f), 0.0f, 1e-6) << c.what;
    }
}

// Curve 0 ends in silence, so a number wrongly kept would read 0 at x = 1 instead of the neutral
// 1. The length 3 comes from number 2 alone.
TEST(SoundDirectionalSet, NumbersTheTableCannotHoldStayOut) {
    std::vector<sw::SdsCurve> curves(2);
    curves[0].piDb = -96;
    curves[1].piDb = -6;
    rSoundDirectionalSet s;
    // A later entry of the same number replaces the earlier one.
    ASSERT_TRUE(loadBytes(s, sw::writeSds({{65535, 0}, {70000, 0}, {2, 0}, {2, 1}}, curves)));
    EXPECT_EQ(s.getLookupLength(), 3u);
    EXPECT_FLOAT_EQ(s.getValue(65535, 1), 1.0f);
    // 70000 cut to 16 bits is 4464; it must not turn up under that number either.
    EXPECT_FLOAT_EQ(s.getValue(70000 & 0xFFFF, 1), 1.0f);
    EXPECT_FLOAT_EQ(s.getValue(2, 1), lin(-6));
}

// The values are discarded; what counts is that each entry of a file that still loads can be
// looked up at angles inside the curve.
TEST(SoundDirectionalSet, MutatedFilesLoadOrFailCleanly) {
    mutate<rSoundDirectionalSet>(sampleSds(), 2000, 6, [](rSoundDirectionalSet& s) {
        for (uint32_t i = 0; i < s.getEntryCount(); ++i)
            for (float x : {0.1f, 0.5f, 0.9f}) (void)s.getValue(s.getEntry(i)->number, x);
    });
}

// The last three numbers of an entry pick its curves for volume, send and LFE, -1 meaning none.
// Each curve has two sets of levels, chosen by the angle, and distance is scaled by the curve's
// maximum: 50 of 100 lies halfway from gain 1 to 0, so 0.5.
TEST(SoundCurveSet, LevelsByDistanceAndAngle) {
    std::vector<sw::ScsCurve> curves(2);
    curves[0].maxDistance = 100;
    curves[0].startDb[0] = 0;
    curves[0].endDb[0] = -96;
    curves[0].startDb[1] = -6;
    curves[0].endDb[1] = -12;
    curves[0].points[1] = {{0.5f, 0}};
    curves[1].maxDistance = 10;
    curves[1].startDb[0] = -100;
    curves[1].endDb[0] = 0;
    const Bytes file = sw::writeScs({{0, 0, 1, -1}, {0, 5, -1, 1}}, curves);
    rSoundCurveSet s;
    EXPECT_FLOAT_EQ(s.getVolume(0, 10, 0), 1.0f);   // nothing loaded
    ASSERT_TRUE(loadBytes(s, file));
    EXPECT_FLOAT_EQ(s.getVolume(0, 0, 0), 1.0f);
    EXPECT_NEAR(s.getVolume(0, 50, 0), 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(s.getVolume(0, 100, 0), 0.0f);
    // Past the maximum distance the end level holds, and 2047 is the last angle that takes set 0.
    EXPECT_FLOAT_EQ(s.getVolume(0, 1000, 2047), 0.0f);
    // Angle 2048 takes set 1: from -6 dB up to 0 dB at half, then to -12 dB.
    EXPECT_NEAR(s.getVolume(0, 25, 2048), (lin(-6) + 1) / 2, 1e-6);
    // 75 of 100 is halfway between the point at 0.5 (gain 1) and the end (-12 dB).
    EXPECT_NEAR(s.getVolume(0, 75, 4095), (1 + lin(-12)) / 2, 1e-6);
    EXPECT_FLOAT_EQ(s.getVolume(0, 200, 3000), lin(-12));
    // A start of -96 dB or less is silence.
    EXPECT_NEAR(s.getSend(0, 5, 0), 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(s.getLfe(0, 5, 0), 1.0f);     // no curve
    EXPECT_FLOAT_EQ(s.getVolume(1, 5, 0), 1.0f);  // a curve the set does not hold
    EXPECT_NEAR(s.getLfe(1, 2.5f, 0), 0.25f, 1e-6);
    EXPECT_FLOAT_EQ(s.getVolume(2, 5, 0), 1.0f);  // no such entry
    // NaN as a distance gives silence, unlike NaN as an angle in the directional set, which gives
    // 1. A negative distance counts as 0.
    EXPECT_FLOAT_EQ(s.getVolume(0, NAN, 0), 0.0f);
    EXPECT_FLOAT_EQ(s.getVolume(0, -5, 0), 1.0f);
    EXPECT_EQ(saveBytes(s), file);

    Bytes bad = file;
    put32(bad, 4, 6);
    EXPECT_FALSE(loadBytes(s, bad));
    EXPECT_NEAR(s.getVolume(0, 50, 0), 0.5f, 1e-6);   // the old image stays
    // Start again from the good file, so that each refusal is due to one edit. The two entries
    // take 16 bytes after the 16-byte header, which puts the curve offsets at 32 and 36.
    bad = file;
    put32(bad, 16 + 16 + 4, uint32_t(bad.size()) - 20);   // the second curve runs past the end
    EXPECT_FALSE(loadBytes(s, bad));
    bad = file;
    put32(bad, get32(bad, 32), 0x10000000);   // its point count
    EXPECT_FALSE(loadBytes(s, bad));

    mutate<rSoundCurveSet>(file, 2000, 7, [](rSoundCurveSet& c) {
        // An altered file may load with a large entry count, so at most eight entries are read.
        // The distances go far past any maximum above, and the angles reach both sets.
        for (uint32_t n = 0; n < c.getEntryCount() && n < 8; ++n)
            for (float d : {0.0f, 3.0f, 50.0f, 1e9f}) (void)(c.getVolume(n, d, 0) + c.getSend(n, d, 3000) + c.getLfe(n, d, 1));
    });
}

// Records are found by id through a table as long as the highest usable id plus one, 7 + 1 = 8
// here. The record with id 0xFFFFFFFF still counts among the three but has no slot, so find(-1)
// returns null.
TEST(SoundSettings, EqRecordsAndTheirIds) {
    std::vector<sw::EquRecord> records(3);
    records[0].id = 3;
    records[0].enable = 5;
    records[0].band[1][1] = 6;
    records[1].id = 0xFFFFFFFFu;
    records[2].id = 7;
    records[2].band[3][2] = 2;
    rSoundEQ eq;
    EXPECT_EQ(eq.mHeader[0], 'E');
    EXPECT_EQ(eq.find(3), nullptr);
    ASSERT_TRUE(loadBytes(eq, sw::writeEqu(records)));
    EXPECT_EQ(eq.getCount(), 3u);
    EXPECT_EQ(eq.getIdTableLength(), 8u);
    EXPECT_EQ(eq.find(5), nullptr);
    EXPECT_EQ(eq.find(7), eq.getRecord(2));
    EXPECT_EQ(eq.find(-1), nullptr);
    EXPECT_EQ(eq.find(8), nullptr);
    EXPECT_EQ(eq.find(3)->mEnable, 5u);
    EXPECT_EQ(eq.find(3)->mMidLowGain, 6.0f);
    EXPECT_EQ(eq.find(3)->mLowQ, 0.70710677f);
    EXPECT_EQ(eq.find(7)->mHighQ, 2.0f);
    EXPECT_STREQ(eq.find(7)->mName.c_str(), "NONE");
    bool ok = true;
    // An EQ set is not written back: saving reports failure, where the directional and curve sets
    // return the bytes they were loaded from.
    saveBytes(eq, &ok);
    EXPECT_FALSE(ok);

    // A count past the records present reads the whole ones only; a wrong
    // magic still reads and keeps the header as it was.
    Bytes b = sw::writeEqu(records, 40);
    // The header claims 40 records and three were written; cutting ten bytes breaks the third. Two
    // remain, and with id 7 gone the table shrinks to 3 + 1 = 4 slots.
    b.resize(b.size() - 10);
    b[0] = 'X';
    ASSERT_TRUE(loadBytes(eq, b));
    EXPECT_EQ(eq.getCount(), 2u);
    EXPECT_EQ(eq.mHeader[0], 'E');
    EXPECT_EQ(eq.find(3), eq.getRecord(0));
    EXPECT_EQ(eq.getIdTableLength(), 4u);
    // An empty or short stream fails and keeps the records.
    EXPECT_FALSE(loadBytes(eq, {}));
    EXPECT_FALSE(loadBytes(eq, Bytes(11, 0)));
    EXPECT_EQ(eq.getCount(), 2u);
    // No records: a table of one slot; ids the 16-bit table cannot hold stay out.
    ASSERT_TRUE(loadBytes(eq, sw::writeEqu({})));
    EXPECT_EQ(eq.getIdTableLength(), 1u);
    records[0].id = 65535;
    records[1].id = 0x12345;
    ASSERT_TRUE(loadBytes(eq, sw::writeEqu(records)));
    EXPECT_EQ(eq.getIdTableLength(), 8u);
    // 0x12345 cut to 16 bits would be 0x2345, so this catches an id that was truncated instead of
    // left out.
    EXPECT_EQ(eq.find(0x2345), nullptr);
    EXPECT_EQ(eq.find(7), eq.getRecord(2));

    rSoundEQ::cEQData d;
    d.set(nullptr, 9, "X");
    EXPECT_EQ(d.mId, 0xFFFFFFFFu);
}

// The ids run against the file order, 1 before 0, so taking the id as a position would return the
// wrong record. Fields not set here, such as lReverb, carry the writer's defaults.
TEST(SoundSettings, ReverbRecords) {
    std::vector<sw::RevRecord> records(2);
    records[0].id = 1;
    records[0].room = -1000;
    records[0].hfReference = 4000;
    records[1].id = 0;
    records[1].group = 3;
    records[1].decay = 2.5f;
    rSoundReverb rev;
    ASSERT_TRUE(loadBytes(rev, sw::writeRev(records)));
    ASSERT_EQ(rev.getCount(), 2u);
    EXPECT_EQ(rev.find(1)->lRoom, -1000);
    EXPECT_EQ(rev.find(1)->flHFReference, 4000.0f);
    EXPECT_EQ(rev.find(1)->lReverb, -10000);
    EXPECT_EQ(rev.find(0)->mGroup, 3u);
    EXPECT_EQ(rev.find(0)->flDecayTime, 2.5f);
    EXPECT_EQ(rev.find(2), nullptr);
    // The claimed count may exceed the data; reading stops at the two records present.
    Bytes b = sw::writeRev(records, 65535);
    ASSERT_TRUE(loadBytes(rev, b));
    EXPECT_EQ(rev.getCount(), 2u);

    mutate<rSoundReverb>(sw::writeRev(records), 1500, 8, [](rSoundReverb& r) {
        for (int32_t id = -1; id < 70; ++id) (void)r.find(id);
    });
    mutate<rSoundEQ>(sw::writeEqu(std::vector<sw::EquRecord>(3)), 1500, 9, [](rSoundEQ& r) {
        for (int32_t id = -1; id < 70; ++id) (void)r.find(id);
    });
}

// Saving limits values to 1 in the XML but leaves the object's own values alone. It also brings
// the curve list back to four, which is why one curve is removed first.
TEST(SoundCurveXml, SavesPointsAboveOneAsOneAndKeepsThem) {
    rSoundCurveXml c;
    ASSERT_EQ(c.mCurves.getLength(), 4u);
    c.mCurves.removeAt(3);
    c.mEnable = true;
    for (int i = 0; i < 40; ++i) {
        auto* e = new rSoundCurveXml::Element;
        e->mDistance = float(i);
        e->mValue = i == 0 ? 1.5f : 0.25f;
        c.getCurve(0)->mElements[1].points.add(e);
    }
    auto* e = new rSoundCurveXml::Element;
    e->mValue = 3.0f;
    c.getCurve(2)->mElements[0].points.add(e);
    c.getCurve(1)->mMaxDistance = 50;
    const Bytes xml = saveBytes(c);
    ASSERT_FALSE(xml.empty());
    EXPECT_EQ(c.mCurves.getLength(), 4u);
    EXPECT_NE(text(xml).find("SoundCurve"), std::string::npos);
    EXPECT_EQ(static_cast<rSoundCurveXml::Element*>(c.getCurve(0)->mElements[1].points.getElement(0))->mValue, 1.5f);
    EXPECT_EQ(e->mValue, 3.0f);

    rSoundCurveXml back;
    ASSERT_TRUE(loadBytes(back, xml));
    EXPECT_TRUE(back.mEnable);
    ASSERT_EQ(back.mCurves.getLength(), 4u);
    ASSERT_EQ(back.getCurve(0)->mElements[1].points.getLength(), 40u);
    auto value = [&](uint32_t curve, int set, uint32_t i) {
        return static_cast<rSoundCurveXml::Element*>(back.getCurve(curve)->mElements[set].points.getElement(i))->mValue;
    };
    EXPECT_EQ(value(0, 1, 0), 1.0f);
    EXPECT_EQ(value(0, 1, 39), 0.25f);
    EXPECT_EQ(value(2, 0, 0), 1.0f);
    EXPECT_EQ(back.getCurve(1)->mMaxDistance, 50.0f);
    // Curve 3 was the one removed, so what comes back is a default curve ending at -96 dB.
    EXPECT_EQ(back.getCurve(3)->mElements[0].maxDistValue, -96.0f);
    // Unloading empties the point lists, but the curves themselves can still be reached.
    back.unload();
    EXPECT_EQ(back.getCurve(0)->mElements[1].points.getLength(), 0u);
}

// The edits go to a curve other than the first and to different slots of the two speaker arrays,
// so a mixed-up index or array would show after the reload.
TEST(SoundCurveXml, DirectionalCurvesAndTheSpeakerSetRoundTrip) {
    rSoundDirectionalCurveXml d;
    d.getCurve(1)->mEnable = true;
    d.getCurve(1)->mPiRadianValue = -9;
    auto* e = new rSoundDirectionalCurveXml::Element;
    e->mAngle = 0.5f;
    e->mValue = -3;
    d.getCurve(1)->mElements.add(e);
    const Bytes xml = saveBytes(d);
    EXPECT_NE(text(xml).find("SoundDirectionalCurve"), std::string::npos);
    rSoundDirectionalCurveXml back;
    ASSERT_TRUE(loadBytes(back, xml));
    EXPECT_TRUE(back.getCurve(1)->mEnable);
    EXPECT_EQ(back.getCurve(1)->mPiRadianValue, -9.0f);
    ASSERT_EQ(back.getCurve(1)->mElements.getLength(), 1u);
    EXPECT_EQ(static_cast<rSoundDirectionalCurveXml::Element*>(back.getCurve(1)->mElements.getElement(0))->mAngle, 0.5f);

    rSoundSpeakerSetXml s;
    s.mCoordinate = 2;
    s.mSpeakerPosition[4] = {1, 2, 3, 0};
    s.mSpeakerOrientation[5] = {0, 0, -1, 0};
    const Bytes sx = saveBytes(s);
    EXPECT_NE(text(sx).find("SoundSpeakerSet"), std::string::npos);
    rSoundSpeakerSetXml sb;
    ASSERT_TRUE(loadBytes(sb, sx));
    EXPECT_EQ(sb.mCoordinate, 2u);
    EXPECT_EQ(sb.mSpeakerPosition[4].y, 2.0f);
    EXPECT_EQ(sb.mSpeakerOrientation[5].z, -1.0f);
    EXPECT_EQ(sb.mpDirectionalCurve[0], nullptr);
    // XML that breaks off inside a tag must make the load fail.
    const std::string broken = "<class name=";
    EXPECT_FALSE(loadBytes(sb, Bytes(broken.begin(), broken.end())));
}
