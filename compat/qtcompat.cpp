/*
 * Each function picks its branch at compile time, so a build contains only the calls its Qt
 * version offers. None of them keeps state of its own; the last group sets application-wide
 * attributes.
 */
#include "qtcompat.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QSettings>
#include <QTextStream>

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QTextCodec>
#endif

namespace QtCompat {

QString fromLocal8Bit(const char *data, qsizetype size)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QString::fromLocal8Bit(data, size);
#elif defined(Q_OS_UNIX)
    // Decoding as UTF-8 directly bypasses the locale's codec. Qt 5 takes lengths as int, so size
    // must fit in one.
    return QString::fromUtf8(data, int(size));
#else
    return QString::fromLocal8Bit(data, int(size));
#endif
}

QByteArray toLocal8Bit(const QString &text)
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0) && defined(Q_OS_UNIX)
    return text.toUtf8();
#else
    return text.toLocal8Bit();
#endif
}

void useUtf8(QTextStream &stream)
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    stream.setCodec("UTF-8");
#else
    Q_UNUSED(stream)   // UTF-8 is the default
#endif
}

void useUtf8(QSettings &settings)
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // QSettings needs its codec before the first value is read or written.
    settings.setIniCodec("UTF-8");
#else
    Q_UNUSED(settings) // UTF-8 is the default
#endif
}

void useHighDpiScaling()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // Qt 5 rounds the factor by default: 1.5 would become 2, while PassThrough keeps 1.5.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
#endif
}

QString qtTranslationsPath()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#else
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#endif
}

} // namespace QtCompat
