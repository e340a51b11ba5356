/*
 * Looks up the firmware offered for one article number and, when a dongle is used, compares it
 * with what that dongle carries. Without a requested article the dongle is opened first, because
 * its data file supplies both the article and the version to compare. The manifest is fetched
 * next, and an interrupt or a service problem ends the run there. What remains is reported as one
 * JSON result or as text lines, with an exit code that tells whether there is something newer.
 */
#include "checkcommand.h"

#include "companionsession.h"
#include "dongledataview.h"
#include "jsonvalues.h"

#include <QJsonObject>

ExitCode CheckCommand::run(CompanionSession &session, const QString &requestedArticle)
{
    CompanionOutput &output = session.output;
    DongelBRVFile dongle;
    QString article = requestedArticle;
    DongleDataFileLocation location;
    if (article.isEmpty()) {
        ExitCode failure = ExitCode::OtherError;
        if (!session.openDongle(dongle, &location, &failure))
            return failure;
        article = dongle.articleNumberText();
    }
    // Taken from the request and not from article, which by now holds the dongle's own number when
    // none was requested.
    const bool withDongle = requestedArticle.isEmpty();

    const CompanionSession::ServiceProblem problem = session.fetchManifest();
    if (problem.isInterrupted()) {
        output.setReason(QStringLiteral("interrupted before the manifest came"));
        output.addResult({{QStringLiteral("article"), article}});
        return problem.exitCode();
    }
    if (!problem.isNull()) {
        output.error(problem.reason);
        output.addResult({{QStringLiteral("article"), article},
                          {QStringLiteral("problem"), problem.kind}});
        return problem.exitCode();
    }

    const QString offer = session.updater.availableUpdateText(article);
    // The comparison is strict: a dongle at version 5 with 5 on offer ends with NothingToDo, with
    // 6 on offer it ends with Done. With --article newer stays false, as there is no installed
    // version.
    const bool newer = withDongle && !offer.isEmpty()
                       && quint32(session.updater.availableVersion()) > dongle.versionNumber;
    QJsonObject result{{QStringLiteral("command"), QStringLiteral("check")},
                       {QStringLiteral("article"), article},
                       {QStringLiteral("available"), offer},
                       {QStringLiteral("availableArticle"), JsonValues::articleOfOffer(offer)},
                       {QStringLiteral("availableVersion"), JsonValues::versionOfOffer(offer)}};
    if (withDongle) {
        result.insert(QStringLiteral("installed"),
                      DongleDataView::softwareVersionText(dongle.headerBlock2.softwareVersion));
        result.insert(QStringLiteral("installedVersion"),
                      JsonValues::versionOfWord(dongle.headerBlock2.softwareVersion));
        result.insert(QStringLiteral("newer"), newer);
    }

    if (offer.isEmpty()) {
        const QString reason = QStringLiteral("no entry for article %1 in the manifest").arg(article);
        output.setReason(reason);
        if (output.isJson()) {
            result.insert(QStringLiteral("problem"), QStringLiteral("no entry"));
            output.addResult(result);
        } else {
            output.line(reason);
        }
        return ExitCode::NothingToDo;
    }
    if (withDongle && !newer)
        output.setReason(QStringLiteral("no newer firmware"));
    if (output.isJson()) {
        output.addResult(result);
    } else {
        output.line(QStringLiteral("Article-ID: %1").arg(article));
        if (withDongle)
            output.line(QStringLiteral("Software-Version: %1")
                            .arg(result.value(QStringLiteral("installed")).toString()));
        output.line(QStringLiteral("Available Update (Online): %1").arg(offer));
        if (withDongle)
            output.line(newer ? QStringLiteral("A newer firmware is available.")
                              : QStringLiteral("No newer firmware."));
        // The offer stands; what an update would do with this dongle is said beside it.
        session.sayUpdateRefusal(location);
    }
    // A lookup by article ends with Done once there is an offer; testing withDongle keeps its
    // false newer from counting as nothing to do.
    return withDongle && !newer ? ExitCode::NothingToDo : ExitCode::Done;
}
