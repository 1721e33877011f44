// Loads arbitrary bytes as an XML document and checks the round trip every
// stored file relies on: a document that loads is saved as bytes that load
// again, to the same elements with the same texts, and save to the same bytes;
// and the saved bytes stay within a small multiple of the input's size, however
// deep the input nests (escaping a quote takes six bytes for one).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "store/xml_document.h"

namespace {

constexpr size_t kMaxGrowth = 8;
constexpr size_t kDeclarationBytes = 64;

// Each element's name and text in document order.
std::vector<std::string> Elements(qm::XmlDocument& doc) {
  std::vector<std::string> out;
  const qm::XmlElement root = doc.DocumentElement();
  for (qm::XmlElement e = root; e; e = e.NextInSubtree(root)) {
    out.push_back(e.Name());
    out.push_back(e.Text());
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::XmlDocument first;
  if (!first.LoadBytes(std::string_view(reinterpret_cast<const char*>(data), size))) {
    FUZZ_CHECK(!first.DocumentElement());
    FUZZ_CHECK(!first.ErrorText().empty());
    return 0;
  }
  FUZZ_CHECK(first.DocumentElement());
  FUZZ_CHECK(!first.Modified());
  const std::string saved = first.ToBytes();
  FUZZ_CHECK(saved.size() <= kMaxGrowth * size + kDeclarationBytes);

  qm::XmlDocument second;
  FUZZ_CHECK(second.LoadBytes(saved));
  FUZZ_CHECK(Elements(second) == Elements(first));
  FUZZ_CHECK(second.ToBytes() == saved);
  return 0;
}
