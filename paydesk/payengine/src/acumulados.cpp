/*
 * Edits monthly accumulated amounts, gathers a worker's values and sums into a matrix of concept
 * by column, and buffers payroll result rows for batch insertion. CAcumulado handles one row,
 * remembering the key it was loaded with. CAcumTrab needs INIT first; then TrabID fills the matrix
 * for one worker, using the calendar and parameters for the values and the accumulated table for
 * the sums. CMovNomina merges one worker's rows, stages them when the worker changes and writes
 * them in batches, so a run must end with Flush, or with Discard to drop what is still pending.
 */
#include "payengine/acumulados.h"

#include <algorithm>

#include <map>

#include "engine_int.h"
#include "payengine/nomina.h"
#include "payengine/registros.h"
#include "sysfuncs/errors.h"
#include "sysfuncs/strings.h"
#include "sysfuncs/transaction.h"

namespace payengine {

using sysfuncs::Currency;
using sysfuncs::Date;
using sysfuncs::Variant;

namespace {

// Gate for the setters that take a Variant: null, empty or non-numeric input is ignored there and
// the earlier value stays.
bool Numeric(const Variant& v) {
    return !v.IsNull() && !v.IsEmpty() && v.IsNumeric();
}
double Value(const Variant& v) {
    return v.IsNull() || v.IsEmpty() ? 0.0 : v.ToDouble();
}
std::string Text(const Variant& v) {
    return v.IsNull() || v.IsEmpty() ? "" : v.ToString();
}

}  // namespace

// --- CAcumulado -----------------------------------------------------------------------

CInit& CAcumulado::Init() {
    return detail::EnsureInit(init_);
}

// Zero or a negative number clears the worker without a query. A positive number must exist in the
// worker table; the field is assigned after that check, so a failed lookup keeps the previous
// worker.
void CAcumulado::TrabID(const Variant& v) {
    if (!Numeric(v)) return;
    if (v.ToLong() <= 0) {
        trabID_ = 0;
        return;
    }
    detail::Guard("nomAcumulado", [&] {
        CInit& init = Init();
        auto rs = init.DBO().OpenRS("SELECT TrabID FROM " + init.GLB().TblTrab() +
                                        " WHERE TrabID = " + std::to_string(v.ToLong()),
                                    sysfuncs::dbOpenForwardOnly);
        if (rs->IsEOF()) throw sysfuncs::Error(1, "", "No se encontró registro");
        trabID_ = static_cast<int>(v.ToLong());
    });
}

void CAcumulado::Concepto(int v) {
    if (v < 1 || v > 300) throw sysfuncs::Error(2, "nomAcumulado", "Debe ser entre 1 y 300");
    concepto_ = v;
}

void CAcumulado::Mes(int v) {
    if (v < 1 || v > 12) throw sysfuncs::Error(3, "nomAcumulado", "Debe ser entre 1 y 12");
    mes_ = v;
}

// Zero is accepted; a negative amount raises error 2.
void CAcumulado::Acumulado(const Variant& v) {
    if (!Numeric(v)) return;
    if (v.ToDouble() < 0) throw sysfuncs::Error(2, "nomAcumulado", "Debe ser mayor que cero");
    acum_ = v.ToCurrency();
}

void CAcumulado::GetData(int trabID, int concepto, int mes) {
    detail::Guard("nomAcumulado", [&] {
        CInit& init = Init();
        // Cleared before the query, so a failed lookup leaves the object in insert mode while its
        // fields keep their earlier values.
        loaded_ = false;
        auto rs = init.DBO().OpenRS(
            "SELECT * FROM " + init.GLB().TblAcum() + " WHERE TrabID = " + std::to_string(trabID) +
                " AND Concepto = " + std::to_string(concepto) + " AND Mes = " + std::to_string(mes),
            sysfuncs::dbOpenForwardOnly);
        if (rs->IsEOF()) throw sysfuncs::Error(5, "", "No se encontró registro");
        trabID_ = trabID;
        concepto_ = concepto;
        mes_ = mes;
        const Variant a = rs->Fields("Acum");
        acum_ = a.IsNull() ? Currency() : a.ToCurrency();
        // The key as it stands in the database, kept apart from the editable fields. UPDATE and
        // DELETE find the row by it: load month 3, set Mes(4), and Actualizar moves that row to
        // month 4.
        kTrab_ = trabID;
        kConcepto_ = concepto;
        kMes_ = mes;
        loaded_ = true;
    });
}

void CAcumulado::Actualizar() {
    detail::Guard("nomAcumulado", [&] {
        CInit& init = Init();
        auto& db = init.DBO();
        const std::string table = init.GLB().TblAcum();
        sysfuncs::TransactionGuard tx(db);
        long affected;
        if (!loaded_)
            affected =
                db.Execute("INSERT INTO " + table + " (TrabID, Concepto, Mes, Acum) VALUES (" +
                           std::to_string(trabID_) + ", " + std::to_string(concepto_) + ", " +
                           std::to_string(mes_) + ", " + acum_.ToString() + ")");
        else
            affected = db.Execute(
                "UPDATE " + table + " SET TrabID = " + std::to_string(trabID_) +
                ", Concepto = " + std::to_string(concepto_) + ", Mes = " + std::to_string(mes_) +
                ", Acum = " + acum_.ToString() + " WHERE TrabID = " + std::to_string(kTrab_) +
                " AND Concepto = " + std::to_string(kConcepto_) +
                " AND Mes = " + std::to_string(kMes_));
        // No affected row means nothing was stored, for example because the loaded row has been
        // deleted meanwhile. Throwing here skips the Commit below.
        if (affected <= 0) throw sysfuncs::Error(6, "", NoRowMessage(table));
        tx.Commit();
    });
}

// Deletes by the key that was loaded, not by the fields, which may have been edited since. Without
// a loaded row it does nothing.
void CAcumulado::Quitar() {
    if (!loaded_) return;
    detail::Guard("nomAcumulado", [&] {
        CInit& init = Init();
        init.DBO().Execute("DELETE FROM " + init.GLB().TblAcum() +
                           " WHERE TrabID = " + std::to_string(kTrab_) + " AND Concepto = " +
                           std::to_string(kConcepto_) + " AND Mes = " + std::to_string(kMes_));
    });
}

// --- CAcumTrab ------------------------------------------------------------------------

CInit& CAcumTrab::Init() {
    // Goes through INIT rather than just creating the context, because the calendar and parameters
    // that Load reads must be set up as well.
    if (!init_) INIT(std::make_shared<CInit>());
    return *init_;
}

void CAcumTrab::INIT(std::shared_ptr<CInit> init) {
    init_ = std::move(init);
    ownFechas_ = std::make_shared<CFechas>();
    ownParam_ = std::make_shared<CParam>();
    ownFechas_->INIT(init_);
    ownParam_->INIT(init_);
    detail::Guard("nomAcumTrab", [&] {
        ownFechas_->GetData();
        ownParam_->GetData();
    });
    // The rest of the class reads through these plain pointers, so it works the same with its own
    // objects and with borrowed ones.
    fechas_ = ownFechas_.get();
    param_ = ownParam_.get();
}

// Borrows the caller's calendar and parameters instead of reading them again. The caller must keep
// both alive while this object is in use, since just their addresses are stored.
void CAcumTrab::INIT(std::shared_ptr<CInit> init, const CFechas& fechas, const CParam& param) {
    init_ = std::move(init);
    ownFechas_.reset();
    ownParam_.reset();
    fechas_ = &fechas;
    param_ = &param;
}

// The matrix is one flat array, row by row: concept c, column k sits at c * kColumnas + k. Reading
// outside the range gives 0, and the setter below drops such writes, so a stray concept number
// cannot touch other memory.
double CAcumTrab::Acum(int concepto, int columna) const {
    if (concepto < 0 || concepto >= kConceptos || columna < 0 || columna >= kColumnas) return 0;
    return values_[static_cast<size_t>(concepto * kColumnas + columna)];
}

void CAcumTrab::Acum(int concepto, int columna, double value) {
    if (concepto < 0 || concepto >= kConceptos || columna < 0 || columna >= kColumnas) return;
    values_[static_cast<size_t>(concepto * kColumnas + columna)] = value;
}

void CAcumTrab::Load(int trabID, const Variant* cols) {
    // Wipes the previous worker's values and sums first; concepts that the new worker lacks must
    // read as 0.
    values_.fill(0);
    const CParam& p = *param_;
    Acum(251, 0, p.SalMinReg().ToDouble());
    Acum(252, 0, p.SalMinDF().ToDouble());
    Acum(254, 0, p.SalMinAnual().ToDouble());
    Acum(255, 0, p.PerTopeAnual().ToDouble());
    Acum(256, 0, p.CalcRU() ? 1 : 0);
    Acum(257, 0, p.SalTopeRU().ToDouble());
    Acum(258, 0, p.FacPesoRU().ToDouble());
    Acum(259, 0, p.FacDiaRU().ToDouble());
    Acum(268, 0, 1);
    fPago_ = "q";
    trabID_ = trabID;
    // A null cols means the worker was not found. The company-wide values set above remain, with
    // pay form "q" and 268 at 1.
    found_ = cols != nullptr;
    if (!cols) return;
    if (p.LeyVigente()) {
        // The minimum wage of the worker's zone (his own, else the
        // company's).
        const std::string zone = sysfuncs::Lower(sysfuncs::Trim(Text(cols[8])));
        // A blank zone falls back to the company's setting. Otherwise "s" alone selects
        // SalMinZLFN, and other text gives SalMinReg.
        const bool border = zone.empty() ? p.ZonaFrontera() : zone == "s";
        Acum(251, 0, (border ? p.SalMinZLFN() : p.SalMinReg()).ToDouble());
    }
    const Variant& fp = cols[0];
    fPago_ = fp.IsNull() ? "q" : sysfuncs::Lower(sysfuncs::Trim(fp.ToString()));
    const Variant f(fPago_);
    const CFechas& cal = *fechas_;
    Acum(260, 0, cal.DiasCot(f));
    Acum(253, 0, p.SalMinMensual(f).ToDouble());
    Acum(261, 0, Value(cols[1]));
    Acum(262, 0, Value(cols[2]));
    Acum(263, 0, Value(cols[3]));
    Acum(270, 0, Value(cols[7]));
    Acum(264, 0, Value(cols[4]));
    Acum(265, 0, Value(cols[5]));
    // 15 for pay form "q" and 7 for the others.
    Acum(266, 0, fPago_ == "q" ? 15 : 7);
    Acum(268, 0, 0);
    // The date against which seniority is measured; TrabID also uses it to pick the fixed movement
    // and the months to add. In adjustment mode it is the month end chosen by FeCot.
    reference_ = ajuste_ ? FeCot(f) : cal.FeFinCot(f);
    const Variant& ing = cols[6];
    if (ing.type() == Variant::Type::Date) {
        const Date hired = ing.AsDate();
        // Counts completed years, then stores the year of service in progress. Hired 15 June 2020
        // with reference 31 March 2024: the difference is 4, the anniversary of 15 June 2024 has
        // not arrived, so years drops to 3 and 268 gets 4.
        int years = reference_.Year() - hired.Year();
        const Date anniversary = hired.AddYears(years);
        if (reference_ < anniversary) --years;
        Acum(268, 0, years + 1);
    }
    if (p.LeyVigente() && cal.CountFP()) {
        // What a proportional year-end bonus needs: the period and the days
        // of the fiscal year the worker serves (from his hiring, up to his
        // leaving).
        Acum(289, 0, cal.Periodo(f));
        Date from = cal.FeInicioEj(f), to = cal.FeFinEj(f);
        if (ing.type() == Variant::Type::Date && ing.AsDate() > from) from = ing.AsDate();
        // A leaving date counts if its year is after 1900 and it falls before the end of the
        // fiscal year; earlier years are treated as no leaving date.
        if (cols[9].type() == Variant::Type::Date && cols[9].AsDate().Year() > 1900 &&
            cols[9].AsDate() < to)
            to = cols[9].AsDate();
        // Both ends are included, hence the + 1. For a fiscal year ending 31 December 2024 and a
        // worker hired on 1 March 2024 who stays, the result is 306 days. A range that ends before
        // it starts gives 0.
        Acum(290, 0, to < from ? 0 : to.DayNumber() - from.DayNumber() + 1);
    }
}

// Turns a bimester into its two months: bimester 3 gives from 5 and to 6. With no periods in the
// calendar, bimester 1 and month 1 are used.
void CAcumTrab::SumMonths(const std::string& fPago, int& from, int& to, int& month) const {
    const Variant f(fPago);
    const int bim = fechas_->CountFP() ? fechas_->BimPer(f) : 1;
    from = 2 * bim - 1;
    to = 2 * bim;
    month = fechas_->CountFP() ? fechas_->MesPer(f) : 1;
}

// Column 1 holds the month, 2 the bimester and 3 the year. Column 0 is left alone, so the direct
// values written by Load survive the sums.
void CAcumTrab::Sums(int concepto, double year, double bimester, double month) {
    Acum(concepto, 3, year);
    Acum(concepto, 2, bimester);
    Acum(concepto, 1, month);
}

// Order matters: Load must run first because it clears the matrix and sets found_, fPago_ and
// reference_, which the later queries depend on.
void CAcumTrab::TrabID(int trabID) {
    detail::Guard("nomAcumTrab", [&] {
        CInit& init = Init();
        const std::string id = std::to_string(trabID);
        {
            auto rs = init.DBO().OpenRS(std::string("SELECT ") + kWorkerColumns + " FROM " +
                                            init.GLB().TblTrab() + " WHERE TrabID = " + id,
                                        sysfuncs::dbOpenForwardOnly);
            if (rs->IsEOF()) {
                Load(trabID, nullptr);
            } else {
                Variant cols[kWorkerColumnCount];
                for (int c = 0; c < kWorkerColumnCount; ++c)
                    cols[c] = rs->Fields(c);
                Load(trabID, cols);
            }
        }
        // In adjustment mode, 269 takes SaldoInic from the newest fixed movement of concept 262
        // that started on or before the reference date. If there is none, or it is zero, the value
        // of 262 is used instead.
        if (found_ && ajuste_ && Acum(263, 0) > 0) {
            auto rs = init.DBO().OpenRS(
                "SELECT  SaldoInic FROM " + init.GLB().TblPyDFijas() + " WHERE TrabID = " + id +
                    " AND Concepto = 262" + " AND FeInicio <= " +
                    init.FN().FormatDBFecha(reference_, false, true).ToString() +
                    " ORDER BY FeInicio DESC",
                sysfuncs::dbOpenForwardOnly);
            const double sdi = rs->IsEOF() ? 0 : Value(rs->Fields(0));
            Acum(269, 0, sdi != 0 ? sdi : Acum(262, 0));
        }
        // The month, bimester and year sums in one grouped query.
        int from, to, month;
        // In adjustment mode the second sum covers the reference month and the one before it:
        // March adds months 2 and 3. January has no earlier month in the table's year, so it adds
        // month 1 alone.
        if (ajuste_ && found_) {
            month = reference_.Month();
            from = std::max(month - 1, 1);
            to = month;
        } else {
            SumMonths(fPago_, from, to, month);
        }
        const std::string t = init.GLB().TblAcum();
        // Ties the inner sums to the concept of the outer row, so one query returns a row per
        // concept with its three sums. A sum without matching months is NULL and becomes 0 through
        // Value.
        const std::string same = " WHERE TrabID = " + id + " AND Concepto = ACM.Concepto";
        auto rs = init.DBO().OpenRS(
            "SELECT Concepto, " + std::string(" (SELECT SUM(Acum) FROM ") + t + same + ")," +
                " (SELECT SUM(Acum) FROM " + t + same + " AND Mes >= " + std::to_string(from) +
                " AND Mes <= " + std::to_string(to) + ")," + " (SELECT SUM(Acum) FROM " + t + same +
                " AND Mes = " + std::to_string(month) + ")" + " FROM " + t + " ACM" +
                " WHERE TrabID = " + id + " GROUP BY Concepto",
            sysfuncs::dbOpenForwardOnly);
        for (; !rs->IsEOF(); rs->MoveNext())
            Sums(static_cast<int>(rs->Fields(0).ToLong()), Value(rs->Fields(1)),
                 Value(rs->Fields(2)), Value(rs->Fields(3)));
    });
}

// Picks a month end from the status of the pay form. With FeFinCot on 15 May 2024, a status of 10
// or more gives 30 April and a lower one gives 31 May. The date is kept by letter, so later calls
// for that pay form return it without asking for the status again.
Date CAcumTrab::FeCot(const Variant& f) {
    const std::string letter = PayFormLetter(f);
    if (auto it = feCot_.find(letter); it != feCot_.end()) return it->second;
    // The pay form's status decides the month; it is read once per pay form.
    CNomina nomina;
    nomina.INIT(init_);
    const Date finCot = fechas_->FeFinCot(f);
    const Date first = Date::FromYMD(finCot.Year(), finCot.Month(), 1);
    const Date d = nomina.Status(f) >= 10 ? first.AddDays(-1) : first.AddMonths(1).AddDays(-1);
    feCot_[letter] = d;
    return d;
}

// --- CMovNomina -----------------------------------------------------------------------

CInit& CMovNomina::Init() {
    return detail::EnsureInit(init_);
}

// Resets the amounts, folio and DepMov between movements; worker, DepOri, concept and CveNoApl
// keep their values. Folio starts at "00" because it is part of the table's key and cannot be
// null.
void CMovNomina::InitFields() {
    SdoAnt = SdoNvo = ValNoApl = Tiempo = Valor = Currency();
    Folio = "00";
    DepMov.clear();
}

std::string CMovNomina::Table(const std::string& fPago) {
    return Init().GLB().TblNomina() + PayFormLetter(Variant(fPago));
}

void CMovNomina::WriteMov(const std::string& fPago) {
    if (fPago != rowsFPago_) {
        const std::string table = Table(fPago);
        // Staged rows carry no table name, so pending ones must be written before rowsTable_
        // changes; otherwise they would land in the new pay form's table.
        if (table != rowsTable_) Flush();
        rowsTable_ = table;
        rowsFPago_ = fPago;
    }
    // rows_ holds a single worker, so the search for duplicates below stays short. Callers must
    // pass a worker's movements together: once staged, a row can no longer be merged, and a later
    // one with the same key would break the primary key.
    if (!rows_.empty() && rows_.front().TrabID != TrabID) Stage();
    Row r;
    r.TrabID = TrabID;
    r.DepOri = sysfuncs::Trim(DepOri);
    r.NCO = NCO;
    r.DepMov = sysfuncs::Trim(DepMov);
    r.Tiempo = Tiempo;
    r.Valor = Valor;
    r.SdoAnt = SdoAnt;
    r.SdoNvo = SdoNvo;
    r.ValNoApl = ValNoApl;
    // Concept 0 and concepts above 200 are stored with the flag off, whatever the caller set.
    r.CveNoApl = NCO == 0 || NCO > 200 ? false : CveNoApl;
    r.Folio = sysfuncs::Trim(Folio);
    // Rows that meet on the table's key (worker, concept, department,
    // folio) are one row: their amounts are added together.
    for (Row& x : rows_) {
        if (x.NCO == r.NCO && sysfuncs::EqualsNoCase(x.DepMov, r.DepMov) &&
            sysfuncs::EqualsNoCase(x.Folio, r.Folio)) {
            // Two rows for concept 10 with equal department and folio and amounts of 100 and 50
            // end as one row of 150. DepOri stays that of the first row, and the flag is on if
            // either row had it.
            x.Tiempo += r.Tiempo;
            x.Valor += r.Valor;
            x.SdoAnt += r.SdoAnt;
            x.SdoNvo += r.SdoNvo;
            x.ValNoApl += r.ValNoApl;
            x.CveNoApl = x.CveNoApl || r.CveNoApl;
            return;
        }
    }
    rows_.push_back(std::move(r));
}

void CMovNomina::Stage() {
    // The order of these values must match kColumns in WriteStaged, since they are paired by
    // position.
    for (const Row& r : rows_)
        staged_.push_back({Variant(r.TrabID), Variant(r.DepOri), Variant(r.NCO), Variant(r.DepMov),
                           Variant(r.Tiempo), Variant(r.Valor), Variant(r.SdoAnt),
                           Variant(r.SdoNvo), Variant(r.ValNoApl), Variant(r.CveNoApl ? "s" : "n"),
                           Variant(r.Folio)});
    rows_.clear();
    // Tested after a whole worker has been added, so a worker's rows are not split between
    // batches, and a batch may exceed kBatch by part of a worker.
    if (staged_.size() >= kBatch) WriteStaged();
}

// Writes both the current worker's rows and the staged ones. Needed after the last movement,
// because nothing else pushes out the final worker.
void CMovNomina::Flush() {
    Stage();
    WriteStaged();
}

void CMovNomina::Discard() {
    rows_.clear();
    staged_.clear();
}

void CMovNomina::WriteStaged() {
    if (staged_.empty()) return;
    CInit& init = Init();
    static const std::vector<std::string> kColumns = {"TrabID",   "DepOri",   "Concepto", "DepMov",
                                                      "Tiempo",   "Valor",    "SdoAnt",   "SdoNvo",
                                                      "ValNoApl", "CveNoApl", "Folio"};
    // The file kind binds every row to one prepared statement; the servers
    // take many rows to a statement, retried whole when busy.
    detail::RetryBusy(init, nullptr, [&] {
        init.DBO().InsertRows(rowsTable_, kColumns, staged_, detail::kAsync);
    });
    // Cleared after the insert returns. If it throws, the rows stay staged until another write or
    // Discard.
    staged_.clear();
}

void CMovNomina::CrearTabla(const std::string& fPago) {
    CInit& init = Init();
    const std::string letter = PayFormLetter(Variant(fPago));
    const std::string table = init.GLB().TblNomina() + letter;
    // On PostgreSQL a server function creates the table; the other engines run the CREATE TABLE
    // text directly.
    if (init.DBO().DataBaseType() == sysfuncs::cmUsePostgreSQL) {
        detail::CreateWorkTablePg(init, table);
        return;
    }
    const std::string sql = detail::ResultTableSql(init, table);
    detail::RetryBusy(init, nullptr, [&] { init.DBO().Execute(sql, detail::kAsync); });
}

namespace detail {

// The four key columns are NOT NULL and form the primary key, which is why WriteMov adds together
// rows that share them. The constraint name is derived from the table name, giving the tables of
// different pay forms different names.
std::string ResultTableSql(CInit& init, const std::string& table) {
    auto& fn = init.FN();
    const std::string money = fn.dbDTYPE("money");
    return "CREATE TABLE " + table + " (TrabID int NOT NULL, DepOri " + fn.dbDTYPE("varchar(4)") +
           ", Concepto smallint NOT NULL, DepMov " + fn.dbDTYPE("varchar(4)") +
           " NOT NULL, Tiempo " + money + ", Valor " + money + ", SdoAnt " + money + ", SdoNvo " +
           money + ", ValNoApl " + money + ", CveNoApl " + fn.dbDTYPE("varchar(1)") + ", Folio " +
           fn.dbDTYPE("varchar(10)") + " NOT NULL, CONSTRAINT PK" + fn.dbChkTName(table) +
           " PRIMARY KEY (TrabID, Concepto, DepMov, Folio))";
}

void CreateWorkTablePg(CInit& init, const std::string& table) {
    RetryBusy(init, nullptr, [&] {
        // The function is called through a SELECT, so it needs a recordset, which is closed
        // unread.
        init.DBO()
            .OpenRS("SELECT paydesk_tabla_trabajo(" + init.FN().Quotes(table) + ")",
                    sysfuncs::dbOpenForwardOnly)
            ->Close();
    });
}

}  // namespace detail

}  // namespace payengine
