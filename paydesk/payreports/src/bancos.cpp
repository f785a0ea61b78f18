#include "payreports/bancos.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "payengine/fechas.h"
#include "payengine/param.h"
#include "payengine/registros.h"
#include "payreports/name.h"
#include "sysfuncs/error.h"
#include "sysfuncs/format.h"
#include "sysfuncs/strings.h"

namespace payreports {
namespace {

constexpr const char* kSource = "payreports";

std::string Text(const sysfuncs::Variant& v) {
    return v.IsNull() || v.IsEmpty() ? "" : sysfuncs::Trim(v.ToString());
}

void Attr(xmlNodePtr node, const char* name, const std::string& value) {
    xmlNewProp(node, BAD_CAST name, BAD_CAST value.c_str());
}

}  // namespace

std::vector<std::string> CBancos::StyleSheets(const std::string& folder) {
    namespace fs = std::filesystem;
    auto list = [](const fs::path& dir) {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec))
            if (e.is_regular_file() && sysfuncs::Lower(e.path().extension().string()) == ".xsl")
                out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    auto sheets = list(folder);
    if (sheets.empty()) sheets = list(fs::path(folder) / "Default");
    if (sheets.empty()) {
        // The factory copy: "Default" inserted before the folder's own name.
        fs::path p = fs::path(folder);
        if (!p.has_filename()) p = p.parent_path();
        sheets = list(p.parent_path() / "Default" / p.filename());
    }
    if (sheets.empty())
        throw sysfuncs::Error(1, kSource,
                              "No existen archivos de configuracion (.xsl) para crear el archivo "
                              "de salida. Deber estar en el directorio de instalación de Nomina");
    return sheets;
}

std::vector<std::string> CBancos::Bancos() {
    payengine::CInit& init = *init_;
    std::vector<std::string> out = {"(Todos)"};
    auto rs = init.DBO().OpenRS(
        "SELECT DISTINCT BancoNombre FROM " + init.GLB().TblTrab() + " ORDER BY BancoNombre",
        sysfuncs::dbOpenForwardOnly);
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const std::string b = Text(rs->Fields(0));
        if (!b.empty()) out.push_back(b);
    }
    return out;
}

void CBancos::Generar(const BankOptions& o) {
    if (o.output.empty()) throw sysfuncs::Error(1, kSource, "Debe alimentar un nombre de archivo");
    if (!init_)
        throw sysfuncs::Error(91, kSource, "Variable de objeto o bloque With no establecido");
    payengine::CInit& init = *init_;
    auto& fn = init.FN();
    const std::string letter = payengine::PayFormLetter(sysfuncs::Variant(o.fPago));
    const std::string table = init.GLB().TblNomina() + letter;
    if (!init.DBO().TableExist(table)) throw sysfuncs::Error(1, kSource, "No se proceso la Nómina");

    // The period of the processed payroll.
    payengine::CControl control;
    control.INIT(init_);
    control.GetData();
    payengine::CFechas fechas;
    fechas.INIT(init_);
    fechas.GetData();
    const sysfuncs::Variant f(letter);
    const int cve = control.CveProc(f);
    if (cve >= 1 && cve <= 99) fechas.CalculaPeriodo(f, cve);
    payengine::CEmpresa empresa;
    empresa.INIT(init_);
    empresa.GetData();

    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "Trabajadores");
    xmlDocSetRootElement(doc, root);
    const auto iso = [](const sysfuncs::Date& d) { return d.ToIso(); };
    Attr(root, "NombreEmpresa", empresa.Nombre);
    Attr(root, "FormaPago", fechas.FormaPago(f));
    Attr(root, "Periodo", std::to_string(cve >= 1 && cve <= 99 ? cve : fechas.Periodo(f)));
    Attr(root, "FechaInicioPeriodo", iso(fechas.FeInicioPer(f)));
    Attr(root, "FechaFinPeriodo", iso(fechas.FeFinPer(f)));
    Attr(root, "FechaDeHoy", iso(todaySet_ ? today_ : sysfuncs::Date::Today()));
    try {
        const std::string workers = init.GLB().TblTrab();
        std::string sql =
            "SELECT FPago, TrabID, Nombre, BancoNombre, BancoNoCta, NoIMSS, NoRFC, CURP, " +
            fn.SQLAlias("(SELECT SUM(Valor) FROM " + table + " N WHERE N.TrabID = " + workers +
                            ".TrabID AND N.Concepto >= 1 AND N.Concepto <= 99)",
                        "TotPer") +
            ", " +
            fn.SQLAlias("(SELECT SUM(Valor) FROM " + table + " N WHERE N.TrabID = " + workers +
                            ".TrabID AND N.Concepto >= 100 AND N.Concepto <= 199)",
                        "TotDed") +
            " FROM " + workers;
        if (!o.banco.empty() && o.banco != "(Todos)")
            sql += " WHERE BancoNombre = " + fn.Quotes(o.banco);
        sql += " ORDER BY Nombre";
        if (bar_) {
            bar_->CaptionBar("Generando Archivo...");
            bar_->ShowForm();
        }
        auto rs = init.DBO().OpenRS(sql, sysfuncs::dbOpenForwardOnly);
        CName name;
        long n = 0;
        for (; !rs->IsEOF(); rs->MoveNext()) {
            const sysfuncs::Variant per = rs->Fields(8), ded = rs->Fields(9);
            sysfuncs::Currency net = per.IsNull() ? sysfuncs::Currency() : per.ToCurrency();
            if (!ded.IsNull()) net -= ded.ToCurrency();
            if (net <= sysfuncs::Currency()) continue;
            xmlNodePtr w = xmlNewChild(root, nullptr, BAD_CAST "Trabajador", nullptr);
            const std::string nombre = Text(rs->Fields(2));
            name.NombreCompleto(nombre);
            Attr(w, "TrabID", sysfuncs::Format(rs->Fields(1), "000000"));
            Attr(w, "Nombre", nombre);
            Attr(w, "NoRFC", Text(rs->Fields(6)));
            Attr(w, "NoIMSS", Text(rs->Fields(5)));
            Attr(w, "CURP", Text(rs->Fields(7)));
            Attr(w, "BancoNombre", Text(rs->Fields(3)));
            Attr(w, "BancoNoCta", Text(rs->Fields(4)));
            Attr(w, "Neto", sysfuncs::Format(net, "########0.00"));
            Attr(w, "Nombres", name.Nombre());
            Attr(w, "ApellidoPaterno", name.ApellidoPaterno());
            Attr(w, "ApellidoMaterno", name.ApellidoMaterno());
            if (bar_ && ++n % 64 == 0) bar_->DoEvents();
        }
        rs.reset();
        const std::string xmlPath = o.output + ".xml";
        if (xmlSaveFormatFileEnc(xmlPath.c_str(), doc, "UTF-8", 1) < 0)
            throw sysfuncs::Error(75, kSource,
                                  "Error de acceso a la ruta o el archivo: " + xmlPath);

        // The style sheet transforms the document; it may read, never write.
        xsltStylesheetPtr sheet = xsltParseStylesheetFile(BAD_CAST o.styleSheet.c_str());
        if (!sheet)
            throw sysfuncs::Error(1, kSource, "No se pudo leer la hoja de estilo: " + o.styleSheet);
        xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
        xsltTransformContextPtr ctx = xsltNewTransformContext(sheet, doc);
        xsltSetCtxtSecurityPrefs(prefs, ctx);
        xmlDocPtr result = xsltApplyStylesheetUser(sheet, doc, nullptr, nullptr, nullptr, ctx);
        xsltFreeTransformContext(ctx);
        xsltFreeSecurityPrefs(prefs);
        xmlChar* text = nullptr;
        int length = 0;
        const bool ok = result && xsltSaveResultToString(&text, &length, result, sheet) == 0;
        if (result) xmlFreeDoc(result);
        xsltFreeStylesheet(sheet);
        if (!ok) {
            xmlFree(text);
            throw sysfuncs::Error(
                1, kSource, "La hoja de estilo no pudo transformar el documento: " + o.styleSheet);
        }
        std::ofstream out(o.output, std::ios::binary | std::ios::trunc);
        if (text) out.write(reinterpret_cast<const char*>(text), length);
        out << "\r\n";
        xmlFree(text);
        if (!out)
            throw sysfuncs::Error(75, kSource,
                                  "Error de acceso a la ruta o el archivo: " + o.output);
    } catch (...) {
        xmlFreeDoc(doc);
        if (bar_) bar_->HideForm();
        throw;
    }
    xmlFreeDoc(doc);
    if (bar_) bar_->HideForm();
}

}  // namespace payreports
