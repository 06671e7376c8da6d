#include "Tools/Tools.h"

namespace tools {
int bonus() { return 5; }
} // namespace tools
