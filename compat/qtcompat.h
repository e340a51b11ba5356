#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QSettings;
class QTextStream;

// Where Qt 5.15 and Qt 6 differ by default in ways the tool can see, made to behave the Qt 6
// way in both builds, so that the rest of the code is the same for both and acts the same.
// Version checks live in qtcompat.cpp only.
namespace QtCompat {

// Qt 6 takes the local 8-bit encoding to be UTF-8 on Unix, whatever the locale says; Qt 5
// follows the locale (a Latin-1 locale would decode header bytes as Latin-1). Both builds use
// the Qt 6 rule: UTF-8 on Unix, invalid bytes becoming U+FFFD; the system's ANSI code page on
// Windows, as both Qt versions do there.
QString fromLocal8Bit(const char *data, qsizetype size);
QByteArray toLocal8Bit(const QString &text);

// Qt 6 writes text streams as UTF-8; Qt 5 in the locale's encoding.
void useUtf8(QTextStream &stream);
// Qt 6 reads INI files (the settings on Unix) as UTF-8; Qt 5 reads each byte as Latin-1.
void useUtf8(QSettings &settings);

// Qt 6 always scales by the screen's device pixel ratio, unrounded, with sharp pixmaps; Qt 5
// only when asked. Call before the QApplication is made, so that the fixed-size window has the
// same size on a high-density screen with both.
void useHighDpiScaling();

// The folder of Qt's own translations (qtbase_de.qm): QLibraryInfo::location() in Qt 5,
// QLibraryInfo::path() in Qt 6.
QString qtTranslationsPath();

} // namespace QtCompat
