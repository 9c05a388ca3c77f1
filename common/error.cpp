#include "common/error.hpp"

#include <iostream>

namespace orv {

void Fail(const std::string& message, int code) {
    std::cout << message;
    throw FatalError(message, code);
}

} // namespace orv
