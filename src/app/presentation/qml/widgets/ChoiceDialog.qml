pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App

// A modal dialog with a title, a message and a row of actions; answers with the chosen action's id
// ("" when dismissed with Esc) and destroys itself when closed.
Dialog {
    id: dialog

    property int requestId
    property string message
    property bool selectableMessage: false
    // {id, text, style} maps, in order.
    property var actions: []
    property string chosen: ""

    signal finished(int requestId, string actionId)

    modal: true
    Overlay.modal: Scrim {}
    anchors.centerIn: Overlay.overlay
    width: Math.min(420, (parent ? parent.width : 420) - 48)
    closePolicy: Popup.CloseOnEscape
    padding: 24
    topPadding: 16

    background: Rectangle {
        objectName: "choiceDialog"
        radius: 28
        color: Theme.surfaceContainerHigh
    }

    header: Label {
        objectName: "dialogTitle"
        text: dialog.title
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
        wrapMode: Text.Wrap
        font.pixelSize: 24
        color: Theme.onSurface
    }

    contentItem: TextEdit {
        objectName: "dialogMessage"
        // Read-only text: screen readers read it like a label.
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        text: dialog.message
        readOnly: true
        selectByMouse: dialog.selectableMessage
        selectByKeyboard: dialog.selectableMessage
        activeFocusOnPress: dialog.selectableMessage
        wrapMode: TextEdit.Wrap
        color: Theme.onSurfaceVariant
        selectionColor: Theme.primaryContainer
        selectedTextColor: Theme.onPrimaryContainer
        font.pixelSize: 14
    }

    footer: Item {
        implicitHeight: 64
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Repeater {
                model: dialog.actions
                M3Button {
                    required property var modelData
                    objectName: "dialogAction_" + modelData.id
                    text: modelData.text
                    kind: modelData.style
                    onClicked: {
                        dialog.chosen = modelData.id;
                        dialog.close();
                    }
                }
            }
        }
    }

    onClosed: {
        dialog.finished(dialog.requestId, dialog.chosen);
        dialog.destroy();
    }
}
