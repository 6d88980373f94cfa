import QtQuick

// A Material icon by its ligature name ("home", "settings"...): filled by default, or "outlined" or
// "rounded" from the Material Symbols fonts (which carry only the icons the window asks for in
// those styles).
Text {
    property string name
    property real size: 24
    // "", "outlined" or "rounded".
    property string variant

    text: name
    font.family: variant === "outlined" ? "Material Symbols Outlined"
        : variant === "rounded" ? "Material Symbols Rounded" : "Material Icons"
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    width: size
    height: size
    Accessible.ignored: true
}
