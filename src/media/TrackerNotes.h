// The notes of a tracker's pattern as the show's tunes write them: "C-2",
// "F#3", octaves 0..4, each note a period of the sound card's pitch rule.
#pragma once

#include <string>

namespace media {

constexpr int kTrackerNotes = 60;

// The index octave × 12 + semitone of a note's name, or -1.
int ParseNoteName(const std::string& text);
// The name of note index 0..59 ("C-0" .. "B-4"); empty for any other.
std::string NoteName(int note);
// The period this player uses for a note index (octaves 1..3 are the classic
// table, 0 and 4 its doubling and halving); 0 for no note.
int NotePeriod(int note);
// The note whose period `period` is, or -1 when it is none of them.
int PeriodNote(int period);

}  // namespace media
