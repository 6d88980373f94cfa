#pragma once
// JSON-RPC 2.0 messages, one compact object per line. A line becomes either a request to run or
// an error response to send back (parse error -32700, invalid request -32600).

#include "refcore/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::refcore {

namespace rpc {
constexpr int parseError = -32700;
constexpr int invalidRequest = -32600;
constexpr int methodNotFound = -32601;
constexpr int invalidParams = -32602;
constexpr int internalError = -32603;
constexpr int serverError = -32000; // the method ran and failed
} // namespace rpc

struct RpcRequest {
    Json id; // null for a notification
    bool hasId = false;
    std::string method;
    Json params; // object, array or null
};

struct RpcLine {
    std::optional<RpcRequest> request;
    std::optional<Json> error; // a complete error response
};

// Parses one line (without its line feed). An empty line gives neither.
RpcLine parseRpcLine(std::string_view line);

Json rpcResult(const Json &id, Json result);
Json rpcErrorResponse(const Json &id, int code, const std::string &message);
Json rpcNotification(const std::string &method, Json params);

} // namespace quorvane::refcore
