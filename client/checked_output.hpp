// The command-line client's standard output, every write of it checked.
//
// A printout cut short by a file-size limit (`ulimit -f`), a full device or
// an output that went away must not pass for a whole one: a script that
// checks the exit status would take the cut tables for the run's answer.
// The C and C++ streams report such a failure only in a flag, and lose why;
// and in process the calculation prints its own lines to the same output.
// So everything written to descriptor 1, by whatever means, passes through
// a pipe to a thread that writes it on to the real output and keeps the
// first failure with its reason; the real output's close is checked as well.
// A real output that does not block (a pipe its reader made so) is waited on
// when full, as a blocking one would wait, so a slow reader gets the whole
// output.
#pragma once

#include <cstddef>
#include <string>
#include <thread>

namespace orv::client {

class CheckedStandardOutput {
public:
    // Puts the pipe in place of descriptor 1. SIGXFSZ is ignored first, so
    // that a write past a file-size limit fails instead of ending the
    // program. Where no pipe can be made, the output stays as it is and only
    // the end is checked.
    CheckedStandardOutput();
    ~CheckedStandardOutput();
    CheckedStandardOutput(const CheckedStandardOutput&) = delete;
    CheckedStandardOutput& operator=(const CheckedStandardOutput&) = delete;

    // Flushes the C and C++ streams, writes out what the pipe still holds,
    // closes the real output and puts /dev/null on descriptor 1. Returns
    // what failed, naming the output and the reason ("the output could not
    // be written to /tmp/out.txt (standard output): File too large; 5120 of
    // 8088 bytes were written"), or an empty text when everything was
    // written and closed. Later calls return the same.
    std::string Finish();

private:
    void Copy();

    std::string name_;          // what descriptor 1 was when the program started
    int real_ = -1;             // the real output, while the pipe stands in for it
    int reader_ = -1;           // the pipe's reading end
    std::thread copier_;
    std::size_t given_ = 0;     // bytes written to descriptor 1
    std::size_t written_ = 0;   // bytes the real output took
    int failure_ = 0;           // errno of the first failed write
    bool finished_ = false;
    std::string outcome_;
};

} // namespace orv::client
