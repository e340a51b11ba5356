#include "brvfilecheck.h"
#include "manifestcheck.h"
#include "minisigcheck.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

// Every seed of the fuzzers and every reproducer they found, run through the same checks as in
// the fuzzers. A folder is named after its fuzzer: brvfile, manifest or minisig.
class TestFuzzRegressions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void replay_data();
    void replay();

private:
    std::unique_ptr<BrvFileCheck> brvFile;
    std::unique_ptr<ManifestCheck> manifest;
    std::unique_ptr<MinisigCheck> minisig;
};

namespace {

const QString corpusDir = QStringLiteral(FLASHMATE_FUZZ_CORPUS_DIR);
const QString regressionsDir = QStringLiteral(FLASHMATE_FUZZ_REGRESSIONS_DIR);

} // namespace

void TestFuzzRegressions::initTestCase()
{
    brvFile = std::make_unique<BrvFileCheck>();
    QVERIFY2(brvFile->setupError().isEmpty(), qPrintable(brvFile->setupError()));
    manifest = std::make_unique<ManifestCheck>();
    minisig = std::make_unique<MinisigCheck>();
    QVERIFY2(minisig->setupError().isEmpty(), qPrintable(minisig->setupError()));

    // A wrong path would otherwise leave nothing to replay and pass unnoticed.
    for (const QString &target :
         {QStringLiteral("brvfile"), QStringLiteral("manifest"), QStringLiteral("minisig")}) {
        const QDir seeds(corpusDir + QLatin1Char('/') + target);
        QVERIFY2(!seeds.entryList(QDir::Files).isEmpty(), qPrintable(seeds.path()));
    }
}

void TestFuzzRegressions::replay_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("path");

    // The reproducers folder only exists once a fuzzer has found something worth keeping.
    for (const QString &root : {corpusDir, regressionsDir}) {
        const QDir rootDir(root);
        for (const QString &target : rootDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QDir dir(rootDir.filePath(target));
            for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
                const QString row = rootDir.dirName() + QLatin1Char('/') + target
                                    + QLatin1Char('/') + name;
                QTest::newRow(qPrintable(row)) << target << dir.filePath(name);
            }
        }
    }
}

void TestFuzzRegressions::replay()
{
    QFETCH(QString, target);
    QFETCH(QString, path);

    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    const QByteArray input = file.readAll();

    QStringList problems;
    if (target == QLatin1String("brvfile"))
        problems = brvFile->check(input);
    else if (target == QLatin1String("manifest"))
        problems = manifest->check(input);
    else if (target == QLatin1String("minisig"))
        problems = minisig->check(input);
    else
        QFAIL(qPrintable(QStringLiteral("no fuzzer is named %1").arg(target)));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestFuzzRegressions)
#include "tst_fuzzregressions.moc"
