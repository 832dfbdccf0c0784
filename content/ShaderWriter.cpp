/*
 * Builds little-endian binary images in memory: effect tables, shader token streams, program
 * packages and single-shader files. The writers share one pattern: a fixed block is reserved as
 * zeros, variable data is appended behind it, and the offsets of that data are then patched back
 * into the block. Offsets are not all measured from the same place: depending on the writer they
 * count from the start of the file, of the table block, of the code body or of the text pool. The
 * code words passed to the package and single-shader writers are stored as given, so a stream from
 * shaderCode arrives there with its version, constant table and end token already in place.
 */
#include "content/ShaderWriter.h"

#include <cstring>
#include <map>

namespace content {

namespace {

// Growable byte buffer. The u and pad calls append, while the put calls overwrite bytes that must
// already exist, since they check no bounds. Positions are kept as offsets rather than pointers
// because any append may reallocate the vector.
struct Out {
    std::vector<uint8_t> b;
    uint32_t at() const { return uint32_t(b.size()); }
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
    void u32(uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
    void put32(uint32_t off, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[off + i] = uint8_t(v >> (8 * i));
    }
    void put16(uint32_t off, uint16_t v) {
        b[off] = uint8_t(v);
        b[off + 1] = uint8_t(v >> 8);
    }
    void pad(uint32_t n) { b.resize(b.size() + n, 0); }
    // Aligns relative to this buffer's own start, so the result holds in the finished file only if
    // the buffer is placed at a multiple of four.
    void align4() {
        while (b.size() % 4) b.push_back(0);
    }
};

// Zero-terminated texts, each stored once and addressed by byte offset from the pool's start.
// Adding "ab", "c", "ab" to a new pool gives 1, 4, 1.
struct Pool {
    std::map<std::string, uint32_t> at;
    std::string bytes;
    // The empty text takes offset 0, so a name field left at zero reads as an empty name.
    Pool() { add(""); }
    uint32_t add(const std::string& s) {
        auto it = at.find(s);
        if (it != at.end()) return it->second;
        const uint32_t o = uint32_t(bytes.size());
        bytes += s;
        bytes.push_back('\0');
        at[s] = o;
        return o;
    }
};

// Bytes per record: name, class and word count, type and elements, second text, word offset and
// child count, children offset, value offset.
constexpr uint32_t kRecord = 28;

// Records are written as a block; children and values follow the block.
uint32_t writeRecords(Out& o, Pool& pool, const std::vector<MfxRecord>& recs) {
    // Zero stands for "no records". It cannot collide with a real block, because the file header
    // occupies offset 0.
    if (recs.empty()) return 0;
    o.align4();
    const uint32_t base = o.at();
    // The whole block is reserved before the loop so that sibling records stay contiguous.
    // Recursion and values append behind it.
    o.pad(uint32_t(recs.size()) * kRecord);
    for (size_t i = 0; i < recs.size(); ++i) {
        const MfxRecord& r = recs[i];
        const uint32_t at = base + uint32_t(i) * kRecord;
        // Texts take precedence over the record's own class, type and value. Each value word is
        // then a pool offset, not a file offset.
        const bool isText = !r.texts.empty();
        const uint32_t cls = isText ? 2 : r.valueClass;
        const uint32_t type = isText ? 7 : r.type;
        const uint32_t words = isText ? uint32_t(r.texts.size()) : uint32_t(r.value.size());
        o.put32(at, pool.add(r.name));
        // Class 1 with four value words gives 1 << 19 | 4 << 22 = 0x01080000. The word count has
        // ten bits, so 1023 is the largest that fits.
        o.put32(at + 4, cls << 19 | words << 22);
        o.put32(at + 8, (cls == 5 ? (type & 0xFFF) : (type & 0xF)) | r.elements << 20);
        o.put32(at + 12, pool.add(r.text2));
        const uint32_t children = writeRecords(o, pool, r.children);
        // The child count has the top eight bits, which limits a record to 255 children.
        o.put32(at + 16, (r.wordOffset & 0x3FF) << 8 | uint32_t(r.children.size()) << 24);
        o.put32(at + 20, children);
        uint32_t value = 0;
        if (words) {
            o.align4();
            value = o.at();
            if (isText)
                for (const std::string& t : r.texts) o.u32(pool.add(t));
            else
                for (uint32_t w : r.value) o.u32(w);
        }
        o.put32(at + 24, value);
    }
    return base;
}

} // namespace

// The header takes 20 bytes and the object offset table follows it. Slot 0 is skipped whatever
// objects[0] holds, and objects not present keep a zero slot, so an object's index in the vector
// is also its index in the file.
std::vector<uint8_t> writeMfx(uint32_t rendererId, const std::vector<MfxObject>& objects) {
    Out o;
    Pool pool;
    const uint32_t n = uint32_t(objects.size());
    o.u32(0x0058464D);
    o.u16(53);
    o.u16(17);
    o.u32(rendererId);
    o.u32(n);
    o.u32(0);   // string pool, patched
    o.pad(4 * n);
    for (uint32_t i = 1; i < n; ++i) {
        const MfxObject& obj = objects[i];
        if (!obj.present) continue;
        o.align4();
        const uint32_t at = o.at();
        o.put32(20 + 4 * i, at);
        uint32_t size = 24;
        switch (obj.kind) {
        case 0: size = 40; break;
        case 2: size = 56 + kRecord; break;
        case 7: size = 28 + 40 * uint32_t(obj.passes.size()); break;
        case 8: size = 32; break;
        case 9: size = 32 + 8 * uint32_t(obj.elements.size()); break;
        case 3:
        case 10: size = 24 + 32; break;
        case 4: size = 24 + 16; break;
        case 5: size = 24 + 8; break;
        case 6: size = 24 + 16; break;
        default: break;
        }
        // The fixed part is zeroed and complete before any child is written, so fields that no
        // case fills stay zero and appended data cannot land inside it.
        o.pad(size);
        o.put32(at, pool.add(obj.name));
        o.put32(at + 4, pool.add(obj.text2));
        // Kind 2 reports no annotations here and leaves the offset at +20 zero, because it carries
        // them in the record at its tail.
        const uint32_t notes = obj.kind == 2 ? 0 : uint32_t(obj.annotations.size());
        o.put32(at + 8, (obj.kind & 0x3F) | notes << 22);
        o.put32(at + 16, obj.identity);
        if (obj.kind != 2) o.put32(at + 20, writeRecords(o, pool, obj.annotations));
        switch (obj.kind) {
        case 0: {
            o.put16(at + 24, obj.size);
            o.put16(at + 26, uint16_t(obj.members.size()));
            o.put32(at + 32, writeRecords(o, pool, obj.members));
            o.align4();
            const uint32_t data = o.at();
            // Size counts words, not bytes. Missing defaults become zero and surplus ones are
            // dropped: size 4 with defaults {a, b} writes a, b, 0, 0.
            for (uint32_t k = 0; k < obj.size; ++k) o.u32(k < obj.defaults.size() ? obj.defaults[k] : 0);
            o.put32(at + 36, obj.size ? data : 0);
            break;
        }
        case 2: {
            o.put32(at + 24, uint32_t(obj.params.size()) << 8);
            o.put32(at + 28, uint32_t(obj.deps.size()) | uint32_t(obj.children.size()) << 10);
            o.put32(at + 36, writeRecords(o, pool, obj.params));
            // Writes 16-bit entries and returns their offset, or 0 for an empty list. An odd count
            // leaves the buffer two bytes off a word boundary, so whatever needs alignment next
            // must align again.
            auto list = [&](const std::vector<uint16_t>& l) {
                if (l.empty()) return 0u;
                o.align4();
                const uint32_t p = o.at();
                for (uint16_t v : l) o.u16(v);
                return p;
            };
            o.put32(at + 48, list(obj.deps));
            o.put32(at + 52, list(obj.children));
            if (obj.tree) {
                // A list of two nodes: a text node with no child, a leaf.
                o.align4();
                // Both nodes are written before the root, so their offsets are known when the
                // root's list is filled.
                const uint32_t leaf = o.at();
                o.u32(3);
                const uint32_t textNode = o.at();
                o.u32(4);
                o.u32(pool.add(obj.name));
                o.u32(0);
                const uint32_t root = o.at();
                o.u32(1);
                o.u32(2);
                o.u32(textNode);
                o.u32(leaf);
                o.put32(at + 44, root);
            }
            // An unnamed record in the same layout writeRecords uses, with the annotations as its
            // children: the count goes in the top byte at +16 and their offset at +20.
            const uint32_t inlineAt = at + 56;
            o.put32(inlineAt, pool.add(""));
            o.put32(inlineAt + 16, uint32_t(obj.annotations.size()) << 24);
            o.put32(inlineAt + 20, writeRecords(o, pool, obj.annotations));
            break;
        }
        case 7:
            o.put32(at + 24, uint32_t(obj.passes.size()));
            for (size_t k = 0; k < obj.passes.size(); ++k) {
                const MfxPass& p = obj.passes[k];
                // Passes are 40 bytes apart, so pass 1 starts at +68 of the object. Their
                // annotations go behind the whole object.
                const uint32_t q = at + 28 + 40 * uint32_t(k);
                for (int j = 0; j < 6; ++j) o.put32(q + 4 * j, p.stage[j]);
                o.put32(q + 24, p.stateWord);
                o.put16(q + 30, uint16_t(p.annotations.size()));
                o.put32(q + 32, pool.add(p.name));
                o.put32(q + 36, writeRecords(o, pool, p.annotations));
            }
            break;
        case 8:
            o.put32(at + 24, uint32_t(obj.members.size()) << 10);
            o.put32(at + 28, writeRecords(o, pool, obj.members));
            break;
        case 9:
            o.put16(at + 24, uint16_t(obj.elements.size()));
            for (size_t k = 0; k < obj.elements.size(); ++k) {
                o.put32(at + 32 + 8 * uint32_t(k), pool.add(obj.elements[k].first));
                o.put32(at + 36 + 8 * uint32_t(k), obj.elements[k].second);
            }
            break;
        case 3:
        case 4:
        case 5:
        case 6:
        case 10:
            // The kind's fixed size caps the copy, so a kind 5 object takes at most two words. A
            // shorter description leaves zeros.
            for (size_t k = 0; k < obj.desc.size() && 24 + 4 * k < size; ++k) o.put32(at + 24 + 4 * uint32_t(k), obj.desc[k]);
            break;
        default:
            break;
        }
    }
    // Texts named after the pool's last write are added by now.
    const uint32_t poolAt = o.at();
    // The pool goes last because almost every step above may add to it. Name fields hold pool
    // offsets, so only this one header word depends on where it lands.
    o.put32(16, poolAt);
    o.b.insert(o.b.end(), pool.bytes.begin(), pool.bytes.end());
    return o.b;
}

// Produces the version, an optional comment token holding the constant table, the instructions and
// the end token. The instructions must come without an end token, as one is appended here.
std::vector<uint32_t> shaderCode(uint32_t version, const std::vector<ShaderConstant>& constants,
                                 const std::vector<uint32_t>& instructions) {
    std::vector<uint32_t> code{version};
    if (!constants.empty()) {
        // The constant table: header of 7 words, 5-word entries, type
        // records of 4 words, then the names.
        Out t;
        // Offsets inside the table count from its own first byte, not from the token stream. Types
        // and names are laid down first and their positions remembered, then the entries are
        // filled in.
        const uint32_t n = uint32_t(constants.size());
        t.u32(28);
        t.u32(0);   // creator
        t.u32(version);
        t.u32(n);
        t.u32(28);   // entries
        t.u32(0);
        t.u32(0);   // target
        const uint32_t entries = t.at();
        t.pad(20 * n);
        std::vector<uint32_t> typeAt(n), nameAt(n);
        for (uint32_t i = 0; i < n; ++i) {
            typeAt[i] = t.at();
            const ShaderConstant& c = constants[i];
            const uint16_t cls = c.registerSet == 3 ? 4 : 0;   // object or scalar
            t.u16(cls);
            t.u16(c.type);
            t.u16(1);
            t.u16(c.registerSet == 3 ? 1 : 4);
            t.u16(1);
            t.u16(0);
            t.u32(0);
        }
        for (uint32_t i = 0; i < n; ++i) {
            nameAt[i] = t.at();
            for (char ch : constants[i].name) t.u8(uint8_t(ch));
            t.u8(0);
        }
        // The packing loop below reads four bytes at a time and would run past the end without
        // this padding.
        t.align4();
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t e = entries + 20 * i;
            const ShaderConstant& c = constants[i];
            t.put32(e, nameAt[i]);
            t.put16(e + 4, c.registerSet);
            t.put16(e + 6, c.registerIndex);
            t.put16(e + 8, c.registerCount);
            t.put32(e + 12, typeAt[i]);
            t.put32(e + 16, 0);
        }
        // The length covers the tag word and the table, but not the comment token itself. One
        // constant with a four-letter name takes 28 + 20 + 16 + 5 = 69 bytes, padded to 72, so 19
        // words and the token 0x0013FFFE.
        const uint32_t words = 1 + uint32_t(t.b.size()) / 4;
        code.push_back(0xFFFE | words << 16);
        code.push_back(0x42415443);   // "CTAB"
        for (size_t i = 0; i < t.b.size(); i += 4)
            code.push_back(uint32_t(t.b[i]) | uint32_t(t.b[i + 1]) << 8 | uint32_t(t.b[i + 2]) << 16 |
                           uint32_t(t.b[i + 3]) << 24);
    }
    code.insert(code.end(), instructions.begin(), instructions.end());
    code.push_back(0x0000FFFF);
    return code;
}

// Packs programs into a 32-byte header, a table block and a code body, with a hash table over the
// low twelve bits of the keys. Program indexes and chain links are 16 bits wide, so the count must
// stay below 65536.
std::vector<uint8_t> writeSpkg(uint32_t rendererId, const std::vector<SpkgProgram>& programs) {
    const uint32_t n = uint32_t(programs.size());
    const uint32_t entries = n ? n + 1 : 0;   // entry 0 starts bucket 0's chain
    // Table block: words 0-6, buckets, programs, then the arrays.
    Out t;
    t.pad(4 * (7 + 4096));
    t.pad(36 * n);
    const uint32_t layoutAt = t.at();
    t.pad(24 * n);
    const uint32_t vsAt = t.at();
    t.pad(12 * n);
    const uint32_t psAt = t.at();
    t.pad(12 * n);
    const uint32_t keysAt = t.at();
    t.pad(8 * entries);
    const uint32_t paramsAt = t.at();
    std::vector<uint32_t> paramIndex(n), handleIndex(n);
    uint32_t words = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Indexes count words from the start of the parameter array, not bytes. The handles below
        // work the same way.
        paramIndex[i] = words;
        for (uint32_t w : programs[i].params) t.u32(w), ++words;
    }
    const uint32_t handlesAt = t.at();
    words = 0;
    for (uint32_t i = 0; i < n; ++i) {
        handleIndex[i] = words;
        for (uint32_t h : programs[i].handles) t.u32(h), ++words;
    }
    Out body;
    std::vector<uint32_t> head(4096, 0);
    std::vector<uint32_t> last(4096, 0);
    bool bucketZeroStarted = false;
    if (entries) {
        t.put32(keysAt, 0xFFFFFFFFu);   // never a bucket-0 key
        t.put32(keysAt + 4, 0);
    }
    for (uint32_t i = 0; i < n; ++i) {
        const SpkgProgram& p = programs[i];
        const uint32_t r = 4 * (7 + 4096) + 36 * i;
        const uint32_t vsWords = uint32_t(p.params.size()) - 0;
        (void)vsWords;
        t.put32(r, p.outputMask);
        t.put32(r + 4, paramIndex[i]);
        t.put32(r + 8, p.vsSummary);
        t.put32(r + 12, p.psSummary);
        t.put32(r + 16, i);
        // Sharing is honoured only towards an earlier program: program 3 sharing with 1 stores 1
        // and writes no pixel code, while a share of 5 is ignored. The index is not followed
        // further, so it must name a program that stores its own code.
        t.put32(r + 20, p.psShare >= 0 && uint32_t(p.psShare) < i ? uint32_t(p.psShare) : i);
        t.put32(r + 24, i);
        t.put32(r + 28, handleIndex[i]);
        t.put32(r + 32, uint32_t(p.handles.size()));
        for (int k = 0; k < 4; ++k) t.put32(layoutAt + 24 * i + 4 * k, p.layouts[k]);
        t.put32(layoutAt + 24 * i + 16, p.key);
        for (int s = 0; s < 2; ++s) {
            const std::vector<uint32_t>& code = s ? p.psCode : p.vsCode;
            const uint32_t e = (s ? psAt : vsAt) + 12 * i;
            if (code.empty() || (s && p.psShare >= 0 && uint32_t(p.psShare) < i)) continue;
            t.put32(e, 0x400 | uint32_t(code.size()));
            // The vertex stage keeps the key and the pixel stage flips its lowest bit, so the two
            // stages of a program get different values.
            t.put32(e + 4, p.key ^ uint32_t(s));
            // Counts from the start of the code body, not from the file.
            t.put32(e + 8, body.at());
            for (uint32_t w : code) body.u32(w);
        }
        // Entries are numbered from 1, which frees 0 to mean an empty bucket or the end of a
        // chain. Keys 0x1005 and 0x2005 as the first two programs give head[5] = 1, entry 1
        // linking to 2, and entry 2 ending the chain.
        const uint32_t entry = i + 1;
        const uint32_t b = p.key & 0xFFF;
        t.put32(keysAt + 8 * entry, p.key);
        t.put16(keysAt + 8 * entry + 6, uint16_t(i));
        // Bucket 0 has no head of its own: its word stays 0, which is entry 0, and its programs
        // are linked from there. Links are added at the tail, so of two equal keys the earlier
        // program comes first in the chain.
        if (b == 0) {
            const uint32_t prev = bucketZeroStarted ? last[0] : 0;
            t.put16(keysAt + 8 * prev + 4, uint16_t(entry));
            last[0] = entry;
            bucketZeroStarted = true;
        } else if (!head[b]) {
            head[b] = entry;
            last[b] = entry;
        } else {
            t.put16(keysAt + 8 * last[b] + 4, uint16_t(entry));
            last[b] = entry;
        }
    }
    for (uint32_t b = 1; b < 4096; ++b) t.put32(4 * (7 + b), head[b]);
    t.put32(4 * 7, 0);
    // These offsets count from the start of the table block, which follows the header.
    const uint32_t offs[7] = {paramsAt, handlesAt, layoutAt, vsAt, psAt, 0, entries ? keysAt : 0};
    for (int k = 0; k < 7; ++k) t.put32(4 * k, offs[k]);
    Out o;
    o.u32(0x004B5053);
    o.u32(rendererId);
    o.u16(25);
    o.u16(uint16_t(n));
    o.u16(uint16_t(n));
    o.u16(uint16_t(n));
    o.u16(0);
    o.u16(uint16_t(n));
    o.u32(entries);
    o.u32(0);
    o.u32(body.at());
    o.b.insert(o.b.end(), t.b.begin(), t.b.end());
    o.b.insert(o.b.end(), body.b.begin(), body.b.end());
    return o.b;
}

// Writes the fixed fields, then one handle and value pair per parameter, then the buffers. Pairs
// are reserved first so they stay contiguous.
std::vector<uint8_t> writeRequest(const ShaderRequestDesc& r) {
    Out o;
    o.u32(r.key);
    o.u16(r.number[0]);
    o.u16(r.number[1]);
    o.u32(r.technique);
    for (uint32_t t : r.targets) o.u32(t);
    o.u32(r.encoding);
    o.u32(r.stateWord2);
    o.u16(r.pass);
    o.u16(uint16_t(r.params.size()));
    const uint32_t pairs = o.at();
    o.pad(8 * uint32_t(r.params.size()));
    for (size_t i = 0; i < r.params.size(); ++i) {
        const RequestParam& p = r.params[i];
        o.put32(pairs + 8 * uint32_t(i), p.handle);
        uint32_t value = p.value;
        if (!p.bufferWords.empty()) {
            // For a buffer the value becomes its offset from the start of the request. With two
            // parameters, the first buffer begins 16 bytes after the pairs do.
            value = o.at();
            for (uint32_t w : p.bufferWords) o.u32(w);
        }
        o.put32(pairs + 8 * uint32_t(i) + 4, value);
    }
    return o.b;
}

// Writes one request with its vertex and pixel code. Null layouts are written as zeros, and digest
// must point to 20 readable bytes.
std::vector<uint8_t> writeSch(const ShaderRequestDesc& request, const uint8_t digest[20], const uint32_t layouts[4],
                              const std::vector<uint32_t>& vsCode, const std::vector<uint32_t>& psCode) {
    Out o;
    o.u32(0x00484353);
    o.u16(53);
    o.u16(20);
    o.u32(request.key);
    o.u32(0);
    for (int k = 0; k < 4; ++k) o.u32(layouts ? layouts[k] : 0);
    o.u32(request.key);
    o.u32(0);
    o.pad(72);   // six stage records, patched
    o.b.insert(o.b.end(), digest, digest + 20);
    const std::vector<uint8_t> req = writeRequest(request);
    // The request starts at byte 132 here, but the buffer offsets inside it still count from its
    // own start.
    o.b.insert(o.b.end(), req.begin(), req.end());
    o.align4();
    for (int s = 0; s < 2; ++s) {
        const std::vector<uint32_t>& code = s ? psCode : vsCode;
        if (code.empty()) continue;
        // Vertex code uses the stage record at 40 and pixel code the one at 52. The other four,
        // and that of a stage without code, stay zero.
        const uint32_t rec = 40 + 12 * uint32_t(s);
        o.put32(rec, 0x400 | uint32_t(code.size()));
        o.put32(rec + 4, request.key ^ uint32_t(s + 1));
        // Unlike in the package, this code offset counts from the start of the file.
        o.put32(rec + 8, o.at());
        for (uint32_t w : code) o.u32(w);
    }
    return o.b;
}

} // namespace content
