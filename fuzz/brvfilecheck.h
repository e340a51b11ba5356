#pragma once

#include "dongelbrvfile.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

// Feeds one input to DongelBRVFile::loadFile as a file, twice: on a reset loader and on one that
// has just accepted an earlier, fully filled header. Shared by the fuzzer and the regression
// test, so a reproducer kept from the fuzzer fails the test for the same reason.
class BrvFileCheck
{
public:
    BrvFileCheck();

    // Empty when the scratch folder or the earlier header could not be prepared.
    QString setupError() const { return problem; }

    // Every broken promise of the loader for this input; empty when it kept them all.
    QStringList check(const QByteArray &input);

private:
    QStringList checkLoad(DongelBRVFile &loader, const QByteArray &input, const QString &where);

    QTemporaryDir scratch;
    QString inputPath;
    QString earlierPath;
    QString problem;
    DongelBRVFile resetLoader;
    DongelBRVFile loadedLoader;
};
