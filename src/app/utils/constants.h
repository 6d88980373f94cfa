#pragma once
// Process-wide values fixed once at start: the home directory and the product defaults.

#include <QString>

namespace quorvane {

struct Constants {
    // The per-user application support directory; every file of the program lives below it.
    // Set once at start; reading it earlier is a programming error (asserts in debug builds).
    static QString homeDir();
    static void setHomeDir(const QString &path);
    static bool hasHomeDir();
};

struct Defaults {
    // The product version up to the first "+" (the rest is build metadata).
    static QString appVersion();
    // "quorvane/" + version + " clash-meta": the default subscription user agent.
    static QString userAgent();
    // Fills both values from the version the program was built with.
    static void init();
    // Fills both values from a product version text such as "1.3.2+45".
    static void initFrom(const QString &productVersion);
};

} // namespace quorvane
