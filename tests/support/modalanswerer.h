#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QList>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <chrono>

// Answers the modal dialogs that a command runs in an event loop of its own, so that a test can
// drive such a command and see afterwards what was asked. While started it looks for the active
// modal widget on every tick of the nested loop: a file dialog is cancelled, or answered with
// pickFile; a message box is closed with its OK button; anything else is closed.
class ModalAnswerer
{
public:
    struct Seen
    {
        QString className;
        QString title;
        QWidget *parent = nullptr;
        // file dialogs
        QStringList nameFilters;
        // message boxes
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QPixmap iconPixmap;
        QList<QMessageBox::StandardButton> buttons;
    };

    ModalAnswerer()
    {
        timer.setInterval(pollInterval);
        QObject::connect(&timer, &QTimer::timeout, [this] { answer(); });
    }

    void start() { timer.start(); }
    void stop() { timer.stop(); }

    int count(const QString &className) const
    {
        int n = 0;
        for (const Seen &s : seen)
            n += s.className == className ? 1 : 0;
        return n;
    }

    QString pickFile; // empty: the file dialog is cancelled
    QVector<Seen> seen;

private:
    // A modal dialog shows within a few event loop rounds; a short interval keeps tests quick.
    static constexpr std::chrono::milliseconds pollInterval{10};

    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (answered.contains(modal)) {
            // The answer did not close it (e.g. a picked file that doesn't exist): give up on
            // it rather than leave the test waiting for a user.
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
            return;
        }
        answered.append(modal);

        Seen s;
        s.className = QString::fromLatin1(modal->metaObject()->className());
        s.title = modal->windowTitle();
        s.parent = modal->parentWidget();
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            s.nameFilters = dialog->nameFilters();
            seen.append(s);
            if (pickFile.isEmpty()) {
                dialog->reject();
            } else {
                // selectFile() leaves the name field alone while it has the keyboard focus,
                // and the list view's selection only follows once the folder has been read.
                if (QWidget *focus = dialog->focusWidget())
                    focus->clearFocus();
                dialog->selectFile(pickFile);
                // QFileDialog narrows accept() to protected; it still checks the file.
                static_cast<QDialog *>(dialog)->accept();
            }
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            s.text = box->text();
            s.icon = box->icon();
            s.iconPixmap = box->iconPixmap();
            const QList<QAbstractButton *> buttons = box->buttons();
            for (QAbstractButton *button : buttons)
                s.buttons.append(box->standardButton(button));
            seen.append(s);
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->close();
        } else {
            seen.append(s);
            modal->close();
        }
    }

    QTimer timer;
    QList<QPointer<QWidget>> answered;
};
