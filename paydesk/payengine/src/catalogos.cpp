/*
 * Supports the editing of formulas and tax tables: it spells out formula codes, turns pasted
 * spreadsheet text into amounts, checks brackets, and loads and stores a tax table.
 * ParseTaxClipboard relies on SheetAmount for its cells, and TaxRowProblem judges a row against
 * the one above it. CTablaImpuestos must Load a table before it can Store; Load keeps a text image
 * of the contents, which Store compares with the database to detect changes made by others in
 * between.
 */
#include "payengine/catalogos.h"

#include <cctype>

#include "sysfuncs/error.h"
#include "sysfuncs/strings.h"
#include "sysfuncs/transaction.h"

namespace payengine {

// Replaces a letter p, m, b or a followed by digits with a bracketed text. If concept 12 is
// described as "Sueldo", "m12+5" becomes "[Mes,Sueldo]+5".
std::string ExplainFormula(const std::string& e,
                           const std::function<std::optional<std::string>(int)>& description) {
    std::string out;
    for (size_t i = 0; i < e.size();) {
        const char c = e[i];
        const char* kind = c == 'p'   ? "[Periodo,"
                           : c == 'm' ? "[Mes,"
                           : c == 'b' ? "[Bimestre,"
                           : c == 'a' ? "[Año,"
                                      : nullptr;
        size_t end = i + 1;
        while (kind && end < e.size() && std::isdigit(static_cast<unsigned char>(e[end])))
            ++end;
        // A letter with no digits after it, like other characters, is copied unchanged.
        if (!kind || end == i + 1) {
            out += c;
            ++i;
            continue;
        }
        const std::string digits = e.substr(i + 1, end - i - 1);
        std::optional<std::string> d;
        // Six or more digits are not looked up, which keeps stoi within the range of int; they
        // show as "#S/N#", as does a concept without a description.
        if (digits.size() < 6) d = description(std::stoi(digits));
        out += std::string(kind) + (d ? *d : "#S/N#") + "]";
        i = end;
    }
    return out;
}

// Reads one pasted cell; nullopt means it is not an amount. The minus may stand before or after
// the peso sign: "-$1,234.50" and "$-1,234.50" both give -1234.50.
std::optional<sysfuncs::Currency> SheetAmount(const std::string& cell) {
    std::string t = sysfuncs::Trim(cell);
    bool negative = false;
    if (!t.empty() && t[0] == '-') negative = true, t = sysfuncs::Trim(t.substr(1));
    if (!t.empty() && t[0] == '$') t = sysfuncs::Trim(t.substr(1));
    if (!negative && !t.empty() && t[0] == '-') negative = true, t = t.substr(1);
    if (t.empty()) return std::nullopt;
    // Thousands separators only in their places: 1,234,567.89.
    const size_t point = t.find('.');
    const std::string whole = t.substr(0, point);
    if (whole.find(',') != std::string::npos) {
        std::string plain;
        size_t group = 0;
        // Walks from the right, counting digits since the last comma. "1,234" passes with 3 digits
        // at the comma; "12,34" fails with 2, and a leading comma fails as well.
        for (size_t i = whole.size(); i-- > 0;) {
            if (whole[i] == ',') {
                if (group != 3 || i == 0) return std::nullopt;
                group = 0;
                continue;
            }
            ++group;
            plain.insert(plain.begin(), whole[i]);
        }
        t = plain + (point == std::string::npos ? "" : t.substr(point));
    }
    for (char c : t)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return std::nullopt;
    auto v = sysfuncs::Currency::Parse(t);
    if (!v) return std::nullopt;
    return negative ? sysfuncs::Currency() - *v : *v;
}

std::optional<std::vector<std::vector<sysfuncs::Currency>>> ParseTaxClipboard(
    const std::string& text) {
    const std::string t = sysfuncs::ReplaceAll(text, "\r\n", "\n");
    // Text without a line break is not taken as a table.
    if (t.find('\n') == std::string::npos) return std::nullopt;
    // One cell a line, rows separated by a line holding a blank.
    const bool column = t.find("\n \n") != std::string::npos;
    // In the column layout, "1\n100\n \n101\n200" splits into two rows of two cells. Otherwise a
    // line is a row and tabs separate its cells.
    const std::string rowSep = column ? "\n \n" : "\n";
    const char cellSep = column ? '\n' : '\t';
    std::vector<std::vector<sysfuncs::Currency>> rows;
    size_t width = 0;
    for (size_t pos = 0; pos < t.size();) {
        size_t end = t.find(rowSep, pos);
        if (end == std::string::npos) end = t.size();
        const std::string row = t.substr(pos, end - pos);
        pos = end + rowSep.size();
        std::vector<sysfuncs::Currency> kept;
        size_t start = 0;
        for (;;) {
            const size_t stop = row.find(cellSep, start);
            const std::string cell =
                row.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
            // A cell such as "En adelante" marks an open upper limit and becomes 99999999.99.
            // Other cells that are not amounts are dropped, so the width counts amounts alone.
            if (sysfuncs::Lower(cell).find("adel") != std::string::npos)
                kept.push_back(sysfuncs::Currency::Parse("99999999.99").value());
            else if (auto v = SheetAmount(cell))
                kept.push_back(*v);
            if (stop == std::string::npos) break;
            start = stop + 1;
        }
        // Rows without amounts, such as headings or blank lines, are skipped. The first row kept
        // sets the width, and a later one of another width rejects the whole paste.
        if (kept.empty()) continue;
        if (rows.empty()) width = kept.size();
        if (kept.size() != width) return std::nullopt;
        rows.push_back(std::move(kept));
    }
    if (rows.empty()) return std::nullopt;
    return rows;
}

// Returns an empty string when the row is acceptable. A lower limit equal to the upper limit above
// it passes: after 100.00, a row starting at 100.00 is accepted and one at 99.99 is reported.
std::string TaxRowProblem(const std::vector<sysfuncs::Currency>& row,
                          const std::vector<sysfuncs::Currency>* previous) {
    if (row.size() >= 2 && row[0] > row[1]) return "Limite Inferior es mayor que Limite Superior";
    if (previous && previous->size() >= 2 && !row.empty() && row[0] < (*previous)[1])
        return "Limite Inferior es menor que Limite Superior del renglon superior";
    return "";
}

std::vector<std::string> CTablaImpuestos::Columns() const {
    const bool credit = sysfuncs::StartsWithNoCase(table_, init_->GLB().TblImpC());
    if (credit) return {"LimInferior", "LimSuperior", "Credito"};
    return {"LimInferior", "LimSuperior", "CuotaFija", "PctExedente"};
}

// Writes the table as text, a line per row with "|" after each value, ordered by lower limit so
// that two images can be compared. NULL is written as zero, so the two count as equal.
std::string CTablaImpuestos::Digest() {
    std::string out;
    std::string list;
    for (const auto& c : Columns())
        list += (list.empty() ? "" : ", ") + c;
    for (auto rs =
             init_->DBO().OpenRS("SELECT " + list + " FROM " + table_ + " ORDER BY LimInferior");
         !rs->IsEOF(); rs->MoveNext()) {
        for (int c = 0; c < rs->FieldCount(); ++c)
            out += (rs->Fields(c).IsNull() ? sysfuncs::Currency() : rs->Fields(c).ToCurrency())
                       .ToString() +
                   "|";
        out += "\n";
    }
    return out;
}

void CTablaImpuestos::Load(const std::string& table) {
    // Only the tax tables: the name goes into SQL.
    const std::string imp = init_->GLB().TblImp(), cred = init_->GLB().TblImpC();
    bool known = false;
    for (const std::string& t :
         {imp + "M", imp + "A", imp + "MS", imp + "AS", cred + "M", cred + "A"})
        known = known || sysfuncs::EqualsNoCase(t, table);
    if (!known) throw sysfuncs::Error(5, "nomImpuestos", "No es una tabla de impuestos: " + table);
    // Set before Digest and Columns are called, since both depend on it.
    table_ = table;
    rows.clear();
    loaded_ = Digest();
    const size_t width = Columns().size();
    // The rows are parsed from the image itself, not from a second query, so what is edited
    // matches exactly what Store will compare against.
    for (size_t pos = 0; pos < loaded_.size();) {
        const size_t end = loaded_.find('\n', pos);
        std::vector<sysfuncs::Currency> row;
        size_t start = pos;
        for (size_t c = 0; c < width; ++c) {
            const size_t bar = loaded_.find('|', start);
            row.push_back(sysfuncs::Currency::Parse(loaded_.substr(start, bar - start)).value());
            start = bar + 1;
        }
        rows.push_back(std::move(row));
        pos = end + 1;
    }
}

void CTablaImpuestos::Store() {
    auto& db = init_->DBO();
    sysfuncs::TransactionGuard tx(db);
    // Compared inside the transaction and before the DELETE, so a table that someone else changed
    // is left as it is and error 3197 is raised.
    if (Digest() != loaded_)
        throw sysfuncs::Error(
            3197, "nomImpuestos",
            "Otro usuario cambió la tabla " + table_ + " mientras la editaba; se vuelve a leer");
    db.Execute("DELETE FROM " + table_);
    const std::vector<std::string> columns = Columns();
    std::vector<std::vector<sysfuncs::Variant>> values;
    for (const auto& r : rows) {
        std::vector<sysfuncs::Variant> v;
        // Short rows are filled with zeros and values beyond the table's columns are left out,
        // because InsertRows needs a value per column.
        for (size_t c = 0; c < columns.size(); ++c)
            v.emplace_back(c < r.size() ? r[c] : sysfuncs::Currency());
        values.push_back(std::move(v));
    }
    if (!values.empty()) db.InsertRows(table_, columns, values);
    tx.Commit();
    // Takes a new image after the commit; without it, the next Store would see these very changes
    // as another user's.
    loaded_ = Digest();
}

}  // namespace payengine
