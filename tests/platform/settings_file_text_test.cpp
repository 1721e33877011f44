// The settings file's text is the one QSettings itself writes for the same
// values: every case is written by QSettings into a file of its own and
// compared byte for byte, so that a Qt whose format differs fails here.
#include "platform/settings_file_text.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QStringList>
#include <QTimeZone>
#include <filesystem>
#include <string>

#include "common/test_support.h"

namespace {

// Writes the values with QSettings in INI format to a fresh file and returns the file's bytes, the
// reference that SettingsFileText must match.
std::string WrittenByQSettings(const qm::TSettingsValues& values) {
  // The counter gives every call a file name of its own within this process.
  static int files = 0;
  const std::string path = qmtest::MakeTempDir("ini") + "/file-" + std::to_string(++files) + ".conf";
  {
    // QSettings is destroyed at the end of this block, so the file is complete before it is read
    // back.
    QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
    for (const auto& [key, value] : values) settings.setValue(key, value);
    settings.sync();
    // A write error would leave the reference text incomplete, so the status is checked after the
    // sync.
    EXPECT_EQ(settings.status(), QSettings::NoError);
  }
  return qmtest::ReadFileBytes(path);
}

// Builds a string one UTF-16 unit at a time, so unpaired surrogates can be placed exactly where a
// case needs them.
QString Units(std::initializer_list<char16_t> units) {
  QString text;
  for (const char16_t u : units) text += QChar(u);
  return text;
}

TEST(SettingsFileText, IsTheTextQSettingsWritesForTheSameValues) {
  std::string allBytes;
  // Holds every byte value from 0 to 255 once, for the byte array case.
  for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);
  struct Case {
    const char* what;
    qm::TSettingsValues values;
  };
  // Cases are grouped by what the format must handle: integers as the store writes them, texts
  // that need escaping or quoting, unpaired surrogates, byte arrays, key and section names, and
  // other value types. The Neg value is written as -2147483647 - 1 so that the literal itself does
  // not overflow int.
  const Case cases[] = {
      {"the store's integers",
       {{"Settings/F1w", QVariant::fromValue<long>(800)},
        {"Settings/Neg", QVariant::fromValue<long>(-2147483647 - 1)},
        {"Scheduler/RES1", QVariant::fromValue<long>(1)}}},
      {"texts with what must be escaped or quoted",
       {{"Settings/Plain", QString("plain")},
        {"Settings/Empty", QString("")},
        {"Settings/Lead", QString(" lead")},
        {"Settings/Trail", QString("trail ")},
        {"Settings/Semicolon", QString("a;b")},
        {"Settings/CommaEquals", QString("a,b=c")},
        {"Settings/Quotes", QString("q\"uo\\te")},
        {"Settings/At", QString("@at")},
        {"Settings/LikeAVariant", QString("@Variant(x)")},
        {"Settings/LikeBytes", QString("@ByteArray(x)")},
        {"Settings/Controls", QString("tab\tnl\ncr\r\a\b\f\v\x01"
                                      "1f\x7f")},
        {"Settings/Nul", QString(QChar(0)) + "12ab" + QChar(1) + "9g"},
        {"Settings/Utf8", QString::fromUtf8("Grüße 😀 中 €")}}},
      {"lone surrogates, held by the encoder until its next character",
       {{"S/x", Units({0xD800, 'a', 0xDC00, '\n', 0xD801, '\t', 0xDC01, 0xD802})},
        {"S/SpaceThenDropped", Units({'a', ' ', 0xD800})},
        {"S/PairAtTheEnd", Units({' ', 'a', 0xD83D, 0xDE00})}}},
      {"byte arrays",
       {{"Settings/All", QByteArray(allBytes.data(), static_cast<qsizetype>(allBytes.size()))},
        {"Settings/None", QByteArray()},
        {"Settings/Spaces", QByteArray(" x ")},
        {"Settings/Digits", QByteArray("\x01"
                                       "abc\xff"
                                       "12")},
        {"Settings/Separators", QByteArray("a;b,c=d")}}},
      {"keys and sections",
       {{"A B/c d", 1},
        {"Top", QString("t")},
        {"general/x", 1},
        {"General/y", 2},
        {"Sch/Inner/V", 3},
        {"Sch/RES1", 4},
        {"A-b/y", 5},
        {"A/x", 6},
        {QString::fromUtf8("Ümlaut/ß€"), 7},
        {"x%y/z.w_v", 8}}},
      {"types read from another program's file",
       {{"T/List", QStringList{"a", "b c", "d,e"}},
        {"T/One", QStringList{"a"}},
        {"T/NoItem", QStringList{}},
        {"T/Values", QVariantList{1, QString("x"), QByteArray("y")}},
        {"T/OneValue", QVariantList{QString("x")}},
        {"T/Rect", QRect(1, 2, 3, 4)},
        {"T/Size", QSize(5, 6)},
        {"T/Point", QPoint(7, 8)},
        {"T/Invalid", QVariant()},
        {"T/Double", 1.5},
        {"T/Bool", true},
        {"T/Int", 5},
        {"T/UInt", QVariant::fromValue<unsigned long>(4294967295UL)},
        {"T/LongLong", QVariant::fromValue<qlonglong>(1LL << 40)},
        {"T/DateTime", QDateTime::fromMSecsSinceEpoch(1700000000123LL, QTimeZone::utc())}}},
  };
  // Each case is written to a file of its own, so keys from different cases never mix.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(qm::SettingsFileText(c.values), WrittenByQSettings(c.values));
  }
}

}  // namespace
