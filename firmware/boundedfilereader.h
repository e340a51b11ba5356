#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Reads a file that someone else put there (an update folder's, a cache entry) without letting
// it decide what the read does: only a regular file is read, never a FIFO that would block or
// a device that never ends, and never more than the caller's bound. The type is checked on the
// opened descriptor, so a file swapped after a look is caught as well.
class BoundedFileReader
{
public:
    // A symbolic link is followed only when it stays inside linksWithin; with an empty
    // linksWithin no link is followed at all.
    explicit BoundedFileReader(const QString &path, const QString &linksWithin = QString());

    // At most limit + 1 bytes of the file: more than limit tells the caller it is too large.
    // False, with errorString() naming the file, when it is missing, no regular file, a link
    // it may not follow, or unreadable.
    bool read(qint64 limit, QByteArray *body);
    // The last read() failed because nothing is at the path.
    bool isMissing() const { return missing; }
    QString errorString() const { return error; }

private:
    // The path to open: the target of a link that stays inside linksWithin, else path itself.
    // Empty, with the error set, for a link that leads outside.
    QString pathToOpen();

    QString path;
    QString linksWithin;
    QString error;
    bool missing = false;
};
