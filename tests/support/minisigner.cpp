/*
 * Drives the minisign command line program to produce key pairs and signatures inside one
 * temporary folder. Both makeKeys() and sign() go through run(), which turns a timeout, a crash or
 * a non-zero exit code into false and a text in error. Keys have to exist before anything can be
 * signed, because sign() takes an index into the list that makeKeys() fills.
 */
#include "minisigner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace {

// A file that cannot be opened gives the same empty result as an empty one, so callers test the
// content and not a separate status.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QString Minisigner::program()
{
    return QStringLiteral(FLASHMATE_MINISIGN);
}

QString Minisigner::unavailableReason()
{
    if (!program().isEmpty() && QFileInfo(program()).isExecutable())
        return QString();
    return QStringLiteral("minisign is not installed (Debian: minisign); it makes the test's "
                          "keys and signatures");
}

bool Minisigner::run(const QStringList &arguments)
{
    QProcess minisign;
    // With the null device as input, a prompt meets the end of input at once instead of holding
    // the test until the timeout.
    minisign.setStandardInputFile(QProcess::nullDevice());
    minisign.setProcessChannelMode(QProcess::MergedChannels);
    minisign.start(program(), arguments);
    if (!minisign.waitForFinished(30000) || minisign.exitStatus() != QProcess::NormalExit
        || minisign.exitCode() != 0) {
        error = QStringLiteral("minisign %1 failed: %2")
                    .arg(arguments.join(QLatin1Char(' ')),
                         QString::fromLocal8Bit(minisign.readAll()));
        return false;
    }
    return true;
}

bool Minisigner::makeKeys(int count)
{
    if (!work.isValid()) {
        error = work.errorString();
        return false;
    }
    for (int made = 0; made < count; ++made) {
        // Numbering continues from the pairs already made: after makeKeys(2), a further
        // makeKeys(1) writes key2.pub and key2.sec. Pairs finished before a failure stay in the
        // list.
        const int number = pairs.size();
        const QString publicFile = work.filePath(QStringLiteral("key%1.pub").arg(number));
        const QString secretFile = work.filePath(QStringLiteral("key%1.sec").arg(number));
        if (!run({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"), publicFile,
                  QStringLiteral("-s"), secretFile}))
            return false;
        const QList<QByteArray> lines = readFile(publicFile).split('\n');
        // minisign leaves out leading zeros here; the tool always shows 16 digits.
        static const QRegularExpression idInComment(
            QStringLiteral("public key ([0-9A-F]{1,16})$"));
        const QRegularExpressionMatch id =
            idInComment.match(QString::fromLatin1(lines.value(0)));
        // The size check protects lines.at(1) below; value(0) above needs none, as it gives an
        // empty array when there is no such line.
        if (lines.size() < 2 || !id.hasMatch()) {
            error = QStringLiteral("unexpected public key file %1").arg(publicFile);
            return false;
        }
        // An id printed as "A1B2" is stored as "000000000000A1B2", so ids can be compared as plain
        // text.
        pairs.append({QString::fromLatin1(lines.at(1)),
                      id.captured(1).rightJustified(16, QLatin1Char('0')), secretFile});
    }
    return true;
}

QByteArray Minisigner::sign(const QByteArray &data, int signer, const QString &trustedComment,
                            bool legacy)
{
    // The counter rises on each call, giving signed-1, signed-2 and so on, so a later call leaves
    // earlier data and signatures untouched.
    const QString base = work.filePath(QStringLiteral("signed-%1").arg(++signatures));
    QFile file(base);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        error = QStringLiteral("cannot write %1").arg(base);
        return QByteArray();
    }
    // Closing flushes Qt's buffer; minisign opens the file by name and must find all of the data
    // in it.
    file.close();
    QStringList arguments{QStringLiteral("-S"), QStringLiteral("-s"),
                          pairs.at(signer).secretFile, QStringLiteral("-m"), base,
                          QStringLiteral("-x"), base + QStringLiteral(".minisig"),
                          QStringLiteral("-t"), trustedComment};
    if (legacy)
        arguments.prepend(QStringLiteral("-l"));
    return run(arguments) ? readFile(base + QStringLiteral(".minisig")) : QByteArray();
}
