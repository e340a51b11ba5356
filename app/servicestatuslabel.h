#pragma once

#include <QLabel>
#include <QStringList>

// The status bar's line on the update service: "Update service: connected", or what went wrong,
// in the technician's language. A settings file the tool cannot read stays named beside it,
// since the address or login it holds is then not the one in use.
//
// The window has a fixed width and a fault can be longer than it: the line is painted elided
// to the room it has, and the whole of it is the tool tip (and the label's text, for screen
// readers). A long line never widens the window.
class ServiceStatusLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ServiceStatusLabel(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

    // What the label paints at its present width.
    QString shownText() const;

public slots:
    // A line of the update client, in English as it logs it.
    void showState(const QString &line);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList unreadableSettings;
};
