#pragma once

#include <QString>
#include <optional>

// A whole number as the platform read one from text: an optional sign, then decimal digits or a
// dollar sign and hexadecimal digits, nothing else (no blanks), within the signed 32-bit range.
// nullopt for any other text, the empty text included.
std::optional<int> ParseWholeNumber(const QString& text);
