// Localized texts: the host's language code, the platform language it stands for, and
// the texts of the module's string tables in that language; and the other setting read
// beside the language.
#pragma once
#include "platform/win32.h"
#include "support/string.h"

// Text ids of the string tables.
enum TextId {
  TextGroupDescription = 99,
  TextSyntaxFirst = 100,  // syntax lines of the functions, up to the first empty id
  TextMapToGrayPicture = 110,
  TextMaskPicture = 120,
  TextMaskShape = 121,
  TextMaskShapeValue = 122,
  TextRotatePicture = 130,
  TextRotateAngle = 131,
  TextEmbossLightAngle = 141,
  TextSmootheFilter = 151,
};

// The language identifier requested for a language code (0 German, 1 English, ... 48);
// 0 for codes without one. Code -1 is first replaced by the code from the settings.
WORD LanguageIdOfCode(LONG code);
// The language code of a user locale's language identifier; 1 (English) for languages
// without a code.
LONG LanguageCodeOfLocale(LANGID language);
// The code stored in the user's settings, else the one of the user's default locale.
LONG LanguageCodeFromSettings();
// True when the value "OwnHandleObjectsOnly" beside "Language" in the user's settings is
// a number other than 0: drawing handle texts may then name only the module's own
// handle objects. Read again when it was last read more than a second ago.
bool OwnHandleObjectsOnlyFromSettings();

// The text of id in the language of code, converted to the module's code page; empty
// when the language, the block or the entry has none.
String LoadText(LONG code, LONG id);
