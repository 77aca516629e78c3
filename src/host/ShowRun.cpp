#include "host/ShowRun.h"

#include <cstdio>

#include "pc/Machine.h"
#include "show/ShowSequence.h"

namespace host {

int PlayShow(pc::Machine& m, const std::function<void()>& atExit) {
  try {
    int status = m.RunProgram(TanzhausMain);
    if (atExit) atExit();
    return status;
  } catch (const pc::HostStop& stop) {
    if (!stop.reason.empty()) std::fprintf(stderr, "tanzhaus: %s\n", stop.reason.c_str());
    return stop.status;
  } catch (const pc::MachineFault& fault) {
    std::fprintf(stderr, "tanzhaus: the machine stopped: %s\n", fault.what());
    return 70;
  }
}

std::string SpeedLine(const ShowResult& r) {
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
