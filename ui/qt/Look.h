#pragma once
// How the framework's fonts, colours and cursors look in Qt: the conversions every widget uses,
// and the fonts the forms are designed in, loaded when the system has none.
#include <QColor>
#include <QFont>
#include <QString>
#include <string>
#include <string_view>

#include "ui/Types.h"

namespace ui::qt {

// UTF-8 to and from Qt's strings.
QString toQString(std::string_view text);
std::string toUtf8(const QString& text);

// An RGB colour as is; a system colour from the application's palette (button face: the window
// background, window: the base of text fields, window text: the text colour).
QColor toQColor(const Color& color);

// The font at the given character height in pixels. A character height is the em size without
// internal leading, which is what QFont's pixel size means, so the height carries over as is.
// A family the system lacks falls back by kind: a monospaced family to DejaVu Sans Mono, else
// Liberation Mono, else the system's fixed font.
QFont toQFont(const Font& font);

// Makes sure "Tahoma" (regular and bold) is available: when no installed font has that family,
// the metric-compatible faces of Debian's fonts-wine package are added to the application.
// Returns whether the family is available afterwards. Needs a QGuiApplication.
bool ensureDesignFonts();

}  // namespace ui::qt
