import QtQuick
import Quorvane.App

// The frameless window's edges and corners: pressing one hands the pointer to the window
// manager, which resizes the window from that side (the minimum size still holds). Nothing to
// drag while the window is maximised.
Item {
    id: areas

    // How far in from the window's border an edge can be taken.
    readonly property int edge: 6
    readonly property int corner: 12

    component ResizeArea: MouseArea {
        required property int edges

        acceptedButtons: Qt.LeftButton
        hoverEnabled: true
        onPressed: Shell.startWindowResize(edges)
    }

    ResizeArea {
        objectName: "resizeTop"
        edges: Qt.TopEdge
        x: areas.corner; y: 0; width: areas.width - 2 * areas.corner; height: areas.edge
        cursorShape: Qt.SizeVerCursor
    }
    ResizeArea {
        objectName: "resizeBottom"
        edges: Qt.BottomEdge
        x: areas.corner; y: areas.height - areas.edge; width: areas.width - 2 * areas.corner; height: areas.edge
        cursorShape: Qt.SizeVerCursor
    }
    ResizeArea {
        objectName: "resizeLeft"
        edges: Qt.LeftEdge
        x: 0; y: areas.corner; width: areas.edge; height: areas.height - 2 * areas.corner
        cursorShape: Qt.SizeHorCursor
    }
    ResizeArea {
        objectName: "resizeRight"
        edges: Qt.RightEdge
        x: areas.width - areas.edge; y: areas.corner; width: areas.edge; height: areas.height - 2 * areas.corner
        cursorShape: Qt.SizeHorCursor
    }
    ResizeArea {
        objectName: "resizeTopLeft"
        edges: Qt.TopEdge | Qt.LeftEdge
        x: 0; y: 0; width: areas.corner; height: areas.corner
        cursorShape: Qt.SizeFDiagCursor
    }
    ResizeArea {
        objectName: "resizeTopRight"
        edges: Qt.TopEdge | Qt.RightEdge
        x: areas.width - areas.corner; y: 0; width: areas.corner; height: areas.corner
        cursorShape: Qt.SizeBDiagCursor
    }
    ResizeArea {
        objectName: "resizeBottomLeft"
        edges: Qt.BottomEdge | Qt.LeftEdge
        x: 0; y: areas.height - areas.corner; width: areas.corner; height: areas.corner
        cursorShape: Qt.SizeBDiagCursor
    }
    ResizeArea {
        objectName: "resizeBottomRight"
        edges: Qt.BottomEdge | Qt.RightEdge
        x: areas.width - areas.corner; y: areas.height - areas.corner; width: areas.corner; height: areas.corner
        cursorShape: Qt.SizeFDiagCursor
    }
}
