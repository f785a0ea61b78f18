#include "payreports/cfdi.h"

#include <libxml/parser.h>
#include <libxml/uri.h>
#include <libxml/xmlschemas.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <filesystem>

#include "sysfuncs/error.h"

namespace fs = std::filesystem;

namespace payreports {
namespace {

constexpr const char* kSource = "CFDI";
constexpr const char* kCfd = "www.sat.gob.mx/sitio_internet/cfd/";

// A file URL for schemaLocation (paths with spaces included).
std::string FileUrl(const std::string& path) {
    xmlChar* escaped = xmlURIEscapeStr(BAD_CAST path.c_str(), BAD_CAST "/");
    std::string url = "file://" + std::string(reinterpret_cast<const char*>(escaped));
    xmlFree(escaped);
    return url;
}

void Collect(void* user, xmlErrorPtr e) {
    auto* out = static_cast<std::vector<std::string>*>(user);
    std::string text = e && e->message ? e->message : "error";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    out->push_back("línea " + std::to_string(e ? e->line : 0) + ": " + text);
}

// Parsing never reaches the network nor expands entities from outside.
constexpr int kParse = XML_PARSE_NONET | XML_PARSE_NOCDATA;

}  // namespace

struct CSatEsquemas::Impl {
    std::string folder, bundle, transform;
    xmlSchemaPtr schema = nullptr;
    xsltStylesheetPtr sheet = nullptr;
    ~Impl() {
        if (schema) xmlSchemaFree(schema);
        if (sheet) xsltFreeStylesheet(sheet);
    }
};

CSatEsquemas::CSatEsquemas(const std::string& folder) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.folder = fs::absolute(folder).lexically_normal().string();
    if (m.folder.empty() || m.folder.back() != '/') m.folder += '/';
    const std::string cfd = m.folder + kCfd;
    const std::string files[] = {cfd + "4/cfdv40.xsd", cfd + "nomina/nomina12.xsd",
                                 cfd + "TimbreFiscalDigital/TimbreFiscalDigitalv11.xsd",
                                 cfd + "catalogos/catCFDI.xsd",
                                 cfd + "4/cadenaoriginal_4_0/cadenaoriginal_4_0.xslt"};
    for (const std::string& f : files)
        if (!fs::exists(f))
            throw sysfuncs::Error(53, kSource, "No se encontraron los esquemas del SAT: " + f);
    m.transform = files[4];
    m.bundle =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
        "  <xs:import namespace=\"http://www.sat.gob.mx/cfd/4\" schemaLocation=\"" +
        FileUrl(files[0]) +
        "\"/>\n"
        "  <xs:import namespace=\"http://www.sat.gob.mx/nomina12\" schemaLocation=\"" +
        FileUrl(files[1]) +
        "\"/>\n"
        "  <xs:import namespace=\"http://www.sat.gob.mx/TimbreFiscalDigital\" "
        "schemaLocation=\"" +
        FileUrl(files[2]) + "\"/>\n</xs:schema>\n";
    std::vector<std::string> problems;
    xmlSchemaParserCtxtPtr pc =
        xmlSchemaNewMemParserCtxt(m.bundle.data(), static_cast<int>(m.bundle.size()));
    xmlSchemaSetParserStructuredErrors(pc, Collect, &problems);
    m.schema = xmlSchemaParse(pc);
    xmlSchemaFreeParserCtxt(pc);
    if (!m.schema)
        throw sysfuncs::Error(53, kSource,
                              "No se pudieron leer los esquemas del SAT: " +
                                  (problems.empty() ? files[0] : problems.front()));
    m.sheet = xsltParseStylesheetFile(BAD_CAST m.transform.c_str());
    if (!m.sheet)
        throw sysfuncs::Error(53, kSource,
                              "No se pudo leer la transformación del SAT: " + m.transform);
}

CSatEsquemas::~CSatEsquemas() = default;

std::vector<std::string> CSatEsquemas::Validar(const std::string& xml) const {
    std::vector<std::string> problems;
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "cfdi.xml", "UTF-8",
                                  kParse | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        const xmlError* e = xmlGetLastError();
        problems.push_back("El documento no es XML: " +
                           std::string(e && e->message ? e->message : "no se pudo leer"));
        return problems;
    }
    xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(impl_->schema);
    xmlSchemaSetValidStructuredErrors(vc, Collect, &problems);
    const int rc = xmlSchemaValidateDoc(vc, doc);
    xmlSchemaFreeValidCtxt(vc);
    xmlFreeDoc(doc);
    if (rc != 0 && problems.empty()) problems.push_back("línea 0: el documento no es válido");
    return problems;
}

std::string CSatEsquemas::CadenaOriginal(const std::string& xml) const {
    xmlDocPtr doc =
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "cfdi.xml", "UTF-8", kParse);
    if (!doc) throw sysfuncs::Error(13, kSource, "El documento no es XML");
    // The SAT's transform reads its own include files, nothing else.
    xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
    xsltTransformContextPtr ctx = xsltNewTransformContext(impl_->sheet, doc);
    xsltSetCtxtSecurityPrefs(prefs, ctx);
    xmlDocPtr out = xsltApplyStylesheetUser(impl_->sheet, doc, nullptr, nullptr, nullptr, ctx);
    xsltFreeTransformContext(ctx);
    xsltFreeSecurityPrefs(prefs);
    xmlChar* text = nullptr;
    int length = 0;
    const bool ok = out && xsltSaveResultToString(&text, &length, out, impl_->sheet) == 0;
    if (out) xmlFreeDoc(out);
    xmlFreeDoc(doc);
    std::string result;
    if (text) result.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    xmlFree(text);
    if (!ok || result.empty())
        throw sysfuncs::Error(13, kSource, "No se pudo obtener la cadena original del CFDI");
    return result;
}

std::string CSatEsquemas::EsquemaConjunto() const {
    return impl_->bundle;
}

std::string CSatEsquemas::Transformacion() const {
    return impl_->transform;
}

}  // namespace payreports
