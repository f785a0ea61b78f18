/*
 * Fills the named fields of a form with payroll data and prints one or more pages per worker.
 * Imprimir reads rows sorted by worker, adds them up into the lines of one Receipt and passes it
 * to PrintReceipt, which spreads earnings and deductions over the form's numbered slots. Prueba
 * sends an invented receipt down the same path, and TarjetaReloj fills a simpler page for each
 * active worker without PrintReceipt. The company, period, text and slot members must be set
 * before PrintReceipt runs. OneWorkerPerMail stands in front of another form target and gives each
 * printed page an output name of its own.
 */
#include "payreports/recibos.h"

#include <algorithm>

#include "payengine/fechas.h"
#include "payengine/param.h"
#include "payengine/registros.h"
#include "sysfuncs/error.h"
#include "sysfuncs/format.h"
#include "sysfuncs/strings.h"

namespace payreports {

using sysfuncs::Currency;
using sysfuncs::Variant;

namespace {

constexpr const char* kSource = "payreports";
constexpr const char* kAmount = "###,###,##0.00";
constexpr const char* kTotal = "##,###,##0.00";

// Null and empty database values become an empty string here and zero in Money, so the callers can
// join and add without testing.
std::string Text(const Variant& v) {
    return v.IsNull() || v.IsEmpty() ? "" : sysfuncs::Trim(v.ToString());
}
Currency Money(const Variant& v) {
    return v.IsNull() || v.IsEmpty() ? Currency() : v.ToCurrency();
}
// Makes the index of a repeated form field: slot 3 gives "(3)", as in "ValorP(3)". Slots count
// from 1.
std::string N(int n) {
    return "(" + std::to_string(n) + ")";
}

}  // namespace

const std::vector<Currency>& ReceiptDenominations() {
    // Runs from the largest value to the smallest. The last two are given in raw units, of which
    // Currency::kScale make one whole. PrintReceipt numbers the Moneda fields by position, so a
    // change of order or length here also needs a change in the forms.
    static const std::vector<Currency> kList = {Currency(200),
                                                Currency(100),
                                                Currency(50),
                                                Currency(20),
                                                Currency(10),
                                                Currency(5),
                                                Currency(2),
                                                Currency(1),
                                                Currency::FromRaw(5000),
                                                Currency::FromRaw(2000)};
    return kList;
}

void CRecibos::Company(FormTarget& form) {
    for (const auto& [key, value] : company_)
        form.ValueField(key, value);
}

// Called again for each page of a receipt, because CleanValue runs after every printed page.
// TrabID is set here, before PrintForm, which is what OneWorkerPerMail relies on to name the page.
void CRecibos::Header(FormTarget& form, const Receipt& r) {
    Company(form);
    form.ValueField("Departamento", r.depto);
    form.ValueField("TrabID", sysfuncs::Format(r.trabID, "000000"));
    form.ValueField("NombreTrab", r.nombre);
    form.ValueField("RFC", r.rfc);
    form.ValueField("IMSS", r.imss);
    form.ValueField("PercBase", sysfuncs::Format(r.percBase, kTotal));
    form.ValueField("Periodo", periodo_);
    form.ValueField("FeInicio", feInicio_);
    form.ValueField("FeFinal", feFinal_);
}

// Lays out one receipt over as many pages as its lines need and leaves the form clean for the next
// one. Earnings and deductions advance side by side through the slots, each list with its own
// position, until both are used up. Totals, the amount in words and the cash pieces go on the last
// page only.
void CRecibos::PrintReceipt(FormTarget& form, const Receipt& r) {
    Currency all;
    for (const Line& l : r.lines)
        all += l.valor;
    if (all <= Currency()) return;  // nothing to pay or to show
    std::vector<const Line*> earnings, deductions;
    Currency totalP, totalD;
    for (const Line& l : r.lines) {
        // A key is concept * 100 plus a folio index, so key / 100 gives back the concept. Concepts
        // below 100 are earnings and the rest deductions: 1100 is earning 11, 10100 is deduction
        // 101.
        if (l.key / 100 < 100) {
            earnings.push_back(&l);
            totalP += l.valor;
        } else {
            deductions.push_back(&l);
            totalD += l.valor;
        }
    }
    // A form without CveP fields may report no slots; at least one is assumed, so that a fresh
    // page has room for a line.
    const int slots = std::max(1, slots_);
    Header(form, r);
    int n = 1;
    size_t e = 0, d = 0;
    // Writes the balance pair of a slot and tells whether it did. Earnings and deductions share
    // these fields, so the loop below uses the answer to keep a deduction off a slot whose
    // balances are taken.
    auto balances = [&](const Line& l, int at) {
        if (l.sdoAnt == Currency() && l.sdoNvo == Currency()) return false;
        form.ValueField("SaldoAnterior" + N(at), sysfuncs::Format(l.sdoAnt, kAmount));
        form.ValueField("SaldoNuevo" + N(at), sysfuncs::Format(l.sdoNvo, kAmount));
        return true;
    };
    // A page is full: it goes out with "Continua..." and the next starts
    // clean, with the header again.
    auto nextPage = [&] {
        form.ValueField("Total", "Continua...");
        form.PrintForm();
        form.CleanValue();
        Header(form, r);
        n = 1;
    };
    while (e < earnings.size() || d < deductions.size()) {
        // The test comes before a line is placed, not after, so that a receipt that fills its last
        // slot exactly does not start an empty page.
        if (n > slots) nextPage();
        bool earningBalances = false;
        if (e < earnings.size()) {
            const Line& l = *earnings[e++];
            const int con = l.key / 100;
            form.ValueField("CveP" + N(n), sysfuncs::Format(con, "00"));
            form.ValueField("ConceptoP" + N(n), l.descripcion);
            form.ValueField("ValorP" + N(n), sysfuncs::Format(l.valor, kAmount));
            // Only concepts 1 to 20 show time. A time of 15.485 gives 15 in Dias and 48.50 in
            // Horas; a part that is zero leaves its field unset.
            if (con >= 1 && con <= 20 && l.tiempo > Currency()) {
                // Days are the whole part of the time, hours its hundredths.
                const int64_t raw = l.tiempo.Raw();
                const int64_t days = raw / Currency::kScale;
                const Currency hours = Currency::FromRaw((raw - days * Currency::kScale) * 100);
                if (days > 0) form.ValueField("Dias" + N(n), sysfuncs::Format(days, "#0"));
                if (hours > Currency())
                    form.ValueField("Horas" + N(n), sysfuncs::Format(hours, "#0.00"));
            }
            earningBalances = balances(l, n);
        }
        if (d < deductions.size()) {
            // Never on the balance fields of the earning beside it.
            if (earningBalances) {
                // With an earning with balances in slot 1, the deduction goes to slot 2 and the
                // next pair to slot 3. If the earning took the last slot, the deduction opens the
                // next page.
                ++n;
                if (n > slots) nextPage();
            }
            const Line& l = *deductions[d++];
            // Deductions are shown without their offset of 100, so concept 101 prints as "01".
            form.ValueField("CveD" + N(n), sysfuncs::Format(l.key / 100 - 100, "00"));
            form.ValueField("ConceptoD" + N(n), l.descripcion);
            form.ValueField("ValorD" + N(n), sysfuncs::Format(l.valor, kAmount));
            balances(l, n);
        }
        ++n;
    }
    const Currency net = totalP - totalD;
    form.ValueField("TotalP", sysfuncs::Format(totalP, kTotal));
    form.ValueField("TotalD", sysfuncs::Format(totalD, kTotal));
    form.ValueField("Total", sysfuncs::Format(net, kTotal));
    // A net of zero or less has no amount in words and no cash to count out, so those fields stay
    // unset while the totals are still printed.
    if (net > Currency()) {
        form.ValueField("TotalLetra", init_->FN().NumToWord(net, "(& PESOS %2/100 M.N.)"));
        // Every denomination, "0" where none goes.
        const auto pieces = CashBreakdown(net, ReceiptDenominations());
        for (size_t k = 0; k < pieces.size(); ++k)
            form.ValueField("Moneda" + N(static_cast<int>(k + 1)),
                            sysfuncs::Format(pieces[k], "##0"));
    }
    form.ValueField("Texto", texto_);
    form.PrintForm();
    form.CleanValue();
}

// Returns the number of workers whose receipt was printed, not the number of pages. Bad input, a
// payroll table that does not exist and a cancel by the user all end in an exception.
long CRecibos::Imprimir(FormTarget& form, const ReceiptOptions& o) {
    if (!init_)
        throw sysfuncs::Error(91, kSource, "Variable de objeto o bloque With no establecido");
    payengine::CInit& init = *init_;
    auto& fn = init.FN();
    if (o.scope.from > o.scope.to) throw sysfuncs::Error(1, kSource, "El rango es incorrecto");
    const std::string letter = payengine::PayFormLetter(Variant(o.scope.fPago));
    const std::string table = init.GLB().TblNomina() + letter;
    if (!init.DBO().TableExist(table)) throw sysfuncs::Error(1, kSource, "No se proceso Nómina");

    payengine::CEmpresa empresa;
    empresa.INIT(init_);
    empresa.GetData();
    company_ = {{"NombreEmpresa", empresa.Nombre},     {"Dir1Empresa", empresa.Direccion1},
                {"Dir2Empresa", empresa.Direccion2},   {"CiudadEmpresa", empresa.Ciudad},
                {"CodPostalEmpresa", empresa.CPostal}, {"EstadoEmpresa", empresa.Estado},
                {"RFCEmpresa", empresa.RFC},           {"RegCamEmpresa", empresa.RegCam},
                {"RegEdoEmpresa", empresa.RegEdo},     {"IMSSEmpresa", empresa.RegIMSS},
                {"Tel1Empresa", empresa.Telefono1},    {"Tel2Empresa", empresa.Telefono2}};
    // The processed period.
    payengine::CControl control;
    control.INIT(init_);
    control.GetData();
    payengine::CFechas fechas;
    fechas.INIT(init_);
    fechas.GetData();
    const Variant f(letter);
    const int cve = control.CveProc(f);
    // This comes before the start and end dates are read, so that they are asked for after the
    // period has been calculated for the processed number. A number outside 1 to 99 leaves the
    // period to CFechas.
    if (cve >= 1 && cve <= 99) fechas.CalculaPeriodo(f, cve);
    periodo_ = sysfuncs::Format(cve >= 1 && cve <= 99 ? cve : fechas.Periodo(f), "00");
    feInicio_ = sysfuncs::Format(fechas.FeInicioPer(f), "dd/mmm/yy");
    feFinal_ = sysfuncs::Format(fechas.FeFinPer(f), "dd/mmm/yy");
    texto_ = o.texto;
    // The form decides how many lines fit on a page: the count of its CveP fields becomes the slot
    // limit in PrintReceipt.
    slots_ = form.FieldCount("CveP");

    const std::string workers = init.GLB().TblTrab(), concepts = init.GLB().TblConceptos();
    std::string where = " WHERE T.TrabID = N.TrabID AND C.ID = N.Concepto";
    std::string order;
    if (o.scope.byDepartment) {
        where += " AND N.DepOri >= " + fn.Quotes(o.scope.from) +
                 " AND N.DepOri <= " + fn.Quotes(o.scope.to);
        order = " ORDER BY N.DepOri, " + std::string(o.porNombre ? "T.Nombre, " : "") +
                "N.TrabID, N.Concepto";
    } else {
        where += " AND N.TrabID >= " + std::to_string(std::atol(o.scope.from.c_str())) +
                 " AND N.TrabID <= " + std::to_string(std::atol(o.scope.to.c_str()));
        // The loop below closes a receipt when TrabID changes, so a worker's rows must come
        // together. TrabID therefore follows the name, which keeps two workers of the same name
        // apart.
        order =
            std::string(" ORDER BY ") + (o.porNombre ? "T.Nombre, " : "") + "N.TrabID, N.Concepto";
    }
    // The loop reads these columns by position, from Fields(0) for Nombre to Fields(12) for
    // SdoNvo, so the list and those numbers must change together.
    auto rs = init.DBO().OpenRS(
        "SELECT T.Nombre, T.NoRFC, T.NoIMSS, T.PercBase, C.Descripcion, N.TrabID, N.DepOri, "
        "N.Concepto, N.Folio, N.Tiempo, N.Valor, N.SdoAnt, N.SdoNvo FROM " +
            workers + " T, " + table + " N, " + concepts + " C" + where + order,
        sysfuncs::dbOpenForwardOnly);
    if (bar_) {
        bar_->CaptionBar("Generando Recibos...");
        bar_->AllowCancel(true);
        bar_->ShowForm();
    }
    Receipt r;
    bool any = false;
    long printed = 0, rows = 0;
    // Prints the collected worker and starts an empty receipt. It repeats PrintReceipt's own test
    // of the sum, because that method skips a receipt of zero or less without saying so and such a
    // worker must not be counted.
    auto flush = [&] {
        if (!any) return;
        Currency all;
        for (const Line& l : r.lines)
            all += l.valor;
        if (all > Currency()) ++printed;
        PrintReceipt(form, r);
        r = Receipt();
        any = false;
    };
    // Lines by concept, then by folio, so that a folio of letters (a
    // category's) never mixes with another concept.
    std::vector<std::string> folios;
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const int id = static_cast<int>(rs->Fields(5).ToLong());
        if (any && id != r.trabID) {
            flush();
            // Folio indexes are counted per worker, so the list starts over with the receipt.
            folios.clear();
        }
        if (!any) {
            any = true;
            r.trabID = id;
            r.nombre = Text(rs->Fields(0));
            r.rfc = Text(rs->Fields(1));
            r.imss = Text(rs->Fields(2));
            r.percBase = Money(rs->Fields(3));
            r.depto = Text(rs->Fields(6));
        }
        const int con = static_cast<int>(rs->Fields(7).ToLong());
        // The worker has already been started at this point. One who has nothing but such rows
        // ends with no lines, a sum of zero and no printed receipt.
        if (con <= 0 || con >= 200) continue;
        const std::string folio = Text(rs->Fields(8));
        auto fi = std::find(folios.begin(), folios.end(), folio);
        if (fi == folios.end()) fi = folios.insert(folios.end(), folio);
        // The index is the folio's place in order of first appearance. If a worker's first folio
        // is empty and the second is "A12", concept 5 gets the keys 500 and 501, which print as
        // two lines with the same code.
        const int key = con * 100 + static_cast<int>(fi - folios.begin());
        // Finds the sorted place of the key, so the lines stay in order whatever order the folios
        // arrive in. Rows with the same concept and folio add up in one line, which keeps the
        // description of the first.
        auto it = std::lower_bound(r.lines.begin(), r.lines.end(), key,
                                   [](const Line& l, int k) { return l.key < k; });
        if (it == r.lines.end() || it->key != key) {
            Line l;
            l.key = key;
            l.descripcion = Text(rs->Fields(4));
            it = r.lines.insert(it, l);
        }
        it->tiempo += Money(rs->Fields(9));
        it->valor += Money(rs->Fields(10));
        it->sdoAnt += Money(rs->Fields(11));
        it->sdoNvo += Money(rs->Fields(12));
        // The window gets its turn once in 64 rows to keep the loop fast. On a cancel the bar is
        // hidden before the throw, as the call at the end of the method is then not reached.
        if (bar_ && ++rows % 64 == 0) {
            bar_->DoEvents();
            if (bar_->Canceled()) {
                bar_->HideForm();
                throw sysfuncs::Error(18, kSource, "Se produjo una interrupción del usuario");
            }
        }
    }
    // The last worker has no following row to trigger the change of TrabID, so the receipt is
    // printed here. With no rows at all this does nothing.
    flush();
    rs.reset();
    form.EndDoc();
    if (bar_) bar_->HideForm();
    return printed;
}

void CRecibos::Prueba(FormTarget& form) {
    slots_ = form.FieldCount("CveP");
    // Every field gets a value, so that the paper can be aligned for all.
    company_ = {{"NombreEmpresa", std::string(40, 'X')}, {"Dir1Empresa", std::string(30, 'X')},
                {"Dir2Empresa", std::string(30, 'X')},   {"CiudadEmpresa", std::string(30, 'X')},
                {"CodPostalEmpresa", "XXXXX"},           {"EstadoEmpresa", std::string(30, 'X')},
                {"RFCEmpresa", std::string(13, 'X')},    {"RegCamEmpresa", std::string(15, 'X')},
                {"RegEdoEmpresa", std::string(15, 'X')}, {"IMSSEmpresa", std::string(15, 'X')},
                {"Tel1Empresa", std::string(20, 'X')},   {"Tel2Empresa", std::string(20, 'X')}};
    periodo_ = "99";
    feInicio_ = feFinal_ = "99/XXX/99";
    texto_ = std::string(50, 'X');
    Receipt r;
    r.trabID = 999999;
    r.depto = "xxx";
    r.nombre = std::string(40, 'X');
    r.rfc = std::string(20, 'X');
    r.imss = std::string(15, 'X');
    // Three earnings and two deductions of 900,000 give totals of 2,700,000 and 1,800,000. The net
    // of 900,000 is positive, so the amount in words and the cash fields are filled as well. All
    // the earnings have concepts up to 20, so their time shows too.
    for (int key : {100, 200, 1100, 10100, 11100}) {
        Line l;
        l.key = key;
        l.descripcion = std::string(15, 'X');
        l.tiempo = Currency::Parse("15.485").value();
        l.valor = Currency(900000);
        if (key == 10100) l.sdoAnt = l.sdoNvo = Currency(900000);
        r.lines.push_back(l);
    }
    for (int i = 0; i < 3; ++i)
        PrintReceipt(form, r);
    form.EndDoc();
}

long CRecibos::TarjetaReloj(FormTarget& form, const ReceiptOptions& o) {
    if (!init_)
        throw sysfuncs::Error(91, kSource, "Variable de objeto o bloque With no establecido");
    payengine::CInit& init = *init_;
    auto& fn = init.FN();
    if (o.scope.from > o.scope.to) throw sysfuncs::Error(1, kSource, "El rango es incorrecto");
    const std::string letter = payengine::PayFormLetter(Variant(o.scope.fPago));
    payengine::CEmpresa empresa;
    empresa.INIT(init_);
    empresa.GetData();
    company_ = {{"NombreEmpresa", empresa.Nombre},     {"Dir1Empresa", empresa.Direccion1},
                {"Dir2Empresa", empresa.Direccion2},   {"CiudadEmpresa", empresa.Ciudad},
                {"CodPostalEmpresa", empresa.CPostal}, {"EstadoEmpresa", empresa.Estado},
                {"RFCEmpresa", empresa.RFC},           {"RegCamEmpresa", empresa.RegCam},
                {"RegEdoEmpresa", empresa.RegEdo},     {"IMSSEmpresa", empresa.RegIMSS},
                {"Tel1Empresa", empresa.Telefono1},    {"Tel2Empresa", empresa.Telefono2}};
    // The category is looked up in a subquery rather than a join, so a worker whose category has
    // no match still gets a card; the description is then null and the Puesto field stays unset.
    std::string sql = "SELECT (SELECT Descripcion FROM " + init.GLB().TblCategorias() +
                      " C WHERE C.CatID = T.Categoria), T.TrabID, T.Nombre, T.Depto FROM " +
                      init.GLB().TblTrab() +
                      " T WHERE T.Activo = 's' AND T.FPago = " + fn.Quotes(letter);
    if (o.scope.byDepartment)
        sql += " AND T.Depto >= " + fn.Quotes(o.scope.from) +
               " AND T.Depto <= " + fn.Quotes(o.scope.to) + " ORDER BY T.Depto, T.TrabID";
    else
        sql += " AND T.TrabID >= " + std::to_string(std::atol(o.scope.from.c_str())) +
               " AND T.TrabID <= " + std::to_string(std::atol(o.scope.to.c_str())) +
               " ORDER BY T.TrabID";
    auto rs = init.DBO().OpenRS(sql, sysfuncs::dbOpenForwardOnly);
    long cards = 0;
    for (; !rs->IsEOF(); rs->MoveNext()) {
        Company(form);
        form.ValueField("TrabID", sysfuncs::Format(rs->Fields(1), "000000"));
        form.ValueField("Departamento", Text(rs->Fields(3)));
        form.ValueField("Nombre", Text(rs->Fields(2)));
        const std::string puesto = Text(rs->Fields(0));
        if (!puesto.empty()) form.ValueField("Puesto", "PUESTO: " + puesto);
        form.ValueField("Texto", o.texto);
        form.PrintForm();
        form.CleanValue();
        ++cards;
    }
    form.EndDoc();
    return cards;
}

void OneWorkerPerMail::ValueField(const std::string& key, const sysfuncs::Variant& value) {
    // Remembers whose page is being filled; the value is still passed on. It is used only when
    // PrintForm runs, so TrabID must be set before that.
    if (key == "TrabID") next_ = value.IsNull() ? "" : value.ToString();
    inner_.ValueField(key, value);
}

void OneWorkerPerMail::PrintForm() {
    if (open_) inner_.EndDoc();
    // A page image holds one form: a worker's further pages are images of
    // their own ("-000123-2"), never drawn over the first.
    page_ = open_ && next_ == current_ ? page_ + 1 : 1;
    current_ = next_;
    // The new name is given after the previous document has ended and before the next page is
    // printed, so each page goes out under its own name.
    device_("SENDTO:" + stem_ + (current_.empty() ? "" : "-" + current_) +
            (page_ > 1 ? "-" + std::to_string(page_) : ""));
    open_ = true;
    inner_.PrintForm();
}

void OneWorkerPerMail::EndDoc() {
    // Each PrintForm has already closed the page before it, so only the last one is still open
    // here. Without any printed page, nothing is passed on.
    if (open_) inner_.EndDoc();
    open_ = false;
}

}  // namespace payreports
