// The reference core's conversion of subscriptions whose proxies share one name (each one after
// the first gets a " (n)" suffix), as Clash YAML entries, as YAML aliases of one entry and as
// share links, beside a subscription of distinct names of the same size.
#include "refcore/converter.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace quorvane::refcore;

namespace {

std::string sameNameYaml(int count)
{
    std::string text = "proxies:\n";
    for (int i = 0; i < count; ++i)
        text += "  - {name: node, type: http, server: s" + std::to_string(i) + ".example, port: 8080}\n";
    return text;
}

std::string aliasYaml(int count)
{
    std::string text = "proxies:\n  - &p {name: node, type: http, server: s.example, port: 8080}\n";
    for (int i = 1; i < count; ++i)
        text += "  - *p\n";
    return text;
}

std::string sameNameLinks(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "socks://127.0.0.1:" + std::to_string(1000 + i % 60000) + "#node\n";
    return text;
}

std::string distinctYaml(int count)
{
    std::string text = "proxies:\n";
    for (int i = 0; i < count; ++i)
        text += "  - {name: node" + std::to_string(i) + ", type: http, server: s" + std::to_string(i)
            + ".example, port: 8080}\n";
    return text;
}

void convert(benchmark::State &state, std::string (*make)(int))
{
    const std::string input = make(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string output = convertToSingBox(input);
        bytes = output.size();
        benchmark::DoNotOptimize(output.data());
    }
    state.counters["input_KiB"] = static_cast<double>(input.size()) / 1024;
    state.counters["answer_KiB"] = static_cast<double>(bytes) / 1024;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ConvertSameNameYaml(benchmark::State &state)
{
    convert(state, sameNameYaml);
}
void BM_ConvertAliasesOfOneProxy(benchmark::State &state)
{
    convert(state, aliasYaml);
}
void BM_ConvertSameNameLinks(benchmark::State &state)
{
    convert(state, sameNameLinks);
}
void BM_ConvertDistinctNamesYaml(benchmark::State &state)
{
    convert(state, distinctYaml);
}

#define SIZES Arg(2000)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_ConvertSameNameYaml)->SIZES;
BENCHMARK(BM_ConvertAliasesOfOneProxy)->SIZES;
BENCHMARK(BM_ConvertSameNameLinks)->SIZES;
BENCHMARK(BM_ConvertDistinctNamesYaml)->SIZES;

} // namespace

BENCHMARK_MAIN();
