/*
 * Converts between text lines and JSON-RPC messages. parseRpcLine checks a line step by step and
 * stops at the first failure with a ready error response, while the three builders below it
 * assemble outgoing objects. Nothing here keeps state or touches a socket.
 */
#include "refcore/rpc_protocol.h"

#include "refcore/json_line_reader.h"

#include <utility>

namespace quorvane::refcore {

RpcLine parseRpcLine(std::string_view line)
{
    RpcLine out;
    // Trimming lets clients end lines with CR LF, and makes a line of blanks count as empty.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    if (line.empty())
        return out;
    Json message;
    try {
        // Strict UTF-8: both readers reject ill-formed sequences in strings, and stray bytes elsewhere.
        message = readJson(line);
    } catch (const Json::exception &e) {
        out.error = rpcErrorResponse(nullptr, rpc::parseError, std::string("Parse error: ") + e.what());
        return out;
    }
    if (!message.is_object()) {
        out.error = rpcErrorResponse(nullptr, rpc::invalidRequest, "Invalid request: expected a JSON object");
        return out;
    }
    Json id = nullptr;
    // Presence is kept apart from the value: an explicit null id still asks for a response, while
    // a missing id marks a notification.
    const bool hasId = message.contains("id");
    if (hasId) {
        id = message["id"];
        if (!id.is_null() && !id.is_number() && !id.is_string()) {
            out.error
                = rpcErrorResponse(nullptr, rpc::invalidRequest, "Invalid request: id must be a number or a string");
            return out;
        }
    }
    // The id has been checked by now, so these errors carry it and the client can pair them with
    // its request; without an id they carry null.
    auto invalid = [&](const std::string &why) {
        out.error = rpcErrorResponse(id, rpc::invalidRequest, "Invalid request: " + why);
        return out;
    };
    auto version = message.find("jsonrpc");
    if (version == message.end() || *version != "2.0")
        return invalid("jsonrpc must be \"2.0\"");
    auto method = message.find("method");
    if (method == message.end() || !method->is_string())
        return invalid("method must be a string");
    // Missing params and an explicit null look the same to the handler.
    Json params = nullptr;
    if (auto p = message.find("params"); p != message.end()) {
        if (!p->is_object() && !p->is_array() && !p->is_null())
            return invalid("params must be an object or an array");
        params = std::move(*p); // moved, not copied: a configuration can be many megabytes
    }
    out.request = RpcRequest {id, hasId, method->get<std::string>(), std::move(params)};
    return out;
}

Json rpcResult(const Json &id, Json result)
{
    Json out = Json::object();
    out["jsonrpc"] = "2.0";
    out["id"] = id;
    out["result"] = std::move(result);
    return out;
}

Json rpcErrorResponse(const Json &id, int code, const std::string &message)
{
    Json out = Json::object();
    out["jsonrpc"] = "2.0";
    out["id"] = id;
    out["error"] = Json {{"code", code}, {"message", message}};
    return out;
}

// Carries no id, which is how a client tells it from a response.
Json rpcNotification(const std::string &method, Json params)
{
    Json out = Json::object();
    out["jsonrpc"] = "2.0";
    out["method"] = method;
    out["params"] = std::move(params);
    return out;
}

} // namespace quorvane::refcore
