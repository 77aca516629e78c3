// The show played on a machine of its own with its whole record taken
// (host/ShowRecord.h): console, screens, trace, palette uploads and waits,
// extended-memory calls and the machine's state at the exit.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/Outputs.h"
#include "host/ShowRecord.h"
#include "host/ShowRun.h"
#include "host/CommonSinks.h"
#include "pc/Machine.h"
#include "pc/VgaFont.h"

namespace test {

struct RecordedShow {
  // Plays the show at noon (unless `settings` say otherwise) on `files`,
  // with the character generator's font, as the program does.
  // `also` is one more sink, the record's first.
  RecordedShow(pc::MachineSettings settings, std::shared_ptr<pc::DataSource> files,
               std::unique_ptr<host::Sink> also = nullptr)
      : machine(WithTime(settings), std::move(files)),
        record(outputs.Add(std::make_unique<host::ShowRecord>(machine))) {
    if (also) outputs.Add(std::move(also));
    // A show that does not end is stopped (status 70) long after the 184 s it lasts.
    outputs.Add(host::MakeStopSink(nullptr, 600));
    machine.SetOutputs(&outputs);
    status = host::PlayShow(machine, [this] { outputs.End(machine); });
  }
  ~RecordedShow() { outputs.Finish(); }

  static pc::MachineSettings WithTime(pc::MachineSettings s) {
    if (s.timeOfDaySeconds == 0) s.timeOfDaySeconds = 12 * 3600;
    s.textFont.assign(pc::kVgaFont, pc::kVgaFont + sizeof pc::kVgaFont);
    return s;
  }

  // The console lines' texts, in order.
  std::vector<std::string> Lines() const {
    std::vector<std::string> v;
    for (const auto& c : record.Console()) v.push_back(c.text);
    return v;
  }

  pc::Machine machine;
  host::Fanout outputs{0, false};
  host::ShowRecord& record;
  int status = -1;
};

// What every way out of the show leaves as the system had it: the timer's
// and the divide-error vectors, the timer's rate, the card's voices silent,
// no extended-memory block. A normal end gives the heap back too.
inline void ExpectGivenBack(const host::ShowRecord::State& s, bool wholeHeap) {
  ASSERT_TRUE(s.taken) << "the program has not ended";
  EXPECT_TRUE(s.timerIsSystems) << "vector 08h: " << s.timerVector;
  EXPECT_TRUE(s.divideIsSystems) << "vector 00h: " << s.divideVector;
  EXPECT_EQ(s.divisor, 65536u);
  for (int v : s.runningVoices) ADD_FAILURE() << "voice " << v << " is running";
  for (const auto& [handle, kb] : s.xmsHandles)
    ADD_FAILURE() << "extended-memory handle " << handle << " (" << kb << " KB) is left";
  if (!wholeHeap) return;
  EXPECT_EQ(s.heapFree, s.heapBytes) << "heap blocks are left";
  EXPECT_EQ(s.heapLargest, s.heapBytes);
  for (const std::string& f : s.openFiles) ADD_FAILURE() << f << " is left open";
}

}  // namespace test
