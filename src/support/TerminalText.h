// Texts that come from the machine or the board (process names, USB strings,
// paths, answers) made safe to print: on a terminal no byte of them may act
// as a control sequence, and in JSON they must be correct UTF-8.
#pragma once
#include <string>

// The text with every control character (C0, DEL, and C1 whether raw or
// encoded in UTF-8) and every byte that is not part of valid UTF-8 written
// as \xHH, one per byte; all else as it is.
std::string TerminalText(const std::string& text);

// The text as valid UTF-8: valid sequences as they are, every other byte as
// the Latin-1 character of that byte.
std::string Utf8Text(const std::string& text);

// The length of the valid UTF-8 sequence that starts at text[i] (1 for
// ASCII), or 0 when none does (overlong forms and surrogates count as invalid).
size_t Utf8SequenceAt(const std::string& text, size_t i);
