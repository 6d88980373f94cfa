#pragma once
// Turns what users paste or subscribe to into a complete sing-box configuration: a sing-box
// configuration passes through unchanged; Clash YAML and share-link lists (plain or base64) become
// outbounds with a "proxy" selector and an "auto" urltest. Anything else fails with ConvertError.

#include "refcore/json.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane::refcore {

class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A converted source: proxy outbounds (tag = name), extra groups, route rules and final target.
struct ConvertedSource {
    std::vector<Json> proxies;
    std::vector<Json> groups;
    std::vector<Json> rules;
    std::string finalTarget; // "" = the "proxy" selector
};

std::string convertToSingBox(const std::string &input);

// Parts, exposed for tests and fuzzing. Each throws ConvertError on input it cannot use.
ConvertedSource convertClashYaml(const std::string &yaml);
// nullopt-like: an empty proxy list when the text holds no share link at all.
std::vector<Json> parseShareLinks(const std::string &text);
Json parseShareLink(const std::string &link);
std::string assembleConfig(ConvertedSource source);

// Base64 (standard or URL-safe, padding optional, whitespace ignored); false when not base64.
bool decodeBase64(const std::string &text, std::string &out);

} // namespace quorvane::refcore
