// Child process of the crash-safety test: saves "settings.json" and "config.json" in the home
// directory given as its argument, alternating between two contents, until it is killed. Prints
// "ready" once both files exist.
#include "data/local/core_config_storage.h"
#include "support/helpers/settings_samples.h"
#include "utils/constants.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    using namespace quorvane;
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: settings_save_loop HOME\n");
        return 2;
    }
    Constants::setHomeDir(QString::fromLocal8Bit(argv[1]));
    const Json settings[] = {test::sampleSettings(0).toJson(), test::sampleSettings(1).toJson()};
    const SingboxConfig core[] = {test::sampleCoreSettings(0), test::sampleCoreSettings(1)};

    AppSettingsStorage::save(settings[0]);
    CoreConfigStorage::save(core[0]);
    std::puts("ready");
    std::fflush(stdout);
    for (unsigned i = 1;; ++i) {
        AppSettingsStorage::save(settings[i % 2]);
        CoreConfigStorage::save(core[i % 2]);
    }
}
