#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QTemporaryFile>

#include <cstdio>

#include <unistd.h>

// Everything the process writes to standard error while it lives. The descriptor itself is
// swapped, so output of every layer is caught, and it is put back however the test ends.
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        if (!file.open())
            return;
        std::fflush(stderr);
        saved = ::dup(STDERR_FILENO);
        if (saved >= 0 && ::dup2(file.handle(), STDERR_FILENO) < 0) {
            ::close(saved);
            saved = -1;
        }
    }
    ~StandardErrorCapture() { restore(); }
    StandardErrorCapture(const StandardErrorCapture &) = delete;
    StandardErrorCapture &operator=(const StandardErrorCapture &) = delete;

    bool isActive() const { return saved >= 0; }

    // Puts standard error back and returns what was written meanwhile.
    QByteArray finish()
    {
        restore();
        QFile written(file.fileName());
        return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
    }

    // The lines about failed manifest downloads in captured output, each with its line break.
    static QList<QByteArray> downloadFailureLines(const QByteArray &captured)
    {
        QList<QByteArray> lines;
        int start = 0;
        while ((start = captured.indexOf("Download of ", start)) >= 0) {
            const int end = captured.indexOf('\n', start);
            lines.append(end < 0 ? captured.mid(start) : captured.mid(start, end - start + 1));
            start = end < 0 ? captured.size() : end + 1;
        }
        return lines;
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        saved = -1;
    }

    QTemporaryFile file;
    int saved = -1;
};
