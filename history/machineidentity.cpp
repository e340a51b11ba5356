/*
 * Gives the machine a lasting random id, kept in a file in the data folder, and pairs it with the
 * host name and the account in use. ofFolder() makes the file if it is missing and then reads the
 * id back from disk, so programs that start together settle on whichever file was put in place
 * first. A failure leaves the id null and a reason in the error text, while host and user are
 * still filled in.
 */
#include "machineidentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

// The account the program runs as; under sudo that is root, not the name in the environment.
QString operatingSystemUser()
{
#ifdef Q_OS_WIN
    return qEnvironmentVariable("USERNAME");
#else
    // The effective user id decides, which is what sudo changes. The environment is asked only
    // when the account database has no entry for that id.
    if (const passwd *account = getpwuid(geteuid()))
        return QString::fromLocal8Bit(account->pw_name);
    return qEnvironmentVariable("USER");
#endif
}

} // namespace

QString MachineIdentity::fileName()
{
    return QStringLiteral("machine-id");
}

QString MachineIdentity::machineIdText() const
{
    // A null QUuid would print as a row of zeros that looks like an id; the empty text lets the
    // history store NULL instead.
    return id.isNull() ? QString() : id.toString(QUuid::WithoutBraces);
}

MachineIdentity MachineIdentity::ofFolder(const QString &folder)
{
    MachineIdentity identity;
    identity.host = QSysInfo::machineHostName();
    identity.user = operatingSystemUser();
    const QString path = QDir(folder).filePath(fileName());
    // A file that exists is not made anew, even if its content turns out to be unusable.
    if (!QFileInfo::exists(path) && !makeOnce(path, &identity.error))
        return identity;
    // Read back even just after making it, as the id in the file may be the other program's.
    identity.id = read(path, &identity.error);
    return identity;
}

QUuid MachineIdentity::read(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the machine id %1 (%2)")
                     .arg(path, file.errorString());
        return QUuid();
    }
    // A UUID without braces takes 36 characters and the line end one more, so 64 bytes hold it
    // whole, and a large wrong file is not loaded.
    const QUuid id(QString::fromLatin1(file.read(64).trimmed()));
    if (id.isNull())
        *error = QStringLiteral("the machine id %1 holds no UUID").arg(path);
    return id;
}

// Written whole under another name and linked into place, which fails when the other program
// was first: both then read the same id.
bool MachineIdentity::makeOnce(const QString &path, QString *error)
{
    // The temporary name lies in the same folder because a hard link cannot cross file systems.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    const QByteArray text = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '\n';
#ifdef Q_OS_WIN
    // Renamed into place: MoveFileEx, without leave to replace, fails when the other program was
    // first.
    if (!file.open() || file.write(text) != text.size() || !file.flush()
        || _commit(file.handle()) != 0) {
        *error = QStringLiteral("cannot make the machine id %1 (%2)")
                     .arg(path, file.errorString());
        return false;
    }
    if (!file.rename(path) && !QFileInfo::exists(path)) {
        *error = QStringLiteral("cannot make the machine id %1 (%2)")
                     .arg(path, file.errorString());
        return false;
    }
    return true;
#else
    // The content is forced to disk before the file gets its final name, so a crash should not
    // leave that name on an empty or half-written id.
    if (!file.open() || file.write(text) != text.size() || !file.flush()
        || ::fsync(file.handle()) != 0) {
        *error = QStringLiteral("cannot make the machine id %1 (%2)")
                     .arg(path, file.errorString());
        return false;
    }
    // EEXIST counts as success: a file is in place, and the caller reads that one. The temporary
    // name goes away with `file`, but the linked name keeps the data.
    if (::link(QFile::encodeName(file.fileName()).constData(),
               QFile::encodeName(path).constData())
            != 0
        && errno != EEXIST) {
        *error = QStringLiteral("cannot make the machine id %1 (%2)")
                     .arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    return true;
#endif
}
