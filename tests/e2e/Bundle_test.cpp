// HubFWCheck --bundle FOLDER: the station's files, its recording, the plan
// and the verify report in a new folder outside the station, each file in
// the manifest with a size and SHA-256 that sha256sum confirms; a folder
// inside the station (however it is spelled), or not empty, refused with
// nothing written; --no-images; what is no file on disk passed over.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/SchemaCheck.h"
#include "tests/support/Station.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpdateStations.h"

namespace fs = std::filesystem;

using nlohmann::json;
using station::RunResult;
using station::Station;
namespace fw = updatestations::firmware;

namespace {

// Every file of a folder with its bytes (folders as "<dir>", anything else
// as "<other>", never opened), the simulator's journal aside: the library's
// own record grows with each call. Unlike station::FilesOf it takes any
// folder: the bundle's, and the folder outside the station.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(dir)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(entry.path(), dir).generic_string();
    if (rel == "hubsim/journal.jsonl") continue;
    if (entry.is_symlink() || (!entry.is_regular_file() && !entry.is_directory()))
      tree[rel] = "<other>";
    else
      tree[rel] = entry.is_regular_file() ? testfiles::ReadBytes(entry.path().string()) : "<dir>";
  }
  return tree;
}

using testfiles::Sha256Sum;

// A temporary folder outside every station, removed at the end of the test.
struct Outside : station::OutsideFolder {
  Outside() : OutsideFolder("hubfw-bundle-") {}
};

json ReadJson(const std::string& path) {
  std::string text = testfiles::ReadBytes(path);
  json doc = json::parse(text, nullptr, false);
  EXPECT_FALSE(doc.is_discarded()) << path;
  EXPECT_VALID_DOCUMENT(text) << path;
  return doc;
}

json WithoutTime(json doc) {
  doc.erase("time");
  return doc;
}

// The bundle's files against its manifest: the same set of files (the
// manifest aside), each of the size and SHA-256 it gives.
void ExpectManifestTrue(const std::string& bundle, const json& manifest) {
  std::set<std::string> listed;
  for (const json& f : manifest["files"]) {
    std::string rel = f.value("path", "");
    listed.insert(rel);
    std::string host = bundle + "/";
    host += rel;
    ASSERT_TRUE(fs::is_regular_file(host)) << rel;
    EXPECT_EQ(f.value("size", uint64_t{0}), fs::file_size(host)) << rel;
    EXPECT_EQ(f.value("sha256", ""), Sha256Sum(host)) << rel;
  }
  std::set<std::string> present;
  for (const auto& [rel, bytes] : Tree(bundle))
    if (bytes != "<dir>") present.insert(rel);
  present.erase("manifest.json");
  EXPECT_EQ(present, listed);
}

using updatestations::recording::PutRecording;

// /u has run on a station of two hubs (hub 2's write failed); a recording
// beside it.
void UpdatedStation(const Station& s) {
  fw::FailingSecondHubAndWrittenFirstHub(s);
  RunResult update = s.Run({"/u"});
  ASSERT_EQ(update.exitCode, 2) << update.out;
  PutRecording(s);
}

TEST(Bundle, HoldsTheStationsFilesItsRecordingThePlanAndTheVerifyReport) {
  Station s;
  UpdatedStation(s);
  Outside out;
  auto before = Tree(s.Dir());

  RunResult r = schemacheck::RunCheck(s, {"--bundle", out.Program("b")});

  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Tree(s.Dir()), before);
  std::string b = out.Host("b");
  json manifest = ReadJson(b + "/manifest.json");
  ExpectManifestTrue(b, manifest);
  EXPECT_EQ(manifest["whole"], true);
  EXPECT_EQ(manifest["noImages"], false);
  EXPECT_EQ(manifest["schema"], 1);
  // The station's files under their own names, byte for byte; the
  // recording without the recorder's lock file.
  for (const char* rel :
       {"Setting.ini", "Binfile/A.BIN", "Binfile/B.BIN", "debug_UI.log", "UpdateFWResult.txt",
        "hubrec/journal.jsonl", "hubrec/bench.json", "hubrec/run-1/UpdateFWResult.txt"})
    EXPECT_EQ(testfiles::ReadBytes(b + "/" + rel), s.ReadFile(rel)) << rel;
  EXPECT_FALSE(fs::exists(b + "/hubrec/lock"));
  EXPECT_FALSE(fs::exists(b + "/hubsim"));
  // Every image listed, copied, with its digest.
  ASSERT_EQ(manifest["images"].size(), 2u) << manifest.dump(1);
  for (const json& image : manifest["images"]) {
    std::string rel = image.value("path", "");
    EXPECT_EQ(image["included"], true) << rel;
    EXPECT_EQ(image.value("sha256", ""), Sha256Sum(s.Path(rel))) << rel;
  }
  // The plan and the verify report: the documents --json and --verify --json print.
  RunResult plan = schemacheck::RunCheck(s, {"--json"});
  RunResult verify = schemacheck::RunCheck(s, {"--verify", "--json"});
  EXPECT_EQ(WithoutTime(ReadJson(b + "/plan.json")), WithoutTime(json::parse(plan.out)));
  EXPECT_EQ(WithoutTime(ReadJson(b + "/verify.json")), WithoutTime(json::parse(verify.out)));
  // What the program sees of the machine.
  json facts = ReadJson(b + "/station.json");
  EXPECT_EQ(facts["filterRegistered"], true) << facts.dump(1);
  EXPECT_EQ(facts["updateRunning"], false);
  EXPECT_EQ(facts["library"]["interfaceVersion"], 834);
  EXPECT_EQ(facts["library"]["present"], true);
  EXPECT_EQ(facts["updater"]["present"], true);
  EXPECT_EQ(facts["checker"]["version"], "1.3.4.2");
  // The Windows build's own version resource; the POSIX build has none.
  EXPECT_EQ(facts["updater"]["version"], station::UnderWine() ? json("1.3.4.2") : json());
  station::WindowsVersion windows{6, 2, true};
  if (station::UnderWine()) {
    ASSERT_TRUE(station::WineWindows(windows));
  }
  // And the flags the prerequisites take from it.
  EXPECT_EQ(facts["windows"], json({{"major", windows.major},
                                    {"minor", windows.minor},
                                    {"wow64", windows.wow64},
                                    {"win7OrLater", windows.major == 6 && windows.minor >= 1},
                                    {"win8OrLater", windows.major == 6 && windows.minor >= 2},
                                    {"win10", windows.major == 10}}));
  EXPECT_EQ(facts["replay"],
            json({{"recording", true},
                  {"settings", true},
                  {"images", 2},
                  {"alone", true},
                  {"text", "the bundle replays alone (scripts/replay.sh FOLDER)"}}));
  // The console counts the files the folder holds, the manifest among them.
  size_t files = 0;
  for (const auto& [rel, bytes] : Tree(b))
    files += bytes == "<dir>" ? 0u : 1u;
  EXPECT_NE(r.out.find("\nreplay: the bundle replays alone (scripts/replay.sh FOLDER)\n" +
                       std::to_string(files) + " files, 2 of 2 images copied;"),
            std::string::npos)
      << files << " files\n"
      << r.out;
}

TEST(Bundle, WithoutImagesListsEachImageWithItsDigest) {
  Station s;
  UpdatedStation(s);
  Outside out;

  RunResult r = schemacheck::RunCheck(s, {"--bundle", out.Program("b"), "--no-images"});

  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::string b = out.Host("b");
  EXPECT_FALSE(fs::exists(b + "/Binfile"));
  json manifest = ReadJson(b + "/manifest.json");
  ExpectManifestTrue(b, manifest);
  EXPECT_EQ(manifest["noImages"], true);
  std::vector<std::string> paths;
  for (const json& image : manifest["images"]) {
    std::string rel = image.value("path", "");
    paths.push_back(rel);
    EXPECT_EQ(image["included"], false) << rel;
    EXPECT_EQ(image.value("size", uint64_t{0}), fs::file_size(s.Path(rel))) << rel;
    EXPECT_EQ(image.value("sha256", ""), Sha256Sum(s.Path(rel))) << rel;
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"Binfile/A.BIN", "Binfile/B.BIN"}));
  EXPECT_TRUE(fs::is_regular_file(b + "/Setting.ini"));
}

// A bundle taken while an update holds the machine lock says so: in
// station.json, in its plan and on the console.
TEST(Bundle, TakenDuringAnUpdateSaysSo) {
  Station s;
  UpdatedStation(s);
  Outside out;
  std::string holdlock =
      station::ToolsDir() + (station::UnderWine() ? "/holdlock.exe" : "/holdlock");
  std::string checker = station::ProgramPath(
      station::ToolsDir() + (station::UnderWine() ? "/HubFWCheck.exe" : "/HubFWCheck"));

  RunResult r = s.RunCommand({holdlock, checker, "--bundle", out.Program("b")}, 60);

  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::string b = out.Host("b");
  json facts = ReadJson(b + "/station.json");
  EXPECT_EQ(facts["updateRunning"], true) << facts.dump(1);
  // POSIX tells who holds the lock; a Windows mutex tells nothing.
  EXPECT_EQ(facts["updateHolder"].is_string(), !station::UnderWine()) << facts.dump(1);
  EXPECT_EQ(ReadJson(b + "/plan.json")["updateRunning"], true);
  EXPECT_NE(r.out.find("update running: an update is running on this machine"), std::string::npos)
      << r.out;
  ExpectManifestTrue(b, ReadJson(b + "/manifest.json"));
}

// A folder that cannot take the bundle: exit 4, and nothing written in the
// station or outside it.
struct RefusedCase {
  const char* label;
  std::vector<std::string> args; // as Expand reads them
  const char* message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }

// The station's path with its letters in the other case.
std::string OtherCase(std::string path) {
  for (char& c : path)
    c = std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                    : static_cast<char>(std::toupper(c));
  return path;
}

// "@": the station's folder as the program names it; "^": the outside
// folder; "OTHERCASE": a new folder in the station, its path in the other
// case; "AGAIN": up from the station and back into it by name.
std::string Expand(const std::string& arg, const Station& s, const Outside& out) {
  std::string sep = station::UnderWine() ? "\\" : "/";
  if (arg == "OTHERCASE") return OtherCase(s.ProgramDir()) + sep + "new";
  if (arg == "AGAIN")
    return s.ProgramDir() + sep + ".." + sep + fs::path(s.Dir()).filename().string() + sep + "new";
  if (arg.compare(0, 1, "@") == 0) return s.ProgramDir() + arg.substr(1);
  if (arg.compare(0, 1, "^") == 0) return out.Program(arg.substr(1));
  return arg;
}

class BundleRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(BundleRefused, ExitsFourAndWritesNothing) {
  const RefusedCase& c = GetParam();
  Station s;
  UpdatedStation(s);
  Outside out;
  testfiles::WriteBytes(out.Host("full/one"), "x");
  testfiles::WriteBytes(out.Host("aFile"), "x");
  ASSERT_EQ(symlink(s.Dir().c_str(), out.Host("link").c_str()), 0);
  std::vector<std::string> args;
  for (const std::string& arg : c.args)
    args.push_back(Expand(arg, s, out));
  auto station = Tree(s.Dir());
  auto outside = Tree(out.Host(""));

  RunResult r = schemacheck::RunCheck(s, args);

  EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
  // With --json the error is a JSON document on standard output.
  EXPECT_NE((r.err + r.out).find(c.message), std::string::npos) << r.err << r.out;
  EXPECT_EQ(Tree(s.Dir()), station);
  EXPECT_EQ(Tree(out.Host("")), outside);
}

const char* const Inside = "lies inside the station";

INSTANTIATE_TEST_SUITE_P(
    Folders, BundleRefused,
    testing::Values(
        RefusedCase{"theStationItself", {"--bundle", "."}, Inside},
        RefusedCase{"aNewSubfolder", {"--bundle", "new"}, Inside},
        RefusedCase{"anExistingSubfolder", {"--bundle", "Binfile"}, Inside},
        RefusedCase{"upAndBackIn", {"--bundle", "Binfile\\..\\new"}, Inside},
        RefusedCase{"throughTheParent", {"--bundle", "AGAIN"}, Inside},
        RefusedCase{"trailingSeparator", {"--bundle", "@\\"}, Inside},
        RefusedCase{"otherCase", {"--bundle", "OTHERCASE"}, Inside},
        RefusedCase{"aLinkToTheStation", {"--bundle", "^link/new"}, Inside},
        RefusedCase{"notEmpty", {"--bundle", "^full"}, "is not empty"},
        RefusedCase{"aFile", {"--bundle", "^aFile"}, "is not a folder"},
        RefusedCase{"parentMissing", {"--bundle", "^none/new"}, "cannot be made"},
        RefusedCase{"noFolder", {"--bundle"}, "--bundle needs a folder"},
        RefusedCase{"withJson", {"--bundle", "^new", "--json"}, "--bundle takes only --no-images"},
        RefusedCase{"withBench",
                    {"--bundle", "^new", "--bench", "hubsim/bench.json"},
                    "--bundle takes only --no-images"},
        RefusedCase{"noImagesAlone", {"--no-images"}, "--no-images is for --bundle only"}),
    [](const auto& tc) { return std::string(tc.param.label); });

// What is no file on disk is passed over, never opened or read: a folder
// under an image name, files under names Windows opens as devices or as
// another file, named pipes among the images and in the recording (which
// Wine does not list).
struct NoFile {
  const char* rel;
  const char* reason; // a part of the manifest's reason
  bool listedUnderWine;
};

const NoFile NoFiles[] = {
    {"Binfile/COM1.BIN", "Windows opens a device by that name", true},
    {"Binfile/DIR.BIN", "a folder, not a file", true},
    {"Binfile/nul.bin", "Windows opens a device by that name", true},
    {"Binfile/PIPE.BIN", "not a file on disk", false},
    {"hubrec/run-1/fifo", "not a file on disk", false},
    // Windows drops a name's last dot: opening "trail." opens "trail".
    {"hubrec/run-1/trail.", "Windows opens another file by that name", true},
};

TEST(Bundle, PassesOverWhatIsNoFileOnDisk) {
  Station s;
  UpdatedStation(s);
  s.WriteFile("Binfile/DIR.BIN/inside", "");
  ASSERT_EQ(mkfifo(s.Path("hubrec/run-1/fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(s.Path("Binfile/PIPE.BIN").c_str(), 0644), 0);
  s.WriteFile("hubrec/run-1/trail.", "x");
  fw::PutImage(s, "COM1.BIN", fw::Kind0531());
  fw::PutImage(s, "nul.bin", fw::Kind0531());
  Outside out;

  RunResult r = schemacheck::RunCheck(s, {"--bundle", out.Program("b")}, 30);

  EXPECT_EQ(r.err.find("timed out"), std::string::npos) << r.err;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::string b = out.Host("b");
  json manifest = ReadJson(b + "/manifest.json");
  ExpectManifestTrue(b, manifest);
  std::map<std::string, std::string> passed;
  for (const json& p : manifest["passedOver"])
    passed[p.value("path", "")] = p.value("reason", "");
  std::map<std::string, std::string> expected;
  for (const NoFile& f : NoFiles) {
    EXPECT_FALSE(fs::exists(b + "/" + f.rel)) << f.rel;
    if (station::UnderWine() && !f.listedUnderWine) continue;
    expected[f.rel] = passed.count(f.rel) ? passed[f.rel] : "";
    EXPECT_NE(passed[f.rel].find(f.reason), std::string::npos) << f.rel << ": " << passed[f.rel];
    EXPECT_NE(r.out.find(std::string("passed over: ") + f.rel + ": "), std::string::npos) << r.out;
  }
  EXPECT_EQ(passed, expected);
  // The two images, copied.
  EXPECT_EQ(manifest["images"].size(), 2u) << manifest["images"].dump(1);
  EXPECT_EQ(manifest["whole"], true);
}

TEST(Bundle, AnImageTooLargeToReadLeavesItNotWhole) {
  Station s;
  UpdatedStation(s);
  // Sparse: 64 MiB and one byte, the size alone.
  s.WriteFile("Binfile/BIG.BIN", "");
  ASSERT_EQ(truncate(s.Path("Binfile/BIG.BIN").c_str(), 64L * 1024 * 1024 + 1), 0);
  Outside out;

  RunResult r = schemacheck::RunCheck(s, {"--bundle", out.Program("b")}, 60);

  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  std::string b = out.Host("b");
  json manifest = ReadJson(b + "/manifest.json");
  ExpectManifestTrue(b, manifest);
  EXPECT_EQ(manifest["whole"], false);
  ASSERT_EQ(manifest["notRead"].size(), 1u) << manifest.dump(1);
  EXPECT_EQ(manifest["notRead"][0]["path"], "Binfile/BIG.BIN");
  json big;
  for (const json& image : manifest["images"])
    if (image["path"] == "Binfile/BIG.BIN") big = image;
  EXPECT_EQ(big, json({{"path", "Binfile/BIG.BIN"},
                       {"size", nullptr},
                       {"sha256", nullptr},
                       {"included", false}}));
  EXPECT_FALSE(fs::exists(b + "/Binfile/BIG.BIN"));
  EXPECT_NE(r.out.find("not whole"), std::string::npos) << r.out;
}

} // namespace
