#include "recognition/teaching/page_disarm.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/ascii.h"
#include "recognition/teaching/convert_links.h"

namespace {

constexpr size_t npos = std::string_view::npos;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool IsAlpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct TAttribute {
  std::string Name;  // lower case
  size_t NameBegin = 0;
  size_t ValueBegin = npos;  // npos: written without value
  size_t ValueEnd = npos;
  bool Quoted = false;
  size_t End = 0;  // after the value and its closing quote
};

struct TTag {
  std::string Name;  // lower case
  size_t Begin = 0;  // its '<'
  size_t End = 0;    // after its '>'
  std::vector<TAttribute> Attributes;
};

struct TEdit {
  size_t Begin;
  size_t End;
  std::string Text;
};

// Reads a tag from its name on, by the rules a browser's tokenizer follows;
// false when the text ends inside it (a browser then drops it).
bool ReadTag(std::string_view t, size_t p, TTag& tag) {
  const size_t n = t.size();
  const size_t nameBegin = p;
  while (p < n && !IsSpace(t[p]) && t[p] != '/' && t[p] != '>') ++p;
  tag.Name = qm::AsciiLower(t.substr(nameBegin, p - nameBegin));
  for (;;) {
    while (p < n && (IsSpace(t[p]) || t[p] == '/')) ++p;
    if (p >= n) return false;
    if (t[p] == '>') {
      tag.End = p + 1;
      return true;
    }
    TAttribute a;
    a.NameBegin = p;
    // A name may begin with '='.
    for (++p; p < n && !IsSpace(t[p]) && t[p] != '/' && t[p] != '>' && t[p] != '=';) ++p;
    a.Name = qm::AsciiLower(t.substr(a.NameBegin, p - a.NameBegin));
    a.End = p;
    while (p < n && IsSpace(t[p])) ++p;
    if (p >= n) return false;
    if (t[p] != '=') {
      tag.Attributes.push_back(std::move(a));
      continue;
    }
    for (++p; p < n && IsSpace(t[p]);) ++p;
    if (p >= n) return false;
    if (t[p] == '"' || t[p] == '\'') {
      const size_t close = t.find(t[p], p + 1);
      if (close == npos) return false;
      a.ValueBegin = p + 1;
      a.ValueEnd = close;
      a.Quoted = true;
      p = close + 1;
    } else if (t[p] != '>') {
      a.ValueBegin = p;
      while (p < n && !IsSpace(t[p]) && t[p] != '>') ++p;
      if (p >= n) return false;
      a.ValueEnd = p;
    }
    a.End = p;
    tag.Attributes.push_back(std::move(a));
  }
}

// The value as the browser takes it for an address: character references
// that can spell a scheme decoded, tabs and line breaks dropped, control
// characters and blanks at the ends stripped, in lower case. Decoding more
// than a browser does errs on the safe side.
std::string AddressOf(std::string_view raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '&' && i + 1 < raw.size() && raw[i + 1] == '#') {
      size_t j = i + 2;
      const bool hex = j < raw.size() && (raw[j] | 0x20) == 'x';
      if (hex) ++j;
      uint32_t code = 0;
      const size_t digits = j;
      for (; j < raw.size() && j - digits < 8; ++j) {
        const char d = static_cast<char>(raw[j] | 0x20);
        if (IsDigit(raw[j]))
          code = code * (hex ? 16 : 10) + static_cast<uint32_t>(raw[j] - '0');
        else if (hex && d >= 'a' && d <= 'f')
          code = code * 16 + static_cast<uint32_t>(d - 'a' + 10);
        else
          break;
      }
      if (j > digits) {
        c = code < 0x80 ? static_cast<char>(code) : '?';
        i = j < raw.size() && raw[j] == ';' ? j : j - 1;
      }
    } else if (c == '&') {
      static constexpr std::pair<std::string_view, char> kNamed[] = {
          {"&colon;", ':'}, {"&tab;", '\t'}, {"&newline;", '\n'}};
      for (const auto& [name, decoded] : kNamed) {
        if (qm::AsciiLower(raw.substr(i, name.size())) == name) {
          c = decoded;
          i += name.size() - 1;
          break;
        }
      }
    }
    if (c == '\t' || c == '\n' || c == '\r') continue;
    out += c;
  }
  size_t b = 0, e = out.size();
  while (b < e && static_cast<unsigned char>(out[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(out[e - 1]) <= 32) --e;
  return qm::AsciiLower(std::string_view(out).substr(b, e - b));
}

// The scheme of a cleaned address; "" for a relative one.
std::string_view SchemeOf(std::string_view address) {
  if (address.empty() || !IsAlpha(address[0])) return {};
  for (size_t i = 1; i < address.size(); ++i) {
    const char c = address[i];
    if (c == ':') return address.substr(0, i);
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

bool IsMediaTag(const std::string& tag) {
  static constexpr std::string_view kMedia[] = {"img", "image", "source", "video", "audio", "track", "input"};
  return std::find(std::begin(kMedia), std::end(kMedia), tag) != std::end(kMedia);
}

// Whether the address may stay: relative ones and those of the web; data
// only for a picture or a sound.
bool SafeAddress(std::string_view raw, const std::string& tag) {
  const std::string address = AddressOf(raw);
  const std::string_view scheme = SchemeOf(address);
  static constexpr std::string_view kSafe[] = {"",     "http", "https", "ftp", "mailto",
                                               "news", "nntp", "tel",   "irc", "about"};
  if (std::find(std::begin(kSafe), std::end(kSafe), scheme) != std::end(kSafe)) return true;
  return scheme == "data" && IsMediaTag(tag);
}

bool IsAddressAttribute(const std::string& name) {
  static constexpr std::string_view kNames[] = {"href",       "src",     "action",   "formaction", "data",
                                                "background", "poster",  "codebase", "cite",       "longdesc",
                                                "usemap",     "lowsrc",  "dynsrc",   "xlink:href", "ping",
                                                "manifest",   "profile", "classid",  "archive",    "icon"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// The values an animation gives an attribute, a link's target among them.
bool IsAnimationValue(const std::string& name) {
  return name == "to" || name == "from" || name == "values" || name == "by";
}

bool CarriesScriptAddress(std::string_view raw) {
  const std::string address = AddressOf(raw);
  return address.find("javascript:") != npos || address.find("vbscript:") != npos;
}

// The address a refresh's content names, "" for the page itself.
std::string_view RefreshTarget(std::string_view content) {
  size_t p = 0;
  while (p < content.size() && (IsDigit(content[p]) || content[p] == '.' || IsSpace(content[p]))) ++p;
  if (p < content.size() && (content[p] == ';' || content[p] == ',')) ++p;
  while (p < content.size() && IsSpace(content[p])) ++p;
  std::string_view rest = content.substr(p);
  if (rest.size() >= 3 && qm::AsciiLower(rest.substr(0, 3)) == "url") {
    size_t q = 3;
    while (q < rest.size() && IsSpace(rest[q])) ++q;
    if (q < rest.size() && rest[q] == '=') {
      for (++q; q < rest.size() && IsSpace(rest[q]);) ++q;
      rest = rest.substr(q);
    }
  }
  if (!rest.empty() && (rest[0] == '"' || rest[0] == '\'')) {
    const size_t close = rest.find(rest[0], 1);
    rest = rest.substr(1, close == npos ? npos : close - 1);
  }
  return rest;
}

const TAttribute* Find(const TTag& tag, std::string_view name) {
  for (const TAttribute& a : tag.Attributes)
    if (a.Name == name) return &a;
  return nullptr;
}

std::string_view ValueOf(std::string_view t, const TAttribute& a) {
  return a.ValueBegin == npos ? std::string_view() : t.substr(a.ValueBegin, a.ValueEnd - a.ValueBegin);
}

bool IsBlank(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

// An unquoted value emptied in place would take the next attribute as value.
void EmptyValue(const TAttribute& a, std::vector<TEdit>& edits) {
  edits.push_back({a.ValueBegin, a.ValueEnd, a.Quoted ? "" : "\"\""});
}

void DisarmTag(std::string_view t, const TTag& tag, std::vector<TEdit>& edits) {
  if (tag.Name == "object" || tag.Name == "embed" || tag.Name == "applet") {
    // What the plugin would have shown instead stays.
    edits.push_back({tag.Begin, tag.End, ""});
    return;
  }
  if (tag.Name == "script") {
    // Its text stays no markup, and no script type runs it.
    edits.push_back({tag.Begin, tag.End, "<script type=\"text/plain\">"});
    return;
  }
  if (tag.Name == "meta") {
    const TAttribute* equiv = Find(tag, "http-equiv");
    const TAttribute* content = Find(tag, "content");
    if (equiv && content && AddressOf(ValueOf(t, *equiv)) == "refresh") {
      const std::string target = AddressOf(RefreshTarget(ValueOf(t, *content)));
      const std::string_view scheme = SchemeOf(target);
      // A relative address would lead to a local file.
      if (!target.empty() && scheme != "http" && scheme != "https") EmptyValue(*content, edits);
    }
  }
  for (const TAttribute& a : tag.Attributes) {
    const std::string_view value = ValueOf(t, a);
    if (a.Name == "srcdoc" || (a.Name.size() > 2 && a.Name.compare(0, 2, "on") == 0 && !IsBlank(value))) {
      edits.push_back({a.NameBegin, a.End, ""});
    } else if (a.ValueBegin == npos || a.ValueBegin == a.ValueEnd) {
      continue;
    } else if (IsAddressAttribute(a.Name) && !SafeAddress(value, tag.Name)) {
      EmptyValue(a, edits);
    } else if (IsAnimationValue(a.Name) && CarriesScriptAddress(value)) {
      EmptyValue(a, edits);
    }
  }
}

bool IsRawTextElement(const std::string& name) {
  static constexpr std::string_view kRaw[] = {"script",  "style",    "xmp",      "iframe",
                                              "noembed", "noframes", "textarea", "title"};
  return std::find(std::begin(kRaw), std::end(kRaw), name) != std::end(kRaw);
}

// HTML elements that end an <svg> or <math> met inside it.
bool LeavesForeignContent(const std::string& name) {
  static constexpr std::string_view kBreakout[] = {
      "b",     "big",   "blockquote", "body",   "br",   "center", "code",  "dd", "div",  "dl",   "dt",
      "em",    "embed", "h1",         "h2",     "h3",   "h4",     "h5",    "h6", "head", "hr",   "i",
      "img",   "li",    "listing",    "menu",   "meta", "nobr",   "ol",    "p",  "pre",  "ruby", "s",
      "small", "span",  "strong",     "strike", "sub",  "sup",    "table", "tt", "u",    "ul",   "var"};
  return std::find(std::begin(kBreakout), std::end(kBreakout), name) != std::end(kBreakout);
}

// Where the raw text of the element ends: the '<' of its end tag, npos when
// it never ends.
size_t RawTextEnd(std::string_view t, size_t from, const std::string& name) {
  const std::string mark = "</" + name;
  for (size_t p = qm::AsciiFindI(t, mark, from); p != npos; p = qm::AsciiFindI(t, mark, p + 1)) {
    const size_t after = p + mark.size();
    if (after >= t.size() || IsSpace(t[after]) || t[after] == '/' || t[after] == '>') return p;
  }
  return npos;
}

}  // namespace

std::string DisarmTeachingPage(std::string_view t) {
  std::vector<TEdit> edits;
  const size_t n = t.size();
  int foreign = 0;  // open <svg> and <math>: their content is markup, scripts too
  for (size_t p = t.find('<'); p != npos && p + 1 < n; p = t.find('<', p)) {
    const char c = t[p + 1];
    if (c == '!' && t.compare(p + 2, 2, "--") == 0) {
      // A comment ends at the first of its ends a browser knows.
      const size_t q = p + 4;
      if (q < n && t[q] == '>') {
        p = q + 1;
        continue;
      }
      if (q + 1 < n && t[q] == '-' && t[q + 1] == '>') {
        p = q + 2;
        continue;
      }
      const size_t plain = t.find("-->", q);
      const size_t bang = t.find("--!>", q);
      if (plain == npos && bang == npos) break;
      p = std::min(plain == npos ? npos : plain + 3, bang == npos ? npos : bang + 4);
      continue;
    }
    if (c == '!' || c == '?' || (c == '/' && p + 2 < n && !IsAlpha(t[p + 2]))) {
      // A doctype, a bogus comment or «</>»: up to the next '>'.
      const size_t close = t.find('>', p + 2);
      if (close == npos) break;
      p = close + 1;
      continue;
    }
    if (c == '/') {
      TTag end;
      if (!ReadTag(t, p + 2, end)) break;
      if (foreign > 0 && (end.Name == "svg" || end.Name == "math")) --foreign;
      p = end.End;
      continue;
    }
    if (!IsAlpha(c)) {
      ++p;
      continue;
    }
    TTag tag;
    tag.Begin = p;
    if (!ReadTag(t, p + 1, tag)) break;
    DisarmTag(t, tag, edits);
    p = tag.End;
    if (tag.Name == "svg" || tag.Name == "math") {
      ++foreign;
    } else if (foreign > 0 && LeavesForeignContent(tag.Name)) {
      foreign = 0;
    }
    if (foreign > 0) continue;
    if (tag.Name == "plaintext") break;
    if (IsRawTextElement(tag.Name)) {
      p = RawTextEnd(t, p, tag.Name);
      if (p == npos) break;
    }
  }
  std::stable_sort(edits.begin(), edits.end(),
                   [](const TEdit& a, const TEdit& b) { return a.Begin < b.Begin; });
  std::string out;
  out.reserve(n);
  size_t at = 0;
  for (const TEdit& edit : edits) {
    out.append(t, at, edit.Begin - at);
    out += edit.Text;
    at = edit.End;
  }
  out.append(t, at, npos);
  return out;
}

std::string MakeTeachingPage(std::string_view pageText, const std::string& pageURL) {
  return DisarmTeachingPage(ConvertLinks(pageText, pageURL).Transform());
}
