// The shared pickers: borderless lists of concepts, categories and
// departments that pop up under the field asking for one. A click on a row
// chooses it; Esc or a click outside goes back to the remembered choice.
#pragma once

#include <QFrame>
#include <string>

class QTreeWidget;

namespace paydesk {

class FListPicker : public QFrame {
  public:
    // The selected item's identifier ("" when none).
    std::string ID() const;
    // Selects the item with that identifier and remembers it.
    void ID(const std::string& id);
    // The selected item's description column ("" when none).
    std::string Descripcion() const;
    // Fills the list now (the restriction set right before).
    void Load();
    // Shows the list under `field` until a row is clicked, Esc is pressed
    // or the pointer clicks elsewhere; true when a row was chosen. An empty
    // list (or one that failed to load) closes at once.
    bool Popup(QWidget* field);
    int Count() const;

  protected:
    explicit FListPicker(const QStringList& headers, const char* name);
    // The rows: identifier, then the other columns.
    virtual std::vector<std::vector<std::string>> Rows() = 0;
    void keyPressEvent(QKeyEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    // The list's keys come here first (the list has the focus).
    bool eventFilter(QObject* watched, QEvent* e) override;
    QTreeWidget* list_;
    int sortColumn_ = 0;
    bool selectFirst_ = false;

  private:
    std::string remembered_;
    bool chosen_ = false;
};

// Concepts, optionally only a range of numbers.
class FListConc : public FListPicker {
  public:
    FListConc();
    // Only concepts first..last (both counted); a range of 0..0 lifts it.
    void SetRangos(int first, int last);
    // A concept number; anything not numeric clears the selection.
    void ID(const std::string& id);
    using FListPicker::ID;

  protected:
    std::vector<std::vector<std::string>> Rows() override;

  private:
    int first_ = 0, last_ = 0;
};

class FListCateg : public FListPicker {
  public:
    FListCateg();

  protected:
    std::vector<std::vector<std::string>> Rows() override;
};

// The departments the workers have, optionally of one pay form.
class FListDepto : public FListPicker {
  public:
    FListDepto();
    // A pay form's name or letter ("" for every one).
    void FPago(const std::string& payForm);

  protected:
    std::vector<std::vector<std::string>> Rows() override;

  private:
    std::string letter_;
};

// The workers, optionally of one pay form; typing a name's first letters
// selects the first worker whose name starts with them.
class FListTrab : public FListPicker {
  public:
    FListTrab();
    // A pay form's name or letter ("" for every one).
    void FPago(const std::string& payForm);
    // The selected row's pay form (its name) and department.
    std::string FPagoSeleccionado() const;
    std::string Depto() const;

  protected:
    std::vector<std::vector<std::string>> Rows() override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

  private:
    std::string letter_, typed_;
};

}  // namespace paydesk
