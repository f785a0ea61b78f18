// The bank dispersion: the period's net pay per worker as an XML document,
// turned into the company's bank format by an XSL style sheet chosen from
// a folder. The program knows only this vocabulary:
//   <Trabajadores NombreEmpresa FormaPago Periodo FechaInicioPeriodo
//                 FechaFinPeriodo FechaDeHoy>            (dates yyyy-mm-dd)
//     <Trabajador TrabID Nombre NoRFC NoIMSS CURP BancoNombre BancoNoCta
//                 Neto Nombres ApellidoPaterno ApellidoMaterno/> ...
// Neto is "########0.00" with a point and no thousands separator; workers
// come in name order and only those with a positive net.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "payengine/init.h"
#include "sysfuncs/date.h"
#include "sysfuncs/progress.h"

namespace payreports {

struct BankOptions {
    std::string fPago = "q";
    std::string banco = "(Todos)";  // or one BancoNombre
    std::string styleSheet;         // a path
    std::string output;             // the bank file; the XML goes beside it (+ ".xml")
};

class CBancos {
  public:
    void INIT(std::shared_ptr<payengine::CInit> init) { init_ = std::move(init); }
    void ProgressBar(std::shared_ptr<sysfuncs::ProgressBar> bar) { bar_ = std::move(bar); }
    // The ".xsl" files of a folder, or of its "Default" subfolder when it
    // has none, or of the factory folder ("res/BancosNom" -> "res/Default/
    // BancosNom"); error 1 "No existen archivos de configuracion (.xsl) para
    // crear el archivo de salida. Deber estar en el directorio de
    // instalación de Nomina" when neither has any.
    static std::vector<std::string> StyleSheets(const std::string& folder);
    // "(Todos)" and the workers' banks, in order.
    std::vector<std::string> Bancos();
    // Writes the XML and the bank file. Error 1 "Debe alimentar un nombre
    // de archivo" without an output path; "No se proceso la Nómina" when
    // the pay form has no results. The style sheet may not write files or
    // reach the network.
    void Generar(const BankOptions& options);
    // The date written as FechaDeHoy (today unless set).
    void Today(const sysfuncs::Date& d) { today_ = d, todaySet_ = true; }

  private:
    std::shared_ptr<payengine::CInit> init_;
    std::shared_ptr<sysfuncs::ProgressBar> bar_;
    sysfuncs::Date today_;
    bool todaySet_ = false;
};

}  // namespace payreports
