#include "platform/settings_file_text.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

namespace qm {

namespace {

// A key's characters other than letters, digits, "_", "-" and "." as "%XX"
// or "%UXXXX"; "/" as "\".
void AppendKey(const QString& key, std::string& out) {
  static const char kHex[] = "0123456789ABCDEF";
  for (const QChar c : key) {
    unsigned ch = c.unicode();
    if (ch == '/') {
      out += '\\';
    } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
               ch == '_' || ch == '-' || ch == '.') {
      out += static_cast<char>(ch);
    } else if (ch <= 0xFF) {
      out += '%';
      out += kHex[ch / 16];
      out += kHex[ch % 16];
    } else {
      char code[4];
      for (int i = 3; i >= 0; --i, ch >>= 4) code[i] = kHex[ch % 16];
      out += "%U";
      out.append(code, sizeof code);
    }
  }
}

bool IsHexDigit(unsigned ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// "\x" and the code in as many lower-case hex digits as it needs.
void AppendCode(unsigned code, std::string& out) {
  char digits[8];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[code % 16];
    code /= 16;
  } while (code != 0);
  out += "\\x";
  while (n > 0) out += digits[--n];
}

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The text as it goes to the writer: given in pieces once one is large.
class TOutput {
 public:
  explicit TOutput(const std::function<bool(std::string_view)>& write) : Write_(write) {
    Text_.reserve(kPiece + kPiece / 8);
  }
  std::string& Text() { return Text_; }
  void Piece() {
    if (Text_.size() >= kPiece) Flush();
  }
  bool Flush() {
    if (Ok_ && !Text_.empty()) Ok_ = Write_(Text_);
    Text_.clear();
    return Ok_;
  }

 private:
  static constexpr size_t kPiece = size_t{1} << 20;
  const std::function<bool(std::string_view)>& Write_;
  std::string Text_;
  bool Ok_ = true;
};

// The characters that go as they are: printable ASCII but for quotes and
// backslashes.
constexpr auto kPlain = [] {
  std::array<bool, 0x80> plain{};
  for (unsigned ch = 0x20; ch < 0x7F; ++ch) plain[ch] = ch != '"' && ch != '\\';
  return plain;
}();

// One value's text escaped as QSettings escapes it: control characters,
// quotes and backslashes as escapes, a hex digit after a code as a code of
// its own, the whole in quotes when it holds ";", "," or "=" or begins or
// ends with a space (which the caller knows before). A text goes as UTF-8,
// one character at a time through one encoder, which holds a surrogate until
// the next character it is given (an escape is not given to it) and drops
// one left at the end. The bytes of a byte array or a streamed value go as
// they are, those above 0x7E as codes.
class TEscaper {
 public:
  TEscaper(TOutput& out, bool utf8, bool quotes) : Out_(out), Utf8_(utf8), Quotes_(quotes) {
    if (Quotes_) Out_.Text() += '"';
  }

  template <class Unit>
  void Add(const Unit* units, size_t count) {
    for (size_t i = 0; i < count;) {
      // A run of characters that go as they are, gathered in a block.
      if (Held_ == 0 && !EscapeDigit_) {
        char block[4096];
        size_t n = 0;
        for (; i < count && n < sizeof block; ++i) {
          const unsigned ch = static_cast<std::make_unsigned_t<Unit>>(units[i]);
          if (ch >= kPlain.size() || !kPlain[ch]) break;
          block[n++] = static_cast<char>(ch);
        }
        Out_.Text().append(block, n);
        Out_.Piece();
        if (n > 0) continue;
      }
      AddOther(static_cast<std::make_unsigned_t<Unit>>(units[i++]));
      Out_.Piece();
    }
  }
  void Add(const char* text) { Add(text, std::char_traits<char>::length(text)); }

  void End() {
    if (Quotes_) Out_.Text() += '"';
  }

 private:
  void AddOther(unsigned ch) {
    std::string& out = Out_.Text();
    if (EscapeDigit_ && IsHexDigit(ch)) {
      AppendCode(ch, out);
      return;
    }
    EscapeDigit_ = false;
    switch (ch) {
      case '\0':
        out += "\\0";
        EscapeDigit_ = true;
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      case '"':
      case '\\':
        out += '\\';
        out += static_cast<char>(ch);
        break;
      default:
        if (ch <= 0x1F || (ch >= 0x7F && !Utf8_)) {
          AppendCode(ch, out);
          EscapeDigit_ = true;
        } else if (Utf8_) {
          Encode(static_cast<char16_t>(ch), out);
        } else {
          out += static_cast<char>(ch);
        }
    }
  }

  void Encode(char16_t ch, std::string& out) {
    if (Held_ != 0) {
      const char16_t held = std::exchange(Held_, 0);
      if (QChar::isHighSurrogate(held) && QChar::isLowSurrogate(ch)) {
        AppendUtf8(QChar::surrogateToUcs4(held, ch), out);
        return;
      }
      AppendUtf8(0xFFFD, out);
    }
    if (QChar::isSurrogate(ch))
      Held_ = ch;
    else
      AppendUtf8(ch, out);
  }

  TOutput& Out_;
  const bool Utf8_;
  const bool Quotes_;
  bool EscapeDigit_ = false;
  char16_t Held_ = 0;
};

// What decides how a text is written, found in one pass.
struct TTextScan {
  bool Separator = false;  // it is quoted
  bool Nul = false;        // it goes in "@String()"
};

// QString's own search, which looks at many characters at once.
TTextScan Scan(const QString& text) {
  return {
      text.contains(QLatin1Char(';')) || text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('=')),
      text.contains(QChar::Null)};
}

const char16_t* UnitsOf(const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); }

// A text between a prefix and a suffix of its own making (which hold no
// separator and begin and end with no space).
void AppendText(const QString& text, const TTextScan& scan, const char* prefix, const char* suffix,
                TOutput& out) {
  const char16_t* units = UnitsOf(text);
  const size_t count = static_cast<size_t>(text.size());
  if (count > 0 && !*suffix && QChar::isSurrogate(units[count - 1])) {
    // Whether the encoder drops the last character, and what then ends the
    // text, shows once it is escaped: done apart, as QSettings does it all.
    std::string alone;
    const std::function<bool(std::string_view)> keep = [&alone](std::string_view piece) {
      alone += piece;
      return true;
    };
    TOutput apart(keep);
    TEscaper escaper(apart, true, false);
    escaper.Add(prefix);
    escaper.Add(units, count);
    escaper.End();
    apart.Flush();
    const bool quotes = scan.Separator || (!alone.empty() && (alone.front() == ' ' || alone.back() == ' '));
    if (quotes) out.Text() += '"';
    out.Text() += alone;
    if (quotes) out.Text() += '"';
    out.Piece();
    return;
  }
  const bool quotes = scan.Separator || (!*prefix && count > 0 && units[0] == u' ') ||
                      (!*suffix && count > 0 && units[count - 1] == u' ');
  TEscaper escaper(out, true, quotes);
  escaper.Add(prefix);
  escaper.Add(units, count);
  escaper.Add(suffix);
  escaper.End();
}

void AppendText(const QString& text, TOutput& out) { AppendText(text, Scan(text), "", "", out); }

void AppendBytes(const char* prefix, const QByteArray& bytes, TOutput& out) {
  const char* data = bytes.constData();
  const size_t count = static_cast<size_t>(bytes.size());
  const bool quotes =
      std::memchr(data, ';', count) || std::memchr(data, ',', count) || std::memchr(data, '=', count);
  TEscaper escaper(out, false, quotes);
  escaper.Add(prefix);
  escaper.Add(data, count);
  escaper.Add(")");
  escaper.End();
}

// A single value as QSettings writes it: texts and numbers as their text
// (one that begins with "@" gets another, one with a NUL character goes in
// "@String()"), byte arrays in "@ByteArray()", rectangles, sizes and points
// as QSettings names them, nothing as "@Invalid()", any other type streamed.
void AppendValue(const QVariant& value, TOutput& out) {
  switch (value.metaType().id()) {
    case QMetaType::UnknownType:
      AppendText(QStringLiteral("@Invalid()"), out);
      return;
    case QMetaType::QByteArray:
      AppendBytes("@ByteArray(", value.toByteArray(), out);
      return;
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::QKeySequence: {
      const QString text = value.toString();
      const TTextScan scan = Scan(text);
      if (scan.Nul)
        AppendText(text, scan, "@String(", ")", out);
      else
        AppendText(text, scan, text.startsWith(QLatin1Char('@')) ? "@" : "", "", out);
      return;
    }
    case QMetaType::QRect: {
      const QRect r = value.toRect();
      AppendText(QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height()), out);
      return;
    }
    case QMetaType::QSize: {
      const QSize s = value.toSize();
      AppendText(QString::asprintf("@Size(%d %d)", s.width(), s.height()), out);
      return;
    }
    case QMetaType::QPoint: {
      const QPoint p = value.toPoint();
      AppendText(QString::asprintf("@Point(%d %d)", p.x(), p.y()), out);
      return;
    }
    default: {
      const bool dateTime = value.metaType().id() == QMetaType::QDateTime;
      QByteArray streamed;
      {
        QDataStream stream(&streamed, QIODevice::WriteOnly);
        stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
        stream << value;
      }
      AppendBytes(dateTime ? "@DateTime(" : "@Variant(", streamed, out);
      return;
    }
  }
}

// A list of other than one value goes as its values joined by ", " (none
// as "@Invalid()"); a list of one is streamed, which tells it from its value.
void AppendEntry(const QVariant& value, TOutput& out) {
  const int type = value.metaType().id();
  if (type != QMetaType::QStringList && (type != QMetaType::QVariantList || value.toList().size() == 1)) {
    AppendValue(value, out);
    return;
  }
  const QVariantList list = value.toList();
  if (list.isEmpty()) out.Text() += "@Invalid()";
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (i > 0) out.Text() += ", ";
    AppendValue(list[i], out);
  }
}

}  // namespace

bool WriteSettingsFileText(const TSettingsValues& values,
                           const std::function<bool(std::string_view)>& write) {
  std::map<QString, std::map<QString, const QVariant*>> sections;
  for (const auto& [key, value] : values) {
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    sections[slash < 0 ? QString() : key.left(slash)][slash < 0 ? key : key.mid(slash + 1)] = &value;
  }
  TOutput out(write);
  bool first = true;
  for (const auto& [name, keys] : sections) {
    std::string& text = out.Text();
    if (!std::exchange(first, false)) text += '\n';
    std::string head;
    AppendKey(name, head);
    if (head.empty())
      text += "[General]";
    else if (QByteArray::fromStdString(head).compare("general", Qt::CaseInsensitive) == 0)
      text += "[%General]";
    else
      text += '[' + head + ']';
    text += '\n';
    for (const auto& [key, value] : keys) {
      AppendKey(key, out.Text());
      out.Text() += '=';
      AppendEntry(*value, out);
      out.Text() += '\n';
      out.Piece();
    }
  }
  return out.Flush();
}

std::string SettingsFileText(const TSettingsValues& values) {
  std::string text;
  WriteSettingsFileText(values, [&text](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

}  // namespace qm
