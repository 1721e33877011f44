/*
 * Maps HTML 4.01 named character references to their code points through a fixed open-addressing
 * hash table. The constructor packs each name's bytes into a 64-bit key, hashes key and length to
 * a starting slot and probes linearly to the next free one. Lookup repeats the same packing and
 * probe, and stops at the matching slot or at the first empty one. Instance builds the one shared
 * table on first use.
 */
#include <cstring>

#include "recognition/charset/proper_charset.h"

namespace {

// One entry: a name and its code point. No code here is 0, so Lookup's 0 can stand for an unknown
// name.
struct TNamedReference {
  const char* Name;
  std::uint16_t Code;
};

// Names are case-sensitive ('Agrave' and 'agrave' are separate entries). The constructor does not
// check PackName's result, so each name must be non-empty and no longer than kLongestName.
const TNamedReference kHtml401References[] = {
    // Latin-1 ("nbsp" is a plain space: shown and searched text should match typed spaces)
    {"nbsp", 32},
    {"iexcl", 161},
    {"cent", 162},
    {"pound", 163},
    {"curren", 164},
    {"yen", 165},
    {"brvbar", 166},
    {"sect", 167},
    {"uml", 168},
    {"copy", 169},
    {"ordf", 170},
    {"laquo", 171},
    {"not", 172},
    {"shy", 173},
    {"reg", 174},
    {"macr", 175},
    {"deg", 176},
    {"plusmn", 177},
    {"sup2", 178},
    {"sup3", 179},
    {"acute", 180},
    {"micro", 181},
    {"para", 182},
    {"middot", 183},
    {"cedil", 184},
    {"sup1", 185},
    {"ordm", 186},
    {"raquo", 187},
    {"frac14", 188},
    {"frac12", 189},
    {"frac34", 190},
    {"iquest", 191},
    {"Agrave", 192},
    {"Aacute", 193},
    {"Acirc", 194},
    {"Atilde", 195},
    {"Auml", 196},
    {"Aring", 197},
    {"AElig", 198},
    {"Ccedil", 199},
    {"Egrave", 200},
    {"Eacute", 201},
    {"Ecirc", 202},
    {"Euml", 203},
    {"Igrave", 204},
    {"Iacute", 205},
    {"Icirc", 206},
    {"Iuml", 207},
    {"ETH", 208},
    {"Ntilde", 209},
    {"Ograve", 210},
    {"Oacute", 211},
    {"Ocirc", 212},
    {"Otilde", 213},
    {"Ouml", 214},
    {"times", 215},
    {"Oslash", 216},
    {"Ugrave", 217},
    {"Uacute", 218},
    {"Ucirc", 219},
    {"Uuml", 220},
    {"Yacute", 221},
    {"THORN", 222},
    {"szlig", 223},
    {"agrave", 224},
    {"aacute", 225},
    {"acirc", 226},
    {"atilde", 227},
    {"auml", 228},
    {"aring", 229},
    {"aelig", 230},
    {"ccedil", 231},
    {"egrave", 232},
    {"eacute", 233},
    {"ecirc", 234},
    {"euml", 235},
    {"igrave", 236},
    {"iacute", 237},
    {"icirc", 238},
    {"iuml", 239},
    {"eth", 240},
    {"ntilde", 241},
    {"ograve", 242},
    {"oacute", 243},
    {"ocirc", 244},
    {"otilde", 245},
    {"ouml", 246},
    {"divide", 247},
    {"oslash", 248},
    {"ugrave", 249},
    {"uacute", 250},
    {"ucirc", 251},
    {"uuml", 252},
    {"yacute", 253},
    {"thorn", 254},
    {"yuml", 255},
    // Symbols, mathematical symbols and Greek letters
    {"fnof", 0x0192},
    {"Alpha", 0x0391},
    {"Beta", 0x0392},
    {"Gamma", 0x0393},
    {"Delta", 0x0394},
    {"Epsilon", 0x0395},
    {"Zeta", 0x0396},
    {"Eta", 0x0397},
    {"Theta", 0x0398},
    {"Iota", 0x0399},
    {"Kappa", 0x039A},
    {"Lambda", 0x039B},
    {"Mu", 0x039C},
    {"Nu", 0x039D},
    {"Xi", 0x039E},
    {"Omicron", 0x039F},
    {"Pi", 0x03A0},
    {"Rho", 0x03A1},
    {"Sigma", 0x03A3},
    {"Tau", 0x03A4},
    {"Upsilon", 0x03A5},
    {"Phi", 0x03A6},
    {"Chi", 0x03A7},
    {"Psi", 0x03A8},
    {"Omega", 0x03A9},
    {"alpha", 0x03B1},
    {"beta", 0x03B2},
    {"gamma", 0x03B3},
    {"delta", 0x03B4},
    {"epsilon", 0x03B5},
    {"zeta", 0x03B6},
    {"eta", 0x03B7},
    {"theta", 0x03B8},
    {"iota", 0x03B9},
    {"kappa", 0x03BA},
    {"lambda", 0x03BB},
    {"mu", 0x03BC},
    {"nu", 0x03BD},
    {"xi", 0x03BE},
    {"omicron", 0x03BF},
    {"pi", 0x03C0},
    {"rho", 0x03C1},
    {"sigmaf", 0x03C2},
    {"sigma", 0x03C3},
    {"tau", 0x03C4},
    {"upsilon", 0x03C5},
    {"phi", 0x03C6},
    {"chi", 0x03C7},
    {"psi", 0x03C8},
    {"omega", 0x03C9},
    {"thetasym", 0x03D1},
    {"upsih", 0x03D2},
    {"piv", 0x03D6},
    {"bull", 0x2022},
    {"hellip", 0x2026},
    {"prime", 0x2032},
    {"Prime", 0x2033},
    {"oline", 0x203E},
    {"frasl", 0x2044},
    {"image", 0x2111},
    {"weierp", 0x2118},
    {"real", 0x211C},
    {"trade", 0x2122},
    {"alefsym", 0x2135},
    {"larr", 0x2190},
    {"uarr", 0x2191},
    {"rarr", 0x2192},
    {"darr", 0x2193},
    {"harr", 0x2194},
    {"crarr", 0x21B5},
    {"lArr", 0x21D0},
    {"uArr", 0x21D1},
    {"rArr", 0x21D2},
    {"dArr", 0x21D3},
    {"hArr", 0x21D4},
    {"forall", 0x2200},
    {"part", 0x2202},
    {"exist", 0x2203},
    {"empty", 0x2205},
    {"nabla", 0x2207},
    {"isin", 0x2208},
    {"notin", 0x2209},
    {"ni", 0x220B},
    {"prod", 0x220F},
    {"sum", 0x2211},
    {"minus", 0x2212},
    {"lowast", 0x2217},
    {"radic", 0x221A},
    {"prop", 0x221D},
    {"infin", 0x221E},
    {"ang", 0x2220},
    {"and", 0x2227},
    {"or", 0x2228},
    {"cap", 0x2229},
    {"cup", 0x222A},
    {"int", 0x222B},
    {"there4", 0x2234},
    {"sim", 0x223C},
    {"cong", 0x2245},
    {"asymp", 0x2248},
    {"ne", 0x2260},
    {"equiv", 0x2261},
    {"le", 0x2264},
    {"ge", 0x2265},
    {"sub", 0x2282},
    {"sup", 0x2283},
    {"nsub", 0x2284},
    {"sube", 0x2286},
    {"supe", 0x2287},
    {"oplus", 0x2295},
    {"otimes", 0x2297},
    {"perp", 0x22A5},
    {"sdot", 0x22C5},
    {"lceil", 0x2308},
    {"rceil", 0x2309},
    {"lfloor", 0x230A},
    {"rfloor", 0x230B},
    {"lang", 0x2329},
    {"rang", 0x232A},
    {"loz", 0x25CA},
    {"spades", 0x2660},
    {"clubs", 0x2663},
    {"hearts", 0x2665},
    {"diams", 0x2666},
    // Markup-significant and internationalisation characters
    {"quot", 34},
    {"amp", 38},
    {"lt", 60},
    {"gt", 62},
    {"OElig", 0x0152},
    {"oelig", 0x0153},
    {"Scaron", 0x0160},
    {"scaron", 0x0161},
    {"Yuml", 0x0178},
    {"circ", 0x02C6},
    {"tilde", 0x02DC},
    {"ensp", 0x2002},
    {"emsp", 0x2003},
    {"thinsp", 0x2009},
    {"zwnj", 0x200C},
    {"zwj", 0x200D},
    {"lrm", 0x200E},
    {"rlm", 0x200F},
    {"ndash", 0x2013},
    {"mdash", 0x2014},
    {"lsquo", 0x2018},
    {"rsquo", 0x2019},
    {"sbquo", 0x201A},
    {"ldquo", 0x201C},
    {"rdquo", 0x201D},
    {"bdquo", 0x201E},
    {"dagger", 0x2020},
    {"Dagger", 0x2021},
    {"permil", 0x2030},
    {"lsaquo", 0x2039},
    {"rsaquo", 0x203A},
    {"euro", 0x20AC},
};

// Packs up to eight name bytes into one word; false for names that cannot be
// in the table.
bool PackName(std::string_view name, std::uint64_t* key) {
  // Refusing these before packing keeps the shift below inside the 64-bit word only while
  // kLongestName is at most 8.
  if (name.empty() || name.size() > TProperCharset::THTMLEntities::kLongestName) return false;
  std::uint64_t packed = 0;
  // Byte i fills bits 8i to 8i+7. For 'lt', 'l' takes the lowest byte, 't' the next, and all
  // higher bytes stay zero.
  for (std::size_t i = 0; i < name.size(); ++i)
    packed |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
  *key = packed;
  return true;
}

// Mixing in the length gives a name and the same bytes followed by zero bytes different hash
// inputs. The top `bits` bits of the product pick the slot, so the result is below 2^bits. bits
// must be 1 to 63, since a shift by 64 is undefined.
std::size_t HashSlot(std::uint64_t key, std::size_t length, unsigned bits) {
  return static_cast<std::size_t>(((key ^ length) * 0x9E3779B97F4A7C15ULL) >> (64 - bits));
}

}  // namespace

TProperCharset::THTMLEntities::THTMLEntities() {
  // A zero Length marks a free slot, and no stored name is empty, so every used slot has a
  // non-zero Length.
  std::memset(Slots, 0, sizeof(Slots));
  // The slot count is a power of two, so masking wraps a probe from the last slot back to slot 0.
  const std::size_t mask = (std::size_t{1} << kSlotBits) - 1;
  for (const TNamedReference& ref : kHtml401References) {
    std::uint64_t key = 0;
    const std::size_t length = std::strlen(ref.Name);
    PackName(std::string_view(ref.Name, length), &key);
    std::size_t slot = HashSlot(key, length, kSlotBits);
    // Linear probing walks past occupied slots until it reaches a free one or the same name,
    // meaning the same key and the same length.
    while (Slots[slot].Length != 0 && !(Slots[slot].Key == key && Slots[slot].Length == length))
      slot = (slot + 1) & mask;
    if (Slots[slot].Length != 0) continue;  // a repeated name keeps its first code
    Slots[slot] = TSlot{key, ref.Code, static_cast<std::uint8_t>(length)};
    // Counts distinct names only, since repeats skipped the store above.
    ++Size;
  }
}

std::uint16_t TProperCharset::THTMLEntities::Lookup(std::string_view name) const {
  std::uint64_t key = 0;
  // A name that cannot be in the table, empty or too long, gives 0 without probing.
  if (!PackName(name, &key)) return 0;
  const std::size_t mask = (std::size_t{1} << kSlotBits) - 1;
  // The probe starts where the constructor started for the same name and takes the same steps, so
  // a stored name is met before any empty slot. The loop ends only at a match or an empty slot, so
  // the table must keep at least one slot free.
  for (std::size_t slot = HashSlot(key, name.size(), kSlotBits);; slot = (slot + 1) & mask) {
    const TSlot& s = Slots[slot];
    if (s.Length == 0) return 0;
    // Key and length must both match, because the packed key alone cannot tell trailing zero bytes
    // apart.
    if (s.Key == key && s.Length == name.size()) return s.Code;
  }
}

const TProperCharset::THTMLEntities& TProperCharset::THTMLEntities::Instance() {
  // Built on the first call. C++ runs this construction once even when several threads call at the
  // same time, and every later call returns the same table.
  static const THTMLEntities table;
  return table;
}

namespace {
// Built during start-up, before any thread can convert text.
const TProperCharset::THTMLEntities& g_entitiesAtStart = TProperCharset::THTMLEntities::Instance();
}  // namespace
