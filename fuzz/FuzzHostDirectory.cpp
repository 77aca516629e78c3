// The DOS drive on a folder of the host with what a data folder may hold
// besides plain files: names in several cases, a pipe, a device, links that
// lead nowhere or round in a circle, a folder, a sparse file past 4 GB. The
// input is a DOS path and then the program's calls on it (seek, read, size),
// made through the DOS services. Nothing may block, and nothing outside the
// folder is read.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "pc/Program.h"

namespace {

namespace fs = std::filesystem;

fs::path MakeFolder() {
  std::string pattern = (fs::temp_directory_path() / "tanzhaus-fuzz-drive-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  const fs::path root = pattern;
  fs::create_directories(root / "Data");
  fs::create_directories(root / "data");
  std::ofstream(root / "ORGMAN") << std::string(3000, 'o');
  std::ofstream(root / "orgman") << "short";
  std::ofstream(root / "Data" / "handPic.PDT") << std::string(200, 'h');
  std::ofstream(root / "data" / "HANDPIC.pdt") << "";
  ::mkfifo((root / "pipe").c_str(), 0600);
  fs::create_symlink("/dev/zero", root / "zero");
  fs::create_symlink(root / "nowhere", root / "dangling");
  fs::create_symlink(root / "loop", root / "loop");
  fs::create_directories(root / "dir");
  std::ofstream(root / "huge").close();
  fs::resize_file(root / "huge", (uintmax_t{4} << 30) + 100);
  static const fs::path made = root;
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(made, ignored);
  });
  return root;
}

uint32_t Take(const uint8_t*& p, const uint8_t* end, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes && p < end; ++i) v |= uint32_t{*p++} << (8 * i);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path root = MakeFolder();
  static auto drive = std::make_shared<pc::HostDirectory>(root);
  static fuzz::Machine m(drive);
  // The path up to the first NUL byte (at most DOS's 127 characters), then
  // the calls: a byte for which, then its values.
  const uint8_t* end = data + size;
  const uint8_t* p = data;
  std::string name;
  while (p < end && *p != 0) name += static_cast<char>(*p++);
  if (p < end) ++p;
  if (name.size() > 127) return 0;
  m.RunProgram([&] {
    pc::DosFile f;
    if (pc::TryReset(f, name) != 0) return;
    pc::FarPtr buffer = pc::GetMem(65535);
    for (int calls = 0; p < end && calls < 64; ++calls) {
      switch (*p++ % 3) {
        case 0: pc::Seek(f, Take(p, end, 4)); break;
        case 1: pc::BlockReadSome(f, buffer, static_cast<uint16_t>(Take(p, end, 2))); break;
        case 2: pc::FileSize(f); break;
      }
    }
    pc::Close(f);
    pc::FreeMem(buffer, 65535);
  });
  return 0;
}
