// glyphsheet as a user runs it: the sheet goes to the path on its command
// line, whatever characters that holds (on Windows the arguments come from
// the wide command line, not the ANSI code page).
#include "tests/support/ReadPng.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace {

namespace fs = std::filesystem;
using testsupport::pathFromUtf8, testsupport::quoted, testsupport::utf8;

TEST(Glyphsheet, WritesToAUnicodePath) {
    const fs::path folder = testsupport::ownTempPath("glyphsheet") / pathFromUtf8("caf\u00e9\u2603");
    fs::create_directories(folder);
    const std::string png = utf8(folder / pathFromUtf8("sheet\u00e9\u2603.png"));
    const fs::path err = testsupport::ownTempPath("glyphsheet.err");

    const int status = testsupport::runShell(quoted(GLYPHSHEET_PATH) + " " + quoted(png) + " 2> " + quoted(utf8(err)));
    const std::string said = testsupport::fileBytes(err);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said, "glyphsheet: wrote " + png + testsupport::kLineEnd);

    std::vector<std::string> names;  // the one file, under its own name
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.push_back(utf8(e.path().filename()));
    EXPECT_EQ(names, std::vector<std::string>{"sheet\u00e9\u2603.png"});
    const testsupport::RgbImage sheet = testsupport::readPng(png);
    EXPECT_EQ(sheet.width, 10 * 150);  // ten cells a row, ten rows for codes 32..126
    EXPECT_EQ(sheet.height, 10 * 180);
}

}  // namespace
