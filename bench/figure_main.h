#pragma once

#include <QCoreApplication>
#include <benchmark/benchmark.h>

// The main of a benchmark program: runs its benchmarks with `Reporter` (a console reporter that
// keeps what it needs of the runs) and then prints the reporter's figures against their budgets.
template <typename Reporter> int runBenchmarksWithFigures(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printFigures();
    return 0;
}
