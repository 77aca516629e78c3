/*
 * Converts between note names, note indices and periods, with the index (octave × 12 + semitone)
 * as the common form through which a name reaches its period and back.
 */
#include "media/TrackerNotes.h"

#include <array>

namespace media {

namespace {

constexpr std::array<int, 36> kClassicPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // octave 1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // octave 2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,  // octave 3
};

constexpr const char* kSemitones[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

}  // namespace

int ParseNoteName(const std::string& text) {
  if (text.size() != 3) return -1;
  static const int base[] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  char n = text[0];
  if (n < 'A' || n > 'G') return -1;
  int semi = base[n - 'A'];
  if (text[1] == '#') {
    // "E#" would double as F, and "B#4" would give 60, one past the last index.
    if (n == 'E' || n == 'B') return -1;
    ++semi;
  } else if (text[1] != '-') {
    return -1;
  }
  if (text[2] < '0' || text[2] > '4') return -1;
  return (text[2] - '0') * 12 + semi;
}

std::string NoteName(int note) {
  if (note < 0 || note >= kTrackerNotes) return {};
  return kSemitones[note % 12] + std::to_string(note / 12);
}

int NotePeriod(int note) {
  if (note < 0 || note >= kTrackerNotes) return 0;
  int octave = note / 12;
  int semi = note % 12;
  if (octave == 0) return 2 * kClassicPeriods[semi];
  // Halves octave 3, rounding up: B-4 comes from 113 as 57.
  if (octave == 4) return (kClassicPeriods[24 + semi] + 1) / 2;
  return kClassicPeriods[(octave - 1) * 12 + semi];
}

int PeriodNote(int period) {
  if (period <= 0) return -1;
  // Periods fall strictly from note to note, computed octaves included, so at most one matches; a
  // value between two notes gives -1.
  for (int note = 0; note < kTrackerNotes; ++note)
    if (NotePeriod(note) == period) return note;
  return -1;
}

}  // namespace media
