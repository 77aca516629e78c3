// Reads a MOD tune: the order list and patterns stay in conventional memory,
// the samples go into the card's memory.
#include <cstring>

#include "music/Music.h"
#include "pc/Program.h"

TuneRecord Tune;
bool TuneLoaded = false;
TuneRefusal LastRefusal = TuneRefusal::kNone;
pc::DosFile TuneFile;

namespace {

// Every four bytes that occur in this text pass the first test of a file.
constexpr char kSignatureText[] = "M.K.FLT44CHN6CHN8CHN";
constexpr uint32_t kStandardSignatureAt = 1080;
constexpr uint32_t kShortSignatureAt = 600;
constexpr uint32_t kStandardHeaderBytes = 1084;
constexpr uint32_t kShortHeaderBytes = 604;
// Everything from the song length on lies this much earlier in the short layout.
constexpr uint32_t kShortLayoutShift = 480;
constexpr uint32_t kSongLengthAt = 950;
constexpr uint32_t kSampleHeadersAt = 20;
constexpr uint32_t kSampleHeaderBytes = 30;
constexpr uint16_t kShortestUploaded = 10;
constexpr uint16_t kShortestLoop = 10;

uint32_t TuneFilePos = 0;

bool InSignatureText(const uint8_t* four) {
  for (size_t i = 0; i + 4 <= sizeof kSignatureText - 1; ++i) {
    if (std::memcmp(kSignatureText + i, four, 4) == 0) return true;
  }
  return false;
}

// The four bytes at `offset`, when the file reaches that far.
bool ReadSignature(uint32_t offset, uint32_t fileSize, uint8_t* out) {
  if (fileSize < offset + 4) return false;
  pc::StackRecord buffer(4);
  pc::Seek(TuneFile, offset);
  pc::BlockRead(TuneFile, buffer.Ptr(), 4);
  pc::PeekBlock(out, buffer.Ptr(), 4);
  return true;
}

uint16_t Big16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void ReleasePatterns() {
  for (uint16_t p = 1; p <= Tune.patternCount && p < 128; ++p) {
    if (Tune.patterns[p].seg != 0) pc::FreeMem(Tune.patterns[p], Tune.patternBytes);
    Tune.patterns[p] = pc::FarPtr{};
  }
  Tune.patternCount = 0;
}

bool Refuse(TuneRefusal why) {
  LastRefusal = why;
  pc::Close(TuneFile);
  return false;
}

}  // namespace

bool LoadTune(const std::string& fileName) {
  // A fresh tune: the previous one's patterns go back to the heap.
  ReleasePatterns();
  TuneLoaded = false;
  LastRefusal = TuneRefusal::kNone;
  Tune = TuneRecord{};
  Tune.cardNext = 32;
  for (ChannelRecord& ch : Channels) ch = ChannelRecord{};
  // The file and its size.
  pc::Reset(TuneFile, fileName);
  uint32_t fileSize = pc::FileSize(TuneFile);
  // The layout: a signature at 1080 (31 samples) or at 600 (15 samples).
  uint8_t signature[4] = {};
  uint32_t headerBytes = kStandardHeaderBytes;
  uint32_t shift = 0;
  if (ReadSignature(kStandardSignatureAt, fileSize, signature) && InSignatureText(signature)) {
    Tune.sampleCount = 31;
  } else if (ReadSignature(kShortSignatureAt, fileSize, signature) && InSignatureText(signature)) {
    Tune.sampleCount = 15;
    headerBytes = kShortHeaderBytes;
    shift = kShortLayoutShift;
  } else {
    pc::Close(TuneFile);
    pc::WriteLn("Keine g\x81ltige .MOD - Datei !!!");
    // A failure, as every other start-up failure is: a recording that ends
    // here must not pass for a whole show.
    pc::Halt(1);
  }
  // The channel count. Four bytes from inside the text that are none of
  // the signatures say nothing about the channels: such a file is refused.
  if (!std::memcmp(signature, "M.K.", 4) || !std::memcmp(signature, "FLT4", 4) ||
      !std::memcmp(signature, "4CHN", 4)) {
    Tune.channelCount = 4;
    Tune.patternBytes = 1024;
  } else if (!std::memcmp(signature, "8CHN", 4)) {
    Tune.channelCount = 8;
    Tune.patternBytes = 2048;
  } else {
    return Refuse(std::memcmp(signature, "6CHN", 4) ? TuneRefusal::kUnknownSignature
                                                    : TuneRefusal::kSixChannels);
  }
  // Song length, restart byte (unused) and the order table.
  {
    pc::StackRecord buffer(130);
    pc::Seek(TuneFile, kSongLengthAt - shift);
    pc::BlockRead(TuneFile, buffer.Ptr(), 130);
    Tune.songLength = pc::Peek8(buffer.Ptr());
    pc::PeekBlock(Tune.orders, buffer.Ptr() + 2, 128);
  }
  // The sample headers.
  uint32_t sampleBytes = 0;
  {
    uint16_t headerTableBytes = static_cast<uint16_t>(Tune.sampleCount * kSampleHeaderBytes);
    pc::StackRecord buffer(headerTableBytes);
    pc::Seek(TuneFile, kSampleHeadersAt);
    pc::BlockRead(TuneFile, buffer.Ptr(), headerTableBytes);
    uint8_t h[kSampleHeaderBytes];
    for (uint8_t i = 1; i <= Tune.sampleCount; ++i) {
      pc::PeekBlock(h, buffer.Ptr() + (i - 1) * kSampleHeaderBytes, kSampleHeaderBytes);
      SampleRecord& s = Tune.samples[i];
      s.length = static_cast<uint16_t>(Big16(h + 22) * 2);
      s.volume = h[25];
      s.loopOffset = static_cast<uint16_t>(Big16(h + 26) * 2);
      auto loopBytes = static_cast<uint16_t>(Big16(h + 28) * 2);
      s.loopEnd = static_cast<uint16_t>(s.loopOffset + loopBytes);
      s.loopMode = loopBytes >= kShortestLoop ? 8 : 0;
      sampleBytes += s.length;
    }
  }
  // Whatever lies between the header and the samples is patterns. A file
  // cut short before the end of its samples holds none, and its sample reads
  // then end the program with the run-time check's error 100, as any short
  // read does. One that would need more pattern slots than there are is refused.
  uint32_t quotient = fileSize < headerBytes + sampleBytes
                          ? 0
                          : (fileSize - headerBytes - sampleBytes) / Tune.patternBytes;
  auto patternCount = static_cast<uint8_t>(quotient);
  if (patternCount > 127) return Refuse(TuneRefusal::kTooManyPatterns);
  // The patterns, each in a heap block of its own.
  pc::Seek(TuneFile, headerBytes);
  for (uint8_t p = 1; p <= patternCount; ++p) {
    Tune.patterns[p] = pc::GetMem(Tune.patternBytes);
    Tune.patternCount = p;
    pc::BlockRead(TuneFile, Tune.patterns[p], Tune.patternBytes);
  }
  TuneFilePos = headerBytes + uint32_t{patternCount} * Tune.patternBytes;
  // The samples into the card, one after another.
  for (uint8_t i = 1; i <= Tune.sampleCount; ++i) UploadSample(i);
  pc::Close(TuneFile);
  // Every voice quiet and stopped.
  for (uint8_t voice = 1; voice <= 31; ++voice) {
    GusSetPan(voice, 7);
    GusSetVolume(voice, 0);
    GusSetFrequency(voice, 12000);
    GusSetVoiceControl(voice, kVoiceStopped);
    GusSetAddresses(voice, 0, 0, 0);
  }
  // The song from its first row.
  RestartSong();
  // Four-channel tunes get their stereo spread; voices 5..8 keep pan 0.
  if (Tune.channelCount == 4) {
    Tune.panTable[1] = 7;
    Tune.panTable[2] = 5;
    Tune.panTable[3] = 9;
    Tune.panTable[4] = 7;
    for (uint8_t voice = 1; voice <= 8; ++voice)
      GusSetPan(voice, static_cast<uint8_t>(Tune.panTable[voice]));
  }
  TuneLoaded = true;
  return true;
}

void UploadSample(uint8_t i) {
  SampleRecord& s = Tune.samples[i & 31];
  // Samples this short hold no sound worth a voice; their bytes are skipped.
  if (s.length <= kShortestUploaded) {
    TuneFilePos += s.length;
    pc::Seek(TuneFile, TuneFilePos);
    return;
  }
  pc::FarPtr buffer = pc::GetMem(s.length);
  pc::BlockRead(TuneFile, buffer, s.length);
  TuneFilePos += s.length;
  // Always moves on, by a full 16 when already aligned.
  Tune.cardNext = Tune.cardNext + 16 - (Tune.cardNext % 16);
  s.begin = Tune.cardNext;
  GusPoke(buffer, s.begin, s.length);
  pc::FreeMem(buffer, s.length);
  s.loopStart = s.begin + s.loopOffset;
  s.end = s.loopMode == 8 ? s.begin + s.loopEnd : s.begin + s.length;
  Tune.cardNext += s.length;
}

void MusicShutdown() {
  SilenceVoices();
  ReleasePatterns();
  for (ChannelRecord& ch : Channels) ch = ChannelRecord{};
  for (SampleRecord& s : Tune.samples) s = SampleRecord{};
  TuneLoaded = false;
}

void InitMusicModule() {
  GusCard = GusPorts{};
  Tune = TuneRecord{};
  TuneLoaded = false;
  LastRefusal = TuneRefusal::kNone;
  TuneFile = pc::DosFile{};
  TuneFilePos = 0;
  PlayState = PlayStateRecord{};
  for (ChannelRecord& ch : Channels) ch = ChannelRecord{};
  for (int16_t& p : lastPeriod) p = 0;
  for (uint8_t& n : noteCut) n = 0;
  InitMusicTimer();
}
