// The IMSS affiliation forms: AFIL-02 (hires), AFIL-03 (salary changes) and
// AFIL-04 (terminations), one form per worker or change, filled into the
// form files "AFIL02.txt", "AFIL03.txt" and "AFIL04.txt" through a
// FormTarget. Every form starts from the file's own values (CleanValue), so
// nothing of one worker shows on the next.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "payengine/init.h"
#include "payreports/recibos.h"
#include "sysfuncs/date.h"
#include "sysfuncs/progress.h"

namespace payreports {

enum class FormaIMSS { kAlta, kCambio, kBaja };

struct ImssOptions {
    std::string fPago = "q";
    std::string from = "000000", to = "999999";  // worker numbers
    sysfuncs::Date fecha;                        // the earliest hire, change or termination printed
    // The signer; the company's Representante and PuestoRep when unset.
    std::optional<std::string> representante, puesto;
};

class CFormasIMSS {
  public:
    void INIT(std::shared_ptr<payengine::CInit> init) { init_ = std::move(init); }
    void ProgressBar(std::shared_ptr<sysfuncs::ProgressBar> bar) { bar_ = std::move(bar); }
    // "AFIL02.txt", "AFIL03.txt" or "AFIL04.txt".
    static std::string Archivo(FormaIMSS forma);
    // "AFIL02", "AFIL03" or "AFIL04": the mail's image name.
    static std::string Nombre(FormaIMSS forma);
    // Prints the forms of the pay form's workers in the range (hired, their
    // salary changed or gone on or after the date); how many. Error 1 "El
    // rango es incorrecto" for an inverted range; 13 for a worker number
    // that is not one.
    long Imprimir(FormTarget& form, FormaIMSS forma, const ImssOptions& options);
    // One dummy form (worker 99999, texts of "X") to align the paper.
    void Prueba(FormTarget& form, FormaIMSS forma);
    // The description of a category ("" when there is none).
    std::string GetCategoria(const std::string& catID);

  private:
    void Company(FormTarget& form, const ImssOptions& options);
    std::shared_ptr<payengine::CInit> init_;
    std::shared_ptr<sysfuncs::ProgressBar> bar_;
};

}  // namespace payreports
