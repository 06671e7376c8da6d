#include "EngineBackends/StartupErrors.h"

#include <cstdio>
#include <cstdlib>

namespace quarn {

void StartupErrors::install(const std::string&) {}

void StartupErrors::fatal(const std::string& message) {
    std::fputs(message.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::exit(1);
}

} // namespace quarn
