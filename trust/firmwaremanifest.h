#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QVector>
#include <QXmlStreamAttributes>

// Reading the update service's manifest: an XML document with one "model" element per product
// variant (attributes "id", "url", "version" and, optionally, "sha256"). ParsedManifest
// parses a body with these once, when the manifest is taken.
namespace FirmwareManifest {

// A version text "major.minor" as the service writes it, e.g. "1.05".
struct Version
{
    int major = 0;
    int minor = 0;
    // False for a part with a sign or above 255: more than the dongle's version word can
    // hold, so such a version is never offered as an update.
    bool fitsDongle = true;

    // major * 100 + minor, kept in 32 bits like every version number of the tool
    qint32 number() const;
    // "%d.%02d": 1.5 shows as 1.05, 2 as 2.00
    QString displayText() const;
};

Version parseVersionText(const QString &text);

// One element of the manifest with its attributes; a default-constructed entry is null
// ("not found").
class Entry
{
public:
    Entry() = default;
    explicit Entry(const QXmlStreamAttributes &source);

    bool isNull() const { return null; }
    bool hasAttribute(const QString &name) const;
    // The attribute's value, empty when the entry does not carry it.
    QString attribute(const QString &name) const;
    // The same without a copy; valid while the entry lives.
    QStringView attributeView(const QString &name) const;

private:
    struct Attribute
    {
        int nameAt;
        int nameSize;
        int valueAt;
        int valueSize;
    };
    int find(const QString &name) const;

    // The names and values one after the other in one string: one allocation per entry,
    // where the reader's attributes cost several and a copy of its buffer.
    QString text;
    QVector<Attribute> attributes;
    bool null = true;
};

// The stored body as text: UTF-8 up to the first NUL byte, whatever the document declares.
QString decodeBody(const QByteArray &body);

// Every element named tagName (prefix included, case-sensitive) anywhere below the root, in
// document order. The parse outcome is not checked: a broken document is searched as far as it
// could be read. Only the attributes are kept, which is all a lookup needs and keeps a full
// parse of a large manifest cheap.
QVector<Entry> modelElements(const QString &text, const QString &tagName);

// Why text is no well-formed XML document with a root element ("line 3: what is wrong"), or
// empty when it is one.
QString documentProblem(const QString &text);
// The fault of a manifest that is no XML document: a truncated answer, an HTML page.
QString notAManifestLine(const QString &problem);

// True for a version text "major.minor" with numbers from 0 to 255, as the dongle's version
// word holds it ("1.05", "1.5", "255.255"); an entry with any other is absent.
bool isVersionText(QStringView text);

// The first entry whose "id" equals id exactly, or a null entry.
Entry findElementById(const QVector<Entry> &entries, const QString &id);

} // namespace FirmwareManifest
