// The value types of reflected members: one row per type code, the single
// description of each type that the property nodes, the binary form and the
// XML form look up, instead of each keeping a switch over the types.
#pragma once
#include <cstdint>

struct KxPropertyNode;

// How one element travels in a binary file.
enum KxValueForm : uint8_t {
    VF_NONE,     // no value form: never written, skipped by element size
    VF_FIXED,    // a fixed number of bytes
    VF_OBJECT,   // an object record
    VF_TEXT,     // characters and a zero
    VF_PROPREF,  // object word, type byte, name
    VF_CUSTOM,   // count byte and that many texts
};

// How one XML attribute's text stands for bytes of the value.
enum KxAttrKind : uint8_t {
    AK_BOOL,   // "true" / "false"
    AK_U8,     // "%u"; read as an integer, cut to the width
    AK_S8,     // "%d"
    AK_U16,
    AK_S16,
    AK_U32,    // read by accumulating value * 10 + digit over every character
    AK_S32,
    AK_U64,
    AK_S64,
    AK_F32,
    AK_F64,
};

struct KxValueAttr {
    const char* name;
    uint8_t offset;   // in the value's bytes
    uint8_t kind;
};

struct KxValueType {
    const char* name;     // the type name of documents and menus
    uint16_t fileSize;    // the element size stored in files
    uint16_t stride;      // the distance between field array elements in memory
    uint8_t form;         // KxValueForm
    uint16_t formSize;    // bytes of a fixed form
    // One element out of and into a node as the bytes of its fixed form
    // (formSize bytes, the caller's buffer zeroed); null where the type
    // has code of its own.
    void (*get)(const KxPropertyNode& n, void* out);
    void (*set)(const KxPropertyNode& n, const void* in);
    bool xml;                   // the document carries members of the type
    uint8_t attrCount;          // value attributes written, in order
    uint8_t attrsRead;          // how many of them a reader needs and takes
    const KxValueAttr* attrs;   // null where the type has code of its own
};

// The row of a type code; every custom code shares one row, unknown codes
// the "undefined" row.
const KxValueType& kxValueType(uint32_t code);
// The value form of a code as it stands in a file's type byte.
inline bool kxIsCustomCode(uint32_t code) { return code >= 128; }
