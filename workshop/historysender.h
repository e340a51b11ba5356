#pragma once

#include "historyforwarder.h"

#include <QString>

// The background sender of the history's rows: a companion process of its own
// (`brvflashmate-cli history --forward`), started without waiting for it, so that an update
// never waits for the server nor shares its fate. One sender runs per history file; a second
// one started meanwhile leaves the rows to it.
class HistorySender
{
public:
    // Starts a sender when a history server is configured. Called at a program's start and
    // after each row the history writes; it returns at once. The start happens on a thread of
    // its own, a moment later, so that the rows of one update's burst go with one sender.
    static void startInBackground(const QString &historyPath);
    // Starts at once what was asked for and waits for the starts (milliseconds, never for a
    // sender or the server): before a program ends, so that its last row's sender is started.
    static void waitForStarts();

    // The sender's own work: sends what waits until nothing does or the pauses run out.
    // `steppedAside`: another sender holds this history's rows, nothing was tried.
    static HistoryForwarder::Result run(const QString &historyPath, bool *steppedAside);

    // The lock file that keeps a second sender of this history away.
    static QString lockPath(const QString &historyPath);
    // The program that sends: the companion beside this program.
    static QString senderProgram();
};
