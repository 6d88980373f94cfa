import QtQuick

// Shows its rows while `expanded` and nothing otherwise. The height follows over 300 ms with the
// emphasised ease-in-out curve, anchored at the top, and the rows are clipped meanwhile.
Item {
    id: root

    property bool expanded
    default property alias rows: column.data

    implicitHeight: expanded ? column.implicitHeight : 0
    clip: true
    visible: implicitHeight > 0

    Behavior on implicitHeight {
        NumberAnimation {
            duration: 300
            easing.type: Easing.BezierSpline
            // Material 3's emphasised curve.
            easing.bezierCurve: [0.05, 0, 0.133333, 0.06, 0.166666, 0.4, 0.208333, 0.82, 0.25, 1, 1, 1]
        }
    }

    Column {
        id: column
        anchors.top: parent.top
        width: parent.width
    }
}
