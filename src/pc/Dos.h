// DOS: the kernel's state (the file table, the memory it hands out, the image
// of the program it runs) and its services.
#pragma once

#include <string>
#include <vector>

#include "pc/DataSource.h"
#include "pc/Memory.h"
#include "pc/Types.h"

namespace pc {

class Machine;

// Conventional memory as DOS lays out the program it loads: DOS's own code,
// then the program's code, its 64 KB of static data, its stack and the heap,
// which reaches up to the video memory at most.
class DosKernel {
 public:
  static constexpr uint16_t kDosSeg = 0x0050;          // DOS's own routines
  static constexpr uint16_t kProgramCodeSeg = 0x0700;
  static constexpr uint16_t kProgramDataSeg = 0x0800;  // 64 KB of static data
  static constexpr uint16_t kStackSeg = 0x1800;        // 16 KB of stack
  static constexpr uint16_t kStackBytes = 0x4000;
  static constexpr uint16_t kHeapSeg = 0x1C00;
  static uint32_t MaxHeapKb() { return (0xA000u - kHeapSeg) / 64; }
  // Handles 0..4 are the standard devices; files get the free ones above.
  static constexpr int kFirstFileHandle = 5;
  // A FAT file's length is 32 bits: a longer file of the host shows DOS
  // this much of itself.
  static constexpr uint64_t kLargestFile = 0xFFFFFFFF;

  struct OpenFile {
    bool used = false;
    std::string name;
    DriveFilePtr file;
    uint32_t position = 0;
  };

  // `heapKb`: the heap that programs get (as much of it as fits).
  DosKernel(Memory& mem, uint32_t heapKb);
  DosKernel(const DosKernel&) = delete;
  DosKernel& operator=(const DosKernel&) = delete;

  // A fresh image for the next program: empty static data, stack and heap.
  void LoadProgram();
  // Closes the files a program left open when it ends.
  void CloseProgramFiles();

  // Static data of the program, paragraph-aligned, for buffers that DOS or a
  // driver reads or writes. Zeroed.
  FarPtr StaticAlloc(uint32_t bytes);
  // Stack space for a record that lives during one call (LIFO).
  FarPtr StackPush(uint16_t bytes);
  void StackPop(uint16_t bytes);

  // The heap. Returns false when no free block is large enough.
  bool HeapAlloc(uint32_t bytes, FarPtr& out);
  // False for a block the heap never handed out.
  bool HeapFree(FarPtr p, uint32_t bytes);
  uint32_t HeapFreeBytes() const;
  uint32_t HeapLargestFree() const;

  std::vector<OpenFile> files;  // indexed by DOS handle

 private:
  struct FreeBlock {
    uint16_t seg;
    uint32_t paragraphs;
  };

  Memory& mem_;
  uint32_t heapKb_;
  uint32_t staticNext_ = 0;
  uint16_t stackUsed_ = 0;
  std::vector<FreeBlock> heapFree_;  // by address, never adjacent to each other
};

// Puts the vectors of interrupts 21h and 2Fh and DOS's divide-error handler in place.
void InstallDosServices(Machine& m);
// Splits a DOS path ("data\handpic.PDT", "C:\x\..\y") into components. "." is
// dropped, ".." goes up one level; going above the root is error 3 (path not
// found) and an empty name error 2.
uint16_t SplitDosPath(const std::string& name, std::vector<std::string>& out);

}  // namespace pc
