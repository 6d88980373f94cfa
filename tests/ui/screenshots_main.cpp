// ui_screenshots OUTPUT_DIR [FILTER]: renders every scene (or those whose name contains FILTER)
// light and dark, in English and Chinese, into OUTPUT_DIR/NAME-THEME-LANGUAGE.png.
#include "i18n/locale_settings.h"
#include "services/app_config.h"
#include "ui/screenshot_scenes.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace quorvane::test {

// The list is a local static, so it is built on first use. Scenes registered during static
// initialisation in other source files therefore find it ready, whatever order those files are
// initialised in.
std::vector<ScreenshotScene> &screenshotScenes()
{
    static std::vector<ScreenshotScene> scenes;
    return scenes;
}

} // namespace quorvane::test

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    using namespace quorvane;
    using namespace quorvane::test;
    const QString output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"screenshots"_s;
    const QString filter = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QDir().mkpath(output);
    int written = 0;
    for (const ScreenshotScene &scene : screenshotScenes()) {
        // The filter is a case-sensitive part of the name: "route-" picks route-home but not
        // not-found.
        if (!filter.isEmpty() && !scene.name.contains(filter))
            continue;
        for (const bool dark : {false, true}) {
            for (const QString &language : {u"en"_s, u"zh"_s}) {
                // Options and harness are new for each picture, so nothing a set-up changed
                // carries over. The scene's configure runs after the locale is chosen and may
                // replace it.
                UiOptions options;
                options.deviceLocales = {language == u"en"_s ? u"en_US"_s : u"zh_CN"_s};
                if (scene.configure)
                    scene.configure(options);
                UiHarness harness(options);
                appConfig().themeMode.set(dark ? ThemeMode::dark : ThemeMode::light);
                harness.start();
                if (scene.setUp)
                    scene.setUp(harness);
                harness.settle(std::chrono::milliseconds(400));
                const QString file = QDir(output).filePath(
                    scene.name + u"-"_s + (dark ? u"dark"_s : u"light"_s) + u"-"_s + language + u".png"_s);
                // The first picture that cannot be written ends the run; those already saved stay.
                if (!harness.grab().save(file)) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                    return 1;
                }
                ++written;
            }
        }
    }
    std::printf("%d screenshots in %s\n", written, qPrintable(output));
    // A filter that matches no scene writes nothing and counts as a failure.
    return written > 0 ? 0 : 1;
}
