/*
 * Runs show code on a newly built PC and captures what that PC displays. RunShowCode sets up the
 * shared, picture and text scene modules, in that order, before it calls the program, then turns a
 * fault or a non-zero status into false with a reason. NextScreen finds the PC through
 * pc::Current(), so it belongs inside that program, where it pauses until the frame number changes
 * and then copies the frame out.
 */
#include "recipe/ShowScreen.h"

#include <algorithm>

#include "machine/Shared.h"
#include "pc/Machine.h"
#include "pc/Program.h"
#include "pictures/Pictures.h"
#include "textscenes/TextScenes.h"

namespace recipe {

namespace {

// Keeps the program's last console line: the reason of a fatal error.
class LastLine : public pc::MachineOutputs {
 public:
  void OnConsoleLine(pc::Time, const std::string& text, uint8_t) override { line = text; }
  std::string line;
};

}  // namespace

bool RunShowCode(std::shared_ptr<pc::DataSource> files, const std::function<void()>& program,
                 std::string& error) {
  pc::MachineSettings settings;
  settings.gusPresent = false;
  settings.xmsPresent = false;
  pc::Machine machine(settings, std::move(files));
  LastLine outputs;
  machine.SetOutputs(&outputs);
  int status = 0;
  try {
    status = machine.RunProgram([&] {
      InitSharedData();
      InitPicturesModule();
      InitTextScenesModule();
      program();
    });
  } catch (const pc::MachineFault& fault) {
    error = fault.what();
    return false;
  }
  // The last console line wins when there is one; the numbered message covers a program that
  // stopped without printing.
  if (status != 0) {
    error = outputs.line.empty() ? "the reader stopped with status " + std::to_string(status) : outputs.line;
    return false;
  }
  return true;
}

ShowScreen NextScreen() {
  pc::Machine& machine = pc::Current();
  // The frame that ends after the drawing carries what it drew.
  const uint64_t before = machine.vga.LastFrame().number;
  while (machine.vga.LastFrame().number == before) pc::Pause();
  const pc::VideoFrame& frame = machine.vga.LastFrame();
  const uint8_t* pixels = machine.vga.FramePixels();
  ShowScreen screen;
  screen.width = frame.width;
  screen.height = frame.height;
  screen.pixels.assign(pixels, pixels + size_t(frame.width) * size_t(frame.height));
  std::copy_n(machine.vga.Dac(), screen.dac.size(), screen.dac.begin());
  return screen;
}

}  // namespace recipe
