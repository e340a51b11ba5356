#include "firmwaremanifest.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace FirmwareManifest {

qint32 Version::number() const
{
    // Worked out in 64 bits so that absurd texts cannot overflow; the result wraps to 32 bits
    // like the version word it is compared with.
    return qint32(quint32(qint64(major) * 100 + minor));
}

QString Version::displayText() const
{
    return QString::asprintf("%d.%02d", major, minor);
}

static int versionPart(const QString &part, bool *fitsDongle)
{
    const QString trimmed = part.trimmed();
    if (trimmed.startsWith(QLatin1Char('+')) || trimmed.startsWith(QLatin1Char('-')))
        *fitsDongle = false;
    bool ok = false;
    const int value = part.toInt(&ok, 10); // accepts surrounding white space and a sign
    if (!ok) {
        // Digits only, yet no int: a number far beyond what a version byte holds.
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        if (digits.match(trimmed).hasMatch())
            *fitsDongle = false;
        return 0;
    }
    if (value > 255)
        *fitsDongle = false;
    return value;
}

Version parseVersionText(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    Version version;
    version.major = versionPart(parts.value(0), &version.fitsDongle);
    // anything after a second "." is ignored
    version.minor = versionPart(parts.value(1), &version.fitsDongle);
    return version;
}

QString decodeBody(const QByteArray &body)
{
    return QString::fromUtf8(body.constData(), int(qstrnlen(body.constData(), body.size())));
}

Entry::Entry(const QXmlStreamAttributes &attributes)
    : attributes(attributes)
    , null(false)
{
}

bool Entry::hasAttribute(const QString &name) const
{
    return attributes.hasAttribute(name);
}

QString Entry::attribute(const QString &name) const
{
    return attributes.value(name).toString();
}

QVector<Entry> modelElements(const QString &text, const QString &tagName)
{
    QVector<Entry> found;
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false); // "x:model" is not "model"
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            if (depth > 1 && reader.qualifiedName() == tagName)
                found.append(Entry(reader.attributes()));
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return found;
}

QString documentProblem(const QString &text)
{
    QXmlStreamReader reader(text);
    bool rootSeen = false;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            rootSeen = true;
    }
    if (reader.hasError())
        return QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
    return rootSeen ? QString()
                    : QStringLiteral("line %1: no root element").arg(reader.lineNumber());
}

QString notAManifestLine(const QString &problem)
{
    return QStringLiteral("the service's manifest is not a manifest (%1)").arg(problem);
}

bool isVersionText(const QString &text)
{
    // Digits only on either side of one full stop; each part must fit a byte of the version
    // word.
    static const QRegularExpression majorMinor(QStringLiteral("\\A([0-9]+)\\.([0-9]+)\\z"));
    const QRegularExpressionMatch match = majorMinor.match(text);
    if (!match.hasMatch())
        return false;
    for (int part = 1; part <= 2; ++part) {
        const QString digits = match.captured(part);
        bool ok = false;
        if (digits.toInt(&ok) > 255 || !ok)
            return false;
    }
    return true;
}

Entry findElementById(const QVector<Entry> &entries, const QString &id)
{
    for (const Entry &entry : entries) {
        if (entry.attribute(QStringLiteral("id")) == id)
            return entry;
    }
    return Entry();
}

} // namespace FirmwareManifest
