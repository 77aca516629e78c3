// The host's reason for a failed call, as the messages give it.
#pragma once

#include <string>

namespace media {

// `hostError` (an errno) in words, beginning in lower case: "no space left
// on device"; the common ones said plainly ("there is no such file").
std::string HostReason(int hostError);

}  // namespace media
