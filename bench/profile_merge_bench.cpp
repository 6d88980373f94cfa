// Profile merge figures: the time to merge a 5 MiB profile of 10,000 outbounds and a profile of
// 30,000 outbounds, and the peak of memory the merge allocates beyond what it was handed, as a
// multiple of the profile's size (counted through the global allocation functions).
#include "services/core_config_merge.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

using namespace quorvane;

namespace {

// Bytes now held by blocks from the replaced operators at the end of the file. Constant
// initialisation makes it valid even for allocations by static constructors that run earlier.
std::atomic<std::int64_t> liveBytes {0};
// Highest liveBytes since the last reset; mergeFigures lowers it to the current level before each
// merge.
std::atomic<std::int64_t> peakBytes {0};

void *counted(std::size_t size)
{
    // malloc(0) may return null, which the check below would take for exhausted memory, so an
    // empty request asks for one byte.
    void *p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    // The block's usable size is counted, not the requested one, because uncounted gets only the
    // pointer and must subtract exactly what was added here.
    const std::int64_t now = liveBytes += static_cast<std::int64_t>(malloc_usable_size(p));
    std::int64_t peak = peakBytes.load();
    // A failed exchange reloads peak, so the loop ends once this thread has stored its value or
    // another has stored one at least as high.
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) { }
    return p;
}

void uncounted(void *p) noexcept
{
    if (p == nullptr)
        return;
    // The size has to be read while the block is still allocated, hence before free.
    liveBytes -= static_cast<std::int64_t>(malloc_usable_size(p));
    std::free(p);
}

// A subscription-style profile, indented like the files services hand out: `count` outbounds of
// several protocols with TLS and transport objects, a selector and a url-test group over all of
// them, DNS, route rules and a Clash API. Padded with a longer "password" field up to
// `targetSize` bytes where that is given.
std::string makeProfile(int count, std::size_t targetSize = 0)
{
    std::string tags;
    std::string outbounds;
    for (int i = 0; i < count; ++i) {
        const std::string tag = "\xe9\xa6\x99\xe6\xb8\xaf node " + std::to_string(i);
        tags += (i ? ",\n        \"" : "\n        \"") + tag + "\"";
        // Every outbound brings its own leading comma, since head already ends with the url-test
        // group. Ports stay within 10000 to 59999: i = 50000 gives 10000 again.
        outbounds += ",\n    {\n      \"type\": \""
            + std::string(i % 3 == 0 ? "vmess"
                    : i % 3 == 1     ? "trojan"
                                     : "shadowsocks")
            + "\",\n      \"tag\": \"" + tag + "\",\n      \"server\": \"s" + std::to_string(i)
            + ".example.com\",\n      \"server_port\": " + std::to_string(10000 + i % 50000)
            + ",\n      \"uuid\": \"0b6e7a44-5d3f-4c1e-9a62-" + std::to_string(100000000000LL + i)
            + "\",\n      \"tls\": {\"enabled\": true, \"server_name\": \"s" + std::to_string(i)
            + ".example.com\", \"utls\": {\"enabled\": true, \"fingerprint\": \"chrome\"}},\n      \"transport\": "
              "{\"type\": \"ws\", \"path\": \"/ray\", \"headers\": {\"Host\": \"cdn.example.com\"}}\n    }";
    }
    const std::string head
        = "{\n  \"log\": {\"level\": \"info\", \"timestamp\": true},\n  \"dns\": {\"servers\": [{\"tag\": \"remote\", "
          "\"address\": \"tls://8.8.8.8\"}], \"strategy\": \"prefer_ipv4\"},\n  \"inbounds\": [{\"type\": \"mixed\", "
          "\"tag\": \"mixed-in\", \"listen\": \"127.0.0.1\", \"listen_port\": 7890}],\n  \"outbounds\": [\n    "
          "{\"type\": \"selector\", \"tag\": \"proxy\", \"outbounds\": ["
        + tags + "]},\n    {\"type\": \"urltest\", \"tag\": \"auto\", \"outbounds\": [" + tags + "]}";
    const std::string tail
        = ",\n    {\"type\": \"direct\", \"tag\": \"direct\"}\n  ],\n  \"route\": {\"rules\": [{\"domain_suffix\": "
          "[\"cn\"], \"outbound\": \"direct\"}], \"final\": \"proxy\"},\n  \"experimental\": {\"clash_api\": "
          "{\"external_controller\": \"127.0.0.1:9090\"}, \"cache_file\": {\"enabled\": true}}\n}\n";
    std::string profile = head + outbounds + tail;
    if (targetSize > profile.size()) {
        // Spread the missing bytes over the outbounds as a longer secret each.
        const std::size_t extra = (targetSize - profile.size()) / static_cast<std::size_t>(count);
        // The size guard keeps the unsigned subtraction from wrapping: extra = 120 gives 100
        // letters, 20 or less gives an empty password.
        const std::string pad = "\n      \"password\": \"" + std::string(extra > 20 ? extra - 20 : 0, 'x') + "\",";
        std::string padded;
        padded.reserve(targetSize + 4096);
        std::size_t from = 0;
        // The closing quote in the search text keeps "servers", "server_port" and "server_name"
        // from matching, so each outbound is padded once.
        for (std::size_t at = profile.find("\"server\":", 0); at != std::string::npos;
             at = profile.find("\"server\":", at + 1)) {
            // The field goes in before the line break that precedes "server". As pad starts with a
            // break and ends with a comma, the JSON stays valid.
            const std::size_t lineStart = profile.rfind('\n', at);
            padded.append(profile, from, lineStart - from);
            padded += pad;
            from = lineStart;
        }
        padded.append(profile, from, std::string::npos);
        profile = std::move(padded);
    }
    return profile;
}

SingboxConfig typicalSettings()
{
    return {.mixedPort = 7890,
        .mode = Mode::rule,
        .logLevel = LogLevel::info,
        .ipv6 = false,
        .tun = TunConfig {.enable = true},
        .externalController = true,
        .portEnabled = true,
        .systemProxy = false};
}

void mergeFigures(benchmark::State &state, const std::string &profile)
{
    const SingboxConfig settings = typicalSettings();
    double worstPeak = 0;
    for (auto _ : state) {
        // The baseline already includes the profile, so the difference below is the merge's own,
        // its returned string included.
        const std::int64_t before = liveBytes.load();
        // Without this reset the higher peak from building the profile or from an earlier
        // iteration would be reported.
        peakBytes.store(before);
        std::string merged = mergeProfileConfig(profile, settings, TunStack::mixed);
        const double extra = static_cast<double>(peakBytes.load() - before);
        // The worst iteration counts, not the mean: 15 MiB above the baseline for a 5 MiB profile
        // gives 3.0.
        worstPeak = std::max(worstPeak, extra / static_cast<double>(profile.size()));
        benchmark::DoNotOptimize(merged.data());
    }
    state.counters["profile_MiB"] = static_cast<double>(profile.size()) / (1024.0 * 1024.0);
    state.counters["peak_extra_x_size"] = worstPeak;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * profile.size()));
}

void BM_Merge5MiB10kOutbounds(benchmark::State &state)
{
    // Built on the first call and kept, so later repetitions reuse it and its construction stays
    // outside the timed loop.
    static const std::string profile = makeProfile(10000, 5 * 1024 * 1024);
    mergeFigures(state, profile);
}
BENCHMARK(BM_Merge5MiB10kOutbounds)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Merge30kOutbounds(benchmark::State &state)
{
    static const std::string profile = makeProfile(30000);
    mergeFigures(state, profile);
}
BENCHMARK(BM_Merge30kOutbounds)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

// Replacements must stand at global scope and apply to the whole program. New and delete belong
// together, as uncounted subtracts and frees what counted handed out.
void *operator new(std::size_t size)
{
    return counted(size);
}
void *operator new[](std::size_t size)
{
    return counted(size);
}
void operator delete(void *p) noexcept
{
    uncounted(p);
}
void operator delete[](void *p) noexcept
{
    uncounted(p);
}
// The size passed in is ignored, because the usable size was what got counted.
void operator delete(void *p, std::size_t) noexcept
{
    uncounted(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    uncounted(p);
}

BENCHMARK_MAIN();
