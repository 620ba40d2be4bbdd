// Localized texts through ITbXFunction: English and German exactly, every stored language
// complete and as stored, language 0 and unstored languages, and language code -1 taken
// from the settings key (this program runs in an English locale).
#include <gtest/gtest.h>

#include "tests/functions/texts_host.h"

namespace {

using namespace tbxtest;

const LONG kGerman = 0, kEnglish = 1;

// The 14 texts in kTextIds order, as GetSyntax and the other slots report them.
const char* const kEnglishTexts[] = {
    "Bitmap Functions",
    "BMP.Rotate({Drawing},{Number})\t{Drawing}\tRotates the drawing by the given angle (clockwise).",
    "BMP.MapToGray({Drawing})\t{Drawing}\tTransforms the bitmap to grayscale.",
    "BMP.Mask({Drawing},{String}[,{Number}])\t{Drawing}\tMasks the bitmap by the mask type given in the second "
    "parameter (and maybe the third).",
    "BMP.Emboss({Drawing},{Number})\t{Drawing}\tConverts the picture to an embossed picture. This function only works "
    "using TrueColor pictures.",
    "BMP.Smoothe({Drawing},{String})\t{Drawing}\tSmoothes the picture using a blur filter.",
    "The bitmap that should be converted to a grayscale bitmap",
    "The bitmap that should be masked",
    "The mask type",
    "opt.: this value depends on the mask type",
    "The bitmap that should be rotated",
    "The rotation angle in degrees",
    "The angle of the light (in steps of 45 degrees, 0 degrees means from above, incrementing clockwise)",
    "The type of smoothing",
};

const char* const kGermanTexts[] = {
    "Bitmap-Funktionen",
    "BMP.Rotate({Zeichnung},{Zahl})\t{Zeichnung}\tDreht die Zeichnung um den angegebenen Winkel in Grad (im "
    "Uhrzeigersinn).",
    "BMP.MapToGray({Zeichnung})\t{Zeichnung}\tWandelt das Bild in Graustufen um.",
    "BMP.Mask({Zeichnung},{String}[,{Zahl}])\t{Zeichnung}\tMaskiert die Zeichnung in der Art, die durch den zweiten "
    "Parameter (evtl. mit Hilfe des dritten) beschrieben wird.",
    "BMP.Emboss({Zeichnung},{Zahl})\t{Zeichnung}\tKonvertiert das Bild über einen Emboss-Filter mit dem entsprechenden "
    "Winkel. Diese Funktion benötigt TrueColor-Bilder.",
    "BMP.Smoothe({Zeichnung},{String})\t{Zeichnung}\tGlättet das Bild (über einen Filter).",
    "Die in Grauwerte umzuwandelnde Bitmap",
    "Die zu maskierende Bitmap",
    "Die Maskenart",
    "opt.: Dieser Wert hängt von der Maskendefinition ab",
    "Die zu drehende Bitmap",
    "Der Drehwinkel in Grad",
    "Der Lichteinfallswinkel (in 45°-Schritten, 0° entspricht Einfall von oben, Rotation im Uhrzeigersinn)",
    "Der Glättungstyp",
};

// Host language codes of the stored languages and the identifier each requests.
struct StoredLanguage {
  LONG code;
  WORD language;
};
const StoredLanguage kStored[] = {
    {0, 0x0007},  {1, 0x0009},  {8, 0x0003},  {11, 0x0005}, {12, 0x0006}, {13, 0x0013}, {17, 0x000B},
    {18, 0x000C}, {19, 0x0008}, {21, 0x000E}, {24, 0x0010}, {25, 0x0011}, {29, 0x0014}, {30, 0x0015},
    {32, 0x0018}, {33, 0x0019}, {37, 0x000A}, {38, 0x001D}, {40, 0x001F},
};
const WORD kPortugueseStored = 0x0816;
const WORD kPortugueseRequested = 0x0016;

void ExpectTexts(const std::vector<Wide>& got, const char* const* expected) {
  ASSERT_EQ(got.size(), 14u);
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(Utf8Of(got[i]), expected[i]) << "text " << kTextIds[i];
}

TEST_F(TextsTest, EnglishExactly) { ExpectTexts(HostTexts(kEnglish), kEnglishTexts); }

// A new function object speaks German.
TEST_F(TextsTest, GermanExactlyAndByDefault) {
  ExpectTexts(HostTexts(kGerman), kGermanTexts);
  Ref<ITbXFunction> function = Function(2);
  ASSERT_NE(function.get(), nullptr);
  Slot syntax;
  ASSERT_EQ(function->GetSyntax(&syntax), S_OK);
  EXPECT_EQ(syntax.Text(), kGermanTexts[3]);
}

// Every stored language carries all 14 texts with well-formed syntax lines, and the host
// gets each of them as stored (after the trip through the ANSI code page).
TEST_F(TextsTest, EveryStoredLanguageIsCompleteAndReachesTheHost) {
  std::vector<WORD> languages;
  for (const StoredLanguage& s : kStored) languages.push_back(s.language);
  languages.push_back(kPortugueseStored);
  for (WORD language : languages) {
    SCOPED_TRACE(testing::Message() << "language 0x" << std::hex << language);
    for (LONG id : kTextIds) {
      bool found = false;
      Wide text = RawText(module, language, id, &found);
      ASSERT_TRUE(found);
      EXPECT_FALSE(text.empty()) << "text " << id;
      if (id < 100 || id > 104) continue;
      std::string line = Utf8Of(text);
      EXPECT_EQ(line.substr(0, line.find('=')), kFunctionNames[id - 100]) << line;
      size_t bar = line.find('|');
      ASSERT_NE(bar, std::string::npos) << line;
      EXPECT_EQ(line.find('|', line.find('|', bar + 1) + 1), std::string::npos) << "more than two '|': " << line;
      EXPECT_NE(line.find('|', bar + 1), std::string::npos) << line;
      EXPECT_EQ(line[bar + 1], '{') << "result type in braces: " << line;
      EXPECT_EQ(line[bar - 1], ')') << line;
    }
    for (LONG id : {96L, 105L, 111L, 140L, 159L}) EXPECT_TRUE(RawText(module, language, id).empty()) << id;
  }
  for (const StoredLanguage& s : kStored) {
    SCOPED_TRACE(testing::Message() << "code " << s.code);
    std::vector<Wide> host = HostTexts(s.code);
    std::vector<Wide> stored = StoredTexts(s.language);
    for (size_t i = 0; i < host.size(); ++i) {
      EXPECT_FALSE(host[i].empty()) << "text " << kTextIds[i];
      EXPECT_EQ(Utf8Of(host[i]), Utf8Of(stored[i])) << "text " << kTextIds[i];
    }
  }
}

// Codes without an identifier request language 0; Portuguese requests 0x0016 although the
// texts are stored as 0x0816. The platform's resource lookup decides what answers; the
// module shows exactly that.
TEST_F(TextsTest, OtherCodesShowWhatThePlatformFindsForTheirIdentifier) {
  struct Case {
    LONG code;
    WORD language;
  } cases[] = {{36, 0}, {42, 0}, {47, 0}, {49, 0}, {100, 0}, {-2, 0}, {31, kPortugueseRequested}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code);
    std::vector<Wide> host = HostTexts(c.code);
    std::vector<Wide> stored = StoredTexts(c.language);
    for (size_t i = 0; i < host.size(); ++i) EXPECT_EQ(Utf8Of(host[i]), Utf8Of(stored[i])) << kTextIds[i];
  }
}

// Languages without stored texts: every text is empty, the slots still succeed, and a
// parameter whose only content was its help text has no information left.
TEST_F(TextsTest, UnstoredLanguagesGiveEmptyTexts) {
  for (LONG code : {2, 3, 9, 26, 41, 48}) {
    SCOPED_TRACE(testing::Message() << "code " << code);
    for (const Wide& text : HostTexts(code)) EXPECT_TRUE(text.empty()) << Utf8Of(text);
    Ref<ITbXFunction> rotate = Function(0, code);
    Slot help("old"), values("old");
    EXPECT_EQ(rotate->GetParameterInfo(0, &help, &values), E_NOTIMPL);
    Ref<ITbXFunction> mask = Function(2, code);
    EXPECT_EQ(mask->GetParameterInfo(1, &help, &values), S_OK) << "the value list remains";
    EXPECT_EQ(help.Text(), "");
    EXPECT_EQ(values.Text().substr(0, 9), "\"Circle\"\t");
  }
}

// Code -1 reads the value "Language" of the settings key at every text call (4 bytes at
// most, type not examined); without a readable value the user locale decides.
TEST_F(TextsTest, CodeMinusOneFollowsTheSettings) {
  RemoveLanguageSetting();
  const DWORD english = 1, german = 0, noEntry = 36;
  const BYTE oneByte[1] = {0x01};
  const ULONGLONG tooLong = 0;  // 8 bytes: unreadable with a 4-byte buffer
  struct Case {
    const char* what;
    DWORD type;
    const void* data;
    DWORD size;
    LONG sameAs;  // the code whose texts are expected
  } cases[] = {
      {"dword 1", REG_DWORD, &english, 4, kEnglish},
      {"dword 0", REG_DWORD, &german, 4, kGerman},
      {"dword 36", REG_DWORD, &noEntry, 4, 36},
      {"one byte", REG_BINARY, oneByte, 1, kEnglish},
      {"eight bytes", REG_BINARY, &tooLong, 8, kEnglish},  // falls back to the English user locale
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(SetLanguageSetting(c.type, c.data, c.size));
    std::vector<Wide> fromSettings = HostTexts(tbx::LanguageFromSettings);
    std::vector<Wide> expected = HostTexts(c.sameAs);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(Utf8Of(fromSettings[i]), Utf8Of(expected[i]));
  }

  // An existing function object follows a change of the setting.
  Ref<ITbXFunction> function = Function(0, tbx::LanguageFromSettings);
  ASSERT_TRUE(SetLanguageSetting(REG_DWORD, &german, 4));
  Slot before, after;
  function->GetGroupDescription(nullptr, &before);
  ASSERT_TRUE(SetLanguageSetting(REG_DWORD, &english, 4));
  function->GetGroupDescription(nullptr, &after);
  EXPECT_EQ(before.Text(), "Bitmap-Funktionen");
  EXPECT_EQ(after.Text(), "Bitmap Functions");

  RemoveLanguageSetting();
  Slot locale;
  function->GetGroupDescription(nullptr, &locale);
  EXPECT_EQ(locale.Text(), "Bitmap Functions") << "no settings key: the English user locale";
}

}  // namespace
