// Arbitrary bytes as "settings.json" and as "config.json": the loaders read the file, set it
// aside or reject it with a clear error, never crash. A settings record that was read survives a
// write and a read unchanged.
#include "data/local/app_settings_storage.h"
#include "data/local/core_config_storage.h"
#include "utils/constants.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

void writeFile(const QString &path, const std::uint8_t *data, std::size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace quorvane;
    static QTemporaryDir home;
    static const bool homeSet = (Constants::setHomeDir(home.path()), true);
    (void)homeSet;

    const QDir dir(home.path());
    writeFile(dir.filePath(QStringLiteral("settings.json")), data, size);
    writeFile(dir.filePath(QStringLiteral("config.json")), data, size);

    try {
        const Json first = AppStoredConfig::fromJson(AppSettingsStorage::load()).toJson();
        const Json second = AppStoredConfig::fromJson(parseJson(toFileJson(first))).toJson();
        if (first != second)
            std::abort();
    } catch (const Exception &) {
        // Wrong types reach the caller as a FormatException.
    }
    const SingboxConfig core = CoreConfigStorage::load();
    (void)toFileJson(CoreConfigStorage::toJson(core));
    return 0;
}
