// Accumulated amounts and payroll result rows: a monthly accumulator row
// (CAcumulado), one worker's value store for the formulas (CAcumTrab), and
// the writer of a run's result rows (CMovNomina).
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "payengine/fechas.h"
#include "payengine/formula.h"
#include "payengine/init.h"
#include "payengine/param.h"
#include "sysfuncs/currency.h"
#include "sysfuncs/variant.h"

namespace payengine {

class CAcumulado {
  public:
    void INIT(std::shared_ptr<CInit> init) { init_ = std::move(init); }
    int TrabID() const { return trabID_; }
    // At or below 0 clears it; above 0 must be a worker (error 1).
    void TrabID(const sysfuncs::Variant& v);
    int Concepto() const { return concepto_; }
    // 1..300, error 2 "Debe ser entre 1 y 300".
    void Concepto(int v);
    int Mes() const { return mes_; }
    // 1..12, error 3 "Debe ser entre 1 y 12".
    void Mes(int v);
    sysfuncs::Currency Acumulado() const { return acum_; }
    // Negative amounts refused: error 2 "Debe ser mayor que cero".
    void Acumulado(const sysfuncs::Variant& v);

    void GetData(int trabID, int concepto, int mes);
    void Actualizar();
    void Quitar();

  private:
    CInit& Init();
    std::shared_ptr<CInit> init_;
    int trabID_ = 1, concepto_ = 1, mes_ = 1;
    sysfuncs::Currency acum_;
    bool loaded_ = false;
    int kTrab_ = 0, kConcepto_ = 0, kMes_ = 0;
};

// One worker's values as the formulas read them: concept 0..300 by column
// p (0, this period), m (1, month), b (2, bimester), a (3, year), 4 unused.
// Concepts 251..270 hold company and worker values (engine-internal).
class CAcumTrab : public IAcumStore {
  public:
    static constexpr int kConceptos = 301;
    static constexpr int kColumnas = 5;

    // Takes the context and loads its own calendar and parameters.
    void INIT(std::shared_ptr<CInit> init);
    // The same over a calendar and parameters already loaded.
    void INIT(std::shared_ptr<CInit> init, const CFechas& fechas, const CParam& param);
    // Loads every value of a worker (the matrix is emptied first).
    void TrabID(int trabID);
    // The columns of the workers' table the matrix takes, in this order.
    static constexpr const char* kWorkerColumns =
        "FPago, PercBase, SalDiaInt, PctInfonavit, PercAcumRU, DiasAcumRU, FeIngreso, "
        "FCTInfonavit, ZonaFrontera, FeSeparacion";
    static constexpr int kWorkerColumnCount = 10;
    // Loads a worker from its kWorkerColumns (`cols[0..9]`) read by the
    // caller: the matrix is emptied, the parameters and the worker's values
    // set; its sums come through Sums. Reads nothing itself. Under current
    // law 251 is the minimum wage of the worker's zone, 289 the pay form's
    // period and 290 the days of service in the fiscal year.
    void Load(int trabID, const sysfuncs::Variant* cols);
    // The months the bimester (`from`..`to`) and month sums of a pay form
    // span at the period's end.
    void SumMonths(const std::string& fPago, int& from, int& to, int& month) const;
    // A concept's sums read by the caller: the year's, the bimester's and the
    // month's (columns 3, 2 and 1).
    void Sums(int concepto, double year, double bimester, double month);
    int TrabID() const { return trabID_; }
    // The worker's pay-form letter ("q" when the worker is not found).
    const std::string& FPago() const { return fPago_; }
    // Dates taken at the social-security contribution date rather than the
    // period's end (the SDI update).
    void AjusteAntiguedad(bool v) { ajuste_ = v; }

    // Out of 0..300 or 0..4: reads 0, writes nothing.
    double Acum(int concepto, int columna) const override;
    void Acum(int concepto, int columna, double value) override;

  private:
    CInit& Init();
    sysfuncs::Date FeCot(const sysfuncs::Variant& f);
    std::shared_ptr<CInit> init_;
    std::map<std::string, sysfuncs::Date> feCot_;  // per pay form, read once
    std::shared_ptr<CFechas> ownFechas_;
    std::shared_ptr<CParam> ownParam_;
    const CFechas* fechas_ = nullptr;
    const CParam* param_ = nullptr;
    int trabID_ = 0;
    std::string fPago_ = "q";
    bool ajuste_ = false;
    bool found_ = false;
    sysfuncs::Date reference_;  // the date seniority is counted at
    std::array<double, kConceptos * kColumnas> values_{};
};

// One result row of a payroll run and its writer (engine-internal).
class CMovNomina {
  public:
    void INIT(std::shared_ptr<CInit> init) { init_ = std::move(init); }
    int TrabID = 0;
    std::string DepOri;
    int NCO = 0;  // concept
    std::string DepMov;
    sysfuncs::Currency Tiempo, Valor, SdoAnt, SdoNvo, ValNoApl;
    bool CveNoApl = false;
    std::string Folio = "00";
    // Amounts to 0, folio "00", charged department "".
    void InitFields();
    // Adds the row to the worker's rows ("n" as CveNoApl for concept 0 and
    // above 200); a row meeting an earlier one on the table's key (concept,
    // department, folio) is added to it. The rows are staged when the next
    // worker's first row comes (or on Stage) and written to the pay form's
    // result table a batch at a time, the rest on Flush.
    void WriteMov(const std::string& fPago);
    // Stages the worker's rows; writes the batch once it is full.
    void Stage();
    // Writes every row staged or pending.
    void Flush();
    // Forgets every row staged or pending (a failed run).
    void Discard();
    // The rows gathered and not yet written.
    struct Row {
        int TrabID = 0;
        std::string DepOri;
        int NCO = 0;
        std::string DepMov;
        sysfuncs::Currency Tiempo, Valor, SdoAnt, SdoNvo, ValNoApl;
        bool CveNoApl = false;
        std::string Folio;
    };
    std::vector<Row>& Pending() { return rows_; }
    // Creates the pay form's result table.
    void CrearTabla(const std::string& fPago);
    // The result table of a pay form: TblNomina + its letter.
    std::string Table(const std::string& fPago);

  private:
    static constexpr size_t kBatch = 1000;
    CInit& Init();
    void WriteStaged();
    std::shared_ptr<CInit> init_;
    std::vector<Row> rows_;
    std::vector<std::vector<sysfuncs::Variant>> staged_;
    std::string rowsTable_;
    std::string rowsFPago_;  // the pay form rowsTable_ was named for
};

}  // namespace payengine
