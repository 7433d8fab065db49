// Host file names on the command line, as the PC sees them: before the PC
// starts, every word of the DOS command tail that names an existing host file
// becomes the DOS path of that file. A file inside the current folder (drive
// C:) is named by its folders and name there, 8.3 names or their aliases
// ("ART\BLOCKT~1.ANS"); a file outside it is on a further drive whose root is
// the file's folder ("D:\X84-WF~1.ANS"), D:, E:, ... in order of first use, as
// a DOS emulator mounts a folder.
//
// A word is looked up in any case ("X84-E-KILLA.ANS" finds x84-e-killa.ans).
// A word starting with "/" is a DOS switch ("/S1", "/P", "/E.ANS") unless it
// names an existing host file and has a "/" beyond its first character
// ("/home/me/art/piece.ans"); a relative path ("../art/x.ans", "art/x.ans")
// is a path whenever it names a file. Each host word is looked up whole, so a
// name with blanks or with bytes a command tail cannot carry ("wfc screen.ans",
// "~/sp ace/wfc.ans") still becomes one DOS path. Every other word goes to the
// PC as it stands.
//
// Before the PC starts the host also knows which words it cannot play: a word
// that names no file on the PC's drives, a host folder, a file the host cannot
// read, or a word with a "/" inside that names no host file (the PC would take
// it for a switch). The program says so once it has ended.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/core/host_folder_drive.h"
#include "platform/dos_disk.h"

namespace host {

struct DosCommandLine {
  std::string tail;                 // the command tail the PC gets
  std::vector<std::string> drives;  // the host folders of D:, E:, ...
  struct Word {
    std::string host;      // as given
    std::string dos;       // as the PC gets it
    std::string file;      // the host file it names, when it names one
  };
  std::vector<Word> words;
};

// Maps the words of `tail` (blank-separated, as the PSP holds them) against
// the host folder `current` (drive C:). Returns false with one line in `error`
// when the mapped tail is longer than DOS holds, or when there are more
// outside folders than drive letters.
bool MapHostPaths(const std::string& tail, const std::string& current, DosCommandLine& out,
                  std::string& error);
// The same with words looked up from the host folder `current` and drive C:
// the host folder `drive_c`, or no host folder (an archive: every host file
// named is then on D:, E:, ...).
bool MapHostPaths(const std::string& tail, const std::string& current,
                  const std::optional<std::string>& drive_c, DosCommandLine& out,
                  std::string& error);
// The same for the host words `words`, each looked up whole (blanks and all),
// the DOS names of each folder from `listings` (the listings the PC's drives
// will share), or from listings of the call's own when null.
bool MapHostWords(const std::vector<std::string>& words, const std::string& current,
                  const std::optional<std::string>& drive_c, DosCommandLine& out,
                  std::string& error, FolderListings* listings = nullptr);

// The words of `line` the PC cannot play, each as one line to say (its word
// shown with controls escaped, and why): looked up on `disk`, the PC's drives
// as the program will see them, with host folders relative to `current`.
std::vector<std::string> UnplayableWords(const DosCommandLine& line, const std::string& current,
                                         const platform::DosDisk& disk);

// Whether `word` asks for help ("-h", "-?", "/?", "-help", in any case).
bool IsHelpWord(const std::string& word);

}  // namespace host
