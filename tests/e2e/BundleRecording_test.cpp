// HubFWCheck --bundle and the recording it copies: an entry whose name ends
// in a blank is passed over, as one ending in a dot is; folders deeper than
// a recording's are passed over; the recorder's lock is held while every
// file of the recording is copied; a recording folder that would lie in the
// bundle folder is refused before the bundle folder is made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpdateStations.h"

namespace fs = std::filesystem;

using nlohmann::json;
using station::RunResult;
using station::Station;

namespace {

// A temporary folder outside every station, removed at the end of the test.
struct Outside : station::OutsideFolder {
  Outside() : OutsideFolder("hubfw-bundlerec-") {}
};

// A two-hub station after /u, with a recording as the recorder leaves it.
void RecordedStation(const Station& s) {
  updatestations::firmware::FailingSecondHubAndWrittenFirstHub(s);
  ASSERT_EQ(s.Run({"/u"}).exitCode, 2);
  updatestations::recording::PutRecording(s);
}

json Manifest(const std::string& bundle) {
  json doc = json::parse(testfiles::ReadBytes(bundle + "/manifest.json"), nullptr, false);
  EXPECT_FALSE(doc.is_discarded()) << bundle;
  return doc;
}

std::map<std::string, std::string> PassedOver(const json& manifest) {
  std::map<std::string, std::string> passed;
  for (const json& p : manifest["passedOver"])
    passed[p.value("path", "")] = p.value("reason", "");
  return passed;
}

// Windows drops a name's last blank as it drops its last dot: opening
// "notes " opens "notes".
TEST(BundleRecording, AnEntryWhoseNameEndsInABlankIsPassedOver) {
  Station s;
  RecordedStation(s);
  s.WriteFile("hubrec/run-1/notes ", "x");
  s.WriteFile("hubrec/run-1/notes", "y");
  Outside out;
  RunResult r = s.RunCheck({"--bundle", out.Program("b")}, 60);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  json manifest = Manifest(out.Host("b"));
  std::map<std::string, std::string> passed = PassedOver(manifest);
  if (!station::UnderWine() || passed.count("hubrec/run-1/notes ")) {
    EXPECT_NE(passed["hubrec/run-1/notes "].find("Windows opens another file by that name"),
              std::string::npos)
        << manifest["passedOver"].dump(1);
  }
  EXPECT_FALSE(fs::exists(out.Host("b/hubrec/run-1/notes ")));
  EXPECT_EQ(testfiles::ReadBytes(out.Host("b/hubrec/run-1/notes")), "y");
}

// hubrec/run-N/ is as deep as a recording goes: a chain of folders far
// below it is cut where it passes the recording's depth, its files left.
TEST(BundleRecording, FoldersDeeperThanTheRecordingsArePassedOver) {
  Station s;
  RecordedStation(s);
  std::string deep = "hubrec";
  for (int k = 1; k <= 12; ++k)
    deep += "/d" + std::to_string(k);
  s.WriteFile(deep + "/deep.txt", "x");
  Outside out;
  RunResult r = s.RunCheck({"--bundle", out.Program("b")}, 60);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  json manifest = Manifest(out.Host("b"));
  EXPECT_TRUE(fs::is_regular_file(out.Host("b/hubrec/run-1/UpdateFWResult.txt")));
  EXPECT_FALSE(fs::exists(out.Host("b/" + deep + "/deep.txt")));
  int cuts = 0;
  for (const auto& [path, reason] : PassedOver(manifest)) {
    if (reason.find("deeper than the recording's folders go") == std::string::npos) continue;
    ++cuts;
    EXPECT_EQ(deep.rfind(path, 0), 0u) << path << " is not on the chain";
    EXPECT_GT(path.size(), std::string("hubrec/d1/d2").size()) << path;
  }
  EXPECT_EQ(cuts, 1) << manifest["passedOver"].dump(1);
}

// The recorder's lock (hubrec/lock) is held from the first file of the
// recording copied to the last: the copy of a large file comes last (its
// name sorts last), and the lock is looked at once the first is there.
TEST(BundleRecording, TheRecordersLockIsHeldForTheWholeCopy) {
  if (station::UnderWine())
    GTEST_SKIP() << "the recorder's lock of the Windows build is no lock a POSIX test can try";
  Station s;
  RecordedStation(s);
  s.WriteFile("hubrec/zz.bin", "z");
  fs::resize_file(s.Path("hubrec/zz.bin"), uintmax_t{48} * 1024 * 1024);
  Outside out;
  std::string first = out.Host("b/hubrec/bench.json");
  std::string lockFile = s.Path("hubrec/lock");
  std::atomic<bool> done{false};
  std::atomic<int> seen{0}; // 0 not seen, 1 held, 2 free
  std::thread watch([&] {
    while (!done && !fs::exists(first))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (done) return;
    int fd = open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    seen = free ? 2 : 1;
    close(fd);
  });
  RunResult r = s.RunCheck({"--bundle", out.Program("b")}, 120);
  done = true;
  watch.join();
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ASSERT_TRUE(fs::is_regular_file(out.Host("b/hubrec/zz.bin")));
  EXPECT_EQ(seen, 1) << "the lock was " << (seen == 2 ? "free" : "not looked at")
                     << " while the recording was copied";
}

// The recording folder named by QZRHUB_RECORD_DIR inside the bundle folder,
// neither there yet: refused, and the bundle folder not made.
TEST(BundleRecording, ARecordingFolderInsideTheBundleFolderIsRefused) {
  Station s;
  RecordedStation(s);
  Outside out;
  for (const char* recording : {"b/rec", "b"}) {
    SCOPED_TRACE(recording);
    testfiles::ScopedEnv dir("QZRHUB_RECORD_DIR", out.Program(recording));
    RunResult r = s.RunCheck({"--bundle", out.Program("b")}, 60);
    EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
    EXPECT_NE(r.err.find("lie one in the other"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out.Host("b")));
  }
  // The bundle folder inside the recording folder, which does not exist yet.
  testfiles::ScopedEnv dir("QZRHUB_RECORD_DIR", out.Program("rec"));
  RunResult r = s.RunCheck({"--bundle", out.Program("rec/b")}, 60);
  EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
  EXPECT_NE(r.err.find("lie one in the other"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out.Host("rec")));
}

} // namespace
