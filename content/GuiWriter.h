// Writers of the GUI formats: "gui" layouts (all 24 tables, the string,
// key and value pools, the extra data and the font filter records), and
// "gfd" fonts and "gmd" messages through the resources' own save, with the
// font's pages made as "tex" files from a small bitmap font.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace content {

struct GuiTrack {
    uint32_t type = 1;
    uint32_t target = 0;   // instance id of sequence and event tracks
    std::string name;
    std::vector<uint32_t> keys;   // frame | kind << 24
    std::vector<uint8_t> bytes;   // type 3
    std::vector<uint32_t> words;  // types 1, 2 (float bits), 7-14
    std::vector<std::array<float, 4>> vectors;   // type 4
    std::vector<std::string> texts;              // type 6
    uint32_t rawValue = 0;                       // types 0, 5 and above 14
};
inline uint32_t guiKey(uint32_t frame, uint32_t kind) { return frame | kind << 24; }
GuiTrack guiIntTrack(const std::string& name, std::vector<std::pair<uint32_t, int32_t>> keys, uint32_t kind = 0);
GuiTrack guiFloatTrack(const std::string& name, std::vector<std::pair<uint32_t, float>> keys, uint32_t kind = 3);
GuiTrack guiBoolTrack(const std::string& name, std::vector<std::pair<uint32_t, bool>> keys);
GuiTrack guiVectorTrack(const std::string& name, std::vector<std::pair<uint32_t, std::array<float, 4>>> keys,
                        uint32_t kind = 0);

struct GuiObject {
    uint32_t id = 0;
    uint32_t classId = 0;
    uint32_t startTracks = 0;
    bool loop = false;
    uint16_t loopStart = 0;
    uint16_t endFrame = 0;
    int32_t next = -1;    // relative to the animation's first object
    int32_t child = -1;
    std::vector<GuiTrack> tracks;
};
struct GuiAnimation {
    uint32_t id = 0;
    uint16_t endFrame = 0;
    std::string name;
    std::vector<GuiObject> objects;
};
struct GuiInstance {
    uint32_t id = 0;
    int32_t next = -1;
    int32_t child = -1;
    uint32_t classId = 0;
    std::vector<GuiTrack> tracks;
    std::vector<uint8_t> extra;   // empty: none
};
struct GuiCommand {
    uint32_t keyTime = 0, type = 0, arg = 0;
};
struct GuiSetting {
    uint32_t kind = 0, id = 0;
    int32_t value = 0;
    std::string name;
};
struct GuiSequence {
    uint32_t length = 0, endMode = 0, endFrame = 0, next = 0;
    std::vector<GuiTrack> tracks;
    std::vector<GuiSetting> settings;
};
struct GuiCondition {
    uint32_t kind = 0;
    int32_t value = 0;
    uint32_t op = 0, id = 0;
    int32_t target = -1;
};
struct GuiVariable {
    uint32_t id = 0, classId = 0, value = 0;
};
struct GuiTexture {
    uint32_t id = 0;
    int16_t rect[4] = {0, 0, 0, 0};
    std::string path;   // empty: none
};
struct GuiRef {
    uint32_t id = 0;
    std::string path;
};
// One font filter record: class id, filter id, then the property words.
struct GuiFilter {
    uint32_t classId = 0;   // 0: an empty record
    uint32_t filterId = 0;
    std::vector<uint32_t> words;
    std::vector<std::pair<uint32_t, std::string>> resources;   // class id, path (words appended after)
};

struct GuiLayout {
    uint32_t version = 0x00011517;
    uint32_t flags = 0;
    uint32_t words[3] = {0, 0, 0};
    uint32_t screenWidth = 1280, screenHeight = 720;
    uint32_t start = 0;
    std::vector<GuiAnimation> animations;
    std::vector<GuiInstance> instances;
    std::vector<GuiCommand> commands;
    std::vector<GuiSequence> sequences;
    std::vector<std::vector<uint32_t>> halts;   // command references
    std::vector<std::vector<GuiCondition>> branches;
    std::vector<std::pair<uint32_t, uint32_t>> calls;   // called, return
    std::vector<GuiVariable> variables;
    std::vector<GuiTexture> textures;
    std::vector<GuiRef> fonts, messages, nested;
    std::vector<GuiFilter> filters;
    std::vector<GuiTrack> eventTracks;
};

std::vector<uint8_t> writeGui(const GuiLayout& layout);

// A font of the small built-in bitmap font (digits, upper-case letters and
// a few signs, 8 x 8 cells on one 64 x 64 page) and the page's "tex" file.
std::vector<uint8_t> writeGfd(const std::string& baseName, uint32_t fontSize = 8, uint32_t suffix = 0);
std::vector<uint8_t> writeFontPage();
// The code points the built-in font holds, in order.
const std::vector<uint32_t>& fontCodes();

// A font of the glyphs of an outline font file (the pack's: IPA Gothic)
// drawn through FreeType at the font size, for the code points: its "gfd"
// and its pages, 512 x 512 format-39 "tex" files, white with the coverage
// in alpha. Each glyph's cell on its page, as the gfd records it, for
// layouts that draw a text as pictures of the page.
struct GuiFontCell {
    uint32_t code = 0, page = 0, x = 0, y = 0, width = 0, height = 0;
    uint32_t bearing = 0, advance = 0;   // from the pen to the cell, and to the next pen
};
struct GuiFontFiles {
    std::vector<uint8_t> gfd;
    std::vector<std::vector<uint8_t>> pages;
    std::vector<GuiFontCell> cells;   // ascending by code
    uint32_t lineHeight = 0;          // every cell's height
};
bool writeOutlineGfd(const char* fontFile, const std::string& baseName, uint32_t fontSize, uint32_t suffix,
                     const std::vector<uint32_t>& codes, GuiFontFiles* out, std::string* why = nullptr);
// The name under which the font acquires page `page`.
std::string guiFontPageName(const std::string& baseName, uint32_t page, uint32_t suffix);
// The code points of a UTF-8 text, in order.
std::vector<uint32_t> utf8CodePoints(const std::string& text);
// The code points of UTF-8 texts, each once, ascending (control codes left out).
std::vector<uint32_t> codesOf(const std::vector<std::string>& texts);
std::vector<uint8_t> writeGmd(const std::string& name, const std::vector<std::string>& texts,
                              const std::vector<std::pair<uint32_t, std::string>>& labels = {});

// A sequence setting ("sqs") of four channel kinds, through its own save.
std::vector<uint8_t> writeSqs(const int32_t (&kinds)[4]);

} // namespace content
