// The card's mixer and whole-tune renders.
//
// TANZHAUS_BENCH_TUNE=FILE.mod writes the benchmark tune to FILE.mod first,
// for side-by-side runs of other players on the same tune.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchData.h"
#include "BenchTune.h"
#include "music/Music.h"
#include "pc/Gus.h"
#include "pc/GusMix.h"
#include "pc/Program.h"
#include "recipe/TuneRunner.h"

namespace {

const std::vector<uint8_t>& BenchTuneBytes() {
  static const std::vector<uint8_t> bytes = benchtune::MakeBenchTune();
  return bytes;
}

struct WriteBenchTune {
  WriteBenchTune() {
    const char* path = std::getenv("TANZHAUS_BENCH_TUNE");
    if (path == nullptr || *path == '\0') return;
    const auto& b = BenchTuneBytes();
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr || std::fwrite(b.data(), 1, b.size(), f) != b.size()) {
      std::fprintf(stderr, "cannot write %s\n", path);
    }
    if (f != nullptr) std::fclose(f);
  }
} writeBenchTune;

// `voices` looping voices at unrelated pitches, levels and pans, mixed in
// stretches of one video frame, with the card set to the show's 15 active
// voices (41,160 Hz) or to as many as play.
void BM_Mixer(benchmark::State& state) {
  const auto voices = static_cast<int>(state.range(0));
  pc::Clock clock;
  pc::Gus gus(pc::GusSettings{}, clock);
  size_t frames = 0;
  gus.onAudio = [&](pc::Time, int, const int16_t*, size_t n) { frames += n; };
  auto reg8 = [&](uint8_t r, uint8_t v) {
    gus.Out8(0x323, r);
    gus.Out8(0x325, v);
  };
  auto reg16 = [&](uint8_t r, uint16_t v) {
    gus.Out8(0x323, r);
    gus.Out16(0x324, v);
  };
  reg8(0x4C, 7);
  gus.Out8(0x220, 4);
  reg8(0x0E, static_cast<uint8_t>(0xC0 | (std::max(voices, 15) - 1)));
  for (uint32_t a = 0; a < 65536; ++a) {  // a little noise to play
    reg16(0x43, static_cast<uint16_t>(a));
    reg8(0x44, 0);
    gus.Out8(0x327, static_cast<uint8_t>((a * 2654435761u) >> 24));
  }
  for (int v = 0; v < voices; ++v) {
    uint32_t begin = static_cast<uint32_t>(v) * 2048, end = begin + 2000;
    gus.Out8(0x322, static_cast<uint8_t>(v));
    reg16(0x0A, static_cast<uint16_t>(begin >> 7));
    reg16(0x0B, static_cast<uint16_t>((begin & 0x7F) << 9));
    reg16(0x02, static_cast<uint16_t>(begin >> 7));
    reg16(0x03, static_cast<uint16_t>((begin & 0x7F) << 9));
    reg16(0x04, static_cast<uint16_t>(end >> 7));
    reg16(0x05, static_cast<uint16_t>((end & 0x7F) << 9));
    reg16(0x01, static_cast<uint16_t>(700 + 173 * v));
    reg8(0x0C, static_cast<uint8_t>(v & 15));
    reg16(0x09, static_cast<uint16_t>(0xE800 + 0x100 * (v % 6)));
    reg8(0x00, 8);
  }
  const pc::Time frame = pc::kPicosPerSecond / 70;
  for (auto _ : state) {
    clock.Delay(frame);
    gus.RenderUpTo(clock.Now());
  }
  state.SetItemsProcessed(static_cast<int64_t>(frames) * voices);
  state.counters["voice_samples/s"] = benchmark::Counter(
      static_cast<double>(frames) * voices, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mixer)->Arg(4)->Arg(8)->Arg(15)->Arg(32);

// The inner loop alone, per loop the processor has: one voice's run of 2,048
// samples at the pitch of a note near the middle of the tracker's range
// (about 0.2 source bytes a sample), added into a stereo mix.
void BM_MixLoop(benchmark::State& state) {
  const auto loop = static_cast<pc::gusmix::MixLoop>(state.range(0));
  static const char* const kNames[] = {"plain", "SSE4.1", "AVX2"};
  state.SetLabel(kNames[state.range(0)]);
  if (!pc::gusmix::HasMixLoop(loop)) {
    state.SkipWithError("this processor lacks the loop's instructions");
    return;
  }
  std::vector<int8_t> ram(65536 + pc::gusmix::kReadAhead);
  for (size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<int8_t>((i * 2654435761u) >> 24);
  std::vector<int32_t> left(2048), right(2048);
  uint32_t pos = 0;
  for (auto _ : state) {
    pc::gusmix::MixRunWith(loop, ram.data(), pos, 205, 23170, 17000, left.data(), right.data(), 2048);
    pos = (pos + 2048 * 205) % (60000u << 10);  // the run stays inside the 64 KB
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  state.counters["voice_samples/s"] =
      benchmark::Counter(2048.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixLoop)->DenseRange(0, 2);

// The benchmark tune through the same path as `tanzhaus-tool mod render`:
// the player ticked by the modelled timer, the card's output collected.
void BM_TuneRender(benchmark::State& state) {
  const double seconds = static_cast<double>(state.range(0));
  double rendered = 0;
  size_t frames = 0;
  for (auto _ : state) {
    recipe::PlayerOutputs outputs;
    bool recording = false;
    outputs.onAudio = [&](pc::Time, int, const int16_t* s, size_t n) {
      if (recording) frames += n;
      benchmark::DoNotOptimize(s);
    };
    std::string error;
    double done = 0;
    bool ok = recipe::WithTuneBytes(
        BenchTuneBytes(), "bench tune", outputs,
        [&](pc::Machine& m) { recipe::RenderLoaded(m, seconds, recording, done); }, error);
    if (!ok) {
      state.SkipWithError(error.c_str());
      return;
    }
    rendered += done;
  }
  state.counters["x_realtime"] = benchmark::Counter(rendered, benchmark::Counter::kIsRate);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TuneRender)->Arg(60)->Unit(benchmark::kMillisecond);

// One MusicTick after another, no time passing: the sequencer, the effects
// and the card's register writes of a tick, on the benchmark tune and on the
// show's three tunes when the data set has them.
void BM_MusicTick(benchmark::State& state) {
  static const char* const kTunes[] = {nullptr, "indian.mod", "fondrik.mod", "diving.mod"};
  const char* name = kTunes[state.range(0)];
  std::vector<uint8_t> bytes = name == nullptr ? BenchTuneBytes() : benchdata::ShowFile({name});
  if (bytes.empty()) {
    state.SkipWithError(benchdata::MissingMessage());
    return;
  }
  state.SetLabel(name == nullptr ? "bench tune" : name);
  recipe::PlayerOutputs outputs;
  std::string error;
  bool ok = recipe::WithTuneBytes(
      std::move(bytes), "tune", outputs,
      [&](pc::Machine&) {
        RestartSong();
        for (auto _ : state) MusicTick();
      },
      error);
  if (!ok) state.SkipWithError(error.c_str());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MusicTick)->DenseRange(0, 3);

// The tune loader's upload: 32 KB of conventional memory into card memory
// through GusPoke, three port accesses a byte at the bus's time, with the
// machine's frames and timer ticks on the way; T = 0 with the card's voices
// stopped, 1 with the benchmark tune playing from other card memory.
void BM_CardUpload(benchmark::State& state) {
  const bool playing = state.range(0) != 0;
  state.SetLabel(playing ? "a tune playing" : "voices stopped");
  constexpr uint16_t kBytes = 32768;
  recipe::PlayerOutputs outputs;
  std::string error;
  bool ok = recipe::WithTuneBytes(
      BenchTuneBytes(), "bench tune", outputs,
      [&](pc::Machine&) {
        pc::FarPtr buffer = pc::GetMem(kBytes);
        uint8_t* bytes = pc::RamPointer(buffer, kBytes);
        for (uint32_t i = 0; i < kBytes; ++i) bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
        if (playing) {
          RestartSong();
          for (int tick = 0; tick < 12; ++tick) MusicTick();
        } else {
          SilenceVoices();
        }
        for (auto _ : state) GusPoke(buffer, 0xC0000, kBytes);
      },
      error);
  if (!ok) state.SkipWithError(error.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_CardUpload)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

}  // namespace
