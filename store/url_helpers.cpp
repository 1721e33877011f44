/*
 * Resolves link references against a base URL and splits URLs and link texts into parts, byte for
 * byte. CombineURL parses the reference and, when needed, the base with ParseUrl, picks each
 * component by the RFC 3986 rules, builds the target path with MergePaths and RemoveDotSegments,
 * and joins the pieces with ComposeUrl. The parsed components are views into the strings given to
 * ParseUrl.
 */
#include "store/url_helpers.h"

namespace {

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct TUrlComponents {
  std::string_view Scheme;  // without ":"; empty when absent
  bool HasAuthority = false;
  std::string_view Authority;
  std::string_view Path;
  bool HasQuery = false;
  std::string_view Query;
  bool HasFragment = false;
  std::string_view Fragment;
};

TUrlComponents ParseUrl(std::string_view url) {
  TUrlComponents c;
  const size_t schemeLength = SchemeLength(url);
  if (schemeLength > 0) {
    c.Scheme = url.substr(0, schemeLength);
    url.remove_prefix(schemeLength + 1);
  }
  const size_t hash = url.find('#');
  if (hash != std::string_view::npos) {
    c.HasFragment = true;
    c.Fragment = url.substr(hash + 1);
    url = url.substr(0, hash);
  }
  const size_t question = url.find('?');
  if (question != std::string_view::npos) {
    c.HasQuery = true;
    c.Query = url.substr(question + 1);
    url = url.substr(0, question);
  }
  if (url.substr(0, 2) == "//") {
    c.HasAuthority = true;
    const size_t slash = url.find('/', 2);
    c.Authority = url.substr(2, slash == std::string_view::npos ? std::string_view::npos : slash - 2);
    url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
  }
  c.Path = url;
  return c;
}

// RFC 3986 section 5.2.4, in one pass over a private copy.
std::string RemoveDotSegments(std::string in) {
  std::string out;
  size_t i = 0;
  auto rest = [&] { return std::string_view(in).substr(i); };
  auto dropLastSegment = [&] {
    const size_t slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  // Each branch moves i past what it consumes; at the very end, "/." and "/.." have a dot
  // overwritten with "/" so a lone "/" remains for the last branch. For "/a/b/../c", "/a" and "/b"
  // are copied, "/../" leaves "/c" and drops "/b", then "/c" is copied, giving "/a/c".
  while (i < in.size()) {
    const std::string_view r = rest();
    if (r.substr(0, 3) == "../") {
      i += 3;
    } else if (r.substr(0, 2) == "./") {
      i += 2;
    } else if (r.substr(0, 3) == "/./") {
      i += 2;
    } else if (r == "/.") {
      in[i + 1] = '/';
      i += 1;
    } else if (r.substr(0, 4) == "/../") {
      i += 3;
      dropLastSegment();
    } else if (r == "/..") {
      in[i + 2] = '/';
      i += 2;
      dropLastSegment();
    } else if (r == "." || r == "..") {
      i = in.size();
    } else {
      const size_t end = in.find('/', i + 1);
      const size_t stop = end == std::string::npos ? in.size() : end;
      out.append(in, i, stop - i);
      i = stop;
    }
  }
  return out;
}

// RFC 3986 section 5.2.3: a base with an authority and an empty path gives "/" plus the reference,
// otherwise the reference replaces what follows the base path's last "/", so "/a/b" with "c" gives
// "/a/c".
std::string MergePaths(const TUrlComponents& base, std::string_view relativePath) {
  if (base.HasAuthority && base.Path.empty()) return "/" + std::string(relativePath);
  const size_t slash = base.Path.rfind('/');
  if (slash == std::string_view::npos) return std::string(relativePath);
  return std::string(base.Path.substr(0, slash + 1)) + std::string(relativePath);
}

std::string ComposeUrl(std::string_view scheme, const TUrlComponents& c, const std::string& path) {
  std::string out;
  out.reserve(scheme.size() + c.Authority.size() + path.size() + c.Query.size() + c.Fragment.size() + 6);
  out.append(scheme).append(":");
  if (c.HasAuthority) out.append("//").append(c.Authority);
  out.append(path);
  if (c.HasQuery) out.append("?").append(c.Query);
  if (c.HasFragment) out.append("#").append(c.Fragment);
  return out;
}

}  // namespace

size_t SchemeLength(std::string_view url) {
  if (url.empty() || !IsAsciiAlpha(url[0])) return 0;
  for (size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') return i;
    if (!IsAsciiAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

std::string CombineURL(std::string_view baseURL, std::string_view relativeURL) {
  const TUrlComponents ref = ParseUrl(relativeURL);
  if (!ref.Scheme.empty()) {
    // "javascript:" and "mailto:" links are no hierarchical addresses: leave them.
    if (!ref.HasAuthority && (ref.Path.empty() || ref.Path[0] != '/')) return std::string(relativeURL);
    return ComposeUrl(ref.Scheme, ref, RemoveDotSegments(std::string(ref.Path)));
  }
  const TUrlComponents base = ParseUrl(baseURL);
  if (base.Scheme.empty()) return {};

  TUrlComponents target = ref;
  std::string path;
  if (ref.HasAuthority) {
    path = RemoveDotSegments(std::string(ref.Path));
  } else {
    target.HasAuthority = base.HasAuthority;
    target.Authority = base.Authority;
    if (ref.Path.empty()) {
      path = std::string(base.Path);
      if (!ref.HasQuery) {
        target.HasQuery = base.HasQuery;
        target.Query = base.Query;
      }
    } else if (ref.Path[0] == '/') {
      path = RemoveDotSegments(std::string(ref.Path));
    } else {
      path = RemoveDotSegments(MergePaths(base, ref.Path));
    }
  }
  return ComposeUrl(base.Scheme, target, path);
}

std::string URLHostPart(std::string_view url) {
  const size_t schemeLength = SchemeLength(url);
  if (schemeLength > 0 && url.substr(schemeLength, 3) == "://") url.remove_prefix(schemeLength + 3);
  return std::string(url.substr(0, url.find_first_of("?/")));
}

void SplitURLIntoParts(std::string_view url, URLPartsVector& parts) {
  if (url.empty()) return;
  parts.clear();
  const size_t question = url.find('?');
  parts.emplace_back(std::string(url.substr(0, question)), std::string());
  // For "p?x=1&y&z=2" the parts are ("p",""), ("x","1") and ("z","2"); "y" holds no "=" and adds
  // no part.
  std::string_view query = question == std::string_view::npos ? url : url.substr(question + 1);
  while (true) {
    const size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const size_t eq = piece.find('=');
    if (eq != std::string_view::npos)
      parts.emplace_back(std::string(piece.substr(0, eq)), std::string(piece.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
}

void SplitByCharSet(std::string_view text, const TCharSet& delimiters, std::vector<std::string>& words,
                    std::vector<std::string>& separators) {
  words.clear();
  separators.clear();
  std::string word;
  for (char c : text) {
    if (!delimiters.Contains(c)) {
      word.push_back(c);
      continue;
    }
    // Clearing the moved-from word makes the next one start empty. With ",", "a,,b" gives words
    // "a", "", "b" and separators ",", ",", ""; "a," gives only "a" with ",", no empty last word.
    words.push_back(std::move(word));
    word.clear();
    separators.emplace_back(1, c);
  }
  if (!word.empty()) {
    words.push_back(std::move(word));
    separators.emplace_back();
  }
}
