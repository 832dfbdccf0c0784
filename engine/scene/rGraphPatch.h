// Graph patches ("gpt"): a small node graph of value sources, arithmetic,
// colours, an optional base texture and a filter that draws one coloured
// full-screen layer with what the graph computed this frame.
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxCurve.h"
#include "engine/core/KxString.h"

#include <cstdint>

class cDraw;
class rTexture;

using GraphValue = KxVariable;   // kind 0 unsigned, 1 signed, 2 float

namespace nGraphComponent {
class Base;
class Edge;
} // namespace nGraphComponent
class rGraphPatch;

struct GraphPort {
    uint32_t mDirection = 1;   // 1 input, 2 output
    KxString mName;
    uint32_t mId = 0;
    nGraphComponent::Edge* mpEdge = nullptr;
    GraphPort* mpNext = nullptr;
};

// Bounded little-endian cursor over a record.
struct GraphReader {
    const uint8_t* mpAt;
    const uint8_t* mpEnd;
    bool u32(uint32_t* out);
    bool f32(float* out);
    bool bytes(void* out, uint32_t n);
};
// Appends to a buffer that was sized by a first pass (null: counting only).
struct GraphWriter {
    uint8_t* mpAt;
    uint32_t mCount = 0;
    void u32(uint32_t v);
    void f32(float v);
    void bytes(const void* p, uint32_t n);
};

namespace nGraphComponent {

class Base : public KxObject {
    KX_DECLARE_CLASS(Base, KxObject)
public:
    enum Type : uint32_t { TYPE_COLOR = 1, TYPE_FILTER = 2, TYPE_ARITHMETIC = 3, TYPE_SOURCE = 4, TYPE_EDGE = 5, TYPE_BASEMAP = 6 };
    Base() = default;
    ~Base() override;
    void createPropertyList(KxPropertyList* list) override;
    virtual void update(float frames) { (void)frames; }
    virtual void draw(cDraw* draw) { (void)draw; }
    virtual uint32_t reserved() { return 0; }
    virtual void registerPorts() {}
    // The saved record after the class id: the values of the saved
    // properties in list order.
    virtual void writeFields(GraphWriter& w) const;
    virtual bool readFields(GraphReader& r);

    GraphPort* addPort(const char* member, uint32_t direction);
    GraphPort* findPort(uint32_t id) const;
    // Writes into the edge on the port, when there is one.
    static void push(GraphPort* port, const GraphValue& v);
    // Updates the port's edge and takes its value; fallback without one.
    static GraphValue pull(GraphPort* port, GraphValue fallback);
    static void drawPort(GraphPort* port, cDraw* draw);

    bool mEnable = true;
    uint32_t mType = 0;
    GraphPort* mpFirstPort = nullptr;
    GraphPort* mpLastPort = nullptr;
    Base* mpPrev = nullptr;
    Base* mpNext = nullptr;
    rGraphPatch* mpPatch = nullptr;
    uint32_t mObjectListID = 0;
    bool mBusy = false;   // being evaluated or drawn
};

class Edge : public Base {
    KX_DECLARE_CLASS(Edge, Base)
public:
    Edge() { mType = TYPE_EDGE; }
    ~Edge() override;
    void update(float frames) override;
    void draw(cDraw* draw) override;
    void writeFields(GraphWriter& w) const override;
    bool readFields(GraphReader& r) override;
    // Joins producer's output port to consumer's input port (ports left
    // by an earlier connection are freed).
    void connect(Base* consumer, GraphPort* input, Base* producer, GraphPort* output);
    void detach();

    GraphValue mValue{0, {0}};
    Base* mpConsumer = nullptr;
    GraphPort* mpConsumerPort = nullptr;
    Base* mpProducer = nullptr;
    GraphPort* mpProducerPort = nullptr;
};

class Filter : public Base {
    KX_DECLARE_CLASS(Filter, Base)
public:
    Filter();
    void createPropertyList(KxPropertyList* list) override;
    void update(float frames) override;
    void draw(cDraw* draw) override;
    void writeFields(GraphWriter& w) const override;
    bool readFields(GraphReader& r) override;
    uint32_t mColor = 0xFF000000u;
    GraphPort* mpInputColor = nullptr;
    GraphPort* mpFunction = nullptr;
};

class Color : public Base {
    KX_DECLARE_CLASS(Color, Base)
public:
    Color();
    void createPropertyList(KxPropertyList* list) override;
    void update(float frames) override;
    void draw(cDraw* draw) override;
    void writeFields(GraphWriter& w) const override;
    bool readFields(GraphReader& r) override;
    uint32_t mColor = 0xFF000000u;
    GraphPort* mpInput[4] = {};
    GraphPort* mpOutput = nullptr;
};

class Variable : public Base {
    KX_DECLARE_CLASS(Variable, Base)
public:
    Variable();
    void createPropertyList(KxPropertyList* list) override;
    void update(float frames) override;
    void writeFields(GraphWriter& w) const override;
    bool readFields(GraphReader& r) override;
    GraphValue mValue{0, {0}};
    GraphPort* mpOutput = nullptr;
};

// Add, Sub, Mul and Div: A op B with A's kind.
class Arithmetic : public Base {
    KX_DECLARE_CLASS(Arithmetic, Base)
public:
    enum Op { OP_ADD, OP_SUB, OP_MUL, OP_DIV };
    explicit Arithmetic(Op op = OP_ADD);
    void createPropertyList(KxPropertyList* list) override;
    void update(float frames) override;
    void writeFields(GraphWriter& w) const override;
    bool readFields(GraphReader& r) override;
    static GraphValue compute(Op op, GraphValue a, GraphValue b);
    Op mOp;
    GraphValue mValue{0, {0}};
    GraphPort* mpInputA = nullptr;
    GraphPort* mpInputB = nullptr;
    GraphPort* mpOutput = nullptr;
};
class Add : public Arithmetic {
    KX_DECLARE_CLASS(Add, Arithmetic)
public:
    Add() : Arithmetic(OP_ADD) {}
};
class Sub : public Arithmetic {
    KX_DECLARE_CLASS(Sub, Arithmetic)
public:
    Sub() : Arithmetic(OP_SUB) {}
};
class Mul : public Arithmetic {
    KX_DECLARE_CLASS(Mul, Arithmetic)
public:
    Mul() : Arithmetic(OP_MUL) {}
};
class Div : public Arithmetic {
    KX_DECLARE_CLASS(Div, Arithmetic)
public:
    Div() : Arithmetic(OP_DIV) {}
};

class Oscillator : public Base {
    KX_DECLARE_CLASS(Oscillator, Base)
public:
    Oscillator();
    void createPropertyList(KxPropertyList* list) override;
    void update(float frames) override;
    void writeFields(GraphWriter& w) const override;
    bool readFields(GraphReader& r) override;
    KxOscillator mOscillator;
    GraphPort* mpOutput = nullptr;
};

class BaseMap : public Base {
    KX_DECLARE_CLASS(BaseMap, Base)
public:
    BaseMap();
    ~BaseMap() override;
    void createPropertyList(KxPropertyList* list) override;
    void update(float frames) override;
    void draw(cDraw* draw) override;
    void writeFields(GraphWriter& w) const override;
    bool readFields(GraphReader& r) override;
    rTexture* mpBaseMap = nullptr;
    GraphPort* mpInFunc = nullptr;
    GraphPort* mpOutFunc = nullptr;
};

} // namespace nGraphComponent

class rGraphPatch : public cResource {
    KX_DECLARE_CLASS(rGraphPatch, cResource)
public:
    static constexpr uint32_t kMagic = 0x00545047;   // "GPT"
    static constexpr uint32_t kVersion = 0x00090428;
    rGraphPatch();
    ~rGraphPatch() override;
    const char* getExtension() override { return "gpt"; }
    bool createDefault() override;
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void unload() override;

    bool loadImage(const uint8_t* bytes, uint32_t size);
    // Null when nothing could be written.
    uint8_t* saveImage(uint32_t* size);
    nGraphComponent::Base* create(uint32_t classId);
    void append(nGraphComponent::Base* c);
    void remove(nGraphComponent::Base* c);
    void clear();

    nGraphComponent::Base* mpFirst = nullptr;
    nGraphComponent::Base* mpLast = nullptr;
    nGraphComponent::Filter* mpRoot = nullptr;
    uint32_t mCount = 0;
};
