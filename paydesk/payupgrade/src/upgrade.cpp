/*
 * Moves a company of the old system into the database of this one. Upgrade() drives it: it reads
 * the control file, checks the target, copies the old files to a private folder and checks them,
 * and only then changes data. Company data, formulas, concepts, categories and the deletions share
 * one transaction; workers, fixed items, each accumulator file and movements follow with one each.
 * The steps share the staged paths, the set of files to be read in record order, the migrated
 * worker numbers and the summary, so their order matters. Problems that need not stop the
 * migration become notes in the summary.
 */
#include "payupgrade/upgrade.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "payengine/fechas.h"
#include "payengine/ocupado.h"
#include "payengine/tablas.h"
#include "payengine/update.h"
#include "payupgrade/oldfile.h"
#include "sysfuncs/database.h"
#include "sysfuncs/error.h"
#include "sysfuncs/format.h"
#include "sysfuncs/strings.h"
#include "sysfuncs/transaction.h"

namespace fs = std::filesystem;

namespace payupgrade {
namespace {

constexpr const char* kSource = "nomUpgrade";

// Errors raised here carry this module's source, which is how the catch in Upgrade() knows them
// from foreign ones.
[[noreturn]] void Stop(long number, const std::string& description) {
    throw sysfuncs::Error(number, kSource, description);
}

// A variable that is set but empty counts as missing and the next one is tried.
std::string TempBase() {
    for (const char* name : {"TEMP", "TMP", "TMPDIR"})
        if (const char* v = std::getenv(name); v && *v) return v;
    return "/tmp";
}

// Opened as binary so that carriage returns and the 0x1A mark reach OldLines unchanged. An
// unreadable file sets ok to false and gives an empty text.
std::string ReadBytes(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Month numbers in file names have two digits: 3 gives 03, as in nomacq03, and 12 stays 12.
std::string Two(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// Whole part of an old number (worker numbers, concepts, days).
long Whole(sysfuncs::Currency c) {
    // Raw() holds the amount multiplied by kScale; the integer division drops the decimals, so
    // 12.75 gives 12.
    return static_cast<long>(c.Raw() / sysfuncs::Currency::kScale);
}

// In lower case because Code lowers the value before it looks it up.
const std::set<std::string> kYesNo = {"s", "n"};

}  // namespace

// Totals come first and the notes last, in the order in which the steps raised them.
std::vector<std::string> Summary::Lines() const {
    std::vector<std::string> out = {
        "Trabajadores: " + std::to_string(workers) +
            " (sin datos personales en nomgendb: " + std::to_string(withoutPersonal) + ")",
        "Conceptos: " + std::to_string(concepts) +
            "; categorías nuevas: " + std::to_string(categoriesAdded) +
            ", actualizadas: " + std::to_string(categoriesUpdated),
        "PyD fijas: " + std::to_string(fixedItems) +
            "; acumulados: " + std::to_string(accumulators) + " (sumados a uno repetido: " +
            std::to_string(summedAccumulators) + "); movimientos: " + std::to_string(movements) +
            " (repetidos omitidos: " + std::to_string(duplicateMovements) + ")",
        "Registros de trabajadores que no se migraron, omitidos: " +
            std::to_string(skippedOrphans) + "; textos recortados: " + std::to_string(cutTexts) +
            "; claves fuera de lo esperado: " + std::to_string(oddCodes) +
            "; números no válidos (se tomó 0): " + std::to_string(badNumbers),
    };
    if (MostWithoutPersonal())
        out.push_back(
            "Aviso: la mayoría de los trabajadores no tiene datos personales en nomgendb; revise "
            "ese archivo.");
    out.insert(out.end(), notes.begin(), notes.end());
    return out;
}

// Reads the keys Unidad A to Unidad Z. A blank one is left out of the map, so that DosPaths treats
// the drive as unmapped and not as an empty folder.
std::map<char, std::string> DrivesFromSettings(const sysfuncs::CSettings& s) {
    std::map<char, std::string> out;
    for (char c = 'A'; c <= 'Z'; ++c) {
        const sysfuncs::Variant v = s.GetSettings("Migracion", std::string("Unidad ") + c);
        if (!v.IsEmpty() && !v.IsNull() && !v.ToString().empty()) out[c] = v.ToString();
    }
    return out;
}

// Only 437 selects that page; a missing or different value gives 850.
CodePage CodePageFromSettings(const sysfuncs::CSettings& s) {
    const sysfuncs::Variant v = s.GetSettings("Migracion", "PaginaCodigos", sysfuncs::Variant(850));
    return sysfuncs::Trim(v.ToString()) == "437" ? CodePage::kCp437 : CodePage::kCp850;
}

CUpgrade::CUpgrade() = default;

// Removes the private copies after a failed run as well as after a good one. The error_code form
// is used because a destructor must not throw.
CUpgrade::~CUpgrade() {
    std::error_code ec;
    if (!stage_.empty()) fs::remove_all(stage_, ec);
}

// The first company given stays; later calls are ignored.
void CUpgrade::INIT(std::shared_ptr<payengine::CInit> init) {
    if (!init_) init_ = std::move(init);
}

// The steps may run without a progress bar, in which case this and Value do nothing.
void CUpgrade::Progress(const std::string& caption, double value) {
    if (!bar_) return;
    bar_->CaptionBar(caption);
    Value(value);
}

// Called for each record, so the bar handles pending events during long walks. Steps scale their
// records into their own stretch: workers use 20 to 40, fixed items 40 to 60.
void CUpgrade::Value(double value) {
    if (!bar_) return;
    bar_->ProgessBarValue(sysfuncs::Variant(value));
    bar_->DoEvents();
}

// Returns what Execute reports, which Categories uses as the number of rows changed. Statements go
// through RetryBusy so that a busy database is handled in one place.
long CUpgrade::Send(const std::string& sql) {
    return payengine::RetryBusy(
        *init_, bar_.get(), [&] { return init_->DBO().Execute(sql); },
        "Esperando respuesta de SQL Server...");
}

// Passes typed values to the database layer instead of SQL text, so dates, nulls and quotes need
// no formatting here. The row must follow the order of the columns.
void CUpgrade::Insert(const std::string& table, const std::vector<std::string>& columns,
                      const std::vector<sysfuncs::Variant>& row) {
    payengine::RetryBusy(
        *init_, bar_.get(), [&] { init_->DBO().InsertRows(table, columns, {row}); },
        "Esperando respuesta de SQL Server...");
}

// --- reading the old files -----------------------------------------------------

void CUpgrade::ReadControl() {
    // Entries are read afresh in each run, which also undoes any folder that Locate rewrote in an
    // earlier one.
    bool ok = false;
    const std::string bytes = ReadBytes(drvPath_, ok);
    if (!ok || drvPath_.empty()) Stop(53, "No se encontró el archivo de control: " + drvPath_);
    entries_ = ControlEntries(bytes);
    fellBack_.assign(entries_.size(), false);
}

// Returns the full path, or an empty string when the file is nowhere; the caller decides whether
// that is an error. Only the first file of an entry may switch it to the fallback folder. Later
// files must be in the same folder, so data of two places is not mixed.
std::string CUpgrade::Locate(int entry, const std::string& file, bool first) {
    const DosPaths paths(drvPath_, drives_);
    if (auto p = paths.Find(entries_[entry], file)) return *p;
    // The entry is rewritten once, at its first file, and kept so.
    if (first && !fellBack_[entry]) {
        if (auto other = paths.Fallback(entries_[entry])) {
            entries_[entry] = *other;
            fellBack_[entry] = true;
            if (auto p = paths.Find(entries_[entry], file)) return *p;
        }
    }
    return "";
}

// Copies under the name the reader expects, whatever the case of the source name, and returns the
// path of the copy.
std::string CUpgrade::Stage(const std::string& source, const std::string& as) {
    const std::string target = stage_ + "/" + as;
    std::error_code ec;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    if (ec) Stop(75, "No se pudo copiar " + source + ": " + ec.message());
    // copy_file also copies the permissions, so a file from read-only media would arrive
    // read-only; the copy has to be open to writing.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, ec);
    return target;
}

// Brings a data file and its key files together in the private folder. The path returned has no
// extension, which is how OldFile takes it; an optional file that is missing gives an empty
// string.
std::string CUpgrade::StageData(int entry, const std::string& name, const std::string& what,
                                bool first, bool required) {
    const std::string found = Locate(entry, name + ".dbf", first);
    if (found.empty()) {
        if (required) Stop(1, "No se encontro " + what + ": " + name + ".dbf");
        return "";
    }
    Stage(found, name + ".dbf");
    // The data file is copied and opened first because its header lists the key files. The inner
    // block closes it again before anyone reopens it with its keys in place.
    const std::string staged = stage_ + "/" + name;
    bool keysMissing = false;
    {
        OldFile f(staged, name);
        const std::string folder = fs::path(found).parent_path().string() + "/";
        // Key files are searched for only in the folder where the data file was found, so the keys
        // of another copy are not picked up.
        for (const std::string& key : f.KeyFiles()) {
            if (auto k = FindNoCase(folder + key))
                Stage(*k, key);
            else
                keysMissing = true;
        }
    }
    if (keysMissing) {
        // From here on the later steps skip UseIndex for this file.
        recordOrder_.insert(name);
        summary_.notes.push_back(name +
                                 ".dbf: falta un archivo de índice; se leyó en orden de "
                                 "registro");
    }
    staged_[name] = staged;
    return staged;
}

// Passes false for first, so it does not switch folders itself: it depends on a data file of the
// same entry having been located before.
std::string CUpgrade::StageText(int entry, const std::string& file, bool required) {
    const std::string found = Locate(entry, file, false);
    if (found.empty()) {
        if (required)
            Stop(53, "No se encontró el archivo: " +
                         DosPaths(drvPath_, drives_).Folder(entries_[entry]) + file);
        return "";
    }
    return Stage(found, file);
}

// The checks build on each other: the control table has to exist before the version can be
// examined, and the version has to be current before the pay forms are read.
void CUpgrade::CheckTarget() {
    auto& init = *init_;
    if (!init.DBO().TableExist(init.GLB().TblControl()))
        Stop(1, "La Base de Datos no tiene todos los componentes del sistema de Nómina.");
    payengine::CUpdate u;
    u.INIT(init_);
    if (u.NeedUpdate())
        Stop(3343,
             "La Base de Datos es de una versión anterior del sistema de Nómina: ábrala una "
             "vez con paydesk (o 'paycli upgrade') antes de migrar.");
    // Kept trimmed and in lower case, the form in which Code looks up the FPago values of workers
    // and movements.
    payForms_.clear();
    auto rs = init.DBO().OpenRS("SELECT ID FROM " + init.GLB().TblProc());
    for (; !rs->IsEOF(); rs->MoveNext())
        payForms_.insert(sysfuncs::Lower(sysfuncs::Trim(rs->Fields(0).ToString())));
}

// Gathers and checks the files before the first change to the database, so that a missing or
// broken one stops the migration while the company is still intact.
void CUpgrade::CheckFiles() {
    struct Item {
        int entry;
        const char* name;
        const char* what;
        bool first;
    };
    // Every file the migration reads is found before anything changes.
    static const Item kData[] = {
        {0, "nomcontr", "Control", true},
        {1, "nomtbsmm", "Parametros", true},
        {1, "nomtbpyd", "Conceptos de Nómina", false},
        {1, "nomtbcat", "Categorías", false},
        {2, "nomcatdb", "Trabajadores", true},
        {2, "nomgendb", "Trabajadores", false},
        {3, "nompyddb", "PyD Fijas", true},
        {4, "nomacmdb", "Acumulados", true},
        {5, "nomamvdb", "Movimientos", true},
    };
    // The entry number selects a line of the control file, and the flag marks the first file taken
    // from it. Entry 1, for instance, is settled by nomtbsmm, and nomtbpyd, nomtbcat and the texts
    // then follow its folder.
    for (const Item& item : kData) {
        const std::string staged = StageData(item.entry, item.name, item.what, item.first, true);
        // Formulas are required along with the parameters, so their absence is reported before the
        // next data files are looked for.
        if (item.entry == 1 && std::string(item.name) == "nomtbsmm")
            StageText(1, "nomtbfor.txt", true);
        CheckData(staged, item.name);
    }
    StageText(1, "nomtbsdi.txt", true);
    // The tax texts are demanded only when they will be used; otherwise a company without them can
    // still be migrated.
    if (oldTaxTables_)
        for (const char* text : {"nomtbimp.txt", "nomtbima.txt", "nomtbimc.txt"})
            StageText(1, text, true);
    // Company and Parameters read record 1 of both files without testing the result, so its
    // presence is settled here.
    for (const char* name : {"nomcontr", "nomtbsmm"}) {
        OldFile f(staged_[name], name);
        if (!f.ReadRecord(1))
            Stop(1, std::string("El archivo ") + name +
                        ".dbf no tiene el registro 1 (los datos de la empresa): no se migró nada");
    }
}

// Has three outcomes: a file that passes returns at once, one with damaged indexes is marked for
// record order, and one that is in the old format or cannot be read to its end stops the
// migration.
void CUpgrade::CheckData(const std::string& staged, const std::string& name) {
    OldFile f(staged, name);
    if (f.OldFormat())
        Stop(1, "El archivo " + name +
                    ".dbf es del formato 1.x, sin códigos de campo: conviértalo con el programa "
                    "anterior antes de migrar");
    const std::string problem = f.Check();
    if (problem.empty()) return;
    // A data file that reads to its end in record order is whole: what
    // failed is a key file, and the file is read without it.
    f.RecordOrder();
    // The visitor does nothing; the walk is made for its own checks, which throw when the records
    // do not reach a proper end.
    f.Walk([](int32_t) {});
    // A file already marked because a key file was missing gets no second note.
    if (recordOrder_.insert(name).second)
        summary_.notes.push_back(name + ".dbf: índice dañado (" + problem +
                                 "); se leyó en orden de registro");
}

// --- field readers -------------------------------------------------------------

std::string CUpgrade::Text(const OldFile& f, const std::string& code, const std::string& table,
                           const std::string& column, const std::string& who) {
    return Converted(f.Field(code), f.Type(0, code), table, column, who);
}

// Used for files whose fields are taken by their place in the record, as the concepts, categories
// and movements are.
std::string CUpgrade::TextAt(const OldFile& f, int position, const std::string& table,
                             const std::string& column, const std::string& who) {
    return Converted(f.Field(position), f.Type(position), table, column, who);
}

// The order matters: flags are translated first, then the code page, and only then is the width
// measured, in characters and not bytes. MUÑOZ counts as 5 although it takes 6 bytes in UTF-8.
std::string CUpgrade::Converted(std::string raw, char type, const std::string& table,
                                const std::string& column, const std::string& who) {
    // A logical field is a flag of this system.
    if (type == 'l') raw = raw == "1" ? "s" : "n";
    std::string text = OldText(raw, page_);
    // A width of 0 or less sets no limit.
    const int width = payengine::TextWidth(table, column);
    if (width > 0 && sysfuncs::Utf8Length(text) > static_cast<size_t>(width)) {
        ++summary_.cutTexts;
        // The note is written before the cut, so the full text is still on record.
        summary_.notes.push_back(who + ": " + column + " recortado a " + std::to_string(width) +
                                 " caracteres (\"" + text + "\")");
        text = sysfuncs::Utf8Substr(text, 0, width);
    }
    return text;
}

// An unknown code is noted but returned all the same, so the old value is kept; an empty one
// passes without a note.
std::string CUpgrade::Code(const std::string& value, const std::set<std::string>& allowed,
                           const std::string& what, const std::string& who) {
    // This system keeps one-letter codes in lower case and compares them
    // exactly.
    const std::string code = sysfuncs::Lower(value);
    if (!code.empty() && !allowed.count(code)) {
        ++summary_.oddCodes;
        summary_.notes.push_back(who + ": " + what + " \"" + value + "\" no es una clave conocida");
    }
    return code;
}

// Blank text is 0 without a note, since OldNumber accepts it. Anything unreadable is also taken as
// 0, but counted and reported.
sysfuncs::Currency CUpgrade::Number(const std::string& text, const std::string& what) {
    if (auto v = OldNumber(text)) return *v;
    ++summary_.badNumbers;
    summary_.notes.push_back(what + ": \"" + text + "\" no es un número; se tomó 0");
    return sysfuncs::Currency(0);
}

// The text put into the statement comes from the parsed amount and not from the old field, so it
// is a number whatever the field held.
std::string CUpgrade::NumberSql(const OldFile& f, const std::string& code) {
    return Number(f.Field(code), f.Name() + "." + code).ToString();
}

// Empty when there is no valid date, which Parameters takes as a sign to leave the column out.
std::string CUpgrade::DateSql(const OldFile& f, const std::string& code) {
    const auto d = OldDate(f.Field(code));
    return d ? init_->FN().FormatDBFecha(sysfuncs::Variant(*d)).ToString() : "";
}

// A blank or impossible date is stored as Null and leaves no note.
sysfuncs::Variant CUpgrade::DateValue(const std::string& text) {
    const auto d = OldDate(text);
    return d ? sysfuncs::Variant(*d) : sysfuncs::Variant::Null();
}

// Chooses the statement by the kind of database; an empty string means there is nothing to run.
std::string LogTruncation(int kind, const std::string& connect) {
    switch (kind) {
        case sysfuncs::cmUseAccess:
            // Copies SQLite's write-ahead log into the database and cuts the log file back to zero
            // length.
            return "PRAGMA wal_checkpoint(TRUNCATE)";
        case sysfuncs::cmUseSQLServer: {
            sysfuncs::CODBCConnectParts parts;
            parts.Connect(connect);
            // Without a name there is no log to point at. A closing bracket inside the name is
            // doubled, so a]b is written [a]]b].
            if (parts.DataBase().empty()) return "";
            // The database name as a bracketed identifier, never as SQL.
            return "DUMP TRANSACTION [" + sysfuncs::ReplaceAll(parts.DataBase(), "]", "]]") +
                   "] WITH TRUNCATE_ONLY";
        }
        default:
            return "";  // PostgreSQL and DB2 keep their own logs
    }
}

// Called before the first transaction and after the commits of the later ones, not while one of
// them is open.
void CUpgrade::TruncateLog() {
    auto& db = init_->DBO();
    const std::string sql = LogTruncation(db.DataBaseType(), db.DBPath());
    if (sql.empty()) return;
    try {
        db.Execute(sql);
    } catch (const sysfuncs::Error&) {
        // Only a courtesy to the server's log: the migration goes on.
    }
}

// --- the first transaction -------------------------------------------------------

void CUpgrade::Company() {
    Progress("Transfiriendo Control...", 3);
    auto& init = *init_;
    OldFile c(staged_["nomcontr"], "nomcontr"), p(staged_["nomtbsmm"], "nomtbsmm");
    // Both files stay on their record 1 for the whole method, and the two helpers below read from
    // there.
    c.ReadRecord(1);
    p.ReadRecord(1);
    // Used to look up the column widths; the statement itself takes the table's name from GLB().
    const std::string t = "nomEmpresa";
    // Gives one assignment, such as CPostal = followed by the quoted text, already converted and
    // cut to the column's width.
    auto text = [&](OldFile& f, const char* code, const char* column) {
        return std::string(column) + " = " + init.FN().Quotes(Text(f, code, t, column, "Empresa"));
    };
    auto num = [&](OldFile& f, const char* code, const char* column) {
        return std::string(column) + " = " + NumberSql(f, code);
    };
    // Name, address and representative come from nomcontr; the wages, limits and factors added
    // below come from nomtbsmm.
    std::string sets = text(c, "emp", "Nombre") + ", " + text(c, "dir1", "Direccion1") + ", " +
                       text(c, "dir2", "Direccion2") + ", " + text(c, "cye", "Ciudad") + ", " +
                       text(c, "cp", "CPostal") + ", " + text(c, "te1", "Telefono1") + ", " +
                       text(c, "te2", "Telefono2") + ", " + text(c, "rfc", "RFC") + ", " +
                       text(c, "redo", "RegEdo") + ", " + text(c, "rcam", "RegCam") + ", " +
                       text(c, "rep", "Representante") + ", " + text(c, "psto", "PuestoRep");
    sets += ", " + num(p, "sdmr", "SalMinReg") + ", " + num(p, "smdf", "SalMinDF") + ", " +
            num(p, "sman", "SalMinAnual") + ", " + num(p, "tope", "PerTopeAnual") + ", CalcRU = " +
            init.FN().Quotes(
                Code(Text(p, "swru", t, "CalcRU", "Empresa"), kYesNo, "CalcRU", "Empresa")) +
            ", " + num(p, "stru", "SalTopeRU") + ", " + num(p, "cxru", "CanXRecRU") + ", " +
            num(p, "fpes", "FacPesoRU") + ", " + num(p, "fdia", "FacDiaRU") + ", " +
            num(p, "psub", "SubAcred") + ", " + num(p, "neto", "NetoPagar") + ", " +
            num(p, "redo", "Redondeo");
    // There is no WHERE, so the values go to whatever rows the control table has; the migration
    // does not insert a company.
    Send("UPDATE " + init.GLB().TblControl() + " SET " + sets);
}

void CUpgrade::Parameters() {
    Progress("Transfiriendo Parametros...", 4);
    auto& init = *init_;
    OldFile c(staged_["nomcontr"], "nomcontr"), p(staged_["nomtbsmm"], "nomtbsmm");
    c.ReadRecord(1);
    p.ReadRecord(1);
    const std::string ajAnual = init.FN().Quotes(Code(
        Text(p, "ajan", "nomProceso", "AjAnual", "Parámetros"), kYesNo, "AjAnual", "Parámetros"));
    // The part common to both pay forms. The %s stands for the one value that differs, smmq for q
    // and smms for s, and withSal fills it in.
    const std::string common = ", SalMinMes = %s, AjAnual = " + ajAnual +
                               ", DiasAjAn = " + NumberSql(p, "dajn") +
                               ", ConNormal = " + NumberSql(p, "norm");
    auto withSal = [&](const std::string& sal) { return sysfuncs::ReplaceAll(common, "%s", sal); };
    // The calendar needs its dates: an old one missing keeps the company's.
    auto dates = [&](std::initializer_list<std::pair<const char*, const char*>> list) {
        // Each assignment ends in a comma and a space, so the result can be empty or hold several
        // dates: AnIMSS follows it in both statements and closes the list.
        std::string sets;
        for (const auto& [column, code] : list) {
            const std::string d = DateSql(c, code);
            if (d.empty())
                summary_.notes.push_back(std::string("nomcontr.") + code + " sin fecha válida; " +
                                         column + " conserva la suya");
            else
                sets += std::string(column) + " = " + d + ", ";
        }
        return sets;
    };
    // Updates the row of pay form q, with four dates; the statement after it does the same for s,
    // which has two dates and a factor. Rows of other pay forms are not touched.
    Send("UPDATE " + init.GLB().TblProc() + " SET " +
         dates({{"FeIniAn", "fiaq"}, {"FeFinAn", "ffaq"}, {"FeFin1", "fe1q"}, {"FeFin2", "fe2q"}}) +
         "AnIMSS = " + NumberSql(c, "imsq") + ", NProc = " + NumberSql(c, "nprq") +
         withSal(NumberSql(p, "smmq")) + " WHERE ID = 'q'");
    Send("UPDATE " + init.GLB().TblProc() + " SET " +
         dates({{"FeIniAn", "fias"}, {"FeFinAn", "ffas"}}) + "AnIMSS = " + NumberSql(c, "imss") +
         ", NProc = " + NumberSql(c, "mprs") + ", Factor = " + NumberSql(c, "facs") +
         withSal(NumberSql(p, "smms")) + " WHERE ID = 's'");
}

// Serves both formula tables. The old rows are deleted and each line becomes the row whose ID is
// its line number, counting from 1. Blank lines are stored too, because skipping one would shift
// the numbers of the formulas after it.
void CUpgrade::Formulas(const std::string& file, const std::string& table) {
    auto& init = *init_;
    bool ok = false;
    const std::string bytes = ReadBytes(stage_ + "/" + file, ok);
    if (!ok) Stop(53, "No se encontró el archivo: " + file);
    Send("DELETE FROM " + table);
    const std::vector<std::string> lines = OldLines(bytes);
    for (size_t n = 0; n < lines.size(); ++n) {
        std::string formula = OldText(lines[n], page_);
        // Measured in characters after the conversion to UTF-8, so accented letters count once.
        if (sysfuncs::Utf8Length(formula) > 255) {
            ++summary_.cutTexts;
            summary_.notes.push_back(file + ", línea " + std::to_string(n + 1) +
                                     ": fórmula recortada a 255 caracteres");
            formula = sysfuncs::Utf8Substr(formula, 0, 255);
        }
        Send("INSERT INTO " + table + " ( ID, Formula ) VALUES (" + std::to_string(n + 1) + "," +
             init.FN().Quotes(formula) + ")");
    }
}

void CUpgrade::Concepts() {
    Progress("Transfiriendo Conceptos...", 7);
    auto& init = *init_;
    OldFile f(staged_["nomtbpyd"], "nomtbpyd");
    // Goes by record number because that number is the concept's identity; no index is used.
    f.RecordOrder();
    // At least 1, so that an empty file does not lead to a division by zero in the progress value.
    const double total = std::max(1, f.Active());
    int k = 0;
    f.Walk([&](int32_t record) {
        // The record number names the concept: a deleted slot shifts nothing.
        const long id = record - 1;
        const std::string who = "Concepto " + std::to_string(id);
        // Only updates: a concept that the company's table lacks is not added.
        std::string sql = "UPDATE " + init.GLB().TblConceptos() + " SET  Descripcion = " +
                          init.FN().Quotes(TextAt(f, 1, "nomConceptos", "Descripcion", who));
        const long acum = Whole(Number(f.Field(2), "nomtbpyd, registro " + std::to_string(record)));
        // Values 1 to 3 switch the accumulation on. Others leave the column as the company has it
        // and do not switch it off.
        if (acum >= 1 && acum <= 3) sql += ", Acum = 's'";
        Send(sql + " WHERE ID = " + std::to_string(id));
        ++summary_.concepts;
        Value(7 + 5.0 * ++k / total);
    });
}

void CUpgrade::TaxTables() {
    Progress("Transfiriendo Impuestos...", 12);
    auto& init = *init_;
    const std::string imp = init.GLB().TblImp(), cred = init.GLB().TblImpC();
    struct TaxFile {
        const char* file;
        size_t values;
        std::string monthly, annual;
    };
    // Each text feeds two tables, the monthly one with its first twenty lines and the annual one
    // with the rest. The tax files have four numbers a line and the credit file three.
    const TaxFile files[] = {{"nomtbimp.txt", 4, imp + "M", imp + "A"},
                             {"nomtbima.txt", 4, imp + "MS", imp + "AS"},
                             {"nomtbimc.txt", 3, cred + "M", cred + "A"}};
    // Empties the four tax tables before the loop; the two credit tables are emptied when their
    // file comes up.
    for (const char* t : {"M", "A", "MS", "AS"})
        Send("DELETE FROM " + imp + t);
    for (const TaxFile& tf : files) {
        if (tf.values == 3) {
            Send("DELETE FROM " + cred + "M");
            Send("DELETE FROM " + cred + "A");
        }
        bool ok = false;
        const std::string bytes = ReadBytes(stage_ + "/" + tf.file, ok);
        if (!ok) Stop(53, std::string("No se encontró el archivo: ") + tf.file);
        const std::vector<std::string> lines = OldLines(bytes);
        // One set for each table: the same lower limit may be in the monthly and in the annual
        // one, but not twice in either.
        std::set<int64_t> seen[2];
        for (size_t n = 0; n < lines.size(); ++n) {
            const std::string where = std::string(tf.file) + ", línea " + std::to_string(n + 1);
            // A malformed line stops the migration instead of being read as zeros, because a tax
            // table with a wrong row would give wrong taxes without any sign of it.
            const auto values = TaxLine(lines[n], tf.values);
            if (!values)
                Stop(13, where + ": se esperaban " + std::to_string(tf.values) +
                             " números separados por comas (\"" + lines[n] + "\")");
            // Padding lines still count towards the twenty monthly rows.
            if ((*values)[0].Raw() <= 0) continue;
            const int annual = n >= 20 ? 1 : 0;
            // Checked here so that the error names the file and the line. The throw leaves the
            // transaction uncommitted, deletions included.
            if (!seen[annual].insert((*values)[0].Raw()).second)
                Stop(3022, where + ": el límite inferior " + (*values)[0].ToString() +
                               " ya está en la tabla");
            std::string list;
            for (const sysfuncs::Currency& v : *values)
                list += (list.empty() ? "" : ",") + v.ToString();
            Send("INSERT INTO " + (annual ? tf.annual : tf.monthly) +
                 (tf.values == 3 ? " ( LimInferior, LimSuperior, Credito )"
                                 : " ( LimInferior, LimSuperior, CuotaFija, PctExedente )") +
                 " VALUES (" + list + ")");
        }
    }
}

void CUpgrade::Categories() {
    Progress("Transfiriendo Categorias...", 15);
    auto& init = *init_;
    OldFile f(staged_["nomtbcat"], "nomtbcat");
    f.RecordOrder();
    const double total = std::max(1, f.Active());
    int k = 0;
    const std::string t = init.GLB().TblCategorias();
    f.Walk([&](int32_t record) {
        Value(15 + 5.0 * ++k / total);
        const std::string who = "Categoría del registro " + std::to_string(record);
        const std::string id = TextAt(f, 1, "nomCateg", "CatID", who);
        // Without an identifier there is nothing to match, so the record is passed over without a
        // note.
        if (id.empty()) return;
        const std::string desc = init.FN().Quotes(TextAt(f, 2, "nomCateg", "Descripcion", who));
        const std::string base = Number(f.Field(3), who).ToString();
        const std::string sdi = Number(f.Field(4), who).ToString();
        // A category already there is brought up to date, so a migration
        // can be repeated.
        if (Send("UPDATE " + t + " SET Descripcion = " + desc + ", PerBase = " + base +
                 ", SDI = " + sdi + " WHERE CatID = " + init.FN().Quotes(id)) > 0) {
            ++summary_.categoriesUpdated;
            return;
        }
        // Reached only when the UPDATE above changed no row, so the same CatID is not inserted
        // twice. Categories that the old file lacks stay in the table.
        Send("INSERT INTO " + t + " ( CatID, Descripcion, PerBase, SDI ) VALUES ( " +
             init.FN().Quotes(id) + ", " + desc + ", " + base + ", " + sdi + " )");
        ++summary_.categoriesAdded;
    });
}

// Empties the tables that refer to workers before the workers themselves, since the database may
// refuse to delete a worker that other rows still point to.
void CUpgrade::Deletions() {
    auto& init = *init_;
    auto& db = init.DBO();
    const std::string trab = init.GLB().TblTrab();
    Send("DELETE FROM " + init.GLB().TblMovim());
    Send("DELETE FROM " + init.GLB().TblAcum());
    Send("DELETE FROM " + init.GLB().TblPyDFijas());
    // Absence days of closed periods belong to the workers being replaced.
    if (db.TableExist(init.GLB().TblFaltas())) Send("DELETE FROM " + init.GLB().TblFaltas());
    const std::string link = init.GLB().TblTrabLedgra();
    // Guards for an empty result and returns the number of rows; it is used only on tables already
    // known to exist.
    auto count = [&](const std::string& table) {
        auto rs = db.OpenRS("SELECT COUNT(*) FROM " + table);
        return rs->IsEOF() ? 0L : rs->Fields(0).ToLong();
    };
    // The accounts were entered by hand in this system and the old files cannot replace them, so
    // the migration stops instead of deleting them.
    if (db.TableExist(link) && count(link) > 0)
        Stop(3200, "La tabla " + link +
                       " tiene las cuentas contables de trabajadores de la empresa; la migración "
                       "no la vacía. Bórrelas (Cuentas Contables de cada trabajador) y repita.");
    try {
        // Closed years are not emptied by the migration, so their rows can make this statement
        // fail; the handler looks for the cause.
        Send("DELETE FROM " + trab);
    } catch (const sysfuncs::Error& e) {
        // Closed years keep their accumulators per worker.
        std::string tables;
        // Probes the yearly names one by one, such as the accumulator table's name followed by
        // 1998, and lists those that hold rows.
        for (int year = 1990; year <= 2100; ++year) {
            const std::string t = init.GLB().TblAcum() + std::to_string(year);
            if (db.TableExist(t) && count(t) > 0) tables += (tables.empty() ? "" : ", ") + t;
        }
        // Keeps the original error number and description, and adds the tables found when there
        // are some.
        Stop(e.Number(),
             "No se pudieron borrar los trabajadores de la empresa" +
                 (tables.empty() ? std::string(": ")
                                 : " porque la tabla " + tables + " tiene datos de ellos: ") +
                 e.Description());
    }
}

// --- one transaction per file ----------------------------------------------------

void CUpgrade::Workers() {
    Progress("Transfiriendo Trabajadores...", 20);
    auto& init = *init_;
    // Two files are read together: w gives the worker and sets the order of the walk, and g gives
    // the personal data of the same worker.
    OldFile w(staged_["nomcatdb"], "nomcatdb"), g(staged_["nomgendb"], "nomgendb");
    if (!recordOrder_.count("nomcatdb")) w.UseIndex("nomcatfp");
    // A damaged index of the personal data: the records are found through a
    // map built from a record-order scan.
    std::map<long, int32_t> personal;
    // The index is not even tried when the file was marked for record order. If it cannot be
    // activated, the map is used as well.
    const bool byMap = recordOrder_.count("nomgendb") || !g.UseIndex("nomgendb");
    if (byMap) {
        // The data file's header names the key field even when the key file itself is useless; ntr
        // is the fallback.
        std::string code = g.IndexField("nomgendb");
        if (code.empty()) code = "ntr";
        g.RecordOrder();
        g.Walk([&](int32_t record) {
            const auto id = OldNumber(g.Field(code));
            // emplace keeps the first record when a number is repeated. Numbers that cannot be
            // read are left out of the map.
            if (id) personal.emplace(Whole(*id), record);
        });
    }
    const double total = std::max(1, w.Active());
    int k = 0;
    // The order of these names is matched by position with the row built below; a column added
    // here needs its value in the same place there.
    static const std::vector<std::string> kColumns = {
        "TrabID",       "FPago",       "Nombre",      "Depto",      "Categoria",  "Turno",
        "PtaEvt",       "PercBase",    "SalDiaInt",   "NoRFC",      "NoIMSS",     "NoInfonavit",
        "PctInfonavit", "PercAcumRU",  "DiasAcumRU",  "Activo",     "FeIngreso",  "FeSeparacion",
        "MotivoBaja",   "Sexo",        "Direccion1",  "Direccion2", "CiudadEdo",  "CP",
        "NombrePadre",  "NombreMadre", "LugarNac",    "FechaNac",   "FeContrato", "UnidMedicoFam",
        "CURP",         "PercBaseAnt", "SalDiaIntAnt"};
    // Filled here and consulted by the fixed items and the accumulators, which is why the workers
    // have to go first.
    workerIDs_.clear();
    sysfuncs::TransactionGuard tx(init.DBO());
    w.Walk([&](int32_t record) {
        Value(20 + 20.0 * ++k / total);
        const long id = Whole(Number(w.Field("ntr"), "nomcatdb.ntr"));
        // A record without a positive worker number is skipped without a note.
        if (id <= 0) return;
        const std::string who = "Trabajador " + std::to_string(id);
        // The first record of a number wins, as TrabID must be unique; the later ones are noted
        // with their record number.
        if (workerIDs_.count(id)) {
            ++summary_.skippedOrphans;
            summary_.notes.push_back(who + ": repetido en nomcatdb (registro " +
                                     std::to_string(record) + "), se migró el primero");
            return;
        }
        bool found;
        if (byMap) {
            const auto it = personal.find(id);
            found = it != personal.end() && g.ReadRecord(it->second);
        } else {
            // NumberKey lays the number out as the index stores it; the plain digits would not
            // match a padded key.
            found = g.Find(g.NumberKey(id));
        }
        if (!found) {
            // The row below reads g whether or not it was found. Without clearing, the buffer
            // could still hold the personal data of an earlier worker, which would be stored under
            // this one.
            g.Clear();
            ++summary_.withoutPersonal;
        }
        // Name under which the column widths are looked up; the insert itself uses the name from
        // GLB().
        const std::string trab = "nomTrabajadores";
        auto text = [&](OldFile& f, const char* code, const char* column) {
            return sysfuncs::Variant(Text(f, code, trab, column, who));
        };
        auto num = [&](OldFile& f, const char* code) {
            return sysfuncs::Variant(Number(f.Field(code), who + ", " + code));
        };
        auto whole = [&](OldFile& f, const char* code) {
            return sysfuncs::Variant(Whole(Number(f.Field(code), who + ", " + code)));
        };
        auto date = [&](OldFile& f, const char* code) { return DateValue(f.Field(code)); };
        auto code = [&](OldFile& f, const char* field, const char* column,
                        const std::set<std::string>& allowed) {
            // The value is converted first and checked against the allowed codes afterwards; a
            // code not in the set is kept and noted.
            return sysfuncs::Variant(Code(Text(f, field, trab, column, who), allowed, column, who));
        };
        static const std::set<std::string> kPtaEvt = {"p", "e"}, kSexo = {"m", "f"};
        const std::vector<sysfuncs::Variant> row = {
            sysfuncs::Variant(id),
            code(w, "fpg", "FPago", payForms_),
            text(w, "nomt", "Nombre"),
            text(w, "ndep", "Depto"),
            text(w, "ncat", "Categoria"),
            whole(w, "trno"),
            code(w, "poe", "PtaEvt", kPtaEvt),
            num(w, "pb"),
            num(w, "sdi"),
            text(w, "nrfc", "NoRFC"),
            text(w, "imss", "NoIMSS"),
            text(w, "ninf", "NoInfonavit"),
            num(w, "pinf"),
            num(w, "paru"),
            num(w, "daru"),
            code(w, "act", "Activo", kYesNo),
            date(w, "fein"),
            date(w, "fese"),
            text(g, "mbaj", "MotivoBaja"),
            code(g, "sex", "Sexo", kSexo),
            text(g, "dir1", "Direccion1"),
            text(g, "dir2", "Direccion2"),
            text(g, "cye", "CiudadEdo"),
            text(g, "cp", "CP"),
            text(g, "nomp", "NombrePadre"),
            text(g, "nomm", "NombreMadre"),
            text(g, "edon", "LugarNac"),
            date(g, "fen"),
            date(g, "fctr"),
            text(g, "umf", "UnidMedicoFam"),
            text(w, "curp", "CURP"),
            num(w, "pba"),
            num(w, "sdia"),
        };
        Insert(init.GLB().TblTrab(), kColumns, row);
        // Recorded only after the insert has gone through, so the set holds just the workers that
        // are in the table.
        workerIDs_.insert(id);
        ++summary_.workers;
    });
    // The workers are kept from here on, even if a later file fails. Running the migration again
    // starts over, since Deletions empties the tables first.
    tx.Commit();
    TruncateLog();
}

void CUpgrade::FixedItems() {
    Progress("Transfiriendo PyD Fijas...", 40);
    auto& init = *init_;
    OldFile f(staged_["nompyddb"], "nompyddb");
    // A file marked for record order is read as it comes; only the order of the rows changes, not
    // their content.
    if (!recordOrder_.count("nompyddb")) f.UseIndex("nompyddb");
    static const std::vector<std::string> kColumns = {
        "TrabID",     "Concepto", "Folio",     "Saldo",       "Abono",    "Frecuencia",
        "SigPeriodo", "PendXApl", "SaldoInic", "PeriodoInic", "FeInicio", "Referencia"};
    const double total = std::max(1, f.Active());
    int k = 0;
    sysfuncs::TransactionGuard tx(init.DBO());
    f.Walk([&](int32_t record) {
        Value(40 + 20.0 * ++k / total);
        const long id = Whole(Number(f.Field("ntr"), "nompyddb.ntr"));
        if (id <= 0) return;
        const std::string who = "PyD fija del trabajador " + std::to_string(id) + " (registro " +
                                std::to_string(record) + ")";
        // An item whose worker was not migrated would point to nobody, so it is counted and
        // skipped.
        if (!workerIDs_.count(id)) {
            ++summary_.skippedOrphans;
            summary_.notes.push_back(who + ": el trabajador no se migró; se omitió");
            return;
        }
        auto num = [&](const char* code) {
            return sysfuncs::Variant(Number(f.Field(code), who + ", " + code));
        };
        auto whole = [&](const char* code) {
            return sysfuncs::Variant(Whole(Number(f.Field(code), who + ", " + code)));
        };
        // The values are in the order of kColumns. A start date that is not valid is stored as
        // Null.
        Insert(init.GLB().TblPyDFijas(), kColumns,
               {sysfuncs::Variant(id), whole("conc"), whole("fol"), num("sdo"), num("ab"),
                whole("frec"), whole("sper"), num("xapl"), num("sdoi"), whole("peri"),
                DateValue(f.Field("fei")),
                sysfuncs::Variant(Text(f, "ref", "nomPyDFijas", "Referencia", who))});
        ++summary_.fixedItems;
    });
    tx.Commit();
    TruncateLog();
}

// Loads either a closed month or the current file. In a closed month every record belongs to the
// month given; in the current one the record's pay form decides between mq and ms. The file is
// read in a transaction of its own.
void CUpgrade::AccumulatorFile(const std::string& path, const std::string& name,
                               const std::string& letter, int month, bool current, int mq, int ms) {
    auto& init = *init_;
    auto& db = init.DBO();
    OldFile f(path, name);
    if (f.OldFormat()) CheckData(path, name);  // stops naming the file
    // Closed months were not among the files checked at the start, so they are checked here.
    // CheckData either marks the file for record order or stops the migration.
    if (!f.Check().empty()) CheckData(path, name);
    // For the letter q and month 3 the index asked for is nomacmdbq03.
    if (!recordOrder_.count(name))
        f.UseIndex(current ? "nomacmdb" : "nomacmdb" + letter + Two(month));
    static const std::vector<std::string> kColumns = {"TrabID", "Concepto", "Mes", "Acum"};
    const double total = std::max(1, f.Active());
    int k = 0;
    sysfuncs::TransactionGuard tx(db);
    f.Walk([&](int32_t record) {
        Value(60 + 20.0 * ++k / total);
        const std::string who = name + ", registro " + std::to_string(record);
        const long id = Whole(Number(f.Field("ntr"), who));
        if (id <= 0) return;
        const long conc = Whole(Number(f.Field("conc"), who));
        // Concepts 181 to 200 are handled as annual: they are taken once, from the current file,
        // and their amount is in aca instead of acm.
        const bool annual = conc >= 181 && conc <= 200;
        if (!current && annual) return;  // their annual amount comes with the current month
        int mes = month;
        // Anything other than q, a blank included, falls to the month of s.
        if (current) mes = sysfuncs::Lower(sysfuncs::Trim(f.Field("fpg"))) == "q" ? mq : ms;
        const sysfuncs::Currency amount = Number(f.Field(current && annual ? "aca" : "acm"), who);
        if (!workerIDs_.count(id)) {
            ++summary_.skippedOrphans;
            summary_.notes.push_back(who + ": el trabajador " + std::to_string(id) +
                                     " no se migró; se omitió");
            return;
        }
        // Worker 15, concept 20 and month 3 give 15/20/3. The slashes keep different numbers from
        // running together into the same key.
        const std::string key =
            std::to_string(id) + "/" + std::to_string(conc) + "/" + std::to_string(mes);
        // The set spans all the files, because the q and s files of one month may both hold the
        // same worker and concept.
        if (!accumulated_.insert(key).second) {
            // The same worker, concept and month twice: both amounts count.
            Send("UPDATE " + init.GLB().TblAcum() + " SET Acum = Acum + " + amount.ToString() +
                 " WHERE TrabID = " + std::to_string(id) +
                 " AND Concepto = " + std::to_string(conc) + " AND Mes = " + std::to_string(mes));
            ++summary_.summedAccumulators;
            return;
        }
        Insert(init.GLB().TblAcum(), kColumns,
               {sysfuncs::Variant(id), sysfuncs::Variant(conc), sysfuncs::Variant(mes),
                sysfuncs::Variant(amount)});
        ++summary_.accumulators;
    });
    tx.Commit();
    TruncateLog();
}

void CUpgrade::Accumulators() {
    Progress("Transfiriendo Acumulados...", 60);
    // Runs after the transaction that updated the pay calendar has been committed, so the current
    // months are worked out with the migrated dates.
    payengine::CFechas fechas;
    fechas.INIT(init_);
    fechas.GetData();
    const int mq = fechas.MesPer(sysfuncs::Variant("q"));
    const int ms = fechas.MesPer(sysfuncs::Variant("s"));
    // Cleared once for the whole set of files and not for each one, so that repeats between files
    // are added up.
    accumulated_.clear();
    for (const auto& [letter, last] : {std::pair<std::string, int>{"q", mq}, {"s", ms}}) {
        // Covers the months before the current one. With mq = 4 it reads nomacq01 to nomacq03, and
        // month 4 comes from nomacmdb; with mq = 1 there is nothing to read.
        for (int m = 1; m < last; ++m) {
            Progress("Transfiriendo Acumulados Mes " + std::to_string(m) + "...", 60);
            const std::string name = "nomac" + letter + Two(m);
            // Neither required nor allowed to change the folder: nomacmdb settled that of entry 4,
            // and a month that is missing is only noted.
            const std::string staged = StageData(4, name, "Acumulados", false, false);
            if (staged.empty()) {
                summary_.notes.push_back("No se encontró " + name + ".dbf; se omitió ese mes");
                continue;
            }
            AccumulatorFile(staged, name, letter, m, false, mq, ms);
        }
    }
    Progress("Transfiriendo Acumulados Mes Actual...", 60);
    // The letter and the month do not count for the current file, which takes both from its
    // records.
    AccumulatorFile(staged_["nomacmdb"], "nomacmdb", "", 0, true, mq, ms);
}

void CUpgrade::Movements() {
    Progress("Transfiriendo Movimientos...", 80);
    auto& init = *init_;
    OldFile f(staged_["nomamvdb"], "nomamvdb");
    // Movements are walked through the index nomamvtm, unless the file was marked for record
    // order.
    if (!recordOrder_.count("nomamvdb")) f.UseIndex("nomamvtm");
    static const std::vector<std::string> kColumns = {"Tmov",   "FPago",  "TrabID", "Concepto",
                                                      "DepMov", "CatMov", "Tiempo", "Valor"};
    static const std::set<std::string> kTmov = {"t", "v"};
    const double total = std::max(1, f.Active());
    int k = 0;
    // Keys already loaded, so that a repeated movement is normally caught here and not by an error
    // of the database.
    std::set<std::string> keys;
    sysfuncs::TransactionGuard tx(init.DBO());
    f.Walk([&](int32_t record) {
        Value(80 + 20.0 * ++k / total);
        const std::string who = "Movimiento del registro " + std::to_string(record);
        // Fields are read by position in this file: 3 is the worker, 4 the concept, 5 and 6 the
        // department and the category.
        const long id = Whole(Number(f.Field(3), who));
        if (id <= 0) return;
        const std::string t = "nomMovimientos";
        const std::string dep = TextAt(f, 5, t, "DepMov", who),
                          cat = TextAt(f, 6, t, "CatMov", who);
        const long conc = Whole(Number(f.Field(4), who));
        // The key compares without case, as the database does.
        const std::string key = std::to_string(id) + "/" + std::to_string(conc) + "/" +
                                sysfuncs::Lower(dep) + "/" + sysfuncs::Lower(cat);
        // The first movement with a key stays. Unlike the accumulators, repeated amounts are not
        // added up.
        if (!keys.insert(key).second) {
            ++summary_.duplicateMovements;
            summary_.notes.push_back(who + ": repite trabajador " + std::to_string(id) +
                                     ", concepto " + std::to_string(conc) + "; se omitió");
            return;
        }
        const std::vector<sysfuncs::Variant> row = {
            sysfuncs::Variant(Code(TextAt(f, 1, t, "Tmov", who), kTmov, "Tmov", who)),
            sysfuncs::Variant(Code(TextAt(f, 2, t, "FPago", who), payForms_, "FPago", who)),
            sysfuncs::Variant(id),
            sysfuncs::Variant(conc),
            sysfuncs::Variant(dep),
            sysfuncs::Variant(cat),
            sysfuncs::Variant(Number(f.Field(7), who)),
            sysfuncs::Variant(Number(f.Field(8), who))};
        // The database may still see as equal two keys that differ here. Such a row is counted as
        // repeated, and any other error goes up and ends the migration.
        try {
            Insert(init.GLB().TblMovim(), kColumns, row);
        } catch (const sysfuncs::Error& e) {
            // The layer's duplicate key (and a native one of the server kind).
            if (e.Number() != 3022 && e.Number() != 2627) throw;
            ++summary_.duplicateMovements;
            return;
        }
        ++summary_.movements;
    });
    tx.Commit();
    TruncateLog();
}

// --- the whole migration -----------------------------------------------------------

void CUpgrade::Upgrade() {
    // Runs the phases in the order the data needs. Everything that can be checked comes before the
    // first change, and the bar is hidden on success and on failure alike.
    try {
        if (!init_) Stop(1010, "No se inicializo la clase (Sub SetInit)");
        // The object may be used for more than one run, so what the earlier one collected is
        // dropped.
        summary_ = Summary();
        staged_.clear();
        recordOrder_.clear();
        // Drives and code page set by the caller take precedence; the settings are read only when
        // none were given.
        if (!drivesSet_) drives_ = DrivesFromSettings(init_->INI());
        if (!pageSet_) page_ = CodePageFromSettings(init_->INI());
        if (bar_) {
            bar_->Caption("Nómina");
            bar_->CaptionBar("Incializando...");
            bar_->ProgessBarValue(sysfuncs::Variant(1));
            bar_->ShowForm();
        }
        Progress("Revisando Ubicación Empresa...", 2);
        // Control file and target are checked before the temporary folder is created, so a wrong
        // path or an outdated company costs no copying.
        ReadControl();
        CheckTarget();
        // A private copy of every old file: the originals stay untouched
        // (read-only media, the old product still running) and isamkit finds
        // them under the names it expects.
        std::error_code ec;
        // Only the folder of the current run is remembered, so the one of an earlier run has to be
        // removed before stage_ changes.
        if (!stage_.empty()) fs::remove_all(stage_, ec);
        // mkdtemp replaces the six X in place, so pattern holds the real folder name after the
        // call.
        std::string pattern = TempBase() + "/payupgrade-XXXXXX";
        if (!::mkdtemp(pattern.data())) Stop(75, "No se pudo crear la carpeta temporal " + pattern);
        stage_ = pattern;
        CheckFiles();
        TruncateLog();
        {
            auto& init = *init_;
            // These steps commit together: leaving the block by an exception means that Commit was
            // not reached, and the company keeps its old parameters along with its old workers.
            sysfuncs::TransactionGuard tx(init.DBO());
            Company();
            Parameters();
            Progress("Transfiriendo Formulas...", 5);
            Formulas("nomtbfor.txt", init.GLB().TblFormulas());
            Progress("Transfiriendo Formulas IMSS...", 6);
            Formulas("nomtbsdi.txt", init.GLB().TblFormIMSS());
            Concepts();
            if (oldTaxTables_)
                TaxTables();
            else
                summary_.notes.push_back(
                    "Tablas de impuestos: se conservaron las de la empresa; las del sistema "
                    "anterior no son las vigentes");
            Categories();
            // Last in the transaction, so that a refusal to delete the workers also discards the
            // parameters, formulas and categories written before.
            Deletions();
            tx.Commit();
        }
        // Workers come first because the next two steps skip whatever belongs to a worker not in
        // workerIDs_. Each step commits on its own, so a failure in one leaves the earlier ones
        // stored.
        Workers();
        FixedItems();
        Accumulators();
        Movements();
        Progress("Transfiriendo Movimientos...", 100);
        if (bar_) bar_->HideForm();
    } catch (const sysfuncs::Error& e) {
        if (bar_) bar_->HideForm();
        // Errors raised by this module and by OldFile go up unchanged; those of other layers are
        // raised again under this source, so the caller sees one origin.
        if (e.Source() == kSource) throw;
        e.Reraise(kSource);
    }
}

}  // namespace payupgrade
