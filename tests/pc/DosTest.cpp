// DOS files and names, the heap, the run-time library's error convention.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "pc/Dos.h"
#include "support/TempDir.h"
#include "support/TestMachine.h"

namespace {

using test::TestMachine;

// The numbers are DOS's own: 2 is file not found, 3 is path not found. A drive letter and "."
// parts drop out, both slashes separate, and ".." takes back the part before it; with no part to
// take back the path fails with 3. A name with nothing after its last separator fails with 2.
TEST(DosPath, Split) {
  struct Case {
    const char* name;
    uint16_t error;
    std::vector<std::string> parts;
  } cases[] = {
      {"data\\handpic.PDT", 0, {"data", "handpic.PDT"}},
      {"C:\\data/./x.txm", 0, {"data", "x.txm"}},
      {"data\\..\\anifi", 0, {"anifi"}},
      {"..\\anifi", 3, {}},
      {"", 2, {}},
      {"data\\", 2, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> parts;
    EXPECT_EQ(pc::SplitDosPath(c.name, parts), c.error) << c.name;
    // After an error the contents of `parts` are left open.
    if (c.error == 0) {
      EXPECT_EQ(parts, c.parts) << c.name;
    }
  }
}

TEST(DosFiles, HostDirectoryMatchesNamesWithoutRegardToCase) {
  const test::TempDir temp("dos-files");
  const std::filesystem::path& root = temp.Path();
  std::filesystem::create_directories(root / "DATA");
  std::ofstream(root / "DATA" / "HandPic.pdt") << "abc";
  std::ofstream(root / "anifi") << "x";
  pc::HostDirectory dir(root);
  pc::DriveFilePtr bytes;
  EXPECT_EQ(dir.Open({"data", "handpic.PDT"}, bytes), pc::kDosOk);
  EXPECT_EQ(bytes->Size(), 3u);
  EXPECT_EQ(dir.Open({"data", "missing.PDT"}, bytes), pc::kDosFileNotFound);
  // A part missing before the last one is a path error; only a missing last part is file not
  // found.
  EXPECT_EQ(dir.Open({"nodir", "x"}, bytes), pc::kDosPathNotFound);
  EXPECT_EQ(dir.Open({"anifi", "x"}, bytes), pc::kDosPathNotFound);  // a file is no directory
  EXPECT_EQ(dir.Open({"data"}, bytes), pc::kDosAccessDenied);
}

// What the host folder holds besides plain files is refused at once, as a
// missing file is; a file too long for DOS shows it its first 4 GB - 1
// bytes, read only where the program reads; too few handles on the host
// are DOS's "too many open files".
TEST(DosFiles, HostFolderRefusesWhatIsNoPlainFileAndReadsOnlyWhatIsAsked) {
  const test::TempDir temp("dos-hostile");
  const std::filesystem::path& root = temp.Path();
  // Opening a pipe for reading ordinarily waits for a writer, and none ever comes here, so a plain
  // open would hang the test.
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", root / "zero");
  std::filesystem::create_symlink(root / "nowhere", root / "dangling");
  // resize_file needs a file that exists, hence the empty one first.
  std::ofstream(root / "huge").close();
  const uint64_t huge = (uint64_t{4} << 30) + 100;
  std::filesystem::resize_file(root / "huge", huge);
  std::ofstream(root / "small") << "abc";
  pc::HostDirectory dir(root);
  pc::DriveFilePtr file;
  for (const char* name : {"pipe", "zero", "dangling"}) EXPECT_EQ(dir.Open({name}, file), pc::kDosFileNotFound) << name;
  ASSERT_EQ(dir.Open({"huge"}, file), pc::kDosOk);
  // The drive reports the host's true length; the cut to 32 bits shows only in the program's
  // FileSize below.
  EXPECT_EQ(file->Size(), huge);

  // A program on a machine whose drive is the folder: its status, and its
  // console lines in `lines`.
  auto runOnFolder = [&](const std::function<void()>& body, std::vector<std::string>& lines) {
    pc::Machine m(pc::MachineSettings{}, std::make_shared<pc::HostDirectory>(root));
    test::RecordingOutputs out;
    m.SetOutputs(&out);
    const int status = m.RunProgram(body);
    lines = out.lines;
    return status;
  };
  std::vector<std::string> lines;
  const int status = runOnFolder(
      [] {
        pc::DosFile f;
        pc::Reset(f, "huge");
        EXPECT_EQ(pc::FileSize(f), 0xFFFFFFFFu);
        pc::FarPtr buf = pc::GetMem(100);
        pc::Seek(f, 0xFFFFFFF0u);
        // From FFFFFFF0h to the visible size FFFFFFFFh there are 15 bytes, although the host's
        // file goes on for 116.
        EXPECT_EQ(pc::BlockReadSome(f, buf, 100), 15);
        pc::Close(f);
        // This Reset ends the program, and its error number becomes the status checked below.
        pc::Reset(f, "pipe");
      },
      lines);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(lines, std::vector<std::string>{"Runtime error 2 at Reset(pipe)."});

  // Every handle of the host taken: the open fails with DOS error 4.
  auto starve = [&] {
    // open() returns the lowest free number, so every number below it is taken. With 5 returned, a
    // limit of 5 allows only 0 to 4, and the next open on the host must fail.
    int lowestFree = ::open("/dev/null", O_RDONLY);
    rlimit limit{rlim_t(lowestFree), rlim_t(lowestFree)};
    ::close(lowestFree);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    const int s = runOnFolder(
        [] {
          pc::DosFile f;
          pc::Reset(f, "small");
        },
        lines);
    // The death test matches its pattern against stderr, so the console line is copied there.
    std::fprintf(stderr, "%s\n", lines.empty() ? "" : lines.back().c_str());
    std::_Exit(s);
  };
  // The body runs in a child process, so the lowered handle limit does not reach the other tests.
  EXPECT_EXIT(starve(), ::testing::ExitedWithCode(4), "Runtime error 4 at Reset\\(small\\)\\.");
}

TEST(DosFiles, ReadSeekCloseThroughInterrupt21) {
  TestMachine tm;
  tm.files->Add("data\\pic.pdt", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  int status = tm.Run([] {
    pc::DosFile f;
    pc::Reset(f, "DATA\\PIC.PDT");
    EXPECT_EQ(pc::FileSize(f), 10u);
    pc::FarPtr buf = pc::GetMem(16);
    pc::Seek(f, 4);
    // Ten bytes less the four skipped leave six, and the first of them holds 5.
    EXPECT_EQ(pc::BlockReadSome(f, buf, 100), 6);
    EXPECT_EQ(pc::Peek8(buf), 5);
    EXPECT_EQ(pc::BlockReadSome(f, buf, 100), 0);  // at the end: a short read is no error
    pc::Close(f);
    EXPECT_FALSE(f.open);
  });
  EXPECT_EQ(status, 0);
}

TEST(DosFiles, ErrorCodesOfTheServices) {
  TestMachine tm;
  tm.files->Add("a", {1});
  tm.Run([] {
    pc::DosFile f;
    EXPECT_EQ(pc::TryReset(f, "missing"), 2);
    EXPECT_EQ(pc::TryReset(f, "nodir\\x"), 3);
    // Fifteen files can be open next to the five standard handles.
    std::vector<pc::DosFile> open(15);
    for (auto& o : open) EXPECT_EQ(pc::TryReset(o, "a"), 0);
    EXPECT_EQ(pc::TryReset(f, "a"), 4);
    pc::Regs r;
    r.ax = 0x3E00;
    // The five standard handles and the fifteen files fill 0 to 19, so 20 is the first number past
    // them.
    r.bx = 19 + 1;  // no such handle
    pc::Intr(0x21, r);
    // The services report failure by the carry flag, with the error number in AX.
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 6);
    // Fresh registers keep the last call's carry from passing for this one's.
    r = pc::Regs{};
    r.ax = 0x3D01;  // open for writing: the drive is read-only
    // DOS reads the name up to a zero byte. Only the letter is written, so the second byte must
    // already be zero.
    pc::FarPtr name = pc::StaticData(2);
    pc::Poke8(name, 'a');
    r.ds = name.seg, r.dx = name.off;
    pc::Intr(0x21, r);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 5);
  });
}

// `body` runs as the whole program; `line` is compared with the last console line it leaves.
struct FatalCase {
  const char* what;
  std::function<void()> body;
  int status;
  const char* line;
};

TEST(RunTime, FatalErrorsEndTheProgramWithTheirNumber) {
  FatalCase cases[] = {
      {"missing file", [] { pc::DosFile f; pc::Reset(f, "anifi"); }, 2,
       "Runtime error 2 at Reset(anifi)."},
      {"short read",
       [] {
         pc::DosFile f;
         pc::Reset(f, "short");
         // The file holds 10 bytes. BlockRead insists on the full count, where BlockReadSome
         // accepts fewer; the status 100 is the error number, not the count asked for.
         pc::BlockRead(f, pc::GetMem(100), 100);
       },
       100, "Runtime error 100 at BlockRead(short)."},
      {"heap exhausted",
       [] {
         // The loop has no exit of its own: it ends when GetMem ends the program.
         for (;;) pc::GetMem(65535);
       },
       203, "Runtime error 203 at GetMem(65535)."},
      {"double free",
       [] {
         pc::FarPtr p = pc::GetMem(10);
         pc::FreeMem(p, 10);
         pc::FreeMem(p, 10);
       },
       204, "Runtime error 204 at FreeMem(10)."},
  };
  for (const auto& c : cases) {
    TestMachine tm;
    tm.files->Add("short", std::vector<uint8_t>(10, 0));
    int exitProcs = 0;
    int status = tm.Run([&] {
      // Registered before the body runs, so the count shows that a fatal error still calls the
      // exit procedures, and just once.
      pc::AddExitProc([&] { ++exitProcs; });
      c.body();
    });
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(exitProcs, 1) << c.what;
    ASSERT_FALSE(tm.out.lines.empty()) << c.what;
    EXPECT_EQ(tm.out.lines.back(), c.line) << c.what;
  }
}

TEST(Heap, SizeIsASettingAndFreedBlocksMerge) {
  pc::MachineSettings s;
  s.heapKb = 128;
  TestMachine tm(s);
  tm.Run([&] {
    pc::Machine& m = pc::Current();
    EXPECT_EQ(m.dos.HeapFreeBytes(), 128u * 1024);
    pc::FarPtr a = pc::GetMem(65535), b = pc::GetMem(65535);
    // A block takes whole 16-byte paragraphs: 65,535 bytes round up to 65,536, which is 4,096
    // segments. The two blocks therefore fill the 128 KB exactly.
    EXPECT_EQ(b.seg - a.seg, 4096);
    pc::FreeMem(a, 65535);
    pc::FreeMem(b, 65535);
    // One free block of the full size is possible only if the two neighbours were joined again.
    EXPECT_EQ(m.dos.HeapLargestFree(), 128u * 1024);
  });
}

TEST(RunTime, RandomIsSeededFromTheTimeOfDay) {
  // Each draw has a machine of its own, so the time of day is the only thing that differs between
  // runs.
  auto draw = [](int32_t seconds) {
    pc::MachineSettings s;
    s.timeOfDaySeconds = seconds;
    TestMachine tm(s);
    std::vector<uint32_t> v;
    tm.Run([&] {
      pc::Randomize();
      for (int i = 0; i < 8; ++i) v.push_back(pc::Random(1000));
    });
    return v;
  };
  EXPECT_EQ(draw(3600), draw(3600));
  EXPECT_NE(draw(3600), draw(3601));
  for (uint32_t x : draw(7)) EXPECT_LT(x, 1000u);
}

TEST(Console, LinesAreMirroredWithTheirColours) {
  TestMachine tm;
  tm.Run([] {
    pc::TextColor(14);
    pc::TextBackground(4);
    pc::Write("Where is ");
    pc::WriteLn("my mod?");
    pc::TextMode(3);
  });
  ASSERT_EQ(tm.out.lines.size(), 1u);
  EXPECT_EQ(tm.out.lines[0], "Where is my mod?");
  // Background 4 in the high four bits and text colour 14 in the low four make 4Eh.
  EXPECT_EQ(tm.out.attrs[0], 0x4E);
  EXPECT_EQ(tm.out.lastColours, 0x07);  // the text mode switch resets the colours
  // The low byte 20h is a space, the high byte 07h its colours.
  EXPECT_EQ(tm.machine.mem.Read16(0xB8000), 0x0720);  // and clears the screen
}

TEST(Console, TextGoesIntoTheTextScreenAndScrolls) {
  TestMachine tm;
  tm.Run([] {
    for (int i = 0; i < 30; ++i) pc::WriteLn("line " + std::to_string(i));
  });
  // 30 lines on 25 rows: the last one written stands on row 23, row 24 is
  // the empty line the cursor moved to.
  auto row = [&](int r) {
    std::string s;
    // A cell is two bytes, character then colours, and a row has 80 cells, so row 23 starts at
    // offset 3,680.
    for (int c = 0; c < 7; ++c) s += static_cast<char>(tm.machine.mem.Read8(0xB8000 + 2 * (r * 80 + c)));
    return s;
  };
  EXPECT_EQ(row(23), "line 29");
  EXPECT_EQ(row(0), "line 6 ");
}

}  // namespace
