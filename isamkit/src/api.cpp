// The C entry points: handle tables, last errors and message texts.
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "datafile_int.h"
#include "isamkit/isamkit.h"
#include "keyfile_int.h"

namespace isamkit {
namespace {

// Turns C calls on integer handles into calls on DataFile and KeyFile objects, and turns the
// exceptions those throw into result values and a stored error code. A create or open call puts
// the new object in one of two tables under a fresh number; later calls look the number up, run a
// small lambda on the object and hand back its result. Closing erases the table entry, which
// destroys the object. The tables, counters and last errors are plain process-wide variables
// without locking, so calls must not overlap. An error code has to be read before the next call on
// the same layer replaces it.
std::map<int32_t, std::unique_ptr<DataFile>> g_data;
std::map<int32_t, std::unique_ptr<KeyFile>> g_keys;
// Counting starts at 1 because 0 is the failure result of the calls that return a handle. The
// counters only go up, even after dcloseall, so a closed handle's number is not given to a later
// file and a stale handle is found out.
int32_t g_nextData = 1, g_nextKey = 1;
// Kept apart so that a failing k call does not disturb what dgeterr() reports, and the other way
// round.
int32_t g_dataError = 0, g_keyError = 0;

// Building a std::string from a null pointer is undefined, so null arguments become empty text
// here and the layers below decide whether empty is acceptable.
std::string Text(const char* s) {
    return s ? std::string(s) : std::string();
}
// Takes the first character only, so "Yes" counts as 'Y'; null and "" both give '\0'.
char Letter(const char* s) {
    return s && *s ? *s : '\0';
}

// Runs `body` on a data-file handle; failures give `failure` and set the error.
template <typename F>
int32_t OnData(int32_t h, int32_t failure, F body) {
    try {
        // Uses find and not operator[], which would insert an empty pointer for an unknown handle.
        const auto it = g_data.find(h);
        if (it == g_data.end()) Fail(kBadHandle);
        // Cleared before the body runs, so after a call that throws nothing dgeterr() gives 0.
        g_dataError = 0;
        // Nothing may use the iterator after the body returns: dclose and ddestroy erase this very
        // entry inside their bodies.
        return body(*it->second);
    } catch (const IsamError& e) {
        g_dataError = e.code;
    } catch (const std::bad_alloc&) {
        g_dataError = kNoMemory;
    } catch (...) {
        // No exception may leave through the C interface, so whatever is not recognised becomes
        // error 106.
        g_dataError = kSysop;
    }
    return failure;
}

// The counterpart of OnData for key files: same steps, but with the key table, g_keyError and
// error 56 for an unknown handle.
template <typename F>
int32_t OnKey(int32_t h, int32_t failure, F body) {
    try {
        const auto it = g_keys.find(h);
        if (it == g_keys.end()) Fail(kBadKeyHandle);
        g_keyError = 0;
        return body(*it->second);
    } catch (const IsamError& e) {
        g_keyError = e.code;
    } catch (const std::bad_alloc&) {
        g_keyError = kNoMemory;
    } catch (...) {
        g_keyError = kSysop;
    }
    return failure;
}

// For calls that have no handle yet. The error variable is passed in, so the create and open calls
// set their layer's last error while isam_check_keyfile can use a local one.
template <typename F>
int32_t Guarded(int32_t& error, int32_t failure, F body) {
    try {
        error = 0;
        return body();
    } catch (const IsamError& e) {
        error = e.code;
    } catch (const std::bad_alloc&) {
        error = kNoMemory;
    } catch (...) {
        error = kSysop;
    }
    return failure;
}

// Writes s.size() + 1 bytes and knows nothing of the buffer's size, so the caller must provide the
// sizes given in isamkit.h. With a null buffer nothing is written, but the length is still
// returned. The length leaves out the final NUL.
int32_t Copy(char* out, const std::string& s) {
    if (out) {
        std::memcpy(out, s.data(), s.size());
        out[s.size()] = '\0';
    }
    return static_cast<int32_t>(s.size());
}

// Returns string literals, so the pointer stays valid and must not be freed. Codes without a text
// give "", among them 20 and 21, the two ends of a walk; isam_check relies on this to put in a
// text of its own.
const char* Message(int code) {
    switch (code) {
        case 0:
            return "No hay KX_ERROR de dbms";
        case 1:
            return "El campo existe o el nombre esta mal";
        case 2:
            return "EL parametro nulls es invalido";
        case 3:
            return "El parametro longitud es invalido";
        case 4:
            return "El parametro decimales es invalidos";
        case 5:
            return "El parametro tipo es invalido";
        case 6:
            return "Nombre de archivo index es invalido";
        case 7:
            return "El campo esta indexado";
        case 8:
            return "El registro principal de .dbf esta danado";
        case 9:
            return "El valor del campo es invalido";
        case 10:
            return "Overflow en un campo nuerico";
        case 11:
            return "Registro invalido en archivo .dbf";
        case 12:
            // The literal is split because a hex escape takes in all hex digits that follow: in
            // one piece, the "ad" of "ado" would become part of the escape. The same holds for
            // code 13.
            return "El archivo .dbf esta da\xA4"
                   "ado";
        case 13:
            return "El archivo .idx esta da\xA4"
                   "ado";
        case 14:
            return "Encienda o apage el index";
        case 15:
            return "El campo indexado ya existe";
        case 16:
            return "Posicion invalida de un campo o index";
        case 17:
            return "El identificador de dbms es invalido";
        case 18:
            return "No mas indices permitidos";
        case 19:
            return "No mas campos permitidos";
        case 51:
            return "Index encontrado";
        case 52:
            return "Index no encontrado";
        case 53:
            return "Archivo index vacio";
        case 54:
            return "Tamano del index block erroneo";
        case 55:
            return "Longitud de llave invalida";
        case 56:
            return "Identificador KFile invalido (KFile)";
        case 57:
            return "Llave invalida";
        case 58:
            return "La marca o cursor index son invalidos";
        case 59:
            return "No hay marca en index";
        case 60:
            return "El registro control del archivo .idx es invalido";
        case 61:
            return "El archivo index esta danado";
        case 62:
            return "No mas llaves permitidas";
        case 63:
            return "Archivo no encontrado";
        case 64:
            return "Archivo no esta abierto";
        case 65:
            return "Archivo ya esta abierto";
        case 101:
            return "Nombre de archivo invalido";
        case 102:
            return "El disco a su maxima capacidad";
        case 103:
            return "No mas archivos abiertos permitidos";
        case 104:
            return "Permiso denegado";
        case 105:
            return "Violacion de locking (deadlock)";
        case 106:
            return "KX_ERROR interno (sysop)";
        case 107:
            return "No mas memoria permitida";
        default:
            return "";
    }
}

}  // namespace
}  // namespace isamkit

using namespace isamkit;

extern "C" {

int32_t dcreate(const char* file_name, int32_t no_reuse) {
    return Guarded(g_dataError, 0, [&] {
        auto d = DataFile::Create(Text(file_name), no_reuse != 0);
        // The number is taken only once the file has been created, so a failing Create leaves both
        // the counter and the table as they were.
        const int32_t h = g_nextData++;
        g_data[h] = std::move(d);
        return h;
    });
}

int32_t dopen(const char* file_name) {
    // Each successful call makes its own DataFile, so opening one file twice gives two handles
    // with separate objects.
    return Guarded(g_dataError, 0, [&] {
        auto d = DataFile::Open(Text(file_name));
        const int32_t h = g_nextData++;
        g_data[h] = std::move(d);
        return h;
    });
}

int32_t dclose(int32_t h) {
    // The lookup in OnData is what rejects a bad handle. The object is destroyed by the erase, so
    // the body leaves its DataFile parameter unnamed and unused.
    return OnData(h, -1, [&](DataFile&) {
        g_data.erase(h);
        return 1;
    });
}

int32_t dcloseall(void) {
    // Bypasses OnData, so the last error keeps its old value. Key-file handles from kcreate and
    // kopen stay open.
    g_data.clear();
    return 1;
}

int32_t ddestroy(int32_t h) {
    return OnData(h, -1, [&](DataFile& d) {
        // Destroy comes first: if it throws, the erase is skipped and the handle stays in the
        // table for another try or a dclose.
        d.Destroy();
        g_data.erase(h);
        return 1;
    });
}

int32_t daddfld(int32_t h, const char* title, const char* code, const char* type, int32_t length,
                int32_t decimals, const char* nulls) {
    return OnData(h, -1, [&](DataFile& d) {
        const char n = Letter(nulls);
        // Null or empty text passes and means the field may not be null, just as "N" does. Any
        // other first letter gives error 2 before AddField is reached, so the file is not touched.
        if (n && n != 'Y' && n != 'y' && n != 'N' && n != 'n') Fail(kNullsParam);
        d.AddField(Text(title), Text(code), Letter(type), length, decimals, n == 'Y' || n == 'y');
        return 1;
    });
}

int32_t ddelfld(int32_t h, const char* code) {
    return OnData(h, -1, [&](DataFile& d) {
        d.DeleteField(Text(code));
        return 1;
    });
}

int32_t daddidx(int32_t h, const char* name, const char* type, int32_t block_size,
                const char* fields) {
    return OnData(h, -1, [&](DataFile& d) {
        d.AddIndex(Text(name), Letter(type), block_size, Text(fields));
        return 1;
    });
}

int32_t ddelidx(int32_t h, const char* name) {
    return OnData(h, -1, [&](DataFile& d) {
        d.DeleteIndex(Text(name));
        return 1;
    });
}

int32_t dclnbuf(int32_t h) {
    return OnData(h, -1, [&](DataFile& d) {
        d.ClearBuffer();
        return 1;
    });
}

int32_t dputfld(int32_t h, int32_t field_no, const char* code, const char* value) {
    return OnData(h, -1, [&](DataFile& d) {
        d.PutField(field_no, Text(code), Text(value));
        return 1;
    });
}

int32_t dgetfld(int32_t h, int32_t field_no, const char* code, char* out) {
    // An empty value returns 0, which differs from the -1 of a failure.
    return OnData(h, -1, [&](DataFile& d) { return Copy(out, d.GetField(field_no, Text(code))); });
}

int32_t daddrec(int32_t h) {
    return OnData(h, 0, [](DataFile& d) { return d.AddRecord(); });
}
int32_t ddelrec(int32_t h) {
    return OnData(h, 0, [](DataFile& d) { return d.DeleteRecord(); });
}
// Fails with 0 like daddrec and ddelrec, not with -1, so a caller must not test for a negative
// result.
int32_t dmodrec(int32_t h) {
    return OnData(h, 0, [](DataFile& d) { return d.ModifyRecord(); });
}

int32_t dlock(int32_t h) {
    return OnData(h, -1, [](DataFile& d) {
        d.Lock();
        return 1;
    });
}

int32_t dunlock(int32_t h) {
    return OnData(h, -1, [](DataFile& d) {
        d.Unlock();
        return 1;
    });
}

int32_t dgetfirst(int32_t h) {
    return OnData(h, 0, [](DataFile& d) { return d.GetFirst(); });
}
int32_t dgetlast(int32_t h) {
    return OnData(h, 0, [](DataFile& d) { return d.GetLast(); });
}
int32_t dgetnext(int32_t h) {
    return OnData(h, 0, [](DataFile& d) { return d.GetNext(); });
}
int32_t dgetprev(int32_t h) {
    return OnData(h, 0, [](DataFile& d) { return d.GetPrev(); });
}
int32_t dgetrec(int32_t h) {
    return OnData(h, 0, [](DataFile& d) { return d.GetRec(); });
}

int32_t didxon(int32_t h, const char* name) {
    // The index number comes straight from IndexOn, not a plain 1 for success.
    return OnData(h, -1, [&](DataFile& d) { return d.IndexOn(Text(name)); });
}

int32_t didxoff(int32_t h) {
    return OnData(h, -1, [](DataFile& d) {
        d.IndexOff();
        return 1;
    });
}

int32_t didxgetrec(int32_t h, const char* key, int32_t record_no) {
    // A null key becomes the empty key that access by record number asks for. Since the key passes
    // through Text, it ends at its first NUL byte.
    return OnData(h, 0, [&](DataFile& d) { return d.IndexGetRec(Text(key), record_no); });
}

int32_t didxgetapp(int32_t h, const char* prefix, int32_t prefix_length) {
    // The prefix is also cut at its first NUL, unlike the raw bytes kgetapp takes, while
    // prefix_length is passed on as given.
    return OnData(h, 0, [&](DataFile& d) { return d.IndexGetApprox(Text(prefix), prefix_length); });
}

int32_t didxchkkey(int32_t h, const char* key) {
    // Keeps three outcomes apart: 1 and 0 are answers, and -1 means the question could not be
    // answered, with the reason in dgeterr().
    return OnData(h, -1, [&](DataFile& d) { return d.IndexCheckKey(Text(key)) ? 1 : 0; });
}

int32_t dputmark(int32_t h) {
    return OnData(h, -1, [](DataFile& d) {
        d.PutMark();
        return 1;
    });
}

int32_t dgetmark(int32_t h) {
    // Gives a record number, hence 0 on failure, whereas dputmark gives -1.
    return OnData(h, 0, [](DataFile& d) { return d.GetMark(); });
}

int32_t drecreate(int32_t h) {
    return OnData(h, -1, [](DataFile& d) {
        d.Recreate();
        return 1;
    });
}

int32_t dnofields(int32_t h) {
    // Fails with -1 because 0 can be a real count; the same goes for the other count calls.
    return OnData(h, -1, [](DataFile& d) { return d.FieldCount(); });
}
int32_t dnoindexs(int32_t h) {
    return OnData(h, -1, [](DataFile& d) { return d.IndexCount(); });
}

int32_t dreclen(int32_t h, char* version) {
    return OnData(h, -1, [&](DataFile& d) {
        // A null version pointer is allowed, since Copy skips it; the record length is returned
        // either way.
        Copy(version, d.Version());
        return d.RecordLength();
    });
}

int32_t dmaxrec(int32_t h) {
    return OnData(h, -1, [](DataFile& d) { return d.MaxRecord(); });
}
int32_t dusedrec(int32_t h) {
    return OnData(h, -1, [](DataFile& d) { return d.UsedRecords(); });
}

int32_t dgetdfld(int32_t h, int32_t field_no, char* title, char* code, char* type, int32_t* length,
                 int32_t* decimals, char* nulls) {
    return OnData(h, -1, [&](DataFile& d) {
        // The code buffer is both input and output, so its text is copied into a string before
        // Copy overwrites it. It is read even when field_no is not 0, so on entry it must be null
        // or hold NUL-terminated text.
        const DataFile::Field& f = d.FieldAt(field_no, code ? std::string(code) : std::string());
        Copy(code, f.code);
        Copy(type, std::string(1, f.type));
        if (length) *length = f.length;
        if (decimals) *decimals = f.decimals;
        Copy(nulls, f.nulls ? "y" : "n");
        // The title is copied last because its length is the call's result.
        return Copy(title, f.title);
    });
}

int32_t dgetdidx(int32_t h, int32_t index_no, char* name, char* type, int32_t* block_size,
                 char* fields) {
    return OnData(h, -1, [&](DataFile& d) {
        // As in dgetdfld, name is read before it is overwritten and must hold terminated text, or
        // be null, even when index_no is given.
        const DataFile::Index& x = d.IndexAt(index_no, name ? std::string(name) : std::string());
        Copy(name, x.name);
        Copy(type, std::string(1, x.type));
        if (block_size) *block_size = x.blockSize;
        // The index stores field numbers, so each is looked up to get its code. The "+" is put in
        // only when the list already has text: fields with codes A and B give "A" after the first
        // pass and "A+B" after the second.
        std::string list;
        for (int n : x.fields)
            list += (list.empty() ? "" : "+") + d.FieldAt(n, "").code;
        Copy(fields, list);
        return 1;
    });
}

int32_t dbmsmsg(int32_t code, char* out) {
    // Goes through neither wrapper, so asking for a message leaves both last errors in place.
    return Copy(out, isamkit::Message(code));
}
int32_t dgeterr(void) {
    // Reading does not clear the code; it stays until another call sets it.
    return g_dataError;
}

int32_t kcreate(const char* file_name, int32_t block_size, int32_t key_length) {
    return Guarded(g_keyError, 0, [&] {
        KeyFile::Create(Text(file_name), block_size, key_length);
        // Create only makes the file; the handle's object then opens it by name, with keep_open
        // false. For a key file that stays open, the caller has to use kopen.
        auto k = std::make_unique<KeyFile>(Text(file_name), false);
        const int32_t h = g_nextKey++;
        g_keys[h] = std::move(k);
        return h;
    });
}

int32_t kopen(const char* file_name, int32_t keep_open) {
    return Guarded(g_keyError, 0, [&] {
        auto k = std::make_unique<KeyFile>(Text(file_name), keep_open != 0);
        const int32_t h = g_nextKey++;
        g_keys[h] = std::move(k);
        return h;
    });
}

int32_t kclose(int32_t h) {
    return OnKey(h, -1, [&](KeyFile&) {
        // Destroys the KeyFile, so nothing in the body may use the object after this.
        g_keys.erase(h);
        return 1;
    });
}

int32_t klock(int32_t h) {
    return OnKey(h, -1, [](KeyFile& k) {
        k.Lock();
        return 1;
    });
}

int32_t kunlock(int32_t h) {
    return OnKey(h, -1, [](KeyFile& k) {
        k.Unlock();
        return 1;
    });
}

int32_t kflush(int32_t h) {
    return OnKey(h, -1, [](KeyFile& k) {
        k.Flush();
        return 1;
    });
}

int32_t kblksize(int32_t h) {
    return OnKey(h, -1, [](KeyFile& k) { return k.BlockSize(); });
}
int32_t klenkey(int32_t h) {
    return OnKey(h, -1, [](KeyFile& k) { return k.KeyLength(); });
}

int32_t kadd(int32_t h, const void* key, int32_t record_no) {
    return OnKey(h, -1, [&](KeyFile& k) {
        // Only a null pointer can be caught here. The key carries no length, so the caller must
        // supply as many bytes as klenkey() reports.
        if (!key) Fail(kBadKey);
        k.Add(static_cast<const uint8_t*>(key), record_no);
        return 1;
    });
}

int32_t kdel(int32_t h, const void* key, int32_t* record_no) {
    return OnKey(h, -1, [&](KeyFile& k) {
        if (!key) Fail(kBadKey);
        const int32_t rec = k.Delete(static_cast<const uint8_t*>(key));
        // The output is written only after the delete has succeeded, so on failure the caller's
        // variable keeps its value.
        if (record_no) *record_no = rec;
        return 1;
    });
}

int32_t kmodify(int32_t h, const void* old_key, int32_t* old_record_no, const void* new_key,
                int32_t record_no) {
    return OnKey(h, -1, [&](KeyFile& k) {
        if (!old_key || !new_key) Fail(kBadKey);
        // The old key goes first, so new_key may equal old_key: changing a key's record from 3 to
        // 7 removes the entry and adds it again, where adding first would meet the existing key
        // and fail with 51.
        const int32_t old = k.Delete(static_cast<const uint8_t*>(old_key));
        try {
            k.Add(static_cast<const uint8_t*>(new_key), record_no);
        } catch (const IsamError&) {
            // Puts the old key back with its own record number and then rethrows, so the caller
            // sees why the new key was refused. If new_key already exists, for instance, the call
            // gives -1 with error 51 and old_key is still there.
            k.Add(static_cast<const uint8_t*>(old_key), old);
            throw;
        }
        if (old_record_no) *old_record_no = old;
        return 1;
    });
}

int32_t kgetkey(int32_t h, const void* key, int32_t* record_no) {
    return OnKey(h, -1, [&](KeyFile& k) {
        if (!key) Fail(kBadKey);
        // Find reports an absent key by returning false, which becomes error 52 here. Absence and
        // real failures both return -1, so only kgeterr() tells them apart.
        if (!k.Find(static_cast<const uint8_t*>(key), record_no)) Fail(kKeyNotFound);
        return 1;
    });
}

int32_t kgetapp(int32_t h, const void* prefix, int32_t prefix_length, void* key_out,
                int32_t* record_no) {
    return OnKey(h, -1, [&](KeyFile& k) {
        // A null prefix is accepted when the length is 0, which means no prefix at all.
        if (!prefix && prefix_length > 0) Fail(kBadKey);
        // The wrapper itself only produces -1, so the -3 for running past the last key is Approx's
        // own return value. It comes without an exception, and kgeterr() then gives 0. The four
        // walks below pass on their end results in the same way.
        return k.Approx(static_cast<const uint8_t*>(prefix), prefix_length,
                        static_cast<uint8_t*>(key_out), record_no);
    });
}

int32_t kgetfirst(int32_t h, void* key_out, int32_t* record_no) {
    return OnKey(h, -1,
                 [&](KeyFile& k) { return k.First(static_cast<uint8_t*>(key_out), record_no); });
}
int32_t kgetlast(int32_t h, void* key_out, int32_t* record_no) {
    return OnKey(h, -1,
                 [&](KeyFile& k) { return k.Last(static_cast<uint8_t*>(key_out), record_no); });
}
int32_t kgetnxt(int32_t h, void* key_out, int32_t* record_no) {
    return OnKey(h, -1,
                 [&](KeyFile& k) { return k.Next(static_cast<uint8_t*>(key_out), record_no); });
}
int32_t kgetprv(int32_t h, void* key_out, int32_t* record_no) {
    return OnKey(h, -1,
                 [&](KeyFile& k) { return k.Prev(static_cast<uint8_t*>(key_out), record_no); });
}
int32_t kgetcurr(int32_t h, void* key_out, int32_t* record_no) {
    return OnKey(h, -1,
                 [&](KeyFile& k) { return k.Current(static_cast<uint8_t*>(key_out), record_no); });
}

int32_t kputmark(int32_t h) {
    return OnKey(h, -1, [](KeyFile& k) {
        k.PutMark();
        return 1;
    });
}

int32_t kgetmark(int32_t h, void* key_out, int32_t* record_no) {
    // Failure is -1 here, not the 0 of dgetmark, because the record number goes out through a
    // pointer.
    return OnKey(h, -1,
                 [&](KeyFile& k) { return k.GetMark(static_cast<uint8_t*>(key_out), record_no); });
}

int32_t kgeterr(void) {
    return g_keyError;
}

int32_t isam_check(int32_t h, char* report, int32_t size) {
    std::string problem;
    // Check returns true or false, so -1 can only mean that something was thrown: a bad handle, or
    // a file too damaged to finish checking.
    const int32_t r = OnData(h, -1, [&](DataFile& d) { return d.Check(problem) ? 1 : 0; });
    // Sorts those two cases. When the check itself threw, the error's message becomes the report,
    // or "error" if the code has no text. For a bad handle the report stays empty.
    if (r == -1 && g_dataError != kBadHandle)
        problem = Message(g_dataError), problem = problem.empty() ? "error" : problem;
    if (report && size > 0) {
        // One byte is kept for the NUL: with size 10 and a text of 25 characters, 9 are copied.
        // The test for size > 0 must come first, since size - 1 would otherwise wrap round to a
        // huge value.
        const size_t n = std::min<size_t>(problem.size(), static_cast<size_t>(size) - 1);
        std::memcpy(report, problem.data(), n);
        report[n] = '\0';
    }
    // A check stopped by an error counts as an unsound file. If Check throws 61, r is -1 but the
    // result is 0, with the text for 61 in the report; -1 is left for a bad handle.
    return r == -1 && g_dataError != kBadHandle ? 0 : r;
}

int32_t isam_check_keyfile(const char* file_name, char* report, int32_t size,
                           int32_t* key_count_out) {
    std::string problem;
    // A local error variable, so this check leaves kgeterr() as it was. The reason for a failure
    // is found in the report alone.
    int32_t error = 0;
    const int32_t r = Guarded(error, 0, [&] {
        // Lives only for this lambda and is never put in the table, so no handle is used up.
        KeyFile k(Text(file_name), false);
        int64_t keys = 0;
        const bool ok = k.Check(problem, keys);
        // Stored even when the check finds a problem, but left untouched if opening or checking
        // throws. A caller should set it beforehand.
        if (key_count_out) *key_count_out = static_cast<int32_t>(keys);
        return ok ? 1 : 0;
    });
    // Replaces whatever Check had written so far. Error 61, for example, gives "error 61: El
    // archivo index esta danado".
    if (error) problem = std::string("error ") + std::to_string(error) + ": " + Message(error);
    if (report && size > 0) {
        const size_t n = std::min<size_t>(problem.size(), static_cast<size_t>(size) - 1);
        std::memcpy(report, problem.data(), n);
        report[n] = '\0';
    }
    return r;
}

}  // extern "C"
