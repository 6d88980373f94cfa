import QtQuick
import QtQuick.Layouts
import Quorvane.App
import Quorvane.Widgets

// The start-up error as a full-width band: the text can be selected, copied, or dismissed. Without
// a text the band takes no space.
Rectangle {
    id: root

    required property HomeViewModel viewModel

    visible: root.viewModel.initError !== ""
    implicitHeight: visible ? Math.max(56, message.implicitHeight + 24) : 0
    color: Theme.errorContainer
    radius: 12
    Accessible.role: Accessible.AlertMessage
    Accessible.name: root.viewModel.initError

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        spacing: 12

        Icon {
            Layout.alignment: Qt.AlignVCenter
            name: "error_outline"
            size: 24
            color: Theme.onErrorContainer
        }
        TextEdit {
            id: message
            objectName: "initErrorText"
            // Read-only text: screen readers read it like a label.
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: root.viewModel.initError
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            wrapMode: TextEdit.Wrap
            color: Theme.onErrorContainer
            selectionColor: Theme.error
            selectedTextColor: Theme.onError
            font.pixelSize: Theme.fontSupporting
        }
        IconButton {
            objectName: "initErrorCopy"
            Layout.alignment: Qt.AlignVCenter
            iconName: "content_copy"
            iconSize: 20
            iconColour: Theme.onErrorContainer
            tooltip: Catalogue.home.copy
            onClicked: root.viewModel.copyInitError()
        }
        IconButton {
            objectName: "initErrorClose"
            Layout.alignment: Qt.AlignVCenter
            iconName: "close"
            iconSize: 20
            iconColour: Theme.onErrorContainer
            tooltip: Catalogue.common.close
            onClicked: root.viewModel.closeInitError()
        }
    }
}
