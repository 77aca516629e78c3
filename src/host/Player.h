// Playing the show for someone watching: from a start time, and on from
// wherever they seek. The machine runs ahead of what is seen; a seek to a
// later time runs it on unwatched, a seek to an earlier one replays a new
// machine from power-on, unwatched up to that time. What follows a seek is
// what a run from power-on gives there, frame for frame and sample for
// sample, because the machine is deterministic.
#pragma once

#include <memory>
#include <string>

#include "host/Outputs.h"
#include "pc/DataSource.h"
#include "pc/Machine.h"

namespace host {

// What the presenter may ask of the show while it plays.
class Transport {
 public:
  virtual ~Transport() = default;
  // Plays on from show time `t`: a later time by running the machine on
  // unwatched up to it, an earlier one by replaying the machine from
  // power-on (the call then unwinds the show and does not return).
  virtual void Seek(pc::Time t) = 0;
  // Plays on from `t` with the data set `files` from now on (null: the one
  // playing, whose files changed under it): a replay from power-on in any
  // case (does not return).
  virtual void Reload(std::shared_ptr<pc::DataSource> files, pc::Time t) = 0;
};

class Player : public Transport {
 public:
  explicit Player(Fanout& outputs) : outputs_(outputs) {}
  void Seek(pc::Time t) override;
  void Reload(std::shared_ptr<pc::DataSource> files, pc::Time t) override;
  // Plays the show on machines of `settings` from `start` (unwatched up to
  // it when `quietStart`, as after a seek), again after every seek back
  // (with the data set of the last reload, if any).
  // Returns the exit status (as PlayShow, with its `message`) and the
  // machine's time at the end.
  int Play(const pc::MachineSettings& settings, const std::shared_ptr<pc::DataSource>& files,
           pc::Time start, bool quietStart, pc::Time& endedAt, std::string* message = nullptr);
  // The machine playing now (null outside Play), for what looks inside it.
  pc::Machine* Playing() const { return machine_; }

 private:
  Fanout& outputs_;
  pc::Machine* machine_ = nullptr;
  std::shared_ptr<pc::DataSource> reloaded_;  // the data set a reload asks for
};

}  // namespace host
