#include "firmwaremanifest.h"

#include <QDomDocument>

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

static int versionPart(const QString &part)
{
    bool ok = false;
    const int value = part.toInt(&ok, 10); // accepts surrounding white space and a sign
    return ok ? value : 0;
}

Version parseVersionText(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    Version version;
    version.major = versionPart(parts.value(0));
    version.minor = versionPart(parts.value(1)); // anything after a second "." is ignored
    return version;
}

QString decodeBody(const QByteArray &body)
{
    return QString::fromUtf8(body.constData(), int(qstrnlen(body.constData(), body.size())));
}

// Pre-order walk without recursion, so that a deeply nested document cannot exhaust the stack.
static void collectElements(const QDomElement &root, const QString &tagName,
                            QList<QDomElement> &found)
{
    QDomNode node = root.firstChild();
    while (!node.isNull() && node != root) {
        if (node.isElement() && node.toElement().tagName() == tagName)
            found.append(node.toElement());
        if (node.hasChildNodes()) {
            node = node.firstChild();
            continue;
        }
        while (!node.isNull() && node != root && node.nextSibling().isNull())
            node = node.parentNode();
        if (!node.isNull() && node != root)
            node = node.nextSibling();
    }
}

QList<QDomElement> modelElements(const QString &text, const QString &tagName)
{
    QDomDocument document;
    document.setContent(text, false); // names keep their prefix; the outcome is not checked
    QList<QDomElement> found;
    const QDomElement root = document.documentElement();
    if (!root.isNull())
        collectElements(root, tagName, found);
    return found;
}

QDomElement findElementById(const QList<QDomElement> &elements, const QString &id)
{
    for (const QDomElement &element : elements) {
        if (element.attribute(QStringLiteral("id")) == id)
            return element;
    }
    return QDomElement();
}

} // namespace FirmwareManifest
