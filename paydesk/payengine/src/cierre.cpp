#include "payengine/cierre.h"

#include "engine_int.h"
#include "sysfuncs/errors.h"
#include "sysfuncs/strings.h"
#include "sysfuncs/transaction.h"

namespace payengine {

using sysfuncs::Variant;

namespace {

constexpr const char* kSource = "nomCierre";

bool BalanceReducing(int c) {
    return (c >= 41 && c <= 50) || (c >= 61 && c <= 70) || (c >= 101 && c <= 160);
}

double Money(const Variant& v) {
    return v.IsNull() || v.IsEmpty() ? 0.0 : v.ToDouble();
}

// A folio as a number: its leading digits ("01" -> 1, "C01" -> 0).
int FolioNumber(const std::string& folio) {
    int n = 0;
    for (char c : sysfuncs::Trim(folio)) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        if (n > 100000) break;
    }
    return n;
}

}  // namespace

void CNominaCierre::StartUp(std::shared_ptr<CInit> init, CControl& control, CFechas& fechas,
                            std::shared_ptr<sysfuncs::ProgressBar> bar) {
    init_ = init ? std::move(init) : std::make_shared<CInit>();
    control_ = &control;
    fechas_ = &fechas;
    bar_ = std::move(bar);
    sdi_.clear();
    for (const std::string& letter : fechas.Letters())
        sdi_.emplace_back(letter, fechas.FinMes(Variant(letter)) > 0);
    started_ = true;
}

bool CNominaCierre::ActualizaSDI(const Variant& f) const {
    const std::string letter = f.type() == Variant::Type::Long && f.AsLong() >= 1 &&
                                       f.AsLong() <= static_cast<int64_t>(sdi_.size())
                                   ? sdi_[static_cast<size_t>(f.AsLong() - 1)].first
                                   : PayFormLetter(f);
    for (const auto& [l, v] : sdi_)
        if (l == letter) return v;
    return false;
}

void CNominaCierre::ActualizaSDI(const Variant& f, bool v) {
    const std::string letter = f.type() == Variant::Type::Long && f.AsLong() >= 1 &&
                                       f.AsLong() <= static_cast<int64_t>(sdi_.size())
                                   ? sdi_[static_cast<size_t>(f.AsLong() - 1)].first
                                   : PayFormLetter(f);
    for (auto& [l, flag] : sdi_)
        if (l == letter) flag = v;
}

void CNominaCierre::Progress(double value) {
    if (bar_) {
        bar_->ProgessBarValue(value);
        bar_->DoEvents();
    }
}

void CNominaCierre::PendingItem(int trab, int con, double notApplied, int period, bool yearEnd) {
    CInit& init = *init_;
    auto& db = init.DBO();
    const std::string table = init.GLB().TblPyDFijas();
    int folio = 1;
    {
        auto rs = db.OpenRS("SELECT MAX(Folio) FROM " + table + " WHERE TrabID = " +
                                std::to_string(trab) + " AND Concepto = " + std::to_string(con),
                            sysfuncs::dbOpenForwardOnly);
        if (!rs->IsEOF() && !rs->Fields(0).IsNull())
            folio = static_cast<int>(rs->Fields(0).ToLong()) + 1;
    }
    const std::string na = sysfuncs::Currency::FromDouble(notApplied).ToString();
    const std::string saldo = BalanceReducing(con) ? na : "0";
    detail::RetryBusy(init, bar_.get(), [&] {
        db.Execute("INSERT INTO " + table +
                       " (TrabID, Concepto, Folio, Saldo, Abono, Frecuencia, SigPeriodo, PendXApl,"
                       " SaldoInic, PeriodoInic, FeInicio, Referencia) VALUES (" +
                       std::to_string(trab) + ", " + std::to_string(con) + ", " +
                       std::to_string(folio) + ", " + saldo + ", 0, 1, " +
                       std::to_string(yearEnd ? 1 : period) + ", " + na + ", " + saldo + ", " +
                       std::to_string(period) + ", " +
                       init.FN().FormatDBFecha(periodEnd_).ToString() + ", '')",
                   detail::kAsync);
    });
}

// The file kind: row by row, in worker and concept order.
void CNominaCierre::AccumulateRows(const std::string&, const std::string& table, int month,
                                   int period, bool yearEnd, double highest) {
    CInit& init = *init_;
    auto& db = init.DBO();
    const std::string acum = init.GLB().TblAcum(), pyd = init.GLB().TblPyDFijas();
    const std::string m = std::to_string(month);
    // The accumulator rows of the month that exist already, in the result
    // rows' key order: an amount is added to those and inserted for the
    // rest. Only the key at hand is held (rows inserted fall behind it).
    auto existing =
        db.OpenRS("SELECT TrabID, Concepto FROM " + acum + " WHERE Mes = " + m +
                      " AND TrabID IN (SELECT TrabID FROM " + table + ") ORDER BY TrabID, Concepto",
                  sysfuncs::dbOpenForwardOnly);
    auto exists = [&](int trab, int c) {
        const std::pair<int, int> key(trab, c);
        for (; !existing->IsEOF(); existing->MoveNext()) {
            const std::pair<int, int> at(static_cast<int>(existing->Fields(0).ToLong()),
                                         static_cast<int>(existing->Fields(1).ToLong()));
            if (at == key) return true;
            if (key < at) return false;
        }
        return false;
    };
    // The rows of one worker and concept go to their accumulator at once.
    int groupTrab = 0, groupConcept = -1;
    sysfuncs::Currency groupSum;
    auto flushGroup = [&] {
        if (groupConcept < 0) return;
        const std::string t = std::to_string(groupTrab), c = std::to_string(groupConcept);
        if (exists(groupTrab, groupConcept))
            db.Execute("UPDATE " + acum + " SET Acum = Acum + " + groupSum.ToString() +
                       " WHERE TrabID = " + t + " AND Concepto = " + c + " AND Mes = " + m);
        else
            db.Execute("INSERT INTO " + acum + " (TrabID, Concepto, Mes, Acum) VALUES (" + t +
                       ", " + c + ", " + m + ", " + groupSum.ToString() + ")");
        groupConcept = -1;
    };
    auto rs = db.OpenRS("SELECT TrabID, Concepto, Valor, SdoNvo, ValNoApl, Folio FROM " + table +
                            " ORDER BY TrabID, Concepto",
                        sysfuncs::dbOpenForwardOnly);
    const std::string next = yearEnd ? "Frecuencia" : "SigPeriodo + Frecuencia";
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const int trab = static_cast<int>(rs->Fields(0).ToLong());
        const int c = static_cast<int>(rs->Fields(1).ToLong());
        const Variant valor = rs->Fields(2);
        if (trab != groupTrab || c != groupConcept) {
            flushGroup();
            groupTrab = trab;
            groupConcept = c;
            groupSum = sysfuncs::Currency();
        }
        if (!valor.IsNull()) groupSum += valor.ToCurrency();
        const int folio = FolioNumber(rs->Fields(5).ToString());
        const double notApplied = Money(rs->Fields(4));
        if (folio > 0 || (c >= 101 && c <= 199 && notApplied > 0)) {
            const Variant nvo = rs->Fields(3);
            const std::string sdoNvo = nvo.IsNull() ? "0" : nvo.ToCurrency().ToString();
            if (db.Execute("UPDATE " + pyd + " SET Saldo = " + sdoNvo +
                           ", PendXApl = " + sysfuncs::Currency::FromDouble(notApplied).ToString() +
                           ", SigPeriodo = " + next + " WHERE TrabID = " + std::to_string(trab) +
                           " AND Concepto = " + std::to_string(c) +
                           " AND Folio = " + std::to_string(folio)) == 0)
                PendingItem(trab, c, notApplied, period, yearEnd);
        }
        if (highest > 0) Progress(90.0 * trab / highest);
    }
    flushGroup();
    rs->Close();
    existing->Close();
}

CloseStatements CloseSetStatements(int kind, const std::string& acum, const std::string& pyd,
                                   const std::string& table, int month, bool yearEnd) {
    const std::string m = std::to_string(month);
    CloseStatements out;
    const std::string sameRow = " FROM " + table + " R WHERE R.TrabID = " + acum +
                                ".TrabID AND R.Concepto = " + acum + ".Concepto";
    out.addToAccumulators = "UPDATE " + acum + " SET Acum = Acum + COALESCE((SELECT SUM(R.Valor)" +
                            sameRow + "), 0) WHERE Mes = " + m + " AND EXISTS (SELECT 1" + sameRow +
                            ")";
    out.newAccumulators = "INSERT INTO " + acum +
                          " (TrabID, Concepto, Mes, Acum) SELECT R.TrabID, R.Concepto, " + m +
                          ", SUM(R.Valor) FROM " + table + " R WHERE NOT EXISTS (SELECT 1 FROM " +
                          acum + " A WHERE A.TrabID = R.TrabID AND A.Concepto = R.Concepto AND " +
                          "A.Mes = " + m + ") GROUP BY R.TrabID, R.Concepto";
    // A result row's folio read as a whole number (0 when it is none): only
    // digits are read as one, so that no folio text can fail the close.
    std::string folioNumber;
    switch (kind) {
        case sysfuncs::cmUseSQLServer:
            folioNumber =
                "CASE WHEN R.Folio <> '' AND R.Folio NOT LIKE '%[^0-9]%' THEN CAST(R.Folio AS "
                "int) ELSE 0 END";
            break;
        case sysfuncs::cmUseDB2:
            folioNumber =
                "CASE WHEN LENGTH(RTRIM(R.Folio)) > 0 AND RTRIM(TRANSLATE(R.Folio, ' ', "
                "'0123456789')) = '' THEN INT(R.Folio) ELSE 0 END";
            break;
        default:
            // Patterns need a deterministic collation.
            folioNumber =
                "CASE WHEN R.Folio COLLATE \"C\" ~ '^[0-9]+$' THEN CAST(R.Folio AS integer) ELSE 0 "
                "END";
    }
    const std::string refersToItem =
        "(" + folioNumber + " > 0 OR (R.Concepto BETWEEN 101 AND 199 AND R.ValNoApl > 0))";
    const std::string item = " FROM " + table + " R WHERE R.TrabID = " + pyd +
                             ".TrabID AND R.Concepto = " + pyd + ".Concepto AND " + folioNumber +
                             " = " + pyd + ".Folio AND " + refersToItem;
    out.carryItems = "UPDATE " + pyd + " SET Saldo = (SELECT SUM(R.SdoNvo)" + item +
                     "), PendXApl = (SELECT SUM(R.ValNoApl)" + item +
                     "), SigPeriodo = " + (yearEnd ? "Frecuencia" : "SigPeriodo + Frecuencia") +
                     " WHERE EXISTS (SELECT 1" + item + ")";
    out.pendingItems =
        "SELECT R.TrabID, R.Concepto, R.ValNoApl FROM " + table + " R WHERE " + refersToItem +
        " AND NOT EXISTS (SELECT 1 FROM " + pyd +
        " P WHERE P.TrabID = R.TrabID AND P.Concepto = R.Concepto AND P.Folio = " + folioNumber +
        ") ORDER BY R.TrabID, R.Concepto";
    return out;
}

// The servers: statements over whole tables.
void CNominaCierre::AccumulateSets(const std::string&, const std::string& table, int month,
                                   int period, bool yearEnd, double highest) {
    CInit& init = *init_;
    auto& db = init.DBO();
    const int kind = db.DataBaseType();
    const std::string acum = init.GLB().TblAcum(), pyd = init.GLB().TblPyDFijas();
    auto send = [&](const std::string& sql) {
        detail::RetryBusy(
            init, bar_.get(), [&] { db.Execute(sql, detail::kAsync); },
            "Esperando respuesta de SQL Server...");
    };
    const CloseStatements sql = CloseSetStatements(kind, acum, pyd, table, month, yearEnd);
    send(sql.addToAccumulators);
    Progress(30);
    send(sql.newAccumulators);
    Progress(50);
    send(sql.carryItems);
    Progress(70);
    // Deductions not wholly applied that have no item become pending items.
    auto rs = db.OpenRS(sql.pendingItems, sysfuncs::dbOpenSnapshot);
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const int trab = static_cast<int>(rs->Fields(0).ToLong());
        PendingItem(trab, static_cast<int>(rs->Fields(1).ToLong()), Money(rs->Fields(2)), period,
                    yearEnd);
        if (highest > 0) Progress(70 + 20.0 * trab / highest);
    }
}

void CNominaCierre::ProfitSharing(const std::string& letter) {
    CInit& init = *init_;
    auto& db = init.DBO();
    const std::string workers = init.GLB().TblTrab(), acum = init.GLB().TblAcum();
    const std::string own = " WHERE FPago = " + init.FN().Quotes(letter);
    const int kind = db.DataBaseType();
    if (kind == sysfuncs::cmUseSQLServer || kind == sysfuncs::cmUsePostgreSQL) {
        detail::RetryBusy(init, bar_.get(), [&] {
            db.Execute("UPDATE " + workers + " SET PercAcumRU = COALESCE((SELECT SUM(Acum) FROM " +
                           acum + " A WHERE A.TrabID = " + workers +
                           ".TrabID   AND Concepto >= 1 AND Concepto <= 10), 0),"
                           " DiasAcumRU = COALESCE((SELECT SUM(Acum) FROM " +
                           acum + " A WHERE A.TrabID = " + workers +
                           ".TrabID   AND Concepto = 203 ), 0)" + own,
                       detail::kAsync);
        });
        return;
    }
    // Worker by worker (the file kind, and DB2).
    auto rs = db.OpenRS("SELECT " + workers + ".TrabID, (SELECT SUM(Acum) FROM " + acum +
                            " A WHERE A.TrabID = " + workers +
                            ".TrabID AND Concepto >= 1 AND Concepto <= 10), (SELECT SUM(Acum) "
                            "FROM " +
                            acum + " A WHERE A.TrabID = " + workers +
                            ".TrabID AND Concepto = 203) FROM " + workers + own,
                        sysfuncs::dbOpenSnapshot);
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const auto money = [&](int i) {
            return rs->Fields(i).IsNull() ? std::string("0")
                                          : rs->Fields(i).ToCurrency().ToString();
        };
        db.Execute("UPDATE " + workers + " SET PercAcumRU = " + money(1) + ", DiasAcumRU = " +
                   money(2) + " WHERE TrabID = " + std::to_string(rs->Fields(0).ToLong()));
    }
}

void CNominaCierre::Cerrar(const std::string& fPago) {
    if (!started_) throw sysfuncs::Error(1, kSource, "Primero debe ejecutar el metodo 'StartUp'");
    const std::string letter = PayFormLetter(Variant(fPago));
    const Variant f(letter);
    const int cve = detail::Guard(kSource, [&] { return control_->CveProc(f); });
    if (cve < 1 || cve > 100)
        throw sysfuncs::Error(1, kSource, "No se a procesado la Nómina de : " + fPago);
    CInit& init = *init_;
    auto& db = init.DBO();
    if (bar_) {
        bar_->CaptionBar("Incializando...");
        bar_->ProgessBarValue(10);
        bar_->ShowForm();
    }
    const std::string table = init.GLB().TblNomina() + letter;
    detail::BusyWatch watch(init, bar_.get());
    // What the close changes in memory goes back if it fails.
    const CControl savedControl = *control_;
    const CFechas savedFechas = *fechas_;
    try {
        sysfuncs::TransactionGuard tx(db);
        // Read the process row again under the transaction's lock: two
        // desktops closing at once close the period once, and a run or an
        // SDI update of the pay form waits for the close or refuses.
        const detail::ProcessRow row = detail::LockProcessRow(init, letter);
        if (!row.found || row.cveProc < 1 || row.cveProc > 100)
            throw sysfuncs::Error(1, kSource, "No se a procesado la Nómina de : " + fPago);
        detail::CheckProcessRow(row, fechas_->FormaPago(f), cve, fechas_->Periodo(f),
                                fechas_->AnIMSS(f));
        // The close deletes the movements and carries the fixed items: they
        // must be what the run paid.
        if (!row.huella.empty() && detail::CaptureDigest(init, letter) != row.huella)
            throw sysfuncs::Error(1, kSource,
                                  "Los movimientos o las percepciones y deducciones fijas de " +
                                      fechas_->FormaPago(f) +
                                      " cambiaron después de procesar la nómina: procésela de "
                                      "nuevo antes de cerrar");
        Progress(20);
        fechas_->CalculaPeriodo(f, cve);
        Progress(40);
        double highest = 999999;
        {
            auto rs = db.OpenRS("SELECT MAX(TrabID) FROM " + table, sysfuncs::dbOpenForwardOnly);
            if (!rs->IsEOF() && !rs->Fields(0).IsNull()) highest = rs->Fields(0).ToDouble();
        }
        if (bar_) {
            bar_->ProgessBarValue(0);
            bar_->CaptionBar("Cerrando " + fechas_->FormaPago(f) + "...");
        }
        const int month = fechas_->MesPer(f);
        const int finAn = fechas_->FinAn(f), finMes = fechas_->FinMes(f),
                  finBim = fechas_->FinBim(f);
        periodEnd_ = fechas_->FeFinPer(f);
        if (db.DataBaseType() == sysfuncs::cmUseAccess)
            AccumulateRows(letter, table, month, cve, finAn > 0, highest);
        else
            AccumulateSets(letter, table, month, cve, finAn > 0, highest);
        Progress(90);
        // Absence days keep their day (the period's first when the movement
        // has none) for the SUA of a month already closed.
        {
            const std::string day = "COALESCE(FeMov, " +
                                    init.FN().FormatDBFecha(fechas_->FeInicioPer(f)).ToString() +
                                    ")";
            detail::RetryBusy(init, bar_.get(), [&] {
                db.Execute("INSERT INTO " + init.GLB().TblFaltas() +
                               " (TrabID, Concepto, Fecha, Dias) SELECT TrabID, Concepto, " + day +
                               ", SUM(Valor) FROM " + init.GLB().TblMovim() +
                               " WHERE FPago = " + init.FN().Quotes(letter) +
                               " AND Concepto IN (202, 204) AND Valor > 0 GROUP BY TrabID, "
                               "Concepto, " +
                               day,
                           detail::kAsync);
            });
        }
        detail::RetryBusy(init, bar_.get(), [&] {
            db.Execute("DELETE FROM " + init.GLB().TblMovim() + " WHERE" +
                           " FPago = " + init.FN().Quotes(letter),
                       detail::kAsync);
        });
        int code = cve;
        if (control_->ActFe(f)) {
            if (finAn > 0) ProfitSharing(letter);
            // Past the year's end the calendar starts at 1; a 54th period
            // does not exist (error 3, nothing closed).
            if (finAn == 0) fechas_->Periodo(f, fechas_->Periodo(f) + 1);
            if (finAn > 0) {
                fechas_->FeInicioEj(f, fechas_->FeInicioEj(f).AddYears(1));
                fechas_->FeFinEj(f, fechas_->FeFinEj(f).AddYears(1));
                fechas_->Fecha1(f, fechas_->Fecha1(f).AddYears(1));
                fechas_->Fecha2(f, fechas_->Fecha2(f).AddYears(1));
                fechas_->AnIMSS(f, finAn + 1);
                fechas_->Periodo(f, 1);
            }
            code = finAn > 0 ? finAn : (finBim > 0 || finMes > 0) ? 100 + finMes : 0;
            fechas_->Actualizar();
        }
        if (code >= 1 && code <= 99) code = 0;
        control_->CveProc(f, code);
        control_->Actualizar();
        Progress(100);
        detail::RetryBusy(init, bar_.get(), [&] { tx.Commit(); });
        fechas_->CalculaPeriodo(f, fechas_->Periodo(f));
    } catch (const sysfuncs::Error& e) {
        *control_ = savedControl;
        *fechas_ = savedFechas;
        if (bar_) bar_->HideForm();
        e.Reraise(kSource);
    }
    try {
        // The period's results are in the accumulators now.
        if (db.DataBaseType() == sysfuncs::cmUsePostgreSQL)
            db.Execute("DELETE FROM " + table);
        else
            db.Execute("DROP TABLE " + table);
    } catch (const sysfuncs::Error& e) {
        if (bar_) bar_->HideForm();
        e.Reraise(kSource);
    }
    if (bar_) bar_->HideForm();
}

}  // namespace payengine
