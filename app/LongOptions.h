// The arguments as typed, looked at before the line is parsed. The words of the
// usual long-option habit, "--help" (also typed "-help" or
// "/help") and "--version", in any case, which the option tables do not hold:
// they take effect wherever they stand on the line, before the line is parsed.
#pragma once

#include <string_view>

enum class ELongOption { kNone, kHelp, kVersion };

// The first of the two words among the arguments of the argument text (the
// arguments joined by one blank, an argument with blanks in double quotes), or
// kNone.
ELongOption FindLongOption(std::string_view arguments);

// The same for the process's own command line.
ELongOption FindLongOption();

// The first argument that is an option with a value ("/cuts:my labels.csv")
// and holds a blank, which the command line cannot carry as one word; empty
// when there is none. From the argument text, or the process's own.
std::string_view FindOptionWithBlank(std::string_view arguments);
std::string_view FindOptionWithBlank();

// Whether the arguments may name standard output: a lone "-" that is not the
// first argument, follows no "+" and stands in no braces, or /report:- (in any
// case, also -report:-). For the refusal of a line that cannot be parsed, which
// then goes to standard error. From the argument text, or the process's own.
bool MayNameStandardOutput(std::string_view arguments);
bool MayNameStandardOutput();
