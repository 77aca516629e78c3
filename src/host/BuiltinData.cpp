#include "host/Show.h"

namespace host {

// The data set compiled into the program. Empty until the show's data are made.
std::shared_ptr<pc::MemoryFiles> BuiltinData() { return std::make_shared<pc::MemoryFiles>(); }

}  // namespace host
