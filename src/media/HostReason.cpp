/*
 * Words three errno values itself and takes the rest from strerror, with the first letter lowered.
 */
#include "media/HostReason.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace media {

std::string HostReason(int hostError) {
  switch (hostError) {
    case ENOENT: return "there is no such file";
    case EISDIR: return "it is a folder";
    case 0: return "the host gives no reason";
  }
  std::string reason = std::strerror(hostError);
  // tolower is undefined for negative values other than EOF, hence the unsigned cast.
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

}  // namespace media
