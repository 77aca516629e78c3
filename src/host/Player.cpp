#include "host/Player.h"

#include <algorithm>

#include "host/ShowRun.h"

namespace host {

namespace {

// A seek to an earlier time: thrown up through the show, caught by Play,
// which replays the machine from power-on.
struct SeekRequest {
  pc::Time to;
};

}  // namespace

void Player::Seek(pc::Time t) {
  t = std::max<pc::Time>(t, 0);
  if (machine_ != nullptr && t >= machine_->Now()) return outputs_.Restart(*machine_, t, true);
  throw SeekRequest{t};
}

void Player::Replay(pc::Time t) { throw SeekRequest{std::max<pc::Time>(t, 0)}; }

int Player::Play(const pc::MachineSettings& settings, const std::shared_ptr<pc::DataSource>& files,
                 pc::Time start, bool quietStart, pc::Time& endedAt, std::string* message) {
  for (pc::Time from = start;;) {
    pc::Machine machine(settings, files);
    machine.SetOutputs(&outputs_);
    if (quietStart || from != start) outputs_.Restart(machine, from, true);
    machine_ = &machine;
    try {
      int status = PlayShow(machine, [&] { outputs_.End(machine); }, message);
      machine_ = nullptr;
      endedAt = machine.Now();
      return status;
    } catch (const SeekRequest& seek) {
      machine_ = nullptr;
      from = seek.to;
    }
  }
}

}  // namespace host
