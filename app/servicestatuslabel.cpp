#include "servicestatuslabel.h"

#include "statuslinetranslation.h"
#include "updateservicesettings.h"

ServiceStatusLabel::ServiceStatusLabel(QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("serviceStatus"));
    // The line may quote the service's own words: never markup.
    setTextFormat(Qt::PlainText);
    for (const UpdateServiceSettings::UnreadableFile &file :
         UpdateServiceSettings::unreadableFiles()) {
        unreadableSettings << tr("Cannot read the settings file %1: %2")
                                  .arg(file.fileName, file.problem);
    }
    showState(QStringLiteral("Update service: connecting"));
}

void ServiceStatusLabel::showState(const QString &line)
{
    QStringList parts = unreadableSettings;
    parts.prepend(StatusLineTranslation::shown(line));
    setText(parts.join(QStringLiteral(" \u2014 ")));
    setToolTip(parts.join(QLatin1Char('\n')));
}
