/*
 * Checks reading, writing and removing INI settings through the Windows-style profile calls, using
 * a real file in the temporary folder. The fixture gives each test its own path and starts it
 * without a file there. Most tests then put raw text in place, make the calls and compare either
 * the returned values or the exact bytes left on disk. Failed writes are also checked for the
 * error they leave in GetLastError.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/profile.h"
#include "platform/sys.h"

namespace {

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (std::filesystem::temp_directory_path() /
            ("lumo_profile_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini"))
               .string();
    // Clears what an interrupted run may have left; the tests of a missing file and of creating
    // one rely on this. Removing a path that does not exist is no error.
    std::filesystem::remove(path);
  }
  void TearDown() override { std::filesystem::remove(path); }

  // Binary mode keeps \r\n as given. The temporary stream closes at the end of the statement, so
  // the text is in the file before the next call.
  void WriteFile(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::string ReadFile() {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The size passed on must not exceed the 256 bytes of out. A null def is allowed and reads as an
  // empty string.
  std::string Get(const char* section, const char* key, const char* def = "dflt", DWORD size = 256) {
    char out[256];
    GetPrivateProfileString(section, key, def, out, size, path.c_str());
    return out;
  }

  std::string path;
};

}  // namespace

TEST_F(ProfileTest, ReadsWithWindowsSemantics) {
  WriteFile(
      "; comment\r\n[LanguageSet]\r\nLanguage = 2052 \r\n[PathSet]\r\nPicture=\"/home/u/pics\"\r\n"
      "Video=/v\r\n[Other]\r\nVideo=other\r\n");
  struct Case {
    const char* section;
    const char* key;
    std::string expected;
  } cases[] = {
      {"LanguageSet", "Language", "2052"},  // blanks trimmed
      {"languageset", "LANGUAGE", "2052"},  // case-insensitive
      {"PathSet", "Picture", "/home/u/pics"},  // quotes dropped
      {"PathSet", "Video", "/v"},              // first section's value, not a later one's
      {"PathSet", "Missing", "dflt"},
      {"Missing", "Video", "dflt"},
  };
  for (const Case& c : cases) EXPECT_EQ(Get(c.section, c.key), c.expected) << c.section << "/" << c.key;
}

TEST_F(ProfileTest, ValuesAreCutAtTheBufferSize) {
  WriteFile("[s]\nk=abcdefgh\n");
  char out[4] = {'x', 'x', 'x', 'x'};
  // Three characters and the terminator fill the four bytes; the returned count leaves the
  // terminator out.
  EXPECT_EQ(GetPrivateProfileString("s", "k", "", out, sizeof out, path.c_str()), 3u);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(GetPrivateProfileString("s", "k", "", out, 0, path.c_str()), 0u);
}

TEST_F(ProfileTest, LumosOwnReadingTakesTheWholeValue) {
  const std::string longValue(70000, 'v');  // longer than any buffer a caller had
  WriteFile("[s]\nk=" + longValue + "\nshort= x \n");
  EXPECT_EQ(GetPrivateProfileText("s", "k", "", path.c_str()), longValue);
  EXPECT_EQ(GetPrivateProfileText("S", "SHORT", "", path.c_str()), "x");
  EXPECT_EQ(GetPrivateProfileText("s", "missing", "fallback", path.c_str()), "fallback");
  EXPECT_EQ(GetPrivateProfileText("s", "missing", nullptr, path.c_str()), "");
}

TEST_F(ProfileTest, MissingFileGivesDefaults) {
  EXPECT_EQ(Get("s", "k", "fallback"), "fallback");
  EXPECT_EQ(Get("s", "k", nullptr), "");
  EXPECT_EQ(GetPrivateProfileInt("s", "k", 33, path.c_str()), 33u);
}

// The default of 7 is only for a missing key: text without a leading number gives 0. The result is
// unsigned, so -3 needs the cast to be seen again, and a number too large for 32 bits stops at
// 0xFFFFFFFF.
TEST_F(ProfileTest, IntegersTakeTheLeadingNumber) {
  WriteFile("[s]\na=1\nb=5x\nc=abc\nd=-3\ne=99999999999\n");
  EXPECT_EQ(GetPrivateProfileInt("s", "a", 7, path.c_str()), 1u);
  EXPECT_EQ(GetPrivateProfileInt("s", "b", 7, path.c_str()), 5u);
  EXPECT_EQ(GetPrivateProfileInt("s", "c", 7, path.c_str()), 0u);
  EXPECT_EQ(static_cast<int>(GetPrivateProfileInt("s", "d", 7, path.c_str())), -3);
  EXPECT_EQ(GetPrivateProfileInt("s", "e", 7, path.c_str()), 0xFFFFFFFFu);
  EXPECT_EQ(GetPrivateProfileInt("s", "zz", 7, path.c_str()), 7u);
}

TEST_F(ProfileTest, WriteCreatesTheFile) {
  EXPECT_TRUE(WritePrivateProfileString("PathSet", "Picture", "/p", path.c_str()));
  EXPECT_EQ(Get("pathset", "picture"), "/p");
  EXPECT_EQ(ReadFile(), "[PathSet]\nPicture=/p\n");
}

// Names match without regard to case: the section header keeps its spelling, while the replaced
// line takes the caller's, so x=1 becomes X=10. A new key goes after the section's last entry,
// before the blank line, and a new section goes to the end. Rewriting turns every \r\n into \n.
TEST_F(ProfileTest, WriteKeepsOtherLinesAndReplacesInPlace) {
  WriteFile("; keep me\r\n[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n");
  EXPECT_TRUE(WritePrivateProfileString("a", "X", "10", path.c_str()));
  EXPECT_TRUE(WritePrivateProfileString("A", "new", "n", path.c_str()));
  EXPECT_TRUE(WritePrivateProfileString("C", "w", "4", path.c_str()));
  EXPECT_EQ(ReadFile(), "; keep me\n[A]\nX=10\ny=2\nnew=n\n\n[B]\nz=3\n\n[C]\nw=4\n");
}

TEST_F(ProfileTest, NullValueRemovesKeyAndNullKeyRemovesSection) {
  WriteFile("[A]\nx=1\ny=2\n[B]\nz=3\n");
  EXPECT_TRUE(WritePrivateProfileString("A", "x", nullptr, path.c_str()));
  EXPECT_EQ(Get("A", "x"), "dflt");
  EXPECT_EQ(Get("A", "y"), "2");
  EXPECT_TRUE(WritePrivateProfileString("B", nullptr, nullptr, path.c_str()));
  EXPECT_EQ(Get("B", "z"), "dflt");
  EXPECT_EQ(ReadFile(), "[A]\ny=2\n");
}

TEST_F(ProfileTest, AFullDiskLeavesTheOldFileWhole) {
  WriteFile("[A]\nx=1\n");
  // A file-size limit stands in for a full disk: every write beyond it fails.
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG instead.
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  // Copying keeps the hard limit, so the soft one can be raised again afterwards.
  rlimit small = before;
  small.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const BOOL written = WritePrivateProfileString("A", "x", "a value longer than the limit", path.c_str());
  // Fetched at once, before the calls that restore the limit can disturb it.
  const DWORD error = GetLastError();
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, static_cast<DWORD>(EFBIG));
  EXPECT_EQ(ReadFile(), "[A]\nx=1\n");
  // No temporary file is left beside it.
  const std::filesystem::path file(path);
  // A match at position 0 means the name starts with the profile's own name and a dot. The profile
  // itself has no such dot after its name and passes.
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
    EXPECT_NE(entry.path().filename().string().rfind(file.filename().string() + ".", 0), 0u) << entry.path();
}

TEST_F(ProfileTest, UnwritablePathFails) {
  EXPECT_FALSE(WritePrivateProfileString("A", "x", "1", "/nonexistent-folder/x.ini"));
  EXPECT_NE(GetLastError(), 0u);
}
