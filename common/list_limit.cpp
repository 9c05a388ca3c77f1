#include "common/list_limit.hpp"

#include "common/error.hpp"
#include "common/text_width.hpp"

#include <cstdio>
#include <string>

namespace orv {

void CheckListLimit(int count, int limit, std::string_view message) {
    // count > limit - 1, written so that it cannot overflow.
    if (count < limit) return;
    const std::string printed = "\n\n " + text::pad(message, 20) + " \n\n";
    std::fputs(printed.c_str(), stdout);
    std::fflush(stdout);
    NoteFailureMessage(printed);
    throw FatalError(std::string(message), -1);
}

} // namespace orv
