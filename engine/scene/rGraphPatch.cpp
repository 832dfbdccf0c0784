/*
 * Implements a graph of components that computes values and draws a filter pass, and saves and
 * loads that graph as a binary image. A patch owns its components, edges included, in one linked
 * list; an edge joins an input port to an output port and carries the value between them.
 * Evaluation runs backwards: a consumer asks its input edge to update, the edge runs its producer,
 * and the producer pushes its result into the edge on its output. Drawing walks the same edges so
 * that producers can bind what the pass needs, but it reads the values left by the last update.
 * The image stores all components first and the connections after them, because a connection names
 * components by their place in the list.
 */
#include "engine/scene/rGraphPatch.h"

#include "engine/app/sResource.h"
#include "engine/core/KxCrc.h"
#include "engine/core/KxEndian.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/core/KxStreamRead.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"

#include <cstring>
#include <new>

using namespace nGraphComponent;

// Files name a component by its registered class id, which rGraphPatch::create looks up. Base and
// Arithmetic are abstract, so a file cannot create them.
KX_IMPLEMENT_ABSTRACT_FLAGS(Base, KxObject, "nGraphComponent::Base", 0)
KX_IMPLEMENT_CLASS_FLAGS(Edge, Base, "nGraphComponent::Edge", 0)
KX_IMPLEMENT_CLASS_FLAGS(Filter, Base, "nGraphComponent::Filter", 0)
KX_IMPLEMENT_CLASS_FLAGS(Color, Base, "nGraphComponent::Color", 0)
KX_IMPLEMENT_CLASS_FLAGS(Variable, Base, "nGraphComponent::Variable", 0)
KX_IMPLEMENT_ABSTRACT_FLAGS(Arithmetic, Base, "nGraphComponent::Arithmetic", 0)
KX_IMPLEMENT_CLASS_FLAGS(Add, Arithmetic, "nGraphComponent::Add", 0)
KX_IMPLEMENT_CLASS_FLAGS(Sub, Arithmetic, "nGraphComponent::Sub", 0)
KX_IMPLEMENT_CLASS_FLAGS(Mul, Arithmetic, "nGraphComponent::Mul", 0)
KX_IMPLEMENT_CLASS_FLAGS(Div, Arithmetic, "nGraphComponent::Div", 0)
KX_IMPLEMENT_CLASS_FLAGS(Oscillator, Base, "nGraphComponent::Oscillator", 0)
KX_IMPLEMENT_CLASS_FLAGS(BaseMap, Base, "nGraphComponent::BaseMap", 0)
KX_IMPLEMENT_CLASS(rGraphPatch, cResource)

// ---- record cursors ----

bool GraphReader::bytes(void* out, uint32_t n) {
    // Compares with the bytes left before moving, so mpAt cannot pass mpEnd; a failed read changes
    // neither the cursor nor the output.
    if (uint32_t(mpEnd - mpAt) < n) return false;
    std::memcpy(out, mpAt, n);
    mpAt += n;
    return true;
}
bool GraphReader::u32(uint32_t* out) {
    uint8_t b[4];
    if (!bytes(b, 4)) return false;
    *out = loadLE<uint32_t>(b);
    return true;
}
bool GraphReader::f32(float* out) {
    uint32_t w;
    if (!u32(&w)) return false;
    std::memcpy(out, &w, 4);
    return true;
}
// With a null mpAt the writer just counts, which lets one routine both measure and write. There is
// no bounds check: the buffer must come from a counting pass over the same data.
void GraphWriter::bytes(const void* p, uint32_t n) {
    if (mpAt) std::memcpy(mpAt + mCount, p, n);
    mCount += n;
}
void GraphWriter::u32(uint32_t v) {
    // Splitting by shifts fixes the file's byte order as little-endian on every host.
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    bytes(b, 4);
}
void GraphWriter::f32(float v) {
    uint32_t w;
    std::memcpy(&w, &v, 4);
    u32(w);
}

namespace {

// A value takes 8 bytes, the type and then the raw bits, so a float is stored unconverted.
void writeValue(GraphWriter& w, const GraphValue& v) {
    w.u32(uint32_t(v.type));
    w.u32(v.u);
}
// The target changes after both reads succeed. The type is not checked; compute passes unknown
// types through.
bool readValue(GraphReader& r, GraphValue* v) {
    uint32_t t, u;
    if (!r.u32(&t) || !r.u32(&u)) return false;
    v->type = int32_t(t);
    v->u = u;
    return true;
}
// Floats truncate toward zero, so -1.5 gives 0xFFFFFFFF. The limit 2147483520 is the largest float
// below 2^31, which keeps the conversion defined; NaN gives 0.
uint32_t toInt(const GraphValue& v) { return v.type == 2 ? uint32_t(int32_t(v.f >= 2147483520.0f ? 2147483520.0f : v.f <= -2147483520.0f ? -2147483520.0f : v.f != v.f ? 0.0f : v.f)) : v.u; }
// The type decides how the bits read: 0xFFFFFFFF is -1 as type 1 but about 4.29e9 as type 0.
float toFloat(const GraphValue& v) { return v.type == 2 ? v.f : v.type == 1 ? float(v.s) : float(v.u); }

} // namespace

// ---- the base ----

Base::~Base() {
    for (GraphPort* p = mpFirstPort; p;) {
        GraphPort* next = p->mpNext;
        // The edge must let go before the port is freed, or it would keep a pointer to it. The
        // edge itself survives, unconnected, in the patch's list.
        if (p->mpEdge) p->mpEdge->detach();
        delete p;
        p = next;
    }
    mpFirstPort = mpLastPort = nullptr;
    // Unlinking here keeps the list valid whether a component is deleted directly or through
    // clear.
    if (mpPatch) mpPatch->remove(this);
}

void Base::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    if (!list) return;
    list->addField(this, PT_BOOL, "mEnable", &mEnable);
    list->addField(this, PT_U32, "mType", &mType, PF_READONLY);
    list->addField(this, PT_U32, "mObjectListID", &mObjectListID, PF_READONLY);
}

void Base::writeFields(GraphWriter& w) const {
    w.u32(mEnable ? 1 : 0);
    w.u32(mType);
    w.u32(mObjectListID);
}
// All three words must be consumed to keep the cursor aligned, although just the enable word is
// used.
bool Base::readFields(GraphReader& r) {
    uint32_t enable, type, id;
    if (!r.u32(&enable) || !r.u32(&type) || !r.u32(&id)) return false;
    mEnable = enable != 0;   // the type and position belong to the class and the list
    return true;
}

// Direction 1 is an input and 2 an output. The result may be null when memory runs out, which is
// why the port helpers accept null.
GraphPort* Base::addPort(const char* member, uint32_t direction) {
    auto* p = new (std::nothrow) GraphPort;
    if (!p) return nullptr;
    const char* n = member;
    while (*n == 'm' || *n == 'p') ++n;
    p->mName = *n ? n : "NoName";
    // The id hashes the full member string, before the prefix is stripped: "mOutput" shows as
    // "Output" but is hashed whole. Saved connections hold this id, so changing a member string
    // breaks them.
    p->mId = crc32Update(member, 0xFFFFFFFFu);
    p->mDirection = direction;
    if (mpLastPort) mpLastPort->mpNext = p;
    else mpFirstPort = p;
    mpLastPort = p;
    return p;
}

GraphPort* Base::findPort(uint32_t id) const {
    for (GraphPort* p = mpFirstPort; p; p = p->mpNext)
        if (p->mId == id) return p;
    return nullptr;
}

// The value lives in the edge, not in the port, so a result pushed to an unconnected port is
// dropped.
void Base::push(GraphPort* port, const GraphValue& v) {
    if (port && port->mpEdge) port->mpEdge->mValue = v;
}
// Updates the producer first, then reads the edge. The update gets 0 frames, so pulling a value
// does not itself pass time on. The fallback stands in for a missing connection.
GraphValue Base::pull(GraphPort* port, GraphValue fallback) {
    if (!port || !port->mpEdge) return fallback;
    port->mpEdge->update(0.0f);
    return port->mpEdge->mValue;
}
void Base::drawPort(GraphPort* port, cDraw* draw) {
    if (port && port->mpEdge) port->mpEdge->draw(draw);
}

// ---- edges ----

Edge::~Edge() { detach(); }

void Edge::detach() {
    // A port is cleared just when it still points here, so a newer edge on it is left alone.
    // Calling this twice does no harm.
    if (mpConsumerPort && mpConsumerPort->mpEdge == this) mpConsumerPort->mpEdge = nullptr;
    if (mpProducerPort && mpProducerPort->mpEdge == this) mpProducerPort->mpEdge = nullptr;
    mpConsumer = mpProducer = nullptr;
    mpConsumerPort = mpProducerPort = nullptr;
}

// Both ports must be non-null. Edges already on either port are detached first, so a port has at
// most one edge and an output feeds one consumer.
void Edge::connect(Base* consumer, GraphPort* input, Base* producer, GraphPort* output) {
    detach();
    if (input->mpEdge) input->mpEdge->detach();
    if (output->mpEdge) output->mpEdge->detach();
    mpConsumer = consumer, mpConsumerPort = input;
    mpProducer = producer, mpProducerPort = output;
    input->mpEdge = output->mpEdge = this;
}

// A disabled producer leaves the edge's last value. A file can join a
// component back into its own inputs: a producer already being evaluated
// is not entered again, so a cycle reads the value it last wrote.
void Edge::update(float frames) {
    if (!mpProducer || !mpProducer->mEnable || mpProducer->mBusy) return;
    mpProducer->mBusy = true;
    mpProducer->update(frames);
    mpProducer->mBusy = false;
}
void Edge::draw(cDraw* draw) {
    // Shares the busy flag with update, so a cycle ends here in the same way.
    if (!mpProducer || !mpProducer->mEnable || mpProducer->mBusy) return;
    mpProducer->mBusy = true;
    mpProducer->draw(draw);
    mpProducer->mBusy = false;
}
void Edge::writeFields(GraphWriter& w) const {
    Base::writeFields(w);
    writeValue(w, mValue);
}
// The saved value is what a consumer reads after loading while the producer is disabled.
bool Edge::readFields(GraphReader& r) { return Base::readFields(r) && readValue(r, &mValue); }

// ---- the filter ----

Filter::Filter() {
    // mType is set in the constructor because append reads it to choose the patch's root filter.
    mType = TYPE_FILTER;
    mpInputColor = addPort("mInputColor", 1);
    mpFunction = addPort("mFunction", 1);
}
void Filter::createPropertyList(KxPropertyList* list) {
    Base::createPropertyList(list);
    if (list) list->addField(this, PT_COLOR, "mColor", &mColor);
}
void Filter::update(float frames) {
    // Passes the real frame count on, unlike pull, so an oscillator connected directly to either
    // port advances.
    if (mpInputColor && mpInputColor->mpEdge) mpInputColor->mpEdge->update(frames);
    if (mpFunction && mpFunction->mpEdge) mpFunction->mpEdge->update(frames);
}
void Filter::draw(cDraw* d) {
    if (!mEnable || !d) return;
    // A screen pass: no alpha test (function "always", the device's own
    // test off), a triangle strip, the screen technique and vertex format.
    d->setAlphaTest(false, 7, 0, true);
    d->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
    d->setTechnique(0x6D5D5063, 0, 0x53E9B8C4);
    d->setStreamFormat(0, 0x794018EB);
    // These defaults must come before the ports are drawn: a BaseMap behind a port replaces both
    // with its own texture and selection.
    d->setEntry(896, nullptr, 0);
    d->selectDefault(2156, 2156);
    drawPort(mpInputColor, d);
    // Uses the value the last update left in the edge; drawing does not compute it again. mColor
    // applies when nothing is connected.
    const uint32_t colour = mpInputColor && mpInputColor->mpEdge ? toInt(mpInputColor->mpEdge->mValue) : mColor;
    // Producers run before beginDraw so that their bindings are in place for the strip.
    drawPort(mpFunction, d);
    d->beginDraw();
    // Four vertices of 32 bytes each. When no space is given, the strip is skipped but endDraw
    // still runs.
    if (auto* v = static_cast<uint8_t*>(d->addPrimitive(4, 32))) {
        // Strip order: top left, bottom left, top right, bottom right, covering the whole of clip
        // space.
        const float corners[4][3] = {{-1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {1, -1, 0}};
        for (int i = 0; i < 4; ++i) {
            std::memcpy(v + 32 * i, corners[i], 12);
            std::memcpy(v + 32 * i + 12, &colour, 4);
        }
    }
    d->endDraw();
}
void Filter::writeFields(GraphWriter& w) const {
    Base::writeFields(w);
    w.u32(mColor);
}
bool Filter::readFields(GraphReader& r) { return Base::readFields(r) && r.u32(&mColor); }

// ---- colour ----

Color::Color() {
    mType = TYPE_COLOR;
    // The order sets the byte each input replaces in update: R the lowest, A the highest.
    static const char* kNames[4] = {"mInputR", "mInputG", "mInputB", "mInputA"};
    for (int i = 0; i < 4; ++i) mpInput[i] = addPort(kNames[i], 1);
    mpOutput = addPort("mOutput", 2);
}
void Color::createPropertyList(KxPropertyList* list) {
    Base::createPropertyList(list);
    if (list) list->addField(this, PT_COLOR, "mColor", &mColor);
}
void Color::update(float) {
    uint32_t c = mColor;
    for (int i = 0; i < 4; ++i) {
        if (!mpInput[i] || !mpInput[i]->mpEdge) continue;
        // Keeps the low 8 bits without clamping: an input of 300 stores 44. With mColor
        // 0xFF000000, 300 on R gives 0xFF00002C. Unconnected channels keep their byte of mColor.
        const uint32_t v = toInt(pull(mpInput[i], {}));
        c = (c & ~(0xFFu << (8 * i))) | (v & 0xFF) << (8 * i);
    }
    GraphValue out;
    out.type = 0;
    out.u = c;
    push(mpOutput, out);
}
void Color::draw(cDraw* d) {
    // Passes the draw on to the inputs, so a BaseMap further back can still bind its texture.
    for (GraphPort* p : mpInput) drawPort(p, d);
}
void Color::writeFields(GraphWriter& w) const {
    Base::writeFields(w);
    w.u32(mColor);
}
bool Color::readFields(GraphReader& r) { return Base::readFields(r) && r.u32(&mColor); }

// ---- sources and arithmetic ----

Variable::Variable() {
    mType = TYPE_SOURCE;
    mpOutput = addPort("mOutput", 2);
}
void Variable::createPropertyList(KxPropertyList* list) {
    Base::createPropertyList(list);
    // The property edits the raw 32 bits; the value's type stays as it was.
    if (list) list->addField(this, PT_U32, "mValue", &mValue.u);
}
void Variable::update(float) { push(mpOutput, mValue); }
void Variable::writeFields(GraphWriter& w) const {
    Base::writeFields(w);
    writeValue(w, mValue);
}
bool Variable::readFields(GraphReader& r) { return Base::readFields(r) && readValue(r, &mValue); }

Arithmetic::Arithmetic(Op op) : mOp(op) {
    mType = TYPE_ARITHMETIC;
    mpInputA = addPort("mInputA", 1);
    mpInputB = addPort("mInputB", 1);
    mpOutput = addPort("mOutput", 2);
}
void Arithmetic::createPropertyList(KxPropertyList* list) {
    Base::createPropertyList(list);
    if (list) list->addField(this, PT_U32, "mValue", &mValue.u, mOp == OP_ADD ? 1 : 3);
}

// A division by zero gives 0.
GraphValue Arithmetic::compute(Op op, GraphValue a, GraphValue b) {
    // The result takes the type of a, and b is converted to it: unsigned 7 divided by float 2.9
    // becomes 7 / 2 = 3.
    GraphValue r = a;
    switch (a.type) {
    case 0: {
        const uint32_t x = a.u, y = toInt(b);
        r.u = op == OP_ADD ? x + y : op == OP_SUB ? x - y : op == OP_MUL ? x * y : y ? x / y : 0;
        break;
    }
    case 1: {
        const uint32_t x = a.u, y = toInt(b);   // wrapping, as the machine's 32-bit arithmetic
        const int32_t sx = int32_t(x), sy = int32_t(y);
        // Adding, subtracting and multiplying as unsigned makes overflow wrap. INT32_MIN / -1
        // would overflow a signed division, so it returns x itself; other quotients truncate, so
        // -7 / 2 is -3.
        r.u = op == OP_ADD ? x + y
              : op == OP_SUB ? x - y
              : op == OP_MUL ? x * y
              : sy == 0 || (sx == INT32_MIN && sy == -1) ? (sy == 0 ? 0u : x)
                                                          : uint32_t(sx / sy);
        break;
    }
    case 2: {
        const float x = a.f, y = toFloat(b);
        r.f = op == OP_ADD ? x + y : op == OP_SUB ? x - y : op == OP_MUL ? x * y : x / y;
        break;
    }
    default: break;
    }
    return r;
}

void Arithmetic::update(float) {
    // Unconnected inputs read as float 0, except a divisor, which reads as 1. With A alone
    // connected, adding, subtracting and dividing therefore return A, while multiplying returns 0.
    GraphValue a, b;
    a.type = 2, a.f = 0.0f;
    b.type = 2, b.f = mOp == OP_DIV ? 1.0f : 0.0f;
    a = pull(mpInputA, a);
    b = pull(mpInputB, b);
    mValue = compute(mOp, a, b);
    push(mpOutput, mValue);
}
void Arithmetic::writeFields(GraphWriter& w) const {
    Base::writeFields(w);
    if (mOp == OP_ADD) writeValue(w, mValue);   // the others' value is not saved
}
// The condition must mirror writeFields, or a record would be read with the wrong length.
bool Arithmetic::readFields(GraphReader& r) { return Base::readFields(r) && (mOp != OP_ADD || readValue(r, &mValue)); }

Oscillator::Oscillator() : mOscillator(3, 0.0f, 1.0f, 1.0f) {
    mType = TYPE_SOURCE;
    mOscillator.value = 0.0f;
    mpOutput = addPort("mOutput", 2);
}
void Oscillator::createPropertyList(KxPropertyList* list) {
    Base::createPropertyList(list);
    if (list) list->addField(this, PT_OSCILLATOR, "mOscillator", &mOscillator);
}
void Oscillator::update(float frames) {
    KxOscillator& o = mOscillator;
    // Taken before the step, so an oscillator that finishes during this update still outputs its
    // value once; after that it outputs base.
    const bool running = !o.finished;
    // With both flags set the oscillator is held: it does not step but keeps giving its last
    // value.
    if (running && !(o.flag && o.flag2)) {
        if (o.update) o.update(&o, frames);
        if (o.oneShot) {
            // Runs after the waveform's own step and replaces its value. With period 10, speed 1,
            // phaseTime 4 and 1 frame, phase is 0.5, phaseTime becomes 5 and amplitude halves. A
            // zero span gives phase 0, so value falls to base.
            const float span = o.period * o.speed;
            float phase = span != 0.0f ? (o.phaseTime + frames) / span : 0.0f;
            if (phase >= 1.0f) phase -= 1.0f;
            o.phaseTime = o.speed * o.period * phase;
            o.amplitude *= phase;
            o.value = o.base + o.amplitude;
        }
    }
    GraphValue out;
    out.type = 2;
    out.f = running ? o.value : o.base;
    push(mpOutput, out);
}
void Oscillator::writeFields(GraphWriter& w) const {
    Base::writeFields(w);
    const KxOscillator& o = mOscillator;
    w.u32(uint32_t(o.waveform));
    // Nine floats in a fixed order; readFields assigns them by index, so the two lists must change
    // together.
    for (float f : {o.base, o.value, o.amplitude, o.offset, o.period, o.speed, o.phaseTime, o.extra0, o.extra1}) w.f32(f);
    w.u32(uint32_t(o.flag) | uint32_t(o.flag2) << 8 | uint32_t(o.oneShot) << 16 | uint32_t(o.finished) << 24);
}
bool Oscillator::readFields(GraphReader& r) {
    if (!Base::readFields(r)) return false;
    KxOscillator& o = mOscillator;
    // Everything is read into locals first, so a short record leaves the oscillator's own fields
    // unchanged.
    uint32_t wave, flags;
    float f[9];
    if (!r.u32(&wave)) return false;
    for (float& x : f)
        if (!r.f32(&x)) return false;
    if (!r.u32(&flags)) return false;
    // The waveform installs its own step function; a file never gives one.
    o.setWaveform(wave < uint32_t(KxOscillator::WAVE_COUNT) ? int32_t(wave) : 3);
    // Assigned after setWaveform, so the file's values are the ones that remain.
    o.base = f[0], o.value = f[1], o.amplitude = f[2], o.offset = f[3], o.period = f[4], o.speed = f[5];
    o.phaseTime = f[6], o.extra0 = f[7], o.extra1 = f[8];
    o.flag = uint8_t(flags), o.flag2 = uint8_t(flags >> 8), o.oneShot = uint8_t(flags >> 16), o.finished = uint8_t(flags >> 24);
    return true;
}

BaseMap::BaseMap() {
    mType = TYPE_BASEMAP;
    mpInFunc = addPort("mInFunc", 1);
    mpOutFunc = addPort("mOutFunc", 2);
}
BaseMap::~BaseMap() {
    // Gives back the reference taken in readFields.
    if (mpBaseMap) mpBaseMap->release();
}
void BaseMap::createPropertyList(KxPropertyList* list) {
    Base::createPropertyList(list);
    if (list) list->addClassRef(this, "mpBaseMap", &mpBaseMap);
}
void BaseMap::update(float frames) {
    if (mpInFunc && mpInFunc->mpEdge) mpInFunc->mpEdge->update(frames);
}
void BaseMap::draw(cDraw* d) {
    // The input draws first, so this component's texture replaces one bound further back. Without
    // a map the earlier binding stays.
    drawPort(mpInFunc, d);
    if (!mpBaseMap || !d) return;
    nDraw::Texture* t = mpBaseMap->getTexture();
    d->setEntry(896, t, t ? d->nameHash(896) << 12 | t->mCRC : 0);
    d->selectDefault(2156, 2157);
}
// Resources are saved by class id and path.
void BaseMap::writeFields(GraphWriter& w) const {
    Base::writeFields(w);
    // Class id 0 marks an empty map. The path follows as a length and its bytes, without a
    // terminator.
    w.u32(mpBaseMap ? mpBaseMap->getDTI()->getClassId() : 0);
    const uint32_t n = mpBaseMap ? uint32_t(strnlen(mpBaseMap->mPath, cResource::kPathSize)) : 0;
    w.u32(n);
    if (n) w.bytes(mpBaseMap->mPath, n);
}
bool BaseMap::readFields(GraphReader& r) {
    uint32_t classId, n;
    // A length of kPathSize or more is refused, so the zeroed buffer below ends with a terminator.
    if (!Base::readFields(r) || !r.u32(&classId) || !r.u32(&n) || n >= cResource::kPathSize) return false;
    char path[cResource::kPathSize] = {};
    if (!r.bytes(path, n)) return false;
    if (!classId) return true;
    KxDTI* type = KxDTI::findById(classId);
    // The static_cast below relies on this check that the class is a concrete kind of rTexture.
    if (!type || type->isAbstract() || !type->isKindOf(&rTexture::DTI)) return false;
    sResource* res = IResource();
    cResource* got = res ? res->getResource(type, path, sResource::FLAG_NOW) : nullptr;
    if (mpBaseMap) mpBaseMap->release();
    // A resource that cannot be obtained leaves the map null and still counts as a successful
    // read, so the graph loads without it.
    mpBaseMap = static_cast<rTexture*>(got);
    return true;
}

// ---- the patch ----

rGraphPatch::rGraphPatch() { mAttr = 22; }
rGraphPatch::~rGraphPatch() { clear(); }

bool rGraphPatch::createDefault() {
    clear();
    return true;
}
void rGraphPatch::unload() { clear(); }

// The loop ends because ~Base calls remove, which moves mpFirst on. Components and edges may go in
// any order, as each side clears the other's pointers.
void rGraphPatch::clear() {
    while (mpFirst) delete mpFirst;   // each unlinks itself
    mpRoot = nullptr;
}

// Refuses ids that are unknown, abstract or not derived from Base, so the cast below holds. The
// patch owns the new component.
Base* rGraphPatch::create(uint32_t classId) {
    const KxDTI* t = KxDTI::findById(classId);
    if (!t || t->isAbstract() || !t->isKindOf(&Base::DTI)) return nullptr;
    KxObject* o = t->newInstance();
    if (!o) return nullptr;
    auto* c = static_cast<Base*>(o);
    append(c);
    return c;
}

// The component must not be in a list already, since its links are overwritten.
void rGraphPatch::append(Base* c) {
    c->mpPatch = this;
    c->mpPrev = mpLast;
    c->mpNext = nullptr;
    if (mpLast) mpLast->mpNext = c;
    else mpFirst = c;
    mpLast = c;
    ++mCount;
    // The first filter becomes the root and later ones do not replace it.
    if (!mpRoot && c->mType == Base::TYPE_FILTER) mpRoot = static_cast<Filter*>(c);
}

void rGraphPatch::remove(Base* c) {
    // Makes a call for a component of another patch, or one already removed, do nothing.
    if (c->mpPatch != this) return;
    if (c->mpPrev) c->mpPrev->mpNext = c->mpNext;
    else mpFirst = c->mpNext;
    if (c->mpNext) c->mpNext->mpPrev = c->mpPrev;
    else mpLast = c->mpPrev;
    c->mpPrev = c->mpNext = nullptr;
    c->mpPatch = nullptr;
    --mCount;
    // The root passes to the first filter still in the list, or to none.
    if (mpRoot == c) {
        mpRoot = nullptr;
        for (Base* x = mpFirst; x && !mpRoot; x = x->mpNext)
            if (x->mType == Base::TYPE_FILTER) mpRoot = static_cast<Filter*>(x);
    }
}

uint8_t* rGraphPatch::saveImage(uint32_t* size) {
    uint32_t id = 0, edges = 0;
    for (Base* c = mpFirst; c; c = c->mpNext) {
        // Numbering starts at 1 so that 0 can mean "no component" in the connection records.
        c->mObjectListID = ++id;
        if (c->mType == Base::TYPE_EDGE) ++edges;
    }
    // The first pass counts the bytes, the second writes them.
    auto writeAll = [&](GraphWriter& w) {
        // A 16-byte header, then the components, then 16 bytes per edge. One Variable alone makes
        // 16 + 8 + 20 = 44 bytes: its fields are three base words and an 8-byte value.
        w.u32(kMagic);
        w.u32(kVersion);
        w.u32(mCount);
        w.u32(edges);
        for (Base* c = mpFirst; c; c = c->mpNext) {
            // Measures the fields first, because their length is written ahead of them.
            GraphWriter count{nullptr};
            c->writeFields(count);
            w.u32(c->getDTI()->getClassId());
            w.u32(count.mCount);
            c->writeFields(w);
        }
        for (Base* c = mpFirst; c; c = c->mpNext) {
            if (c->mType != Base::TYPE_EDGE) continue;
            const auto* e = static_cast<const Edge*>(c);
            // An edge missing an end writes four zeros, which keeps the number of records equal to
            // the count in the header.
            const bool whole = e->mpConsumer && e->mpConsumerPort && e->mpProducer && e->mpProducerPort;
            w.u32(whole ? e->mpConsumer->mObjectListID : 0);
            w.u32(whole ? e->mpConsumerPort->mId : 0);
            w.u32(whole ? e->mpProducer->mObjectListID : 0);
            w.u32(whole ? e->mpProducerPort->mId : 0);
        }
    };
    GraphWriter count{nullptr};
    writeAll(count);
    // The caller owns the buffer and must free it with delete[]; size is set just on success.
    auto* out = new (std::nothrow) uint8_t[count.mCount];
    if (!out) return nullptr;
    GraphWriter w{out};
    writeAll(w);
    *size = w.mCount;
    return out;
}

bool rGraphPatch::save(KxStream* stream) {
    uint32_t n = 0;
    uint8_t* image = stream ? saveImage(&n) : nullptr;
    if (!image) return false;
    // A partial write counts as failure.
    const bool ok = stream->write(image, n) == n;
    delete[] image;
    return ok;
}

bool rGraphPatch::load(KxStream* stream) {
    uint32_t size = 0, got = 0;
    uint8_t* image = readImage(stream, 1, 0x4000000u, &size, &got);
    if (!image) return false;
    // The size is compared first, so a short read fails before loadImage clears the current graph.
    const bool ok = got == size && loadImage(image, size);
    delete[] image;
    return ok;
}

bool rGraphPatch::loadImage(const uint8_t* bytes, uint32_t size) {
    if (!bytes || !size) return false;
    // The old graph is gone from here on, even when the image is refused. A later failure keeps
    // the components read so far.
    clear();
    GraphReader r{bytes, bytes + size};
    uint32_t magic, version, count, edges;
    if (!r.u32(&magic) || !r.u32(&version) || magic != kMagic || version != kVersion) return false;
    if (!r.u32(&count) || !r.u32(&edges)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t classId, length;
        // Checks the stated length against the bytes left, so the record's own reader stays inside
        // the image.
        if (!r.u32(&classId) || !r.u32(&length) || uint32_t(r.mpEnd - r.mpAt) < length) return false;
        Base* c = create(classId);
        if (!c) return false;
        // A reader limited to this record: a component cannot read into the next one, and bytes it
        // does not use are skipped.
        GraphReader fields{r.mpAt, r.mpAt + length};
        if (!c->readFields(fields)) return false;
        r.mpAt += length;
    }
    // Each complete record connects the next edge component in list order.
    Base* cursor = mpFirst;
    auto nextEdge = [&](Base* from) {
        while (from && from->mType != Base::TYPE_EDGE) from = from->mpNext;
        return from;
    };
    // Finds a component by counting from 1 along the list, which matches saveImage's numbering
    // because create appends in file order. Id 0 finds nothing.
    auto byId = [&](uint32_t id) -> Base* {
        uint32_t k = 0;
        for (Base* c = mpFirst; c; c = c->mpNext)
            if (++k == id) return c;
        return nullptr;
    };
    cursor = nextEdge(cursor);
    for (uint32_t i = 0; i < edges && cursor; ++i) {
        uint32_t w[4];
        for (uint32_t& x : w)
            if (!r.u32(&x)) return true;   // records cut short: the rest stay unconnected
        Base* consumer = byId(w[0]);
        Base* producer = byId(w[2]);
        // An edge is refused as either end of a connection, so edges join just non-edge
        // components.
        GraphPort* in = consumer && consumer->mType != Base::TYPE_EDGE ? consumer->findPort(w[1]) : nullptr;
        GraphPort* out = producer && producer->mType != Base::TYPE_EDGE ? producer->findPort(w[3]) : nullptr;
        // Port ids come from the file, so the directions are checked before connecting. A record
        // of zeros stops here as well.
        if (!in || !out || in->mDirection != 1 || out->mDirection != 2) continue;
        // If a later record names a port already in use, connect detaches the earlier edge.
        static_cast<Edge*>(cursor)->connect(consumer, in, producer, out);
        cursor = nextEdge(cursor->mpNext);
    }
    uint32_t id = 0;
    // Sets the positions afresh, as readFields ignores the saved ones.
    for (Base* c = mpFirst; c; c = c->mpNext) c->mObjectListID = ++id;
    return true;
}
