#pragma once
// Turns what users paste or subscribe to into a complete sing-box configuration: a sing-box
// configuration passes through unchanged; Clash YAML and share-link lists (plain or base64) become
// outbounds with a "proxy" selector and an "auto" urltest. Anything else fails with ConvertError.

#include "refcore/json.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane::refcore {

class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bounds on what one conversion may build. YAML aliases let a small text name the same proxy,
// member list or long value thousands of times; past these bounds conversion fails with a
// ConvertError that names the bound instead of building an answer of hundreds of megabytes.
struct ConvertLimits {
    static constexpr std::size_t maxProxies = 50000;
    static constexpr std::size_t maxGroups = 2000;
    static constexpr std::size_t maxGroupMembers = 500000; // all groups together
    static constexpr int maxGroupNesting = 16; // groups inside groups inside groups ...
    static constexpr std::size_t maxAnswerBytes = std::size_t(32) * 1024 * 1024;
};

// A converted source: proxy outbounds (tag = name), extra groups, route rules and final target.
struct ConvertedSource {
    std::vector<Json> proxies;
    std::vector<Json> groups;
    std::vector<Json> rules;
    std::string finalTarget; // "" = the "proxy" selector
};

std::string convertToSingBox(const std::string &input);

// A conversion's answer, and whether it passed the configuration check as it was built (a
// sing-box configuration passed through unchanged has not).
struct SingBoxAnswer {
    std::string text;
    bool checked = false;
};
SingBoxAnswer convertAndTell(const std::string &input);

// Parts, exposed for tests and fuzzing. Each throws ConvertError on input it cannot use.
ConvertedSource convertClashYaml(const std::string &yaml);
// nullopt-like: an empty proxy list when the text holds no share link at all.
std::vector<Json> parseShareLinks(const std::string &text);
Json parseShareLink(const std::string &link);
std::string assembleConfig(ConvertedSource source);
// Throws ConvertError when a source holds more than ConvertLimits::maxProxies proxies.
void checkProxyCount(std::size_t count);

// Base64 (standard or URL-safe, padding optional, whitespace ignored); false when not base64.
bool decodeBase64(const std::string &text, std::string &out);

} // namespace quorvane::refcore
