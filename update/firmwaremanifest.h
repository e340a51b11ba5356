#pragma once

#include <QByteArray>
#include <QDomElement>
#include <QList>
#include <QString>

// Reading the update service's manifest: an XML document with one "model" element per product
// variant (attributes "id", "url", "version" and, optionally, "sha256"). Nothing is cached;
// each lookup decodes and parses the stored body again, so a lookup always sees the body that
// is stored at the moment of the call.
namespace FirmwareManifest {

// A version text "major.minor" as the service writes it, e.g. "1.05".
struct Version
{
    int major = 0;
    int minor = 0;

    // major * 100 + minor, kept in 32 bits like every version number of the tool
    qint32 number() const;
    // "%d.%02d": 1.5 shows as 1.05, 2 as 2.00
    QString displayText() const;
};

Version parseVersionText(const QString &text);

// The stored body as text: UTF-8 up to the first NUL byte, whatever the document declares.
QString decodeBody(const QByteArray &body);

// Every element named tagName anywhere below the root, in document order. The parse outcome is
// not checked: a broken document is searched as far as it could be read.
QList<QDomElement> modelElements(const QString &text, const QString &tagName);

// The first element whose "id" equals id exactly, or a null element.
QDomElement findElementById(const QList<QDomElement> &elements, const QString &id);

} // namespace FirmwareManifest
