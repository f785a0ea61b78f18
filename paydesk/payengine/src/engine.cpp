#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "engine_int.h"
#include "sysfuncs/errors.h"
#include "sysfuncs/strings.h"

namespace payengine::detail {

ProcessRow LockProcessRow(CInit& init, const std::string& letter) {
    auto& db = init.DBO();
    const bool server = db.DataBaseType() == sysfuncs::cmUsePostgreSQL;
    auto rs =
        db.OpenRS("SELECT CveProc, NProc, AnIMSS, HuellaMov FROM " + init.GLB().TblProc() +
                      " WHERE ID = " + init.FN().Quotes(letter) + (server ? " FOR UPDATE" : ""),
                  sysfuncs::dbOpenSnapshot);
    ProcessRow row;
    if (rs->IsEOF()) return row;
    auto whole = [&](int i) {
        const sysfuncs::Variant v = rs->Fields(i);
        return v.IsNull() || v.IsEmpty() ? 0 : static_cast<int>(v.ToLong());
    };
    row.found = true;
    row.cveProc = whole(0);
    row.nProc = whole(1);
    row.anIMSS = whole(2);
    const sysfuncs::Variant h = rs->Fields(3);
    row.huella = h.IsNull() || h.IsEmpty() ? "" : sysfuncs::Trim(h.ToString());
    return row;
}

void UpdateChanged(CInit& init, const std::string& table, const std::string& where,
                   const Columns& now, const Columns& was, const std::string& what) {
    std::string sets, checks;
    const bool known = was.size() == now.size();
    for (size_t i = 0; i < now.size(); ++i) {
        if (known && now[i].value == was[i].value) continue;
        sets += std::string(sets.empty() ? "" : ",") + " " + now[i].name + " = " + now[i].value;
        if (known) checks += " AND " + was[i].check + " = " + was[i].value;
    }
    if (sets.empty()) return;
    if (init.DBO().Execute("UPDATE " + table + " SET" + sets + " WHERE " + where + checks,
                           kAsync) == 0)
        sysfuncs::Raise(sysfuncs::Err::kChangedByOther, "", what);
}

void CheckProcessRow(const ProcessRow& now, const std::string& name, int cveProc, int nProc,
                     int anIMSS) {
    if (!now.found || now.cveProc != cveProc || now.nProc != nProc || now.anIMSS != anIMSS)
        sysfuncs::Raise(sysfuncs::Err::kChangedByOther, "",
                        "el periodo de " + name + " fue procesado o cerrado en otro equipo");
}

std::string CaptureDigest(CInit& init, const std::string& letter) {
    auto& db = init.DBO();
    // FNV-1a over every value's text: any change of a row, a row more or a
    // row less changes it.
    uint64_t hash = 1469598103934665603ULL;
    long count = 0;
    auto feed = [&](const std::string& text) {
        for (unsigned char c : text) {
            hash ^= c;
            hash *= 1099511628211ULL;
        }
        hash ^= 0x1f;
        hash *= 1099511628211ULL;
    };
    auto walk = [&](const std::string& sql) {
        auto rs = db.OpenRS(sql, sysfuncs::dbOpenForwardOnly);
        const int n = rs->FieldCount();
        for (; !rs->IsEOF(); rs->MoveNext()) {
            ++count;
            for (int i = 0; i < n; ++i) {
                const sysfuncs::Variant v = rs->Fields(i);
                if (v.IsNull() || v.IsEmpty())
                    feed("\\N");
                else if (v.type() == sysfuncs::Variant::Type::Date)
                    feed(std::to_string(v.AsDate().DayNumber()));
                else if (v.IsNumeric())
                    feed(v.ToCurrency().ToString());
                else
                    feed(sysfuncs::Lower(sysfuncs::Trim(v.ToString())));
            }
            feed("\n");
        }
    };
    const std::string q = init.FN().Quotes(letter);
    walk("SELECT TrabID, Concepto, DepMov, CatMov, Tmov, Tiempo, Valor FROM " +
         init.GLB().TblMovim() + " WHERE FPago = " + q +
         " ORDER BY TrabID, Concepto, DepMov, CatMov");
    walk(
        "SELECT P.TrabID, P.Concepto, P.Folio, P.Saldo, P.Abono, P.Frecuencia, P.SigPeriodo, "
        "P.PendXApl, P.FeInicio, P.Referencia FROM " +
        init.GLB().TblPyDFijas() + " P, " + init.GLB().TblTrab() +
        " T WHERE P.TrabID = T.TrabID AND T.FPago = " + q +
        " ORDER BY P.TrabID, P.Concepto, P.Folio");
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::to_string(count) + ":" + hex;
}

BusyWatch::BusyWatch(CInit& init, sysfuncs::ProgressBar* bar) : init_(init) {
    if (init_.DBO().DataBaseType() == sysfuncs::cmUseAccess) return;
    auto since = std::make_shared<std::chrono::steady_clock::time_point>();
    auto previous = std::make_shared<std::string>();
    auto shown = std::make_shared<bool>(false);
    init_.DBO().BusyHandler([bar, since, previous, shown](bool busy) {
        if (!bar) return;
        if (!busy) {
            if (*shown) bar->CaptionBar(*previous);
            *shown = false;
            *since = {};
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (*since == std::chrono::steady_clock::time_point{}) *since = now;
        if (!*shown && now - *since > std::chrono::milliseconds(300)) {
            *previous = bar->CaptionBar();
            bar->CaptionBar("Esperando respuesta de SQL Server...");
            *shown = true;
        }
        bar->DoEvents();
    });
}

BusyWatch::~BusyWatch() {
    try {
        if (init_.DBO().DataBaseType() != sysfuncs::cmUseAccess) init_.DBO().BusyHandler({});
    } catch (...) {
    }
}

}  // namespace payengine::detail

namespace payengine {

void WaitForConnection(CInit& init, sysfuncs::ProgressBar* bar, const char* caption) {
    std::string previous;
    if (bar && caption) {
        previous = bar->CaptionBar();
        bar->CaptionBar(caption);
    }
    for (;;) {
        bool busy;
        try {
            sysfuncs::Connection* c = init.DBO().DB();
            busy = c && c->StillExecuting();
        } catch (const sysfuncs::Error& e) {
            if (e.Number() != 40045 && e.Number() != 3667) {
                if (bar) bar->HideForm();
                throw;
            }
            busy = true;
        }
        if (!busy) break;
        if (bar) bar->DoEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (bar && caption) bar->CaptionBar(previous);
}

}  // namespace payengine
