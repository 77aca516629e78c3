// The screens that end the start-up when something the show needs is
// missing. Each one writes its message in yellow on red, the common footer,
// and ends the program with exit status 1.
#pragma once

[[noreturn]] void NoGusScreen();
[[noreturn]] void NoTuneScreen();
[[noreturn]] void NoXmsScreen();
[[noreturn]] void LowXmsScreen();
// The driver refused the 260 KB block although enough memory was free.
[[noreturn]] void NoXmsBlockScreen();
[[noreturn]] void FailureFooter();
