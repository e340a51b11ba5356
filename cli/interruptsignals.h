#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a signal of the event loop while an instance lives, so that
// the companion decides what an interrupt means at the point the update has reached, instead
// of dying in the middle of it. The handler only writes a byte to a pipe; everything else
// happens on the event loop, between two steps of the update. The previous handlers come back
// when the instance goes.
class InterruptSignals : public QObject
{
    Q_OBJECT

public:
    explicit InterruptSignals(QObject *parent = nullptr);
    ~InterruptSignals() override;

    // The exit code of a program ended by an interrupt, as shells report Ctrl+C.
    static constexpr int exitCode = 130;

    // Readable once an interrupt came, for a blocking wait outside the event loop (a question
    // on the terminal) that must end on one; -1 where there is none.
    int descriptor() const;
    // Emits interrupted() now for an interrupt that came while no event loop ran.
    void deliverPending();
    // An interrupt has been delivered, perhaps while nobody listened (a keyring's own wait).
    bool hasCome() const { return came; }

signals:
    void interrupted();

private:
    void readPipe();

    std::unique_ptr<QSocketNotifier> notifier;
    bool came = false;
};
