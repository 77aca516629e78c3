// Placeholders for the player until it is built: a card is always found, every
// tune loads, and the tick does nothing.
#include "music/Music.h"

GusPorts GusCard;

uint16_t GusDetect() { return 0; }
void GusStart() {}
void SilenceVoices() {}
bool LoadTune(const std::string&) { return true; }
void MusicShutdown() {}
void MusicTick() {}
void RestartSong() {}
void InitMusicModule() { GusCard = GusPorts{}; }
