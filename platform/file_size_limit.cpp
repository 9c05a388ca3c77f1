#include "platform/file_size_limit.hpp"

#include <csignal>

namespace orv::platform {

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

} // namespace orv::platform
