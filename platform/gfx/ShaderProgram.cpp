// Programs as the device reads them: dcl tokens bind inputs and samplers,
// the configuration block chooses the shading. Both come from packages and
// cache files, so every length, register and role is checked here.
#include "platform/gfx/Raster.h"
#include "platform/gfx/ShadeConfig.h"

#include <bitset>
#include <cmath>
#include <cstring>

namespace plat::gfx::detail {

namespace {

using namespace shade;

// The comment token is matched on the low 16 bits alone, since the high half holds its length. The
// end token is matched as a whole word, so a word that merely ends in FFFF does not stop the walk.
constexpr uint32_t kCommentToken = 0xFFFE, kEndToken = 0x0000FFFF;

// The depth of field's stages read the scene's depth on the MASK_DEPTH sampler.
bool dofStage(uint32_t filterStage) {
    // The low byte numbers the stage and the bits above it are options. Comparing the whole value
    // would miss a stage that has an option set.
    const uint32_t s = filterStage & 0xFF;
    return s == FILTER_DOF_PREPARE || s == FILTER_DOF_COMPOSITE;
}
// The light shafts' pre-filters may read it for their cutoff.
bool raysDepthStage(uint32_t filterStage) {
    // The stage number alone is not enough: a shaft stage with neither flag gets false here, and
    // the final checks then refuse a MASK_DEPTH sampler on it.
    return (filterStage & 0xFF) == FILTER_GODRAYS && (filterStage & (kRaysPrefilter | kRaysPolar));
}

// Declarations by register number, filled by scan() and consulted when an entry names a register.
// input is a flag of its own because usage 0 with index 0 is a valid pair and could not mean "not
// declared". A second dcl of the same register overwrites the first.
struct Dcls {
    bool input[16] = {};
    uint8_t usage[16] = {}, index[16] = {};
    uint8_t sampler[16] = {};   // texture type, 0 when not declared
};

// A view into the caller's token stream, not a copy, so the stream must outlive it. w points at
// the tag word: w[0] is the tag, w[1] the version and stage, w[2] the entry count, and entries
// start at w[3]. A null w means that no block was found.
struct Block {
    const uint32_t* w = nullptr;
    uint32_t words = 0;   // after the comment token
};

} // namespace

// Returns the program's length in words with the end token counted, or 0 when no end is found
// within limit. Word 0, the version token, is stepped over unread. Example with limit 5: version,
// 0x0002FFFE, two data words, 0x0000FFFF. The comment at 1 has n = 2, i moves to 4, the end token
// matches and the result is 5.
uint32_t programWords(const uint32_t* f, uint32_t limit) {
    // The end token is found by stepping over comments and instructions:
    // their data may hold the end token's word.
    for (uint32_t i = 1; i < limit;) {
        // Only words at token positions are compared with the end token. A data word equal to
        // 0x0000FFFF is jumped over by the step below.
        const uint32_t t = f[i];
        if (t == kEndToken) return i + 1;
        // A comment keeps its length in bits 16 to 30, an instruction in bits 24 to 27. Neither
        // count includes the token itself, hence the extra 1 in the step.
        const uint32_t n = (t & 0xFFFF) == kCommentToken ? (t >> 16) & 0x7FFF : (t >> 24) & 0xF;
        // Equality fails too: at least one more word must follow for the end token. The sum is
        // made in 64 bits so that an index near the top of the range cannot wrap and pass.
        if (uint64_t(i) + 1 + n >= limit) return 0;
        i += 1 + n;
    }
    // Reached when limit is 0 or 1, or when the step lands exactly on limit. 0 cannot be mistaken
    // for a length, as the shortest program found has two words.
    return 0;
}

namespace {

// Walks the instructions; false when a length runs past the stream.
bool scan(const uint32_t* f, uint32_t words, Dcls* dcls, Block* block, bool* twoBlocks) {
    // Same stepping as programWords(), but words is taken as the program's own length, and success
    // still needs the end token inside it.
    for (uint32_t i = 1; i < words;) {
        const uint32_t t = f[i];
        if (t == kEndToken) return true;
        if ((t & 0xFFFF) == kCommentToken) {
            const uint32_t n = (t >> 16) & 0x7FFF;
            // Here a comment may end exactly at words. The loop then stops and the function still
            // returns false, because no end token was seen.
            if (uint64_t(i) + 1 + n > words) return false;
            // Comments with another tag are skipped like any other data. The test for n >= 1 comes
            // first because an empty comment has no word of its own to compare, and f[i + 1] would
            // already be the next token.
            if (n >= 1 && f[i + 1] == kShadeTag) {
                // A second block is reported through its own flag and not as a false return, so
                // that the readers can tell it from broken lengths. The pointer moves on to the
                // later block, but both readers refuse the program before using it.
                if (block->w) *twoBlocks = true;
                block->w = f + i + 1;
                // The count includes the tag word, matching w. entries() depends on this when it
                // compares its position with words.
                block->words = n;
            }
            i += 1 + n;
            continue;
        }
        const uint32_t length = (t >> 24) & 0xF;
        if (uint64_t(i) + 1 + length > words) return false;
        // Opcode 0x1F is dcl. Its two operands are the usage word and the destination register.
        // With another length the operands would not be these two, so the token is just stepped
        // over.
        if ((t & 0xFFFF) == 0x1F && length == 2) {
            const uint32_t u = f[i + 1], p = f[i + 2];
            // The register type is split in the token: its low three bits sit in bits 28 to 30 and
            // its high two in bits 11 and 12. For 0xA00F0800 the parts are 2 and 8, giving type
            // 10, a sampler, and register 0.
            const uint32_t type = ((p >> 28) & 7) | ((p >> 8) & 0x18), reg = p & 0x7FF;
            // Type 1 is an input register and type 10 a sampler. Registers from 16 up are left out
            // of the tables instead of failing the walk, which also keeps the array writes in
            // range.
            if (type == 1 && reg < 16) {
                dcls->input[reg] = true;
                dcls->usage[reg] = uint8_t(u & 0x1F);
                dcls->index[reg] = uint8_t((u >> 16) & 0xF);
            } else if (type == 10 && reg < 16) {
                // The texture type lies in bits 27 to 30: 2 is a 2D texture, 3 a cube and 4 a
                // volume. The pixel reader's sampler check accepts just these three.
                dcls->sampler[reg] = uint8_t((u >> 27) & 0xF);
            }
        }
        i += 1 + length;
    }
    // The words ran out before an end token was met, which counts as bad lengths even if each
    // single length fitted.
    return false;
}

// One decoded entry. literal points into the block's own words when the entry carries its values
// inline, and is null when the value is to come from register reg. What value means depends on the
// role.
struct Entry {
    uint32_t role, flags, reg, value;
    const float* literal;
};

// The entries of a block, checked against the stage; null reason when sound.
const char* entries(const Block& b, uint32_t stage, Entry* out, uint32_t* count) {
    // Tag, version and count must be present before w[1] and w[2] are read. A block with a count
    // of 0 is exactly three words long and passes this test.
    if (b.words < 3) return "block too short";
    // The low half is the version and the high half the stage, so a block written for one stage is
    // refused by the other stage's reader.
    if ((b.w[1] & 0xFFFF) != kShadeVersion || (b.w[1] >> 16) != stage) return "block version or stage";
    const uint32_t n = b.w[2];
    // The caller's array has kMaxEntries elements and the loop writes out[k] without a further
    // test, so this limit has to come first.
    if (n > kMaxEntries) return "too many entries";
    uint32_t at = 3;
    // Remembers the roles already met. Its size is also the upper limit for role numbers: the byte
    // can hold up to 255, but 128 and above are refused before test() or set() is reached.
    std::bitset<128> seen;
    for (uint32_t k = 0; k < n; ++k) {
        if (at + 2 > b.words) return "entry past the block";
        // The first word packs role, flags and register, the second is the value. For instance
        // 0x00030012 gives role 0x12, no flags and register 3.
        Entry e{b.w[at] & 0xFF, (b.w[at] >> 8) & 0xFF, b.w[at] >> 16, b.w[at + 1], nullptr};
        at += 2;
        // An unknown flag is refused, not ignored, since it could change how many words the entry
        // takes and put all later entries out of step.
        if (e.flags & ~kEntryLiteral) return "entry flags";
        // Light slots repeat, one entry per slot in their order.
        if (e.role >= seen.size() ||
            (e.role != LIGHT_SLOT && e.role != SKY_TEXTURE && e.role != WATER_TEXTURE && e.role != CAPTURE_TEXTURE && e.role != FILTER_TEXTURE &&
             seen.test(e.role)))
            return "role unknown or repeated";
        // The roles that may repeat are marked too, but are not tested. The texture roles among
        // them carry an index in value. Two entries with the same index are not an error here: the
        // later register replaces the earlier one.
        seen.set(e.role);
        if (e.flags & kEntryLiteral) {
            // Inline values take four floats a row. The matrices have four rows and so 16 floats,
            // the world columns three and so 12, and the sprite axes and model colour two and so
            // 8. A role not named here has 4 floats read for it.
            const uint32_t floats = (e.role == MATRIX0 || e.role == MATRIX1) ? 16
                                    : e.role == WORLD_COLUMNS                  ? 12
                                    : e.role == SPRITE_AXES || e.role == MODEL_COLOR ? 8
                                                                                     : 4;
            // Checked before the floats are touched. The position cannot wrap, because a block's
            // length comes from a 15-bit field.
            if (at + floats > b.words) return "literal past the block";
            e.literal = reinterpret_cast<const float*>(b.w + at);
            for (uint32_t i = 0; i < floats; ++i) {
                float v;
                // The word is copied into a float, not read through a cast pointer, which avoids
                // the aliasing rules. NaN and infinity are refused here, since a literal is handed
                // on to the shading without another look.
                std::memcpy(&v, b.w + at + i, 4);
                if (!std::isfinite(v)) return "literal not finite";
            }
            at += floats;
        }
        out[k] = e;
    }
    // The entries must use up the block exactly, so words left over are an error. One register
    // entry needs 3 + 2 = 5 words, and one with a four-float literal 3 + 2 + 4 = 9.
    if (at != b.words) return "block length";
    *count = n;
    // The count is stored only on success. After a failure out may be partly filled while the
    // caller's count keeps its old value, 0 in both readers.
    return nullptr;
}

// Resolves where a constant comes from and returns null, or the reason it cannot. kind becomes 1
// for a register and 2 for inline values. The final checks read kind 0 as "not given", so out must
// be left untouched when an entry is absent.
const char* constant(const Entry& e, uint32_t rows, uint32_t registers, ConstSource* out) {
    // For a literal the register number is not looked at and may be anything.
    if (e.literal) {
        out->kind = 2;
        std::memcpy(out->literal, e.literal, size_t(rows) * 16);
        return nullptr;
    }
    // The whole run of rows must fit, not just its first register. With 256 registers a four-row
    // matrix may start at 252 (252 + 4 = 256) but not at 253.
    if (uint64_t(e.reg) + rows > registers) return "constant register out of range";
    out->kind = 1;
    // The narrowing loses nothing: reg was taken from the upper 16 bits of the entry's first word.
    out->reg = uint16_t(e.reg);
    return nullptr;
}

} // namespace

// out is reset first. On success why is null and drawable is true. On failure why points to a
// string constant and out may hold the fields read so far, so callers must test drawable before
// using anything else. Entries are read one by one and the combinations are judged after the loop,
// which lets the block list its roles in any order.
void readVertexProgram(const uint32_t* f, uint32_t words, VertexProgram* out, const char** why) {
    *out = VertexProgram{};
    Dcls d;
    Block b;
    bool two = false;
    *why = nullptr;
    // The order of the tests matters: b.w and the declarations mean something only after a
    // complete walk, and entries() below would dereference a null pointer if the missing block
    // were not caught first.
    if (!scan(f, words, &d, &b, &two)) *why = "token lengths";
    else if (!b.w) *why = "no configuration";
    else if (two) *why = "two configuration blocks";
    Entry e[kMaxEntries];
    uint32_t n = 0;
    if (!*why) *why = entries(b, kStageVertex, e, &n);
    // The loop stops at the first reason, so the message names the earliest bad entry and is not
    // overwritten by a later one.
    for (uint32_t k = 0; !*why && k < n; ++k) {
        const Entry& x = e[k];
        switch (x.role) {
        case IN_POSITION:
        case IN_COLOR:
        case IN_TEX0:
        case IN_TEX1:
        case IN_NORMAL:
        case SWING_WEIGHT: {
            // The low byte is the number of components and the rest is the first component's
            // position. 0x0203 asks for 3 components from position 2: z and w of this register,
            // then x of the next, because 2 + 3 is more than 4. 0x0202 ends at w and needs no
            // second register.
            const uint32_t comps = x.value & 0xFF, first = x.value >> 8;
            const bool next = first + comps > 4;
            // The range test stands before the lookup, as d.input has 16 elements. When the
            // attribute runs over, the register after it must be declared as well, which rules out
            // starting such an attribute in register 15.
            if (x.literal || x.reg >= 16 || !d.input[x.reg]) *why = "input register not declared";
            else if (comps < 1 || comps > 4 || first > 3) *why = "input components";
            else if (next && (x.reg + 1 >= 16 || !d.input[x.reg + 1])) *why = "input register not declared";
            else {
                // An attribute that runs over also keeps the next register's usage and index. The
                // second register has its own declaration, which need not follow on from the first
                // one's.
                VertexInput* in = x.role == IN_POSITION ? &out->position
                                  : x.role == IN_COLOR  ? &out->color
                                  : x.role == IN_TEX0   ? &out->tex0
                                  : x.role == IN_TEX1   ? &out->tex1
                                  : x.role == IN_NORMAL ? &out->normal
                                                        : &out->swingWeight;
                *in = {true, d.usage[x.reg], d.index[x.reg], uint8_t(comps), uint8_t(first), next,
                       next ? d.usage[x.reg + 1] : uint8_t(0), next ? d.index[x.reg + 1] : uint8_t(0)};
            }
            break;
        }
        case MATRIX0:
        // The index is the distance from MATRIX0, so MATRIX1 must stay the next number in the
        // enumeration. The texture transforms below depend on the same order.
        case MATRIX1: *why = constant(x, 4, kVertexShaderConstants, &out->matrix[x.role - MATRIX0]); break;
        case TEX0_TRANSFORM:
        case TEX1_TRANSFORM:
            *why = constant(x, 1, kVertexShaderConstants, &out->texTransform[x.role - TEX0_TRANSFORM]);
            break;
        case SCREEN_POSITION: *why = constant(x, 1, kVertexShaderConstants, &out->screen); break;
        case TEX0_VIEWPORT: *why = constant(x, 1, kVertexShaderConstants, &out->tex0Viewport); break;
        case PARABOLOID_WARP:
            // The role has no options, so a nonzero value is refused instead of being silently
            // dropped.
            if (x.value) *why = "paraboloid warp value";
            else *why = constant(x, 1, kVertexShaderConstants, &out->paraboloid);
            break;
        case SPRITE:
            // Its 8 bytes are read as stored: only the register's element counts.
            if (x.literal || x.reg >= 16 || !d.input[x.reg]) *why = "input register not declared";
            else if (x.value > SPRITE_CLOUD_WORLD) *why = "sprite form";
            else {
                // Entered as four components from position 0 with no second register. The value
                // field holds the sprite's form here, not a component layout as for the other
                // inputs.
                out->sprite = {true, d.usage[x.reg], d.index[x.reg], 4, 0, false, 0, 0};
                out->spriteForm = x.value;
            }
            break;
        // Whether the axes are needed depends on the sprite's form, and its entry may come later,
        // so this is settled after the loop.
        case SPRITE_AXES: *why = constant(x, 2, kVertexShaderConstants, &out->spriteAxes); break;
        case WORLD_COLUMNS: *why = constant(x, 3, kVertexShaderConstants, &out->world); break;
        case WAVES:
            if (x.value) *why = "waves options";
            else if (x.literal) *why = "waves literal";
            else *why = constant(x, kWaveRows, kVertexShaderConstants, &out->waves);
            break;
        case VTF_POSITION:
            // Vertex shaders have four texture samplers, so only 0 to 3 are accepted, and these
            // fit the signed byte.
            if (x.literal || x.reg >= 4 || x.value) *why = "vertex texture sampler";
            else out->vtfSampler = int8_t(x.reg);
            break;
        case GRASS: {
            // A scratch target: constant() does the range check and only the register number is
            // kept. The literal test has to come before it, because for inline values constant()
            // would succeed without setting reg. The cases below that use a local c work the same
            // way.
            ConstSource c;
            if (x.value & ~uint32_t(kGrassCompressed | kGrassBlades | kGrassGlobalWind | kGrassSwing | kGrassRoot))
                *why = "grass options";
            else if (x.literal) *why = "grass literal";
            else if (!(*why = constant(x, kGrassRows, kVertexShaderConstants, &c))) {
                // Stored plus one so that 0 can mean "no grass": an entry without options has
                // value 0 and is kept as 1. A reader of this field must subtract 1 to get the
                // options back. painted, swing and skySprite use the same form.
                out->grass = x.value + 1;
                out->grassConst = c.reg;
            }
            break;
        }
        case PAINTED_GRASS: {
            ConstSource c;
            if (x.value & ~uint32_t(kPaintedRoot)) *why = "painted grass options";
            else if (x.literal) *why = "painted grass literal";
            else if (!(*why = constant(x, kPaintedGrassRows, kVertexShaderConstants, &c))) {
                out->painted = x.value + 1;
                out->paintedConst = c.reg;
            }
            break;
        }
        case SWING: {
            ConstSource c;
            if (x.value & ~uint32_t(kSwingTwo)) *why = "swing options";
            else if (x.literal) *why = "swing literal";
            else if (!(*why = constant(x, kSwingRows, kVertexShaderConstants, &c))) {
                out->swing = x.value + 1;
                out->swingConst = c.reg;
            }
            break;
        }
        case POINT_MAP_TEXEL:
            if (x.value) *why = "point-map texel options";
            else if (x.literal) *why = "point-map texel literal";
            else *why = constant(x, kPointMapTexelRows, kVertexShaderConstants, &out->pointMapTexel);
            break;
        case SKY_SPRITE: {
            ConstSource c;
            // Values up to SKY_MOON are accepted. The star reads a run of 6 registers and the
            // other sky sprites 9, so the range check depends on the value.
            if (x.value > SKY_MOON) *why = "sky sprite";
            else if (x.literal) *why = "sky sprite literal";
            else if (!(*why = constant(x, x.value == SKY_STAR ? 6 : 9, kVertexShaderConstants, &c))) {
                out->skySprite = x.value + 1;
                out->skySpriteConst = c.reg;
            }
            break;
        }
        case FOG_VERTEX: {
            ConstSource c;
            // The low four bits are the fog's kind and the next four its height form, so 0x20 is
            // kind 0 with height form 2.
            const uint32_t kind = x.value & 0xF, height = (x.value >> 4) & 0xF;
            // Kinds from FOG_SKY upward take no height form, and above the low byte only kFogRange
            // may be set.
            if (kind > FOG_SCATTER || height > 3 || (kind >= FOG_SKY && height) || (x.value & ~(0xFFu | kFogRange)))
                *why = "fog option";
            else if (x.literal) *why = "fog literal";
            else if (!(*why = constant(x, kFogVertexRows, kVertexShaderConstants, &c))) {
                // A separate flag is needed because value 0, kind 0 without height, is valid and
                // could not tell fog from no fog.
                out->fog = true;
                out->fogValue = x.value;
                out->fogConst = c.reg;
            }
            break;
        }
        case VS_OPTIONS:
            // The value is stored even when it is refused. That does no harm, since drawable then
            // stays false.
            if (x.value & ~uint32_t(kHalfPixel | kTex1Position | kColorArgb | kWorldAttrs | kColorSrgb)) *why = "vertex options";
            out->options = x.value;
            break;
        // entries() limits only the number of a role, so one that belongs to the pixel stage gets
        // as far as this and is refused.
        default: *why = "role of another stage";
        }
    }
    if (!*why && !out->position.present) *why = "no position input";
    // The texel is the root's: only a blade has one.
    if (!*why && out->pointMapTexel.kind && !out->grass && !out->painted) *why = "point-map texel without a blade";
    // The side form moves in screen pixels and takes no axes.
    const bool wantsAxes =
        out->sprite.present && out->spriteForm != SPRITE_SIDE && out->spriteForm != SPRITE_CLOUD_WORLD;
    // The two must agree in both directions: a form that needs axes fails without them, and axes
    // given without a sprite, or with a form that takes none, fail too.
    if (!*why && wantsAxes != (out->spriteAxes.kind != 0)) *why = "sprite half given";
    // The sky sprite places itself, so the other placements are refused. The last test goes both
    // ways: a star must not have the first matrix, and the other sky sprites must have it.
    // Subtracting 1 undoes the stored offset.
    if (!*why && out->skySprite && (out->sprite.present || out->world.kind || out->screen.kind || out->matrix[1].kind ||
                                    (out->skySprite - 1 == SKY_STAR) == (out->matrix[0].kind != 0)))
        *why = "sky sprite with another placement";
    out->drawable = !*why;
}

// Same contract as readVertexProgram(): out is reset, the first reason wins, and the fields count
// only when drawable is true. The roles are collected in the loop, and the long chain after it
// decides which of them may stand together.
void readPixelProgram(const uint32_t* f, uint32_t words, PixelProgram* out, const char** why) {
    *out = PixelProgram{};
    Dcls d;
    Block b;
    // haveBase records that something supplies the pixel's colour or output: either PS_BASE or a
    // stage that does the whole job itself. Roles that only modify a result, such as fog, cloud
    // light or the light slots, leave it alone.
    bool two = false, haveBase = false;
    *why = nullptr;
    if (!scan(f, words, &d, &b, &two)) *why = "token lengths";
    else if (!b.w) *why = "no configuration";
    else if (two) *why = "two configuration blocks";
    Entry e[kMaxEntries];
    uint32_t n = 0;
    if (!*why) *why = entries(b, kStagePixel, e, &n);
    // Checks a sampler entry and stores its number, or returns the reason. Sampler 0 is valid, so
    // the final checks take a negative number as "not bound". Nothing is stored on failure.
    auto sampler = [&](const Entry& x, int8_t* s) {
        // A declared type of 0 means there was no dcl. Types 2 to 4 pass, which are 2D, cube and
        // volume textures. The kind that a particular role needs is not compared here.
        if (x.literal || x.reg >= kPixelSamplers || !d.sampler[x.reg] || d.sampler[x.reg] < 2 || d.sampler[x.reg] > 4)
            return "sampler not declared";
        *s = int8_t(x.reg);
        return static_cast<const char*>(nullptr);
    };
    for (uint32_t k = 0; !*why && k < n; ++k) {
        const Entry& x = e[k];
        switch (x.role) {
        case PS_BASE:
            if (x.value > BASE_TEXTURE) *why = "base";
            out->base = x.value;
            haveBase = true;
            break;
        case CONST_COLOR: *why = constant(x, 1, kPixelShaderConstants, &out->constColor); break;
        case TEXTURE0:
            *why = sampler(x, &out->tex0);
            // The sampler's reason is kept if there is one. Without the !*why test, a later check
            // could replace the first message.
            if (!*why && (x.value & ~kTexAsStored)) *why = "texture options";
            out->tex0AsStored = x.value & kTexAsStored;
            break;
        case TEXTURE1:
            *why = sampler(x, &out->tex1);
            // The low byte is the way the second texture is combined and the rest is the entry
            // count of a lookup. A table of 256 entries thus adds 0x10000 to the mode. The count
            // is checked only for SECOND_LOOKUP, from 2 to 4096 inclusive.
            out->second = x.value & 0xFF;
            out->lookupEntries = x.value >> 8;
            if (!*why && (out->second < SECOND_MULTIPLY || out->second > SECOND_BLEND)) *why = "second texture mode";
            if (!*why && out->second == SECOND_LOOKUP && (out->lookupEntries < 2 || out->lookupEntries > 4096))
                *why = "lookup entries";
            break;
        case GRADATION: *why = constant(x, 1, kPixelShaderConstants, &out->gradation); break;
        case BLEND_FACTOR: *why = constant(x, 1, kPixelShaderConstants, &out->blendFactor); break;
        case COLOR_SCALE: *why = constant(x, 1, kPixelShaderConstants, &out->colorScale); break;
        case COLOR_OFFSET: *why = constant(x, 1, kPixelShaderConstants, &out->colorOffset); break;
        case COLOR_MODE: *why = constant(x, 1, kPixelShaderConstants, &out->colorMode); break;
        case SATURATION: *why = constant(x, 1, kPixelShaderConstants, &out->saturation); break;
        case MASK_FLAG: *why = constant(x, 1, kPixelShaderConstants, &out->maskFlag); break;
        case TEXTURE_LEVEL: *why = constant(x, 1, kPixelShaderConstants, &out->tex0Level); break;
        case MODEL_COLOR: *why = constant(x, 2, kPixelShaderConstants, &out->modelColor); break;
        case MASK_TEXTURE: *why = sampler(x, &out->mask); break;
        case OUTPUTS:
            // 0: a program that writes depth alone.
            if (x.value > 0xF) *why = "outputs";
            out->outputs = x.value;
            break;
        case TARGET_SRGB:
            if (x.value) *why = "sRGB target options";
            out->targetSrgb = true;
            break;
        case LIGHT_SLOT: {
            // The low byte is the kind of light. Above it only kLightRange may be set.
            const uint32_t kind = x.value & 0xFF;
            ConstSource c;
            // Tested before the two arrays are written. This role may repeat, so the number of
            // entries alone does not keep the index in range.
            if (out->lightCount >= kMaxLightSlots) *why = "light slots";
            else if (x.literal) *why = "light slot literal";
            else if (kind != LIGHT_INFINITE && kind != LIGHT_POINT && kind != LIGHT_SPOT && kind != LIGHT_CAPSULE &&
                     kind != LIGHT_CUBOID)
                *why = "light kind";
            else if (x.value & ~(0xFFu | kLightRange)) *why = "light options";
            else if (!(*why = constant(x, 12, kPixelShaderConstants, &c))) {
                // A light's slot number is its place among the LIGHT_SLOT entries, so their order
                // in the block matters: the shadow roles name a slot by this number. Each light
                // occupies 12 registers in a row.
                out->lightReg[out->lightCount] = c.reg;
                // The whole value is kept, range flag included, so it must be masked with 0xFF
                // before it is compared with a kind.
                out->lightKind[out->lightCount++] = x.value;
                out->lit = true;
            }
            break;
        }
        case AMBIENT_SH:
            *why = constant(x, 9, kPixelShaderConstants, &out->ambient);
            // The ambient term alone makes the program lit, so lit does not imply that there is a
            // light slot. Checks that name a slot must compare with lightCount instead.
            out->lit = true;
            break;
        case AMBIENT_MASK: *why = sampler(x, &out->ambientMask); break;
        case AMBIENT_MASK_CHANNEL: *why = constant(x, 1, kPixelShaderConstants, &out->maskChannel); break;
        case SOFT_STAGE: {
            ConstSource c;
            // A result of 0 has two meanings here: the value is unknown, or it is stage 1, which
            // reads no constants. Stage 1 is let through and checked as if it read one row,
            // because with 0 rows a register number equal to the limit would pass.
            const uint32_t rows = softStageReads(x.value);
            if (!rows && x.value != 1) *why = "soft-body stage";
            else if (x.literal) *why = "soft-body constants literal";
            else if (!(*why = constant(x, rows ? rows : 1, kPixelShaderConstants, &c))) {
                out->softStage = x.value;
                out->softConst = c.reg;
                haveBase = true;
            }
            break;
        }
        case FILTER_STAGE: {
            ConstSource c;
            // 0 rows means that the stage value is unknown. The sky, water and capture stages use
            // their row functions in the same way, and a valid stage's rows then give the run of
            // registers to check.
            const uint32_t rows = filterStageRows(x.value);
            if (!rows) *why = "filter stage";
            else if (x.literal) *why = "filter constants literal";
            else if (!(*why = constant(x, rows, kPixelShaderConstants, &c))) {
                out->filterStage = x.value;
                out->filterConst = c.reg;
                // The stage produces the output itself, so no PS_BASE entry is needed.
                haveBase = true;
            }
            break;
        }
        case SKY_STAGE: {
            ConstSource c;
            const uint32_t rows = skyStageRows(x.value);
            if (!rows) *why = "sky stage";
            else if (x.literal) *why = "sky constants literal";
            else if (!(*why = constant(x, rows, kPixelShaderConstants, &c))) {
                out->skyStage = x.value;
                out->skyConst = c.reg;
                haveBase = true;
            }
            break;
        }
        case SKY_TEXTURE:
            // The value is the index into the array and must be tested before the element's
            // address is taken.
            if (x.value >= kSkyTextures) *why = "sky texture";
            else *why = sampler(x, &out->skyTex[x.value]);
            break;
        case FOG_PIXEL: {
            ConstSource c;
            // Three refusals: unknown bits, sky or scatter together with a curve or colours, and
            // sky together with scatter. Curve and colours may be combined, and both later require
            // the fog table.
            if ((x.value & ~(kFogCurve | kFogColours | kFogSky | kFogScatter)) ||
                ((x.value & (kFogSky | kFogScatter)) && (x.value & (kFogCurve | kFogColours))) ||
                ((x.value & kFogSky) && (x.value & kFogScatter)))
                *why = "fog options";
            else if (x.literal) *why = "fog literal";
            else if (!(*why = constant(x, kFogPixelRows, kPixelShaderConstants, &c))) {
                // haveBase is not set: this fog is laid over a colour that another role must
                // supply.
                out->fog = true;
                out->fogValue = x.value;
                out->fogConst = c.reg;
            }
            break;
        }
        case FOG_TABLE:
            if (x.value) *why = "fog table options";
            else *why = sampler(x, &out->fogTable);
            break;
        case FOG_CURVE: {
            ConstSource c;
            if (x.value) *why = "fog curve options";
            else if (x.literal) *why = "fog curve literal";
            else if (!(*why = constant(x, kFogCurveKeys, kPixelShaderConstants, &c))) {
                out->fogCurve = true;
                out->fogCurveConst = c.reg;
                haveBase = true;
            }
            break;
        }
        case LIGHT_SHAFT: {
            ConstSource c;
            if (x.value) *why = "light shaft options";
            else if (x.literal) *why = "light-shaft constants literal";
            else if (!(*why = constant(x, kLightShaftRows, kPixelShaderConstants, &c))) {
                out->lightShaft = true;
                out->lightShaftConst = c.reg;
                haveBase = true;
            }
            break;
        }
        case CLOUD_LIGHT: {
            ConstSource c;
            if (x.value) *why = "cloud light options";
            else if (x.literal) *why = "cloud light constants literal";
            else if (!(*why = constant(x, kCloudLightRows, kPixelShaderConstants, &c))) {
                // Like the fog, this changes a colour that is already there, so the program still
                // needs a base from another entry.
                out->cloudLight = true;
                out->cloudLightConst = c.reg;
            }
            break;
        }
        case LIGHT_SHAFT_DEPTH:
            if (x.value & ~kDepth24) *why = "light shaft depth options";
            else {
                *why = sampler(x, &out->lightShaftDepth);
                // depthPacked is one flag for the whole program, shared by the scene-depth
                // textures of several roles. Once one entry sets it, it stays set, so it cannot
                // describe two depth textures stored in different ways.
                if (x.value & kDepth24) out->depthPacked = true;
            }
            break;
        case MASK_VOLUME: {
            ConstSource c;
            // The final checks read maskEdge 0 as "no mask volume", so the accepted edges must
            // stay above 0.
            if (x.value < MASK_EDGE_HARD || x.value > MASK_EDGE_TEXTURE) *why = "mask edge";
            else if (x.literal) *why = "mask-volume constants literal";
            else if (!(*why = constant(x, kMaskVolumeRows, kPixelShaderConstants, &c))) {
                out->maskEdge = x.value;
                out->maskConst = c.reg;
                haveBase = true;
            }
            break;
        }
        case FOG_SCREEN: {
            ConstSource c;
            // The value has two layouts. With a scatter bit, exactly one of the two must be set
            // and nothing else. Otherwise the low four bits are the fog's kind, the next four its
            // height form up to 3, and the colour flags may follow.
            const uint32_t scatter = x.value & (kFogScatterFirst | kFogScatterSecond);
            const uint32_t colourBits = kFogCurve | kFogColours | kFogScreenRange | 0xFF;
            if (scatter ? (x.value & ~scatter) || scatter == (kFogScatterFirst | kFogScatterSecond)
                        : (x.value & ~colourBits) || (x.value & 0xF) > FOG_EXP2_FROM_START || ((x.value >> 4) & 0xF) > 3)
                *why = "fog screen options";
            else if (x.literal) *why = "fog screen literal";
            else if (!(*why = constant(x, kFogScreenRows, kPixelShaderConstants, &c))) {
                // The top bit marks the colour layout, whose plain value may be 0: 0 is stored as
                // 0x80000000. Scatter values are nonzero anyway. This lets the later checks use
                // fogScreen as a flag, but the bit must be masked off before the value is compared
                // as a whole.
                out->fogScreen = x.value | (scatter ? 0u : 0x80000000u);
                out->fogScreenConst = c.reg;
                haveBase = true;
            }
            break;
        }
        case FOG_DEPTH:
        case MASK_DEPTH:
            if (x.value & ~kDepth24) *why = "depth options";
            else *why = sampler(x, x.role == FOG_DEPTH ? &out->fogScreenDepth : &out->maskDepth);
            // This runs even if the sampler was refused, which has no effect because the program
            // is then not drawable.
            if (x.value & kDepth24) out->depthPacked = true;
            break;
        case DEPTH24_OUTPUT:
            if (x.value || x.literal) *why = "depth output options";
            out->depth24 = true;
            break;
        case MASK_SHAPE: *why = sampler(x, &out->maskShape); break;
        case WATER_CLIP:
            // The clip texture has a packed flag of its own, clipPacked, and may therefore be
            // stored differently from the scene's depth in the same program.
            if (x.value & ~kDepth24) *why = "water clip options";
            else if (!(*why = sampler(x, &out->waterClip))) out->clipPacked = (x.value & kDepth24) != 0;
            break;
        case WATER_STAGE: {
            ConstSource c;
            const uint32_t rows = waterStageRows(x.value);
            if (!rows) *why = "water stage";
            else if (x.literal) *why = "water constants literal";
            else if (!(*why = constant(x, rows, kPixelShaderConstants, &c))) {
                out->waterStage = x.value;
                out->waterConst = c.reg;
                haveBase = true;
            }
            break;
        }
        case WATER_TEXTURE: {
            // The packed-depth flag is taken off before the rest is used as an index. Only the
            // depth texture may carry the flag; on another index it is refused. CAPTURE_TEXTURE
            // below follows the same layout.
            const uint32_t which = x.value & ~kDepth24;
            if (which >= kWaterTextures || (x.value & kDepth24 && which != WATER_TEX_DEPTH)) *why = "water texture";
            else *why = sampler(x, &out->waterTex[which]);
            if (x.value & kDepth24) out->depthPacked = true;
            break;
        }

        case CAPTURE_STAGE: {
            ConstSource c;
            const uint32_t rows = captureStageRows(x.value);
            if (!rows) *why = "capture stage";
            else if (x.literal) *why = "capture constants literal";
            else if (!(*why = constant(x, rows, kPixelShaderConstants, &c))) {
                out->captureStage = x.value;
                out->captureConst = c.reg;
                haveBase = true;
            }
            break;
        }
        case CAPTURE_TEXTURE: {
            const uint32_t which = x.value & ~kDepth24;
            if (which >= kCaptureTextures || (x.value & kDepth24 && which != CAPTURE_DEPTH)) *why = "capture texture";
            else *why = sampler(x, &out->captureTex[which]);
            if (x.value & kDepth24) out->depthPacked = true;
            break;
        }
        case FILTER_TEXTURE:
            if (x.value >= kYuvFragments) *why = "filter texture";
            else *why = sampler(x, &out->filterTex[x.value]);
            break;
        case DEPTH_TO_ALPHA: {
            // A copy of depth into alpha is a complete program, so a valid sampler here also
            // counts as the base.
            if (x.value & ~kDepth24) *why = "depth to alpha value";
            else if (!(*why = sampler(x, &out->depthToAlpha))) haveBase = true;
            if (x.value & kDepth24) out->depthPacked = true;
            break;
        }
        case CAPTURE_UNPROJECT: {
            ConstSource c;
            if (x.literal) *why = "capture unproject literal";
            else if (!(*why = constant(x, 4, kPixelShaderConstants, &c))) out->captureUnproject = int16_t(c.reg);
            break;
        }

        case SHADOW_CASTER: {
            // The bias flag is taken off to leave the kind. With the flag the entry must name a
            // constant register for the bias; without it the entry's register is not read.
            const uint32_t kind = x.value & ~kShadowCasterBias;
            if (kind != SHADOW_DEPTH && kind != SHADOW_VARIANCE && kind != SHADOW_DEPTH_NORMAL) *why = "shadow map kind";
            else if ((x.value & kShadowCasterBias) && x.literal) *why = "shadow caster literal";
            else if (x.value & kShadowCasterBias) *why = constant(x, 1, kPixelShaderConstants, &out->casterBias);
            out->shadowCaster = kind;
            // A caster writes its own depth values and needs no colour source. The chain below
            // refuses it together with lighting, a filter, sky or soft-body stage, or the mask
            // volume.
            haveBase = true;
            break;
        }
        case SHADOW_RECEIVE: {
            ConstSource c;
            // The variant decides how many registers are read. Deferred is tested before cube, but
            // the order settles nothing in an accepted program, as the two together are refused
            // below.
            const uint32_t rows = (x.value & kShadowDeferred) ? kShadowDeferredRows
                                  : (x.value & kShadowCube)   ? kShadowCubeRows
                                                              : kShadowReceiveRows;
            // The low three bits name the light slot being shadowed. They can be compared with the
            // number of lights only after the loop, since light entries may still follow.
            if (x.value &
                ~(7u | kShadowCascades3 | kShadowPcf | kShadowVariance | kShadowToMask | kShadowDeferred | kShadowCube))
                *why = "shadow receive options";
            else if ((x.value & kShadowDeferred) && !(x.value & kShadowToMask)) *why = "deferred shadow not to the mask";
            else if ((x.value & kShadowCube) && (x.value & (kShadowDeferred | kShadowCascades3)))
                *why = "cube shadow with cascades or deferred";
            else if (x.literal) *why = "shadow receive literal";
            else if (!(*why = constant(x, rows, kPixelShaderConstants, &c))) {
                out->shadowReceive = x.value;
                out->shadowConst = c.reg;
                // A separate flag is needed because shadowReceive may be 0: slot 0 with no options
                // is valid.
                out->receives = true;
                // When the result goes to the mask, the shadow term is the whole output and serves
                // as the base. Otherwise it only dims a light, and the program must be lit and
                // have its own base.
                if (x.value & kShadowToMask) haveBase = true;
            }
            break;
        }
        case SHADOW_MAP: *why = sampler(x, &out->shadowMap); break;
        case SHADOW_LOCAL:
            if (x.value || x.literal) *why = "local shadow options";
            out->shadowLocal = true;
            break;
        case SHADOW_BLUR: {
            ConstSource c;
            if (x.value & ~kShadowBlurVertical) *why = "shadow blur options";
            else if (x.literal) *why = "shadow blur literal";
            else if (!(*why = constant(x, kShadowBlurRows, kPixelShaderConstants, &c))) {
                // The low bit keeps the stored value nonzero when the entry's value is 0, a blur
                // that is not vertical, because the checks below use shadowBlur as a flag.
                out->shadowBlur = x.value | 1u;
                out->shadowBlurConst = c.reg;
                haveBase = true;
            }
            break;
        }
        case SHADOW_MASK:
            // At least one group must be named. The low three bits are a light slot, and
            // kShadowMaskLights cannot be combined with a nonzero slot.
            if (!(x.value & (kShadowMaskGroup0 | kShadowMaskGroup1)) ||
                (x.value & ~(7u | kShadowMaskGroup0 | kShadowMaskGroup1 | kShadowMaskLights)) ||
                ((x.value & kShadowMaskLights) && (x.value & 7u)))
                *why = "shadow mask options";
            else if (!(*why = sampler(x, &out->shadowMask))) out->shadowMaskValue = x.value;
            break;
        case SHADOW_MASK_PROJECTION:
            if (x.value) *why = "shadow mask projection options";
            else *why = constant(x, 4, kPixelShaderConstants, &out->shadowMaskRows);
            break;
        case SHADOW_MASK_TEXEL:
            if (x.value || x.literal) *why = "shadow mask texel options";
            else out->shadowMaskTexel = true;
            break;
        default: *why = "role of another stage";
        }
    }
    // The checks on combinations need every entry to have been read. They form one chain, so the
    // first that fails gives the reason, and a new rule must be placed with that in mind. They are
    // of three kinds: a role needs its partner, as colour scale needs colour offset; a resource is
    // bound that no role uses, as a shadow map without a receiver or blur; and two roles both want
    // to produce the output.
    if (!*why) {
        // This comes first because the base has a default value when no entry set it, and the
        // tests after it would judge that default. "Half given" tests compare two presence flags
        // with !=, so they pass when both parts or neither are there.
        if (!haveBase) *why = "no base";
        else if (out->base == BASE_CONST_COLOR && !out->constColor.kind) *why = "base needs a constant colour";
        else if ((out->base == BASE_TEXTURE_COLOR || out->base == BASE_TEXTURE) && out->tex0 < 0)
            *why = "base needs texture 0";
        else if (out->second == SECOND_GRADATION && !out->gradation.kind) *why = "gradation needs its constant";
        else if ((out->second == SECOND_BLEND) != (out->blendFactor.kind != 0)) *why = "blend half given";
        else if (out->second == SECOND_BLEND && out->base != BASE_TEXTURE && out->base != BASE_TEXTURE_COLOR)
            *why = "blend needs a texture base";
        else if (out->tex0Level.kind && out->tex0 < 0) *why = "texture level needs texture 0";
        else if ((out->colorScale.kind != 0) != (out->colorOffset.kind != 0)) *why = "colour transform half given";
        else if ((out->colorMode.kind != 0) != (out->saturation.kind != 0)) *why = "saturation half given";
        else if ((out->maskFlag.kind != 0) != (out->mask >= 0)) *why = "mask half given";
        else if ((out->maskChannel.kind != 0) != (out->ambientMask >= 0)) *why = "ambient mask half given";
        else if (out->ambientMask >= 0 && !out->ambient.kind) *why = "ambient mask without the ambient term";
        else if (out->filterStage && (out->softStage || out->lit)) *why = "filter stage with another role";
        else if (out->filterStage && out->tex0 < 0 && out->filterStage != (FILTER_SSAO | kAoTable) &&
                 out->filterStage != FILTER_VOLUME_NOISE && out->filterStage != FILTER_YUV_COMPOSITE)
            *why = "filter stage needs texture 0";
        else if (out->skyStage && (out->softStage || out->lit || out->filterStage || out->tex0 >= 0 || out->tex1 >= 0))
            *why = "sky stage with another role";
        else if (out->filterStage && out->tex1 >= 0 &&
                 !((out->filterStage & 0xFF) == FILTER_RADIAL && out->second == SECOND_ALPHA_MASK) &&
                 !(((out->filterStage & (kFilterTwoTextures | kFilterLookupRow | kBloomCombine)) ||
                    (out->filterStage & 0xFF) == FILTER_SSAO || (out->filterStage & 0xFF) == FILTER_AO_BOUNCE ||
                    (out->filterStage & 0xFF) == FILTER_TV ||
                    (out->filterStage & 0xFF) == FILTER_HAZE || out->filterStage == FILTER_VOLUME_NOISE ||
                    out->filterStage == FILTER_YUV_COMBINE || (out->filterStage & 0xFF) == FILTER_MOTION_BLUR) &&
                   out->second == SECOND_MULTIPLY))
            *why = "filter stage's second texture";
        else if (out->filterStage == FILTER_YUV_COMBINE && out->tex1 < 0) *why = "test view combine needs texture 1";
        else if (out->filterStage != FILTER_YUV_COMPOSITE &&
                 (out->filterTex[0] >= 0 || out->filterTex[1] >= 0 || out->filterTex[2] >= 0 || out->filterTex[3] >= 0))
            *why = "fragments without the composite";
        else if ((out->filterStage & (kFilterTwoTextures | kFilterLookupRow | kBloomCombine)) && out->tex1 < 0)
            *why = "filter stage needs texture 1";
        else if ((out->filterStage & kBloomCombine) && out->mask < 0)
            *why = "bloom combine needs the mask texture";
        else if ((out->filterStage & 0xFF) == FILTER_TV &&
                 (((out->filterStage & kTvNoise) != 0) != (out->tex1 >= 0) ||
                  ((out->filterStage & kTvMask) != 0) != (out->mask >= 0)))
            *why = "television look's textures";
        else if (dofStage(out->filterStage) && out->maskDepth < 0) *why = "depth of field needs the depth";
        else if ((out->maskDepth >= 0 && !out->maskEdge && !dofStage(out->filterStage) &&
                  !raysDepthStage(out->filterStage) && (out->filterStage & 0xFF) != FILTER_SSAO &&
                  (out->filterStage & 0xFF) != FILTER_BLUR_MASK && (out->filterStage & 0xFF) != FILTER_HAZE &&
                  (out->filterStage & 0xFF) != FILTER_EDGE_AA && (out->filterStage & 0xFF) != FILTER_EDGE_WEIGHT &&
                  (out->filterStage & 0xFF) != FILTER_VELOCITY && (out->filterStage & 0xFF) != FILTER_BOKEH_PREPARE &&
                  (out->filterStage & 0xFF) != FILTER_OUTLINE_DETECT &&
                  (out->filterStage & 0xFF) != FILTER_OUTLINE_COMPOSITE &&
                  !(out->receives && (out->shadowReceive & kShadowDeferred))) ||
                 (out->maskShape >= 0 && !out->maskEdge))
            *why = "mask textures without the volume";
        else if (out->maskEdge && (out->lit || out->softStage || out->filterStage || out->skyStage || out->tex0 >= 0 ||
                                   out->tex1 >= 0))
            *why = "mask volume with another role";
        else if (out->maskEdge && out->maskDepth < 0) *why = "mask volume needs the depth";
        else if (out->maskEdge && (out->maskEdge == MASK_EDGE_TEXTURE) != (out->maskShape >= 0))
            *why = "mask volume's shape texture";
        else if ((out->fogValue & (kFogCurve | kFogColours)) && out->fogTable < 0) *why = "fog needs its table";
        else if (out->fogScreen && (out->lit || out->softStage || out->filterStage || out->skyStage || out->maskEdge ||
                                    out->fog || out->fogCurve || out->waterStage || out->tex0 >= 0 || out->tex1 >= 0))
            *why = "fog screen with another role";
        else if (out->fogScreen && out->fogScreenDepth < 0) *why = "fog screen needs the depth";
        else if (out->fogScreenDepth >= 0 && !out->fogScreen) *why = "fog depth without the screen pass";
        else if (out->fogScreen && (out->fogScreen & (kFogCurve | kFogColours)) && out->fogTable < 0)
            *why = "fog needs its table";
        else if (out->fogTable >= 0 && !out->fog && !(out->fogScreen & (kFogCurve | kFogColours)))
            *why = "fog table without the fog";
        else if (out->fogCurve && (out->fog || out->softStage || out->lit || out->filterStage || out->skyStage ||
                                   out->tex0 >= 0 || out->tex1 >= 0))
            *why = "fog curve with another role";
        else if (out->fog && (out->softStage || out->filterStage || out->skyStage)) *why = "fog with a stage";
        else if (out->waterStage && (out->lit || out->softStage || out->filterStage || out->skyStage || out->maskEdge ||
                                     out->fog || out->fogCurve || out->tex0 >= 0 || out->tex1 >= 0))
            *why = "water stage with another role";
        else if (!out->waterStage && [&] {
                     // A bound water texture is enough, whatever its index. Unbound elements are
                     // negative.
                     for (int8_t t : out->waterTex)
                         if (t >= 0) return true;
                     return false;
                 }())
            *why = "water textures without the stage";
        else if (out->waterStage == HEIGHT_TO_NORMAL && out->waterTex[WATER_TEX_SOURCE] < 0)
            *why = "height to normal needs its source";
        else if (((out->waterStage & 0xFF) == HAZE || (out->waterStage & 0xFF) == WATER_BLUR) &&
                 out->waterTex[WATER_TEX_SOURCE] < 0)
            *why = "haze and blur need their source";
        else if (out->waterStage == CAUSTICS &&
                 (out->waterTex[WATER_TEX_DEPTH] < 0 || out->waterTex[WATER_TEX_PATTERN] < 0))
            *why = "caustics need the depth and the pattern";
        else if (out->depth24 && (out->targetSrgb || out->softStage)) *why = "depth output with an encoding";
        else if (out->shadowCaster && (out->lit || out->softStage || out->filterStage || out->skyStage || out->maskEdge))
            *why = "shadow caster with another role";
        else if (out->receives && out->shadowMap < 0) *why = "shadow receive without its map";
        else if (out->receives && !(out->shadowReceive & kShadowToMask) && !out->lit)
            *why = "shadow receive needs the lit role";
        else if (out->receives && (out->shadowReceive & kShadowToMask) && out->lit) *why = "shadow mask writer lit";
        else if (out->receives && (out->shadowReceive & kShadowDeferred) && out->maskDepth < 0)
            *why = "deferred shadow without the scene's depth";
        else if (out->shadowLocal && !out->receives) *why = "local shadow without the receive";
        else if (out->shadowLocal && (out->shadowReceive & (kShadowCascades3 | kShadowCube | kShadowDeferred)))
            *why = "local shadow with cascades, a cube or deferred";
        else if (out->shadowMask >= 0 && !out->lit) *why = "shadow mask without the lit role";
        else if (out->shadowMaskRows.kind && out->shadowMask < 0) *why = "shadow mask projection without the mask";
        else if (out->shadowMaskTexel && (out->shadowMask < 0 || out->shadowMaskRows.kind))
            *why = "shadow mask texel without the mask, or with its rows";
        else if (out->shadowMask >= 0 && (out->shadowMaskValue & 7) >= out->lightCount) *why = "shadow mask's slot";
        else if (out->shadowBlur && (out->lit || out->softStage || out->filterStage || out->skyStage ||
                                     out->maskEdge || out->fog || out->fogCurve || out->waterStage ||
                                     out->fogScreen || out->shadowCaster || out->receives || out->tex0 >= 0 ||
                                     out->tex1 >= 0))
            *why = "shadow blur with another role";
        else if (out->shadowBlur && out->shadowMap < 0) *why = "shadow blur needs its map";
        else if (!out->receives && !out->shadowBlur && out->shadowMap >= 0) *why = "shadow map without the receive role";
        else if (out->receives && !(out->shadowReceive & kShadowToMask) && (out->shadowReceive & 7) >= out->lightCount)
            *why = "shadow receive's slot";
        else if (out->lightShaft && (out->lit || out->softStage || out->filterStage || out->skyStage || out->maskEdge ||
                                     out->fog || out->fogCurve || out->waterStage || out->fogScreen ||
                                     out->shadowCaster || out->receives || out->shadowBlur || out->tex1 >= 0))
            *why = "light shaft with another role";
        else if (out->lightShaftDepth >= 0 && !out->lightShaft) *why = "light shaft depth without the shaft";
        else if (out->cloudLight && (out->lit || out->softStage || out->filterStage || out->skyStage ||
                                     out->maskEdge || out->waterStage || out->fogScreen || out->shadowCaster ||
                                     out->receives || out->shadowBlur || out->lightShaft || out->fogCurve))
            *why = "cloud light with another role";
    }
    // This is the one field to trust: it is true exactly when the walk, the entries and the
    // combinations all passed.
    out->drawable = !*why;
}

// Returns the output bits of a pixel program, or -1 if it would be refused. It runs the full
// reader, so the answer agrees with what readPixelProgram() accepts. 0 is a real answer, a program
// that writes depth alone, so callers must test for a negative result and not for zero.
int blockOutputs(const uint32_t* f, uint32_t words) {
    PixelProgram p;
    const char* why = nullptr;
    readPixelProgram(f, words, &p, &why);
    return p.drawable ? int(p.outputs) : -1;
}

// Widens a 16-bit float to 32 bits by rearranging its sign, exponent and fraction. Each finite
// half has an exact float, so no rounding takes place.
float halfToFloat(uint16_t h) {
    const uint32_t sign = uint32_t(h >> 15) << 31, e = (h >> 10) & 0x1F, m = h & 0x3FF;
    uint32_t bits;
    if (e == 0) {
        // Zero keeps its sign: 0x8000 becomes -0.0.
        if (m == 0) bits = sign;
        else {
            // A half with exponent 0 has no hidden leading 1 and is worth m times 2^-24, so 0x0001
            // gives 2^-24. That is a normal number as a float, so ldexp builds the exponent
            // instead of the bits being shifted across.
            float v = std::ldexp(float(m), -24);
            std::memcpy(&bits, &v, 4);
            bits |= sign;
        }
    } else if (e == 31) {
        // Exponent 31 stands for infinity when the fraction is 0 and for NaN otherwise. The
        // fraction is carried over, so a NaN stays one: 0x7C00 becomes 0x7F800000.
        bits = sign | 0x7F800000u | m << 13;
    } else {
        // 112 is the difference of the exponent biases, 127 - 15, and 13 the difference of the
        // fraction widths, 23 - 10. 0xC200 has its sign set, exponent 16 and fraction 0x200, which
        // gives 0xC0400000, or -3.0.
        bits = sign | (e + 112) << 23 | m << 13;
    }
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

} // namespace plat::gfx::detail
