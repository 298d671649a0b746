// Progress files: a saved game as plain text, one decimal number per line, CR LF line ends.
//
//   interval (ms, unsigned) / Score / Level / WormLength n / FoodX / FoodY / Direction /
//   then X and Y of Worm[1..n], head first.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "GameState.h"

namespace quorrel::progress {

// Input/output error codes and their messages, as the player sees them in the error box.
inline constexpr int FileNotFound = 2;
inline constexpr int InvalidFilename = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;
inline constexpr int ReadBeyondEnd = 100;  // the file ends before its values do
inline constexpr int DiskFull = 101;
inline constexpr int InvalidNumericInput = 106;

class InOutError : public std::runtime_error {
public:
    InOutError(int code, const std::string& message) : std::runtime_error(message), Code(code) {}
    explicit InOutError(int code) : InOutError(code, MessageFor(code)) {}
    static std::string MessageFor(int code);  // "File not found", ..., "I/O error 42"
    int Code;
};

// The error for a failed system call's errno. `missingFolder` turns a missing file into an
// invalid name, as when the folder part of the path does not exist.
InOutError ErrorFromErrno(int err, bool missingFolder = false);

// What a file holds. Worm entries past WormLength are not in the file.
struct SavedGame {
    int32_t Interval = 0;  // already raised to 0 if the file held a negative value
    GameState State;
};

std::string FormatProgress(const GameState& state, int32_t interval);

// Reads a whole progress file from memory. Throws InOutError(InvalidNumericInput) for a token
// that is not a decimal signed 32-bit integer, a worm longer than the table holds, or values
// that have not all appeared within MaxValueSearch bytes. Bytes after the last value are
// never looked at.
SavedGame ParseProgress(std::string_view bytes);

// Everything a loaded file changes, applied at once: entries past the loaded length keep
// what `state` held.
void Apply(const SavedGame& saved, GameState& state, int32_t& interval);

// The system calls behind saving, replaceable so that tests can make any step fail.
struct SaveCalls {
    int (*OpenAt)(int dir, const char* name, int flags, unsigned mode);  // openat
    long (*Read)(int fd, void* data, size_t size, long offset);          // pread
    long (*Write)(int fd, const void* data, size_t size, long offset);   // pwrite
    int (*Truncate)(int fd, long size);                                  // ftruncate
    int (*Sync)(int fd);                                                 // fsync
    int (*RenameAt)(int dir, const char* from, const char* to);          // renameat, one folder
};
const SaveCalls& SystemSaveCalls();

// Temporary files of a save are named ".quorrel-" + 8 letters or digits + ".tmp", in the
// target's folder, and are locked by the save writing them. One of ours that no save holds is
// left over from a crash and removed by the next save to that folder, once it is a moment old;
// one older than StaleTempSeconds goes whatever its lock says.
inline constexpr int StaleTempSeconds = 10 * 60;
bool IsOurTempName(std::string_view name);

// Writes the game to `path`. Symlinks are followed, on the way to the file as at the file
// itself (created if a dangling link names it); the links stay. Someone else's link in a shared
// sticky folder (/tmp) is never followed. Anything but a regular file is refused before it is
// opened. A file we own alone, without extended attributes or an ACL, in a folder we can write,
// is replaced by a fully written and synced copy. Any other file (more names, another owner or
// group, attributes, a read-only folder, a file mounted over its name), and our own file when
// the disk has no room for a copy, is rewritten in place so that its names, owner, group,
// attributes and ACL stay; it reads as the old game or the new one at every instant, since the
// reader never looks past the last value. A failed save leaves the old file (stderr names the
// file in the one case where putting the old text back fails too). An in-place save holds an
// advisory lock on the file, waiting at most 3 s for it. Throws InOutError.
void Save(const std::string& path, const GameState& state, int32_t interval,
          const SaveCalls& calls = SystemSaveCalls());

// Bytes the reader goes through looking for the values of a file. A real file holds a few
// kilobytes; past this the file is refused rather than read on for minutes.
inline constexpr size_t MaxValueSearch = 4u << 20;

// Reads the file at `path`, links followed as Save follows them; only regular files are
// read. Opens it read-only and changes nothing on disk. Holds a shared lock on the file while
// it reads, so it never sees an in-place save half written. Throws InOutError.
SavedGame Load(const std::string& path);

}  // namespace quorrel::progress
