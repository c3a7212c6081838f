#include "ui/qt/Look.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <array>

namespace ui::qt {

namespace {

// The files of fonts-wine: Tahoma with the design metrics, in regular and bold.
constexpr std::array<const char*, 2> kTahomaFiles = {
    "/usr/share/wine/fonts/tahoma.ttf",
    "/usr/share/wine/fonts/tahomabd.ttf",
};

bool isMonospacedFamily(const QString& family) {
  static const QStringList kFixed = {"Consolas", "Courier New", "Courier", "Lucida Console"};
  return kFixed.contains(family, Qt::CaseInsensitive);
}

// The stand-in for a missing monospaced family: DejaVu Sans Mono, which our package list installs,
// then Liberation Mono, so the log looks the same on every machine whatever else fontconfig would
// call "monospace" there (some of which it does not even flag as fixed pitch); the system's fixed
// font only when neither is installed.
QString fixedStandIn() {
  static const QStringList kPreferred = {"DejaVu Sans Mono", "Liberation Mono"};
  for (const QString& family : kPreferred) {
    if (QFontDatabase::hasFamily(family)) return family;
  }
  return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

}  // namespace

QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toUtf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QColor toQColor(const Color& color) {
  const QPalette palette = QGuiApplication::palette();
  switch (color.system) {
    case Color::System::ButtonFace: return palette.color(QPalette::Window);
    case Color::System::WindowText: return palette.color(QPalette::WindowText);
    case Color::System::Window: return palette.color(QPalette::Base);
    case Color::System::None: break;
  }
  return QColor(color.red, color.green, color.blue);
}

QFont toQFont(const Font& font) {
  QFont out;
  const QString family = toQString(font.family);
  if (!QFontDatabase::hasFamily(family) && isMonospacedFamily(family)) {
    out.setFamily(fixedStandIn());
    out.setStyleHint(QFont::Monospace);
    out.setFixedPitch(true);
  } else {
    out.setFamily(family);
  }
  out.setPixelSize(font.height > 0 ? font.height : 1);
  out.setBold(font.bold);
  out.setItalic(font.italic);
  out.setUnderline(font.underline);
  // The forms were laid out with text drawn without kerning; kerned text would come out narrower
  // than the widths the design fitted to it.
  out.setKerning(false);
  return out;
}

bool ensureDesignFonts() {
  static bool available = [] {
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma"))) return true;
    bool added = false;
    for (const char* file : kTahomaFiles) {
      if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0) added = true;
    }
    return added && QFontDatabase::hasFamily(QStringLiteral("Tahoma"));
  }();
  return available;
}

}  // namespace ui::qt
