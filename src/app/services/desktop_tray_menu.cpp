/*
 * Numbers the items of tray menus and encodes a menu as the nested value sent to the plug-in. Each
 * newly built item draws an id from one shared counter while copies keep theirs, so the id that
 * toJson sends is the one a later click is matched against.
 */
#include "services/desktop_tray_menu.h"

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

constexpr int kFirstId = 1;
constexpr int kLastId = 0xFFFF;

// Process-wide and touched only on the event loop thread.
int takeNextId()
{
    static int next = kFirstId;
    const int id = next;
    // 65535 is followed by 1, so 0 is not handed out.
    next = next == kLastId ? kFirstId : next + 1;
    return id;
}

} // namespace

QString memberName(TrayMenuItemType type)
{
    switch (type) {
    case TrayMenuItemType::separator: return u"separator"_s;
    case TrayMenuItemType::checkbox: return u"checkbox"_s;
    case TrayMenuItemType::normal: break;
    }
    return u"normal"_s;
}

TrayMenuItem::TrayMenuItem(
    TrayMenuItemType type, QString label, std::optional<QString> key, std::optional<bool> checked)
    : id(takeNextId())
    , type(type)
    , label(std::move(label))
    , key(std::move(key))
    , checked(checked)
{ }

engine::EncodableValue TrayMenuItem::toJson() const
{
    engine::EncodableMap map {
        {"id", std::int32_t(id)},
        {"type", memberName(type).toStdString()},
        {"label", label.toStdString()},
        {"disabled", disabled},
    };
    // Unset leaves the key out, whereas false is sent as a value.
    if (checked)
        map.emplace("checked", *checked);
    return map;
}

engine::EncodableValue TrayMenu::toJson() const
{
    engine::EncodableList list;
    list.reserve(items.size());
    for (const TrayMenuItem &item : items)
        list.push_back(item.toJson());
    return engine::EncodableMap {{"items", std::move(list)}};
}

} // namespace quorvane
