// The show played on a machine of its own with its whole record taken
// (host/ShowRecord.h): console, screens, trace, palette uploads and waits,
// extended-memory calls and the machine's state at the exit.
#pragma once

#include <memory>

#include "host/Outputs.h"
#include "host/ShowRecord.h"
#include "host/ShowRun.h"
#include "pc/Machine.h"
#include "pc/VgaFont.h"

namespace test {

struct RecordedShow {
  // Plays the show at noon (unless `settings` say otherwise) on `files`,
  // with the character generator's font, as the program does.
  RecordedShow(pc::MachineSettings settings, std::shared_ptr<pc::DataSource> files)
      : machine(WithTime(settings), std::move(files)),
        record(outputs.Add(std::make_unique<host::ShowRecord>(machine))) {
    machine.SetOutputs(&outputs);
    status = host::PlayShow(machine, [this] { outputs.End(machine); });
  }

  static pc::MachineSettings WithTime(pc::MachineSettings s) {
    if (s.timeOfDaySeconds == 0) s.timeOfDaySeconds = 12 * 3600;
    s.textFont.assign(pc::kVgaFont, pc::kVgaFont + sizeof pc::kVgaFont);
    return s;
  }

  pc::Machine machine;
  host::Fanout outputs{0, false};
  host::ShowRecord& record;
  int status = -1;
};

}  // namespace test
