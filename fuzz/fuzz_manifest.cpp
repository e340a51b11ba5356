// libFuzzer target: the update client's manifest lookups, fed each input as the manifest body.
#include "manifestcheck.h"
#include "fuzzharness.h"

namespace {
ManifestCheck *checker = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzHarness::startQtCore("fuzz_manifest");
    checker = new ManifestCheck;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    FuzzHarness::abortOnProblems("fuzz_manifest", checker->check(input));
    return 0;
}
