// A seek's cost: the show replayed from power-on to a show time with no outputs.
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
    StopAt out(static_cast<pc::Time>(state.range(0)) * pc::kPicosPerSecond);
    pc::Machine m(settings, data);
    m.SetOutputs(&out);
    host::PlayShow(m);
  }
}
BENCHMARK(BM_Replay)->Arg(10)->Arg(90)->Arg(175)->Unit(benchmark::kMillisecond);

}  // namespace
