/*
 * Turns the bytes of an update manifest into compact attribute entries and judges the version
 * texts in them. A body passes through decodeBody() and modelElements(), and findElementById()
 * then picks one entry from the result. modelElements() returns what it has read even if the XML
 * breaks off, so documentProblem() parses the text separately to tell whether it is well formed.
 * Versions are read in two ways: parseVersionText() accepts loose texts and flags parts that are
 * too large, while isVersionText() gives a strict yes or no.
 */
#include "firmwaremanifest.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace FirmwareManifest {

// Gives one number that orders versions: 1.05 becomes 105 and 255.255 becomes 25755.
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

// Only ever clears *fitsDongle, so one flag can collect the verdict on both parts of a version. An
// empty or non-numeric part counts as 0 and leaves the flag alone.
static int versionPart(const QString &part, bool *fitsDongle)
{
    const QString trimmed = part.trimmed();
    // Checked apart from the range test below, because toInt() reads "+5" as a plain 5 and "-1" is
    // not above 255.
    if (trimmed.startsWith(QLatin1Char('+')) || trimmed.startsWith(QLatin1Char('-')))
        *fitsDongle = false;
    bool ok = false;
    const int value = part.toInt(&ok, 10); // accepts surrounding white space and a sign
    if (!ok) {
        // Digits only, yet no int: a number far beyond what a version byte holds.
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        // "99999999999" fails toInt() just as "abc" does, but is a number too large to fit, so
        // only the former clears the flag.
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
    // value() gives an empty string for a part that is not there, so "2" reads as 2.00 and still
    // fits.
    const QStringList parts = text.split(QLatin1Char('.'));
    Version version;
    version.major = versionPart(parts.value(0), &version.fitsDongle);
    // anything after a second "." is ignored
    version.minor = versionPart(parts.value(1), &version.fitsDongle);
    return version;
}

QString decodeBody(const QByteArray &body)
{
    // The length is capped at the body's size, so a body without a NUL byte is taken whole and
    // never read past its end.
    return QString::fromUtf8(body.constData(), int(qstrnlen(body.constData(), body.size())));
}

// Measures first and copies second, so text is allocated once. For id="58012" it holds "id58012",
// with the name at 0 (size 2) and the value at 2 (size 5). Offsets are kept rather than views, so
// they stay right when an entry is copied.
Entry::Entry(const QXmlStreamAttributes &source)
    : null(false)
{
    int size = 0;
    for (const QXmlStreamAttribute &attribute : source)
        size += int(attribute.qualifiedName().size() + attribute.value().size());
    text.reserve(size);
    attributes.reserve(int(source.size()));
    for (const QXmlStreamAttribute &attribute : source) {
        const int nameAt = int(text.size());
        text += attribute.qualifiedName();
        const int valueAt = int(text.size());
        text += attribute.value();
        attributes.append({nameAt, valueAt - nameAt, valueAt, int(text.size()) - valueAt});
    }
}

int Entry::find(const QString &name) const
{
    for (int index = 0; index < attributes.size(); ++index) {
        const Attribute &attribute = attributes.at(index);
        if (QStringView(text).mid(attribute.nameAt, attribute.nameSize) == name)
            return index;
    }
    return -1;
}

bool Entry::hasAttribute(const QString &name) const
{
    return find(name) >= 0;
}

QStringView Entry::attributeView(const QString &name) const
{
    // A missing attribute gives a null view, which attribute() turns into an empty string. Only
    // hasAttribute() tells that from an attribute present with an empty value.
    const int index = find(name);
    if (index < 0)
        return QStringView();
    const Attribute &attribute = attributes.at(index);
    return QStringView(text).mid(attribute.valueAt, attribute.valueSize);
}

QString Entry::attribute(const QString &name) const
{
    return attributeView(name).toString();
}

QVector<Entry> modelElements(const QString &text, const QString &tagName)
{
    QVector<Entry> found;
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false); // "x:model" is not "model"
    int depth = 0;
    // A parse error also makes atEnd() true, so the loop ends on broken XML.
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            // The depth is raised before the test, so the root is at 1 and is never taken, even if
            // it bears tagName itself.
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
    // Asked before rootSeen, so that the parser's own message and line win over the general one.
    if (reader.hasError())
        return QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
    return rootSeen ? QString()
                    : QStringLiteral("line %1: no root element").arg(reader.lineNumber());
}

QString notAManifestLine(const QString &problem)
{
    return QStringLiteral("the service's manifest is not a manifest (%1)").arg(problem);
}

bool isVersionText(QStringView text)
{
    // Digits only on either side of one full stop; each part must fit a byte of the version
    // word. Leading zeros are allowed.
    int parts = 1;
    int digits = 0;
    int value = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('.')) {
            // Refuses a second full stop and one with no digit before it: "1.2.3", ".5" and "1..2"
            // all end here.
            if (++parts > 2 || digits == 0)
                return false;
            digits = 0;
            value = 0;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            ++digits;
            value = value * 10 + (c.unicode() - '0');
            // Tested after every digit, so value never exceeds 2559 and a long run of digits
            // cannot overflow it.
            if (value > 255)
                return false;
        } else {
            return false;
        }
    }
    // Refuses "5", which has no full stop, and "1.", which has no digit after it.
    return parts == 2 && digits > 0;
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
