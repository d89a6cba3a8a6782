#include "wave/IxmlTime.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

// One occurrence of an element: where its text starts and how long it is.
struct SElementText {
  std::size_t at;
  std::size_t length;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the text is no markup: comments and CDATA sections (one without its end
// runs to the end of the text).
struct SHidden {
  std::size_t from;
  std::size_t to;
};

std::vector<SHidden> HiddenParts(const std::string& xml) {
  std::vector<SHidden> hidden;
  for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    for (const auto& [open, close] :
         {std::pair<std::string_view, std::string_view>{"<!--", "-->"}, {"<![CDATA[", "]]>"}}) {
      if (xml.compare(at, open.size(), open) != 0) continue;
      const std::size_t end = xml.find(close, at + open.size());
      hidden.push_back(SHidden{at, end == std::string::npos ? xml.size() : end + close.size()});
      at = hidden.back().to - 1;
      break;
    }
  }
  return hidden;
}

// The end of the hidden part that at lies in, or at itself.
std::size_t PastHidden(const std::vector<SHidden>& hidden, std::size_t at) {
  for (const SHidden& h : hidden)
    if (at >= h.from && at < h.to) return h.to;
  return at;
}

// Every occurrence of <name>...</name> outside comments and CDATA (attributes in
// the opening tag allowed, an empty <name/> holds nothing); false when one is
// not closed.
bool FindElements(const std::string& xml, std::string_view name, std::vector<SElementText>& out) {
  const std::string open = std::string("<").append(name);
  const std::string close = std::string("</").append(name).append(">");
  const std::vector<SHidden> hidden = HiddenParts(xml);
  for (std::size_t from = xml.find(open); from != std::string::npos; from = xml.find(open, from)) {
    if (const std::size_t past = PastHidden(hidden, from); past != from) {
      from = past;
      continue;
    }
    const std::size_t after = from + open.size();
    if (after >= xml.size()) return false;
    // Another element whose name begins the same way.
    if (xml[after] != '>' && xml[after] != '/' && !IsBlank(xml[after])) {
      from = after;
      continue;
    }
    const std::size_t tagEnd = xml.find('>', after);
    if (tagEnd == std::string::npos) return false;
    if (xml[tagEnd - 1] == '/') {
      from = tagEnd;
      continue;
    }
    const std::size_t text = tagEnd + 1;
    const std::size_t end = xml.find(close, text);
    if (end == std::string::npos) return false;
    out.push_back(SElementText{text, end - text});
    from = end + close.size();
  }
  return true;
}

// The element's decimal value (blanks around it allowed); false when it is no
// number or does not fit 64 bits.
bool ValueOf(const std::string& xml, const SElementText& e, std::uint64_t* value) {
  std::string_view text(xml.data() + e.at, e.length);
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<unsigned>(c - '0');
    if (v > (~std::uint64_t{0} - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

// A 64-bit value held in a low and a high element of 32 bits each.
struct SSplitValue {
  std::vector<SElementText> low;
  std::vector<SElementText> high;
  std::uint64_t value = 0;
  bool Present() const { return !low.empty() || !high.empty(); }
};

bool ReadSplit(const std::string& xml, std::string_view lowName, std::string_view highName, SSplitValue& out) {
  if (!FindElements(xml, lowName, out.low) || !FindElements(xml, highName, out.high)) return false;
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  for (const SElementText& e : out.low)
    if (!ValueOf(xml, e, &low)) return false;
  for (const SElementText& e : out.high)
    if (!ValueOf(xml, e, &high)) return false;
  out.value = (high << 32) + (low & 0xFFFFFFFFu);
  return true;
}

struct SReplacement {
  SElementText where;
  std::string text;
};

// A value moved by a count; false where it would pass 64 bits.
bool Add(std::uint64_t value, std::uint64_t count, std::uint64_t* out) {
  if (value > ~std::uint64_t{0} - count) return false;
  *out = value + count;
  return true;
}

void AddSplit(const SSplitValue& split, std::uint64_t value, std::vector<SReplacement>& out) {
  for (const SElementText& e : split.low) out.push_back(SReplacement{e, std::to_string(value & 0xFFFFFFFFu)});
  for (const SElementText& e : split.high) out.push_back(SReplacement{e, std::to_string(value >> 32)});
}

}  // namespace

bool MoveIxmlTime(std::string& xml, std::optional<std::uint64_t> timeReference, std::uint64_t firstFrame,
                  ULONG fileRate) {
  SSplitValue reference;
  SSplitValue midnight;
  std::vector<SElementText> rates;
  if (!ReadSplit(xml, "BWF_TIME_REFERENCE_LOW", "BWF_TIME_REFERENCE_HIGH", reference) ||
      !ReadSplit(xml, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO", "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI", midnight) ||
      !FindElements(xml, "TIMESTAMP_SAMPLE_RATE", rates))
    return false;
  std::uint64_t stampRate = fileRate;
  if (!rates.empty() && (!ValueOf(xml, rates.front(), &stampRate) || stampRate == 0)) return false;

  std::vector<SReplacement> changes;
  if (reference.Present()) {
    std::uint64_t moved = timeReference.value_or(0);
    if (!timeReference && !Add(reference.value, firstFrame, &moved)) return false;
    AddSplit(reference, moved, changes);
  }
  if (midnight.Present()) {
    const unsigned __int128 shift = fileRate == 0 || stampRate == fileRate
                                        ? firstFrame
                                        : static_cast<unsigned __int128>(firstFrame) * stampRate / fileRate;
    std::uint64_t moved = 0;
    if (shift > ~std::uint64_t{0} || !Add(midnight.value, static_cast<std::uint64_t>(shift), &moved)) return false;
    AddSplit(midnight, moved, changes);
  }
  // From the back, so that the places in front stay valid.
  std::sort(changes.begin(), changes.end(),
            [](const SReplacement& a, const SReplacement& b) { return a.where.at > b.where.at; });
  for (const SReplacement& change : changes) xml.replace(change.where.at, change.where.length, change.text);
  return true;
}
