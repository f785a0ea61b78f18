// The accounting link: the ledger accounts each worker's concepts post to,
// the journal vouchers of a processed payroll and their proof report.
//
// A worker's links live in the link table (TrabID, Concepto, KontraID):
// concepts 1..220 carry the account of that concept, 400 the net pay's
// counter-account and 401..420 the counter-account of special concept
// 201..220. A voucher row belongs to a group: 0 earnings (debit), 100
// deductions (credit), 200 the net pay (credit), 201..220 a special concept
// (credit) and 401..420 its counter-account (debit).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ledgerengine/ledger.h"
#include "payengine/init.h"
#include "payengine/nomina.h"
#include "payreports/printer.h"
#include "sysfuncs/currency.h"
#include "sysfuncs/progress.h"

namespace payreports {

// One row of a worker's account grids.
class CTrabLedgra {
  public:
    int ID = 0;            // the concept (200..220 in the counter-account grid)
    std::string Concepto;  // its description
    std::string Acum;      // "s": the concept accumulates
    // The ledger the account descriptions come from.
    void INITcon(std::shared_ptr<ledgerengine::CInitLedgra> con) { con_ = std::move(con); }
    const std::string& KontraID() const { return kontraID_; }
    // Sets the account ("" none): the parts and the description follow.
    // A code that is not 14 digits is error 13 "Cuenta no valida".
    void KontraID(const std::string& code);
    // Sets the account from its parts (accounts 0..9999, sub-accounts
    // 0..9999, 0..999, 0..999), looked up in the ledger: error 5 "Cuenta no
    // encontrada" when it is not there (any ledger failure reads so; the
    // original goes to the caller's log through `lastError`), error 1
    // "Cuenta no afectable" when it takes no postings.
    void Cuenta(long cuenta, long sCuenta, long ssCuenta, long analisis);
    // Clears the account.
    void SinCuenta();
    const std::string& Descripcion() const { return descripcion_; }
    long NoCta() const { return parts_[0]; }
    long NoSCta() const { return parts_[1]; }
    long NoSSCta() const { return parts_[2]; }
    long NoAnl() const { return parts_[3]; }
    bool TieneCuenta() const { return !kontraID_.empty(); }
    // The ledger's own words when a look-up failed for another reason than
    // a missing account ("" otherwise).
    const std::string& lastError() const { return lastError_; }

  private:
    std::shared_ptr<ledgerengine::CInitLedgra> con_;
    std::string kontraID_, descripcion_, lastError_;
    long parts_[4] = {0, 0, 0, 0};
};

// A worker's account links: read, copied from another worker and stored.
class CCuentasTrabajador {
  public:
    void INIT(std::shared_ptr<payengine::CInit> init) { init_ = std::move(init); }
    void INITcon(std::shared_ptr<ledgerengine::CInitLedgra> con) { con_ = std::move(con); }
    // The grids of a worker: every concept 1..220 with its account when
    // linked, and the counter-accounts of 200 ("NETO A PAGAR") to 220. What
    // was read is remembered for Guardar's check.
    void Cargar(int trabID);
    // Another worker's accounts into the grids (to store them for the
    // worker loaded).
    void Copiar(int otro);
    std::vector<CTrabLedgra>& Cuentas() { return cuentas_; }
    std::vector<CTrabLedgra>& ContraCuentas() { return contra_; }
    // Checks the grids and replaces the worker's links in one transaction.
    // Refused (error 1, nothing written) with "La contracuenta NETO A PAGAR
    // no esta definida" when a concept below 200 has an account and the net
    // pay none, or "La contracuenta de 205-Descripcion no esta definida"
    // when a special concept has an account and its counter-account none.
    // Error 2 "Las cuentas contables del trabajador cambiaron en otro
    // equipo; se leen de nuevo" when the worker's links are no longer those
    // loaded (nothing written; load them again).
    void Guardar(int trabID);

  private:
    // The worker's stored links as one text.
    std::string Huella(int trabID);
    std::shared_ptr<payengine::CInit> init_;
    std::shared_ptr<ledgerengine::CInitLedgra> con_;
    std::vector<CTrabLedgra> cuentas_, contra_;
    int loaded_ = -1;
    std::string huella_;
};

// How the vouchers of a payroll are cut.
enum class TipoPoliza { kTrabajador, kDepartamento, kResumen };
char Letra(TipoPoliza t);  // 'T', 'D', 'R'

// The header of the vouchers.
struct Encabezado {
    std::string referencia = "NOMINA", concepto, fuente = "d";
    sysfuncs::Date fecha = sysfuncs::Date::Today();
};

// One voucher row: a worker's amount of one group and account.
struct RenglonPoliza {
    int trabID = 0;
    std::string depto;
    int grupo = 0;
    std::string kontraID;
    sysfuncs::Currency importe;
    bool Cargo() const { return grupo == 0 || grupo >= 400; }
};

class CPolizaNomina {
  public:
    void INIT(std::shared_ptr<payengine::CInit> init) { init_ = std::move(init); }
    void INITcon(std::shared_ptr<ledgerengine::CInitLedgra> con) { con_ = std::move(con); }
    void ProgressBar(std::shared_ptr<sysfuncs::ProgressBar> bar) { bar_ = std::move(bar); }

    // The rows of the pay form's processed payroll (error 1 "No se proceso
    // la Nómina" without one), in the order of `tipo` (worker, or department
    // then worker), within a range of workers ("000000".."999999") or of
    // departments; each net-pay row carries the worker's earnings less his
    // deductions. An inverted range is error 1 "El rango es incorrecto".
    std::vector<RenglonPoliza> Renglones(const std::string& fPago, TipoPoliza tipo,
                                         const std::string& del = "", const std::string& al = "");
    // Writes the vouchers of the pay form into the ledger, inside the
    // ledger's open transaction: one a worker, one a department or one for
    // all; a voucher without lines is skipped, one whose debits and credits
    // differ is refused naming its worker or department. How many were
    // stored.
    int Generar(const std::string& fPago, TipoPoliza tipo, const Encabezado& encabezado);
    // "POLIZA CONTABLE" (130 columns): the vouchers as Generar would write
    // them, with the account descriptions ("CUENTA NO ENCONTRADA" when the
    // ledger has none).
    void Reporte(CPrinter& out, const std::string& fPago, TipoPoliza tipo, const std::string& del,
                 const std::string& al, const std::string& concepto);

  private:
    payengine::CInit& Init();
    std::shared_ptr<payengine::CInit> init_;
    std::shared_ptr<ledgerengine::CInitLedgra> con_;
    std::shared_ptr<sysfuncs::ProgressBar> bar_;
};

// --- the company's ledger --------------------------------------------------------------

// A ledger location without its password part ("PWD=", any case) and the
// password it held.
std::pair<std::string, std::string> SinClave(const std::string& location);
// What the company stores for a chosen ledger: the location without its
// password; the password goes to the user's own settings, kept for that
// location (a location without password forgets it).
std::string GuardarUbicacion(const std::string& location);
// The ledger the company links to, opened with the user's password for it;
// nullptr when the company has no link.
std::shared_ptr<ledgerengine::CInitLedgra> AbrirContabilidad(payengine::CInit& init);

// Closes the pay form's processed period (`nomina` prepared for the
// close). With a ledger, its vouchers are written inside a ledger
// transaction first and that transaction is committed after the close: a
// failure up to the close leaves neither. When the ledger's commit itself
// fails the period stays closed without vouchers: the result says so,
// naming the period ("" when all went through).
std::string CerrarConPoliza(std::shared_ptr<payengine::CInit> init, payengine::CNomina& nomina,
                            const std::string& fPago,
                            std::shared_ptr<ledgerengine::CInitLedgra> con, TipoPoliza tipo,
                            const Encabezado& encabezado, int* vouchers = nullptr);
// The vouchers' concept for a pay form's current period: "Quincena No.: 01
// Del 01/ene/26 Al 15/ene/26".
std::string ConceptoPoliza(payengine::CNomina& nomina, const std::string& fPago);

}  // namespace payreports
