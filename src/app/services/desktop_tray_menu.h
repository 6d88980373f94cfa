#pragma once
// The popup menu of the tray icon as the app builds it, and its encoding on the "desktop_tray"
// channel. Item ids are command ids of the native menu, which on Windows reports only their low
// 16 bits: ids therefore run from 1 to 65535 and then start again at 1. Ids stay unique within
// any menu of fewer than 65535 items, and a click on a menu built after the counter wrapped still
// matches its item.

#include "engine/encodable_value.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace quorvane {

enum class TrayMenuItemType { normal, separator, checkbox };

// "normal", "separator", "checkbox": the type's name on the channel.
QString memberName(TrayMenuItemType type);

struct TrayMenuItem {
    // Takes the next id of the process-wide counter.
    explicit TrayMenuItem(TrayMenuItemType type, QString label = {}, std::optional<QString> key = std::nullopt,
        std::optional<bool> checked = std::nullopt);

    static TrayMenuItem separator() { return TrayMenuItem(TrayMenuItemType::separator); }

    int id;
    TrayMenuItemType type;
    QString label; // empty for separators
    std::optional<QString> key; // what the item stands for; never sent
    bool disabled = false;
    std::optional<bool> checked; // checkbox items only

    // {"id", "type", "label", "disabled"} and "checked" where set.
    engine::EncodableValue toJson() const;
};

struct TrayMenu {
    QList<TrayMenuItem> items;

    // {"items": [...]} in menu order.
    engine::EncodableValue toJson() const;
};

} // namespace quorvane
