import QtQuick
import Quorvane.App

// Cancel and OK at the bottom right of a dialog. While `busy`, both are disabled and a ring takes
// the place of OK's label. The names let tests find the buttons.
DialogButtonRow {
    id: root

    property string cancelName
    property string confirmName
    property string spinnerName
    property bool busy: false

    signal cancel
    signal confirm

    M3Button {
        objectName: root.cancelName
        kind: ButtonKind.Text
        enabled: !root.busy
        text: Catalogue.dialogs.cancel
        onClicked: root.cancel()
    }
    M3Button {
        objectName: root.confirmName
        kind: ButtonKind.Filled
        enabled: !root.busy
        busy: root.busy
        spinnerName: root.spinnerName
        text: Catalogue.dialogs.confirm
        onClicked: root.confirm()
    }
}
