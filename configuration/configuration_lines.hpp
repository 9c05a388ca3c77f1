// The configuration line list: the statements a client sends, one per line,
// handed unchanged from the automation object to the statement parser. A
// line holding "EOF" ends the list and is not stored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv::configuration {

// How a line bears on the end of the list: it holds no "EOF", it is the
// word EOF alone (blanks around it allowed), which is how callers end the
// list, or it holds EOF inside other text (a statement, a name such as
// GEOFF, a comment), which ends the list all the same, where its author did
// not mean it.
enum class ListEnd { kNone, kAlone, kInsideText };

inline ListEnd ListEndIn(std::string_view line) {
    if (line.find("EOF") == std::string_view::npos) return ListEnd::kNone;
    const std::size_t first = line.find_first_not_of(" \t\r\n");
    const std::size_t last = line.find_last_not_of(" \t\r\n");
    return line.substr(first, last - first + 1) == "EOF" ? ListEnd::kAlone : ListEnd::kInsideText;
}

struct ConfigurationLines {
    // Capacity of the list and the longest line it takes (in bytes of UTF-8).
    static constexpr int kMaxLines = 1500;
    static constexpr std::size_t kMaxLineLength = 399;

    // Index of the last line in use; -1 when the list is empty. The parser
    // reads slots 0 to this index and never more than the slots that exist.
    int last_index = -1;
    std::vector<std::string> lines;
    // The line that ended the list with EOF inside other text, by its index
    // from 0 (-1: none); the load refuses the list at it, as it was cut
    // where its author did not mean it.
    int cut_index = -1;
    std::string cut_text;

    // Appends a line and moves the last index to it. Returns false, and
    // changes nothing, when the list is full or the line is too long.
    bool Append(std::string_view line) {
        if (last_index + 1 >= kMaxLines || line.size() > kMaxLineLength) return false;
        lines.resize(static_cast<std::size_t>(last_index + 1));
        lines.emplace_back(line);
        ++last_index;
        return true;
    }

    // Ends the list at line `index`, which holds EOF: as meant when the word
    // stands alone, else noted as a cut. Returns false when the line holds
    // no EOF.
    bool EndsAt(int index, std::string_view line) {
        const ListEnd end = ListEndIn(line);
        if (end == ListEnd::kInsideText) {
            cut_index = index;
            cut_text = line;
        }
        return end != ListEnd::kNone;
    }

    void Clear() {
        last_index = -1;
        lines.clear();
        cut_index = -1;
        cut_text.clear();
    }
};

} // namespace orv::configuration
