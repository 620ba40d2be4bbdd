/*
 * Answers questions about language codes from one constant table: which entry a code has, which
 * codes come with texts, and whether a code and an ANSI code page go together. The lookup and the
 * two lists read the table directly, and the warning builds on the lookup. Nothing here changes
 * after start-up, so the functions can be called in any order.
 */
#include "host/languages.h"

namespace {

// Rows stand in code order because the lists print them as they come. The codes have gaps (36, and
// 42 to 47), so a code is no index: 37 sits at index 36. A row without texts may leave its locale
// empty, since the warning reads the locale only for rows with texts.
const HostLanguage kLanguages[] = {
    {0, "German", true, 1252, "de_DE.UTF-8"},        {1, "English", true, 0, "en_US.UTF-8"},
    {2, "Arabic", false, 1256, ""},                  {3, "Afrikaans", false, 1252, ""},
    {4, "Albanian", false, 1250, ""},                {5, "Basque", false, 1252, ""},
    {6, "Bulgarian", false, 1251, ""},               {7, "Belarusian", false, 1251, ""},
    {8, "Catalan", true, 1252, "ca_ES.UTF-8"},       {9, "Chinese (Simplified)", false, 936, ""},
    {10, "Croatian", false, 1250, ""},               {11, "Czech", true, 1250, "cs_CZ.UTF-8"},
    {12, "Danish", true, 1252, "da_DK.UTF-8"},       {13, "Dutch", true, 1252, "nl_NL.UTF-8"},
    {14, "Estonian", false, 1257, ""},               {15, "Faeroese", false, 1252, ""},
    {16, "Farsi", false, 1256, ""},                  {17, "Finnish", true, 1252, "fi_FI.UTF-8"},
    {18, "French", true, 1252, "fr_FR.UTF-8"},       {19, "Greek", true, 1253, "el_GR.UTF-8"},
    {20, "Hebrew", false, 1255, ""},                 {21, "Hungarian", true, 1250, "hu_HU.UTF-8"},
    {22, "Icelandic", false, 1252, ""},              {23, "Indonesian", false, 1252, ""},
    {24, "Italian", true, 1252, "it_IT.UTF-8"},      {25, "Japanese", true, 932, "ja_JP.UTF-8"},
    {26, "Korean", false, 949, ""},                  {27, "Latvian", false, 1257, ""},
    {28, "Lithuanian", false, 1257, ""},             {29, "Norwegian", true, 1252, "nb_NO.UTF-8"},
    {30, "Polish", true, 1250, "pl_PL.UTF-8"},       {31, "Portuguese", true, 1252, "pt_PT.UTF-8"},
    {32, "Romanian", true, 1250, "ro_RO.UTF-8"},     {33, "Russian", true, 1251, "ru_RU.UTF-8"},
    {34, "Slovak", false, 1250, ""},                 {35, "Slovenian", false, 1250, ""},
    {37, "Spanish", true, 1252, "es_ES.UTF-8"},      {38, "Swedish", true, 1252, "sv_SE.UTF-8"},
    {39, "Thai", false, 874, ""},                    {40, "Turkish", true, 1254, "tr_TR.UTF-8"},
    {41, "Ukrainian", false, 1251, ""},              {48, "Chinese (Traditional)", false, 950, ""},
};

std::string Listed(bool texts) {
  std::string list;
  for (const HostLanguage& language : kLanguages) {
    if (language.texts != texts) continue;
    if (!list.empty()) list += ", ";
    list += std::to_string(language.code) + " " + language.name;
  }
  return list;
}

}  // namespace

// Searches by code because of the gaps. The pointer leads into the constant table, so it stays
// valid and the caller must not free it.
const HostLanguage* FindHostLanguage(LONG code) {
  for (const HostLanguage& language : kLanguages)
    if (language.code == code) return &language;
  return nullptr;
}

std::string LanguagesWithTexts() { return Listed(true); }
std::string LanguagesWithoutTexts() { return Listed(false); }

// The order of the checks matters: the null test guards the later reads of language, and the texts
// test comes before the code page, which is of no interest when there are no texts to show.
std::string LanguageWarning(LONG code, UINT acp) {
  if (code == -1) return std::string();
  const std::string option = "--lang " + std::to_string(code);
  const HostLanguage* language = FindHostLanguage(code);
  if (!language)
    return "warning: " + option + " names no language; the module's texts are empty (see tbxhost --help for the codes)";
  if (!language->texts)
    return "warning: the module has no " + std::string(language->name) + " texts (" + option +
           "); its texts are empty (see tbxhost --help for the codes with texts)";
  // UTF-8 holds the letters of every language, so it passes for any row. Polish (1250) passes with
  // acp 1250 or UTF-8 and gets the warning below with acp 1252.
  if (language->codePage == 0 || language->codePage == acp || acp == CP_UTF8) return std::string();
  const std::string page = std::to_string(language->codePage);
  return "warning: the " + std::string(language->name) + " texts need code page " + page +
         " but the ANSI code page is " + std::to_string(acp) + ", so letters outside it show as '?'; run with LC_ALL=" +
         language->locale + " (or, on Linux, WIN32SHIM_ACP=" + page + ")";
}
