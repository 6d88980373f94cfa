#pragma once
// JSON for the core: nlohmann ordered_json keeps member order on the wire and in configurations.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace quorvane::refcore {

using Json = nlohmann::ordered_json;

inline std::string compactJson(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace quorvane::refcore
