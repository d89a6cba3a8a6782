// The tool's two argument tables: the main table (34 entries) and the table of one
// brace group "{...}" describing a single source (14 entries). Entry 29 of the main
// table reaches the group table; /META, /CUTS, /SPLIT, /QUIET and /REPORT follow it. Entries sharing
// a code are aliases.
#pragma once

#include "lib/arg/SArgDef.h"

inline constexpr ULONG kMainArgCount = 34;
// The entries up to the brace group.
inline constexpr ULONG kOriginalArgCount = 29;
inline constexpr ULONG kGroupArgCount = 14;

extern const SArgDef kMainArgs[kMainArgCount];
extern const SArgDef kGroupArgs[kGroupArgCount];

// Result codes of the entries (CTgArg::GetArg returns them).
inline constexpr ULONG KCodeStartSample = 0x82000011u;   // SS
inline constexpr ULONG KCodeStartTime = 0x92000013u;     // ST
inline constexpr ULONG KCodeStartByte = 0x82000012u;     // SB
inline constexpr ULONG KCodeEndSample = 0x82000021u;     // ES
inline constexpr ULONG KCodeEndTime = 0x92000023u;       // ET
inline constexpr ULONG KCodeEndByte = 0x82000022u;       // EB
inline constexpr ULONG KCodeCountSamples = 0x82000031u;  // SC, CS
inline constexpr ULONG KCodeCountTime = 0x92000033u;     // TC, CT, d
inline constexpr ULONG KCodeCountBytes = 0x82000032u;    // BC, CB
inline constexpr ULONG KCodeFadeOut = 0x5000u;           // fo
inline constexpr ULONG KCodeFadeIn = 0x6000u;            // fi
inline constexpr ULONG KCodeNoReadCache = 0x2000001u;    // NORC
inline constexpr ULONG KCodeView = 0x1000002u;           // V
inline constexpr ULONG KCodeOverwrite = 0x1000003u;      // O
inline constexpr ULONG KCodeAppend = 0x1000009u;         // A
inline constexpr ULONG KCodeAsync = 0x1000004u;          // ASYNC
inline constexpr ULONG KCodeNoWriteCache = 0x1000005u;   // NOWC
inline constexpr ULONG KCodeWriteThrough = 0x1000006u;   // WTHROUGH
inline constexpr ULONG KCodeBuffer = 0x81000007u;        // BUFFER
inline constexpr ULONG KCodePriority = 0xA1000008u;      // PR
inline constexpr ULONG KCodeMeta = 0x0100000Au;          // META
inline constexpr ULONG KCodeCuts = 0x4100000Bu;          // CUTS
inline constexpr ULONG KCodeSplit = 0x9100000Cu;         // SPLIT
inline constexpr ULONG KCodeQuiet = 0x0100000Du;         // QUIET
inline constexpr ULONG KCodeReport = 0x4100000Eu;        // REPORT
inline constexpr ULONG KCodeHelp = 0x3000u;              // ?, h
inline constexpr ULONG KCodeNextSource = 0x4000u;        // + (keyword and separator)
inline constexpr ULONG KCodeFile = 0x1000u;              // positional file name (main table)
inline constexpr ULONG KCodeGroup = 0x2000u;             // brace group (main table)
inline constexpr ULONG KCodeGroupFile = 0x2000u;         // positional file name inside a group
