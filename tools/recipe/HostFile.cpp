/*
 * Reads and writes whole host files through binary streams, turning failure into false plus a
 * one-line error. The text reader and the vector writer pass through the byte versions, so limits
 * and error checks live in one place.
 */
#include "recipe/HostFile.h"

#include <algorithm>
#include <fstream>

namespace recipe {

bool ReadHostFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, size_t limit,
                  uint64_t* size) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  bytes.clear();
  // In pieces: a pipe or a device has no length to ask for first.
  constexpr size_t kPiece = 1 << 16;
  while (bytes.size() < limit && in) {
    const size_t at = bytes.size();
    const size_t want = std::min(kPiece, limit - at);
    bytes.resize(at + want);
    in.read(reinterpret_cast<char*>(bytes.data() + at), static_cast<std::streamsize>(want));
    // Trims the piece to what arrived. A short last read also sets the fail flag, which ends the
    // loop but is no error; the check below asks only for bad().
    bytes.resize(at + static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) {
    error = "cannot read " + path;
    return false;
  }
  if (size != nullptr) {
    *size = bytes.size();
    // Only a read stopped by the limit can leave more behind. If the stream cannot seek, end is -1
    // and the count of bytes read stands.
    if (bytes.size() == limit) {
      in.clear();
      in.seekg(0, std::ios::end);
      const std::streamoff end = in.tellg();
      if (end > 0) *size = static_cast<uint64_t>(end);
    }
  }
  return true;
}

bool ReadHostText(const std::string& path, std::string& text, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadHostFile(path, bytes, error)) return false;
  text.assign(bytes.begin(), bytes.end());
  return true;
}

bool WriteHostFile(const std::string& path, std::string_view bytes, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // One check after close covers a failed open, write or flush.
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

bool WriteHostFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  return WriteHostFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                       error);
}

}  // namespace recipe
