/*
 * Builds GUI files in memory from plain descriptions. A layout is written by hand: its records go
 * into one buffer per table while names, keys and values collect in shared pools, and only then is
 * the header filled with counts and the offset at which each buffer lands. Fonts, messages and
 * sequence settings instead fill a resource object and keep what its own save produces. The bitmap
 * font's page and glyph table agree only because both walk fontCodes in the same order, and the
 * outline font packs its glyphs onto pages while it records their cells.
 */
#include "content/GuiWriter.h"

#include "content/FontSource.h"
#include "content/TexWriter.h"
#include "engine/core/KxStream.h"
#include "engine/gui/cResSeqSetting.h"
#include "engine/gui/rGUIFont.h"

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>

namespace content {

namespace {

// Overwrites four bytes in place, low byte first, so the range must already exist in b; push32 is
// the one that grows the buffer.
void write32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void push32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void push16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
uint32_t floatWord(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Values shared by all the tables. Strings are addressed by byte offset, the other pools by
// element index. Nothing is merged: str appends a fresh copy even of a text it already holds, so
// the first string added sits at offset 1.
struct Pools {
    std::vector<uint8_t> strings{0};   // offset 0: the empty string
    std::vector<uint32_t> keys, words;
    std::vector<uint8_t> bytes;
    std::vector<std::array<float, 4>> vectors;
    uint32_t str(const std::string& s) {
        const uint32_t at = uint32_t(strings.size());
        strings.insert(strings.end(), s.begin(), s.end());
        strings.push_back(0);
        return at;
    }
};

// One 20-byte track block.
void trackBlock(std::vector<uint8_t>& out, const GuiTrack& t, Pools& p) {
    const uint32_t n = uint32_t(t.keys.size());
    // The type fills the low byte and the key count the bits above it: type 2 with three keys
    // gives 0x302. No count of values is stored, so the track must bring one value for each key.
    push32(out, (t.type & 0xFF) | n << 8);
    push32(out, t.target);
    push32(out, p.str(t.name));
    // The index of the track's first key, so it has to be taken before the keys are appended.
    push32(out, uint32_t(p.keys.size()));
    p.keys.insert(p.keys.end(), t.keys.begin(), t.keys.end());
    // Types 0, 5 and above 14 store rawValue itself. For the others it is replaced by the index
    // where the track's values start in the pool of their type.
    uint32_t value = t.rawValue;
    if (t.type == 3) {
        value = uint32_t(p.bytes.size());
        p.bytes.insert(p.bytes.end(), t.bytes.begin(), t.bytes.end());
    } else if (t.type == 4) {
        value = uint32_t(p.vectors.size());
        p.vectors.insert(p.vectors.end(), t.vectors.begin(), t.vectors.end());
    } else if (t.type == 6) {
        // Texts go through two steps: the block points at a run of words, and each word is the
        // offset of one string.
        value = uint32_t(p.words.size());
        for (const std::string& s : t.texts) p.words.push_back(p.str(s));
    } else if (t.type >= 1 && t.type <= 14 && t.type != 5) {
        value = uint32_t(p.words.size());
        p.words.insert(p.words.end(), t.words.begin(), t.words.end());
    }
    push32(out, value);
}

} // namespace

// Keys and values are pushed in pairs, so the n-th word belongs to the n-th key. The kind sits in
// the key's top byte: frame 30 with kind 3 becomes 0x0300001E, which leaves 24 bits for the frame.
GuiTrack guiIntTrack(const std::string& name, std::vector<std::pair<uint32_t, int32_t>> keys, uint32_t kind) {
    GuiTrack t;
    t.type = 1;
    t.name = name;
    for (auto& [f, v] : keys) t.keys.push_back(guiKey(f, kind)), t.words.push_back(uint32_t(v));
    return t;
}

GuiTrack guiFloatTrack(const std::string& name, std::vector<std::pair<uint32_t, float>> keys, uint32_t kind) {
    GuiTrack t;
    t.type = 2;
    t.name = name;
    for (auto& [f, v] : keys) t.keys.push_back(guiKey(f, kind)), t.words.push_back(floatWord(v));
    return t;
}

// Values go to the byte pool, one byte per key, and the key kind is fixed at 0.
GuiTrack guiBoolTrack(const std::string& name, std::vector<std::pair<uint32_t, bool>> keys) {
    GuiTrack t;
    t.type = 3;
    t.name = name;
    for (auto& [f, v] : keys) t.keys.push_back(guiKey(f, 0)), t.bytes.push_back(v ? 1 : 0);
    return t;
}

GuiTrack guiVectorTrack(const std::string& name, std::vector<std::pair<uint32_t, std::array<float, 4>>> keys,
                        uint32_t kind) {
    GuiTrack t;
    t.type = 4;
    t.name = name;
    for (auto& [f, v] : keys) t.keys.push_back(guiKey(f, kind)), t.vectors.push_back(v);
    return t;
}

// Tables are built first and joined last, because records refer to each other by running numbers
// and the offsets depend on the final sizes. trackNum counts blocks across all owners, so whoever
// writes tracks must note it before adding its own.
std::vector<uint8_t> writeGui(const GuiLayout& g) {
    Pools p;
    // Tracks: objects, instances, sequences, then event tracks, in one table.
    std::vector<uint8_t> tracks, objects, anims, insts, seqs, extra;
    uint32_t trackNum = 0, objectNum = 0;
    for (const GuiAnimation& a : g.animations) {
        // Object links in the input count from the animation's own first object, while the file
        // counts over all animations. With first = 5, a next of 2 is written as 7; a negative link
        // means none and is kept as it is, so -1 becomes 0xFFFFFFFF.
        const uint32_t first = objectNum;
        push32(anims, a.id);
        push16(anims, a.endFrame);
        push16(anims, uint16_t(a.objects.size()));
        push32(anims, first);
        push32(anims, p.str(a.name));
        for (const GuiObject& o : a.objects) {
            push32(objects, o.id);
            // Three fields share this word: start tracks in bits 0-7, track count from bit 8, loop
            // flag in bit 24. One start track, two tracks and a loop give 0x01000201. The count
            // must stay below 65536 to keep clear of the flag.
            push32(objects, (o.startTracks & 0xFF) | uint32_t(o.tracks.size()) << 8 | (o.loop ? 1u << 24 : 0u));
            push16(objects, o.loopStart);
            push16(objects, o.endFrame);
            push32(objects, uint32_t(o.next < 0 ? o.next : o.next + int32_t(first)));
            push32(objects, uint32_t(o.child < 0 ? o.child : o.child + int32_t(first)));
            push32(objects, o.classId);
            push32(objects, trackNum);
            for (const GuiTrack& t : o.tracks) trackBlock(tracks, t, p), ++trackNum;
            ++objectNum;
        }
    }
    for (const GuiInstance& i : g.instances) {
        push32(insts, i.id);
        push32(insts, 0);
        // Unlike object links, these are not shifted: instances form a single table, so next and
        // child are already indexes into it.
        push32(insts, uint32_t(i.next));
        push32(insts, uint32_t(i.child));
        push32(insts, uint32_t(i.tracks.size()));
        push32(insts, trackNum);
        push32(insts, i.classId);
        // All ones marks an instance without extra data, since 0 is a real offset: that of the
        // first instance that has some.
        if (i.extra.empty()) {
            push32(insts, 0xFFFFFFFFu);
        } else {
            push32(insts, uint32_t(extra.size()));
            extra.insert(extra.end(), i.extra.begin(), i.extra.end());
        }
        for (const GuiTrack& t : i.tracks) trackBlock(tracks, t, p), ++trackNum;
    }
    std::vector<uint8_t> settings;
    uint32_t settingNum = 0;
    for (const GuiSequence& s : g.sequences) {
        // The list is evaluated before the loops below run, so trackNum and settingNum here are
        // the indexes of the sequence's first track and first setting.
        for (uint32_t w : {0u, s.length, uint32_t(s.tracks.size()), trackNum, uint32_t(s.settings.size()), s.endMode,
                           s.endFrame, s.next, settingNum})
            push32(seqs, w);
        for (const GuiTrack& t : s.tracks) trackBlock(tracks, t, p), ++trackNum;
        for (const GuiSetting& st : s.settings) {
            push32(settings, st.kind);
            push32(settings, st.id);
            push32(settings, uint32_t(st.value));
            push32(settings, p.str(st.name));
            ++settingNum;
        }
    }
    // Event tracks close the track table. Their start goes into the header at 0xD4, as no record
    // of their own points to them.
    const uint32_t firstEvent = trackNum;
    for (const GuiTrack& t : g.eventTracks) trackBlock(tracks, t, p), ++trackNum;
    std::vector<uint8_t> cmds, halts, refs, branches, conds, calls, vars, texs, fonts, filters, msgs, nests;
    for (const GuiCommand& c : g.commands)
        for (uint32_t w : {c.keyTime, c.type, 0u, c.arg}) push32(cmds, w);
    uint32_t refNum = 0, condNum = 0;
    // Lists of varying length are flattened: a halt stores its length and the index of its first
    // reference. Halts {4, 7} and {9} become (2, 0) and (1, 2) over the references 4, 7, 9.
    // Branches do the same with their conditions.
    for (const auto& h : g.halts) {
        push32(halts, uint32_t(h.size()));
        push32(halts, refNum);
        for (uint32_t r : h) push32(refs, r), ++refNum;
    }
    for (const auto& b : g.branches) {
        push32(branches, uint32_t(b.size()));
        push32(branches, condNum);
        for (const GuiCondition& c : b) {
            for (uint32_t w : {c.kind, uint32_t(c.value), c.op, c.id, uint32_t(c.target)}) push32(conds, w);
            ++condNum;
        }
    }
    for (const auto& [called, ret] : g.calls) push32(calls, called), push32(calls, ret);
    for (const GuiVariable& v : g.variables)
        for (uint32_t w : {v.id, v.classId, v.value}) push32(vars, w);
    // A record is 20 bytes: id, four 16-bit rectangle values, a zero word and the path's offset,
    // or all ones when there is no path.
    for (const GuiTexture& t : g.textures) {
        push32(texs, t.id);
        for (int k = 0; k < 4; ++k) push16(texs, uint16_t(t.rect[k]));
        push32(texs, 0);
        push32(texs, t.path.empty() ? 0xFFFFFFFFu : p.str(t.path));
    }
    // Fonts, messages and nested layouts share this 12-byte record. The calls also append to the
    // string pool, so they must come before the pool is written out.
    const auto refTable = [&](std::vector<uint8_t>& out, const std::vector<GuiRef>& rs) {
        for (const GuiRef& r : rs) {
            push32(out, r.id);
            push32(out, 0);
            push32(out, r.path.empty() ? 0xFFFFFFFFu : p.str(r.path));
        }
    };
    refTable(fonts, g.fonts);
    refTable(msgs, g.messages);
    refTable(nests, g.nested);
    // Records vary in length and carry no size. A class id of 0 ends the record after that one
    // word.
    for (const GuiFilter& f : g.filters) {
        push32(filters, f.classId);
        if (!f.classId) continue;
        push32(filters, f.filterId);
        for (uint32_t w : f.words) push32(filters, w);
        // A missing path is written as 0 here, the pool's empty string, not as the all ones used
        // by the texture and reference tables.
        for (const auto& [cls, path] : f.resources) push32(filters, cls), push32(filters, path.empty() ? 0 : p.str(path));
    }

    // The header is reserved as zeros and patched afterwards, so fields that nobody fills stay 0.
    // Its last word is the one at 0xD4.
    std::vector<uint8_t> out(216, 0);
    // The order here is the order in the header, from 0x18 to 0x60; moving an entry changes which
    // table a count belongs to.
    const uint32_t counts[19] = {uint32_t(g.animations.size()), objectNum, trackNum, uint32_t(g.instances.size()),
                                 uint32_t(g.commands.size()), uint32_t(g.sequences.size()), uint32_t(g.halts.size()),
                                 uint32_t(g.branches.size()), uint32_t(g.calls.size()), settingNum, refNum, condNum,
                                 uint32_t(g.variables.size()), uint32_t(g.textures.size()), uint32_t(g.fonts.size()),
                                 uint32_t(g.filters.size()), uint32_t(g.messages.size()), uint32_t(g.nested.size()),
                                 uint32_t(g.eventTracks.size())};
    write32(out, 0, 0x00495547);
    write32(out, 4, g.version);
    write32(out, 8, g.flags);
    for (int i = 0; i < 3; ++i) write32(out, 0x0C + 4 * i, g.words[i]);
    for (int i = 0; i < 19; ++i) write32(out, 0x18 + 4 * i, counts[i]);
    write32(out, 0x68, g.screenWidth);
    write32(out, 0x6C, g.screenHeight);
    write32(out, 0x70, g.start);
    write32(out, 0xD4, firstEvent);
    // Pads to a multiple of four, notes the current end as the table's offset and appends the
    // data. An empty table keeps offset 0 unless it is forced, and a forced empty one shares its
    // offset with whatever comes next. The order of the calls below therefore decides the file's
    // layout; the first table written starts at 216.
    const auto section = [&](uint32_t field, const std::vector<uint8_t>& data, bool always = false) {
        while (out.size() % 4) out.push_back(0);
        if (data.empty() && !always) return;
        write32(out, field, uint32_t(out.size()));
        out.insert(out.end(), data.begin(), data.end());
    };
    section(0x74, anims);
    section(0x78, objects);
    section(0x7C, tracks);
    section(0x80, insts);
    section(0x84, cmds);
    section(0x88, seqs);
    section(0x8C, halts);
    section(0x90, branches);
    section(0x94, calls);
    section(0x98, settings);
    section(0x9C, refs);
    section(0xA0, conds);
    section(0xA4, vars);
    section(0xA8, texs);
    section(0xAC, fonts);
    section(0xB0, filters);
    section(0xB4, msgs);
    section(0xB8, nests);
    section(0xBC, p.strings, true);
    // The wider pools are turned into little-endian bytes in this one scratch buffer, which has to
    // be cleared before each refill.
    std::vector<uint8_t> b;
    for (uint32_t k : p.keys) push32(b, k);
    section(0xC0, b, true);
    // An empty byte pool still gets one zero byte, so its offset points at real data.
    section(0xC4, p.bytes.empty() ? std::vector<uint8_t>{0} : p.bytes, true);
    b.clear();
    for (uint32_t w : p.words) push32(b, w);
    section(0xC8, b, true);
    b.clear();
    for (const auto& v : p.vectors)
        for (float f : v) push32(b, floatWord(f));
    section(0xCC, b, true);
    section(0xD0, extra);
    while (out.size() % 4) out.push_back(0);
    return out;
}

// ---- fonts and messages ----------------------------------------------------------------

namespace {
// 5 x 7 rows of the digits (bit 4 the leftmost column); other codes get a
// box with their code's bits inside, so that every glyph differs.
const uint8_t kDigits[10][7] = {
    {14, 17, 19, 21, 25, 17, 14}, {4, 12, 4, 4, 4, 4, 14},   {14, 17, 1, 2, 4, 8, 31},  {31, 2, 4, 2, 1, 17, 14},
    {2, 6, 10, 18, 31, 2, 2},     {31, 16, 30, 1, 1, 17, 14}, {6, 8, 16, 30, 17, 17, 14}, {31, 1, 2, 4, 8, 8, 8},
    {14, 17, 17, 14, 17, 17, 14}, {14, 17, 17, 15, 1, 2, 12}};

// Copies the bytes out, since the stream and its buffer end with this function. The stream's
// position after saving is taken as the length. A failed save yields an empty vector, which
// callers pass on as it is.
std::vector<uint8_t> saved(cResource& r) {
    KxMemoryStream s;
    if (!r.save(&s)) return {};
    const auto* p = static_cast<const uint8_t*>(s.getBuffer());
    return std::vector<uint8_t>(p, p + s.tell());
}
} // namespace

// Built once, on the first call. A code's place in this list is also its cell number, so adding a
// code moves the cells of those after it, on the page and in the glyph table alike.
const std::vector<uint32_t>& fontCodes() {
    static const std::vector<uint32_t> codes = [] {
        std::vector<uint32_t> c;
        for (uint32_t x : {32u, 33u, 37u, 43u, 45u, 46u, 58u}) c.push_back(x);
        for (uint32_t x = '0'; x <= '9'; ++x) c.push_back(x);
        for (uint32_t x = 'A'; x <= 'Z'; ++x) c.push_back(x);
        for (uint32_t x = 'a'; x <= 'z'; ++x) c.push_back(x);
        // The signs are listed ahead of the digits, but 58 belongs after '9' (57), so the list is
        // not in order until sorted.
        std::sort(c.begin(), c.end());
        return c;
    }();
    return codes;
}

std::vector<uint8_t> writeFontPage() {
    // 8 x 8 cells, 8 per row on a 64 x 64 page of 32-bit texels.
    TexWriter w(2, 39, 64, 64);
    w.setStoredLevels(1);
    std::vector<uint8_t> px(64 * 64 * 4, 0);
    const auto& codes = fontCodes();
    for (size_t i = 0; i < codes.size() && i < 64; ++i) {
        // Cells run left to right, then down: index 10 lands at texel (16, 8). writeGfd repeats
        // this arithmetic and must stay in step with it.
        const uint32_t code = codes[i], cx = uint32_t(i % 8) * 8, cy = uint32_t(i / 8) * 8;
        for (uint32_t y = 0; y < 7; ++y)
            for (uint32_t x = 0; x < 5; ++x) {
                // Codes without a digit picture get a lit border, and the 3 x 5 inside shows bits
                // 0-14 of the code. 'A' (65, bits 0 and 6) lights column 1 in rows 1 and 3. The
                // space stays blank.
                bool on;
                if (code >= '0' && code <= '9') on = (kDigits[code - '0'][y] >> (4 - x)) & 1;
                else on = code != 32 && (y == 0 || y == 6 || x == 0 || x == 4 || ((code >> ((y - 1) * 3 + x - 1)) & 1));
                if (on) std::memset(&px[((cy + y) * 64 + cx + x) * 4], 0xFF, 4);
            }
    }
    w.setLevel(0, 0, px);
    return w.build();
}

namespace {
// A "gfd" of the glyphs (sorted by code) through the font's own save.
std::vector<uint8_t> gfdOf(const std::string& baseName, uint32_t fontSize, uint32_t suffix, uint32_t pages,
                           const std::vector<GUIGlyph>& glyphs) {
    rGUIFont f;
    // This switch is static, so it acts on every rGUIFont. It is off while the font is filled and
    // saved, and is put back to true whatever it was before.
    rGUIFont::sAcquirePages = false;
    f.mSuffix = suffix;
    // The size is cut to 16 bits and stored from bit 8 up: 8 becomes 0x800.
    f.mFontWord = (fontSize & 0xFFFF) << 8;
    f.mTextureNum = pages;
    f.mGlyphNum = uint32_t(glyphs.size());
    // Room for at least one glyph is requested, so an empty list never asks for zero bytes.
    f.mpGlyphs = static_cast<GUIGlyph*>(f.allocate(uint32_t(sizeof(GUIGlyph) * std::max<size_t>(1, glyphs.size()))));
    if (!glyphs.empty()) std::memcpy(f.mpGlyphs, glyphs.data(), sizeof(GUIGlyph) * glyphs.size());
    f.mpBaseName = static_cast<char*>(f.allocate(uint32_t(baseName.size() + 1)));
    std::memcpy(f.mpBaseName, baseName.c_str(), baseName.size() + 1);
    std::vector<uint8_t> out = saved(f);
    // Save needs the real page count, so it can be cleared only after saving and must be before
    // the font is destroyed.
    f.mTextureNum = 0;   // no pages were acquired
    rGUIFont::sAcquirePages = true;
    return out;
}
} // namespace

std::vector<uint8_t> writeGfd(const std::string& baseName, uint32_t fontSize, uint32_t suffix) {
    const auto& codes = fontCodes();
    std::vector<GUIGlyph> glyphs;
    for (size_t i = 0; i < codes.size(); ++i) {
        const uint32_t cx = uint32_t(i % 8) * 8, cy = uint32_t(i / 8) * 8;
        // The space has no picture, only an advance of 4; the others are 5 wide and advance 6,
        // leaving a gap of one texel.
        const uint32_t w = codes[i] == 32 ? 0 : 5;
        // The packed word holds the width from bit 0, the height from bit 12 and the bearing from
        // bit 24: 5 wide and 7 high is 0x7005.
        glyphs.push_back({0, uint16_t(codes[i] == 32 ? 4 : 6), uint16_t(cx), uint16_t(cy), w | 7u << 12 | 0u << 24, codes[i]});
    }
    return gfdOf(baseName, fontSize, suffix, 1, glyphs);
}

// The page number has at least two digits and the marks follow in a fixed order: base "f", page 3
// with both suffix bits gives "f_03_ID_HQ".
std::string guiFontPageName(const std::string& baseName, uint32_t page, uint32_t suffix) {
    char number[8];
    std::snprintf(number, sizeof number, "_%02u", page);
    return baseName + number + (suffix & rGUIFont::SUFFIX_ID ? "_ID" : "") + (suffix & rGUIFont::SUFFIX_HQ ? "_HQ" : "");
}

std::vector<uint32_t> utf8CodePoints(const std::string& t) {
    std::vector<uint32_t> codes;
    for (size_t i = 0; i < t.size();) {
        const uint8_t b = uint8_t(t[i]);
        // The lead byte tells the length. A stray continuation byte counts as a sequence of one
        // and comes out as its own value, so the loop always moves on.
        const uint32_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
        uint32_t c = n == 1 ? b : b & (0x7F >> n);
        // Each following byte adds six bits: E3 81 82 goes 3, 0xC1, 0x3042. A sequence cut off by
        // the end of the text yields what was read so far, and following bytes are not checked for
        // their marker bits.
        for (uint32_t k = 1; k < n && i + k < t.size(); ++k) c = c << 6 | (uint8_t(t[i + k]) & 0x3F);
        codes.push_back(c);
        i += n;
    }
    return codes;
}

std::vector<uint32_t> codesOf(const std::vector<std::string>& texts) {
    std::vector<uint32_t> codes;
    for (const std::string& t : texts)
        for (uint32_t c : utf8CodePoints(t))
            if (c >= 0x20) codes.push_back(c);
    std::sort(codes.begin(), codes.end());
    // unique drops only equal neighbours, so the sort has to come first.
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

// Glyphs are placed in rows from left to right, rows go down the page, and a full page starts
// another. They are stored in the order of codes, so codes must be ascending and free of repeats,
// as codesOf returns them. On failure out is left empty and why, if given, holds the reason.
bool writeOutlineGfd(const char* fontFile, const std::string& baseName, uint32_t fontSize, uint32_t suffix,
                     const std::vector<uint32_t>& codes, GuiFontFiles* out, std::string* why) {
    *out = {};
    FontSource font(fontFile, fontSize);
    if (!font.ok()) {
        if (why) *why = font.why();
        return false;
    }
    // Each glyph is a cell of the line's height, its baseline the ascent
    // down: the GUI draws a glyph from the line's top.
    constexpr uint32_t kPage = 512;
    const uint32_t lineH = uint32_t(std::max(1, font.ascent() + font.descent()));
    std::vector<GUIGlyph> glyphs;
    std::vector<std::vector<uint8_t>> pixels(1, std::vector<uint8_t>(kPage * kPage * 4, 0));
    uint32_t x = 0, y = 0;
    for (uint32_t code : codes) {
        FontGlyph g;
        // One missing glyph rejects the whole font, so no partial result gets out.
        if (!font.glyph(code, &g)) {
            if (why) *why = "the font has no glyph for U+" + std::to_string(code);
            *out = {};
            return false;
        }
        // The bearing has eight bits in the glyph's packed word; a glyph that reaches left of the
        // pen is recorded with 0.
        const uint32_t bearing = uint32_t(std::clamp(g.left, 0, 255));
        // At most 511, so that the glyph and its one-texel gap always fit an empty row.
        const uint32_t w = std::min<uint32_t>(g.width, kPage - 1);
        if (x + w + 1 > kPage) {
            x = 0;
            y += lineH + 1;
        }
        // Only a whole cell may go on a page. The finished page keeps its place in pixels, because
        // glyphs refer to it by index.
        if (y + lineH > kPage) {
            pixels.emplace_back(kPage * kPage * 4, 0);
            x = y = 0;
        }
        // Taken after the possible emplace_back, which can move the vectors and would leave an
        // earlier reference dangling.
        std::vector<uint8_t>& page = pixels.back();
        for (uint32_t py = 0; py < lineH; ++py)
            for (uint32_t px = 0; px < w; ++px) {
                // Converts a cell row to a bitmap row. With ascent 12 and top 9, cell rows 0-2
                // give negative values and stay transparent, and row 3 shows bitmap row 0. Texels
                // outside the bitmap are still white, with alpha 0.
                const int32_t gy = int32_t(py) - (font.ascent() - g.top);
                const uint8_t a = gy >= 0 && uint32_t(gy) < g.height ? g.coverage[size_t(gy) * g.width + px] : 0;
                uint8_t* t = &page[((y + py) * kPage + x + px) * 4];
                t[0] = t[1] = t[2] = 0xFF;
                t[3] = a;
            }
        glyphs.push_back({uint16_t(pixels.size() - 1), uint16_t(std::max(0, g.advance)), uint16_t(x), uint16_t(y),
                          w | lineH << 12 | bearing << 24, code});
        out->cells.push_back({code, uint32_t(pixels.size() - 1), x, y, w, lineH, bearing, uint32_t(std::max(0, g.advance))});
        x += w + 1;
    }
    // The number of pages is known only once every glyph is placed, so the limit is tested here.
    if (pixels.size() > rGUIFont::kMaxPages) {
        if (why) *why = "too many pages";
        *out = {};
        return false;
    }
    out->gfd = gfdOf(baseName, fontSize, suffix, uint32_t(pixels.size()), glyphs);
    out->lineHeight = lineH;
    for (std::vector<uint8_t>& px : pixels) {
        TexWriter w(2, 39, kPage, kPage);
        w.setStoredLevels(1);
        w.setLevel(0, 0, std::move(px));
        out->pages.push_back(w.build());
    }
    return true;
}

std::vector<uint8_t> writeGmd(const std::string& name, const std::vector<std::string>& texts,
                              const std::vector<std::pair<uint32_t, std::string>>& labels) {
    rGUIMessage m;
    std::string textBlock, labelBlock;
    // An empty text still adds its zero byte, so the texts keep their numbering.
    for (const std::string& t : texts) textBlock += t, textBlock.push_back(0);
    for (const auto& l : labels) labelBlock += l.second, labelBlock.push_back(0);
    m.mpName = static_cast<char*>(m.allocate(uint32_t(name.size() + 1)));
    std::memcpy(m.mpName, name.c_str(), name.size() + 1);
    m.mMessageNum = uint32_t(texts.size());
    m.mTextBlockSize = uint32_t(textBlock.size());
    if (!textBlock.empty()) {
        m.mpTextBlock = static_cast<char*>(m.allocate(m.mTextBlockSize));
        std::memcpy(m.mpTextBlock, textBlock.data(), textBlock.size());
    }
    m.mLabelNum = uint32_t(labels.size());
    m.mLabelBlockSize = uint32_t(labelBlock.size());
    if (!labels.empty()) {
        m.mpLabels = static_cast<rGUIMessage::Label*>(m.allocate(uint32_t(sizeof(rGUIMessage::Label) * labels.size())));
        m.mpLabelBlock = static_cast<char*>(m.allocate(m.mLabelBlockSize));
        std::memcpy(m.mpLabelBlock, labelBlock.data(), labelBlock.size());
        // Labels carry only their number here; the names lie in the label block in the same order,
        // and the pointer stays null.
        for (size_t i = 0; i < labels.size(); ++i) m.mpLabels[i] = {labels[i].first, nullptr};
    }
    m.mKept = 0;
    return saved(m);
}

// The parameter is a reference to an array of four, so a list of another length does not compile.
std::vector<uint8_t> writeSqs(const int32_t (&kinds)[4]) {
    cResSeqSetting s;
    for (int i = 0; i < 4; ++i) s.mSequence[i] = kinds[i];
    return saved(s);
}

} // namespace content
