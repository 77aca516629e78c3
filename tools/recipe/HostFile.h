// Files of the host for the recipe and the tool's commands: read whole (up to
// a bound) or up to a reader's limit, written whole. Errors are one line
// with the reason: "cannot open PATH: there is no such file", "cannot read
// PATH: it is a folder", "cannot write PATH: permission denied".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "media/HostReason.h"

namespace recipe {

// A file read whole is at most this long (sources are a few tens of KB, the
// show's largest file a few MB): a longer one is refused, not read.
constexpr size_t kLargestWholeFile = size_t{16} << 20;

// The file at `path` whole; or, with a `limit`, its first `limit` bytes (the
// show's readers look no further), with `size`, when given, its whole length.
bool ReadHostFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
bool ReadHostFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, size_t limit,
                  uint64_t* size = nullptr);
bool ReadHostText(const std::string& path, std::string& text, std::string& error);

// Replaces the file at `path` with `bytes`.
bool WriteHostFile(const std::string& path, std::string_view bytes, std::string& error);
bool WriteHostFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

// Why the host refused a file (an errno value), in words: "there is no
// such file", "it is a folder".
using media::HostReason;
// A path or a value as a message shows it: unprintable bytes escaped, a
// very long one cut.
std::string Shown(std::string_view text);

}  // namespace recipe
