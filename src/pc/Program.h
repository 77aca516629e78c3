// What a DOS program written for this machine sees: port I/O, the interrupt
// flag and the pause of its spin loops, memory through far pointers, software
// interrupts, and a small run-time library in the manner of the compilers of
// the time (files with an error test after every operation, a heap whose
// exhaustion is runtime error 203, the console unit, a random generator).
// Every call acts on the machine that runs the program; the machine itself
// stays out of sight.
#pragma once

#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "pc/Types.h"

namespace pc {

// ---- ports and the processor
void Out8(uint16_t port, uint8_t value);
void Out16(uint16_t port, uint16_t value);
uint8_t In8(uint16_t port);
uint16_t In16(uint16_t port);
void Cli();
void Sti();
// Called on every turn of a spin loop.
void Pause();
void Intr(uint8_t n, Regs& r);
void FarCall(FarPtr target, Regs& r);

// ---- memory
constexpr FarPtr kVideoSegment{0, 0xA000};
uint8_t Peek8(FarPtr p);
uint16_t Peek16(FarPtr p);
uint32_t Peek32(FarPtr p);
void Poke8(FarPtr p, uint8_t v);
void Poke16(FarPtr p, uint16_t v);
void Poke32(FarPtr p, uint32_t v);
// Word stores one after another: values[i] at base + offsets[i] (offsets
// wrap in the segment), as that many Poke16 calls would make them.
void PokeWords(FarPtr base, const uint16_t* offsets, const uint16_t* values, uint32_t n);
void PokeBlock(FarPtr dst, const void* src, uint32_t n);
void PeekBlock(void* dst, FarPtr src, uint32_t n);
// The stores of a block where `which[i]` is non-zero, in address order (a
// loop of byte stores that skips some bytes).
void PokeBlockMasked(FarPtr dst, const void* src, const uint8_t* which, uint32_t n);
void FillBlock(FarPtr dst, uint8_t value, uint32_t n);

// A direct view of `bytes` of plain conventional memory at `p` (a heap block
// or static data), for work that touches every byte; nullptr when the range
// is not plain RAM.
uint8_t* RamPointer(FarPtr p, uint32_t bytes);

// Static data in the program's data segment, for records that DOS or a driver
// reads or writes through a far pointer. Zeroed; lives as long as the program.
FarPtr StaticData(uint32_t bytes);

// A record on the stack for the duration of a scope.
class StackRecord {
 public:
  explicit StackRecord(uint16_t bytes);
  ~StackRecord();
  StackRecord(const StackRecord&) = delete;
  StackRecord& operator=(const StackRecord&) = delete;
  FarPtr Ptr() const { return at_; }

 private:
  uint16_t bytes_;
  FarPtr at_;
};

// ---- division as the processor does it: the quotient truncated toward zero.
// A zero divisor, or a quotient too large for Q, raises the divide-error
// interrupt, after which the division yields 0 and the program goes on.
// The interrupt is raised on the machine that runs the program, if one does.
[[gnu::cold]] void RaiseDivideError();
template <typename Q>
Q Divide(int64_t dividend, int64_t divisor) {
  static_assert(std::numeric_limits<Q>::is_integer && sizeof(Q) <= 4);
  bool fits = divisor != 0;
  int64_t q = 0;
  if (fits) {
    q = dividend / divisor;
    fits = q >= int64_t{std::numeric_limits<Q>::min()} && q <= int64_t{std::numeric_limits<Q>::max()};
  }
  if (!fits) {
    RaiseDivideError();
    return Q{0};
  }
  return static_cast<Q>(q);
}

// ---- program code: native routines at addresses of the program's code segment
FarPtr AddRoutine(Routine routine, std::string name = {});
// The DOS get-vector and set-vector services.
FarPtr GetIntVec(uint8_t n);
void SetIntVec(uint8_t n, FarPtr p);

// ---- heap. GetMem ends the program with runtime error 203 when no block is
// large enough; FreeMem of a block the heap never gave out is runtime error 204.
FarPtr GetMem(uint32_t bytes);
void FreeMem(FarPtr p, uint32_t bytes);

// ---- files, opened for reading with a record size of 1 byte. Every
// operation tests for an error and ends the program with "Runtime error N at
// LOCATION." where N is the DOS error code (100 for a short fixed read).
struct DosFile {
  uint16_t handle = 0;
  bool open = false;
  std::string name;
};
void Reset(DosFile& f, const std::string& name);
// The same open without the error test: returns the DOS error code, 0 on success.
uint16_t TryReset(DosFile& f, const std::string& name);
// Reads exactly `count` bytes (runtime error 100 when the file has fewer).
void BlockRead(DosFile& f, FarPtr buffer, uint16_t count);
// Reads up to `count` bytes and returns how many arrived.
uint16_t BlockReadSome(DosFile& f, FarPtr buffer, uint16_t count);
void Seek(DosFile& f, uint32_t position);
uint32_t FileSize(DosFile& f);
void Close(DosFile& f);

// ---- ending the program
[[noreturn]] void RunError(uint16_t code, const std::string& location);
[[noreturn]] void Halt(uint16_t status);
// Procedures run on every way out of the program, newest first.
void AddExitProc(std::function<void()> proc);

// ---- time and random numbers
void GetTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths);
// Seeds the generator from the DOS time of day.
void Randomize();
// A number 0 <= r < n from the linear congruential generator.
uint32_t Random(uint32_t n);

// ---- the console unit
void ClrScr();
void TextColor(uint8_t colour);
void TextBackground(uint8_t colour);
void Write(std::string_view text);
void WriteLn(std::string_view text = {});
// Sets a text mode through the video BIOS and resets the colours to light
// grey on black.
void TextMode(uint16_t mode);
// The text mode that was in force when the program started.
uint16_t LastMode();

// ---- marks in the machine's event trace (a debugging aid, no effect on the run)
void Mark(const std::string& text);

}  // namespace pc
