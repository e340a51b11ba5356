// libFuzzer target: the dongle data file loader, fed each input as a file.
#include "brvfilecheck.h"
#include "fuzzharness.h"

#include <cstdio>
#include <cstdlib>

namespace {
BrvFileCheck *checker = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzHarness::startQtCore("fuzz_brvfile");
    checker = new BrvFileCheck;
    if (!checker->setupError().isEmpty()) {
        std::fprintf(stderr, "fuzz_brvfile: %s\n", qPrintable(checker->setupError()));
        std::exit(1);
    }
    // Removes the scratch folder when a run ends; after a crash it stays for a look.
    std::atexit([] { delete checker; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    FuzzHarness::abortOnProblems("fuzz_brvfile", checker->check(input));
    return 0;
}
