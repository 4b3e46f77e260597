// The fixtures the seed corpora and the hub list harness start from: the
// demo station's settings and images, images of every kind for the hub
// types they are built for, and settings texts of the chain and module forms.
#pragma once

#include <string>
#include <vector>

#include "fuzz/Inputs.h"
#include "tests/support/ImageBuilder.h"

namespace fuzzseeds {

struct NamedImage {
  std::string Name;
  imagebuilder::Image Image;
  fuzzinputs::ImageInput Hub; // a hub (and settings) the image is meant for
};

// Images kept small: erased flash only as far as the last field set.
std::vector<NamedImage> Images();

// The demo station's Setting.ini: four hubs in a chain, targets in U2 and U3.
extern const char* const StationSettings;
// The same targets with two [Module_n] definitions (ModuleType on).
extern const char* const ModuleSettings;
// Further texts: edge forms of the grammar.
std::vector<std::string> SettingsTexts();

} // namespace fuzzseeds
