// Text output to the console: into the text screen at the BIOS cursor, in the
// current text attribute, and mirrored line by line to the machine's outputs.
#pragma once

#include <string>
#include <string_view>

namespace pc {

class Machine;

// Writes `text` (code page 437) at the cursor; `lineEnd` ends the line. In a
// graphics mode nothing is drawn; the mirror still receives the line.
void ConsoleWrite(Machine& m, std::string_view text, bool lineEnd);
// Clears the text screen in the current attribute and homes the cursor.
void ConsoleClear(Machine& m);

}  // namespace pc
