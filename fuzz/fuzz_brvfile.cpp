// libFuzzer target: the dongle data file loader, fed each input as a file.
#include "brvfilecheck.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {
BrvFileCheck *checker = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Qt keeps a reference to argc; libFuzzer's own options are none of its business.
    static int argc = 1;
    static char name[] = "fuzz_brvfile";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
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
    const QStringList problems = checker->check(input);
    if (!problems.isEmpty()) {
        for (const QString &problem : problems)
            std::fprintf(stderr, "fuzz_brvfile: %s\n", qPrintable(problem));
        std::abort();
    }
    return 0;
}
