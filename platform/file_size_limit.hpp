// A file-size limit on the process (`ulimit -f`, `LimitFSIZE=` in a service
// unit). By default the kernel ends a process whose write would pass it
// (SIGXFSZ): the client would end without a status, the server with every
// client's call unanswered.
#pragma once

namespace orv::platform {

// Ignores SIGXFSZ, so that a write beyond the limit fails with EFBIG
// instead: the run notes the file as one it could not write (status -930,
// naming the file) and the process goes on. Both programs call it first.
void IgnoreFileSizeSignal();

} // namespace orv::platform
