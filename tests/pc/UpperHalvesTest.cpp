// Every function of the programs that uses the 256-bit registers clears
// their upper halves (vzeroupper) before it returns, calls or jumps out:
// where they stay dirty, every SSE instruction after it pays for them on
// many processors (the mixer's AVX2 loop once ran the whole show at half
// speed so). The check reads the built programs' disassembly, follows each
// such function's branches and names every way out that may leave them dirty.
#include <gtest/gtest.h>

#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Instruction {
  uint64_t address = 0;
  std::string mnemonic, operands;
};

// Whether the operands name ymm0..15 or zmm0..15: registers 16..31 are out
// of the legacy instructions' reach and leave nothing to clear.
bool UsesWideRegister(const std::string& operands) {
  for (size_t at = operands.find("mm"); at != std::string::npos; at = operands.find("mm", at + 1)) {
    if (at < 2 || operands[at - 2] != '%' || (operands[at - 1] != 'y' && operands[at - 1] != 'z')) continue;
    size_t end = at + 2;
    while (end < operands.size() && std::isdigit(static_cast<unsigned char>(operands[end]))) ++end;
    if (end > at + 2 && std::stoi(operands.substr(at + 2, end - at - 2)) < 16) return true;
  }
  return false;
}

bool IsHex(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The ways out of `name` along which an upper half may still be dirty, as
// "function: address mnemonic".
void DirtyExits(const std::string& name, const std::vector<Instruction>& code, std::vector<std::string>& found) {
  bool wide = false;
  for (const Instruction& i : code) wide = wide || UsesWideRegister(i.operands);
  if (!wide) return;
  std::map<uint64_t, size_t> at;
  for (size_t k = 0; k < code.size(); ++k) at[code[k].address] = k;
  auto target = [&](const Instruction& i) -> long {
    // A direct branch names its target in hex; an indirect one starts with '*'.
    if (i.operands.empty() || !std::isxdigit(static_cast<unsigned char>(i.operands[0]))) return -1;
    auto it = at.find(std::strtoull(i.operands.c_str(), nullptr, 16));
    return it == at.end() ? -1 : static_cast<long>(it->second);
  };
  // Whether the upper halves may be dirty on entry to each instruction (-1: not reached).
  std::vector<int> dirtyIn(code.size(), -1);
  dirtyIn[0] = 0;
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t k = 0; k < code.size(); ++k) {
      if (dirtyIn[k] < 0) continue;
      const Instruction& i = code[k];
      int dirty = dirtyIn[k];
      if (i.mnemonic == "vzeroupper" || i.mnemonic == "vzeroall") dirty = 0;
      else if (UsesWideRegister(i.operands)) dirty = 1;
      std::vector<size_t> next;
      const bool jump = i.mnemonic[0] == 'j';
      if (jump && target(i) >= 0) next.push_back(static_cast<size_t>(target(i)));
      bool fallsThrough = i.mnemonic != "jmp" && i.mnemonic.rfind("ret", 0) != 0 && i.mnemonic != "ud2";
      if (fallsThrough && k + 1 < code.size()) next.push_back(k + 1);
      // A callee returns with the halves clean.
      if (i.mnemonic.rfind("call", 0) == 0) dirty = 0;
      for (size_t n : next)
        if (dirtyIn[n] < dirty) dirtyIn[n] = dirty, changed = true;
    }
  }
  for (size_t k = 0; k < code.size(); ++k) {
    const Instruction& i = code[k];
    bool out = i.mnemonic.rfind("ret", 0) == 0 || i.mnemonic.rfind("call", 0) == 0 ||
               (i.mnemonic == "jmp" && target(i) < 0);
    if (out && dirtyIn[k] == 1) {
      std::ostringstream line;
      line << name << ": " << std::hex << i.address << " " << i.mnemonic << " " << i.operands;
      found.push_back(line.str());
    }
  }
}

// The dirty exits of every function in objdump's disassembly `text`, and the
// number of functions that use the wide registers at all.
std::vector<std::string> ScanDisassembly(std::istream& text, int& wideFunctions) {
  std::vector<std::string> found;
  std::string name, line;
  std::vector<Instruction> code;
  wideFunctions = 0;
  auto finish = [&] {
    if (code.empty()) return;
    for (const Instruction& i : code)
      if (UsesWideRegister(i.operands)) {
        ++wideFunctions;
        break;
      }
    DirtyExits(name, code, found);
    code.clear();
  };
  while (std::getline(text, line)) {
    // "0000000000086e60 <name>:" opens a function, "   86e60:\tpush   %rbp" is one of its instructions.
    const size_t open = line.find(" <");
    if (!line.empty() && line[0] != ' ' && open != std::string::npos && IsHex(line.substr(0, open)) &&
        line.size() > open + 4 && line.compare(line.size() - 2, 2, ">:") == 0) {
      finish();
      name = line.substr(open + 2, line.size() - open - 4);
      continue;
    }
    const size_t first = line.find_first_not_of(" \t"), colon = line.find(':');
    if (first == 0 || first == std::string::npos || colon == std::string::npos ||
        !IsHex(line.substr(first, colon - first)))
      continue;
    {
      std::istringstream words(line.substr(colon + 1));
      Instruction i;
      i.address = std::strtoull(line.c_str() + first, nullptr, 16);
      // Prefixes come before the mnemonic they modify.
      do words >> i.mnemonic;
      while (words && (i.mnemonic == "rep" || i.mnemonic == "repz" || i.mnemonic == "repnz" ||
                       i.mnemonic == "lock" || i.mnemonic == "notrack" || i.mnemonic == "bnd" ||
                       i.mnemonic == "data16" || i.mnemonic == "cs" || i.mnemonic == "ds"));
      std::getline(words >> std::ws, i.operands);
      if (!i.mnemonic.empty()) code.push_back(i);
    }
  }
  finish();
  return found;
}

std::vector<std::string> Scan(const std::string& text, int& wideFunctions) {
  std::istringstream in(text);
  return ScanDisassembly(in, wideFunctions);
}

// The tail of the mixer's AVX2 loop as a compiler once left it: the group
// loop, then a tail call to the SSE4.1 loop with no vzeroupper on the way.
const char kTailCall[] = R"(
0000000000086e60 <MixRunAvx2>:
   86e60:	push   %rbp
   86e82:	cmp    $0x800,%r12d
   86e89:	ja     87060 <MixRunAvx2+0x200>
   86e9d:	vpbroadcastw %xmm5,%ymm5
   86fdf:	vmovdqu %ymm1,(%r9,%rax,1)
   87023:	jae    86e9d <MixRunAvx2+0x3d>
%s
   87051:	jmp    86be0 <MixRunSse41>
   87060:	mov    %r15d,%edi
   87065:	call   86a00 <MixRunPlain>
   870c7:	ret
)";

std::string WithTail(const std::string& tail) {
  const std::string text = kTailCall;
  const size_t at = text.find("%s");
  return text.substr(0, at) + tail + text.substr(at + 2);
}

TEST(UpperHalves, TheScanFindsEveryDirtyWayOutAndOnlyThose) {
  const struct {
    const char* what;
    std::string text;
    int wide;
    std::vector<std::string> found;
  } cases[] = {
      // The plain path, which never touched the wide registers, returns clean.
      {"the tail call", WithTail(""), 1, {"MixRunAvx2: 87051 jmp 86be0 <MixRunSse41>"}},
      {"cleared before the tail call", WithTail("   8704a:\tvzeroupper"), 1, {}},
      {"a branch past the clearing", WithTail("   87040:\tje     87051 <MixRunAvx2+0x1f1>\n   8704a:\tvzeroupper"),
       1, {"MixRunAvx2: 87051 jmp 86be0 <MixRunSse41>"}},
      {"a call with dirty halves",
       "0000000000001000 <f>:\n    1000:\tvmovdqu %ymm0,(%rdi)\n    1004:\tcall   2000 <memcpy>\n"
       "    1009:\tvzeroupper\n    100c:\tret\n",
       1, {"f: 1004 call 2000 <memcpy>"}},
      {"registers out of the legacy instructions' reach",
       "0000000000001000 <g>:\n    1000:\tvmovdqu64 %ymm16,(%rdi)\n    1006:\tret\n", 0, {}},
      {"an indirect tail jump", "0000000000001000 <h>:\n    1000:\tvpxor  %ymm1,%ymm1,%ymm1\n"
       "    1004:\tnotrack jmp *%rax\n", 1, {"h: 1004 jmp *%rax"}},
  };
  for (const auto& c : cases) {
    int wide = -1;
    EXPECT_EQ(Scan(c.text, wide), c.found) << c.what;
    EXPECT_EQ(wide, c.wide) << c.what;
  }
}

TEST(UpperHalves, ThePrograms) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "no wide registers on this processor";
#else
  if (std::system("objdump --version >/dev/null 2>&1") != 0) {
    if (std::getenv("CI") != nullptr) FAIL() << "objdump (binutils) is missing";
    GTEST_SKIP() << "no objdump";
  }
  namespace fs = std::filesystem;
  for (const char* program : {"tanzhaus", "tanzhaus-tool"}) {
    fs::path path = fs::path(TANZHAUS_BINARY_DIR) / "bin" / program;
    ASSERT_TRUE(fs::exists(path)) << path;
    std::string command = "objdump -d --no-show-raw-insn -w '" + path.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char chunk[1 << 16];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe.get())) > 0;) text.append(chunk, n);
    int wide = 0;
    std::vector<std::string> found = Scan(text, wide);
    std::string list;
    for (const std::string& f : found) list += "\n  " + f;
    EXPECT_TRUE(found.empty()) << program << " leaves the upper halves dirty at:" << list;
    // The mixer's AVX2 loop at least: the scan saw what it checks.
    EXPECT_GE(wide, 1) << program;
  }
#endif
}

}  // namespace
