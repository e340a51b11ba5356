#include "olddatafilecopyrule.h"

#include <QTest>

// Which file found on the dongle before the write is kept as the old data file's copy: a copy
// of a piece of an image would later be offered for a restore as if it were the dongle's coding.
class tst_OldDataFileCopyRule : public QObject
{
    Q_OBJECT

private slots:
    void keepsOnlyTheDonglesOwnFile_data();
    void keepsOnlyTheDonglesOwnFile();
};

void tst_OldDataFileCopyRule::keepsOnlyTheDonglesOwnFile_data()
{
    const QByteArray image = QByteArrayLiteral("NEW-IMAGE-0123456789");
    QTest::addColumn<QByteArray>("found");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<bool>("kept");

    QTest::newRow("another file") << QByteArrayLiteral("OLD-CODING") << image << false << true;
    QTest::newRow("another file of the image's size")
        << QByteArrayLiteral("OLD-CODING-0123456789") << image << false << true;
    QTest::newRow("longer than the image, starting with it")
        << image + QByteArrayLiteral("-and-more") << image << false << true;
    QTest::newRow("the image itself, already there") << image << image << false << true;
    QTest::newRow("the torn start of the image") << image.left(7) << image << false << false;
    QTest::newRow("an empty file") << QByteArray("") << image << false << false;
    QTest::newRow("on a retry, another file")
        << QByteArrayLiteral("OLD-CODING") << image << true << false;
    QTest::newRow("on a retry, the torn start of the image")
        << image.left(7) << image << true << false;
}

void tst_OldDataFileCopyRule::keepsOnlyTheDonglesOwnFile()
{
    QFETCH(QByteArray, found);
    QFETCH(QByteArray, image);
    QFETCH(bool, retry);
    QFETCH(bool, kept);
    QCOMPARE(OldDataFileCopyRule::keepsCopyOf(found, image, retry), kept);
}

QTEST_GUILESS_MAIN(tst_OldDataFileCopyRule)
#include "tst_olddatafilecopyrule.moc"
