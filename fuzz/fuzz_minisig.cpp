// libFuzzer target: the manifest signature check, fed each input as the signature file, and the
// trusted comment parser, fed each input as a comment.
#include "minisigcheck.h"
#include "fuzzharness.h"

#include <cstdio>
#include <cstdlib>

namespace {
MinisigCheck *checker = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzHarness::startQtCore("fuzz_minisig");
    checker = new MinisigCheck;
    if (!checker->setupError().isEmpty()) {
        std::fprintf(stderr, "fuzz_minisig: %s\n", qPrintable(checker->setupError()));
        std::exit(1);
    }
    // Removes the scratch folder when a run ends.
    std::atexit([] { delete checker; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    FuzzHarness::abortOnProblems("fuzz_minisig", checker->check(input));
    return 0;
}
