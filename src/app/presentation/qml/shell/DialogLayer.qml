import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quorvane.App
import Quorvane.Widgets

// Where the dialog host's dialogs and its message bar appear; it gives the host its context while
// the main router is shown.
Item {
    id: layer

    objectName: "dialogLayer"

    Component.onCompleted: DialogHost.attach()
    Component.onDestruction: DialogHost.detach()

    Connections {
        target: DialogHost

        function onDialogRequested(id: int, title: string, message: string, actions: DialogActionsModel,
                                   selectableMessage: bool) {
            const dialog = dialogComponent.createObject(layer, {
                requestId: id,
                title: title,
                message: message,
                actions: actions,
                selectableMessage: selectableMessage
            }) as ChoiceDialog;
            dialog.open();
        }
    }

    Component {
        id: dialogComponent
        ChoiceDialog {
            onFinished: (requestId, actionId) => DialogHost.finish(requestId, actionId)
        }
    }

    SnackBar {
        text: DialogHost.messageText
        shown: DialogHost.messageShown
    }
}
