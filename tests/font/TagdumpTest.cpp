// tagdump: the JSON mapping and the printer's limits in-process, the command
// line through the built tool.
#include "font/Unserializer.h"
#include "runtime/Error.h"
#include "runtime/Object.h"
#include "tools/TagJson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/DecodingClasses.h"
#include "tests/support/FieldClass.h"
#include "tests/support/Process.h"

using rt::Value;

namespace {

// test.tagdump.Pair (first, second) and the enum test.tagdump.Shape: Dot, Box(w, h).
rt::ClassInfo& pairClass() {
    static rt::ClassInfo& c = testsupport::makeFieldClass("test.tagdump.Pair", {"first", "second"});
    return c;
}

rt::ClassInfo& shapeInfo() {
    static rt::ClassInfo& c =
        testsupport::makeEnum("test.tagdump.Shape", {{"Dot"}, {"Box", testsupport::Constructor::KeepsArguments}});
    return c;
}

std::string json(std::string_view text, const tagdump::JsonLimits& limits = {}) {
    Value v = morvel::font::Unserializer::run(Value::string(text));
    std::string out;
    try {
        out = tagdump::toJson(v, limits);
    } catch (const tagdump::JsonError& e) {
        out = std::string("error: ") + e.what();
    }
    rt::reclaim(v);
    return out;
}

// Strings here are appended, not added: GCC 12 warns falsely (-Wrestrict)
// on "y" + std::to_string(...) + ... once it inlines this into the tests.
std::string lengthTag(const std::string& s) {
    return std::string("y").append(std::to_string(s.size())).append(":").append(s);
}

class Tagdump : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rt::registerClass(pairClass());
        rt::registerClass(shapeInfo());
    }
};

TEST_F(Tagdump, JsonMapping) {
    const std::string pair = std::string("c").append(lengthTag("test.tagdump.Pair"));
    const std::string shape = std::string("w").append(lengthTag("test.tagdump.Shape"));
    struct Row {
        std::string text, expected;
    };
    for (
        const Row& r : std::vector<Row>{
            {"n", "null"},
            {"t", "true"},
            {"f", "false"},
            {"i-5", "-5"},
            {"z", "0"},
            {"d0", "0.0"},
            {"d1.5", "1.5"},
            {"d1e300", "1e+300"},
            {"d-0", "-0.0"},
            {"d1024", "1024.0"},
            {"d0.1", "0.1"},
            {"d1.7976931348623157e308", "1.7976931348623157e+308"},
            {"k", "NaN"},
            {"p", "Infinity"},
            {"m", "-Infinity"},
            {"y5:a%22b", R"("a\"b")"},
            {"y5:a%5Cb", R"("a\\b")"},
            {"y5:a%0Ab", R"("a\u000ab")"},
            {"y3:%E9", R"("\u00e9")"},
            {"y6:%C3%A9", R"("\u00c3\u00a9")"},
            {"y3:%7F", "\"\x7f\""},
            {"y3:%00", R"("\u0000")"},
            {"y1:/", R"("/")"},
            {"ai1d1.5y5:a%2Bbnh", R"([1, 1.5, "a+b", null])"},
            {"ah", "[]"},
            {"au2h", "[null, null]"},
            {"oy1:bi1y1:aahg", R"({"b": 1, "a": []})"},
            {"og", "{}"},
            {"oy1:ai1y1:bi2y1:ai3g", R"({"a": 3, "b": 2})"},
            {"q:1i2:-3nh", R"({"$intmap": {"1": 2, "-3": null}})"},
            {"qh", R"({"$intmap": {}})"},
            {"by1:bi1y1:ai2h", R"({"$strmap": {"b": 1, "a": 2}})"},
            {"li1lhh", R"({"$list": [1, {"$list": []}]})"},
            {"s7:SGVsbG8", R"({"$bytes": "48656c6c6f"})"},
            {"s0:", R"({"$bytes": ""})"},
            {"v2024-02-29 13:45:59", R"({"$date": "2024-02-29 13:45:59"})"},
            {pair + "y5:firsti1g", R"({"$class": "test.tagdump.Pair", "$fields": {"first": 1, "second": null}})"},
            {shape + "y3:Dot:0", R"({"$enum": "test.tagdump.Shape", "$tag": "Dot", "$args": []})"},
            {shape + "y3:Box:2i2d0.5", R"({"$enum": "test.tagdump.Shape", "$tag": "Box", "$args": [2, 0.5]})"},
            // cycles and shared parts
            {"ar0h", R"([{"$cycle": true}])"},
            {"oy1:ar0g", R"({"a": {"$cycle": true}})"},
            {"aai1hr1h", "[[1], [1]]"},
            {"aaar0hhh", R"([[[{"$cycle": true}]]])"},
            {"aar1hr1h", R"([[{"$cycle": true}], [{"$cycle": true}]])"},
            {"q:1r0h", R"({"$intmap": {"1": {"$cycle": true}}})"},
            {pair + "y5:firstr0y6:secondar0hg",
             R"({"$class": "test.tagdump.Pair", "$fields": {"first": {"$cycle": true}, "second": [{"$cycle": true}]}})"},
            {shape + "y3:Box:1ar0h",
             R"({"$enum": "test.tagdump.Shape", "$tag": "Box", "$args": [[{"$cycle": true}]]})"},
        })
        EXPECT_EQ(json(r.text), r.expected) << r.text;
}

TEST_F(Tagdump, PrinterLimits) {
    EXPECT_EQ(json("ai1i2i3i4i5h", {.maxBytes = 10}), "error: JSON output larger than 10 bytes");
    EXPECT_EQ(json("aaai1hhh", {.maxDepth = 3}), "[[[1]]]");
    EXPECT_EQ(json("aaaahhhh", {.maxDepth = 3}), "[[[[]]]]");  // an empty container takes no level
    EXPECT_EQ(json("aaaai1hhhh", {.maxDepth = 3}), "error: Value nested deeper than 3 levels");

    // A chain of references prints far deeper than decoding nests: field "a"
    // is set again and again, each time to [previous value], all at level 2.
    auto chain = [](int links) {
        std::string s = "oy1:aah";
        for (int k = 1; k < links; ++k) s += "R0ar" + std::to_string(k) + "h";
        return s + "g";
    };
    const std::string deep = json(chain(50000));
    EXPECT_EQ(deep.size(), 7 + 2 * 50000u);
    EXPECT_EQ(deep.substr(0, 10), "{\"a\": [[[[");
    EXPECT_EQ(json(chain(200000)), "error: Value nested deeper than 100000 levels");

    // 2^40 leaves when written out: stops at the size limit.
    std::string dag = "aah";
    for (int k = 1; k <= 40; ++k) dag += "ar" + std::to_string(k) + "r" + std::to_string(k) + "h";
    EXPECT_EQ(json(dag + "h", {.maxBytes = 1 << 20}), "error: JSON output larger than 1048576 bytes");
}

// Command line -------------------------------------------------------------------------

// The web build runs no child programs: there tests/web runs tagdump.js under node.
#ifndef __EMSCRIPTEN__

using Result = testsupport::Captured;
using testsupport::kLineEnd, testsupport::withNewlines;

// A file name of this test's own (ctest runs the tests in parallel processes).
std::string scratch(const char* what) {
    static int counter = 0;
    return testsupport::ownTempPath(std::string("tagdump-") +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                                    std::to_string(counter++) + what)
        .string();
}

// Runs the tool with `input` on standard input and `args` (already quoted).
Result runToolRaw(const std::string& input, const std::string& args = "") {
    return testsupport::runCaptured(testsupport::quoted(TAGDUMP_PATH) + " " + args, input);
}

// The same, with the system's line ends read as "\n".
Result runTool(const std::string& input, const std::string& args = "") {
    Result r = runToolRaw(input, args);
    r.out = withNewlines(r.out);
    r.err = withNewlines(r.err);
    return r;
}

TEST(TagdumpTool, PrintsOneDocumentOrOneError) {
    struct Row {
        std::string input;
        int status;
        std::string out, err;
    };
    for (const Row& r : std::vector<Row>{
             {"ai1d1.5y5:a%2Bbnh", 0, "[1, 1.5, \"a+b\", null]\n", ""},
             {"oy1:ai1", 1, "", "error: Invalid object\n"},
             {"i5 and more", 0, "5\n", ""},
             {"", 1, "", "error: Invalid char  at position 0 (the input is empty)\n"},
             // bytes outside printable ASCII as \xHH: none reaches the terminal raw
             {"xy8:a%00b%FF", 1, "", "error: a\\x00b\\xff\n"},
             {"a\nh", 1, "", "error: Invalid char \\x0a at position 1\n"},
             {std::string("a\0h", 3), 1, "", "error: Invalid char \\x00 at position 1\n"},  // not the end of the text
             {"a\x1b[2Jh", 1, "", "error: Invalid char \\x1b at position 1\n"},
             {"xy0:", 1, "", "error: \n"},
             {"xai1y3:%22h", 1, "", "error: [1, \"\\\"\"]\n"},  // any other raised value as JSON
             {"cy9:nope.Nopeg", 1, "", "error: Class not found nope.Nope\n"},
             {"ar0h", 0, "[{\"$cycle\": true}]\n", ""},
             // the demo's own class, created empty: no children, no log line
             {"cy4:Testg", 0,
              "{\"$class\": \"Test\", \"$fields\": {\"graphics\": {\"$class\": \"nme.display.Graphics\", "
              "\"$fields\": {}}, \"numChildren\": 0, \"x\": 0.0, \"y\": 0.0, \"scaleX\": 1.0, \"scaleY\": 1.0, "
              "\"width\": 0.0, \"height\": 0.0, \"parent\": null, \"stage\": null}}\n",
              ""},
             {"cy4:Test", 1, "", "error: Invalid object\n"},
             // the decoder and resource classes under their full names
             {"cy24:morvel.font.Unserializerg", 0,
              "{\"$class\": \"morvel.font.Unserializer\", \"$fields\": {\"buf\": null, \"pos\": 0, \"length\": 0, "
              "\"cache\": [], \"scache\": [], \"resolver\": null}}\n",
              ""},
             {"cy20:morvel.font.Resourceg", 1, "", "error: Class morvel.font.Resource cannot be created by name\n"},
             // Read as the bytes they are: no CR LF to LF, no end at 0x1A.
             {"ay3:\r\n\x1ah", 0, "[\"\\u000d\\u000a\\u001a\"]\n", ""},
         }) {
        const Result got = runTool(r.input);
        EXPECT_EQ(got.status, r.status) << r.input;
        EXPECT_EQ(got.out, r.out) << r.input;
        EXPECT_EQ(got.err, r.err) << r.input;
    }
}

TEST(TagdumpTool, EndsItsLinesTheSystemsWay) {
    const Result r = runToolRaw("ai1h");
    EXPECT_EQ(r.out, std::string("[1]") + kLineEnd);
    const Result e = runToolRaw("oy1:ai1");
    EXPECT_EQ(e.err, std::string("error: Invalid object") + kLineEnd);
}

TEST(TagdumpTool, ReadsAFileOrStandardInput) {
    const std::string file = scratch(".txt");
    std::ofstream(file, std::ios::binary) << "q:7y1:xh";
    const Result fromFile = runTool("ignored", testsupport::quoted(file));
    EXPECT_EQ(fromFile.status, 0);
    EXPECT_EQ(fromFile.out, "{\"$intmap\": {\"7\": \"x\"}}\n");
    std::remove(file.c_str());

    const Result dash = runTool("t", "-");
    EXPECT_EQ(dash.status, 0);
    EXPECT_EQ(dash.out, "true\n");

    const Result font = runTool("", "font/morvel.txt");  // tests run from the source tree
    EXPECT_EQ(font.status, 0) << font.err;
    EXPECT_EQ(font.out.rfind("{\"$intmap\": {\"55\": {\"ascent\": 952.32, \"data\": [60.416, 728.064, ", 0), 0u);
}

TEST(TagdumpTool, UsageAndFileErrors) {
    const Result missing = runTool("", testsupport::quoted("no/such/file.txt"));
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err.rfind("tagdump: cannot read no/such/file.txt: ", 0), 0u) << missing.err;

    // (--help, --version and -- in tests/app/CommandLineTest.cpp)
    for (const char* args : {"a b", "--bogus", "-x"}) {
        const Result usage = runTool("", args);
        EXPECT_EQ(usage.status, 2) << args;
        EXPECT_EQ(usage.out, "") << args;
        EXPECT_NE(usage.err.find("\nUsage: tagdump [OPTION]... [FILE]\n"), std::string::npos) << args;
    }
}

// A path outside Windows' ANSI code page reads as any other, and a missing
// one is named in UTF-8: the tool takes its arguments from the wide command
// line there.
TEST(TagdumpTool, ReadsAndNamesUnicodePaths) {
    namespace fs = std::filesystem;
    using testsupport::pathFromUtf8, testsupport::quoted, testsupport::utf8;
    const fs::path folder = testsupport::ownTempPath("tagdump-unicode") / pathFromUtf8("caf\u00e9\u2603");
    fs::create_directories(folder);
    const fs::path copy = folder / pathFromUtf8("morvel\u00e9\u2603.txt");
    fs::copy_file("font/morvel.txt", copy, fs::copy_options::overwrite_existing);  // tests run from the source tree

    const Result ascii = runTool("", "font/morvel.txt");
    const Result unicode = runTool("", quoted(utf8(copy)));
    EXPECT_EQ(unicode.status, 0) << unicode.err;
    EXPECT_EQ(unicode.err, "");
    EXPECT_GT(ascii.out.size(), 100000u);
    EXPECT_TRUE(unicode.out == ascii.out) << unicode.out.size() << " bytes against " << ascii.out.size();

    const std::string missing = utf8(folder / pathFromUtf8("none\u2603.txt"));
    const Result none = runTool("", quoted(missing));
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err.rfind("tagdump: cannot read " + missing + ": ", 0), 0u) << none.err;
    EXPECT_EQ(std::count(none.err.begin(), none.err.end(), '\n'), 1) << none.err;
}

TEST(TagdumpTool, StopsAtTheOutputLimit) {
    // One 1 MiB string, written once and referred to 300 times. The JSON is
    // streamed: what came before the limit stays written, and no more.
    const std::string item = std::string("\"").append(1 << 20, 'x').append("\"");
    std::string text = "ay1048576:" + std::string(1 << 20, 'x');
    for (int k = 0; k < 300; ++k) text += "R0";
    const Result r = runTool(text + "h");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: JSON output larger than 268435456 bytes\n");
    EXPECT_LE(r.out.size(), size_t(268435456));
    EXPECT_GT(r.out.size(), size_t(200) << 20);
    ASSERT_EQ(r.out.rfind("[" + item + ", " + item + ", ", 0), 0u);
    // Whole items only: the printing stopped at an item's end.
    EXPECT_EQ((r.out.size() + 1) % (item.size() + 2), 0u) << r.out.size();  // "[" item (", " item)...
}

#ifndef _WIN32  // Windows has no device that refuses writes like /dev/full
TEST(TagdumpTool, SaysSoWhenStandardOutputRefusesTheJson) {
    using testsupport::quoted;
    for (const std::string& input : {std::string("ai1h"), "ay1048576:" + std::string(1 << 20, 'x') + "R0R0R0h"}) {
        const std::string in = scratch(".in"), err = scratch(".err");
        std::ofstream(in, std::ios::binary) << input;
        const int rc =
            testsupport::runShell(quoted(TAGDUMP_PATH) + " < " + quoted(in) + " > /dev/full 2> " + quoted(err));
        EXPECT_EQ(rc, 2) << input.size();
        EXPECT_EQ(testsupport::fileBytes(err), "tagdump: cannot write standard output\n") << input.size();
        for (const std::string& p : {in, err}) std::remove(p.c_str());
    }
}
#endif

// Under a small address-space limit a few bytes that ask for 256 MiB of
// values (16 million nulls, then an integer that needs them boxed) run out
// of memory; that is said as such, with a status of its own. Sanitizers
// reserve more address space than any such limit allows.
#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
TEST(TagdumpTool, SaysSoWhenMemoryRunsOut) {
    using testsupport::quoted;
    const std::string in = scratch(".in"), err = scratch(".err");
    std::ofstream(in, std::ios::binary) << "au16000000i1h";
    const int rc = testsupport::runShell("ulimit -v 131072 && " + quoted(TAGDUMP_PATH) + " < " + quoted(in) +
                                         " > /dev/null 2> " + quoted(err));
    EXPECT_EQ(rc, 3);
    EXPECT_EQ(testsupport::fileBytes(err), "error: out of memory while decoding\n");
    for (const std::string& p : {in, err}) std::remove(p.c_str());
}

// The same with arrays nested 998 deep (6 MB of them, some 3 million
// arrays): releasing what the failed decode made, however deep, takes no
// memory of its own, so the failure is still said as such.
TEST(TagdumpTool, SaysSoWhenMemoryRunsOutDeepInside) {
    using testsupport::quoted;
    const std::string in = scratch(".in"), err = scratch(".err");
    {
        const std::string nest = std::string(997, 'a') + std::string(997, 'h');
        std::ofstream text(in, std::ios::binary);
        text << 'a';
        for (int i = 0; i < 3000; ++i) text << nest;
        text << 'h';
    }
    const int rc = testsupport::runShell("ulimit -v 131072 && " + quoted(TAGDUMP_PATH) + " " + quoted(in) +
                                         " > /dev/null 2> " + quoted(err));
    EXPECT_EQ(rc, 3);
    EXPECT_EQ(testsupport::fileBytes(err), "error: out of memory while decoding\n");
    for (const std::string& p : {in, err}) std::remove(p.c_str());
}
#endif

#endif  // __EMSCRIPTEN__

}  // namespace
