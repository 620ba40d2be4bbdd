// The host language codes that tbxhost --lang passes to the module: which of them the
// module has texts for, and the ANSI code page those texts need to come out whole (the
// module hands its texts over in the ANSI code page).
#pragma once
#include <string>

#include "platform/win32.h"

struct HostLanguage {
  LONG code;
  const char* name;
  bool texts;          // the module carries texts in this language
  UINT codePage;       // the ANSI code page that holds its letters; 0: any (plain ASCII)
  const char* locale;  // a POSIX locale with that code page
};

// The entry of a code, or null for a code that names no language.
const HostLanguage* FindHostLanguage(LONG code);
// The codes with texts, "0 German, 1 English, ..." in code order.
std::string LanguagesWithTexts();
// The codes that name a language without texts, "2 Arabic, 3 Afrikaans, ...".
std::string LanguagesWithoutTexts();
// One warning line (without "tbxhost: ") when the module's texts in that language are
// empty or lose letters in the ANSI code page acp; empty when all is well.
std::string LanguageWarning(LONG code, UINT acp);
