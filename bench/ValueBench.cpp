// Creating and reading values and records: the base the decoder and the
// glyphs stand on.
#include "runtime/Object.h"
#include "runtime/Value.h"

#include <benchmark/benchmark.h>

namespace {

// Same names and order as kGlyphRecordFields, so a record here has a glyph record's shape. The
// item counts below spell out 14 and must change with this list.
const char* const kFieldNames[] = {"ascent",       "data",    "_width",  "xMax",    "xMin",     "yMax",
                                   "yMin",         "_height", "leading", "descent", "charCode", "leftsideBearing",
                                   "advanceWidth", "commands"};

void BM_ArrayOfDoubles(benchmark::State& state) {
    for (auto _ : state) {
        auto a = rt::Array::make();
        for (int i = 0; i < 1000; ++i) a->push(rt::Value(i * 0.5));
        // Reading every element back into a sum that DoNotOptimize consumes keeps the compiler
        // from dropping the work; the sum is 0.5 * 499500 = 249750.
        double sum = 0;
        for (const rt::Value& v : *a) sum += v.toDouble();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ArrayOfDoubles);

// The keys are built before timing starts, so an iteration pays for making the record, 14 sets by
// Value key and 14 gets by C string.
void BM_RecordSetGet(benchmark::State& state) {
    std::vector<rt::Value> keys;
    for (const char* n : kFieldNames) keys.push_back(rt::Value::string(n));
    for (auto _ : state) {
        auto r = rt::Record::make();
        for (size_t i = 0; i < keys.size(); ++i) r->set(keys[i], rt::Value(double(i)));
        double sum = 0;
        for (const char* n : kFieldNames) sum += r->get(n).toDouble();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 14);
}
BENCHMARK(BM_RecordSetGet);

// The record is filled once, outside the timed loop, which leaves only the lookups through
// rt::getField to measure.
void BM_FieldByName(benchmark::State& state) {
    auto r = rt::Record::make();
    for (const char* n : kFieldNames) r->set(n, rt::Value(1.0));
    rt::Value rec(r);
    for (auto _ : state) {
        double sum = 0;
        for (const char* n : kFieldNames) sum += rt::getField(rec, n).toDouble();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 14);
}
BENCHMARK(BM_FieldByName);

}  // namespace
