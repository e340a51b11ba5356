/*
 * The constructor gathers the complaints about unreadable settings files once, and each status
 * line shown later is put in front of that list. The joined text is stored whole in the label;
 * painting shortens it afresh for the present width.
 */
#include "servicestatuslabel.h"

#include "statuslinetranslation.h"
#include "updateservicesettings.h"

#include <QPainter>
#include <QStyle>

ServiceStatusLabel::ServiceStatusLabel(QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("serviceStatus"));
    // The line may quote the service's own words: never markup.
    setTextFormat(Qt::PlainText);
    // Ignored makes the layout disregard the width hint, so the text's length has no say in the
    // label's width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    for (const UpdateServiceSettings::UnreadableFile &file :
         UpdateServiceSettings::unreadableFiles()) {
        unreadableSettings << tr("Cannot read the settings file %1: %2")
                                  .arg(file.fileName, StatusLineTranslation::shown(file.problem));
    }
    showState(QStringLiteral("Update service: connecting"));
}

QSize ServiceStatusLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

QSize ServiceStatusLabel::sizeHint() const
{
    return {0, QLabel::sizeHint().height()};
}

QString ServiceStatusLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void ServiceStatusLabel::showState(const QString &line)
{
    // Works on a copy: prepending to the member itself would pile up old status lines with each
    // call.
    QStringList parts = unreadableSettings;
    parts.prepend(StatusLineTranslation::shown(line));
    setText(parts.join(QStringLiteral(" \u2014 ")));
    setToolTip(parts.join(QLatin1Char('\n')));
}

// Replaces QLabel's own painting, which would draw the whole text.
void ServiceStatusLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shownText(), foregroundRole());
}
