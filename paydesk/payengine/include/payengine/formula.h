// The formula language: one-pass recursive-descent interpreter of the
// company's payroll and SDI formulas ("p112 = p270 > 0 ? p252 * p270 * p260 : p112").
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace payengine {

// The worker's value store as formulas see it: concept 0..300 by slot 0..3
// (p, m, b, a); positions outside it read 0 and are not written.
class IAcumStore {
  public:
    virtual ~IAcumStore() = default;
    virtual double Acum(int concepto, int periodo) const = 0;
    virtual void Acum(int concepto, int periodo, double value) = 0;
};

// A value store held in memory (tests, screens that try formulas).
class CAcumMemoria : public IAcumStore {
  public:
    static constexpr int kConceptos = 301;
    static constexpr int kColumnas = 5;
    double Acum(int concepto, int periodo) const override;
    void Acum(int concepto, int periodo, double value) override;
    // Every value back to 0.
    void Clear() { values_.fill(0); }

  private:
    std::array<double, kConceptos * kColumnas> values_{};
};

class CFormula {
  public:
    // Checks the text (concepts read 0, nothing is written); when it passes
    // and its target is not negative, keeps it and its target. A failing
    // check raises its error (source "nomFormula") and keeps the old text.
    // An empty text means no formula.
    void Expresion(const std::string& text);
    const std::string& Expresion() const { return expresion_; }
    // The concept the formula assigns.
    int Concepto() const { return concepto_; }
    // The store of the next evaluations (null: check only).
    void AcumTrab(IAcumStore* store) { store_ = store; }
    // Evaluates the formula into slot 0 of its target and returns the
    // target; -1 when there is no formula. Errors as for Expresion; a
    // division by zero raises 11 "División entre cero", 0/0 raises 6
    // "Desbordamiento".
    int Calcular();

  private:
    std::string expresion_;
    int concepto_ = 0;
    IAcumStore* store_ = nullptr;
};

// Checks or evaluates a formula text once (the interpreter behind CFormula).
// With a null store it only checks. Returns the target concept.
int EvaluateFormula(std::string_view text, IAcumStore* store);

}  // namespace payengine
