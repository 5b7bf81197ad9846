#include "platform/xml/XmlParser.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <array>
#include <climits>
#include <cstdint>
#include <mutex>

#include "platform/xml/LongCdataSections.h"

namespace tidewell {

namespace {

std::string_view view(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

std::string_view view(const xmlChar* begin, const xmlChar* end) {
  return std::string_view(reinterpret_cast<const char*>(begin), size_t(end - begin));
}

// CDATA sections are handed to libxml2 in pieces of at most this much, so that
// it never holds more of one at a time, and none reaches its 10 MB text limit.
constexpr qsizetype kCdataPieceBytes = 1 << 20;

// The longest message kept of libxml2's own, and of the piece of the document
// some of its messages quote.
constexpr qsizetype kMessageCharacters = 200;
constexpr size_t kExcerptBytes = 64;

// Expanded entity text may be ten times the document, and a megabyte for
// small documents; real feeds use entities for single characters.
qint64 maximumEntityExpansion(qint64 documentSize) { return 10 * documentSize + (1 << 20); }

// What the Netscape RSS 0.91 DTD declares: HTML's names of the characters
// U+00A0 to U+00FF, in code point order. Feeds under that DOCTYPE use them
// without declaring them, and the DTD itself is never fetched.
constexpr std::array<const char*, 96> latin1EntityNames = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

bool namesNetscapeRss091(const xmlChar* publicId, const xmlChar* systemId) {
  if (view(publicId) == "-//Netscape Communications//DTD RSS 0.91//EN") return true;
  const std::string_view system = view(systemId);
  return system == "http://my.netscape.com/publish/formats/rss-0.91.dtd" ||
         system == "https://my.netscape.com/publish/formats/rss-0.91.dtd";
}

// Declares the entities of the Netscape DTD in the document's external subset,
// after the internal subset, so that the document's own declarations win.
void declareNetscapeEntities(xmlDocPtr document, const xmlChar* name, const xmlChar* publicId,
                             const xmlChar* systemId) {
  if (!document->extSubset && !xmlNewDtd(document, name, publicId, systemId)) return;
  for (size_t index = 0; index < latin1EntityNames.size(); ++index) {
    const unsigned codePoint = 0xA0 + unsigned(index);
    const xmlChar character[] = {xmlChar(0xC0 | (codePoint >> 6)), xmlChar(0x80 | (codePoint & 0x3F)), 0};
    xmlAddDtdEntity(document, reinterpret_cast<const xmlChar*>(latin1EntityNames[index]),
                    XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, character);
  }
}

// Printable ASCII as it stands and every other byte escaped, so that a piece of
// any document reads as one line of plain text.
QString escapedExcerpt(std::string_view bytes) {
  QString escaped;
  for (const char byte : bytes.substr(0, kExcerptBytes)) {
    switch (byte) {
      case '\n': escaped += QLatin1String("\\n"); break;
      case '\r': escaped += QLatin1String("\\r"); break;
      case '\t': escaped += QLatin1String("\\t"); break;
      case '\\': escaped += QLatin1String("\\\\"); break;
      case '"': escaped += QLatin1String("\\\""); break;
      default: {
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 0x20 && value < 0x7F)
          escaped += QLatin1Char(byte);
        else
          escaped += QStringLiteral("\\x%1").arg(value, 2, 16, QLatin1Char('0'));
      }
    }
  }
  if (bytes.size() > kExcerptBytes) escaped += QChar(0x2026);
  return escaped;
}

// Some of libxml2's messages quote the document raw after a line break
// ("CData section not finished" and the next 50 bytes). A message goes into the
// one-line log and onto the screen, so its first line is kept as text and what
// follows becomes a short escaped excerpt; neither runs on without bound.
QString readableMessage(const char* message) {
  const std::string_view text = view(reinterpret_cast<const xmlChar*>(message));
  const size_t lineBreak = text.find('\n');
  QString readable = QString::fromUtf8(text.substr(0, lineBreak)).trimmed();
  if (readable.size() > kMessageCharacters) {
    qsizetype length = kMessageCharacters;
    if (readable.at(length).isLowSurrogate()) --length;
    readable = readable.left(length) + QChar(0x2026);
  }
  if (lineBreak == std::string_view::npos) return readable;
  std::string_view quoted = text.substr(lineBreak + 1);
  if (quoted.ends_with('\n')) quoted.remove_suffix(1);
  if (!quoted.empty()) readable += QStringLiteral(": \"") + escapedExcerpt(quoted) + u'"';
  return readable;
}

void initialiseLibxml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace

// libxml2 calls these with the XmlParser as its user data. The internal-subset
// and entity callbacks hand over to libxml2's own SAX2 functions only so that
// entities declared inside the document are known; nothing else of a tree is
// built, and the document those functions need is made only for a document
// that declares a type, not for every parse.
struct XmlParser::Callbacks {
  static XmlParser& parser(void* user) { return *static_cast<XmlParser*>(user); }
  static xmlParserCtxtPtr context(void* user) { return static_cast<xmlParserCtxtPtr>(parser(user).context_); }

  static void startDocument(void* user) {
    XmlParser& self = parser(user);
    if (self.delegate_) self.delegate_->parserDidStartDocument(self);
  }

  static void endDocument(void* user) {
    XmlParser& self = parser(user);
    // libxml2 reports the end even after a fatal error; a failed parse has none.
    if (self.delegate_ && !self.firstFatalError_ && !self.aborted_) self.delegate_->parserDidEndDocument(self);
  }

  static void internalSubset(void* user, const xmlChar* name, const xmlChar* externalId,
                             const xmlChar* systemId) {
    xmlParserCtxtPtr context = Callbacks::context(user);
    if (!context->myDoc) xmlSAX2StartDocument(context);
    xmlSAX2InternalSubset(context, name, externalId, systemId);
  }

  // Nothing outside the document is read; only the entities of a DTD known by
  // name are declared from memory.
  static void externalSubset(void* user, const xmlChar* name, const xmlChar* publicId, const xmlChar* systemId) {
    xmlParserCtxtPtr context = Callbacks::context(user);
    if (context->myDoc && namesNetscapeRss091(publicId, systemId))
      declareNetscapeEntities(context->myDoc, name, publicId, systemId);
  }

  static void entityDecl(void* user, const xmlChar* name, int type, const xmlChar* publicId,
                         const xmlChar* systemId, xmlChar* content) {
    xmlSAX2EntityDecl(context(user), name, type, publicId, systemId, content);
  }

  // libxml2 bounds entity amplification only while it builds a tree; a SAX
  // reader gets every expansion replayed. Count the expanded bytes ourselves so
  // that a document of many references to a large entity fails too.
  static xmlEntityPtr getEntity(void* user, const xmlChar* name) {
    XmlParser& self = parser(user);
    xmlParserCtxtPtr context = Callbacks::context(user);
    xmlEntityPtr entity = xmlSAX2GetEntity(context, name);
    if (entity && entity->etype == XML_INTERNAL_GENERAL_ENTITY && !context->inSubset &&
        !self.countExpansion(entity->length))
      return nullptr;
    return entity;
  }

  // A parameter entity declared inside the document is expanded, within the
  // same bound. One declared outside is never read: the document is then read
  // as one whose declarations are not all known, as with an external subset.
  static xmlEntityPtr getParameterEntity(void* user, const xmlChar* name) {
    XmlParser& self = parser(user);
    xmlParserCtxtPtr context = Callbacks::context(user);
    // libxml2 goes on through the subset after a fatal error and can expand
    // nested parameter entities over and over; the parse has failed anyway.
    if (self.firstFatalError_) {
      xmlStopParser(context);
      return nullptr;
    }
    xmlEntityPtr entity = context->myDoc ? xmlSAX2GetParameterEntity(context, name) : nullptr;
    if (!entity) return nullptr;
    if (entity->etype != XML_INTERNAL_PARAMETER_ENTITY) {
      context->hasPErefs = 1;
      return nullptr;
    }
    if (!self.countExpansion(entity->length)) return nullptr;
    return entity;
  }

  // Both modes run libxml2's namespace-aware path, which is the one it keeps
  // fast and reports errors for; with processing off the names are put back
  // together as written and namespace declarations count as attributes.
  static void startElementNs(void* user, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                             int namespaceCount, const xmlChar** namespaces, int attributeCount, int,
                             const xmlChar** attributes) {
    XmlParser& self = parser(user);
    if (!self.delegate_) return;
    const bool asWritten = !self.shouldProcessNamespaces_;
    self.attributes_.clear();
    self.attributeNamesUsed_ = 0;
    // Names built here are viewed by the attribute list: no reallocation
    // (a moved string may move its characters too).
    if (asWritten && self.attributeNames_.size() < size_t(namespaceCount + attributeCount))
      self.attributeNames_.resize(size_t(namespaceCount + attributeCount));
    if (asWritten) {
      for (int i = 0; i < namespaceCount; ++i) {
        const xmlChar* declaredPrefix = namespaces[2 * i];
        const xmlChar* address = namespaces[2 * i + 1];
        const std::string_view name =
            declaredPrefix ? self.joinedName("xmlns", view(declaredPrefix)) : std::string_view("xmlns");
        self.attributes_.push_back({name, view(address)});
      }
    }
    for (int i = 0; i < attributeCount; ++i) {
      const xmlChar** attribute = attributes + 5 * i;  // local name, prefix, URI, value, value end
      const std::string_view name =
          asWritten && attribute[1] ? self.joinedName(view(attribute[1]), view(attribute[0])) : view(attribute[0]);
      self.attributes_.push_back({name, self.decodedAttributeValue(attribute[3], attribute[4])});
    }
    self.delegate_->didStartElement(self, self.nameOf(localName, prefix, uri), XmlAttributes(self.attributes_));
    self.releaseDecodedValues();
  }

  static void endElementNs(void* user, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri) {
    XmlParser& self = parser(user);
    if (!self.delegate_) return;
    self.delegate_->didEndElement(self, self.nameOf(localName, prefix, uri));
  }

  static void characters(void* user, const xmlChar* text, int length) {
    XmlParser& self = parser(user);
    if (self.delegate_) self.delegate_->foundCharacters(self, view(text, text + length));
  }

  static void structuredError(void* user, xmlErrorPtr error) {
    if (!error || error->level != XML_ERR_FATAL) return;
    parser(user).recordError(error->code, error->line, error->int2, error->message);
  }

  static xmlSAXHandler handler() {
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startDocument = startDocument;
    sax.endDocument = endDocument;
    sax.internalSubset = internalSubset;
    sax.entityDecl = entityDecl;
    sax.getEntity = getEntity;
    sax.getParameterEntity = getParameterEntity;
    sax.externalSubset = externalSubset;
    // No resolveEntity: nothing outside the document is ever fetched.
    sax.startElementNs = startElementNs;
    sax.endElementNs = endElementNs;
    sax.characters = characters;
    sax.cdataBlock = characters;
    sax.serror = structuredError;
    return sax;
  }
};

XmlParser::XmlParser(QByteArray data, bool shouldProcessNamespaces)
    : data_(std::move(data)), shouldProcessNamespaces_(shouldProcessNamespaces) {}

XmlParser::~XmlParser() { releaseDecodedValues(); }

bool XmlParser::parse() {
  initialiseLibxml();
  error_.reset();
  firstFatalError_.reset();
  aborted_ = false;
  expandedEntityBytes_ = 0;
  for (QualifiedName& entry : qualifiedNames_) entry.prefix = entry.localName = nullptr;
  if (data_.isEmpty()) {
    recordError(XML_ERR_DOCUMENT_EMPTY, 1, 1, "Document is empty");
    error_ = firstFatalError_;
    return false;
  }
  // Long CDATA sections go in pieces rather than whole, which libxml2 refuses
  // past its text limit.
  const std::optional<QByteArray> pieces = LongCdataSections::cutIntoPieces(data_, kCdataPieceBytes);
  const QByteArray& document = pieces ? *pieces : data_;
  if (document.size() > INT_MAX) {
    recordError(XML_ERR_INTERNAL_ERROR, 0, 0, "Document is too large");
    error_ = firstFatalError_;
    return false;
  }

  xmlParserCtxtPtr context = xmlCreateMemoryParserCtxt(document.constData(), int(document.size()));
  if (!context) {
    recordError(XML_ERR_NO_MEMORY, 0, 0, "Could not create the XML reader");
    error_ = firstFatalError_;
    return false;
  }
  // Each context gets its own handler copy: libxml2 may adjust the handler per
  // option, and parsers on other threads must not see that.
  auto* sax = static_cast<xmlSAXHandler*>(xmlMalloc(sizeof(xmlSAXHandler)));
  *sax = Callbacks::handler();
  xmlFree(context->sax);
  context->sax = sax;
  context->userData = this;
  // No XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_HUGE: external entities
  // stay unloaded and the expansion limits stay on.
  xmlCtxtUseOptions(context, XML_PARSE_NONET);
  context_ = context;

  xmlParseDocument(context);

  const bool wellFormed = context->wellFormed && !aborted_ && !firstFatalError_;
  if (!wellFormed) {
    if (aborted_)
      error_ = XmlError{XmlError::parserDomain, XML_ERR_USER_STOP, lineNumber(), 0,
                        QStringLiteral("The parse was aborted")};
    else if (firstFatalError_)
      error_ = firstFatalError_;
    else
      error_ = XmlError{XmlError::parserDomain, context->errNo ? context->errNo : XML_ERR_INTERNAL_ERROR,
                        lineNumber(), 0, QStringLiteral("The document is not well-formed")};
  }
  if (context->myDoc) {
    xmlFreeDoc(context->myDoc);
    context->myDoc = nullptr;
  }
  context_ = nullptr;
  xmlFreeParserCtxt(context);
  releaseDecodedValues();
  return wellFormed;
}

void XmlParser::abortParsing() {
  if (!context_ || aborted_) return;
  aborted_ = true;
  xmlStopParser(static_cast<xmlParserCtxtPtr>(context_));
}

int XmlParser::lineNumber() const {
  auto* context = static_cast<xmlParserCtxtPtr>(context_);
  return context && context->input ? context->input->line : 0;
}

// False, with the parse stopped, once the expanded entity text passes the
// bound.
bool XmlParser::countExpansion(qint64 bytes) {
  expandedEntityBytes_ += bytes;
  if (expandedEntityBytes_ <= maximumEntityExpansion(data_.size())) return true;
  auto* context = static_cast<xmlParserCtxtPtr>(context_);
  recordError(XML_ERR_ENTITY_LOOP, lineNumber(), 0, "Entity expansion exceeds the limit");
  xmlStopParser(context);
  return false;
}

void XmlParser::recordError(int code, int line, int column, const char* message) {
  if (firstFatalError_) return;
  firstFatalError_ = XmlError{XmlError::parserDomain, code, line, column, readableMessage(message)};
}

// libxml2 leaves references in attribute values as written when it does not
// build a tree ("&amp;" arrives as "&#38;"); decode them here, only when there
// is one, so that handlers see the value the document means.
std::string_view XmlParser::decodedAttributeValue(const unsigned char* begin, const unsigned char* end) {
  const std::string_view raw = view(begin, end);
  if (raw.find('&') == std::string_view::npos) return raw;
  xmlChar* decoded = xmlStringLenDecodeEntities(static_cast<xmlParserCtxtPtr>(context_), begin, int(end - begin),
                                                XML_SUBSTITUTE_REF, 0, 0, 0);
  if (!decoded) return raw;
  decodedValues_.push_back(decoded);
  return view(decoded);
}

XmlName XmlParser::nameOf(const unsigned char* localName, const unsigned char* prefix, const unsigned char* uri) {
  if (!shouldProcessNamespaces_) {
    const std::string_view qualified = qualifiedName(prefix, localName);
    return XmlName{qualified, qualified, {}, {}};
  }
  return XmlName{qualifiedName(prefix, localName), view(localName), view(prefix), view(uri)};
}

// libxml2 hands over element names from its dictionary, where each string is
// interned once and lives as long as the parse, so the two addresses identify
// the name. The slots are emptied at the start of every parse: a new
// dictionary may reuse old addresses.
std::string_view XmlParser::qualifiedName(const unsigned char* prefix, const unsigned char* localName) {
  const auto address = [](const unsigned char* text) { return reinterpret_cast<std::uintptr_t>(text); };
  // Neighbouring short names lie a few bytes apart: a multiplicative hash
  // spreads them over the slots.
  const std::uint64_t key = std::uint64_t(address(localName)) ^ (std::uint64_t(address(prefix)) << 1);
  const size_t slot = size_t((key * 0x9E3779B97F4A7C15ull) >> 58);
  static_assert(qualifiedNameSlots == 64, "the hash keeps six bits");
  QualifiedName& entry = qualifiedNames_[slot];
  if (entry.localName != localName || entry.prefix != prefix) {
    entry.prefix = prefix;
    entry.localName = localName;
    if (prefix) {
      entry.joined.assign(view(prefix));
      entry.joined += ':';
      entry.joined += view(localName);
      entry.name = entry.joined;
    } else {
      entry.name = view(localName);
    }
  }
  return entry.name;
}

std::string_view XmlParser::joinedName(std::string_view prefix, std::string_view localName) {
  std::string& name = attributeNames_[attributeNamesUsed_++];
  name.assign(prefix);
  name += ':';
  name += localName;
  return name;
}

void XmlParser::releaseDecodedValues() {
  for (xmlChar* value : decodedValues_) xmlFree(value);
  decodedValues_.clear();
}

}  // namespace tidewell
