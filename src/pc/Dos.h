// DOS services of the machine.
#pragma once

#include <string>
#include <vector>

namespace pc {

class Machine;

// Puts the vectors of interrupts 21h and 2Fh and DOS's divide-error handler in place.
void InstallDosServices(Machine& m);
// Splits a DOS path ("data\handpic.PDT", "C:\x\..\y") into components. "." is
// dropped, ".." goes up one level; going above the root is error 3 (path not
// found) and an empty name error 2.
uint16_t SplitDosPath(const std::string& name, std::vector<std::string>& out);

}  // namespace pc
