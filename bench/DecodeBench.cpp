// Decoding the font text, against RapidJSON and simdjson parsing the same
// content as JSON.
//
//     build/bench/bench --benchmark_filter='Font$'
//
// BM_DecodeFont decodes font/morvel.txt (read once at start; a generated
// text of the same shape when the file is missing: a `q` map of 95 records
// of 14 fields, float arrays with 3 decimals, `i` command arrays, ~130 KB).
// Its counter table_heap is the heap the decoded table keeps (mallinfo2
// before and after one decode). BM_RapidJsonFont parses tagdump's JSON for
// the same value from memory into a DOM, with full-precision floats as we
// round exactly too; BM_SimdjsonFont parses it into simdjson's DOM, with one
// parser kept across iterations as simdjson is meant to be used. All include
// freeing what they built. BM_ScanFontNumbers runs the number scanners alone
// over every `d` and `i` payload of the same text, building no values.
// BM_DecodeWideRecord and BM_DecodeWideStringMap decode one record and one
// string map of N distinct keys (`o` i0n i1n ... `g`, `b` y1:0n y1:1n ... `h`):
// a record's fields should cost about what a map's entries do.
#include "bench/FontJson.h"
#include "font/FontTable.h"
#include "font/Scanners.h"
#include "font/Unserializer.h"
#include "runtime/Numbers.h"
#include "runtime/Object.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rapidjson/document.h>
#include <simdjson.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using benchsupport::fontJson;
using benchsupport::fontText;

size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;  // small blocks and mmapped ones
}

// The heap a decoded table keeps, after a first decode has built whatever
// the decoder makes once per run.
double tableHeapBytes(const rt::Value& text) {
    morvel::font::Unserializer::run(text);
    const size_t before = heapInUse();
    const rt::Value table = morvel::font::Unserializer::run(text);
    return static_cast<double>(heapInUse() - before);
}

void BM_DecodeFont(benchmark::State& state) {
    const rt::Value text = rt::Value::string(fontText());
    state.counters["table_heap"] =
        benchmark::Counter(tableHeapBytes(text), benchmark::Counter::kDefaults, benchmark::Counter::OneK::kIs1024);
    for (auto _ : state) {
        rt::Value table = morvel::font::Unserializer::run(text);
        benchmark::DoNotOptimize(table);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fontText().size()));
}
BENCHMARK(BM_DecodeFont);

void BM_RapidJsonFont(benchmark::State& state) {
    const std::string& json = fontJson();
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse<rapidjson::kParseFullPrecisionFlag>(json.data(), json.size());
        if (doc.HasParseError()) state.SkipWithError("RapidJSON rejected the font's JSON");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_RapidJsonFont);

void BM_SimdjsonFont(benchmark::State& state) {
    const simdjson::padded_string json(fontJson());
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element doc;
        if (parser.parse(json).get(doc) != simdjson::SUCCESS) state.SkipWithError("simdjson rejected the font's JSON");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_SimdjsonFont);

void BM_ScanFontNumbers(benchmark::State& state) {
    const std::string& text = fontText();
    const char* const end = text.data() + text.size();
    for (auto _ : state) {
        double sum = 0;
        for (const char* p = text.data(); p < end;) {
            if (*p == 'd') {
                double d;
                p = morvel::font::scanFloat(p + 1, end, d);
                sum += d;
            } else if (*p == 'i') {
                int32_t k;
                p = morvel::font::scanInt(p + 1, end, k);
                sum += k;
            } else {
                ++p;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScanFontNumbers);

void BM_ScanFontRuns(benchmark::State& state) {
    const std::string& text = fontText();
    const char* const end = text.data() + text.size();
    std::vector<double> doubles;
    std::vector<int32_t> ints;
    for (auto _ : state) {
        size_t count = 0;
        for (const char* p = text.data(); p < end;) {
            if (*p == 'd') {
                doubles.clear();
                p = morvel::font::scanFloatRun(p, end, doubles);
                count += doubles.size();
            } else if (*p == 'i') {
                ints.clear();
                p = morvel::font::scanIntRun(p, end, ints);
                count += ints.size();
            } else {
                ++p;
            }
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScanFontRuns);

std::string wideText(bool record, int64_t keys) {
    std::string s(1, record ? 'o' : 'b');
    for (int64_t k = 0; k < keys; ++k) {
        const std::string digits = std::to_string(k);
        if (record)
            s += 'i';
        else
            s += 'y' + std::to_string(digits.size()) + ':';
        s += digits;
        s += 'n';
    }
    return s + (record ? 'g' : 'h');
}

void decodeWide(benchmark::State& state, bool record) {
    const rt::Value text = rt::Value::string(wideText(record, state.range(0)));
    for (auto _ : state) {
        rt::Value v = morvel::font::Unserializer::run(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
void BM_DecodeWideRecord(benchmark::State& state) { decodeWide(state, true); }
void BM_DecodeWideStringMap(benchmark::State& state) { decodeWide(state, false); }
BENCHMARK(BM_DecodeWideRecord)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWideStringMap)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
