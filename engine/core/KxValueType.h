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

// How a number member reads and takes integers (its width is the stride).
enum KxScalarKind : uint8_t {
    SK_NONE,
    SK_BOOL,       // stored 0 or 1; read as the byte it holds
    SK_UNSIGNED,
    SK_SIGNED,
    SK_FLOAT,      // f32 or f64
};

// How copyValue moves one element between two members of the type.
enum KxCopyKind : uint8_t {
    CK_NONE,     // nothing is copied
    CK_SCALAR,   // one number through the accessors of its width
    CK_BYTES,    // the element's stride bytes, written through `store`
    CK_MATRIX,   // through the 4x4 reading and writing of the matrix form
    CK_OWN,      // code of its own: texts, objects, property nodes, custom types
};

// How a member reads as and takes four floats.
enum KxLaneForm : uint8_t {
    LF_NONE,     // reads as zeros, takes nothing
    LF_VECTOR,   // `lanes` numbers of `laneKind` at the start of the element
    LF_RANGE,    // start and length of `laneKind`; read as start and end
};

// How a member reads as and takes a 4x4 matrix.
enum KxMatrixForm : uint8_t {
    MX_NONE,      // reads as the identity, takes nothing
    MX_ROWS,      // `rows` rows of `cols` packed floats; the rest of the 4x4 is the identity
    MX_AFFINE2D,  // matrix33: code of its own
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

    // The node's conversions and copies.
    uint8_t scalar = SK_NONE;   // KxScalarKind
    uint8_t copy = CK_NONE;     // KxCopyKind
    // CK_BYTES: writes one element given as its bytes in memory (stride
    // bytes), for types whose typed write settles parts of the value
    // (a zero w, padding); null: the bytes go in as they are.
    void (*store)(const KxPropertyNode& n, const void* in) = nullptr;
    uint8_t laneForm = LF_NONE;    // KxLaneForm
    uint8_t lanes = 0;             // LF_VECTOR: how many of the four floats the member holds
    uint8_t laneKind = AK_F32;     // KxAttrKind: AK_F32, AK_U8 (fractions of 255), AK_S32, AK_U16
    uint8_t matrix = MX_NONE;      // KxMatrixForm
    uint8_t rows = 0, cols = 0;    // MX_ROWS
};

// The row of a type code; every custom code shares one row, unknown codes
// the "undefined" row.
const KxValueType& kxValueType(uint32_t code);
// The value form of a code as it stands in a file's type byte.
inline bool kxIsCustomCode(uint32_t code) { return code >= 128; }
