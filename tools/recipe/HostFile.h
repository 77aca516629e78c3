// Files of the host for the recipe and the tool's commands: read whole or up
// to a limit, written whole. Errors are one line: "cannot open PATH",
// "cannot read PATH", "cannot write PATH".
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace recipe {

// The file at `path`, or its first `limit` bytes (the show's readers look no
// further); `size`, when given, gets the file's whole length.
bool ReadHostFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                  size_t limit = std::numeric_limits<size_t>::max(), uint64_t* size = nullptr);
bool ReadHostText(const std::string& path, std::string& text, std::string& error);

// Replaces the file at `path` with `bytes`.
bool WriteHostFile(const std::string& path, std::string_view bytes, std::string& error);
bool WriteHostFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace recipe
