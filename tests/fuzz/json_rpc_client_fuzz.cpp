// The client's receive path: arbitrary bytes, cut into chunks, with calls waiting and listeners
// subscribed. Framing, parsing and matching may reject input, never crash or leak.
//
// Input: byte 0 picks the chunk size, byte 1 the line cap and whether lines go to the worker
// threads (and the group answers' simdjson reader); the rest is the stream.
#include "core/ipc/json_rpc_client.h"
#include "domain/proxy_group.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <vector>

namespace quorvane {
struct JsonRpcClientProbe {
    // A client that accepts calls without a pipe: requests are dropped, responses come from the
    // fuzzer.
    static void markConnected(JsonRpcClient &client) { client._connected = true; }
};
} // namespace quorvane

namespace {

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace quorvane;
    using namespace Qt::StringLiterals;
    if (size < 2)
        return 0;
    ensureApplication();
    const std::size_t chunk = 1 + data[0];
    JsonRpcTimings timings;
    timings.maxLineBytes = 8 + (data[1] & 0x7f) * 16;
    if (data[1] & 0x80)
        timings.offLoopBytes = 1 + (data[1] & 0x0f); // almost every line off the loop
    data += 2;
    size -= 2;

    // Held, not awaited (no coroutine in this file: clang 14 miscompiles them with -g here).
    std::vector<QCoro::Task<Json>> calls;
    {
        JsonRpcClient client(u"unused"_s, timings);
        JsonRpcClientProbe::markConnected(client);
        for (int i = 0; i < 4; ++i)
            calls.push_back(client.call(i % 2 ? u"core.testDelay"_s : u"core.queryState"_s));
        static const ResultDecoder groups {
            [](const simdjson::dom::element &result) { return std::any(parseProxiesElement(result)); },
            [](const Json &result) { return std::any(parseProxiesJson(result)); },
        };
        std::vector<QCoro::Task<std::any>> decodedCalls;
        for (int i = 0; i < 2; ++i)
            decodedCalls.push_back(client.call(u"core.queryProxies"_s, std::nullopt, groups));
        std::vector<NotificationSubscription> subscriptions;
        for (const char16_t *method : {u"event.log", u"event.stateUpdate"}) {
            subscriptions.push_back(
                client.notifications(QString::fromUtf16(method))->listen([](const RpcNotification &n) {
                    if (n.params)
                        (void)toCompactJson(*n.params);
                }));
        }
        for (std::size_t offset = 0; offset < size; offset += chunk) {
            const std::size_t length = std::min(chunk, size - offset);
            client._onData(QByteArray(reinterpret_cast<const char *>(data + offset), qsizetype(length)));
        }
        // Lines parsed on the worker threads come back as posted events.
        OffLoopRunner::waitForIdle(-1);
        QCoreApplication::sendPostedEvents();
        client.dispose();
        auto disconnecting = client.disconnect();
        if (!disconnecting.isReady())
            __builtin_trap();
        for (const auto &call : decodedCalls) {
            if (!call.isReady())
                __builtin_trap();
        }
    }
    OffLoopRunner::waitForIdle(-1);
    QCoreApplication::sendPostedEvents();
    for (const auto &call : calls) {
        if (!call.isReady())
            __builtin_trap(); // every call ends, by its response, the disconnect or the client's end
    }
    return 0;
}
