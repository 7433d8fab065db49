// Output files written where their paths point: links followed, FIFOs and
// devices written as streams, regular files replaced whole; paths checked
// before anything is written; failed writes reported and cut back to the
// last whole write.
#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/host/output_fixture.h"
#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;

// Reads through links and returns the bytes unchanged. A file that cannot be opened gives an empty
// string, so a comparison with real contents also proves that the file exists.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Sorted because directory iteration has no fixed order. Names are listed without following links,
// so dangling links and scratch files left behind show up too.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WholeFile, ThroughALinkTheTargetIsReplacedAndTheLinkKept) {
  struct Case {
    const char* name;
    const char* link_to;  // relative to the folder, or absolute in it ("/" prefix added)
    bool absolute;
    bool target_exists;
  };
  const Case cases[] = {
      {"relative link to a file", "sub/real.bin", false, true},
      {"absolute link to a file", "sub/real.bin", true, true},
      {"link to a file not there yet", "sub/new.bin", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::TempDir dir;
    fs::create_directory(dir.path() / "sub");
    // The same file in every case; only the text stored in the link differs. A relative link is
    // resolved from the folder that holds it, not from the working directory.
    fs::path target = dir.path() / c.link_to;
    if (c.target_exists) dir.write(c.link_to, "old contents");
    fs::path link = dir.path() / "link.bin";
    fs::create_symlink(c.absolute ? target : fs::path(c.link_to), link);

    host::WholeFile file(link.string());
    std::string error;
    // Two writes through one object: each replaces the whole contents, so the target ends as
    // "second" and not "firstsecond". In the last case the first write also has to create the
    // target.
    ASSERT_TRUE(file.write("first", 5, error)) << error;
    ASSERT_TRUE(file.write("second", 6, error)) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Slurp(target), "second");
    // The scratch file stood beside the target, and is gone.
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"link.bin", "sub"}));
    EXPECT_EQ(Listing(dir.path() / "sub"), (std::vector<std::string>{target.filename().string()}));
  }
}

TEST(WholeFile, WhatStandsWhereTheScratchFileUsedToBeIsNeitherFollowedNorWaitedOn) {
  // A name beside the target that a scratch file could be expected at: a link
  // to a file elsewhere, a FIFO (opening it would wait for a reader), a file.
  struct Case {
    const char* name;
    void (*make)(const fs::path& at, const fs::path& victim);
  };
  const Case cases[] = {
      {"link", [](const fs::path& at, const fs::path& victim) { fs::create_symlink(victim, at); }},
      {"fifo", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"file", [](const fs::path& at, const fs::path&) { std::ofstream(at) << "someone's"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::TempDir dir;
    fs::create_directory(dir.path() / "out");
    fs::path victim = dir.path() / "victim.txt";
    dir.write("victim.txt", "precious");
    fs::path target = dir.path() / "out" / "pic.png";
    for (const char* beside : {"pic.png.part", ".pic.png.part"}) c.make(dir.path() / "out" / beside, victim);
    const auto before = Listing(dir.path() / "out");

    std::string error;
    ASSERT_TRUE(host::WholeFile(target.string()).write("picture", 7, error)) << error;
    ASSERT_TRUE(host::WholeFile(target.string()).write("again", 5, error)) << error;
    EXPECT_EQ(Slurp(target), "again");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(Slurp(victim), "precious");
    auto after = Listing(dir.path() / "out");
    after.erase(std::find(after.begin(), after.end(), "pic.png"));
    EXPECT_EQ(after, before);
    // Made as open() makes a file, not owner-only.
    mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0666 & ~mask));
  }
}

TEST(OutputStream, AFileBesideItsTargetIsRenamedOverItOrRemovedOnEveryWayOut) {
  harness::TempDir dir;
  fs::path target = dir.path() / "movie.gif";
  dir.write("movie.gif", "old movie");
  struct Case {
    const char* name;
    void (*end)(host::OutputStream& out);
    const char* left;  // the target's contents afterwards
  };
  const Case cases[] = {
      {"committed", [](host::OutputStream& out) { EXPECT_TRUE(out.commit()); }, "new movie"},
      {"discarded", [](host::OutputStream& out) { out.discard(); }, "old movie"},
      {"destroyed", [](host::OutputStream&) {}, "old movie"},
      {"removed by the host's last acts",
       [](host::OutputStream& out) {
         host::RemoveTemporaryFiles();
         EXPECT_FALSE(out.commit());  // nothing left to rename
       },
       "old movie"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("movie.gif", "old movie");
    {
      host::OutputStream out;
      std::string error;
      ASSERT_TRUE(out.open_beside(target.string(), "shown.gif", error)) << error;
      ASSERT_TRUE(out.write("new movie", 9));
      EXPECT_EQ(Listing(dir.path()).size(), 2u);  // the target and the file beside it
      EXPECT_EQ(Slurp(target), "old movie");
      c.end(out);
    }
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"movie.gif"});
    EXPECT_EQ(Slurp(target), c.left);
  }
  // A run ended from outside (no terminal of ours catching the signal), or by
  // exit() with the file still open: the file goes with it, and a signal still
  // ends the run as it would have.
  for (int sig : {SIGTERM, SIGINT, SIGHUP, 0}) {
    SCOPED_TRACE(sig);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      static auto* out = new host::OutputStream;  // never destroyed
      std::string error;
      if (!out->open_beside(target.string(), "shown.gif", error) || !out->write("new", 3)) ::_exit(3);
      if (Listing(dir.path()).size() != 2) ::_exit(4);
      if (sig == 0) std::exit(0);
      ::kill(::getpid(), sig);
      ::_exit(5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (sig == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), sig);
    }
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"movie.gif"});
  }
  // A folder that takes no files: the shown name in the message.
  host::OutputStream out;
  std::string error;
  EXPECT_FALSE(out.open_beside("/nonexistent-dir/m.gif", "m.gif", error));
  EXPECT_EQ(error, "cannot write m.gif: No such file or directory");
}

TEST(WholeFile, AFifoTakesEachWriteAfterTheLastAndStaysAFifo) {
  harness::TempDir dir;
  fs::path fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string error;
  // Started before the writes, because a FIFO opened for writing needs a reader at its other end.
  outtest::FifoReader reader(fifo);
  {
    // The inner scope destroys the writer before the join, as a reader meets the end of a FIFO
    // only once its last writer has closed it.
    host::WholeFile file(fifo.string());
    ASSERT_TRUE(file.write("one,", 4, error)) << error;
    ASSERT_TRUE(file.write("two", 3, error)) << error;
  }
  // Unlike a regular file, a stream cannot be replaced, so both writes arrive one after the other.
  EXPECT_EQ(reader.join(), "one,two");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"pipe"});
}

TEST(WholeFile, ADeviceNodeIsWrittenAndStaysADevice) {
  if (::geteuid() != 0) GTEST_SKIP() << "mknod needs root";
  harness::TempDir dir;
  fs::path node = dir.path() / "null";
  // A private node in the temporary folder, so that a write that replaced the node by a regular
  // file would not damage the system's own device.
  ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);  // as /dev/null
  host::WholeFile file(node.string());
  std::string error;
  EXPECT_TRUE(file.write("gone", 4, error)) << error;
  struct stat st{};
  ASSERT_EQ(::stat(node.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"null"});
}

TEST(WholeFile, FailuresNameTheFileAndLeaveTheLastWholeOne) {
  // A full device.
  if (fs::exists("/dev/full")) {
    // On Linux every write to this device fails with "No space left on device", which tests the
    // message without filling a disk.
    host::WholeFile full("/dev/full");
    std::string error;
    EXPECT_FALSE(full.write("x", 1, error));
    EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
  }
  // A file system full part way through the second picture: the first stays.
  harness::TempDir dir;
  fs::path path = dir.path() / "pic.bin";
  host::WholeFile file(path.string());
  std::string error;
  ASSERT_TRUE(file.write("whole", 5, error)) << error;
  {
    // The second write needs 9 bytes and the limit is 3, so it fails part way. The system reports
    // a size limit as "File too large", not as a full disk.
    outtest::FileSizeLimit limit(3);
    EXPECT_FALSE(file.write("cut short", 9, error));
  }
  EXPECT_EQ(error, "cannot write " + path.string() + ": File too large");
  // The old contents survive because the new ones are put in place only when complete; the listing
  // then shows that the failed attempt left no scratch file.
  EXPECT_EQ(Slurp(path), "whole");
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"pic.bin"});
}

TEST(CheckOutputPath, RefusesWhatCannotBeWrittenAndTouchesNothing) {
  harness::TempDir dir;
  dir.write("kept.bin", "kept");
  dir.write("readonly.bin", "ro");
  fs::permissions(dir.path() / "readonly.bin", fs::perms::owner_read);
  fs::create_directory(dir.path() / "folder");
  // The link's target lies in a folder that does not exist, so following the link cannot lead to a
  // file that could be created.
  fs::create_symlink("nowhere/x.bin", dir.path() / "dangling.bin");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  // Root passes permission checks regardless of the mode bits, so the read-only file counts as
  // writable when the tests run as root.
  const bool root = ::geteuid() == 0;
  struct Case {
    std::string name;
    bool beside;
    bool ok;
    const char* reason;  // the end of the message
  };
  const Case cases[] = {
      {"new.bin", false, true, ""},
      {"new.bin", true, true, ""},
      {"kept.bin", true, true, ""},
      {"fifo", false, true, ""},  // no reader yet: fine, and no waiting for one
      {"readonly.bin", false, root, "Permission denied"},
      {"folder", false, false, "Is a directory"},
      {"no/such/dir/a.png", true, false, "No such file or directory"},
      {"kept.bin/a.png", false, false, "Not a directory"},
      {"dangling.bin", true, false, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = (dir.path() / c.name).string();
    std::string error;
    EXPECT_EQ(host::CheckOutputPath(path, c.beside, error), c.ok) << error;
    // The reason is compared only for refused paths, so the one given for the read-only file is
    // ignored under root. An accepted path must leave the message empty.
    if (!c.ok)
      EXPECT_EQ(error, "cannot write " + path + ": " + c.reason);
    else
      EXPECT_EQ(error, "");
  }
  // "new.bin" was accepted twice and is still absent here: the check may not create the file it
  // approves.
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"dangling.bin", "fifo", "folder",
                                                           "kept.bin", "readonly.bin"}));
  EXPECT_EQ(Slurp(dir.path() / "kept.bin"), "kept");
  EXPECT_TRUE(fs::is_empty(dir.path() / "folder"));
}

TEST(OutputStream, AFailedWriteIsKeptOnceAndCutBackToTheLastWholeWrite) {
  harness::TempDir dir;
  fs::path path = dir.path() / "lines.txt";
  host::OutputStream out;
  std::string error;
  ASSERT_TRUE(out.open(path.string(), error)) << error;
  // Cutting back a partial write is possible only on a seekable file, so the rest of the test
  // depends on this.
  ASSERT_TRUE(out.seekable());
  EXPECT_TRUE(out.write("line one\n", 9));
  {
    outtest::FileSizeLimit limit(12);
    EXPECT_FALSE(out.write("line two\n", 9));  // three bytes fit, then the disk is full
  }
  EXPECT_FALSE(out.write("line three\n", 11));  // nothing after a failure
  EXPECT_EQ(out.error(), "cannot write " + path.string() + ": File too large");
  // Closing reports the earlier failure again, so a caller that looks only at the result of the
  // close still learns of it.
  EXPECT_FALSE(out.close());
  // The 9 bytes of the first line remain; the 3 that fitted under the limit of 12 have been cut
  // off.
  EXPECT_EQ(Slurp(path), "line one\n");
}

TEST(OutputStream, APipeClosedEarlyIsABrokenPipeNotASignal) {
  // By default the signal would end the whole test process; ignored, it lets the write return an
  // error. The setting stays in force for the tests that run after this one.
  std::signal(SIGPIPE, SIG_IGN);  // as the programs do
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  // Gives the pipe's write end a path, since the stream is opened by name.
  fs::path link = "/proc/self/fd/" + std::to_string(fds[1]);
  host::OutputStream out;
  std::string error;
  ASSERT_TRUE(out.open(link.string(), error)) << error;
  ::close(fds[1]);
  // The stream holds a descriptor of its own, so it outlives the one closed above. With no reader
  // left, its write fails as a broken pipe.
  EXPECT_FALSE(out.seekable());
  EXPECT_FALSE(out.write("x", 1));
  EXPECT_EQ(out.error(), "cannot write " + link.string() + ": Broken pipe");
}

}  // namespace
