/*
 * Checks how UpdateServiceSettings::load() combines the user's settings with the system-wide ones,
 * and how it treats a password kept in a file that others can read. Every test builds an
 * IsolatedSettings before it touches a setting, prepares the stored values, and then calls the
 * local load(), which hands back the settings together with the warning text. File modes are set
 * after the values are written, because the files have to exist by then. A test that expects no
 * complaint compares the warnings with an empty string.
 */
#include "isolatedsettings.h"
#include "updateservicesettings.h"

#include <QFile>
#include <QSettings>
#include <QTextStream>
#include <QtTest>

namespace {

// QSettings takes the part before the slash as a group, so these keys lie in the [UpdateService]
// section that utf8File() writes by hand.
const QString baseUrlKey = QStringLiteral("UpdateService/baseUrl");
const QString userNameKey = QStringLiteral("UpdateService/userName");
const QString passwordKey = QStringLiteral("UpdateService/password");

// Opens the user's scope directly, beside IsolatedSettings, and drops one key; an absent key is no
// error. Both callers build their IsolatedSettings first.
void removeUserKey(const QString &key)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brevant"),
                       QStringLiteral("Flashmate"));
    settings.remove(key);
    // Writes the removal out at once, so that a later reader of the same file does not meet the
    // old value.
    settings.sync();
}

// Unix mode bits (e.g. 0640) as Qt permissions.
QFileDevice::Permissions permissionsFromMode(int mode)
{
    QFileDevice::Permissions permissions;
    // A mode bit without a row here, such as an execute bit, is dropped without notice.
    const struct
    {
        int bit;
        QFileDevice::Permission permission;
    } bits[] = {
        {0400, QFileDevice::ReadOwner}, {0200, QFileDevice::WriteOwner},
        {0040, QFileDevice::ReadGroup}, {0020, QFileDevice::WriteGroup},
        {0004, QFileDevice::ReadOther}, {0002, QFileDevice::WriteOther},
    };
    // For 0640 the rows 0400, 0200 and 0040 match, which gives ReadOwner, WriteOwner and
    // ReadGroup; mode 0 gives no permission.
    for (const auto &b : bits) {
        if (mode & b.bit)
            permissions |= b.permission;
    }
    return permissions;
}

struct Loaded
{
    UpdateServiceSettings settings;
    QString warnings;
};

Loaded load()
{
    Loaded loaded;
    // The stream writes into loaded.warnings, so it must not outlive that string; declared after
    // it, it is destroyed first.
    QTextStream warnings(&loaded.warnings);
    loaded.settings = UpdateServiceSettings::load(warnings);
    return loaded;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table, and its
// namesake then runs once per row.
class SettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void scopes_data();
    void scopes();
    void passwordFilePermissions_data();
    void passwordFilePermissions();
    void utf8File_data();
    void utf8File();
};

// With the address removed from the user's scope, load() has to fall back on the address compiled
// in as FLASHMATE_UPDATE_BASE_URL. A missing password is not worth a warning.
void SettingsTest::defaults()
{
    IsolatedSettings isolated;
    removeUserKey(baseUrlKey);

    const Loaded loaded = load();
    QCOMPARE(loaded.settings.baseUrl, QStringLiteral(FLASHMATE_UPDATE_BASE_URL));
    QCOMPARE(loaded.settings.userName, QStringLiteral("update"));
    QVERIFY(loaded.settings.password.isEmpty());
    QCOMPARE(loaded.warnings, QString());
}

// The first two columns are the content of the two scopes, the other three what load() must make
// of them. An empty map stands for a scope without values.
void SettingsTest::scopes_data()
{
    QTest::addColumn<QVariantMap>("user");
    QTest::addColumn<QVariantMap>("system");
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("password");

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
    // The scopes are merged key by key, not file by file: the address and the login name come from
    // the user, and the password is still found in the system-wide file.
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
    // Without this, the "system only" row could meet an address in the user's scope, which would
    // win over the system-wide one.
    removeUserKey(baseUrlKey);
    for (auto it = user.cbegin(); it != user.cend(); ++it)
        isolated.setUser(it.key(), it.value());
    for (auto it = system.cbegin(); it != system.cend(); ++it)
        isolated.setSystem(it.key(), it.value());
    // A password in a file that group or others can read is refused with a warning, as
    // passwordFilePermissions() shows, so both files are narrowed to 0600 after the last write.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    for (const QString &file : {isolated.userFile(), isolated.systemFile()}) {
        // A scope that got no values may have no file at all.
        if (QFile::exists(file))
            QVERIFY(QFile::setPermissions(file, ownerOnly));
    }

    const Loaded loaded = load();
    QCOMPARE(loaded.settings.baseUrl, baseUrl);
    QCOMPARE(loaded.settings.userName, userName);
    QCOMPARE(loaded.settings.password, password);
    QCOMPARE(loaded.warnings, QString());
}

void SettingsTest::passwordFilePermissions_data()
{
    QTest::addColumn<QString>("userPassword");   // null: none in the user's file
    QTest::addColumn<int>("userMode");
    QTest::addColumn<QString>("systemPassword"); // null: none in the system-wide file
    QTest::addColumn<int>("systemMode");
    QTest::addColumn<QString>("expectedPassword");
    QTest::addColumn<QString>("warnedScope");    // "user", "system" or empty

    const QString userPassword = QStringLiteral("Uu7-pass!word#16");
    const QString systemPassword = QStringLiteral("Ss7-pass!word#16");
    // A null string, which isNull() tells apart from an empty one. As a stored password it means
    // that the key is not written; as the expected password it means that none may be loaded.
    const QString none;

    QTest::newRow("user file 0600") << userPassword << 0600 << none << 0600 << userPassword << "";
    QTest::newRow("user file 0400") << userPassword << 0400 << none << 0600 << userPassword << "";
    // Write permission for the group does not expose the password; the read bits 0040 and 0004
    // decide.
    QTest::newRow("user file 0620, group may only write")
        << userPassword << 0620 << none << 0600 << userPassword << "";
    QTest::newRow("user file 0640") << userPassword << 0640 << none << 0600 << none << "user";
    QTest::newRow("user file 0604") << userPassword << 0604 << none << 0600 << none << "user";
    QTest::newRow("system file 0600")
        << none << 0600 << systemPassword << 0600 << systemPassword << "";
    QTest::newRow("system file 0640")
        << none << 0600 << systemPassword << 0640 << none << "system";
    QTest::newRow("system file 0604")
        << none << 0600 << systemPassword << 0604 << none << "system";
    // The user's password wins, so the mode of the system-wide file, whose password is not used,
    // draws no warning.
    QTest::newRow("user file 0600 over readable system file")
        << userPassword << 0600 << systemPassword << 0644 << userPassword << "";
    // The counterpart: a readable file is no reason to warn as long as it holds no password.
    QTest::newRow("readable user file without password, system file 0600")
        << none << 0644 << systemPassword << 0600 << systemPassword << "";
}

void SettingsTest::passwordFilePermissions()
{
    QFETCH(QString, userPassword);
    QFETCH(int, userMode);
    QFETCH(QString, systemPassword);
    QFETCH(int, systemMode);
    QFETCH(QString, expectedPassword);
    QFETCH(QString, warnedScope);

    IsolatedSettings isolated;
    const QString baseUrl = QStringLiteral("https://service.example/api/firmware/");
    // One harmless value in each scope makes sure that both files exist when their modes are set.
    // It also shows that a file readable by others loses just its password: the address still
    // counts at 0640.
    isolated.setUser(baseUrlKey, baseUrl);
    isolated.setSystem(userNameKey, QStringLiteral("update"));
    if (!userPassword.isNull())
        isolated.setUser(passwordKey, userPassword);
    if (!systemPassword.isNull())
        isolated.setSystem(passwordKey, systemPassword);
    QVERIFY(QFile::setPermissions(isolated.userFile(), permissionsFromMode(userMode)));
    QVERIFY(QFile::setPermissions(isolated.systemFile(), permissionsFromMode(systemMode)));

    const Loaded loaded = load();
    QCOMPARE(loaded.settings.baseUrl, baseUrl);
    QCOMPARE(loaded.settings.userName, QStringLiteral("update"));
    QCOMPARE(loaded.settings.password.isEmpty(), expectedPassword.isEmpty());
    if (!expectedPassword.isEmpty())
        QCOMPARE(loaded.settings.password, expectedPassword);

    if (warnedScope.isEmpty()) {
        QCOMPARE(loaded.warnings, QString());
        return;
    }
    // A refusal is reported as exactly one line, which names the file concerned and mentions
    // chmod, but does not repeat the password.
    const QString file = warnedScope == QLatin1String("user") ? isolated.userFile()
                                                              : isolated.systemFile();
    QCOMPARE(loaded.warnings.count(QLatin1Char('\n')), 1);
    QVERIFY(loaded.warnings.endsWith(QLatin1Char('\n')));
    QVERIFY2(loaded.warnings.contains(file), qPrintable(loaded.warnings));
    QVERIFY2(loaded.warnings.contains(QLatin1String("chmod")), qPrintable(loaded.warnings));
    // In the rows with a warning just one scope has a password. The null one must not be searched
    // for, since contains() finds an empty string in any text.
    QVERIFY(!loaded.warnings.contains(userPassword.isNull() ? systemPassword : userPassword));
}

// A settings file written by hand in an editor holds UTF-8; Qt 5 would read each byte as
// Latin-1 and send a mangled login.
void SettingsTest::utf8File_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("password");

    // A hex escape ends at the first character that is no hex digit: \xA4 is followed by s, so the
    // two bytes C3 A4 form U+00E4.
    QTest::newRow("password") << QByteArray("password=p\xC3\xA4ss-\xE2\x82\xAC-16\n")
                              << QStringLiteral("update") << QStringLiteral("p\u00E4ss-\u20AC-16");
    // Without the quotes QSettings would split the value at the comma into a list.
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
    // The bytes go into the file directly, since QSettings would write non-ASCII characters in its
    // own escaped form. Truncating removes whatever the file held before.
    QFile file(isolated.userFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The row's lines follow the section header and so belong to [UpdateService]. A row without
    // userName expects the default, "update".
    file.write("[UpdateService]\nbaseUrl=https://service.example/api/firmware/\n" + lines);
    file.close();
    // The file now holds a password, so it has to be closed to others or the password would be
    // refused.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    const Loaded loaded = load();
    QCOMPARE(loaded.settings.userName, userName);
    QCOMPARE(loaded.settings.password, password);
    QCOMPARE(loaded.warnings, QString());
}

// No widgets are involved, so a QCoreApplication is enough. The .moc include below is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
