// One multi-receiver stack as the acquisition processes it: the noise window
// and one record of four receivers of 76,800 samples each, receivers 2 to 4
// as noise references, the time view; on one thread (the serial path) and on
// eight, side by side.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

#include "engine/Config.h"
#include "engine/proton/ProtonProcessing.h"
#include "engine/proton/ProtonTiming.h"

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr int Samples = 76800;
constexpr int Divider = 4;   // 19,200 samples per second

// Mid-scale plus the carrier (receiver 1's records only), a common
// interference near it and white noise.
std::unique_ptr<TProtonStackRecords> MakeRecords(float fT) {
    auto rec = std::make_unique<TProtonStackRecords>();
    for (auto& rx : rec->Rx) rx.Config.SampleRateDivider = Divider;
    std::mt19937 rng(7);
    std::normal_distribution<double> g(0.0, 20.0);
    const double ts = Divider / 76800.0;
    for (int s = 0; s < 2; ++s)
        for (int r = 0; r < ProtonRxCount; ++r) {
            TProtonRawValue& raw = rec->RawRx[s][r];
            for (int i = 0; i < Samples; ++i) {
                const double t = i * ts;
                double v = 32768.0 + (200.0 + 60.0 * r) * std::cos(2 * Pi * (fT + 35.0) * t + 0.3 * r) + g(rng);
                if (s == 1 && r == 0) v += 500.0 * std::exp(-t / 0.2) * std::cos(2 * Pi * fT * t);
                raw.value[i] = uint16_t(std::lround(v));
            }
            raw.count = Samples;
        }
    return rec;
}

void BM_ProtonStackOnThreads(benchmark::State& state) {
    const float fT = ProtonTrueFrequency(ProtonFrequencyWord(2000.0f));
    auto rec = MakeRecords(fT);
    const bool present[ProtonRxCount] = {true, true, true, true};
    const uint32_t refs = FlagNoiseRefRx2 | FlagNoiseRefRx3 | FlagNoiseRefRx4;
    auto p = std::make_unique<TProtonProcessor>();
    p->SetThreadCount(int(state.range(0)));
    ProtonChartSink charts;
    for (auto _ : state) {
        p->ProcessSignal(0, present, fT, 1.0f, 0.0f, *rec, refs, 8, charts);
        p->ProcessSignal(1, present, fT, 1.0f, 0.0f, *rec, refs, 8, charts);
        benchmark::DoNotOptimize(p->Demod(1, 0).re[0]);
    }
    state.counters["threads"] = p->ThreadCount();
}
BENCHMARK(BM_ProtonStackOnThreads)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
