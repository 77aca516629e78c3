/*
 * Turns options into machine settings, runs the show's program with its exceptions turned into
 * exit statuses, and formats the closing line from the result.
 */
#include "host/ShowRun.h"

#include <cstdio>
#include <ctime>

#include "pc/Machine.h"
#include "pc/VgaFont.h"
#include "show/ShowSequence.h"

namespace host {

namespace {

int32_t HostTimeOfDay() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

}  // namespace

pc::MachineSettings MachineSettingsOf(const Options& options) {
  pc::MachineSettings settings = options.machine;
  // A given time of 0, midnight, still counts: the test is for presence, not value.
  settings.timeOfDaySeconds = options.timeOfDay ? *options.timeOfDay : HostTimeOfDay();
  // sizeof counts bytes, so the end pointer is right only while kVgaFont is an array of one-byte
  // elements.
  settings.textFont.assign(pc::kVgaFont, pc::kVgaFont + sizeof pc::kVgaFont);
  return settings;
}

int PlayShow(pc::Machine& m, const std::function<void()>& atExit, std::string* message) {
  auto tell = [message](const std::string& text) {
    if (message != nullptr) *message = text;
    else if (!text.empty()) std::fprintf(stderr, "tanzhaus: %s\n", text.c_str());
  };
  try {
    int status = m.RunProgram(TanzhausMain);
    // Still inside the try, so a HostStop or MachineFault thrown here also becomes a status and a
    // message.
    if (atExit) atExit();
    return status;
  } catch (const pc::HostStop& stop) {
    tell(stop.reason);
    return stop.status;
  } catch (const pc::MachineFault& fault) {
    tell(std::string("the machine stopped: ") + fault.what());
    return 70;
  }
}

std::string SpeedLine(const ShowResult& r) {
  // 120 s of show in 4 s gives 30x; a wall time of zero gives 0x, avoiding the division.
  double ratio = r.wallSeconds > 0 ? r.showSeconds / r.wallSeconds : 0;
  char line[256];
  std::snprintf(line, sizeof line,
                "played %.2f s of show in %.2f s (%.0fx real time), %llu frames, "
                "frame hash %016llx, audio hash %016llx",
                r.showSeconds, r.wallSeconds, ratio, static_cast<unsigned long long>(r.frames),
                static_cast<unsigned long long>(r.frameHash),
                static_cast<unsigned long long>(r.audioHash));
  return line;
}

}  // namespace host
