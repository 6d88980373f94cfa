// The reference core's conversion of subscriptions whose proxies share one name (each one after
// the first gets a " (n)" suffix), as Clash YAML entries, as YAML aliases of one entry and as
// share links, beside a subscription of distinct names of the same size; and the steps the core
// takes for the 30,000-node subscription of the import figure: its conversion, reading the
// request line that carries the converted configuration to core.checkConfig, and that check.
#include "refcore/config.h"
#include "refcore/converter.h"
#include "refcore/rpc_protocol.h"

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

// Converts `input` once per iteration and reports the sizes of the input and the answer.
void convertEach(benchmark::State &state, const std::string &input)
{
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string output = convertToSingBox(input);
        bytes = output.size();
        benchmark::DoNotOptimize(output.data());
    }
    state.counters["input_KiB"] = static_cast<double>(input.size()) / 1024;
    state.counters["answer_KiB"] = static_cast<double>(bytes) / 1024;
}

void convert(benchmark::State &state, std::string (*make)(int))
{
    convertEach(state, make(static_cast<int>(state.range(0))));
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

// The subscription of the import figure (bench/subscription_import_bench.cpp).
std::string importSubscription()
{
    std::string yaml = "mixed-port: 7890\nproxies:\n";
    for (int i = 0; i < 30000; ++i) {
        const std::string n = std::to_string(i);
        yaml += "  - {name: \"节点 " + n + " | HK IEPL\", type: ss, server: node" + n
            + ".example.com, port: " + std::to_string(10000 + i % 50000)
            + ", cipher: aes-128-gcm, password: \"p4ssw0rd-" + n + "\", udp: true}\n";
    }
    yaml
        += "proxy-groups:\n  - {name: PROXY, type: select, proxies: [\"节点 0 | HK IEPL\"]}\nrules:\n  - MATCH,PROXY\n";
    return yaml;
}

void BM_ConvertImportSubscription(benchmark::State &state)
{
    convertEach(state, importSubscription());
}

// The core.checkConfig request line for the converted subscription, as the desktop sends it.
std::string checkRequestLine()
{
    Json request = Json::object();
    request["jsonrpc"] = "2.0";
    request["method"] = "core.checkConfig";
    request["params"] = Json {{"content", convertToSingBox(importSubscription())}};
    request["id"] = 7;
    return compactJson(request);
}

void BM_ReadCheckRequest(benchmark::State &state)
{
    const std::string line = checkRequestLine();
    for (auto _ : state) {
        RpcLine parsed = parseRpcLine(line);
        benchmark::DoNotOptimize(parsed.request);
    }
    state.counters["line_KiB"] = static_cast<double>(line.size()) / 1024;
}

void BM_CheckConvertedSubscription(benchmark::State &state)
{
    const std::string config = convertToSingBox(importSubscription());
    for (auto _ : state) {
        const std::string error = checkConfig(config);
        if (!error.empty())
            state.SkipWithError(error.c_str());
    }
}

BENCHMARK(BM_ConvertImportSubscription)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_ReadCheckRequest)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_CheckConvertedSubscription)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

#define SIZES Arg(2000)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_ConvertSameNameYaml)->SIZES;
BENCHMARK(BM_ConvertAliasesOfOneProxy)->SIZES;
BENCHMARK(BM_ConvertSameNameLinks)->SIZES;
BENCHMARK(BM_ConvertDistinctNamesYaml)->SIZES;

} // namespace

BENCHMARK_MAIN();
