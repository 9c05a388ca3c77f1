// The PVT package's file layer: channel numbers from the range the caller
// gives, opening by one-letter status, the message file "QARN.RTN" and the
// warning and error prints on the package's print channel.
#pragma once

#include <string>
#include <string_view>

namespace orv::pvt {

// Failure codes of the file layer (0 success).
enum FileError : int {
    kCloseNotInUse = 1,   // close of a channel that is not in use
    kCloseFailed = 3,     // the close itself failed
    kInquireFailed = 5,   // the existence inquiry failed
    kNoFreeChannel = 6,   // no free channel in LO..HI
    kFileExists = 7,      // status "N" but the file exists
    kFileMissing = 8,     // status "O" but the file does not exist
    kOpenFailed = 9,      // the open itself failed
    kAppendRead = 10,     // read error while preparing an append
    kAppendWrite = 11     // write error while preparing an append
};

// Opens fname on a free channel of the package range; status "O", "N", "U" or "A".
void PKGOPEN(std::string_view fname, int& channel, char status, int& ier);
// Closes and frees the channel; letter 'D' deletes the file, any other keeps it.
void PKGCLOSE(int channel, char letter, int& ier);
// Sets exists to 'O' when fname exists and 'N' when it does not.
void FILEEXIST(std::string_view fname, char& exists, int& ier);
// Opens fname on the first free channel of the range with status "O", "N" or other.
void OPENFREE(std::string_view fname, int& channel, char status, int& ier);
// Rewrites "QARN.RTN" with the status line ("0" for severity 0, else "-1") and the message;
// a file that holds them already is left as it is (the file as the package
// last left it, by its identity, size and time of last change, is not read
// again).
void RTNMSG(int severity, std::string_view message);
// Prints a warning (kind 1) or an error (kind 2) on the package's print channel.
void ERRWARN(int kind, std::string_view message);
// The same on the given channel (0: the console).
void ERRWARN(int channel, int kind, std::string_view message);

} // namespace orv::pvt
