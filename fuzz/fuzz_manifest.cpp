// libFuzzer target: the update client's manifest lookups, fed each input as the manifest body.
#include "manifestcheck.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {
ManifestCheck *checker = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Qt keeps a reference to argc; libFuzzer's own options are none of its business.
    static int argc = 1;
    static char name[] = "fuzz_manifest";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    checker = new ManifestCheck;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const QStringList problems = checker->check(input);
    if (!problems.isEmpty()) {
        for (const QString &problem : problems)
            std::fprintf(stderr, "fuzz_manifest: %s\n", qPrintable(problem));
        std::abort();
    }
    return 0;
}
