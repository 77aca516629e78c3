// The music player: the sound-card layer, the tune loader, the sequencer and
// the note effects.
#pragma once

#include <cstdint>
#include <string>

// The card's ports as GusDetect found them.
struct GusPorts {
  uint16_t basePort = 0;
  uint16_t statusPort = 0;
  uint16_t voicePort = 0;
  uint16_t selectPort = 0;
  uint16_t dataLowPort = 0;
  uint16_t dataHighPort = 0;
  uint16_t dramPort = 0;
};
extern GusPorts GusCard;

// 0 when a card was found (GusCard filled in), 1 when none.
uint16_t GusDetect();
void GusStart();
void SilenceVoices();

// Loads a tune into the player and the card; false when it is refused.
bool LoadTune(const std::string& fileName);
void MusicShutdown();

// One timer tick of the player.
void MusicTick();
// Back to the start of the song.
void RestartSong();

// The player's state at program start.
void InitMusicModule();
