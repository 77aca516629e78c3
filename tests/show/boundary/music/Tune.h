// A show header that keeps to the rule.
#pragma once

#include <vector>

#include "music/Player.h"
#include "pc/Program.h"
#include "pc/Types.h"
