/*
 * Reads lines from standard input, with or without echo, and makes foreign text fit to print. The
 * plain reader goes through a text stream; the one that can be woken polls the descriptor itself,
 * because a wait inside stdio could not be ended by a second descriptor.
 */
#include "terminal.h"

#include "qtcompat.h"

#include <QTextStream>

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace Terminal {

bool inputIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stdin));
#else
    return ::isatty(STDIN_FILENO);
#endif
}

bool outputIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stdout));
#else
    return ::isatty(STDOUT_FILENO);
#endif
}

QString readLine()
{
    QTextStream in(stdin);
    QtCompat::useUtf8(in);
    return in.readLine();
}

QString readLineUnless(int wake, bool *woken)
{
    *woken = false;
#ifdef Q_OS_WIN
    Q_UNUSED(wake)
    return readLine();
#else
    if (wake < 0)
        return readLine();
    // Byte by byte from the descriptor, so that nothing waits in a buffer of stdio's.
    QByteArray line;
    for (;;) {
        pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            // A signal can break off the wait; polling again then finds the wake descriptor, if
            // the signal made it readable.
            if (errno == EINTR)
                continue;
            break;
        }
        // Looked at before the input, so when both are ready the wake wins.
        if (waits[1].revents & POLLIN) {
            *woken = true;
            return QString();
        }
        char byte = 0;
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        // End of input or an error returns what has been read so far, so a last line without a
        // newline still counts.
        if (got <= 0 || byte == '\n')
            break;
        line.append(byte);
    }
    // Decoded only as a whole, since one character may span several bytes.
    return QString::fromUtf8(line);
#endif
}

QString readSecretLine()
{
    // Piped input has no echo to switch off and needs no extra newline.
    if (!inputIsTerminal())
        return readLine();
#ifdef Q_OS_WIN
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    GetConsoleMode(input, &mode);
    SetConsoleMode(input, mode & ~DWORD(ENABLE_ECHO_INPUT));
    const QString line = readLine();
    SetConsoleMode(input, mode);
#else
    termios saved;
    ::tcgetattr(STDIN_FILENO, &saved);
    termios silent = saved;
    // Only the echo is cleared; the terminal's line editing keeps working.
    silent.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    const QString line = readLine();
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
#endif
    // The typed line's end was not echoed either.
    std::fputs("\n", stderr);
    return line;
}

QString printable(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar character : text) {
        const uint code = character.unicode();
        // Some terminals take the C1 range as controls too, CSI (U+009B) among them.
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
            shown += QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
        else
            shown += character;
    }
    return shown;
}

} // namespace Terminal
