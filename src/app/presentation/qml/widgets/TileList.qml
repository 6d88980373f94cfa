import QtQuick
import QtQuick.Controls
import QtQuick.Window

// The scrolling column of a page of tiles (the settings and about pages). The row that takes the keyboard focus is scrolled
// into view, so Tab can walk the whole list.
Flickable {
    id: list

    default property alias rows: column.data

    // Scrolls just enough to show `item` when it lies in this list.
    function reveal(item: Item) {
        for (let p = item; p; p = p.parent) {
            if (p !== column)
                continue;
            const top = item.mapToItem(column, 0, 0).y;
            const bottom = top + item.height;
            if (top < list.contentY)
                list.contentY = top;
            else if (bottom > list.contentY + list.height)
                list.contentY = Math.min(bottom - list.height, Math.max(0, list.contentHeight - list.height));
            return;
        }
    }

    clip: true
    contentWidth: width
    contentHeight: column.implicitHeight
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    Connections {
        target: list.Window.window
        function onActiveFocusItemChanged() {
            list.reveal(list.Window.activeFocusItem);
        }
    }

    Column {
        id: column
        width: list.width
        bottomPadding: 24
    }
}
