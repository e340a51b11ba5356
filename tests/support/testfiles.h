#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The whole content of a file, or an empty array when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The text QFile itself reports for a path that can't be opened for reading, as the loader
// opens it; empty when the path opens.
inline QString openErrorOf(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QString();
    return file.errorString();
}
