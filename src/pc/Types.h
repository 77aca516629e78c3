// Basic types of the PC: virtual time, far pointers, the register set that
// BIOS, DOS and driver calls pass, and the native code that runs at an address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>

namespace pc {

// Virtual time in picoseconds since power-on. Devices compute their event times
// from their own integer counts (clocks, lines, samples), so nothing drifts.
using Time = int64_t;
// Wide intermediate for exact time arithmetic.
__extension__ typedef __int128 Int128;
constexpr Time kPicosPerSecond = 1'000'000'000'000;

// Converts `count` periods of a clock running at `hz` into picoseconds, exactly
// rounded down; 128-bit intermediate so that hours of show fit.
inline Time CountToTime(int64_t count, int64_t hz) {
  return static_cast<Time>(static_cast<Int128>(count) * kPicosPerSecond / hz);
}
// Converts `count` of an `num/den` Hz clock (a rational rate) into picoseconds.
inline Time RationalCountToTime(int64_t count, int64_t num, int64_t den) {
  return static_cast<Time>(static_cast<Int128>(count) * kPicosPerSecond * den / num);
}
inline double TimeToSeconds(Time t) { return static_cast<double>(t) / kPicosPerSecond; }

// A real-mode segment:offset pointer.
struct FarPtr {
  uint16_t off = 0;
  uint16_t seg = 0;
  constexpr uint32_t Linear() const { return (uint32_t{seg} << 4) + off; }
  constexpr bool operator==(const FarPtr&) const = default;
  // The pointer `n` bytes further on, within the same segment (offsets wrap).
  constexpr FarPtr operator+(uint32_t n) const {
    return FarPtr{static_cast<uint16_t>(off + n), seg};
  }
  // As stored in memory and in XMS move records: offset low, segment high.
  constexpr uint32_t Packed() const { return (uint32_t{seg} << 16) | off; }
  static constexpr FarPtr FromPacked(uint32_t v) {
    return FarPtr{static_cast<uint16_t>(v & 0xFFFF), static_cast<uint16_t>(v >> 16)};
  }
};

// The registers that software interrupts and far calls into drivers take and
// return. Only the 16-bit views and the carry flag are modelled.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
  bool carry = false;

  uint8_t al() const { return ax & 0xFF; }
  uint8_t ah() const { return ax >> 8; }
  uint8_t bl() const { return bx & 0xFF; }
  uint8_t bh() const { return bx >> 8; }
  uint8_t cl() const { return cx & 0xFF; }
  uint8_t ch() const { return cx >> 8; }
  uint8_t dl() const { return dx & 0xFF; }
  uint8_t dh() const { return dx >> 8; }
  void setAl(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  void setAh(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void setBl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
  void setBh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
  void setCl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00) | v); }
  void setCh(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8)); }
  void setDl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00) | v); }
  void setDh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | (v << 8)); }
};

// Native code at a real-mode address: what an interrupt or a far call runs.
using Routine = std::function<void(Regs&)>;

// The machine cannot go on (a jump to an address without code).
class MachineFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace pc
