// FuzzUnserializer.cpp - libFuzzer target for Unserializer::run.
//
//     tools/fuzz.sh          # builds preset fuzz (clang-16, ASan + UBSan) and runs 60 s
//
// Every input must end in a value or an rt::Error from the decoder (its
// limits lowered, see kMaxNullElements), with no
// sanitizer report and no leak: the decoded value and a raised value are
// reclaimed, as they may hold cycles. The value is then printed by tagdump's
// printer (with a small output limit), which must not fail otherwise either.
//
// A few classes and one enumeration are registered so that `c`, `C`, `w`
// and `j` get past the lookup: fuzz.Point (fields x, y hold any value),
// fuzz.Number (field n keeps only the number, so the value set becomes
// unreachable), fuzz.Custom (custom data: a count, then that many values)
// and fuzz.Shape (Dot; Box(...) keeps its arguments; Drop(...) drops them).
#include "font/Unserializer.h"
#include "runtime/Error.h"
#include "runtime/Object.h"
#include "tools/TagJson.h"

#include <cstddef>
#include <cstdint>

#include "tests/support/DecodingClasses.h"
#include "tests/support/FieldClass.h"

using rt::Value;

namespace {

// The decoder's limits, far below its defaults: the few inputs that come
// near those (`u` runs of millions of nulls, a thousand nested levels to
// unwind at every error) took most of the time. These keep every input
// quick and are still small enough that both limits' errors are reached.
constexpr int64_t kMaxNullElements = 65536;
constexpr int32_t kMaxDepth = 100;

rt::ClassInfo& pointClass() {
    static rt::ClassInfo& c = testsupport::makeFieldClass("fuzz.Point", {"x", "y"});
    return c;
}

struct Number : rt::Object {
    double n = 0;
    static rt::ClassInfo& info();
    const rt::ClassInfo* classInfo() const override { return &info(); }
};

constexpr rt::Member<Number> kNumberMembers[] = {rt::field<&Number::n>("n")};

rt::ClassInfo& Number::info() {
    static rt::ClassInfo c = rt::withMembers(
        {.name = "fuzz.Number", .createEmpty = [] { return Value(rt::makeRef<Number>()); }}, kNumberMembers);
    return c;
}

rt::ClassInfo& customInfo() {
    static rt::ClassInfo& c = testsupport::makeCustomClass("fuzz.Custom", /*keepsDecoder*/ false);
    return c;
}

rt::ClassInfo& shapeInfo() {
    static rt::ClassInfo& c = testsupport::makeEnum("fuzz.Shape", {{"Dot"},
                                                                   {"Box", testsupport::Constructor::KeepsArguments},
                                                                   {"Drop", testsupport::Constructor::DropsArguments}});
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rt::registerClass(pointClass());
    rt::registerClass(Number::info());
    rt::registerClass(customInfo());
    rt::registerClass(shapeInfo());
    morvel::font::Unserializer::startResolver = rt::registryResolver();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Value text = Value::string(std::string_view(reinterpret_cast<const char*>(data), size));
    const tagdump::JsonLimits limits{.maxBytes = size_t(1) << 20, .maxDepth = 10000};
    Value result;
    try {
        rt::Ref<morvel::font::Unserializer> decoder = morvel::font::Unserializer::make(text);
        decoder->maxNullElements = kMaxNullElements;
        decoder->maxDepth = kMaxDepth;
        result = decoder->unserialize();
    } catch (const rt::Error& e) {
        (void)tagdump::errorMessage(e, limits);
        rt::reclaim(e.value());
        return 0;
    }
    try {
        (void)tagdump::toJson(result, limits);
    } catch (const tagdump::JsonError&) {}
    rt::reclaim(result);
    return 0;
}
