import QtQuick

// A symbol of the icon table, drawn in the colour of the text beside it.
Image {
    id: icon

    property string name
    property color color: "black"
    property real size: 16

    width: size
    height: size
    sourceSize: Qt.size(Math.ceil(size), Math.ceil(size))
    fillMode: Image.PreserveAspectFit
    smooth: true
    // The colour travels in the id without its "#", which would start a URL fragment.
    source: name.length > 0 ? "image://icon/" + name + "/" + color.toString().substring(1) : ""
}
