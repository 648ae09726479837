// How long the login's password check takes for a name that exists (its stored hash, or a
// plain password of an older database) and for one that does not: the same, so the time does
// not tell which names exist. Run with scripts/bench; figures go into docs/performance.md.
#include "settings/Passwords.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

const QString kTyped = QStringLiteral("typed-Password1");

void BM_LoginKnownNameHashed(benchmark::State &state)
{
    const QString stored = Passwords::Hash(QStringLiteral("the-real-one"));
    for (auto _ : state)
        benchmark::DoNotOptimize(Passwords::Matches(kTyped, stored));
}
BENCHMARK(BM_LoginKnownNameHashed)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_LoginKnownNamePlain(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Passwords::Matches(kTyped, QStringLiteral("plain-old")));
}
BENCHMARK(BM_LoginKnownNamePlain)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_LoginUnknownName(benchmark::State &state)
{
    for (auto _ : state)
        Passwords::SpendTimeOfOneCheck(kTyped);
}
BENCHMARK(BM_LoginUnknownName)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Passwords::SpendTimeOfOneCheck(kTyped);  // the dummy hash is made once per run
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
