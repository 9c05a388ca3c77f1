#include "common/error.hpp"

#include "common/text_width.hpp"

#include <algorithm>
#include <iostream>

namespace orv {

namespace {

struct FailureMessages {
    std::string text;
    bool cut = false;
};

FailureMessages& Messages() {
    static FailureMessages messages;
    return messages;
}

} // namespace

void Fail(const std::string& message, int code) {
    std::cout << message;
    NoteFailureMessage(message);
    throw FatalError(message, code);
}

void NoteFailureMessage(std::string_view printed) {
    FailureMessages& m = Messages();
    if (printed.empty() || m.text.find(printed) != std::string::npos) return;
    if (m.text.size() + printed.size() > kFailureMessagesCapacity) {
        m.text += text::cut(printed, kFailureMessagesCapacity - std::min(m.text.size(), kFailureMessagesCapacity));
        m.cut = true;
        return;
    }
    m.text += printed;
}

std::string TakeFailureMessages() {
    FailureMessages& m = Messages();
    std::string text = std::move(m.text);
    if (m.cut) text += "\n[further messages cut; the output of the process that calculated holds them]\n";
    m = FailureMessages{};
    return text;
}

} // namespace orv
