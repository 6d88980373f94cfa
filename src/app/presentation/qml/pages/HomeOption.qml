import QtQuick
import QtQuick.Controls.Material
import Quorvane.App
import Quorvane.Widgets

// One choice of a home card: icon and label, in a row (with a check mark at the end when chosen)
// or stacked (icon above label). The chosen one is tinted with the primary container and drawn in
// the primary colour.
AbstractButton {
    id: control

    property string iconName
    property real iconSize: 20
    property bool selected: false
    property bool stacked: false

    readonly property color tint: !enabled ? Theme.disabled : selected ? Theme.primary : Theme.onSurfaceVariant

    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.RadioButton
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: if (control.enabled) control.clicked()
    Accessible.onToggleAction: if (control.enabled) control.clicked()
    KeyClick.enabled: true

    background: Rectangle {
        radius: 10
        color: control.selected ? Qt.rgba(Theme.primaryContainer.r, Theme.primaryContainer.g,
                                          Theme.primaryContainer.b, 0.5) : "transparent"
        border.width: control.visualFocus ? 2 : 0
        border.color: Theme.primary

        // The border marks keyboard focus; the layer only hover and press.
        StateLayer {
            anchors.fill: parent
            radius: parent.radius
            control: control
            focused: false
            hoverLevel: 0.06
        }
    }

    contentItem: Item { // qmllint disable deferred-property-id
        Icon {
            id: icon
            x: control.stacked ? (parent.width - width) / 2 : 4
            y: control.stacked ? (parent.height - height - label.height - 4) / 2 : (parent.height - height) / 2
            name: control.iconName
            size: control.iconSize
            color: control.tint
        }
        Label {
            id: label
            x: control.stacked ? 0 : icon.x + icon.width + 12
            y: control.stacked ? icon.y + icon.height + 4 : (parent.height - height) / 2
            width: control.stacked ? parent.width : check.x - x - 8
            horizontalAlignment: control.stacked ? Text.AlignHCenter : Text.AlignLeft
            text: control.text
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: Theme.fontBodyMedium
            font.weight: control.selected ? Font.Bold : Font.Normal
            color: control.tint
        }
        Icon {
            id: check
            objectName: control.objectName + "Check"
            x: parent.width - width - 4
            anchors.verticalCenter: parent.verticalCenter
            visible: control.selected && !control.stacked
            name: "check"
            size: 18
            color: control.tint
        }
    }
}
