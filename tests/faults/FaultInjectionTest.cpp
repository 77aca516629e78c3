// The show against its data with one fault at a time: each ends the way the
// show's rules say, and none leaves the machine in the show's hands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "BuiltinDataSet.h"
#include "host/Show.h"
#include "pc/Machine.h"
#include "show/ShowSequence.h"
#include "show/TimerTick.h"
#include "support/TempDir.h"
#include "support/TestMachine.h"

namespace {

struct Fault {
  std::string name;
  std::function<void(pc::MemoryFiles&, pc::MachineSettings&)> apply;
  int status;
  std::string lastLine;  // the last console line, empty: not checked
};

std::string Describe(const testing::TestParamInfo<Fault>& info) {
  std::string n;
  for (char c : info.param.name) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
}

std::vector<uint8_t> Bytes(pc::MemoryFiles& files, const std::string& name) {
  return *files.Files().at(name);
}

// Every file the show reads with a fixed size, and the size it needs.
std::vector<Fault> Faults() {
  std::vector<Fault> faults;
  auto builtin = BuiltinDataSet();
  for (const auto& file : builtin->Files()) {
    // A plain variable: clang before 16 cannot capture a structured binding.
    const std::string name = file.first;
    bool picture = name.size() > 4 && name.substr(name.size() - 4) == ".pdt";
    faults.push_back({"missing " + name,
                      [name](pc::MemoryFiles& f, pc::MachineSettings&) { f.Remove(name); },
                      picture ? 0 : 2, ""});
  }
  // Cut short: the last byte missing from every file read with a fixed size.
  for (const char* name : {"orgman", "anifi", "data\\fondrik.plm", "data\\org1.txm",
                           "data\\org3.txm"}) {
    faults.push_back({std::string("short ") + name,
                      [name](pc::MemoryFiles& f, pc::MachineSettings&) {
                        std::vector<uint8_t> b = Bytes(f, name);
                        b.pop_back();
                        f.Add(name, b);
                      },
                      100, ""});
  }
  // A tune's pattern count follows from its size, so a tune cut by a few
  // bytes loses a pattern and still reads whole samples; one cut inside its
  // samples comes up short.
  for (const char* name : {"indian.mod", "fondrik.mod", "diving.mod"}) {
    faults.push_back({std::string("cut in the samples ") + name,
                      [name](pc::MemoryFiles& f, pc::MachineSettings&) {
                        std::vector<uint8_t> b = Bytes(f, name);
                        b.resize(1084 + 100);
                        f.Add(name, b);
                      },
                      100, ""});
  }
  faults.push_back({"picture without its header",
                    [](pc::MemoryFiles& f, pc::MachineSettings&) {
                      f.Add("data\\handpic.pdt", std::vector<uint8_t>(50, 0));
                    },
                    100, "Runtime error 100 at BlockRead(data\\handpic.PDT)."});
  faults.push_back({"heap too small for the figure's buffers",
                    [](pc::MemoryFiles&, pc::MachineSettings& s) { s.heapKb = 100; }, 203, ""});
  faults.push_back({"no card", [](pc::MemoryFiles&, pc::MachineSettings& s) { s.gusPresent = false; },
                    1, "Molvik - we move the pixels, you move the feet"});
  faults.push_back({"first tune with six channels",
                    [](pc::MemoryFiles& f, pc::MachineSettings&) {
                      std::vector<uint8_t> b = Bytes(f, "indian.mod");
                      std::memcpy(&b[1080], "6CHN", 4);
                      f.Add("indian.mod", b);
                    },
                    1, "Molvik - we move the pixels, you move the feet"});
  faults.push_back({"no driver", [](pc::MemoryFiles&, pc::MachineSettings& s) { s.xmsPresent = false; },
                    1, "Molvik - we move the pixels, you move the feet"});
  faults.push_back({"259 KB", [](pc::MemoryFiles&, pc::MachineSettings& s) { s.xms.totalKb = 259; }, 1,
                    "Molvik - we move the pixels, you move the feet"});
  return faults;
}

class FaultInjection : public testing::TestWithParam<Fault> {};

TEST_P(FaultInjection, EndsAsTheRulesSayAndGivesTheMachineBack) {
  const Fault& fault = GetParam();
  auto files = std::make_shared<pc::MemoryFiles>(*BuiltinDataSet());
  pc::MachineSettings settings;
  settings.timeOfDaySeconds = 12 * 3600;
  fault.apply(*files, settings);
  test::RecordingOutputs out;
  pc::Machine m(settings, files);
  m.SetOutputs(&out);
  pc::FarPtr systemTimer = m.cpu.Vector(8), systemDivide = m.cpu.Vector(0);
  int status = m.RunProgram(TanzhausMain);
  EXPECT_EQ(status, fault.status);
  ASSERT_FALSE(out.lines.empty());
  if (!fault.lastLine.empty()) {
    EXPECT_EQ(out.lines.back(), fault.lastLine);
  }
  if (fault.status >= 2) {
    EXPECT_EQ(out.lines.back().rfind("Runtime error " + std::to_string(fault.status) + " at ", 0), 0u)
        << out.lines.back();
  }
  // The timer, its rate and the divide-error vector are the system's again,
  // and the card is silent.
  EXPECT_EQ(m.cpu.Vector(8), systemTimer);
  EXPECT_EQ(m.cpu.Vector(0), systemDivide);
  EXPECT_EQ(m.pit.NextDivisor(), 65536u);
  if (m.gus) {
    for (int v = 0; v < 32; ++v) EXPECT_TRUE(m.gus->VoiceStopped(v)) << "voice " << v;
  }
}

INSTANTIATE_TEST_SUITE_P(Show, FaultInjection, testing::ValuesIn(Faults()), Describe);

// A recording that the show's fatal error cuts short is still a whole file.
TEST(FaultRecording, AWavCutShortByAFatalErrorIsComplete) {
  auto files = std::make_shared<pc::MemoryFiles>(*BuiltinDataSet());
  files->Remove("data\\blau.txm");
  test::TempDir dir("fault-recording");
  auto path = dir / "cut.wav";
  host::Options o;
  o.headless = true;
  o.timeOfDay = 0;
  o.record = path.string();
  host::ShowResult r = host::RunShow(o, files, nullptr);
  EXPECT_EQ(r.status, 2);
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GE(b.size(), 44u);
  auto le32 = [&](size_t at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24); };
  EXPECT_EQ(le32(4), b.size() - 8);
  EXPECT_EQ(le32(40), b.size() - 44);
  EXPECT_GT(b.size(), 48000u * 4);  // the intro's sound is in it
}

}  // namespace
