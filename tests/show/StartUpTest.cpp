// The start-up: its messages in order, and each exit screen where the
// machine lacks what the show needs.
#include <gtest/gtest.h>

#include "support/ModFixture.h"
#include "show/ShowSequence.h"
#include "support/TestMachine.h"

namespace {

using test::TestMachine;

// The eight lines that close each exit screen, blank ones included. They are compared whole and in
// order, so a change to the show's wording has to be made here too.
const std::vector<std::string> kFooter = {
    "",
    "Molvik is very sorry about this error which has occured.",
    "",
    "Code and animation by Haldor",
    "Artwork and animation by Siri",
    "Music composed by Tove and remixed by Haldor.",
    "",
    "Molvik - we move the pixels, you move the feet",
};

// Builds a small tune with one note and one 64-byte sample. The signature is the part the cases
// vary: "M.K." loads, while "6CHN" must be refused.
std::vector<uint8_t> Tune(const char* signature) {
  modfixture::Mod mod;
  mod.signature = signature;
  mod.At(0, 1, 1) = modfixture::Cell{428, 1, 0, 0};
  mod.samples.push_back(modfixture::Sample{std::vector<int8_t>(64, 20)});
  return mod.Bytes();
}

// What a run leaves behind, copied out because the test machine is gone once RunStartUp returns.
// Entries of lines and attrs belong together by index, with the banner at 0.
struct StartUpRun {
  int status = 0;
  std::vector<std::string> lines;
  std::vector<uint8_t> attrs;
  std::vector<std::string> trace;
  uint8_t colours = 0;
  bool timerIsTheSystems = false;
};

// Runs the start-up alone on a machine with the given settings. The three files are in place for
// each run, so a failure comes from the settings or the tune's signature, not from absent data.
// The two animation files hold zeros, which is enough here because nothing is drawn.
StartUpRun RunStartUp(pc::MachineSettings settings, const char* signature = "M.K.") {
  TestMachine tm(settings);
  tm.files->Add("indian.mod", Tune(signature));
  tm.files->Add("anifi", std::vector<uint8_t>(260640, 0));
  tm.files->Add("orgman", std::vector<uint8_t>(2172, 0));
  // Vector 8 is the timer interrupt. It is read before the program runs, so the comparison below
  // tells whether the original handler is back at the end.
  pc::FarPtr systemTimer = tm.machine.cpu.Vector(8);
  StartUpRun r;
  r.status = tm.Run([] {
    InitShowModules();
    StartUp();
  });
  r.lines = tm.out.lines;
  r.attrs = tm.out.attrs;
  r.trace = tm.out.trace;
  r.colours = tm.out.lastColours;
  r.timerIsTheSystems = tm.machine.cpu.Vector(8) == systemTimer;
  return r;
}

// Puts the banner in front, as both kinds of run write it first, and adds the footer on request.
std::vector<std::string> Lines(std::initializer_list<std::string> head, bool footer) {
  std::vector<std::string> v = {kBanner};
  v.insert(v.end(), head.begin(), head.end());
  if (footer) v.insert(v.end(), kFooter.begin(), kFooter.end());
  return v;
}

TEST(StartUp, AllChecksPassAndEveryMessageIsWritten) {
  pc::MachineSettings s;
  // The lowest total that passes; the case "259 KB" in the next test covers the other side of the
  // limit.
  s.xms.totalKb = 260;  // exactly enough
  StartUpRun r = RunStartUp(s);
  EXPECT_EQ(r.status, 0);
  // The whole list is compared, so a message added, dropped or moved fails the test as well.
  EXPECT_EQ(r.lines, Lines({"GUS found.", "GUS is now operating.", "MOD will be loaded.",
                            "MOD has been loaded into GUS.", "XMS-Handler found.", "Memory allocated.",
                            "Animation data will be loaded.", "Animation is loaded."},
                           false));
  EXPECT_EQ(r.attrs[0], 0x1A);  // the banner: light green on blue
  EXPECT_EQ(r.attrs[1], 0x0F);  // the messages: white on black
}

// One way for the start-up to fail. The function changes default settings in place, so a case
// states just what differs from a machine that passes.
struct ScreenCase {
  const char* what;
  std::function<void(pc::MachineSettings&)> machine;
  const char* signature;
  std::vector<std::string> before;  // the start-up's lines before the screen
  std::vector<std::string> message;
};

TEST(StartUp, EachMissingPieceEndsInItsScreen) {
  // The cases follow the order of the checks: card, tune, memory driver, total memory, then one
  // block large enough. That is why `before` grows from case to case: a screen comes after the
  // messages of the checks already passed.
  ScreenCase cases[] = {
      {"no card", [](pc::MachineSettings& s) { s.gusPresent = false; }, "M.K.", {},
       {"UUPS, you got no Gravis Ultrasound. Buy one and watch me then!"}},
      {"card at a port not probed", [](pc::MachineSettings& s) { s.gus.basePort = 0x245; }, "M.K.", {},
       {"UUPS, you got no Gravis Ultrasound. Buy one and watch me then!"}},
      {"six-channel tune", [](pc::MachineSettings&) {}, "6CHN",
       {"GUS found.", "GUS is now operating.", "MOD will be loaded."},
       {"Where is my mod?"}},
      {"no driver", [](pc::MachineSettings& s) { s.xmsPresent = false; }, "M.K.",
       {"GUS found.", "GUS is now operating.", "MOD will be loaded.", "MOD has been loaded into GUS."},
       {"Ever heard about XMS? No?"}},
      {"259 KB", [](pc::MachineSettings& s) { s.xms.totalKb = 259; }, "M.K.",
       {"GUS found.", "GUS is now operating.", "MOD will be loaded.", "MOD has been loaded into GUS.",
        "XMS-Handler found."},
       {"You need 260 Kshits XMS to run this ?demo?", "You only have 259KB"}},
      {"none free", [](pc::MachineSettings& s) { s.xms.totalKb = 0; }, "M.K.",
       {"GUS found.", "GUS is now operating.", "MOD will be loaded.", "MOD has been loaded into GUS.",
        "XMS-Handler found."},
       {"You need 260 Kshits XMS to run this ?demo?", "You only have 0KB"}},
      {"enough in all, no block of 260 KB",
       [](pc::MachineSettings& s) {
         // The total of 400 passes the check for 260, so the run gets as far as the check on the
         // largest block, where 200 is too little.
         s.xms.totalKb = 400;
         s.xms.largestKb = 200;
       },
       "M.K.",
       {"GUS found.", "GUS is now operating.", "MOD will be loaded.", "MOD has been loaded into GUS.",
        "XMS-Handler found."},
       {"Your XMS is there, but not in one piece of 260 KB."}},
  };
  for (const auto& c : cases) {
    pc::MachineSettings s;
    c.machine(s);
    StartUpRun r = RunStartUp(s, c.signature);
    // Builds the full screen: banner, progress lines, one blank line, the message, then the
    // footer, which begins with a blank line of its own.
    std::vector<std::string> want = {kBanner};
    want.insert(want.end(), c.before.begin(), c.before.end());
    want.push_back("");
    want.insert(want.end(), c.message.begin(), c.message.end());
    want.insert(want.end(), kFooter.begin(), kFooter.end());
    // An exit screen ends the program with status 1, where a start-up that passes gives 0.
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.lines, want) << c.what;
    // The message and footer in yellow on red; afterwards light grey on black.
    EXPECT_EQ(r.attrs[c.before.size() + 2], 0x4E) << c.what;
    // With n progress lines the banner is entry 0 and the blank line n + 1, so the message starts
    // at n + 2. This checks the footer's last line as well.
    EXPECT_EQ(r.attrs.back(), 0x4E) << c.what;
    EXPECT_EQ(r.colours, 0x07) << c.what;
    EXPECT_TRUE(r.timerIsTheSystems) << c.what;
    // The tune may be opened only after "MOD will be loaded.", the third progress line. Without a
    // card `before` is empty, and the trace must then show no attempt to open it.
    bool tuneOpened = false;
    for (const auto& t : r.trace) tuneOpened |= t.find("open indian.mod") != std::string::npos;
    EXPECT_EQ(tuneOpened, c.before.size() >= 3) << c.what;
  }
}

}  // namespace
