// The companion's JSON contract (docs/cli-json.md) as a script relies on it: every command in its
// main success and failure paths, each line checked against the documented events and their
// field types, one result at the end with the exit code and, on failure, the reason, which
// standard error says as well. Runs that need a dongle use a FUSE dongle volume of the system's
// own list, as root.
#include "brvheaderbuilder.h"
#include "companionprocess.h"
#include "companionsettings.h"
#include "dongleimages.h"
#include "faultydonglevolume.h"
#include "firmwarebackups.h"
#include "httpsupdateservice.h"
#include "requiredtests.h"
#include "testdongles.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

#include <csignal>

namespace {

const QString serviceUser = QStringLiteral("workshop");
const QString servicePassword = QStringLiteral("json-pass-5521");
const QString firmwarePath = QStringLiteral("/files/fw-58012.bin");
const QString label = TestDongles::label();
const QString dataFileName = TestDongles::dataFileName();
// The companion prints this once the new image is written. Callbacks wait for it before they
// unplug the dongle, because unplugging earlier would be a failed write and not a reboot.
const QByteArray saved = "New Firmware saved. Trying Reboot.";

// The volume is full while it holds the old image: the new one must fit in the old one's place.
const QByteArray oldImage = DongleImages::coded(0, 300000, 3);
// Rows expect version 1.00 from oldImage and 1.05 from the other two, and 1.05 is also what the
// manifest offers. currentImage has the same version as newImage but another size, so "up to date"
// has to be decided by the version.
const QByteArray newImage = DongleImages::coded(5, 400000, 7);
const QByteArray currentImage = DongleImages::coded(5, 300000, 5);

// ---- The contract, as docs/cli-json.md has it ----

enum class Type {
    // hasType has one case for each kind. A kind added here needs a case there, or its fields are
    // reported as of the wrong type.
    Text,
    Integer,
    Boolean,
    Version, // {"major": integer, "minor": integer, "text": text}
    Integers,
    Texts,
    Counts,   // an object of integers
    Settings, // an array of {"key", "value", "origin"} texts
    // The field must be there but may be null, unlike an optional field, which may be left out. In
    // "history", oldVersion is of the first sort and machine can be either absent or a text.
    TextOrNull,
    IntegerOrNull,
    VersionOrNull,
};

// Decides only whether an absent field is a problem. A field that is present has its type checked
// whatever its presence.
enum class Presence {
    Always,
    OnSuccess, // whenever the exit code is 0
    Optional,
};

struct Field
{
    Type type;
    // The default lets the tables below write {Type::Text} for a field that is required whatever
    // the outcome.
    Presence presence = Presence::Always;
};

using Fields = QMap<QString, Field>;

// Every event but the result, with its fields.
const QMap<QString, Fields> &events()
{
    // "event" is not listed, since contractProblems takes it out of the object before it looks
    // here. The entries use Always and Optional alone, as these objects do not depend on the exit
    // code of the run.
    static const QMap<QString, Fields> known{
        {QStringLiteral("status"), {{QStringLiteral("text"), {Type::Text}}}},
        {QStringLiteral("progress"),
         {{QStringLiteral("received"), {Type::Integer}},
          {QStringLiteral("total"), {Type::Integer}}}},
        {QStringLiteral("error"), {{QStringLiteral("text"), {Type::Text}}}},
        {QStringLiteral("settings"),
         {{QStringLiteral("command"), {Type::Text}},
          {QStringLiteral("settings"), {Type::Settings}},
          {QStringLiteral("proxy"), {Type::Text}},
          {QStringLiteral("keyring"), {Type::Text}},
          {QStringLiteral("manifestKeys"), {Type::Text}},
          {QStringLiteral("unreadableFiles"), {Type::Texts}}}},
        {QStringLiteral("history"),
         {{QStringLiteral("started"), {Type::TextOrNull}},
          {QStringLiteral("ended"), {Type::TextOrNull}},
          {QStringLiteral("program"), {Type::Text}},
          {QStringLiteral("programVersion"), {Type::Text}},
          {QStringLiteral("serialNumber"), {Type::Text}},
          {QStringLiteral("articleNumber"), {Type::Text}},
          {QStringLiteral("oldVersion"), {Type::TextOrNull}},
          {QStringLiteral("newVersion"), {Type::TextOrNull}},
          {QStringLiteral("firmwareSha256"), {Type::TextOrNull}},
          {QStringLiteral("firmwareSize"), {Type::IntegerOrNull}},
          {QStringLiteral("source"), {Type::TextOrNull}},
          {QStringLiteral("outcome"), {Type::Text}},
          {QStringLiteral("copyPath"), {Type::TextOrNull}},
          {QStringLiteral("durationMs"), {Type::IntegerOrNull}},
          {QStringLiteral("machine"), {Type::Text, Presence::Optional}},
          {QStringLiteral("machineId"), {Type::TextOrNull, Presence::Optional}}}},
        {QStringLiteral("dongle"),
         {{QStringLiteral("serialNumber"), {Type::Text}},
          {QStringLiteral("outcome"), {Type::Text}},
          {QStringLiteral("exitCode"), {Type::Integer}},
          {QStringLiteral("version"), {Type::Version, Presence::Optional}},
          {QStringLiteral("reason"), {Type::Text, Presence::Optional}}}},
    };
    return known;
}

// The result's own fields for each command ("update --each" for update's batch), beside those
// of every result: event, command, exitCode and reason.
const QMap<QString, Fields> &resultFields()
{
    const Field text{Type::Text, Presence::OnSuccess};
    const Field numbers{Type::Integers, Presence::OnSuccess};
    // restore must give its outcome in a failure too, which its rows without a serial number or a
    // copy rely on. The fields of "update --each" are required whatever the exit code, as a batch
    // that does not start still reports empty counts.
    static const QMap<QString, Fields> known{
        {QStringLiteral("info"),
         {{QStringLiteral("source"), text},
          {QStringLiteral("path"), text},
          {QStringLiteral("articleId"), text},
          {QStringLiteral("serialNumber"), text},
          {QStringLiteral("softwareVersion"), text},
          {QStringLiteral("version"), {Type::Version, Presence::OnSuccess}},
          {QStringLiteral("vin"), text},
          {QStringLiteral("pn1"), text},
          {QStringLiteral("pn1Software"), text},
          {QStringLiteral("pn1SoftwareNumbers"), numbers},
          {QStringLiteral("pn2"), text},
          {QStringLiteral("pn2Software"), text},
          {QStringLiteral("pn2SoftwareNumbers"), numbers},
          {QStringLiteral("stateFlags"), text},
          {QStringLiteral("stateFlagWords"), numbers},
          {QStringLiteral("locked"), {Type::Boolean, Presence::OnSuccess}},
          {QStringLiteral("lockedText"), text},
          {QStringLiteral("fileSize"), {Type::Integer, Presence::OnSuccess}},
          {QStringLiteral("wholeHeader"), {Type::Boolean, Presence::OnSuccess}},
          {QStringLiteral("reasons"), {Type::Texts, Presence::Optional}}}},
        {QStringLiteral("check"),
         {{QStringLiteral("article"), {Type::Text, Presence::Optional}},
          {QStringLiteral("available"), text},
          {QStringLiteral("availableArticle"), {Type::TextOrNull, Presence::OnSuccess}},
          {QStringLiteral("availableVersion"), {Type::VersionOrNull, Presence::OnSuccess}},
          {QStringLiteral("installed"), {Type::Text, Presence::Optional}},
          {QStringLiteral("installedVersion"), {Type::Version, Presence::Optional}},
          {QStringLiteral("newer"), {Type::Boolean, Presence::Optional}},
          {QStringLiteral("problem"), {Type::Text, Presence::Optional}},
          {QStringLiteral("reasons"), {Type::Texts, Presence::Optional}}}},
        {QStringLiteral("update"),
         {{QStringLiteral("outcome"), {Type::Text, Presence::Optional}},
          {QStringLiteral("serialNumber"), {Type::Text, Presence::Optional}},
          {QStringLiteral("version"), {Type::Version, Presence::Optional}},
          {QStringLiteral("problem"), {Type::Text, Presence::Optional}},
          {QStringLiteral("reasons"), {Type::Texts, Presence::Optional}}}},
        {QStringLiteral("update --each"),
         {{QStringLiteral("each"), {Type::Boolean}},
          {QStringLiteral("counts"), {Type::Counts}},
          {QStringLiteral("failed"), {Type::Texts}}}},
        {QStringLiteral("restore"), {{QStringLiteral("outcome"), {Type::Text}}}},
        {QStringLiteral("history"),
         {{QStringLiteral("rows"), {Type::Integer, Presence::OnSuccess}},
          {QStringLiteral("csvFile"), {Type::Text, Presence::Optional}}}},
        {QStringLiteral("config"),
         {{QStringLiteral("test"), {Type::Text, Presence::Optional}},
          {QStringLiteral("problem"), {Type::Text, Presence::Optional}}}},
    };
    return known;
}

// Qt hands over JSON numbers as doubles, so a number counts as an integer when rounding down
// changes nothing: 5 passes, 1.5 is cut to 1 and fails.
bool isInteger(const QJsonValue &value)
{
    return value.isDouble() && std::floor(value.toDouble()) == value.toDouble();
}

// An empty array passes. The check is a plain function pointer, so a lambda handed in must not
// capture anything.
bool allOf(const QJsonArray &items, bool (*check)(const QJsonValue &))
{
    return std::all_of(items.begin(), items.end(), check);
}

// Takes a value that is present: fieldProblems asks contains() first, because an absent member is
// undefined, which the kinds that allow null would refuse.
bool hasType(const QJsonValue &value, Type type)
{
    switch (type) {
    case Type::Text:
        return value.isString();
    case Type::Integer:
        return isInteger(value);
    case Type::Boolean:
        return value.isBool();
    case Type::Version: {
        // Asking for exactly three members also catches an extra one, which fieldProblems would
        // not see because it looks at the names of the outer object alone.
        const QJsonObject version = value.toObject();
        return value.isObject() && version.size() == 3
               && isInteger(version.value(QStringLiteral("major")))
               && isInteger(version.value(QStringLiteral("minor")))
               && version.value(QStringLiteral("text")).isString();
    }
    case Type::Integers:
        return value.isArray() && allOf(value.toArray(), isInteger);
    case Type::Texts:
        return value.isArray()
               && allOf(value.toArray(), [](const QJsonValue &item) { return item.isString(); });
    case Type::Counts: {
        // An object without members passes, as a batch with no dongle gives.
        const QJsonObject counts = value.toObject();
        return value.isObject()
               && std::all_of(counts.begin(), counts.end(),
                              [](const QJsonValue &count) { return isInteger(count); });
    }
    case Type::Settings:
        return value.isArray() && allOf(value.toArray(), [](const QJsonValue &item) {
                   const QJsonObject setting = item.toObject();
                   return setting.size() == 3
                          && setting.value(QStringLiteral("key")).isString()
                          && setting.value(QStringLiteral("value")).isString()
                          && setting.value(QStringLiteral("origin")).isString();
               });
    case Type::TextOrNull:
        return value.isNull() || value.isString();
    case Type::IntegerOrNull:
        return value.isNull() || isInteger(value);
    case Type::VersionOrNull:
        return value.isNull() || hasType(value, Type::Version);
    }
    return false;
}

// What in one object breaks the fields' rules; `succeeded` makes OnSuccess fields required.
QStringList fieldProblems(const QJsonObject &object, const Fields &fields, bool succeeded,
                          const QString &line)
{
    // Problems are collected instead of stopping at the first, so one failed row shows the full
    // difference from the contract.
    QStringList problems;
    for (auto field = fields.cbegin(); field != fields.cend(); ++field) {
        // With exit code 2, for example, `succeeded` is false, so "check" may leave out
        // availableVersion, while "restore" must still have its outcome.
        const bool required = field->presence == Presence::Always
                              || (field->presence == Presence::OnSuccess && succeeded);
        if (!object.contains(field.key())) {
            if (required)
                problems << QStringLiteral("\"%1\" missing: %2").arg(field.key(), line);
        } else if (!hasType(object.value(field.key()), field->type)) {
            problems << QStringLiteral("\"%1\" of the wrong type: %2").arg(field.key(), line);
        }
    }
    // The other direction: a member that the companion adds to its output fails here until the
    // table has it.
    for (const QString &key : object.keys()) {
        if (!fields.contains(key))
            problems << QStringLiteral("\"%1\" not documented: %2").arg(key, line);
    }
    return problems;
}

// Every line of a --json run against the contract: documented events only, each with its
// fields and their types; exactly one result, the last line, for `command` and with the
// process's exit code; a reason exactly where an exit code is not 0.
QStringList contractProblems(const QStringList &lines, const QString &command, int exitCode)
{
    QStringList problems;
    int results = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        // A broken line is reported and skipped. It does not count as a result, so if it was the
        // last line, the count at the end adds a second problem.
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            problems << QStringLiteral("no JSON object: ") + line;
            continue;
        }
        QJsonObject object = document.object();
        // Taken out and not just read, since fieldProblems would report "event" as not documented.
        // An object without it gives an empty name and ends up as an unknown event.
        const QString event = object.take(QStringLiteral("event")).toString();
        // True when exactly one of the two holds: an exit code other than 0, or a reason. Code 4
        // without a reason is a problem, and so is code 0 with one. This covers the "dongle"
        // objects of a batch too, not just the result.
        if (object.contains(QStringLiteral("exitCode"))
            && (object.value(QStringLiteral("exitCode")).toInt() != 0)
                   != object.contains(QStringLiteral("reason")))
            problems << QStringLiteral("a reason without a failure, or none with it: ") + line;
        if (event != QLatin1String("result")) {
            // Passing true has no effect on these objects, because events() has no OnSuccess
            // field.
            if (!events().contains(event))
                problems << QStringLiteral("unknown event: ") + line;
            else
                problems << fieldProblems(object, events().value(event), true, line);
            continue;
        }
        ++results;
        if (i != lines.size() - 1)
            problems << QStringLiteral("a result before the last line: ") + line;
        // An absent member is undefined and equal to neither text nor number, so it is reported as
        // well.
        if (object.value(QStringLiteral("command")) != command)
            problems << QStringLiteral("result of another command: ") + line;
        // Compared with the code the process really ended with, so a script may go by either.
        if (object.value(QStringLiteral("exitCode")) != exitCode)
            problems << QStringLiteral("result with another exit code: ") + line;
        // A batch is recognised by the "each" member of its result, not by the arguments of the
        // run. For "update" with that member the table "update --each" is used. The copy is then
        // extended by the fields common to results.
        Fields fields = resultFields().value(
            object.contains(QStringLiteral("each")) ? command + QStringLiteral(" --each")
                                                    : command);
        fields.insert(QStringLiteral("command"), {Type::Text});
        fields.insert(QStringLiteral("exitCode"), {Type::Integer});
        fields.insert(QStringLiteral("reason"), {Type::Text, Presence::Optional});
        // Success means exit code 0 alone: "no newer firmware" with 2 is judged like a failure.
        problems << fieldProblems(object, fields, exitCode == 0, line);
    }
    // Also catches a run that printed nothing, for which the loop has no line to complain about.
    if (results != 1)
        problems << QStringLiteral("%1 results instead of one").arg(results);
    return problems;
}

QJsonObject lastObject(const QStringList &lines)
{
    // The last element of an empty list must not be asked for. Text that does not parse gives an
    // empty object as well.
    return lines.isEmpty() ? QJsonObject()
                           : QJsonDocument::fromJson(lines.constLast().toUtf8()).object();
}

QJsonObject version(int major, int minor)
{
    // The form that hasType asks for. The minor number has two digits: (1, 5) becomes "1.05" and
    // (1, 0) "1.00".
    return {{QStringLiteral("major"), major},
            {QStringLiteral("minor"), minor},
            {QStringLiteral("text"), QString::asprintf("%d.%02d", major, minor)}};
}

// The companion's own lines on standard error (the update client may add its warnings).
QStringList ownErrorLines(const QString &err)
{
    static const QRegularExpression own(QStringLiteral("^brvflashmate-cli: "));
    // The text is split first, so ^ stands for the start of each line. The prefix stays in the
    // lines returned, and callers compare with it.
    return err.split(QLatin1Char('\n')).filter(own);
}

// The rows' dongle: none, one in update mode with older or current firmware, or one that fails
// at the write.
enum class Dongle { None, Older, Current, FailsWrites, PulledMidWrite };

// What else a row needs: the wrong password in the settings, or a kept copy of the data file.
enum class Setup { Plain, WrongPassword, KeptCopy };

} // namespace

// Lets the two enumerations be test data columns. It has to stand outside the namespace above, at
// global scope, and before the first use in addColumn.
Q_DECLARE_METATYPE(Dongle)
Q_DECLARE_METATYPE(Setup)

class tst_CompanionJson : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once, but init and cleanup around every row. Home, companion and settings
    // are therefore new for each row, while the service and what was set on it carry over.
    void initTestCase();
    void init();
    void cleanup();
    void contract_data();
    void contract();
    void batchContract();
    void failuresOnStandardError_data();
    void failuresOnStandardError();
    void usageErrors_data();
    void usageErrors();

private:
    void writeSettings(const QString &password);
    bool mountDongle(Dongle kind, QString *why);
    // The companion with the home of the test; `unplugAtReboot` unplugs the dongle once the
    // new firmware is saved, as the dongle's reboot would.
    CompanionRun run(const QStringList &arguments, bool unplugAtReboot = true);
    QString logText() const;

    HttpsUpdateService service;
    // Held by pointer so that init can replace it with a new folder; `companion` gets its paths
    // from it.
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<CompanionProcess> companion;
    std::unique_ptr<FaultyDongleVolume> dongle;
};

void tst_CompanionJson::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    QVERIFY2(service.startTrusted(), qPrintable(service.errorString()));
    service.setCredentials(serviceUser, servicePassword);
    service.setFile(firmwarePath, newImage);
    // The address goes into an XML attribute, so characters such as & have to be escaped.
    service.setManifest(QStringLiteral("<firmwarelist><model id=\"58012\" version=\"1.05\" "
                                       "url=\"%1\"/></firmwarelist>")
                            .arg(service.urlFor(firmwarePath).toString().toHtmlEscaped())
                            .toUtf8());
}

void tst_CompanionJson::init()
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    companion = std::make_unique<CompanionProcess>(QStringLiteral(FLASHMATE_CLI_PATH),
                                                   home->path(),
                                                   home->filePath(QStringLiteral("system")));
    // failuresOnStandardError makes this path fail in one of its rows and leaves it so; it is set
    // back here.
    service.setBehaviour(firmwarePath, HttpsUpdateService::Behaviour::Normal);
    writeSettings(servicePassword);
    // The data file of the "info: a file" row. Nothing is set on the builder, so the serial number
    // and the other values that the row expects are the builder's defaults.
    QVERIFY(BrvHeaderBuilder().writeTo(home->filePath(dataFileName), oldImage));
}

void tst_CompanionJson::cleanup()
{
    // Runs after a failed or skipped row too. The next row without a dongle would otherwise find
    // this volume.
    dongle.reset();
}

void tst_CompanionJson::writeSettings(const QString &password)
{
    // Writes the address and the login together, so contract can call it again after init to put a
    // wrong password in place of the right one.
    QVERIFY(writeCompanionSettings(home->filePath(QStringLiteral("config")),
                                   service.baseUrl().toString(), serviceUser, password));
}

bool tst_CompanionJson::mountDongle(Dongle kind, QString *why)
{
    // Without a dongle there is still something to check: a volume with this label from elsewhere
    // would be found by the companion and change the result. `why` is then not empty and the row
    // does not run.
    if (kind == Dongle::None) {
        *why = otherDongleVolumeReason(label);
        return why->isEmpty();
    }
    FaultyDongleVolume::Faults faults;
    // Both faults begin at 64 KiB, or 65536 bytes, well inside an image of several hundred
    // thousand bytes, so part of the new image is already written. After an I/O error the volume
    // stays and the old image can be put back; a volume that has vanished does not allow that.
    if (kind == Dongle::FailsWrites)
        faults.eioFrom = 64 * 1024;
    else if (kind == Dongle::PulledMidWrite)
        faults.vanishAt = 64 * 1024;
    // Apart from Current, the kinds mounted here start with the old firmware, so that an update
    // has something to do. A null result comes with its reason in `why`.
    dongle = TestDongles::faulty(kind == Dongle::Current ? currentImage : oldImage, faults, why);
    return dongle != nullptr;
}

CompanionRun tst_CompanionJson::run(const QStringList &arguments, bool unplugAtReboot)
{
    // The callback gets the output so far and not just the new part, so the text stays in it once
    // printed; the flag keeps the unplugging to one time.
    bool unplugged = false;
    return companion->run(arguments, QByteArray(), [&](QProcess &, const QByteArray &out) {
        if (unplugAtReboot && dongle && !unplugged && out.contains(saved)) {
            unplugged = true;
            dongle->unplug();
        }
    });
}

QString tst_CompanionJson::logText() const
{
    return CompanionProcess::supportLogIn(home->path());
}

void tst_CompanionJson::contract_data()
{
    QTest::addColumn<Dongle>("dongleKind");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("arguments"); // with --json; HOME/ is the test's home
    QTest::addColumn<int>("exitCode");
    // Only the members given here are compared; the form of the others is left to
    // contractProblems.
    QTest::addColumn<QJsonObject>("expected"); // members of the result
    QTest::addColumn<QStringList>("logged");   // in the support log

    const QString json = QStringLiteral("--json");
    const QString yes = QStringLiteral("--yes");
    // A placeholder, since the rows are made before init has created a home. The name must be
    // firmware.brv, as the first row has it written out in its log line.
    const QString homeFile = QStringLiteral("HOME/") + dataFileName;
    const QJsonObject none;
    const QStringList nothing;

    // The software numbers are shown in decimal with the hexadecimal form in brackets: 258 is
    // 0x102, hence "258[102]", and 772 is 0x304, hence "772[304]". The flag words are eight
    // hexadecimal digits each, joined by colons: 1, 0xABCD and 0 give the text with 0000ABCD in
    // the middle.
    QTest::newRow("info: a file")
        << Dongle::None << Setup::Plain << QStringList{QStringLiteral("info"), json, homeFile}
        << 0
        << QJsonObject{{QStringLiteral("source"), QStringLiteral("file")},
                       {QStringLiteral("serialNumber"), QStringLiteral("SN-4711")},
                       {QStringLiteral("softwareVersion"), QStringLiteral("1.00")},
                       {QStringLiteral("version"), version(1, 0)},
                       {QStringLiteral("locked"), true},
                       {QStringLiteral("lockedText"), QStringLiteral("Yes")},
                       {QStringLiteral("pn1Software"), QStringLiteral("258[102] / 772[304]")},
                       {QStringLiteral("pn1SoftwareNumbers"), QJsonArray{258, 772}},
                       {QStringLiteral("stateFlags"),
                        QStringLiteral("00000001:0000ABCD:00000000")},
                       {QStringLiteral("stateFlagWords"), QJsonArray{1, 0xABCD, 0}}}
        << QStringList{QStringLiteral("Command line: info --json HOME/firmware.brv"),
                       QStringLiteral("Exit code: 0")};
    // The rows keep the exit codes apart: 1 for a call or file that will not do, 2 for nothing to
    // do, 3 for no dongle, 4 for the service, 5 and 6 for a failed write with and without the old
    // firmware back.
    QTest::newRow("info: a file that cannot be read")
        << Dongle::None << Setup::Plain
        << QStringList{QStringLiteral("info"), json, QStringLiteral("HOME/missing.brv")} << 1
        << none << QStringList{QStringLiteral("Exit code: 1")};
    QTest::newRow("info: no dongle") << Dongle::None << Setup::Plain
                                     << QStringList{QStringLiteral("info"), json} << 3
                                     << QJsonObject{{QStringLiteral("reason"),
                                                     QStringLiteral("no dongle found")}}
                                     << nothing;
    // With an article number there is no dongle to compare with, so the row lists no "newer"; that
    // the manifest has an entry is enough for exit code 0.
    QTest::newRow("check: an article")
        << Dongle::None << Setup::Plain
        << QStringList{QStringLiteral("check"), json, QStringLiteral("--article"),
                       QStringLiteral("58012")}
        << 0
        << QJsonObject{{QStringLiteral("article"), QStringLiteral("58012")},
                       {QStringLiteral("available"), QStringLiteral("58012 / 1.05")},
                       {QStringLiteral("availableArticle"), QStringLiteral("58012")},
                       {QStringLiteral("availableVersion"), version(1, 5)}}
        << nothing;
    // Nothing on offer is shown as an empty text in `available` and as null in `availableVersion`.
    QTest::newRow("check: no entry")
        << Dongle::None << Setup::Plain
        << QStringList{QStringLiteral("check"), json, QStringLiteral("--article"),
                       QStringLiteral("47110")}
        << 2
        << QJsonObject{{QStringLiteral("problem"), QStringLiteral("no entry")},
                       {QStringLiteral("available"), QString()},
                       {QStringLiteral("availableVersion"), QJsonValue()},
                       {QStringLiteral("reason"),
                        QStringLiteral("no entry for article 47110 in the manifest")}}
        << nothing;
    // The article is in the result even though the manifest was not loaded, as it comes from the
    // command line.
    QTest::newRow("check: login refused")
        << Dongle::None << Setup::WrongPassword
        << QStringList{QStringLiteral("check"), json, QStringLiteral("--article"),
                       QStringLiteral("58012")}
        << 4
        << QJsonObject{{QStringLiteral("article"), QStringLiteral("58012")},
                       {QStringLiteral("problem"), QStringLiteral("authentication")}}
        << nothing;
    QTest::newRow("check: no dongle") << Dongle::None << Setup::Plain
                                      << QStringList{QStringLiteral("check"), json} << 3 << none
                                      << nothing;
    QTest::newRow("update: no dongle")
        << Dongle::None << Setup::Plain << QStringList{QStringLiteral("update"), json, yes} << 3
        << QJsonObject{{QStringLiteral("outcome"), QStringLiteral("dongle not found")}}
        << nothing;
    // The companion runs on a pipe here, so there is nobody to ask and the batch must refuse. Its
    // result still has the form of a batch, with empty counts and an empty list.
    QTest::newRow("update --each: no --yes on a pipe")
        << Dongle::None << Setup::Plain
        << QStringList{QStringLiteral("update"), json, QStringLiteral("--each")} << 1
        << QJsonObject{{QStringLiteral("each"), true},
                       {QStringLiteral("counts"), QJsonObject()},
                       {QStringLiteral("failed"), QJsonArray()}}
        << nothing;
    // The command itself refuses here and gives a result with an outcome. That differs from
    // usageErrors, where the command line is refused earlier and the result has no outcome.
    QTest::newRow("restore: neither serial number nor file")
        << Dongle::None << Setup::Plain << QStringList{QStringLiteral("restore"), json, yes}
        << 1 << QJsonObject{{QStringLiteral("outcome"), QStringLiteral("usage error")}}
        << nothing;
    QTest::newRow("restore: no kept copy")
        << Dongle::None << Setup::Plain
        << QStringList{QStringLiteral("restore"), json, yes, QStringLiteral("--serial"),
                       QStringLiteral("SN-0000")}
        << 1 << QJsonObject{{QStringLiteral("outcome"), QStringLiteral("no copy")}} << nothing;
    QTest::newRow("history: none yet")
        << Dongle::None << Setup::Plain << QStringList{QStringLiteral("history"), json} << 0
        << QJsonObject{{QStringLiteral("rows"), 0}} << nothing;
    QTest::newRow("history: CSV")
        << Dongle::None << Setup::Plain
        << QStringList{QStringLiteral("history"), json, QStringLiteral("--csv"),
                       QStringLiteral("HOME/history.csv")}
        << 0
        << QJsonObject{{QStringLiteral("rows"), 0},
                       {QStringLiteral("csvFile"), QStringLiteral("HOME/history.csv")}}
        << nothing;
    QTest::newRow("history: CSV that cannot be written")
        << Dongle::None << Setup::Plain
        << QStringList{QStringLiteral("history"), json, QStringLiteral("--csv"),
                       QStringLiteral("HOME/missing/history.csv")}
        << 1 << none << nothing;
    QTest::newRow("config") << Dongle::None << Setup::Plain
                            << QStringList{QStringLiteral("config"), json} << 0 << none
                            << nothing;
    QTest::newRow("config --test")
        << Dongle::None << Setup::Plain
        << QStringList{QStringLiteral("config"), json, QStringLiteral("--test")} << 0
        << QJsonObject{{QStringLiteral("test"), QStringLiteral("passed")}} << nothing;
    QTest::newRow("config --test: login refused")
        << Dongle::None << Setup::WrongPassword
        << QStringList{QStringLiteral("config"), json, QStringLiteral("--test")} << 4
        << QJsonObject{{QStringLiteral("test"), QStringLiteral("failed")},
                       {QStringLiteral("problem"), QStringLiteral("authentication")}}
        << nothing;

    // With a dongle.
    QTest::newRow("info: the dongle")
        << Dongle::Older << Setup::Plain << QStringList{QStringLiteral("info"), json} << 0
        << QJsonObject{{QStringLiteral("source"), QStringLiteral("dongle")},
                       {QStringLiteral("version"), version(1, 0)}}
        << nothing;
    QTest::newRow("check: newer firmware")
        << Dongle::Older << Setup::Plain << QStringList{QStringLiteral("check"), json} << 0
        << QJsonObject{{QStringLiteral("newer"), true},
                       {QStringLiteral("installed"), QStringLiteral("1.00")},
                       {QStringLiteral("installedVersion"), version(1, 0)},
                       {QStringLiteral("availableVersion"), version(1, 5)}}
        << nothing;
    QTest::newRow("check: up to date")
        << Dongle::Current << Setup::Plain << QStringList{QStringLiteral("check"), json} << 2
        << QJsonObject{{QStringLiteral("newer"), false},
                       {QStringLiteral("reason"), QStringLiteral("no newer firmware")}}
        << nothing;
    // Unplugging plays a part here: run() takes the dongle away when the image is saved, and the
    // companion then has to count that as installed.
    QTest::newRow("update: installed")
        << Dongle::Older << Setup::Plain << QStringList{QStringLiteral("update"), json, yes}
        << 0
        << QJsonObject{{QStringLiteral("outcome"), QStringLiteral("installed")},
                       {QStringLiteral("serialNumber"), QStringLiteral("SN-4711")},
                       {QStringLiteral("version"), version(1, 5)}}
        << QStringList{QStringLiteral("Command line: update --json --yes"),
                       QStringLiteral("Installed firmware 1.05 on the dongle with serial "
                                      "number SN-4711"),
                       QStringLiteral("Exit code: 0")};
    QTest::newRow("update: up to date")
        << Dongle::Current << Setup::Plain << QStringList{QStringLiteral("update"), json, yes}
        << 2
        << QJsonObject{{QStringLiteral("outcome"), QStringLiteral("up to date")},
                       {QStringLiteral("version"), version(1, 5)},
                       {QStringLiteral("reason"), QStringLiteral("no newer firmware")}}
        << QStringList{QStringLiteral("Exit code: 2")};
    // Without --yes and with no terminal to ask at, the update is refused. The dongle is there, so
    // the code is 1 and not 3.
    QTest::newRow("update: not confirmed")
        << Dongle::Older << Setup::Plain << QStringList{QStringLiteral("update"), json} << 1
        << QJsonObject{{QStringLiteral("outcome"), QStringLiteral("not confirmed")}}
        << nothing;
    QTest::newRow("update: login refused")
        << Dongle::Older << Setup::WrongPassword
        << QStringList{QStringLiteral("update"), json, yes} << 4
        << QJsonObject{{QStringLiteral("outcome"), QStringLiteral("service error")},
                       {QStringLiteral("problem"), QStringLiteral("authentication")}}
        << nothing;
    QTest::newRow("update: old firmware restored")
        << Dongle::FailsWrites << Setup::Plain
        << QStringList{QStringLiteral("update"), json, yes} << 5
        << QJsonObject{{QStringLiteral("outcome"), QStringLiteral("old firmware restored")}}
        << QStringList{QStringLiteral("Exit code: 5")};
    QTest::newRow("update: dongle needs attention")
        << Dongle::PulledMidWrite << Setup::Plain
        << QStringList{QStringLiteral("update"), json, yes} << 6
        << QJsonObject{{QStringLiteral("outcome"), QStringLiteral("dongle needs attention")}}
        << nothing;
    // The serial number is that of the mounted dongle and of the copy that contract() keeps for
    // this row.
    QTest::newRow("restore: the kept copy")
        << Dongle::Older << Setup::KeptCopy
        << QStringList{QStringLiteral("restore"), json, yes, QStringLiteral("--serial"),
                       QStringLiteral("SN-4711")}
        << 0 << QJsonObject{{QStringLiteral("outcome"), QStringLiteral("restored")}}
        << nothing;
}

void tst_CompanionJson::contract()
{
    QFETCH(Dongle, dongleKind);
    QFETCH(Setup, setup);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QJsonObject, expected);
    QFETCH(QStringList, logged);

    QString why;
    if (!mountDongle(dongleKind, &why))
        FLASHMATE_SKIP_OR_FAIL(why);
    if (setup == Setup::WrongPassword)
        writeSettings(QStringLiteral("wrong"));
    if (setup == Setup::KeptCopy) {
        // The folder has to be the one in which the companion looks for copies in this home.
        // keep() gives an empty text when it fails.
        FirmwareBackups backups(
            home->filePath(QStringLiteral("data/Brevant/brvFlashmate/backups")));
        QVERIFY(!backups.keep(QStringLiteral("SN-4711"), QStringLiteral("58012"), currentImage)
                     .isEmpty());
    }
    // The slash belongs to the placeholder, so "HOME/missing.brv" becomes the file in the home. In
    // the arguments it is replaced at the start alone; in expected texts and log lines, further
    // down, anywhere.
    const QString homePath = home->path() + QLatin1Char('/');
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^HOME/")), homePath);

    const CompanionRun result = run(arguments);
    const QString seen = QStringLiteral("exit %1\nout:\n%2\nerr:\n%3")
                             .arg(result.exitCode)
                             .arg(result.out, result.err);
    QVERIFY2(result.exitCode == exitCode, qPrintable(seen));
    const QStringList problems = contractProblems(result.outLines, arguments.first(), exitCode);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n')) + QLatin1Char('\n')
                                            + seen));

    const QJsonObject last = lastObject(result.outLines);
    for (auto member = expected.constBegin(); member != expected.constEnd(); ++member) {
        QJsonValue value = member.value();
        // Only texts at the top of `expected` have the placeholder replaced; one inside a nested
        // object or array would stay as it is.
        if (value.isString())
            value = value.toString().replace(QStringLiteral("HOME/"), homePath);
        // An absent member is undefined and differs from null, so a row that expects null needs
        // the member to be there.
        QVERIFY2(last.value(member.key()) == value,
                 qPrintable(member.key() + QStringLiteral(" in ") + result.outLines.constLast()));
    }
    // A failure says its reason on standard error once, nothing to do stays quiet there.
    const QStringList said = ownErrorLines(result.err);
    const QString reason = last.value(QStringLiteral("reason")).toString();
    // Code 2 is the case where the two outputs part: JSON has a reason, standard error has
    // nothing. For real failures the full line must come once, with the same text as the result's
    // reason.
    if (exitCode == 0 || exitCode == 2)
        QVERIFY2(said.isEmpty(), qPrintable(seen));
    else
        QVERIFY2(said.count(QStringLiteral("brvflashmate-cli: ") + reason) == 1, qPrintable(seen));
    QVERIFY(!result.out.contains(servicePassword) && !result.err.contains(servicePassword));

    const QString log = logText();
    // Copied from the list because the placeholder is replaced in it. The line break at the end
    // makes sure that the logged text ends there.
    for (QString line : logged) {
        line.replace(QStringLiteral("HOME/"), homePath);
        QVERIFY2(log.contains(QStringLiteral(" info flashmate.companion: ") + line + '\n'),
                 qPrintable(line + QLatin1Char('\n') + log));
    }
}

// update --each: a "dongle" object for each dongle and one result when Ctrl+C ends the batch.
void tst_CompanionJson::batchContract()
{
    QString why;
    if (!mountDongle(Dongle::Older, &why))
        FLASHMATE_SKIP_OR_FAIL(why);
    // Printed when the batch starts to wait, so it comes a second time after the first dongle is
    // done.
    const QByteArray waiting = "Waiting for a dongle. Ctrl+C ends the batch.";
    bool unplugged = false;
    bool interrupted = false;
    // Calls the companion directly and not through run(), since the callback has to do two things
    // in turn: unplug the dongle when the image is saved, and end the batch when it waits again.
    const CompanionRun result = companion->run(
        {QStringLiteral("update"), QStringLiteral("--each"), QStringLiteral("--yes"),
         QStringLiteral("--json")},
        QByteArray(), [&](QProcess &batch, const QByteArray &out) {
            if (!unplugged && out.contains(saved)) {
                unplugged = true;
                dongle->unplug();
            }
            // Waiting again after the dongle's result: the batch is ended there.
            if (!interrupted && out.count(waiting) == 2) {
                // What follows is the same signal as Ctrl+C in a terminal. The flag is needed
                // because the callback may come again with the same two lines in the output.
                interrupted = true;
                ::kill(pid_t(batch.processId()), SIGINT);
            }
        });
    const QString seen = QStringLiteral("exit %1\nout:\n%2\nerr:\n%3")
                             .arg(result.exitCode)
                             .arg(result.out, result.err);
    QVERIFY2(result.exitCode == 0, qPrintable(seen));
    const QStringList problems = contractProblems(result.outLines, QStringLiteral("update"), 0);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n')) + QLatin1Char('\n')
                                            + seen));
    const QStringList dongles = result.outLines.filter(QStringLiteral("\"event\":\"dongle\""));
    QCOMPARE(dongles.size(), 1);
    // The full object is compared, with "event" still in it, so an added member fails this too.
    QCOMPARE(lastObject(dongles),
             QJsonObject({{QStringLiteral("event"), QStringLiteral("dongle")},
                          {QStringLiteral("serialNumber"), QStringLiteral("SN-4711")},
                          {QStringLiteral("outcome"), QStringLiteral("installed")},
                          {QStringLiteral("version"), version(1, 5)},
                          {QStringLiteral("exitCode"), 0}}));
    const QJsonObject last = lastObject(result.outLines);
    QCOMPARE(last.value(QStringLiteral("counts")).toObject(),
             QJsonObject({{QStringLiteral("installed"), 1}}));
    // toArray() gives an empty array for an absent member as well; that it is there was already
    // checked by contractProblems.
    QCOMPARE(last.value(QStringLiteral("failed")).toArray(), QJsonArray());
}

// In plain text, each failure of update is one line of the companion's on standard error,
// also where its status lines already told the story.
void tst_CompanionJson::failuresOnStandardError_data()
{
    QTest::addColumn<Dongle>("dongleKind");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("firmwareMissing");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // the start of the line

    const QStringList update{QStringLiteral("update"), QStringLiteral("--yes")};
    QTest::newRow("not confirmed") << Dongle::Older << QStringList{QStringLiteral("update")}
                                   << false << 1 << QStringLiteral("not updating without --yes");
    // Nothing is said about the wording, so the checks below ask only for the prefix and some text
    // after it.
    QTest::newRow("download failed") << Dongle::Older << update << true << 4 << QString();
    QTest::newRow("old firmware restored")
        << Dongle::FailsWrites << update << false << 5
        << QStringLiteral("failed, old firmware restored: ");
    QTest::newRow("dongle needs attention")
        << Dongle::PulledMidWrite << update << false << 6
        << QStringLiteral("failed, old firmware not restored; the dongle needs attention: ");
}

void tst_CompanionJson::failuresOnStandardError()
{
    QFETCH(Dongle, dongleKind);
    QFETCH(QStringList, arguments);
    QFETCH(bool, firmwareMissing);
    QFETCH(int, exitCode);
    QFETCH(QString, said);

    QString why;
    if (!mountDongle(dongleKind, &why))
        FLASHMATE_SKIP_OR_FAIL(why);
    // The manifest still loads; it is the download of the image that fails. init sets the path
    // back.
    if (firmwareMissing)
        service.setBehaviour(firmwarePath, HttpsUpdateService::Behaviour::NotFound);
    const CompanionRun result = run(arguments);
    const QString seen = QStringLiteral("exit %1\nout:\n%2\nerr:\n%3")
                             .arg(result.exitCode)
                             .arg(result.out, result.err);
    QVERIFY2(result.exitCode == exitCode, qPrintable(seen));
    // Lines of other origin are left out first, so the count is of the companion's own messages.
    const QStringList lines = ownErrorLines(result.err);
    QVERIFY2(lines.size() == 1, qPrintable(seen));
    QVERIFY2(lines.first().startsWith(QStringLiteral("brvflashmate-cli: ") + said),
             qPrintable(seen));
    // The line must go on after the known start, that is, give a cause.
    QVERIFY2(lines.first().size() > QStringLiteral("brvflashmate-cli: ").size() + said.size(),
             qPrintable(seen));
}

// The command line is refused before any command runs: the reason on standard error, and with
// --json on the command line one result for the script (the command word as given), else
// nothing on standard output.
void tst_CompanionJson::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("command"); // the result's; null: no result at all

    QTest::newRow("login takes no --json")
        << QStringList{QStringLiteral("login"), QStringLiteral("--json")}
        << QStringLiteral("--json does not go with login") << QStringLiteral("login");
    QTest::newRow("support takes no --json")
        << QStringList{QStringLiteral("support"), QStringLiteral("--json")}
        << QStringLiteral("--json does not go with support") << QStringLiteral("support");
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("check"), QStringLiteral("--json"),
                       QStringLiteral("--force")}
        << QStringLiteral("Unknown option 'force'") << QStringLiteral("check");
    QTest::newRow("an option of another command")
        << QStringList{QStringLiteral("check"), QStringLiteral("--json"),
                       QStringLiteral("--serial"), QStringLiteral("5")}
        << QStringLiteral("--serial does not go with check") << QStringLiteral("check");
    QTest::newRow("too many arguments")
        << QStringList{QStringLiteral("update"), QStringLiteral("--json"),
                       QStringLiteral("extra")}
        << QStringLiteral("too many arguments for update") << QStringLiteral("update");
    QTest::newRow("unknown command")
        << QStringList{QStringLiteral("flash"), QStringLiteral("--json")}
        << QStringLiteral("unknown command 'flash'") << QStringLiteral("flash");
    QTest::newRow("no command")
        << QStringList{QStringLiteral("--json")} << QStringLiteral("no command given")
        << QStringLiteral("");
    QTest::newRow("without --json")
        << QStringList{QStringLiteral("check"), QStringLiteral("--serial"), QStringLiteral("5")}
        << QStringLiteral("--serial does not go with check") << QString();
    // After "--" what follows is an argument and not an option. That makes two arguments, "a" and
    // "--json", where the file rows give info one, and JSON was not asked for.
    QTest::newRow("--json only after --")
        << QStringList{QStringLiteral("info"), QStringLiteral("--"), QStringLiteral("a"),
                       QStringLiteral("--json")}
        << QStringLiteral("too many arguments for info") << QString();
}

void tst_CompanionJson::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    QFETCH(QString, command);

    const CompanionRun result = run(arguments);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(QStringLiteral("brvflashmate-cli: ") + problem),
             qPrintable(result.err));
    // The log gets the exit code even though no command was run.
    QVERIFY2(logText().contains(QStringLiteral("flashmate.companion: Exit code: 1\n")),
             qPrintable(logText()));
    // No JSON was asked for in these rows, so the output must stay empty and there is no result to
    // look at.
    if (command.isNull()) {
        QCOMPARE(result.out, QString());
        return;
    }
    QCOMPARE(result.outLines.size(), 1);
    const QJsonObject object = QJsonDocument::fromJson(result.outLines.first().toUtf8()).object();
    // keys() returns the names in alphabetical order, so the list is written that way. The
    // comparison is exact: a refused command line has these four members and none of the command's
    // own.
    QCOMPARE(object.keys(), (QStringList{QStringLiteral("command"), QStringLiteral("event"),
                                         QStringLiteral("exitCode"), QStringLiteral("reason")}));
    QCOMPARE(object.value(QStringLiteral("event")).toString(), QStringLiteral("result"));
    QCOMPARE(object.value(QStringLiteral("command")).toString(), command);
    QCOMPARE(object.value(QStringLiteral("exitCode")).toInt(), 1);
    // The parser's own texts end with a full stop.
    QVERIFY2(object.value(QStringLiteral("reason")).toString().startsWith(problem),
             qPrintable(result.outLines.first()));
}

// Makes a core application without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(tst_CompanionJson)
#include "tst_companionjson.moc"
