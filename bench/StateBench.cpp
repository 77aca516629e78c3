// What looking inside costs: the machine's state gathered, and written as
// its document, in the figure scene (eight channels, the card's 32 voices, a
// full trace), as the inspector gathers it every frame.
#include <benchmark/benchmark.h>

#include "BenchData.h"
#include "host/MachineState.h"
#include "host/ShowRun.h"
#include "pc/VgaFont.h"

namespace {

// At the first frame at or after `at` runs the benchmark's loop, then stops the show.
class LookAt final : public host::Sink {
 public:
  LookAt(benchmark::State& state, pc::Machine& m, const host::StateWatch& watch, pc::Time at, bool json)
      : state_(state), m_(m), watch_(watch), at_(at), json_(json) {}
  void Frame(const host::Picture& p) override {
    if (p.frame.time < at_) return;
    host::MachineState s;
    for (auto _ : state_) {
      host::GatherState(m_, watch_, s);
      if (json_) benchmark::DoNotOptimize(host::StateJson(s));
      benchmark::ClobberMemory();
    }
    throw pc::HostStop{0, ""};
  }

 private:
  benchmark::State& state_;
  pc::Machine& m_;
  const host::StateWatch& watch_;
  pc::Time at_;
  bool json_;
};

// Arg 0: the state alone; 1: the state and its document.
void BM_MachineState(benchmark::State& state) {
  pc::MachineSettings settings;
  settings.timeOfDaySeconds = 12 * 3600;
  settings.textFont.assign(pc::kVgaFont, pc::kVgaFont + sizeof pc::kVgaFont);
  pc::Machine m(settings, benchdata::ShowData());
  host::Fanout outputs(0, false);
  host::StateWatch& watch = outputs.Add(std::make_unique<host::StateWatch>());
  outputs.Add(std::make_unique<LookAt>(state, m, watch, 45 * pc::kPicosPerSecond, state.range(0) != 0));
  m.SetOutputs(&outputs);
  if (m.gus) m.gus->SkipMixingBefore(INT64_MAX);
  host::PlayShow(m);
}
BENCHMARK(BM_MachineState)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
