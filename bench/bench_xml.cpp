// KxXmlReader against libexpat on the same scene document (about 32 MiB,
// generated in memory by KxXmlWriter in the object serialiser's shape:
// nested "class" elements holding value elements with many attributes),
// in the same run. Both count elements, attributes and text bytes.
#include "engine/core/KxStream.h"
#include "engine/core/KxXmlReader.h"
#include "engine/core/KxXmlWriter.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>

namespace {

// A floor rather than an exact size: 33,554,432 bytes, checked between units, so the finished text
// runs past it by the rest of the last unit and the closing tag.
constexpr size_t kDocumentSize = size_t(32) << 20;

class StringSink : public KxStream {
public:
    std::string text;
    bool isWritable() override { return true; }
    uint32_t write(const void* buffer, uint32_t n) override {
        text.append(static_cast<const char*>(buffer), n);
        return n;
    }
};

std::string gDocument;

// Writes one element that carries only attributes. The pairs are a flat list of name, value, name,
// value, so four strings give two attributes at i = 0 and i = 2; the i + 1 bound drops a last name
// that has no value.
void writeValue(KxXmlWriter& w, const char* type, const char* name, std::initializer_list<const char*> pairs) {
    w.startElement(type);
    w.writeAttribute("name", name);
    const char* const* p = pairs.begin();
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) w.writeAttribute(p[i], p[i + 1]);
    w.endElement();
}

// Writes one "class" element and, through recursion, two more nested inside it. Each level holds
// 14 elements: the class, eight values, the array and its four items. One call at depth 0
// therefore adds 42 elements.
void writeUnit(KxXmlWriter& w, unsigned id, int depth) {
    char buf[8][32];
    // Eight numbers that vary with the id but repeat from run to run. Id 10 gives 3.700000 up to
    // 10.700000; the largest possible is 368.120000, well within the 32 bytes.
    for (int i = 0; i < 8; ++i) std::snprintf(buf[i], sizeof buf[i], "%.6f", double(id % 977) * 0.37 + i);
    char idText[16];
    std::snprintf(idText, sizeof idText, "%u", id);
    w.startElement("class");
    w.writeAttribute("name", depth ? "mChild" : "mpUnit");
    w.writeAttribute("type", depth ? "uModel::Motion" : "uModel");
    w.writeAttribute("id", idText);
    writeValue(w, "u32", "mFlag", {"value", idText});
    writeValue(w, "bool", "mEnable", {"value", "true"});
    writeValue(w, "f32", "mSpeed", {"value", buf[0]});
    writeValue(w, "vector3", "mPos", {"x", buf[1], "y", buf[2], "z", buf[3]});
    writeValue(w, "quaternion", "mQuat", {"x", buf[4], "y", buf[5], "z", buf[6], "w", buf[7]});
    writeValue(w, "matrix44", "mWorld",
               {"m00", buf[0], "m01", buf[1], "m02", buf[2], "m03", buf[3], "m10", buf[4], "m11", buf[5], "m12", buf[6],
                "m13", buf[7], "m20", buf[0], "m21", buf[1], "m22", buf[2], "m23", buf[3], "m30", buf[4], "m31", buf[5],
                "m32", buf[6], "m33", buf[7]});
    // The ampersand has to be written as a reference in XML, so most names bring escaped text into
    // the document; ids divisible by 7 bring multi-byte characters instead.
    writeValue(w, "string", "mName", {"value", id % 7 ? "unit & \"model\"" : "通常ゲームの時間"});
    writeValue(w, "color", "mColor", {"r", "255", "g", "128", "b", "0", "a", "255"});
    w.startElement("array");
    w.writeAttribute("name", "mWeights");
    w.writeAttribute("type", "f32");
    w.writeAttribute("count", "4");
    for (int i = 0; i < 4; ++i) {
        w.startElement("f32");
        w.writeAttribute("value", buf[i]);
        w.endElement();
    }
    w.endElement();
    // The child is written before this class is closed, which is what nests it. Unit 1 holds child
    // 4, which holds child 13, and depth 2 ends the chain.
    if (depth < 2) writeUnit(w, id * 3 + 1, depth + 1);
    w.endElement();
}

// Fills gDocument, which both benchmarks only read afterwards. The sink is declared before the
// writer so that it outlives the writer's pointer to it.
void makeDocument() {
    StringSink sink;
    // The extra 1 MiB leaves room for the unit that crosses the limit, so the string need not be
    // reallocated and copied near its end.
    sink.text.reserve(kDocumentSize + (1 << 20));
    KxXmlWriter w(&sink, KxXmlWriter::CONVERT_NONE);
    w.writeDeclaration();
    w.startElement("class");
    w.writeAttribute("name", "Scene");
    w.writeAttribute("type", "cScene");
    for (unsigned id = 1; sink.text.size() < kDocumentSize; ++id) writeUnit(w, id, 0);
    w.endElement();
    // The flush has to come before the move, or text still held by the writer would be missing
    // from gDocument.
    w.flush();
    gDocument = std::move(sink.text);
}

struct Counts {
    uint64_t elements = 0, attributes = 0, textBytes = 0;
};

class CountingHandler : public KxXmlHandler {
public:
    Counts counts;
    void startElement(const char*, const char* const*, int count) override {
        ++counts.elements;
        counts.attributes += uint64_t(count);
    }
    // The length is taken to include one terminating byte, which is left out to match expat's len.
    // It must be at least 1, as the unsigned subtraction would wrap at 0.
    void onText(const char*, uint32_t length) override { counts.textBytes += length - 1; }
};

// Results kept for main after the benchmarks end. gOurs is indexed by the reader mode, so a mode
// above 2 needs a larger array; mode 1 is not registered and its slot stays zero.
Counts gOurs[3], gExpat;

void BM_KxXmlReader(benchmark::State& state) {
    const uint32_t mode = uint32_t(state.range(0));
    for (auto _ : state) {
        // The stream, reader and handler are made anew in each iteration, so each parse starts at
        // the first byte with counts of zero. Their construction is part of the measured time.
        KxMemoryStream stream(gDocument.data(), uint32_t(gDocument.size()), KxMemoryStream::FLAG_READ);
        KxXmlReader reader(&stream, mode);
        CountingHandler h;
        if (!reader.parse(&h)) state.SkipWithError("parse failed");
        gOurs[mode] = h.counts;
        benchmark::DoNotOptimize(h.counts);
    }
    // This total is what makes the library produce the bytes_per_second counter that Collector
    // looks up.
    state.SetBytesProcessed(int64_t(state.iterations() * gDocument.size()));
}

void XMLCALL expatStart(void* user, const XML_Char*, const XML_Char** atts) {
    auto* c = static_cast<Counts*>(user);
    ++c->elements;
    // Expat passes names and values alternately and ends the array with a null pointer, so a step
    // of two visits the names only. A vector3 value has name, x, y and z: eight pointers, four
    // attributes.
    for (const XML_Char** a = atts; *a; a += 2) ++c->attributes;
}
void XMLCALL expatEnd(void*, const XML_Char*) {}
// Expat may deliver one run of text in several calls; adding up the lengths gives the same total
// however it is split.
void XMLCALL expatText(void* user, const XML_Char*, int len) { static_cast<Counts*>(user)->textBytes += uint64_t(len); }

// Expat gets the pieces the same size as ours (4096 bytes) or the whole
// document at once.
void BM_Expat(benchmark::State& state) {
    const size_t piece = size_t(state.range(0));
    for (auto _ : state) {
        XML_Parser p = XML_ParserCreate(nullptr);
        Counts c;
        XML_SetUserData(p, &c);
        XML_SetElementHandler(p, expatStart, expatEnd);
        XML_SetCharacterDataHandler(p, expatText);
        bool ok = true;
        // The last piece is usually shorter, and off + n reaching the document size marks it as
        // final, which lets expat report an unfinished document. A piece of 1 << 30 exceeds the
        // document, so one call passes everything. The loop ends at the first error, keeping its
        // code for the message below.
        for (size_t off = 0; off < gDocument.size() && ok; off += piece) {
            const size_t n = std::min(piece, gDocument.size() - off);
            ok = XML_Parse(p, gDocument.data() + off, int(n), off + n == gDocument.size()) == XML_STATUS_OK;
        }
        // The error code is read from the parser, so this must come before XML_ParserFree.
        if (!ok) state.SkipWithError(XML_ErrorString(XML_GetErrorCode(p)));
        XML_ParserFree(p);
        gExpat = c;
        benchmark::DoNotOptimize(c);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * gDocument.size()));
}

// Prints results as the console reporter does and also keeps each run's throughput by name, so
// main can work out ratios once all runs are over.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rate;   // run name -> bytes/s
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // A failed run gets no entry, so main later reads its rate as 0 rather than a
            // misleading number.
            if (r.error_occurred) continue;
            const auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end()) rate[r.benchmark_name()] = it->second.value;
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    std::printf("processors: %u\n", std::max(1u, std::thread::hardware_concurrency()));
    // Must come before the benchmarks run, since they take their input and its size from
    // gDocument.
    makeDocument();
    std::printf("document: %zu bytes\n", gDocument.size());
    benchmark::RegisterBenchmark("KxXmlReader/mode", &BM_KxXmlReader)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Expat/piece", &BM_Expat)
        ->Arg(4096)
        ->Arg(int64_t(1) << 30)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    std::printf("\nelements %llu / %llu, attributes %llu / %llu (ours / expat), text bytes %llu / %llu\n",
                (unsigned long long)gOurs[0].elements, (unsigned long long)gExpat.elements,
                (unsigned long long)gOurs[0].attributes, (unsigned long long)gExpat.attributes,
                (unsigned long long)gOurs[0].textBytes, (unsigned long long)gExpat.textBytes);
    // Only elements and attributes of mode 0 are compared; text bytes are printed but do not raise
    // the message. A mismatch leaves the exit code at 0.
    if (gOurs[0].elements != gExpat.elements || gOurs[0].attributes != gExpat.attributes)
        std::printf("COUNTS DIFFER\n");
    // The keys must equal the registered name plus "/" and the argument; 1 << 30 appears as
    // 1073741824. A name with no result is inserted with rate 0, which the divisions below guard
    // against.
    const double expat4k = collector.rate["Expat/piece/4096"];
    const double expatAll = collector.rate["Expat/piece/1073741824"];
    std::printf("%-26s %10s %14s %14s\n", "", "MB/s", "/ expat 4 KiB", "/ expat whole");
    for (const char* name : {"KxXmlReader/mode/0", "KxXmlReader/mode/2", "Expat/piece/4096", "Expat/piece/1073741824"}) {
        const double r = collector.rate[name];
        // MB here is 10^6 bytes. With 400 MB/s for a row and 200 for expat at 4 KiB, the first
        // ratio prints as 2.000, so above 1 means faster than expat.
        std::printf("%-26s %10.1f %14.3f %14.3f\n", name, r / 1e6, expat4k > 0 ? r / expat4k : 0.0,
                    expatAll > 0 ? r / expatAll : 0.0);
    }
    return 0;
}
