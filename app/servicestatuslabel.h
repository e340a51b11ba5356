#pragma once

#include <QLabel>
#include <QStringList>

// The status bar's line on the update service: "Update service: connected", or what went wrong,
// in the technician's language. A settings file the tool cannot read stays named beside it,
// since the address or login it holds is then not the one in use.
class ServiceStatusLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ServiceStatusLabel(QWidget *parent = nullptr);

public slots:
    // A line of the update client, in English as it logs it.
    void showState(const QString &line);

private:
    QStringList unreadableSettings;
};
