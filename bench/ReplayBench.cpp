// A seek's cost: the show replayed from power-on to a show time with no
// outputs, the card's voices moving on unmixed, as the player replays it.
#include <benchmark/benchmark.h>

#include "BenchData.h"
#include "host/ShowRun.h"
#include "pc/Machine.h"
#include "pc/VgaFont.h"

namespace {

class StopAt : public pc::MachineOutputs {
 public:
  explicit StopAt(pc::Time t) : t_(t) {}
  void OnFrame(pc::Machine&, const pc::VideoFrame& f) override {
    if (f.time >= t_) throw pc::HostStop{0, ""};
  }
 private:
  pc::Time t_;
};

void BM_Replay(benchmark::State& state) {
  pc::MachineSettings settings;
  settings.timeOfDaySeconds = 12 * 3600;
  settings.textFont.assign(pc::kVgaFont, pc::kVgaFont + sizeof pc::kVgaFont);
  auto data = benchdata::ShowData();
  for (auto _ : state) {
    const pc::Time to = static_cast<pc::Time>(state.range(0)) * pc::kPicosPerSecond;
    StopAt out(to);
    pc::Machine m(settings, data);
    m.SetOutputs(&out);
    if (m.gus) m.gus->SkipMixingBefore(to);
    host::PlayShow(m);
  }
}
BENCHMARK(BM_Replay)->Arg(10)->Arg(90)->Arg(160)->Unit(benchmark::kMillisecond);

}  // namespace
