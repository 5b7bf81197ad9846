#include "platform/xml/LongCdataSections.h"

#include <string_view>
#include <vector>

namespace tidewell::LongCdataSections {

namespace {

constexpr std::string_view kSectionStart = "<![CDATA[";
constexpr std::string_view kSectionEnd = "]]>";
constexpr std::string_view kBetweenPieces = "]]><![CDATA[";

bool endsACharacter(char byte) {
  return static_cast<unsigned char>(byte) < 0x30;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view lowerCasePrefix) {
  if (text.size() < lowerCasePrefix.size()) return false;
  for (size_t i = 0; i < lowerCasePrefix.size(); ++i) {
    char character = text[i];
    if (character >= 'A' && character <= 'Z') character = char(character - 'A' + 'a');
    if (character != lowerCasePrefix[i]) return false;
  }
  return true;
}

// The encoding named by the XML declaration, which comes first when there is one.
std::string_view declaredEncoding(std::string_view document) {
  if (document.starts_with("\xEF\xBB\xBF")) document.remove_prefix(3);
  if (!document.starts_with("<?xml")) return {};
  const std::string_view declaration = document.substr(0, document.find("?>"));
  const size_t name = declaration.find("encoding");
  if (name == std::string_view::npos) return {};
  const size_t quote = declaration.find_first_of("\"'", name);
  if (quote == std::string_view::npos) return {};
  const std::string_view value = declaration.substr(quote + 1);
  return value.substr(0, value.find(declaration[quote]));
}

bool isStateful(std::string_view encoding) {
  for (std::string_view prefix : {"iso-2022", "csiso2022", "utf-7", "hz"})
    if (startsWithIgnoringCase(encoding, prefix)) return true;
  return false;
}

// Just past `marker` from `from` on; the document's end when it never comes.
size_t after(std::string_view document, std::string_view marker, size_t from) {
  const size_t found = document.find(marker, from);
  return found == std::string_view::npos ? document.size() : found + marker.size();
}

// Just past the document type declaration whose name begins at `from`. Its
// internal subset may quote anything and hold comments and instructions.
size_t afterDocumentType(std::string_view document, size_t from) {
  bool inSubset = false;
  for (size_t at = from; at < document.size();) {
    const std::string_view rest = document.substr(at);
    if (inSubset && rest.starts_with("<!--")) {
      at = after(document, "-->", at + 4);
    } else if (inSubset && rest.starts_with("<?")) {
      at = after(document, "?>", at + 2);
    } else if (rest[0] == '"' || rest[0] == '\'') {
      at = after(document, rest.substr(0, 1), at + 1);
    } else {
      if (rest[0] == '[') inSubset = true;
      if (rest[0] == ']') inSubset = false;
      if (rest[0] == '>' && !inSubset) return at + 1;
      ++at;
    }
  }
  return document.size();
}

// Cuts for the section content [begin, end): each after the last byte that ends
// a character within a piece's length, or, when a piece has none, after the
// first one beyond it.
void addCuts(std::string_view document, size_t begin, size_t end, size_t pieceBytes,
             std::vector<size_t>& cuts) {
  size_t pieceStart = begin;
  while (end - pieceStart > pieceBytes) {
    size_t cut = pieceStart + pieceBytes;
    while (cut > pieceStart && !endsACharacter(document[cut - 1])) --cut;
    if (cut == pieceStart) {
      cut = pieceStart + pieceBytes;
      while (cut < end && !endsACharacter(document[cut - 1])) ++cut;
      if (cut >= end) return;
    }
    cuts.push_back(cut);
    pieceStart = cut;
  }
}

// Where the long sections' pieces begin. Only a "<" in content begins markup,
// and only comments, instructions and the document type may hold the section
// marker as plain characters: they are stepped over whole.
std::vector<size_t> cutsOf(std::string_view document, size_t pieceBytes) {
  std::vector<size_t> cuts;
  for (size_t at = document.find('<'); at != std::string_view::npos; at = document.find('<', at)) {
    const std::string_view rest = document.substr(at);
    if (rest.starts_with(kSectionStart)) {
      const size_t content = at + kSectionStart.size();
      const size_t end = document.find(kSectionEnd, content);
      if (end == std::string_view::npos) break;
      addCuts(document, content, end, pieceBytes, cuts);
      at = end + kSectionEnd.size();
    } else if (rest.starts_with("<!--")) {
      at = after(document, "-->", at + 4);
    } else if (rest.starts_with("<?")) {
      at = after(document, "?>", at + 2);
    } else if (rest.starts_with("<!DOCTYPE")) {
      at = afterDocumentType(document, at + 9);
    } else {
      ++at;
    }
  }
  return cuts;
}

}  // namespace

std::optional<QByteArray> cutIntoPieces(const QByteArray& data, qsizetype pieceBytes) {
  // A section longer than a piece needs a longer document.
  if (pieceBytes <= 0 || data.size() <= pieceBytes) return std::nullopt;
  const std::string_view document(data.constData(), size_t(data.size()));
  if (isStateful(declaredEncoding(document))) return std::nullopt;
  const std::vector<size_t> cuts = cutsOf(document, size_t(pieceBytes));
  if (cuts.empty()) return std::nullopt;

  QByteArray pieces;
  pieces.reserve(data.size() + qsizetype(cuts.size() * kBetweenPieces.size()));
  size_t from = 0;
  for (const size_t cut : cuts) {
    pieces.append(data.constData() + from, qsizetype(cut - from));
    pieces.append(kBetweenPieces.data(), qsizetype(kBetweenPieces.size()));
    from = cut;
  }
  pieces.append(data.constData() + from, data.size() - qsizetype(from));
  return pieces;
}

}  // namespace tidewell::LongCdataSections
