#include "tray_plugin/win32/tray_menu_builder.h"

#include "tray_plugin/win32/utf16.h"

namespace quorvane::tray {

void buildMenu(HMENU menu, const std::vector<MenuItem> &items)
{
    // DeleteMenu also destroys the submenus of removed items: every refill creates them afresh, and
    // merely detaching them would leak a menu handle per submenu on every refill.
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i)
        DeleteMenu(menu, 0, MF_BYPOSITION);

    for (const MenuItem &item : items) {
        if (item.kind == MenuItem::Kind::separator) {
            AppendMenuW(menu, MF_SEPARATOR, static_cast<UINT_PTR>(static_cast<UINT>(item.id)), nullptr);
            continue;
        }
        UINT flags = item.disabled ? MF_GRAYED : MF_STRING;
        UINT_PTR idOrMenu = static_cast<UINT_PTR>(static_cast<UINT>(item.id));
        if (item.kind == MenuItem::Kind::checkbox && item.checked)
            flags |= MF_CHECKED;
        if (item.kind == MenuItem::Kind::submenu) {
            HMENU submenu = CreatePopupMenu();
            buildMenu(submenu, item.submenu);
            flags |= MF_POPUP;
            idOrMenu = reinterpret_cast<UINT_PTR>(submenu);
        }
        const std::wstring label = utf8ToUtf16(item.label);
        AppendMenuW(menu, flags, idOrMenu, label.c_str());
    }
}

} // namespace quorvane::tray
