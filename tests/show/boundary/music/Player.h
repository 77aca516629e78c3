// A show header that reaches past the program's view of the PC.
#pragma once

#include "pc/Machine.h"
