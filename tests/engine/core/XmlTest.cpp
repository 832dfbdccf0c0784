/*
 * Tests the XML writer and reader, first apart and then against each other. Writer tests drive
 * KxXmlWriter into a SinkStream, whose text is complete once the writer is destroyed, since the
 * destructor flushes. Reader tests feed a SourceStream to KxXmlReader, and a Recorder turns the
 * handler calls into one-line strings for comparison. Many documents are read both whole and in
 * tiny reads, so that a result cannot depend on where a read ends. Narrow literals stand for
 * Shift-JIS and u8 literals for UTF-8, which the conversion tests rely on.
 */
#include "engine/core/KxStream.h"
#include "engine/core/KxTextEncoding.h"
#include "engine/core/KxXmlReader.h"
#include "engine/core/KxXmlWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string u8text(const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); }

// ---- streams and the recording handler ----

// Keeps what is written, piece by piece.
class SinkStream : public KxStream {
public:
    std::string data;
    // One entry per write call. The joined data hides where the writer flushed; these entries show
    // it.
    std::vector<std::string> pieces;
    bool isWritable() override { return true; }
    uint32_t write(const void* buffer, uint32_t n) override {
        pieces.emplace_back(static_cast<const char*>(buffer), n);
        data.append(static_cast<const char*>(buffer), n);
        return n;
    }
};

// Gives a text back in reads of at most `chunk` bytes (the chunk sizes may
// follow a sequence), and records the sizes asked for.
class SourceStream : public KxStream {
public:
    explicit SourceStream(std::string text, uint32_t chunk = 0xFFFFFFFFu) : mText(std::move(text)), mChunk(chunk) {}
    // Sizes the reader requested, not what it got, so its buffer handling can be checked from
    // outside.
    std::vector<uint32_t> asked;
    uint32_t seed = 0;   // non-zero: chunk sizes from 1 to mChunk, pseudo-random
    bool isReadable() override { return true; }
    uint32_t read(void* buffer, uint32_t n) override {
        asked.push_back(n);
        uint32_t limit = mChunk;
        if (seed) {
            seed = seed * 1103515245u + 12345u;
            // The low bits of such a generator repeat with a short period, so they are shifted
            // out. The remainder plus 1 gives 1 to mChunk, so a read does not come back empty
            // before the text has ended.
            limit = 1 + (seed >> 8) % mChunk;
        }
        const size_t left = mText.size() - mPos;
        // The smallest of what is left, what was asked for and the chunk limit. Once the text is
        // used up, left is 0 and the call returns 0, which marks the end for the reader.
        const uint32_t k = uint32_t(std::min<size_t>({left, n, limit}));
        std::memcpy(buffer, mText.data() + mPos, k);
        mPos += k;
        return k;
    }

private:
    std::string mText;
    size_t mPos = 0;
    uint32_t mChunk;
};

// Turns handler calls into strings in the order they arrive. The texts are copied, so the list can
// be compared after the parse is over. onError adds its line directly instead of through note, so
// an error line does not set off errorAt.
class Recorder : public KxXmlHandler {
public:
    std::vector<std::string> events;
    // An index into events: 0 is the first event, and -1 matches none.
    int errorAt = -1;   // sets the error flag during this event
    int errors = 0;

    void endDocument() override { note("enddoc"); }
    void endElement(const char* name) override { note(std::string("end ") + name); }
    void onText(const char* text, uint32_t length) override {
        // The length passed by the reader counts the terminating zero: abc arrives with 4.
        EXPECT_EQ(length, std::strlen(text) + 1);
        note("text " + std::string(text));
    }
    void onProcessingInstruction(const char* target, const char* data) override {
        note(std::string("pi ") + target + "|" + data);
    }
    void onXmlDeclaration() override { note("decl"); }
    void startElement(const char* name, const char* const* attributes, int count) override {
        EXPECT_GE(count, 0);
        EXPECT_LE(count, 512);
        std::string s = std::string("start ") + name + " [";
        // Names and values alternate in one array, so pair i sits at 2 * i and 2 * i + 1.
        for (int i = 0; i < count; ++i) {
            if (i) s += ",";
            s += std::string(attributes[2 * i]) + "=" + attributes[2 * i + 1];
        }
        note(s + "]");
    }
    void onError(const char* message) override {
        ++errors;
        events.push_back(std::string("error ") + message);
        KxXmlHandler::onError(message);
    }

private:
    void note(std::string e) {
        // Compared before the push, so the flag goes up while the handler call for event errorAt
        // is still running, and the reader can find it set on return.
        if (int(events.size()) == errorAt) mError = 1;
        events.push_back(std::move(e));
    }
};

struct Parsed {
    bool ok;
    std::vector<std::string> events;
    uint32_t encoding;
};

// Runs one document through a fresh stream, reader and Recorder. The declared encoding is asked
// for after the parse, because the reader learns it from the document.
Parsed parse(const std::string& doc, uint32_t mode = KxXmlReader::CONVERT_NONE, uint32_t chunk = 0xFFFFFFFFu) {
    SourceStream s(doc, chunk);
    KxXmlReader reader(&s, mode);
    Recorder r;
    const bool ok = reader.parse(&r);
    return {ok, r.events, reader.getDeclaredEncoding()};
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& e : v) s += e + "\n";
    return s;
}

// ---- writer ----

TEST(XmlWriter, DocumentLayoutIsByteExact) {
    struct Case {
        const char* what;
        void (*write)(KxXmlWriter&);
        const char* text;
    };
    // An element without children closes with a slash in its own tag, so the writer must hold back
    // the end of a start tag until it knows what follows. Children are indented by one tab per
    // level, and lines end in carriage return and line feed.
    const Case cases[] = {
        {"empty element", [](KxXmlWriter& w) {
             w.startElement("a");
             w.endElement();
         },
         "<a/>\r\n"},
        {"element with a child", [](KxXmlWriter& w) {
             w.startElement("a");
             w.startElement("b");
             w.endElement();
             w.endElement();
         },
         "<a>\r\n\t<b/>\r\n</a>\r\n"},
        {"end at depth 0 writes nothing", [](KxXmlWriter& w) {
             // More ends than starts: neither the one before the element nor the one after it may
             // change the text or take the depth below 0.
             w.endElement();
             w.startElement("a");
             w.endElement();
             w.endElement();
         },
         "<a/>\r\n"},
        {"declaration", [](KxXmlWriter& w) { w.writeDeclaration(); }, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"},
        {"scene", [](KxXmlWriter& w) {
             w.writeDeclaration();
             w.startElement("class");
             w.writeAttribute("name", "Scene");
             w.writeAttribute("type", "cRoot");
             w.startElement("u32");
             w.writeAttribute("name", "mCount");
             w.writeAttribute("value", "12");
             w.endElement();
             w.startElement("class");
             w.writeAttribute("name", "mChild");
             w.writeAttribute("type", "cChild");
             w.startElement("f32");
             w.writeAttribute("name", "mValue");
             w.writeAttribute("value", "1.500000");
             w.endElement();
             w.startElement("array");
             w.writeAttribute("name", "mList");
             w.writeAttribute("type", "u8");
             w.writeAttribute("count", "0");
             w.endElement();
             w.endElement();
             w.endElement();
         },
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
         "<class name=\"Scene\" type=\"cRoot\">\r\n"
         "\t<u32 name=\"mCount\" value=\"12\"/>\r\n"
         "\t<class name=\"mChild\" type=\"cChild\">\r\n"
         "\t\t<f32 name=\"mValue\" value=\"1.500000\"/>\r\n"
         "\t\t<array name=\"mList\" type=\"u8\" count=\"0\"/>\r\n"
         "\t</class>\r\n"
         "</class>\r\n"},
    };
    for (const Case& c : cases) {
        SinkStream s;
        {
            KxXmlWriter w(&s, KxXmlWriter::CONVERT_NONE);
            c.write(w);
            EXPECT_EQ(w.getDepth(), 0u);
        }   // the destructor flushes
        EXPECT_EQ(s.data, c.text) << c.what;
    }
}

TEST(XmlWriter, EscapesMarkupAndControlBytesKeepsCharacters) {
    struct Case {
        std::string value;
        std::string written;
    };
    // Control bytes become hexadecimal references without leading zeros, so 0x0F is written with
    // the single digit f. The 0x spelling is one that the reader accepts. The bytes of a
    // double-byte character must not be taken for markup or control codes.
    const Case cases[] = {
        {"\x1a", "&#0x1a;"},
        {"\t", "&#0x9;"},
        {"\"&<", "&quot;&amp;&lt;"},
        {">'", "&gt;&apos;"},
        {"\x1f\x10\x0f\x01\r\n", "&#0x1f;&#0x10;&#0xf;&#0x1;&#0xd;&#0xa;"},
        {"表示<", "表示&lt;"},   // the second byte of 表 is 0x5C and stays
        {"ｱ&", "ｱ&amp;"},
        {u8text(u8"é<"), u8text(u8"é&lt;")},
        {"", ""},
    };
    for (const Case& c : cases) {
        SinkStream s;
        {
            KxXmlWriter w(&s, KxXmlWriter::CONVERT_NONE);
            w.startElement("e");
            w.writeAttribute("v", c.value.c_str());
            w.endElement();
        }
        EXPECT_EQ(s.data, "<e v=\"" + c.written + "\"/>\r\n") << c.value;
    }
    SinkStream s;
    {
        KxXmlWriter w(&s, KxXmlWriter::CONVERT_NONE);
        // Names are escaped like values, in the start tag and in the end tag alike.
        w.startElement("a&b");
        w.startElement("c");
        w.endElement();
        w.endElement();
    }
    EXPECT_EQ(s.data, "<a&amp;b>\r\n\t<c/>\r\n</a&amp;b>\r\n");
}

// The writer's output of a value of n double-byte characters after an
// attribute name that puts them at odd offsets.
std::string sjisDocument(int n, uint32_t mode, std::vector<std::string>* pieces) {
    std::string value;
    for (int i = 0; i < n; ++i) value += "あ";
    SinkStream s;
    {
        KxXmlWriter w(&s, mode);
        w.startElement("v");
        // The text before the value is 7 bytes long, so the two-byte characters start at 7, 9, 11
        // and so on, and one of them starts at 3499, right at the flush limit.
        w.writeAttribute("na", value.c_str());
        w.endElement();
    }
    if (pieces) *pieces = s.pieces;
    return s.data;
}

TEST(XmlWriter, FlushesNeverSplitACharacter) {
    std::vector<std::string> raw;
    const std::string whole = sjisDocument(2000, KxXmlWriter::CONVERT_NONE, &raw);
    std::string value;
    for (int i = 0; i < 2000; ++i) value += "あ";
    EXPECT_EQ(whole, "<v na=\"" + value + "\"/>\r\n");
    ASSERT_GE(raw.size(), 2u);
    // 7 + 2 x 1746 = 3499, so the piece holds 1746 whole characters. Taking the first byte of the
    // next one would make it 3500 and split that character.
    EXPECT_EQ(raw[0].size(), 3499u);   // the character at 3499-3500 goes to the next flush
    for (const std::string& p : raw) {
        EXPECT_LE(p.size(), 3505u);
        // With no output buffer the call just measures the conversion. A positive result means
        // that the piece converts on its own, which one ending in half a character would not.
        EXPECT_GT(sjisToUtf8(int32_t(p.size()), nullptr, p.data(), 0), 0) << "piece ends inside a character";
    }

    std::vector<std::string> converted;
    const std::string utf8 = sjisDocument(2000, KxXmlWriter::CONVERT_SJIS_TO_UTF8, &converted);
    ASSERT_GE(converted.size(), 2u);
    std::string back;
    for (const std::string& p : converted) {
        EXPECT_NE(detectEncoding(p.data(), int32_t(p.size())), kTextSjis);
        // The result is shorter than the input here, since あ takes 3 bytes in UTF-8 and 2 in
        // Shift-JIS. The extra byte leaves room for the terminating zero.
        std::vector<char> sjis(p.size() + 1);
        const int32_t r = utf8ToSjis(int32_t(p.size()), p.data(), sjis.data(), int32_t(sjis.size()));
        ASSERT_GT(r, 0);
        // The count returned includes the terminating zero, which must not land in the middle of
        // the joined text.
        back.append(sjis.data(), size_t(r - 1));
    }
    EXPECT_EQ(back, whole);
    std::string expected = "<v na=\"";
    for (int i = 0; i < 2000; ++i) expected += u8text(u8"あ");
    expected += "\"/>\r\n";
    EXPECT_EQ(utf8, expected);
}

TEST(XmlWriter, ConversionModes) {
    struct Case {
        uint32_t mode;
        std::string value;
        std::string written;
    };
    // A mode takes effect on text that is in its source encoding. Text already in the target
    // encoding, text with no form there and an unknown mode such as 7 go out unchanged, so
    // converting twice does no harm to these values.
    const Case cases[] = {
        {KxXmlWriter::CONVERT_SJIS_TO_UTF8, "値段", u8text(u8"値段")},
        {KxXmlWriter::CONVERT_UTF8_TO_SJIS, u8text(u8"値段"), "値段"},
        {KxXmlWriter::CONVERT_NONE, "値段", "値段"},
        {KxXmlWriter::CONVERT_NONE, u8text(u8"値段"), u8text(u8"値段")},
        {KxXmlWriter::CONVERT_SJIS_TO_UTF8, u8text(u8"値段"), u8text(u8"値段")},   // already UTF-8
        {KxXmlWriter::CONVERT_UTF8_TO_SJIS, "値段", "値段"},       // already Shift-JIS
        {KxXmlWriter::CONVERT_UTF8_TO_SJIS, u8text(u8"é"), u8text(u8"é")},         // no Shift-JIS form: as it is
        {7, "値段", "値段"},
    };
    for (const Case& c : cases) {
        SinkStream s;
        {
            KxXmlWriter w(&s, c.mode);
            w.startElement("e");
            w.writeAttribute("v", c.value.c_str());
            w.endElement();
        }
        EXPECT_EQ(s.data, "<e v=\"" + c.written + "\"/>\r\n") << c.mode << " " << c.value;
    }
}

TEST(XmlWriter, LongOutputGoesOutInPiecesOfAbout3500) {
    SinkStream s;
    std::string expected;
    {
        KxXmlWriter w(&s, KxXmlWriter::CONVERT_NONE);
        w.startElement("r");
        expected = "<r>\r\n";
        // A line is 26 bytes long, so the document comes to 5 + 500 x 26 + 6 = 13011 bytes, enough
        // for at least three pieces.
        for (int i = 0; i < 500; ++i) {
            w.startElement("item");
            w.writeAttribute("value", "a&b");
            w.endElement();
            expected += "\t<item value=\"a&amp;b\"/>\r\n";
        }
        w.endElement();
        expected += "</r>\r\n";
        EXPECT_TRUE(s.data.size() < expected.size());   // still buffered
    }
    EXPECT_EQ(s.data, expected);
    ASSERT_GE(s.pieces.size(), 3u);
    // The last piece is what the destructor flushed and may be short, so the loop stops before it.
    for (size_t i = 0; i + 1 < s.pieces.size(); ++i) {
        EXPECT_GE(s.pieces[i].size(), 3500u);
        EXPECT_LE(s.pieces[i].size(), 3505u);
    }
}

TEST(XmlWriter, ElementsBeyondTheStackAreDroppedAndTheTextStaysBalanced) {
    SinkStream s;
    {
        KxXmlWriter w(&s, KxXmlWriter::CONVERT_NONE);
        // The writer keeps 512 levels. Starts 513 to 600 and their attributes leave no trace in
        // the text, while the 600 ends bring the depth back to 0. The element written afterwards
        // shows that the writer is still usable.
        for (int i = 0; i < 600; ++i) {
            w.startElement("e");
            w.writeAttribute("d", "x");
        }
        for (int i = 0; i < 600; ++i) w.endElement();
        EXPECT_EQ(w.getDepth(), 0u);
        w.startElement("after");
        w.endElement();
    }
    size_t starts = 0, ends = 0;
    for (size_t p = 0; (p = s.data.find("<e d=", p)) != std::string::npos; ++p) ++starts;
    for (size_t p = 0; (p = s.data.find("</e>", p)) != std::string::npos; ++p) ++ends;
    EXPECT_EQ(starts, 512u);
    // The innermost element that was kept has no children in the text, so it closes itself and 511
    // end tags remain. It sits on level 512, hence its 511 tabs.
    EXPECT_EQ(ends, 511u);
    EXPECT_NE(s.data.find(std::string(511, '\t') + "<e d=\"x\"/>\r\n"), std::string::npos);
    EXPECT_EQ(s.data.substr(s.data.size() - 16), "</e>\r\n<after/>\r\n");
}

// ---- reader ----

struct XmlReadCase {
    const char* what;
    std::string doc;
    std::string events;   // one per line
    bool ok;
};

// Runs each case three times: in one read, byte by byte and in threes. With 1-byte reads a
// boundary falls inside each token of two or more bytes, so state that the reader fails to carry
// across a read shows up.
void expectEvents(const std::vector<XmlReadCase>& cases, uint32_t mode = KxXmlReader::CONVERT_NONE) {
    for (const XmlReadCase& c : cases) {
        for (uint32_t chunk : {0xFFFFFFFFu, 1u, 3u}) {
            const Parsed p = parse(c.doc, mode, chunk);
            EXPECT_EQ(p.ok, c.ok) << c.what << " chunk " << chunk;
            EXPECT_EQ(joined(p.events), c.events) << c.what << " chunk " << chunk;
        }
    }
}

// The message is the same for the different kinds of bad input, so the tests tell failures apart
// by the events that come before it.
const char* const kErr = "error Unknown error.\n";

TEST(XmlReader, EntitiesAndCharacterReferences) {
    const std::string err = kErr;
    // A reference stands for one byte. Decimal takes up to three digits and a value up to 255;
    // hexadecimal starts with x or 0x in either case. A name is recognised by its opening letters,
    // and the rest up to the semicolon is skipped, even across the closing quote. In text between
    // tags, references are passed on as written.
    expectEvents({
        {"the example value", "<e v=\"a&lt;b&#65;&#x42;&#0x43;\"/>", "start e [v=a<bABC]\nend e\nenddoc\n", true},
        {"named entities", "<e v=\"&gt;&quot;&amp;&apos;\"/>", "start e [v=>\"&']\nend e\nenddoc\n", true},
        {"first byte an entity", "<e v=\"&amp;x\"/>", "start e [v=&x]\nend e\nenddoc\n", true},
        {"hexadecimal forms", "<e v=\"&#x4a;&#X4A;&#0X4a;&#0x9;&#xff;\"/>", "start e [v=JJJ\t\xff]\nend e\nenddoc\n",
         true},
        {"four decimal digits", "<e v=\"&#033;&#65;&#255;&#9;&#0065;\"/>", kErr, false},
        {"decimal up to three digits", "<e v=\"&#033;&#65;&#255;&#9;\"/>", "start e [v=!A\xff\t]\nend e\nenddoc\n",
         true},
        {"the rest of an entity name is skipped", "<e v=\"&ltxyz;q\"/>", "start e [v=<q]\nend e\nenddoc\n", true},
        {"an entity runs to its semicolon", "<e v=\"&lt\" w=\"x;y\"/>", "start e [v=<y]\nend e\nenddoc\n", true},
        {"entities are text in content", "<a>x &amp; y</a>", "start a []\ntext x &amp; y\nend a\nenddoc\n", true},
    });
    // These break the rules in different ways: 256 and 999 do not fit in a byte, 1234 has four
    // digits, two forms have no digits, and ax begins like amp and apos but is neither.
    for (const char* bad : {"&#1234;", "&zz;", "&#256;", "&#x;", "&#x123;", "&#12a;", "&#;", "&ax;", "&#g;",
                            "&#0xg;", "&#999;"}) {
        const Parsed p = parse(std::string("<e v=\"") + bad + "\"/>");
        EXPECT_FALSE(p.ok) << bad;
        // No start line comes first: a start tag is reported after its attributes have been read,
        // so a bad value leaves the error as the single event.
        EXPECT_EQ(joined(p.events), err) << bad;
    }
}

TEST(XmlReader, MarkupForms) {
    // The reader is lenient. It does not match end tags with start tags, reports text up to the
    // first child, skips blank text and takes input that stops inside a tag as a normal end. A
    // slash that should close a tag must be followed directly by the bracket, or the parse fails.
    expectEvents({
        {"self-closed", "<a/>", "start a []\nend a\nenddoc\n", true},
        {"comment between elements", "<a><!-- c <b/> - -- --><b/></a>", "start a []\nstart b []\nend b\nend a\nenddoc\n",
         true},
        {"DOCTYPE skipped", "<!DOCTYPE doc><a/>", "start a []\nend a\nenddoc\n", true},
        {"DOCTYPE with a subset", "<!DOCTYPE doc [ <!ELEMENT a ANY> ]><a/>", "start a []\nend a\nenddoc\n", true},
        {"CDATA is an unknown construct", "<a><![CDATA[<b>]]></a>", "start a []\nend a\nenddoc\n", true},
        {"<!> and <!->", "<!><!-x><a/>", "start a []\nend a\nenddoc\n", true},
        {"declaration", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a/>", "decl\nstart a []\nend a\nenddoc\n", true},
        {"processing instruction", "<?target some data?><a/>", "pi target|some data\nstart a []\nend a\nenddoc\n",
         true},
        {"spaces in tags", "<  a  b=\"1\" >x</ a >", "start a [b=1]\ntext x\nend a\nenddoc\n", true},
        {"spaces in an end tag are dropped", "</a b>", "end ab\nenddoc\n", true},
        {"space around =", "<a b = \"1\"\tc=\"2\"/>", "start a [b=1,c=2]\nend a\nenddoc\n", true},
        {"single quotes are not quotes", "<a b='x' c=\"y\"/>", "start a [b=y]\nend a\nenddoc\n", true},
        {"bytes after a value", "<a b=\"1\"c=\"2\"/>", "start a [b=1]\nend a\nenddoc\n", true},
        {"empty value", "<a b=\"\"/>", "start a [b=]\nend a\nenddoc\n", true},
        {"text only before the first child", "<a>x<b>y</b>z</a>", "start a []\ntext x\nstart b []\ntext y\nend b\nend a\nenddoc\n",
         true},
        {"blank text", "<a> </a><b>\r\n\t</b>", "start a []\nend a\nstart b []\nend b\nenddoc\n", true},
        {"unbalanced", "</a></b><c>", "end a\nend b\nstart c []\nenddoc\n", true},
        {"cut inside a value", "<a b=\"c", "enddoc\n", true},
        {"cut inside a name", "<a", "enddoc\n", true},
        {"empty", "", "enddoc\n", true},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF<a/>", "start a []\nend a\nenddoc\n", true},
        {"a lone 0xFF", "\xFF<a/>", "start a []\nend a\nenddoc\n", true},
        {"slash then space", "<a/ >", kErr, false},
        {"slash in a value's tail", "<a b=\"1\"/x>", kErr, false},
    });
}

TEST(XmlReader, TextCollapsesSpaceRuns) {
    // Control bytes count as spaces, and a run of them becomes one space, at the edges of the text
    // too.
    expectEvents({
        {"the example text", "<x>  ab   cd  </x>", "start x []\ntext  ab cd \nend x\nenddoc\n", true},
        {"controls are spaces", "<x>a\r\n\t\x01 b</x>", "start x []\ntext a b\nend x\nenddoc\n", true},
    });
}

struct TextSplit {
    const char* what;
    std::string text;
    std::vector<size_t> lengths;
};

TEST(XmlReader, TextIsDeliveredInPiecesAtItsLastSpace) {
    std::string words;
    for (int i = 0; i < 500; ++i) words += "abcdefghi ";
    std::string runs;   // runs of spaces collapse before they count
    for (int i = 0; i < 1000; ++i) runs += "ab    ";
    std::string runsCollapsed;
    for (int i = 0; i < 1000; ++i) runsCollapsed += "ab ";
    // A piece holds up to 4095 bytes and is cut after its last space. With a space at every tenth
    // byte that is 4090, leaving 910 of 5000; without a space the cut falls at 4095, leaving 905.
    const TextSplit cases[] = {
        {"words", words, {4090, 910}},
        {"no space", std::string(5000, 'x'), {4095, 905}},
        {"exactly the limit", std::string(4095, 'y'), {4095}},
        {"one below", std::string(4094, 'y'), {4094}},
    };
    for (const TextSplit& c : cases) {
        for (uint32_t chunk : {0xFFFFFFFFu, 7u}) {
            const Parsed p = parse("<t>" + c.text + "</t>", KxXmlReader::CONVERT_NONE, chunk);
            ASSERT_TRUE(p.ok);
            std::vector<size_t> lengths;
            std::string all;
            for (const std::string& e : p.events) {
                if (e.rfind("text ", 0) != 0) continue;
                lengths.push_back(e.size() - 5);
                all += e.substr(5);
            }
            EXPECT_EQ(lengths, c.lengths) << c.what;
            // Joining the pieces must give the text back, so the space at a cut belongs to the
            // earlier piece and is not lost.
            EXPECT_EQ(all, c.text) << c.what;
        }
    }
    const Parsed p = parse("<t>" + runs + "</t>");
    std::string all;
    for (const std::string& e : p.events) {
        if (e.rfind("text ", 0) != 0) continue;
        EXPECT_LE(e.size() - 5, 4095u);
        EXPECT_EQ(e.back(), ' ');   // each piece ends at a space
        all += e.substr(5);
    }
    EXPECT_EQ(all, runsCollapsed);
}

TEST(XmlReader, DeclaredEncoding) {
    struct Case {
        std::string doc;
        uint32_t encoding;
    };
    // The encoding name is matched without regard to case and may be part of a longer one, as in
    // x-SHIFT-JIS-2004. A byte-order mark gives a first answer, which a recognised name in the
    // declaration then replaces. The bytes after a UTF-16 mark are still read one by one here.
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding=\"Shift-JIS\"?><a/>", KxXmlReader::ENCODING_SJIS},
        {"<?xml version=\"1.0\" encoding=\"x-SHIFT-JIS-2004\"?><a/>", KxXmlReader::ENCODING_SJIS},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>", KxXmlReader::ENCODING_UTF8},
        {"<?xml encoding=\"UTF-8\" version=\"1.0\"?><a/>", KxXmlReader::ENCODING_UTF8},
        {"<?xml version=\"1.0\" encoding=\"euc-jp\"?><a/>", KxXmlReader::ENCODING_NONE},
        {"<?xml version=\"utf-8\"?><a/>", KxXmlReader::ENCODING_NONE},   // the version is not an encoding
        {"<a/>", KxXmlReader::ENCODING_NONE},
        {"\xFF\xFE<a/>", KxXmlReader::ENCODING_UTF16LE},
        {"\xFE\xFF<a/>", KxXmlReader::ENCODING_UTF16BE},
        {"\xFF\xFE<?xml encoding=\"utf-8\"?>", KxXmlReader::ENCODING_UTF8},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.doc);
        EXPECT_TRUE(p.ok) << c.doc;
        EXPECT_EQ(p.encoding, c.encoding) << c.doc;
        EXPECT_NE(joined(p.events).find("enddoc"), std::string::npos);
    }
}

std::string manyAttributes(int n) {
    std::string doc = "<e";
    for (int i = 0; i < n; ++i) doc += " a" + std::to_string(i) + "=\"v\"";
    return doc + "/>";
}

TEST(XmlReader, AttributeAndTokenLimits) {
    {
        // 512 is the last count that fits. The names run from a0 upwards, so a lost or swapped
        // attribute shows in the comparison.
        const Parsed p = parse(manyAttributes(512));
        ASSERT_TRUE(p.ok);
        ASSERT_EQ(p.events.size(), 3u);
        std::string want = "start e [";
        for (int i = 0; i < 512; ++i) want += (i ? ",a" : "a") + std::to_string(i) + "=v";
        EXPECT_EQ(p.events[0], want + "]");
    }
    struct Case {
        const char* what;
        std::string doc;
        bool ok;
    };
    // The two value cases agree with a 4096-byte buffer that holds names, values and their
    // terminating zeros together: e and a take 2 bytes each, and 4091 characters take 4092. One
    // more v goes over.
    const Case cases[] = {
        {"513 attributes", manyAttributes(513), false},
        {"a value that fills the token buffer", "<e a=\"" + std::string(4091, 'v') + "\"/>", true},
        {"one byte more", "<e a=\"" + std::string(4092, 'v') + "\"/>", false},
        {"a long name", "<" + std::string(5000, 'n') + "/>", false},
        {"a long end tag", "</" + std::string(5000, 'n') + ">", false},
        {"a long attribute name", "<e " + std::string(5000, 'n') + "=\"\"/>", false},
        {"a long processing instruction", "<?t " + std::string(5000, 'd') + "?>", false},
        {"a long encoding", "<?xml encoding=\"" + std::string(5000, 'u') + "\"?>", false},
        {"bytes after values add up", "<e a=\"1\"" + std::string(5000, 'z') + "/>", false},
    };
    for (const Case& c : cases) {
        for (uint32_t chunk : {0xFFFFFFFFu, 5u}) {
            const Parsed p = parse(c.doc, KxXmlReader::CONVERT_NONE, chunk);
            EXPECT_EQ(p.ok, c.ok) << c.what;
            if (!c.ok) {
                EXPECT_TRUE(joined(p.events).ends_with(kErr)) << c.what;
                // An overlong tag must fail before it is reported, so that the handler does not
                // get a cut name or value.
                EXPECT_EQ(joined(p.events).find("start"), std::string::npos) << c.what;
            }
        }
    }
}

TEST(XmlReader, AttributeConversionByMode) {
    // Conversion applies to attribute names and values. Element names and text reach the handler
    // in the document's own encoding, which is why the expected strings mix the two. é has no
    // Shift-JIS form and stays as it is.
    const std::string utf8Doc = u8text(u8"<名 属性=\"値段\" n=\"abc\" x=\"é\">テキスト</名>");
    const std::string sjisDoc = "<名 属性=\"値段\" n=\"abc\">テキスト</名>";
    expectEvents({{"UTF-8 to Shift-JIS", utf8Doc,
                   std::string(u8text(u8"start 名 [")) + "属性=値段,n=abc,x=" + u8text(u8"é]\n") + u8text(u8"text テキスト\nend 名\nenddoc\n"),
                   true}},
                 KxXmlReader::CONVERT_UTF8_TO_SJIS);
    expectEvents({{"Shift-JIS to UTF-8", sjisDoc,
                   std::string("start 名 [") + u8text(u8"属性=値段,n=abc]\n") + "text テキスト\nend 名\nenddoc\n", true}},
                 KxXmlReader::CONVERT_SJIS_TO_UTF8);
    expectEvents({{"as they are", sjisDoc, "start 名 [属性=値段,n=abc]\ntext テキスト\nend 名\nenddoc\n", true}},
                 KxXmlReader::CONVERT_NONE);
    // Half-width kana grow threefold; 1000 of them still fit.
    const std::string kana(1000, '\xB1');
    // Once converted, the two values come to 2 x 3000 = 6000 bytes. That is more than a tag may
    // hold in its raw form, so the limit on a tag must not be applied to the converted text.
    std::string kanaUtf8;
    for (int i = 0; i < 1000; ++i) kanaUtf8 += u8text(u8"ｱ");
    const Parsed p = parse("<e a=\"" + kana + "\" b=\"" + kana + "\"/>", KxXmlReader::CONVERT_SJIS_TO_UTF8);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.events[0], "start e [a=" + kanaUtf8 + ",b=" + kanaUtf8 + "]");
}

TEST(XmlReader, HandlerErrorStopsTheParse) {
    struct Case {
        const char* what;
        std::string doc;
        int errorAt;
        std::string events;
    };
    // The event during which the flag goes up is still recorded. One error follows and nothing
    // else, so enddoc is missing even if the flag was raised in the last end tag.
    const Case cases[] = {
        {"during a start", "<a><b/><c/></a>", 1, std::string("start a []\nstart b []\n") + kErr},
        {"during the last end, nothing after it", "<a/>", 1, std::string("start a []\nend a\n") + kErr},
        {"during the declaration", "<?xml version=\"1.0\"?><a/>", 0, std::string("decl\n") + kErr},
        {"during text", "<a>t</a><b/>", 1, std::string("start a []\ntext t\n") + kErr},
    };
    for (const Case& c : cases) {
        SourceStream s(c.doc);
        KxXmlReader reader(&s, 0);
        Recorder r;
        r.errorAt = c.errorAt;
        EXPECT_FALSE(reader.parse(&r)) << c.what;
        EXPECT_EQ(joined(r.events), c.events) << c.what;
        EXPECT_EQ(r.errors, 1) << c.what;
    }
    SourceStream s("<a/>");
    KxXmlReader reader(&s, 0);
    Recorder r;
    // With the flag already up, the parse fails before the first event, so a handler that has
    // failed cannot be used again while its flag stands.
    r.mError = 1;   // set before the parse
    EXPECT_FALSE(reader.parse(&r));
    EXPECT_EQ(joined(r.events), kErr);
}

TEST(XmlReader, ReadsPiecesAndTopsUpBeforeAValue) {
    const std::string tail = "<t>" + std::string(9000, 'x') + "</t>";
    {
        // The value's first byte at offset 3000: 1096 bytes remain, so they
        // move over and the stream fills the rest of the piece.
        const std::string doc = "<e" + std::string(2995, ' ') + "v=\"abc\"/>" + tail;
        SourceStream s(doc);
        KxXmlReader reader(&s, 0);
        Recorder r;
        ASSERT_TRUE(reader.parse(&r));
        ASSERT_GE(s.asked.size(), 3u);
        EXPECT_EQ(s.asked[0], 4096u);
        EXPECT_EQ(s.asked[1], 3000u);
        for (size_t i = 2; i < s.asked.size(); ++i) EXPECT_EQ(s.asked[i], 4096u);
        EXPECT_EQ(r.events[0], "start e [v=abc]");
    }
    {
        // Here the value starts at 2 + 995 + 3 = 1000, with 3096 bytes still unread, so no top-up
        // happens and the requests stay at full size.
        const std::string doc = "<e" + std::string(995, ' ') + "v=\"abc\"/>" + tail;
        SourceStream s(doc);
        KxXmlReader reader(&s, 0);
        Recorder r;
        ASSERT_TRUE(reader.parse(&r));
        for (uint32_t n : s.asked) EXPECT_EQ(n, 4096u);
        // The document has 10013 bytes, so the reads give 4096, 4096, 1821 and 0: 10013 / 4096 is
        // 2, plus 2.
        EXPECT_EQ(s.asked.size(), doc.size() / 4096 + 2);   // the last read gives 0
    }
}

// ---- writer and reader together ----

struct Element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Element> children;
};

// Attributes go before the children, since starting a child closes the start tag of its parent.
// endElement follows the recursion, so starts and ends pair up.
void writeTree(KxXmlWriter& w, const Element& e) {
    w.startElement(e.name.c_str());
    for (const auto& [n, v] : e.attributes) w.writeAttribute(n.c_str(), v.c_str());
    for (const Element& c : e.children) writeTree(w, c);
    w.endElement();
}

// Walks the tree in the same order as writeTree and builds the lines that Recorder would produce,
// so its format has to be kept in step with Recorder::startElement and endElement.
void expectedEvents(const Element& e, std::vector<std::string>* out) {
    std::string s = "start " + e.name + " [";
    for (size_t i = 0; i < e.attributes.size(); ++i)
        s += (i ? "," : "") + e.attributes[i].first + "=" + e.attributes[i].second;
    out->push_back(s + "]");
    for (const Element& c : e.children) expectedEvents(c, out);
    out->push_back("end " + e.name);
}

Element sampleTree() {
    std::string controls;
    // Control codes 1 to 31. 0 is left out because the values are passed as zero-terminated
    // strings.
    for (char c = 1; c < 0x20; ++c) controls += c;
    Element root{"class", {{"name", "Scene"}, {"type", "cRoot"}}, {}};
    for (int i = 0; i < 40; ++i) {
        Element child{"class", {{"name", "mChild" + std::to_string(i)}, {"type", "cChild"}, {"id", std::to_string(i)}}, {}};
        child.children.push_back({"string", {{"name", "mText"}, {"value", "通常ゲームの時間 \"<&>'" + controls}}, {}});
        child.children.push_back({"f32", {{"name", "mValue"}, {"value", std::to_string(i * 0.5)}}, {}});
        // This value alone adds 40 x 300 = 12000 bytes, so the document spans several flushes and
        // reads. The half-width kana take one byte in Shift-JIS and three in UTF-8.
        child.children.push_back({"cstring", {{"属性名", "ｱｲｳ"}, {"value", std::string(300, 'a' + i % 26)}}, {}});
        root.children.push_back(child);
    }
    return root;
}

std::string sampleDocument(uint32_t mode) {
    SinkStream s;
    {
        KxXmlWriter w(&s, mode);
        w.writeDeclaration();
        writeTree(w, sampleTree());
    }
    // Read after the writer's scope has ended, when the last flush has reached the stream.
    return s.data;
}

TEST(XmlRoundTrip, ReaderGivesBackWhatTheWriterWrote) {
    std::vector<std::string> want = {"decl"};
    // The expected lines are Shift-JIS for both pairs of modes, so converting out and back must
    // restore them. This works because the element names in the tree are ASCII: the reader
    // converts attributes but not element names.
    expectedEvents(sampleTree(), &want);
    want.push_back("enddoc");
    struct Case {
        uint32_t writeMode, readMode;
    };
    for (const Case& c : {Case{KxXmlWriter::CONVERT_SJIS_TO_UTF8, KxXmlReader::CONVERT_UTF8_TO_SJIS},
                          Case{KxXmlWriter::CONVERT_NONE, KxXmlReader::CONVERT_NONE}}) {
        const std::string doc = sampleDocument(c.writeMode);
        ASSERT_GT(doc.size(), 20000u);
        if (c.writeMode == KxXmlWriter::CONVERT_SJIS_TO_UTF8) {
            // Makes sure that the document really was converted on the way out. Otherwise both
            // directions could do nothing and the comparison would still pass.
            ASSERT_NE(detectEncoding(doc.c_str(), -1), kTextSjis);
        }
        for (uint32_t chunk : {0xFFFFFFFFu, 1u, 1000u}) {
            const Parsed p = parse(doc, c.readMode, chunk);
            EXPECT_TRUE(p.ok);
            ASSERT_EQ(p.events.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(p.events[i], want[i]) << i;
        }
    }
}

// ---- mutations ----

class Mutator {
public:
    explicit Mutator(uint32_t seed) : mState(seed) {}
    // Returns 0 to n - 1, so n must not be 0. The numbers follow from the seed alone, so the same
    // seed and order of calls give the same documents again.
    uint32_t next(uint32_t n) {
        mState = mState * 1664525u + 1013904223u;
        return (mState >> 8) % n;
    }

private:
    uint32_t mState;
};

std::string mutate(const std::string& base, Mutator& m) {
    std::string d = base;
    static const char kSpecial[] = "<>\"&#;/?!-= x0\x00\xFF\x82";
    const int edits = 1 + int(m.next(4));
    // A cut can leave nothing, and next(0) would then divide by zero, so the loop ends early on an
    // empty document.
    for (int k = 0; k < edits && !d.empty(); ++k) {
        const size_t at = m.next(uint32_t(d.size()));
        switch (m.next(5)) {
        case 0: d[at] = char(d[at] ^ (1 << m.next(8))); break;
        case 1: d.resize(at); break;
        case 2: {
            std::string block(1 + m.next(64), 0);
            for (char& c : block) c = char(m.next(256));
            d.insert(at, block);
            break;
        }
        case 3: {
            // at is below the size, so the bound is at least 1. With 5 bytes left, len is 1 to 5;
            // the block is then inserted 1 to 8 times in front of itself.
            const size_t len = 1 + m.next(std::min<uint32_t>(600, uint32_t(d.size() - at)));
            const std::string block = d.substr(at, len);
            for (uint32_t r = 1 + m.next(8); r > 0; --r) d.insert(at, block);
            break;
        }
        // The array contains a zero byte of its own, so its length comes from sizeof. The - 1
        // leaves out just the terminator.
        default: d[at] = kSpecial[m.next(sizeof kSpecial - 1)]; break;
        }
    }
    return d;
}

TEST(XmlReader, MutatedDocumentsParseOrFailCleanly) {
    // The cut at 6000 bytes falls without regard to tags. The lines below add forms that the
    // sample tree does not give, such as a DOCTYPE, a comment and a text longer than the 4095
    // bytes of one piece.
    std::string base = sampleDocument(KxXmlWriter::CONVERT_SJIS_TO_UTF8).substr(0, 6000);
    base.insert(base.find("<class"), "<!DOCTYPE x [ <!ENTITY a \"b\"> ]><!-- note --><?pi data?>");
    base += "<t>  text &amp; more  " + std::string(4200, 'w') + " end</t><e v=\"&#65;&#x42;&#0x43;&lt;\"/>";
    Mutator m(20240611);
    int failed = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::string doc = mutate(base, m);
        SourceStream s(doc, 4096);
        s.seed = (i % 3 == 0) ? uint32_t(i + 1) : 0;   // pieces of random sizes for a third of them
        // i % 3 picks the mode as well, so the random read sizes go with mode 0, and the other two
        // modes get reads of up to 4096 bytes.
        KxXmlReader reader(&s, uint32_t(i % 3));
        Recorder r;
        const bool ok = reader.parse(&r);
        ASSERT_FALSE(r.events.empty()) << i;
        if (ok) {
            // A parse must end in one of two ways: enddoc with no error, or exactly one error as
            // the last event. An error followed by more events, or one that is reported twice,
            // fails here.
            EXPECT_EQ(r.errors, 0) << i;
            EXPECT_EQ(r.events.back(), "enddoc") << i;
        } else {
            ++failed;
            EXPECT_EQ(r.errors, 1) << i;
            EXPECT_EQ(r.events.back(), "error Unknown error.") << i;
        }
        // A top-up asks for less than a whole piece, so no request may be larger than 4096.
        for (uint32_t n : s.asked) EXPECT_LE(n, 4096u);
        // Stops at the first bad document, so that one fault does not fill the log with thousands
        // of messages.
        if (HasFailure()) return;
    }
    EXPECT_GT(failed, 100);   // the mutations reach the error paths
    EXPECT_LT(failed, 3900);  // and leave many documents readable
}

} // namespace
