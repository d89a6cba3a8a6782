#include "app/ArgTables.h"

// The thirteen range options; they open both tables in the same order. (One entry
// a line, as in the tables; the formatter would pack them.)
// clang-format off
#define KLIPSTER_RANGE_OPTIONS                         \
  {"SS", KCodeStartSample, KArgTypUlong, nullptr, 0},  \
  {"ST", KCodeStartTime, KArgTypTime, nullptr, 0},     \
  {"SB", KCodeStartByte, KArgTypUlong, nullptr, 0},    \
  {"ES", KCodeEndSample, KArgTypUlong, nullptr, 0},    \
  {"ET", KCodeEndTime, KArgTypTime, nullptr, 0},       \
  {"EB", KCodeEndByte, KArgTypUlong, nullptr, 0},      \
  {"SC", KCodeCountSamples, KArgTypUlong, nullptr, 0}, \
  {"CS", KCodeCountSamples, KArgTypUlong, nullptr, 0}, \
  {"TC", KCodeCountTime, KArgTypTime, nullptr, 0},     \
  {"CT", KCodeCountTime, KArgTypTime, nullptr, 0},     \
  {"d", KCodeCountTime, KArgTypTime, nullptr, 0},      \
  {"BC", KCodeCountBytes, KArgTypUlong, nullptr, 0},   \
  {"CB", KCodeCountBytes, KArgTypUlong, nullptr, 0}
// clang-format on

constexpr SArgDef kGroupArgs[kGroupArgCount] = {
    KLIPSTER_RANGE_OPTIONS,
    {nullptr, KCodeGroupFile, KArgTypFile, nullptr, 0},
};

constexpr SArgDef kMainArgs[kMainArgCount] = {
    KLIPSTER_RANGE_OPTIONS,
    {"fo", KCodeFadeOut, KArgTypTime, nullptr, 0},
    {"fi", KCodeFadeIn, KArgTypTime, nullptr, 0},
    {"NORC", KCodeNoReadCache, KArgTypNone, nullptr, 0},
    {"V", KCodeView, KArgTypNone, nullptr, 0},
    {"O", KCodeOverwrite, KArgTypNone, nullptr, 0},
    {"A", KCodeAppend, KArgTypNone, nullptr, 0},
    {"ASYNC", KCodeAsync, KArgTypNone, nullptr, 0},
    {"NOWC", KCodeNoWriteCache, KArgTypNone, nullptr, 0},
    {"WTHROUGH", KCodeWriteThrough, KArgTypNone, nullptr, 0},
    {"BUFFER", KCodeBuffer, KArgTypUlong, nullptr, 0},
    {"PR", KCodePriority, KArgTypUlong, nullptr, 0},
    {"?", KCodeHelp, KArgTypNone, nullptr, 0},
    {"h", KCodeHelp, KArgTypNone, nullptr, 0},
    {"+", KCodeNextSource, KArgMultiple | KArgKeyword | KArgSeparator | KArgTypNone, nullptr, 0},
    {nullptr, KCodeFile, KArgMultiple | KArgTypFile, nullptr, 0},
    {nullptr, KCodeGroup, KArgMultiple | KArgTypSub, kGroupArgs, kGroupArgCount},
    // The options that go beyond the 29 entries of the original table stand
    // behind them, so that those keep their places.
    {"META", KCodeMeta, KArgTypNone, nullptr, 0},
    {"CUTS", KCodeCuts, KArgTypFile, nullptr, 0},
    {"SPLIT", KCodeSplit, KArgTypTime, nullptr, 0},
    {"QUIET", KCodeQuiet, KArgTypNone, nullptr, 0},
    {"REPORT", KCodeReport, KArgTypFile, nullptr, 0},
};

#undef KLIPSTER_RANGE_OPTIONS

// A missing entry would be zero-filled silently: the last entry of each table is checked.
static_assert(kMainArgs[kOriginalArgCount - 1].subTable == kGroupArgs);
static_assert(kMainArgs[kOriginalArgCount - 2].code == KCodeFile);
static_assert(kMainArgs[kMainArgCount - 1].code == KCodeReport);
static_assert(kGroupArgs[kGroupArgCount - 1].code == KCodeGroupFile);
