#pragma once

#include "pc/Runtime.h"
#include "pc/Types.h"
