// The user's UI language as a Windows language identifier (LANGID), read from the POSIX locale.
//
// The locale is the first non-empty of LC_ALL, LC_MESSAGES and LANG, of the form
// language[_territory][.codeset][@modifier] ("fa_IR.UTF-8"; "-" is accepted for "_").
// The identifier is MAKELANGID(primary, sublanguage) = sublanguage << 10 | primary:
// - primary: the ISO 639-1 language code mapped by the table in ui_language.cc (the primary
//   language identifiers of the Windows language identifier constants: fa 0x29, en 0x09,
//   ar 0x01, de 0x07, ...);
// - sublanguage: 0x01 (the language's default sublanguage); the territory is not mapped.
// "C" and "POSIX", and no locale at all, mean English (0x0409), the language of untranslated
// messages. An unknown language gives 0x0000 (neutral). So "fa_IR.UTF-8" gives 0x0429.
#pragma once

#include <cstdint>
#include <string_view>

namespace os {

std::uint16_t ui_language_from_locale(std::string_view locale);

// ui_language_from_locale of the process's locale environment.
std::uint16_t user_default_ui_language();

}  // namespace os
