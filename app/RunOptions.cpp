#include "app/RunOptions.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "app/ArgTables.h"
#include "app/SourceList.h"
#include "wave/StreamSource.h"

namespace {

// The name as the tool uses it: one pair of surrounding double quotes removed;
// extended when its own name, after the last "/", holds no "." (a ".wav" is
// then appended). Throws "no file name in %s" for a name that ends in "/" and
// for an empty one, which would otherwise become a hidden ".wav".
std::string_view BareFileName(const char* value, bool* extended) {
  std::string_view name(value);
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  if (name.empty()) throw CString("no file name in %s", "\"\"");
  if (name.ends_with('/')) throw CString("no file name in %s", std::string(name).c_str());
  const std::size_t slash = name.rfind('/');
  const std::string_view own = slash == std::string_view::npos ? name : name.substr(slash + 1);
  *extended = own.find('.') == std::string_view::npos;
  return name;
}

}  // namespace

void MakeFileName(const char* value, char (&out)[kNameSize]) {
  // "-" is a standard stream, no file name.
  if (IsStandardStreamWord(value)) {
    std::memcpy(out, value, sizeof kStandardStreamWord);
    return;
  }
  bool extended = false;
  const std::string_view name = BareFileName(value, &extended);
  const std::size_t length = name.size() + (extended ? 4 : 0);
  if (length >= kNameSize) throw CString("file name too long: %s", value);
  std::memcpy(out, name.data(), name.size());
  if (extended) std::memcpy(out + name.size(), ".wav", 4);
  out[length] = '\0';
}

void MakeTargetName(const char* value, CString& out) {
  if (IsStandardStreamWord(value)) {
    out.Set(value);
    return;
  }
  bool extended = false;
  const std::string_view name = BareFileName(value, &extended);
  if (extended) {
    char withExtension[kNameSize];
    MakeFileName(value, withExtension);
    out.Set(withExtension);
  } else {
    out.Set(std::string(name).c_str());
  }
}

namespace {

// The nine range options; false for any other code.
bool SetRange(SSrcOpt& record, ULONG code, const char* value) {
  using enum ENumberField;
  switch (code) {
    case KCodeStartSample: record.SetNumber(kStartSample, ReadNumber(value), value); return true;
    case KCodeStartByte: record.SetNumber(kStartByte, ReadNumber(value), value); return true;
    case KCodeStartTime: SSrcOpt::SetTime(record.startTime, record.startExact, ReadTime(value)); return true;
    case KCodeEndSample: record.SetNumber(kEndSample, ReadNumber(value), value); return true;
    case KCodeEndByte: record.SetNumber(kEndByte, ReadNumber(value), value); return true;
    case KCodeEndTime: SSrcOpt::SetTime(record.endTime, record.endExact, ReadTime(value)); return true;
    case KCodeCountSamples: record.SetNumber(kCountSample, ReadNumber(value), value); return true;
    case KCodeCountBytes: record.SetNumber(kCountByte, ReadNumber(value), value); return true;
    case KCodeCountTime: SSrcOpt::SetTime(record.countTime, record.countExact, ReadTime(value)); return true;
    default: return false;
  }
}

void ReadGroup(const CTgArg& group, SSrcOpt& record, ULONG& ranges) {
  record.Reset();
  for (ULONG i = 0; i < group.GetCount(); ++i) {
    ULONG code = 0;
    ULONG type = 0;
    const auto* value = static_cast<const char*>(group.GetArg(i, &code, &type, nullptr));
    if ((type & KArgTypMask) == KArgTypFile && code == KCodeGroupFile && value != nullptr)
      MakeFileName(value, record.name);
    else if (value != nullptr && !ArgIsSub(type) && SetRange(record, code, value))
      ++ranges;
  }
}

// The first pass: view mode changes how the names are classified, wherever /V
// stands.
bool ViewRequested(const CTgArg& parser) {
  for (ULONG i = 0; i < parser.GetCount(); ++i) {
    ULONG code = 0;
    parser.GetArg(i, &code, nullptr, nullptr);
    if (code == KCodeView) return true;
  }
  return false;
}

// What the second pass carries from result to result outside braces.
struct SOutsideBraces {
  SSrcOpt record;        // the range options and /NORC given outside braces so far
  LONG lastSource = -1;  // the list index of the last source named outside braces
  bool plus = false;     // the result before was "+"
};

// Classifies a name given outside braces: a source when no source is named yet,
// when "+" stands before it and in view mode; else the target, named once.
void ClassifyName(const char* value, bool afterPlus, SOutsideBraces& outside, SRunOptions& options) {
  if (options.sources.GetCount() == 0 || afterPlus || options.switches.view != 0) {
    MakeFileName(value, outside.record.name);
    AddSource(options.sources, outside.record);
    outside.lastSource = static_cast<LONG>(options.sources.GetCount() - 1);
    return;
  }
  if (options.target.GetSize() != 0 || options.targetWord.GetSize() != 0)
    throw CString("target file already specified");
  options.targetWord.Set(value);
  // A name ending in "/" is a cut list's folder or refused; that is known once
  // the whole line is read.
  if (!std::string_view(value).ends_with('/') && !std::string_view(value).ends_with("/\""))
    MakeTargetName(value, options.target);
}

// One result outside braces that is neither a group nor a range option.
void ApplyOption(ULONG code, const char* value, bool afterPlus, SOutsideBraces& outside, SRunOptions& options) {
  const char* text = value != nullptr ? value : "";
  switch (code) {
    case KCodeFadeOut: options.fadeOut = ReadTime(text); break;
    case KCodeFadeIn: options.fadeIn = ReadTime(text); break;
    case KCodeNoReadCache: outside.record.noReadCache = 1; break;
    case KCodeView: options.switches.view = 1; break;
    case KCodeOverwrite: options.switches.overwrite = 1; break;
    case KCodeAppend: options.switches.append = 1; break;
    case KCodeAsync: options.copy.async = true; break;
    case KCodeNoWriteCache: options.switches.noWriteCache = 1; break;
    case KCodeWriteThrough: options.switches.writeThrough = 1; break;
    case KCodeBuffer: options.copy.bufferSize = ReadBufferSize(text); break;
    case KCodePriority:
      options.priority = ReadPriority(text);
      options.priorityGiven = 1;
      break;
    case KCodeHelp: options.help = 1; break;
    case KCodeMeta: options.meta = 1; break;
    case KCodeCuts: options.cutsFile.Set(text); break;
    case KCodeQuiet: options.copy.quiet = true; break;
    case KCodeReport: options.reportFile.Set(text); break;
    case KCodeSplit:
      ReadTime(text);  // refused here when it is no time
      options.splitTime.Set(text);
      break;
    case KCodeNextSource: outside.plus = true; break;
    case KCodeFile:
      if (value != nullptr) ClassifyName(value, afterPlus, outside, options);
      break;
    default: break;
  }
}

// The options given outside braces reach the last source named outside braces,
// wherever they stand; its name stays.
void ApplyOutsideOptions(const SOutsideBraces& outside, SRunOptions& options) {
  if (outside.lastSource < 0) return;
  const auto at = static_cast<ULONG>(outside.lastSource);
  SSrcOpt record = outside.record;
  const SSrcOpt last = SourceAt(options.sources, at);
  std::memcpy(record.name, last.name, sizeof record.name);
  StoreSource(options.sources, at, record);
}

}  // namespace

void ReadRunOptions(const CTgArg& parser, SRunOptions& options) {
  if (ViewRequested(parser)) options.switches.view = 1;

  SOutsideBraces outside;
  SSrcOpt group;
  for (ULONG i = 0; i < parser.GetCount(); ++i) {
    ULONG code = 0;
    ULONG type = 0;
    void* result = parser.GetArg(i, &code, &type, nullptr);
    const bool afterPlus = outside.plus;
    outside.plus = false;
    if (code == KCodeGroup && ArgIsSub(type) && result != nullptr) {
      ReadGroup(*static_cast<const CTgArg*>(result), group, options.ranges);
      AddSource(options.sources, group);
      ++options.groups;
      continue;
    }
    const auto* value = static_cast<const char*>(result);
    if (value != nullptr && SetRange(outside.record, code, value)) {
      ++options.ranges;
      continue;
    }
    ApplyOption(code, value, afterPlus, outside, options);
  }
  const SSwitches& s = options.switches;
  options.switches.openMode = s.append != 0      ? ETargetMode::kAppend
                              : s.overwrite != 0 ? ETargetMode::kOverwrite
                                                 : ETargetMode::kCreate;
  if (options.help != 0) return;
  ApplyOutsideOptions(outside, options);
  if (options.target.GetSize() == 0 && options.targetWord.GetSize() != 0) {
    const char* word = options.targetWord.Text();
    if (!options.IsCutList()) MakeTargetName(word, options.target);
    std::string_view folder(word);
    if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
      folder = folder.substr(1, folder.size() - 2);
    options.target.Set(std::string(folder).c_str());
  }
}
