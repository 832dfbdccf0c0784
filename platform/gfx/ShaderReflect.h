// The two D3DX 9 services run-time programs need, written from the shader
// byte code's public description: the constant table of a program's "CTAB"
// comment block, and the outputs a pixel shader writes (its colour and depth
// output registers).
#pragma once
#include "platform/gfx/Gfx.h"

#include <cstdint>

namespace plat::gfx {

enum D3DXREGISTER_SET : uint32_t { D3DXRS_BOOL = 0, D3DXRS_INT4 = 1, D3DXRS_FLOAT4 = 2, D3DXRS_SAMPLER = 3 };
enum D3DXPARAMETER_TYPE : uint32_t { D3DXPT_VOID = 0, D3DXPT_BOOL = 1, D3DXPT_INT = 2, D3DXPT_FLOAT = 3 };
constexpr uint32_t D3DDECLUSAGE_COLOR = 10;
constexpr uint32_t D3DDECLUSAGE_DEPTH = 12;

struct ConstantDesc {
    const char* Name;
    uint32_t RegisterSet;
    uint32_t RegisterIndex;
    uint32_t RegisterCount;
    uint32_t Class;
    uint32_t Type;
    uint32_t Rows;
    uint32_t Columns;
    uint32_t Elements;
};

struct Semantic {
    uint32_t Usage;
    uint32_t UsageIndex;
};

class ConstantTable {
public:
    virtual uint32_t Release() = 0;
    virtual uint32_t GetConstantCount() = 0;
    virtual Result GetConstantDesc(uint32_t index, ConstantDesc* out) = 0;

protected:
    ~ConstantTable() = default;
};

// D3DERR_INVALIDCALL for a stream without a sound table (or none at all).
Result D3DXGetShaderConstantTable(const uint32_t* function, ConstantTable** out);
// count in: room in out; count out: the outputs written (out may be null).
Result D3DXGetShaderOutputSemantics(const uint32_t* function, Semantic* out, uint32_t* count);

} // namespace plat::gfx
