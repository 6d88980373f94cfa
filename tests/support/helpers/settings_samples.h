/*
 * Builds both samples from `variant` alone, with the number repeated in many fields, so content
 * mixed from two saves can be told from either whole one. The results are fixed: no clock or
 * random source is read, and equal arguments give equal samples.
 */
#pragma once
// The two contents the crash-safety test alternates between: a large "settings.json" (so a
// write takes long enough to be interrupted) and a "config.json".

#include "data/local/app_settings_storage.h"
#include "domain/singbox_config.h"

namespace quorvane::test {

inline AppStoredConfig sampleSettings(int variant)
{
    AppStoredConfig config;
    for (int i = 0; i < 150; ++i) {
        Profile profile;
        profile.file = QString::number(1700000000000LL + i) + QStringLiteral(".json");
        profile.name = QStringLiteral("订阅 %1 / variant %2").arg(i).arg(variant);
        profile.type = ProfileType::url;
        profile.time = LocalDateTime(std::chrono::microseconds(1'700'000'000'000'000LL + i + variant));
        profile.url = QStringLiteral("https://example.test/sub/%1?token=%2").arg(i).arg(variant);
        profile.interval = variant + i;
        config.profiles.append(profile);
    }
    // `variant` is also an index into the 150 profiles, so it must lie in 0 to 149.
    config.selectedFile = config.profiles[variant].file;
    config.subUA = QStringLiteral("variant-%1").arg(variant);
    return config;
}

inline SingboxConfig sampleCoreSettings(int variant)
{
    // Variant 0 gives port 7890, rule mode and the system proxy on; variant 1 gives port 7891,
    // global mode and the proxy off.
    return SingboxConfig {.mixedPort = 7890 + variant,
        .allowLan = variant == 1,
        .mode = variant == 1 ? Mode::global : Mode::rule,
        .logLevel = LogLevel::warning,
        .ipv6 = variant == 1,
        .externalController = true,
        .externalControllerAddr = QStringLiteral("127.0.0.1:%1").arg(9090 + variant),
        .portEnabled = variant == 1,
        .systemProxy = variant == 0};
}

} // namespace quorvane::test
