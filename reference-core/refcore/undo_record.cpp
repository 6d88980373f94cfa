/*
 * Stores a JSON undo record on disk and reads it back, discarding one that does not hold an
 * object.
 */
#include "refcore/undo_record.h"

#include "refcore/core_log.h"

#include <QFile>
#include <QSaveFile>

namespace quorvane::refcore {

bool saveUndoRecord(const QString &path, const Json &record)
{
    QSaveFile file(path);
    // A failed step skips commit(), so the previous record stays in place.
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray::fromStdString(record.dump(2))) >= 0
        && file.commit();
}

std::optional<Json> readUndoRecord(const QString &path, const std::string &what)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Json saved;
    try {
        saved = Json::parse(file.readAll().toStdString());
    } catch (const Json::exception &) {
        // Sends a parse failure down the same path as valid JSON of another type, such as [].
        saved = nullptr;
    }
    file.close();
    if (!saved.is_object()) {
        logError(what + " in " + path.toStdString() + " is unreadable; removed");
        QFile::remove(path);
        return std::nullopt;
    }
    return saved;
}

} // namespace quorvane::refcore
