/*
 * Gathers the settings in effect into rows of key, value and origin, then prints them as one JSON
 * object or as lines of text. The rows, the proxy and the keyring's state are worked out before
 * the form is chosen, so both forms draw on the same values. With the test flag, the settings
 * already loaded go on into a session that fetches the manifest, and the outcome of that fetch
 * decides the exit code.
 */
#include "configcommand.h"

#include "companionoutput.h"
#include "companionsession.h"
#include "historyserversettings.h"
#include "keyringprobe.h"
#include "manifestkeys.h"
#include "proxyenvironment.h"
#include "serviceaddress.h"
#include "updateservicesettings.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkProxyFactory>
#include <QUrl>

namespace {

// One row of the report. The value is printed as it stands, so a secret has to be replaced by
// words before it is put here.
struct Setting
{
    QString key;
    QString value;
    QString origin;
};

// The order of the tests matters: a password that came from the keyring proves that it answered. A
// keyring can also answer without a password, for instance when a settings file supplied it, and
// the problem text is used only when there was no answer.
QString keyringState(const UpdateServiceSettings &settings)
{
    const QString keyring = QStringLiteral("the system keyring (%1)").arg(KeyringProbe::keyringName());
    if (settings.passwordOrigin == UpdateServiceSettings::keyringOrigin())
        return QStringLiteral("%1 answered and holds the password").arg(keyring);
    if (settings.keyringAnswered)
        return QStringLiteral("%1 answered and holds no password").arg(keyring);
    return QStringLiteral("%1 gave no answer: %2").arg(keyring, settings.keyringProblem);
}

// The count is that of the certificates loaded, not of the files: a file with two of them gives
// "FILE (2 certificate(s) added to the system's)", and a named file that yielded none still shows,
// with 0.
QString caState(const UpdateServiceSettings &settings)
{
    if (settings.caCertificatesFile.isEmpty())
        return QStringLiteral("none");
    return QStringLiteral("%1 (%2 certificate(s) added to the system's)")
        .arg(settings.caCertificatesFile)
        .arg(settings.caCertificates.size());
}

} // namespace

ExitCode ConfigCommand::run(CompanionOutput &output, bool test, InterruptSignals *interrupts)
{
    const UpdateServiceSettings settings = UpdateServiceSettings::load();
    // The proxy a request would take: the same set-up the update client makes.
    ProxyEnvironment::adoptUpperCase();
    // This holds for the whole process, so it stays in force after the report, during the test as
    // well.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    // Tolerant parsing mends small slips such as a stray space instead of rejecting the address.
    // The text as written is passed on beside the parsed form below.
    const QUrl service(settings.baseUrl, QUrl::TolerantMode);

    // The rows learn only whether a password is set.
    const QString passwordText = settings.password.isEmpty() ? QStringLiteral("not set")
                                                             : QStringLiteral("set (not shown)");
    // The order here is the order of printing. Address and password carry their origin in the
    // loaded settings, the other two are looked up by key; an empty password origin gets words so
    // that "(from ...)" still reads as a sentence.
    QVector<Setting> shown{
        {QLatin1String(UpdateServiceSettings::baseUrlKey),
         ServiceAddress::withoutUserInfo(settings.baseUrl, service), settings.baseUrlOrigin},
        {QLatin1String(UpdateServiceSettings::userNameKey), settings.userName,
         UpdateServiceSettings::originOf(UpdateServiceSettings::userNameKey)},
        {QLatin1String(UpdateServiceSettings::passwordKey), passwordText,
         settings.passwordOrigin.isEmpty()
             ? QStringLiteral("neither the keyring nor a settings file")
             : settings.passwordOrigin},
        {QLatin1String(UpdateServiceSettings::caCertificatesKey), caState(settings),
         UpdateServiceSettings::originOf(UpdateServiceSettings::caCertificatesKey)},
    };
    // The workshop's history server, where one is set: its address without a password.
    const HistoryServerSettings historyServer = HistoryServerSettings::load();
    // Without a configured history server the list keeps its four rows.
    if (historyServer.address.isConfigured()) {
        shown.append({QLatin1String(HistoryServerAddress::settingKey),
                      historyServer.address.displayText(), historyServer.origin});
        if (!historyServer.caOrigin.isEmpty())
            shown.append({QLatin1String(HistoryServerAddress::caCertificatesKey),
                          historyServer.address.caCertificatesFile(), historyServer.caOrigin});
    }
    // Proxy rules can differ by scheme and host, so the answer is asked for this one address.
    const QString proxy = ServiceAddress::proxyOf(service);
    const QString keyring = keyringState(settings);
    // Whom the tool trusts to sign the manifest (a user's own key is named as ignored).
    const QString manifestKeys = ManifestKeys::load().description();
    // One "file: problem" text for each file; both output forms use this list.
    QStringList unreadable;
    for (const UpdateServiceSettings::UnreadableFile &file :
         UpdateServiceSettings::unreadableFiles())
        unreadable << QStringLiteral("%1: %2").arg(file.fileName, file.problem);

    // The JSON object has its unreadableFiles array even when it is empty, whereas the text form
    // then prints no such line.
    if (output.isJson()) {
        QJsonArray values;
        for (const Setting &setting : shown)
            values.append(QJsonObject{{QStringLiteral("key"), setting.key},
                                      {QStringLiteral("value"), setting.value},
                                      {QStringLiteral("origin"), setting.origin}});
        output.object({{QStringLiteral("event"), QStringLiteral("settings")},
                       {QStringLiteral("command"), QStringLiteral("config")},
                       {QStringLiteral("settings"), values},
                       {QStringLiteral("proxy"), proxy},
                       {QStringLiteral("keyring"), keyring},
                       {QStringLiteral("manifestKeys"), manifestKeys},
                       {QStringLiteral("unreadableFiles"), QJsonArray::fromStringList(unreadable)}});
    } else {
        for (const Setting &setting : shown)
            output.line(QStringLiteral("%1 = %2  (from %3)")
                            .arg(setting.key, setting.value, setting.origin));
        output.line(QStringLiteral("Proxy: %1").arg(proxy));
        output.line(QStringLiteral("Keyring: %1").arg(keyring));
        output.line(QStringLiteral("Manifest keys: %1").arg(manifestKeys));
        for (const QString &file : qAsConst(unreadable))
            output.line(QStringLiteral("Unreadable settings file: %1").arg(file));
        if (!historyServer.refusal().isEmpty())
            output.line(historyServer.refusal());
    }
    // Unreadable files or a silent keyring do not change the exit code: the plain report informs
    // and ends with Done.
    if (!test)
        return ExitCode::Done;

    CompanionSession session(output, settings);
    session.interrupts = interrupts;
    const CompanionSession::ServiceProblem problem = session.fetchManifest();
    // Asked before the general branch, so that an interrupt returns the problem's own exit code
    // and not ServiceError.
    if (problem.isInterrupted()) {
        output.addResult({{QStringLiteral("test"), QStringLiteral("failed")}});
        output.setReason(QStringLiteral("interrupted before the manifest came"));
        return problem.exitCode();
    }
    if (!problem.isNull()) {
        output.error(problem.reason);
        output.addResult({{QStringLiteral("test"), QStringLiteral("failed")},
                          {QStringLiteral("problem"), problem.kind}});
        return ExitCode::ServiceError;
    }
    output.addResult({{QStringLiteral("test"), QStringLiteral("passed")}});
    if (!output.isJson())
        output.line(QStringLiteral("Update service: connected; the manifest was loaded."));
    return ExitCode::Done;
}
