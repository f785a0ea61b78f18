// The electronic pay receipt (CFDI 4.0 with the payroll complement 1.2):
// the SAT's schemas and transforms, read offline from the resource
// folder's "sat/" copy of the SAT's technical files.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace payreports {

class CSatEsquemas {
  public:
    // `folder` holds "www.sat.gob.mx/" (the resource folder's "sat/").
    // Error 53 "No se encontraron los esquemas del SAT: ..." when its files
    // are missing; the schemas and the transform are read once, here.
    explicit CSatEsquemas(const std::string& folder);
    ~CSatEsquemas();
    CSatEsquemas(const CSatEsquemas&) = delete;
    CSatEsquemas& operator=(const CSatEsquemas&) = delete;

    // What the schemas find wrong in a CFDI 4.0 document (its payroll
    // complement and stamp included), one "línea N: ..." text each; empty
    // when it is valid. A document that is not XML gives one problem.
    std::vector<std::string> Validar(const std::string& xml) const;
    // The original string of a CFDI 4.0 document ("||4.0|...||") through the
    // SAT's transform. Error 13 when the document cannot be transformed.
    std::string CadenaOriginal(const std::string& xml) const;
    // A schema that imports the three the receipt uses (CFDI 4.0, payroll
    // 1.2, stamp 1.1), for other validators (xmllint --schema).
    std::string EsquemaConjunto() const;
    // The file of the SAT's transform for the original string.
    std::string Transformacion() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace payreports
