// Deterministic passes that tidy an English transcript without a model: clean-up, numbers, money,
// times, units and spelled-out letters. Every pass takes UTF-8 text and returns UTF-8 text; none fails.
// A pass that cannot do its work returns its input unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::ScaffoldPasses {

// The kinds of writing a pass may be told about: "quickChat", "teamChat", "email", "longForm",
// "codeTerminal", "aiPrompting". Compared exactly; an unknown mode takes the default path.
using PassMode = std::string_view;

// --- Clean-up -----------------------------------------------------------------------------------

// Fillers, doubled function words, repeated phrases, space before punctuation, stray commas and
// runs of white space; trimmed. The two steps below, one after the other.
std::string denoise(const std::string& text);
// Fillers alone ("um", "uh-huh", "hmm"), so that words of another language that look like one can be
// kept from it while the repeats are still read with those words in place.
std::string removeFillers(const std::string& text);
// Doubled function words, phrases of two or three words said again (a number said word by word, as
// "five five five one two one two", is none), space before punctuation, stray commas and runs of white
// space; trimmed.
std::string removeRepeats(const std::string& text);
// "4 oh 7" -> "407", "12 hundred" -> "1200", a lone leading dash, a doubled capitalised word.
std::string cleanup(const std::string& text);
// Em and en dashes (and " -- " outside code) become commas.
std::string stripEmDashes(const std::string& text, PassMode mode);
// Weekday and month names capitalised; vocabulary terms written as the user writes them.
std::string propercase(const std::string& text, PassMode mode, const std::vector<std::string>& vocabulary);
// "gonna" -> "going to" in e-mail and long form; "'cause"/"cuz" -> "because" outside chat and code.
std::string expandContractions(const std::string& text, PassMode mode);
// An e-mail's greeting and sign-off on lines of their own (mode "email" only).
std::string emailLayout(const std::string& text, PassMode mode);

// --- Numbers, money, times and units --------------------------------------------------------------
//
// A run of number words that may name one number ("seven forty five", "twenty first", "two point
// five") is taken whole by a pass or left whole: no pass writes part of one in digits.

// Three or more spoken digits -> a digit string ("five five five one" -> "5551").
std::string spokenDigitSequence(const std::string& text);
// A run that names one number -> digits: "twenty one" -> "21", "two hundred and five" -> "205",
// "one million two hundred thousand" -> "1,200,000", "fifty million" -> "50 million", "twenty first"
// -> "21st", "two point five" -> "2.5" before a unit, currency, percent or large scale word. Runs
// that name several numbers, a time or a year stay as spoken.
std::string joinCompoundNumbers(const std::string& text);
// Ten to ninety and the ordinals fourth to twentieth and thirtieth -> digits, where they stand alone.
std::string numeralsConservative(const std::string& text);
// Two to nine -> digits where they name a clock hour; an hour and minutes before am, pm (also "a m",
// "p m", written "am", "pm") or o'clock -> "7:45".
std::string digitizeTimes(const std::string& text);
// Zero to nine before a unit word -> digits; units take their symbols (GB, MB, %, °C, °F).
std::string unitsNormalize(const std::string& text);
// Dollar amounts get "$" and thousands separators, keep a large scale word ("$50 million") and take
// the cents said with them ("$5.25"); large amounts in other currencies are grouped.
std::string moneyFormat(const std::string& text);

// --- Spelled-out letters --------------------------------------------------------------------------

// Three or more single letters ("h t m l") joined: the vocabulary's spelling, else upper case.
std::string joinSpellouts(const std::string& text, const std::vector<std::string>& vocabulary);
// Letters after a spoken case marker ("capital a b c") joined the same way.
std::string collapseMarkedSpellout(const std::string& text, const std::vector<std::string>& vocabulary);

} // namespace quorvel::ScaffoldPasses
