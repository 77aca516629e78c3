// The show against its data with one fault at a time: each ends the way the
// show's rules say, and none leaves the machine in the show's hands. The
// failures of the start-up and a heap too small keep their record (console,
// screens, the machine at the exit) in golden files under tests/golden/failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "BuiltinDataSet.h"
#include "host/Show.h"
#include "pc/Machine.h"
#include "show/ShowSequence.h"
#include "show/TimerTick.h"
#include "support/GoldenFile.h"
#include "support/RecordedShow.h"
#include "support/TempDir.h"

namespace {

struct Fault {
  std::string name;
  std::function<void(pc::MemoryFiles&, pc::MachineSettings&)> apply;
  int status;
  std::string lastLine;  // the last console line, empty: not checked
  bool golden = false;   // its record in tests/golden/failures/NAME.txt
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
                    [](pc::MemoryFiles&, pc::MachineSettings& s) { s.heapKb = 100; }, 203, "", true});
  const std::string motto = "Molvik - we move the pixels, you move the feet";
  faults.push_back({"no card", [](pc::MemoryFiles&, pc::MachineSettings& s) { s.gusPresent = false; },
                    1, motto, true});
  faults.push_back({"card at 245h", [](pc::MemoryFiles&, pc::MachineSettings& s) { s.gus.basePort = 0x245; },
                    1, motto, true});
  faults.push_back({"first tune with six channels",
                    [](pc::MemoryFiles& f, pc::MachineSettings&) {
                      std::vector<uint8_t> b = Bytes(f, "indian.mod");
                      std::memcpy(&b[1080], "6CHN", 4);
                      f.Add("indian.mod", b);
                    },
                    1, motto, true});
  faults.push_back({"no driver", [](pc::MemoryFiles&, pc::MachineSettings& s) { s.xmsPresent = false; },
                    1, motto, true});
  faults.push_back({"259 KB", [](pc::MemoryFiles&, pc::MachineSettings& s) { s.xms.totalKb = 259; }, 1,
                    motto, true});
  for (Fault& f : faults)
    if (f.name == "missing indian.mod") f.golden = true;
  return faults;
}

class FaultInjection : public testing::TestWithParam<Fault> {};

TEST_P(FaultInjection, EndsAsTheRulesSayAndGivesTheMachineBack) {
  const Fault& fault = GetParam();
  auto files = std::make_shared<pc::MemoryFiles>(*BuiltinDataSet());
  pc::MachineSettings settings;
  fault.apply(*files, settings);
  test::RecordedShow show(settings, files);
  EXPECT_EQ(show.status, fault.status);
  std::vector<std::string> lines = show.Lines();
  ASSERT_FALSE(lines.empty());
  if (!fault.lastLine.empty()) {
    EXPECT_EQ(lines.back(), fault.lastLine);
  }
  if (fault.status >= 2) {
    EXPECT_EQ(lines.back().rfind("Runtime error " + std::to_string(fault.status) + " at ", 0), 0u)
        << lines.back();
  }
  // The timer, its rate and the divide-error vector are the system's again,
  // the card is silent and no extended memory is kept.
  test::ExpectGivenBack(show.record.Final(), fault.status == 0);
  if (fault.golden) {
    const host::ShowRecord& r = show.record;
    test::ExpectGolden("failures/" + Describe(testing::TestParamInfo<Fault>(fault, 0)) + ".txt",
                       "The show's record with one fault: " + fault.name +
                           ".\n"
                           "Its console lines, the text screens it showed and the machine at the exit.\n"
                           "Review a change as a change of what the viewer reads and of what the show\n"
                           "gives back; write it afresh with\n"
                           "  TANZHAUS_REGENERATE_GOLDEN=1 build/release/bin/tanzhaus_tests "
                           "--gtest_filter='Show/FaultInjection.*'",
                       "console\n" + r.ConsoleText() + "\nscreens\n" + r.ScreensText() + "\nstate\n" +
                           r.StateText());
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
