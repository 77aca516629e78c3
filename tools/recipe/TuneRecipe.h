// The tunes' part of the data recipe: builds "indian.mod", "fondrik.mod" and
// "diving.mod" from assets/tunes (DataSetRecipe.h builds them with the rest).
#pragma once

#include <string>

namespace recipe {

// Writes the three tunes into `outDir`; false with a one-line reason.
bool BuildTunes(const std::string& assetsDir, const std::string& outDir, std::string& error);

}  // namespace recipe
