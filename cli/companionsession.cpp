#include "companionsession.h"

#include "replyguard.h"
#include "serviceaddress.h"
#include "updateservicesettings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

namespace {

CompanionSession::ServiceProblem problemOf(QNetworkReply *reply)
{
    using Problem = CompanionSession::ServiceProblem;
    switch (ReplyGuard::stopOf(reply)) {
    case ReplyGuard::Stop::Stalled:
        return Problem{QStringLiteral("stalled"),
                       QStringLiteral("no data from the service for 30 s")};
    case ReplyGuard::Stop::TooLarge:
        return Problem{QStringLiteral("service"),
                       QStringLiteral("the manifest is larger than 16 MiB")};
    default:
        break;
    }
    const QString reason = reply->errorString();
    switch (reply->error()) {
    case QNetworkReply::NoError:
        return Problem();
    case QNetworkReply::AuthenticationRequiredError:
        return Problem{QStringLiteral("authentication"),
                       QStringLiteral("the service refused the login (%1)").arg(reason)};
    case QNetworkReply::SslHandshakeFailedError:
        return Problem{QStringLiteral("tls"),
                       QStringLiteral("the service's certificate is not trusted (%1)")
                           .arg(reason)};
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return Problem{QStringLiteral("unreachable"),
                       QStringLiteral("the service cannot be reached (%1)").arg(reason)};
    default:
        return Problem{QStringLiteral("service"),
                       QStringLiteral("the service answered with an error (%1)").arg(reason)};
    }
}

} // namespace

CompanionSession::CompanionSession(CompanionOutput &output)
    : output(output)
    , history({QStringLiteral("brvflashmate-cli"), QCoreApplication::applicationVersion(),
               QString()})
{
    const UpdateServiceSettings settings = UpdateServiceSettings::load();
    history.setSource(ServiceAddress::originOf(QUrl(settings.baseUrl, QUrl::TolerantMode)));
    updater.installationSequence().setRecorder(&history);
    output.setServiceAddress(QUrl(settings.baseUrl, QUrl::TolerantMode));
    updater.setBaseUrl(settings.baseUrl);
    updater.setCredentials(settings.userName, settings.password);
    updater.addCaCertificates(settings.caCertificates);
    // As in the window: the reboot shows as the dongle's volume going away.
    updater.detectRebootBySerialPort = 0;
    // Every status line the window would show, the alias notice of a lookup included.
    QObject::connect(&updater, &onlineupdate::MessageBroadcast, &updater,
                     [&output](const QString &line) { output.line(line); });
}

bool CompanionSession::openDongle(DongelBRVFile &file, DongleDataFileLocation *where,
                                  ExitCode *failure)
{
    const manufacturerDetails::Entry &mainLine = updater.volumeTable.entries.first();
    *where = locateDongleDataFile(DeviceScanner::system(), mainLine.volumeLabel,
                                  mainLine.firmwareFile, manufacturerDetails::volumeBytes);
    if (!where->isFound()) {
        output.error(QStringLiteral("no dongle found"));
        *failure = ExitCode::NoDongle;
        return false;
    }
    // Before loading, as the window does: the support log's line tells where the file came from.
    file.setFromDongleDrive(true);
    if (!loadDataFile(file, where->path)) {
        *failure = ExitCode::OtherError;
        return false;
    }
    return true;
}

bool CompanionSession::loadDataFile(DongelBRVFile &file, const QString &path)
{
    if (file.loadFile(path))
        return true;
    output.error(QStringLiteral("Error accessing %1:\n%2.").arg(path, file.errorString));
    return false;
}

CompanionSession::ServiceProblem CompanionSession::fetchManifest()
{
    // The client sends nothing to such an address, so no reply would end the wait below.
    const QString addressProblem = updater.serviceAddressProblem();
    if (!addressProblem.isEmpty())
        return ServiceProblem{QStringLiteral("address"), addressProblem};
    ServiceProblem problem;
    QEventLoop loop;
    // Connected after the client's own slot, so the manifest is stored when this one runs.
    QObject::connect(updater.manifestManager, &QNetworkAccessManager::finished, &loop,
                     [&](QNetworkReply *reply) {
                         problem = problemOf(reply);
                         loop.quit();
                     });
    updater.requestManifest();
    loop.exec();
    return problem;
}
