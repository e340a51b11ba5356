/*
 * Checks how loadSettings() combines the update service's address, login and CA certificates from
 * up to four settings files, and which warnings it gives. The tests share no members; what they
 * work on is files on disk, redirected by an IsolatedSettings that must exist before a file is
 * touched. A test fills the files, then sets their modes, then loads once and compares both values
 * and warnings. That order matters, since a mode needs an existing file and decides whether its
 * password is accepted. The data functions describe files by short names, which the helpers turn
 * into paths, writes and passwords.
 */
#include "isolatedsettings.h"
#include "loadedsettings.h"
#include "testfiles.h"
#include "updateservicesettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <unistd.h>

namespace {

// The keys are spelled out here and not taken from UpdateServiceSettings, so a key renamed there
// makes these tests fail instead of following along.
const QString baseUrlKey = QStringLiteral("UpdateService/baseUrl");
const QString userNameKey = QStringLiteral("UpdateService/userName");
const QString passwordKey = QStringLiteral("UpdateService/password");

// QSettings finds the file itself from scope, organisation and application, so call this only
// while an IsolatedSettings exists; otherwise it edits the real settings of whoever runs the
// tests. Only the user's file changes, and a value in a fallback file would show through
// afterwards.
void removeUserKey(const QString &key)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brevant"),
                       QStringLiteral("Flashmate"));
    settings.remove(key);
    settings.sync();
}

// Unix mode bits (e.g. 0640) as Qt permissions.
QFileDevice::Permissions permissionsFromMode(int mode)
{
    // A mode cannot simply be cast, because Qt's flags use other bit values. 0640 contains 0400,
    // 0200 and 0040, which gives ReadOwner, WriteOwner and ReadGroup. Execute bits have no entry
    // and are dropped.
    QFileDevice::Permissions permissions;
    const struct
    {
        int bit;
        QFileDevice::Permission permission;
    } bits[] = {
        {0400, QFileDevice::ReadOwner}, {0200, QFileDevice::WriteOwner},
        {0040, QFileDevice::ReadGroup}, {0020, QFileDevice::WriteGroup},
        {0004, QFileDevice::ReadOther}, {0002, QFileDevice::WriteOther},
    };
    for (const auto &b : bits) {
        if (mode & b.bit)
            permissions |= b.permission;
    }
    return permissions;
}

} // namespace

class SettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void scopes_data();
    void scopes();
    void passwordFilePermissions_data();
    void passwordFilePermissions();
    void caCertificates_data();
    void caCertificates();
    void utf8File_data();
    void utf8File();
    void unreadableFileIsReported_data();
    void unreadableFileIsReported();
};

void SettingsTest::defaults()
{
    IsolatedSettings isolated;
    // The isolated user's file starts with an address of its own, which would hide the one built
    // into the program.
    removeUserKey(baseUrlKey);

    const LoadedSettings loaded = loadSettings();
    QCOMPARE(loaded.settings.baseUrl, QStringLiteral(FLASHMATE_UPDATE_BASE_URL));
    QCOMPARE(loaded.settings.userName, QStringLiteral("update"));
    QVERIFY(loaded.settings.password.isEmpty());
    QCOMPARE(loaded.warnings, QString());
}

void SettingsTest::scopes_data()
{
    QTest::addColumn<QVariantMap>("user");
    QTest::addColumn<QVariantMap>("system");
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("password");

    // The two maps differ in every value, so each result shows which file it came from.
    const QVariantMap user{{baseUrlKey, QStringLiteral("https://user.example/api/firmware/")},
                           {userNameKey, QStringLiteral("user-login")},
                           {passwordKey, QStringLiteral("user-password-16")}};
    const QVariantMap system{{baseUrlKey, QStringLiteral("https://system.example/api/firmware/")},
                             {userNameKey, QStringLiteral("system-login")},
                             {passwordKey, QStringLiteral("system-passwd-16")}};
    QVariantMap userWithoutPassword = user;
    userWithoutPassword.remove(passwordKey);

    QTest::newRow("user over system") << user << system << user.value(baseUrlKey).toString()
                                      << "user-login" << "user-password-16";
    QTest::newRow("system only") << QVariantMap() << system
                                 << system.value(baseUrlKey).toString() << "system-login"
                                 << "system-passwd-16";
    QTest::newRow("user only") << user << QVariantMap() << user.value(baseUrlKey).toString()
                               << "user-login" << "user-password-16";
    // Keys are looked up one by one, not file by file: address and user name come from the user's
    // file, while the missing password is taken from the system-wide one.
    QTest::newRow("password from system only")
        << userWithoutPassword << system << user.value(baseUrlKey).toString() << "user-login"
        << "system-passwd-16";
}

void SettingsTest::scopes()
{
    QFETCH(QVariantMap, user);
    QFETCH(QVariantMap, system);
    QFETCH(QString, baseUrl);
    QFETCH(QString, userName);
    QFETCH(QString, password);

    IsolatedSettings isolated;
    // Without this the row "system only" would get the address that IsolatedSettings put into the
    // user's file.
    removeUserKey(baseUrlKey);
    for (auto it = user.cbegin(); it != user.cend(); ++it)
        isolated.setUser(it.key(), it.value());
    for (auto it = system.cbegin(); it != system.cend(); ++it)
        isolated.setSystem(it.key(), it.value());
    // Owner-only modes keep the permission check out of this test: a password in a file others can
    // read would be refused, whatever the order of the scopes.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    for (const QString &file : {isolated.userFile(), isolated.systemFile()}) {
        // A row with an empty map writes nothing to that scope, so its file may be missing, and
        // setting the mode of a missing file fails.
        if (QFile::exists(file))
            QVERIFY(QFile::setPermissions(file, ownerOnly));
    }

    const LoadedSettings loaded = loadSettings();
    QCOMPARE(loaded.settings.baseUrl, baseUrl);
    QCOMPARE(loaded.settings.userName, userName);
    QCOMPARE(loaded.settings.password, password);
    QCOMPARE(loaded.warnings, QString());
}

namespace {

// The four files QSettings reads, by a short name: the user's and the system-wide application
// files, and the organisation-wide file beside each.
QString locationOf(const IsolatedSettings &isolated, const QString &where)
{
    // The names must match those in passwordFilePermissions_data() exactly; whatever is not one of
    // the three compared here is taken as the system organisation file.
    if (where == QLatin1String("user"))
        return isolated.userFile();
    if (where == QLatin1String("user organisation"))
        return isolated.userOrganisationFile();
    if (where == QLatin1String("system"))
        return isolated.systemFile();
    return isolated.systemOrganisationFile();
}

// Has to map the names just as locationOf() does, or the test would write to one file and set the
// mode of another.
void writeTo(IsolatedSettings &isolated, const QString &where, const QString &key,
             const QString &value)
{
    if (where == QLatin1String("user"))
        isolated.setUser(key, value);
    else if (where == QLatin1String("user organisation"))
        isolated.setUserOrganisation(key, value);
    else if (where == QLatin1String("system"))
        isolated.setSystem(key, value);
    else
        isolated.setSystemOrganisation(key, value);
}

// Each file holds a password of its own, so the one used tells where it came from.
QString passwordOf(const QString &where)
{
    // The name is copied first because replace() changes the string in place. For "user
    // organisation" the middle part becomes "user-organisation".
    return QStringLiteral("Pw7-%1!#16").arg(QString(where).replace(QLatin1Char(' '), '-'));
}

} // namespace

void SettingsTest::passwordFilePermissions_data()
{
    // Rows list a file in one of the two maps, not both. The modes are octal literals, stored in
    // the map as plain integers.
    QTest::addColumn<QVariantMap>("passwords"); // file → mode, for files holding a password
    QTest::addColumn<QVariantMap>("others");    // file → mode, for files without one
    QTest::addColumn<QString>("used");          // the file whose password is used, or empty
    QTest::addColumn<QString>("warned");        // the file named in the warning, or empty

    const QString user = QStringLiteral("user");
    const QString userOrg = QStringLiteral("user organisation");
    const QString system = QStringLiteral("system");
    const QString systemOrg = QStringLiteral("system organisation");
    const QString none;
    using Map = QVariantMap;

    QTest::newRow("user file 0600") << Map{{user, 0600}} << Map{{system, 0600}} << user << none;
    QTest::newRow("user file 0400") << Map{{user, 0400}} << Map{{system, 0600}} << user << none;
    // Only read access for others counts: a group that may write but not read does not make the
    // password unusable.
    QTest::newRow("user file 0620, group may only write")
        << Map{{user, 0620}} << Map{{system, 0600}} << user << none;
    QTest::newRow("user file 0640") << Map{{user, 0640}} << Map{{system, 0600}} << none << user;
    QTest::newRow("user file 0604") << Map{{user, 0604}} << Map{{system, 0600}} << none << user;
    QTest::newRow("system file 0600")
        << Map{{system, 0600}} << Map{{user, 0600}} << system << none;
    QTest::newRow("system file 0640")
        << Map{{system, 0640}} << Map{{user, 0600}} << none << system;
    QTest::newRow("system file 0604")
        << Map{{system, 0604}} << Map{{user, 0600}} << none << system;
    // Just the file that supplies the password is judged. The readable system-wide file lies
    // behind the user's and is neither used nor warned about.
    QTest::newRow("user file 0600 over readable system file")
        << Map{{user, 0600}, {system, 0644}} << Map() << user << none;
    // A file without a password may be readable by everyone; it causes no warning and the search
    // goes on to the next file.
    QTest::newRow("readable user file without password, system file 0600")
        << Map{{system, 0600}} << Map{{user, 0644}} << system << none;
    QTest::newRow("user organisation file 0600")
        << Map{{userOrg, 0600}} << Map{{user, 0600}} << userOrg << none;
    QTest::newRow("user organisation file 0644")
        << Map{{userOrg, 0644}} << Map{{user, 0600}} << none << userOrg;
    // A refused password ends the search. The system-wide file at 0600 would be acceptable, but
    // the user organisation file comes before it, so no password is used at all.
    QTest::newRow("user organisation file 0644 under system file 0600")
        << Map{{userOrg, 0644}, {system, 0600}} << Map{{user, 0600}} << none << userOrg;
    QTest::newRow("system organisation file 0600")
        << Map{{systemOrg, 0600}} << Map{{user, 0600}} << systemOrg << none;
    QTest::newRow("system organisation file 0604")
        << Map{{systemOrg, 0604}} << Map{{user, 0600}, {system, 0600}} << none << systemOrg;
    // The application's file comes before the organisation's within the system scope too, so the
    // readable one behind it is ignored.
    QTest::newRow("system file 0600 over readable system organisation file")
        << Map{{system, 0600}, {systemOrg, 0644}} << Map{{user, 0600}} << system << none;
}

void SettingsTest::passwordFilePermissions()
{
    QFETCH(QVariantMap, passwords);
    QFETCH(QVariantMap, others);
    QFETCH(QString, used);
    QFETCH(QString, warned);

    IsolatedSettings isolated;
    const QString baseUrl = QStringLiteral("https://service.example/api/firmware/");
    isolated.setUser(baseUrlKey, baseUrl);
    for (auto it = passwords.cbegin(); it != passwords.cend(); ++it)
        writeTo(isolated, it.key(), passwordKey, passwordOf(it.key()));
    // Gives the file some content without a password, so that it exists and can take a mode. The
    // name equals the default, so the user name expected below is the same in all rows.
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        writeTo(isolated, it.key(), userNameKey, QStringLiteral("update"));
    // Modes are set after all the writing, since a file at 0400 may not accept another write.
    for (const QVariantMap &files : {passwords, others}) {
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            QVERIFY(QFile::setPermissions(locationOf(isolated, it.key()),
                                          permissionsFromMode(it.value().toInt())));
        }
    }

    const LoadedSettings loaded = loadSettings();
    // Refusing a password does not discard the rest of its file: with the user's file at 0640 the
    // address is still taken from it.
    QCOMPARE(loaded.settings.baseUrl, baseUrl);
    QCOMPARE(loaded.settings.userName, QStringLiteral("update"));
    QCOMPARE(loaded.settings.password, used.isEmpty() ? QString() : passwordOf(used));

    if (warned.isEmpty()) {
        QCOMPARE(loaded.warnings, QString());
        return;
    }
    const QString file = locationOf(isolated, warned);
    QCOMPARE(loaded.warnings.count(QLatin1Char('\n')), 1);
    QVERIFY(loaded.warnings.endsWith(QLatin1Char('\n')));
    QVERIFY2(loaded.warnings.contains(file), qPrintable(loaded.warnings));
    QVERIFY2(loaded.warnings.contains(QLatin1String("chmod")), qPrintable(loaded.warnings));
    QVERIFY2(loaded.warnings.contains(QLatin1String("brvflashmate-cli login")),
             qPrintable(loaded.warnings));
    // Every password written is looked for, not just the refused one, so a warning cannot leak a
    // password from a file that was passed over.
    for (auto it = passwords.cbegin(); it != passwords.cend(); ++it)
        QVERIFY(!loaded.warnings.contains(passwordOf(it.key())));
}

void SettingsTest::caCertificates_data()
{
    QTest::addColumn<QByteArray>("content"); // of the file the setting names; null: no file
    QTest::addColumn<bool>("setting");
    QTest::addColumn<int>("certificates");
    QTest::addColumn<QString>("warning"); // a part of the one warning line, or empty for none

    const QByteArray service =
        readFile(QStringLiteral(FLASHMATE_TEST_CERT_DIR "/service-cert.pem"));
    const QByteArray wrongHost =
        readFile(QStringLiteral(FLASHMATE_TEST_CERT_DIR "/wronghost-cert.pem"));
    // With unreadable certificate files the rows below would be built from empty data and fail for
    // a misleading reason.
    QVERIFY(!service.isEmpty() && !wrongHost.isEmpty());

    // A null array means that no file is created, which is different from an empty one;
    // caCertificates() tells them apart with isNull().
    QTest::newRow("no setting") << QByteArray() << false << 0 << QString();
    QTest::newRow("one certificate") << service << true << 1 << QString();
    // PEM blocks carry their own begin and end lines, so joining two files yields a valid bundle
    // of two certificates.
    QTest::newRow("two certificates") << service + wrongHost << true << 2 << QString();
    QTest::newRow("missing file") << QByteArray() << true << 0 << QStringLiteral("no CA");
    QTest::newRow("no PEM certificate")
        << QByteArray("not a certificate\n") << true << 0 << QStringLiteral("no PEM certificate");
}

void SettingsTest::caCertificates()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, setting);
    QFETCH(int, certificates);
    QFETCH(QString, warning);

    IsolatedSettings isolated;
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("company-ca.pem"));
    if (!content.isNull()) {
        // The block matters: the file is closed, and its content flushed, when out goes out of
        // scope, which is before loadSettings() reads it.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(content) == content.size());
    }
    if (setting)
        isolated.setSystem(QStringLiteral("UpdateService/caCertificates"), file);

    const LoadedSettings loaded = loadSettings();
    QCOMPARE(loaded.settings.caCertificates.size(), certificates);
    // The configured path is kept even when no certificate could be loaded from it.
    QCOMPARE(loaded.settings.caCertificatesFile, setting ? file : QString());
    // Built from the whole content, QSslCertificate takes the first block, so the row with two
    // certificates also checks that their order is kept.
    if (certificates > 0)
        QCOMPARE(loaded.settings.caCertificates.first(), QSslCertificate(content, QSsl::Pem));
    if (warning.isEmpty()) {
        QCOMPARE(loaded.warnings, QString());
        return;
    }
    QCOMPARE(loaded.warnings.count(QLatin1Char('\n')), 1);
    QVERIFY2(loaded.warnings.contains(file), qPrintable(loaded.warnings));
    QVERIFY2(loaded.warnings.contains(warning), qPrintable(loaded.warnings));
}

// A settings file that exists but cannot be read is named, not passed over in silence: the
// tool would otherwise ask the build's default address. Root reads any file whatever its
// mode, so a folder in the file's place stands in for the unreadable file there.
void SettingsTest::unreadableFileIsReported_data()
{
    QTest::addColumn<bool>("systemWide");
    QTest::newRow("system-wide file") << true;
    QTest::newRow("user's file") << false;
}

void SettingsTest::unreadableFileIsReported()
{
    QFETCH(bool, systemWide);
    IsolatedSettings isolated;
    const QString file = systemWide ? isolated.systemFile() : isolated.userFile();
    // The result is ignored because the system-wide file may not exist yet. For root the path must
    // be free before a folder can be made there.
    QFile::remove(file);
    if (::geteuid() == 0) {
        QVERIFY(QDir().mkpath(file));
    } else {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write("[UpdateService]\n") > 0);
        out.close();
        // The mode is taken away after writing and closing, as it affects later attempts to open
        // the file.
        QVERIFY(QFile::setPermissions(file, QFileDevice::Permissions()));
    }

    const LoadedSettings loaded = loadSettings();
    // The expected text stops before the reason, which need not be the same for a folder as for a
    // file without read permission.
    const QString expected = QStringLiteral("Flashmate: cannot read the settings file %1: ")
                                 .arg(file);
    QVERIFY2(loaded.warnings.startsWith(expected), qPrintable(loaded.warnings));
    QCOMPARE(loaded.warnings.count(QLatin1Char('\n')), 1);
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A settings file written by hand in an editor holds UTF-8; Qt 5 would read each byte as
// Latin-1 and send a mangled login.
void SettingsTest::utf8File_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("password");

    // Here the bytes C3 A4 are one character and E2 82 AC another; read as Latin-1 they would
    // become five. A hex escape swallows any hex digits that follow it, so a text going on with a
    // digit or a letter from a to f would need its literal split.
    QTest::newRow("password") << QByteArray("password=p\xC3\xA4ss-\xE2\x82\xAC-16\n")
                              << QStringLiteral("update") << QStringLiteral("p\u00E4ss-\u20AC-16");
    // The quotes are needed because QSettings splits an unquoted value at its commas and returns a
    // list instead of a string.
    QTest::newRow("quoted password with a comma")
        << QByteArray("password=\"\xC3\xB6l,\xC3\x9F\"\n") << QStringLiteral("update")
        << QStringLiteral("\u00F6l,\u00DF");
    QTest::newRow("user name") << QByteArray("userName=J\xC3\xBCrgen\npassword=x\n")
                               << QStringLiteral("J\u00FCrgen") << QStringLiteral("x");
}

void SettingsTest::utf8File()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, userName);
    QFETCH(QString, password);

    IsolatedSettings isolated;
    // Written as raw bytes, since QSettings would escape the non-ASCII characters when saving and
    // the file would no longer look like one typed in an editor. Truncating drops what
    // IsolatedSettings wrote, so the address is supplied again.
    QFile file(isolated.userFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[UpdateService]\nbaseUrl=https://service.example/api/firmware/\n" + lines);
    file.close();
    // Without owner-only access the password could be refused for its file's mode, and the
    // decoding would go untested.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    const LoadedSettings loaded = loadSettings();
    QCOMPARE(loaded.settings.userName, userName);
    QCOMPARE(loaded.settings.password, password);
    QCOMPARE(loaded.warnings, QString());
}

// A core application is enough, as nothing here opens a window, so these tests run without a
// display.
QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
