#include "payengine/tarifas.h"

#include <algorithm>
#include <sstream>

#include "engine_int.h"
#include "sysfuncs/error.h"
#include "sysfuncs/strings.h"
#include "sysfuncs/textfile.h"
#include "sysfuncs/transaction.h"

namespace payengine {
namespace {

constexpr const char* kSource = "nomImpuestos";

bool IsTaxSection(const std::string& s) {
    return s == "M" || s == "A" || s == "MS" || s == "AS";
}
bool IsCreditSection(const std::string& s) {
    return s == "CM" || s == "CA";
}

const char* const kOptions[] = {"CalculoIM",   "SalMinReg",    "SalMinDF",
                                "SalMinAnual", "PerTopeAnual", "SalMinZLFN"};

}  // namespace

TaxFile ParseTaxFile(const std::vector<std::string>& lines, const std::string& name) {
    TaxFile out;
    std::string section;
    size_t lineNo = 0, sectionLine = 0;
    auto fail = [&](size_t at, const std::string& reason) {
        throw sysfuncs::Error(13, kSource, name + ", línea " + std::to_string(at) + ": " + reason);
    };
    // A finished section must have rows.
    auto close = [&] {
        if (section.empty() || section == "Opciones") return;
        const auto& rows = out.tables.back().second;
        if (rows.empty()) fail(sectionLine, "la tabla [" + section + "] no tiene rangos");
    };
    for (const std::string& raw : lines) {
        ++lineNo;
        std::string line = raw;
        if (const auto c = line.find(';'); c != std::string::npos) line.erase(c);
        line = sysfuncs::Trim(line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line.front() == '[') {
            close();
            if (line.back() != ']') fail(lineNo, "sección mal escrita: " + line);
            section = line.substr(1, line.size() - 2);
            sectionLine = lineNo;
            if (section != "Opciones" && !IsTaxSection(section) && !IsCreditSection(section))
                fail(lineNo, "sección desconocida: [" + section + "]");
            for (const auto& [s, rows] : out.tables)
                if (s == section) fail(lineNo, "la sección [" + section + "] se repite");
            if (section != "Opciones") out.tables.emplace_back(section, std::vector<TaxFileRow>{});
            continue;
        }
        if (section.empty()) fail(lineNo, "un renglón fuera de toda sección");
        if (section == "Opciones") {
            const auto eq = line.find('=');
            if (eq == std::string::npos) fail(lineNo, "se esperaba Nombre=valor");
            const std::string key = sysfuncs::Trim(line.substr(0, eq));
            const std::string value = sysfuncs::Trim(line.substr(eq + 1));
            if (std::find(std::begin(kOptions), std::end(kOptions), key) == std::end(kOptions))
                fail(lineNo, "opción desconocida: " + key);
            const auto number = sysfuncs::Currency::Parse(value);
            if (!number || (key == "CalculoIM" && number->Raw() % sysfuncs::Currency::kScale))
                fail(lineNo, "valor no válido: " + value);
            out.options.emplace_back(key, number->ToString());
            continue;
        }
        // A bracket: three or four numbers.
        std::istringstream fields(line);
        std::vector<sysfuncs::Currency> values;
        for (std::string f; fields >> f;) {
            const auto v = sysfuncs::Currency::Parse(f);
            if (!v || f.find_first_not_of("0123456789.") != std::string::npos)
                fail(lineNo, "número no válido: " + f);
            values.push_back(*v);
        }
        const size_t expected = IsCreditSection(section) ? 3 : 4;
        if (values.size() != expected)
            fail(lineNo, "se esperaban " + std::to_string(expected) + " números");
        TaxFileRow row{values[0], values[1], values[2],
                       expected == 4 ? values[3] : sysfuncs::Currency()};
        auto& rows = out.tables.back().second;
        const sysfuncs::Currency cent = sysfuncs::Currency::FromRaw(100);
        if (rows.empty() && row.low <= sysfuncs::Currency())
            fail(lineNo, "el primer límite inferior debe ser mayor que cero");
        if (row.high < row.low) fail(lineNo, "el límite superior es menor que el inferior");
        if (!rows.empty()) {
            const TaxFileRow& prev = rows.back();
            if (row.low <= prev.high) fail(lineNo, "los rangos se traslapan");
            if (row.low > prev.high + cent) fail(lineNo, "hay un hueco entre los rangos");
            if (section == "M" || section == "A") {
                // The fee is the tax of the previous bracket at its upper limit.
                const double expectedFee = prev.fee.ToDouble() + (prev.high - prev.low).ToDouble() *
                                                                     prev.pct.ToDouble() / 100;
                const double tolerance = std::max(1.0, expectedFee * 0.001);
                if (std::abs(row.fee.ToDouble() - expectedFee) > tolerance)
                    fail(lineNo, "la cuota fija no continúa el rango anterior");
            }
        }
        rows.push_back(row);
    }
    close();
    if (out.tables.empty() && out.options.empty()) fail(lineNo, "el archivo no tiene tablas");
    return out;
}

std::string TaxTableOf(CInit& init, const std::string& section) {
    if (IsCreditSection(section)) return init.GLB().TblImpC() + section.substr(1);
    return init.GLB().TblImp() + section;
}

void CTarifas::Cargar(const std::string& path) {
    detail::Guard(kSource, [&] {
        CInit& init = detail::EnsureInit(init_);
        std::vector<std::string> lines;
        if (!sysfuncs::ReadTextLines(path, lines))
            throw sysfuncs::Error(2, kSource, "No existe el archivo: " + path);
        const TaxFile file = ParseTaxFile(lines, path);
        auto& db = init.DBO();
        sysfuncs::TransactionGuard tx(db);
        for (const auto& [section, rows] : file.tables) {
            const std::string table = TaxTableOf(init, section);
            db.Execute("DELETE FROM " + table, detail::kAsync);
            for (const TaxFileRow& r : rows) {
                if (IsCreditSection(section))
                    db.Execute("INSERT INTO " + table +
                                   " ( LimInferior, LimSuperior, Credito ) VALUES (" +
                                   r.low.ToString() + ", " + r.high.ToString() + ", " +
                                   r.fee.ToString() + ")",
                               detail::kAsync);
                else
                    db.Execute(
                        "INSERT INTO " + table +
                            " ( LimInferior, LimSuperior, CuotaFija, PctExedente ) VALUES (" +
                            r.low.ToString() + ", " + r.high.ToString() + ", " + r.fee.ToString() +
                            ", " + r.pct.ToString() + ")",
                        detail::kAsync);
            }
        }
        for (const auto& [key, value] : file.options)
            db.Execute("UPDATE " + init.GLB().TblControl() + " SET " + key + " = " + value,
                       detail::kAsync);
        tx.Commit();
    });
}

}  // namespace payengine
