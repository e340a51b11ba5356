#pragma once

#include "manifestkeys.h"
#include "manifestserialstore.h"
#include "manifestsignaturecheck.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Feeds one input to the manifest signature check as the signature file of a fixed manifest,
// with the key that signed the seed corpus pinned, a fixed clock and one serial already
// accepted; and to the trusted comment parser as a comment. Shared by the fuzzer and the
// regression test, so a reproducer kept from the fuzzer fails the test for the same reason.
class MinisigCheck
{
public:
    // The manifest the seeds are signed over.
    static const QByteArray manifest;

    MinisigCheck();

    // Empty when the scratch folder or the accepted serial could not be prepared.
    QString setupError() const { return problem; }

    // Every broken promise of the parsers and the check for this input; empty when they kept
    // them all.
    QStringList check(const QByteArray &input);

private:
    QStringList checkSignatureFile(const QByteArray &input);
    QStringList checkResult(const ManifestSignatureResult &result);
    QStringList checkTrustedComment(const QByteArray &input);

    QTemporaryDir scratch;
    QString problem;
    ManifestKeys keys;
    std::unique_ptr<ManifestSerialStore> store;
    std::unique_ptr<ManifestSignatureCheck> signatureCheck;
    QByteArray storedBytes;
};
