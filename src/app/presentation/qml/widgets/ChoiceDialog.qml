pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App

// A modal dialog with a title, a message and a row of actions; answers with the chosen action's id
// ("" when dismissed with Esc) and destroys itself when closed.
DialogFrame {
    id: dialog

    property int requestId
    property string message
    property bool selectableMessage: false
    property DialogActionsModel actions
    property string chosen: ""

    signal finished(int requestId, string actionId)

    frameName: "choiceDialog"
    titleName: "dialogTitle"
    titleIsHeading: false
    closePolicy: Popup.CloseOnEscape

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
        font.pixelSize: Theme.fontBodyMedium
    }

    footer: DialogButtonRow {
        Repeater {
            model: dialog.actions
            M3Button {
                // The model's roles: the id, and the label and kind of the button itself.
                required property string actionId
                required text
                required kind

                objectName: "dialogAction_" + actionId
                onClicked: {
                    dialog.chosen = actionId;
                    dialog.close();
                }
            }
        }
    }

    onClosed: {
        dialog.finished(dialog.requestId, dialog.chosen);
        dialog.destroy();
    }
}
