#pragma once

#include <QObject>
#include <QString>
#include <QtEndian>

#include <cstring>

// The binary header at the start of a dongle data file (*.brv). Numbers are little-endian and
// the texts are 8-bit strings in fixed spans, ending at the first NUL or at the end of the span.
// The layout leaves no gaps, so both blocks are packed byte for byte as they lie in the file;
// the one byte between them (file offset 19) is not kept.
#pragma pack(push, 1)
struct BrvHeaderBlock1 // file offsets 0 to 18
{
    quint8 reserved[18];
    quint8 lockedFlag; // 0: not coded and locked, anything else: coded and locked
};

struct BrvHeaderBlock2 // file offsets 20 to 370
{
    quint32_le stateFlags[3];
    char serialNumber[128];
    char vin[20];
    char partNumber1[32];
    quint16_le partNumber1Software[2];
    char partNumber2[128];
    quint16_le partNumber2Software[2];
    quint8 reserved;
    quint16_le softwareVersion; // high byte major, low byte minor; 0x7777 marks a foreign file
    char articleNumber[20];
};
#pragma pack(pop)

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
    bool loadFile(const QString &path);

    // The text of one header span: the bytes before its first NUL (the whole span when it holds
    // none), decoded with the system's local 8-bit encoding.
    template<int N>
    static QString headerText(const char (&span)[N])
    {
        return QString::fromLocal8Bit(span, int(qstrnlen(span, N)));
    }

    QString articleNumberText() const { return headerText(headerBlock2.articleNumber); }

    QString errorString;
    BrvHeaderBlock1 headerBlock1;
    BrvHeaderBlock2 headerBlock2;
    quint32 versionNumber = 0; // major * 100 + minor of the last accepted file
    bool fromDongleDrive = false;

signals:
    void BRVFileProcessed();
};
