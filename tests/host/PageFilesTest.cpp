// The page's data set: files dropped onto the page by name, matched as DOS
// matches names and never taken as paths; sources built by the recipe with
// the show's others; what the show refuses given back with its words.
#include "web/PageFiles.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "BuiltinDataSet.h"
#include "BuiltinSources.h"
#include "host/ShowRun.h"
#include "recipe/DataSetRecipe.h"

namespace {

void LoadBuiltinSources(recipe::SourceMemory& sources) {
  for (const BuiltinSource& s : BuiltinSources()) sources.Set(std::string(s.path), std::string(s.bytes));
}

pc::MachineSettings Noon() {
  host::Options o;
  o.timeOfDay = 12 * 3600;
  return host::MachineSettingsOf(o);
}

constexpr pc::Time kLimit = 1200 * pc::kPicosPerSecond;

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> FileOf(const pc::MemoryFiles& files, const std::string& key) {
  auto it = files.Files().find(key);
  return it == files.Files().end() ? std::vector<uint8_t>() : *it->second;
}

// The built-in indian.tune with the intro's melody on the flute.
std::string FluteTune() {
  recipe::SourceMemory sources;
  LoadBuiltinSources(sources);
  std::string tune = sources.Files().at("tunes/indian.tune");
  const std::string from = "sample 1 sitar volume 52", to = "sample 1 flute volume 52";
  const size_t at = tune.find(from);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) tune.replace(at, from.size(), to);
  return tune;
}

TEST(PageFiles, ANameIsNeverAPath) {
  struct Case {
    const char* name;
    bool plain;
  } cases[] = {
      {"indian.mod", true}, {"HANDPIC.PDT", true}, {"a b.txt", true},   {"", false},
      {".", false},         {"..", false},         {"../anifi", false}, {"data/org1.txm", false},
      {"data\\org1.txm", false}, {"c:anifi", false}, {"tab\there", false},
  };
  for (const Case& c : cases) EXPECT_EQ(web::IsPlainName(c.name), c.plain) << c.name;
  EXPECT_FALSE(web::IsPlainName(std::string(256, 'a')));
  EXPECT_FALSE(web::IsPlainName(std::string("nul\0x", 5)));
  EXPECT_EQ(web::NamesMatching({"indian.mod", "data\\handpic.pdt"}, "HandPic.PDT", '\\'),
            std::vector<std::string>{"data\\handpic.pdt"});
  EXPECT_TRUE(web::NamesMatching({"data\\handpic.pdt"}, "handpic", '\\').empty());
}

// Each name as the visitor's system may spell it finds the show's file, or
// is refused in a line that names it; the data set stays as it was until
// something is taken.
TEST(PageFiles, NamesAreMatchedInAnyCaseAgainstTheDataSetAndTheSources) {
  web::PageFiles files(BuiltinDataSet(), LoadBuiltinSources);
  struct Case {
    const char* name;
    const char* error;  // "" when handed
  } cases[] = {
      {"INDIAN.MOD", ""},
      {"handpic.pdt", ""},
      {"Org1.TXM", ""},
      {"indian.tune", ""},
      {"DANCE.TXT", ""},
      {"nothing.mod", "no data file of that name: nothing.mod"},
      {"README.md", "no data file of that name: README.md"},  // a source no step reads
      {"data\\anifi", "not a file's name: data\\anifi"},
      {"../indian.mod", "not a file's name: ../indian.mod"},
  };
  const std::vector<uint8_t> before = FileOf(*files.Files(), "indian.mod");
  std::string tooLarge;
  EXPECT_FALSE(files.Hand("anifi", std::vector<uint8_t>(web::PageFiles::kLargestFile + 1), tooLarge));
  EXPECT_EQ(tooLarge, "too large for the show: anifi");
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(files.Hand(c.name, Bytes("x"), error), *c.error == '\0') << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
  EXPECT_EQ(FileOf(*files.Files(), "indian.mod"), before);
}

// A tune's source dropped in is built by the recipe, as assets build makes
// it from a folder with that source, and the show plays to its end with it.
TEST(PageFiles, ASourceIsBuiltIntoTheDataFileItMakes) {
  web::PageFiles files(BuiltinDataSet(), LoadBuiltinSources);
  std::string error;
  ASSERT_TRUE(files.Hand("Indian.Tune", Bytes(FluteTune()), error)) << error;
  const web::PageFiles::Result r = files.Take(Noon(), kLimit);
  ASSERT_TRUE(r.taken) << (r.words.empty() ? "" : r.words[0]);
  EXPECT_EQ(r.files, std::vector<std::string>{"indian.mod"});
  EXPECT_EQ(r.timeline.status, 0);
  EXPECT_FALSE(r.timeline.scenes.empty());

  recipe::SourceMemory folder;
  LoadBuiltinSources(folder);
  folder.Set("tunes/indian.tune", FluteTune());
  std::vector<recipe::DataFile> made;
  std::vector<std::string> errors;
  ASSERT_TRUE(recipe::BuildDataSet(folder, made, errors));
  for (const recipe::DataFile& f : made) {
    if (f.name == "indian.mod") {
      EXPECT_EQ(FileOf(*files.Files(), "indian.mod"), f.bytes);
      EXPECT_NE(FileOf(*BuiltinDataSet(), "indian.mod"), f.bytes);
    } else {
      std::string key = pc::LowerAscii(f.name);
      std::replace(key.begin(), key.end(), '/', '\\');
      EXPECT_EQ(FileOf(*files.Files(), key), f.bytes) << f.name << " is the show's own";
    }
  }
}

// What the show refuses, or the recipe, is given back with their words, and
// what is handed afterwards is taken as if it had not been.
TEST(PageFiles, WhatTheShowOrTheRecipeRefusesIsGivenBackWithTheirWords) {
  web::PageFiles files(BuiltinDataSet(), LoadBuiltinSources);
  const std::vector<uint8_t> builtin = FileOf(*files.Files(), "indian.mod");
  std::string error;

  ASSERT_TRUE(files.Hand("indian.mod", Bytes(std::string(2000, 'x')), error));
  web::PageFiles::Result r = files.Take(Noon(), kLimit);
  EXPECT_FALSE(r.taken);
  EXPECT_EQ(r.words, std::vector<std::string>{"Keine gültige .MOD - Datei !!!"});

  std::string broken = FluteTune();
  broken.replace(broken.find("sample 1 flute"), 14, "sample 1 flut");
  ASSERT_TRUE(files.Hand("indian.tune", Bytes(broken), error));
  r = files.Take(Noon(), kLimit);
  EXPECT_FALSE(r.taken);
  ASSERT_EQ(r.words.size(), 1u);
  EXPECT_EQ(r.words[0], "tunes/indian.tune:16: instrument 'flut' is not defined");
  EXPECT_EQ(FileOf(*files.Files(), "indian.mod"), builtin);

  // A picture cut short is read as the show's reader reads it; a sprite
  // frame cut short ends the show with a runtime error.
  ASSERT_TRUE(files.Hand("org2.txm", Bytes("short"), error));
  r = files.Take(Noon(), kLimit);
  EXPECT_FALSE(r.taken);
  ASSERT_EQ(r.words.size(), 1u);
  EXPECT_EQ(r.words[0].rfind("Runtime error 100 at ", 0), 0u) << r.words[0];

  EXPECT_TRUE(files.Take(Noon(), kLimit).taken) << "nothing is left handed";
  ASSERT_TRUE(files.Hand("indian.tune", Bytes(FluteTune()), error));
  r = files.Take(Noon(), kLimit);
  EXPECT_TRUE(r.taken);
  EXPECT_NE(FileOf(*files.Files(), "indian.mod"), builtin);
}

}  // namespace
