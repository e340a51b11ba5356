#pragma once

#include "qtcompat.h"

#include <QObject>
#include <QString>
#include <QtEndian>

#include <cstring>

// A little-endian number kept as the bytes of the file. Being made of bytes only, it needs no
// alignment, so the header blocks below mirror the file byte for byte without packing tricks
// (and without misaligned reads, which the version word at an odd offset would otherwise be).
template<typename T>
struct LittleEndianField
{
    uchar bytes[sizeof(T)];

    operator T() const { return qFromLittleEndian<T>(bytes); }
    LittleEndianField &operator=(T value)
    {
        qToLittleEndian<T>(value, bytes);
        return *this;
    }
};
using le16 = LittleEndianField<quint16>;
using le32 = LittleEndianField<quint32>;

// The binary header at the start of a dongle data file (*.brv). Numbers are little-endian and
// the texts are 8-bit strings in fixed spans, ending at the first NUL or at the end of the span.
// The one byte between the two blocks (file offset 19) is not kept.
struct BrvHeaderBlock1 // file offsets 0 to 18
{
    quint8 reserved[18];
    quint8 lockedFlag; // 0: not coded and locked, anything else: coded and locked
};

struct BrvHeaderBlock2 // file offsets 20 to 370
{
    le32 stateFlags[3];
    char serialNumber[128];
    char vin[20];
    char partNumber1[32];
    le16 partNumber1Software[2];
    char partNumber2[128];
    le16 partNumber2Software[2];
    quint8 reserved;
    le16 softwareVersion; // high byte major, low byte minor; 0x7777 marks a foreign file
    char articleNumber[20];
};

static_assert(sizeof(BrvHeaderBlock1) == 19, "header block 1 must match the file layout");
static_assert(sizeof(BrvHeaderBlock2) == 351, "header block 2 must match the file layout");

// Holds the header of the dongle data file that is shown in the main window, and announces every
// change of it. The fields are read directly by the view and the update handling.
class DongelBRVFile : public QObject
{
    Q_OBJECT

public:
    static constexpr int headerSize = 371;
    static constexpr quint16 foreignFileVersionWord = 0x7777;

    explicit DongelBRVFile(QObject *parent = nullptr);

    void setFromDongleDrive(bool fromDongle);
    void clear();
    // Loads the header of a data file, with one line in the support log (category
    // flashmate.dongle): the file, or why it was refused.
    bool loadFile(const QString &path);
    // The same without a log line, for the repeated looks at a dongle's data file while an
    // installation polls for its dongle.
    bool loadFileQuietly(const QString &path);

    // The text of one header span: the bytes before its first NUL (the whole span when it holds
    // none), decoded as local 8-bit text: UTF-8 on Unix whatever the locale (see qtcompat.h).
    template<int N>
    static QString headerText(const char (&span)[N])
    {
        return QtCompat::fromLocal8Bit(span, qsizetype(qstrnlen(span, N)));
    }

    QString articleNumberText() const { return headerText(headerBlock2.articleNumber); }
    QString serialNumberText() const { return headerText(headerBlock2.serialNumber); }

    QString errorString;
    BrvHeaderBlock1 headerBlock1;
    BrvHeaderBlock2 headerBlock2;
    quint32 versionNumber = 0; // major * 100 + minor of the last accepted file
    bool fromDongleDrive = false;

signals:
    void BRVFileProcessed();

private:
    // Takes the header when the file is accepted; announces and logs nothing.
    bool readHeader(const QString &path);
};
