#pragma once
// Imposes the user's core settings on a profile: the program's own local inbounds, the log
// level, the Clash API and the DNS address-family strategy. Everything else in the profile
// passes through unchanged and in its order.

#include "domain/enums.h"
#include "domain/singbox_config.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>

namespace quorvane {

// Profiles nested deeper than this are refused: encoding recurses once per level.
inline constexpr int maxProfileNesting = 512;

// The merged configuration as compact JSON. Fails with FormatException for text that is not
// JSON, a root that is not an object, a profile nested deeper than maxProfileNesting, or an
// "inbounds", "log", "experimental", "experimental"."clash_api" or "dns" of the wrong type
// (null counts as absent). Members the merge does not change keep their text, without
// whitespace; a top-level member named twice is kept once, with its last value, in its first place.
std::string mergeProfileConfig(std::string_view profile, const SingboxConfig &config, TunStack stack);

} // namespace quorvane
