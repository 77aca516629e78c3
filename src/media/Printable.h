// Outside text as a message line may show it: a value that came from a file
// or the command line is neither echoed whole nor let loose on the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace media {

// `text` with every byte that is no printable character (control codes, DEL,
// bytes that are no well-formed UTF-8) as an escape such as "\x0a", and cut
// after `most` bytes of it with "..." and the whole length ("... (1048576
// bytes)"). Printable ASCII and well-formed UTF-8 pass as they are.
std::string Printable(std::string_view text, size_t most = 80);

// Whether `text` is text as a person writes it: well-formed UTF-8 of
// printable characters, tabs and line ends.
bool IsText(std::string_view text);

}  // namespace media
