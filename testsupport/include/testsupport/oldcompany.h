// A small company of the old DOS product, written with isamkit: its data
// files with their key files, the text files and a control file naming
// the folders. Tests change the parts they need (a damaged variant, an
// upper-case copy) after Write. Header-only; the test links isamkit.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "isamkit/isamkit.h"

namespace testsupport {

class OldCompany {
  public:
    struct Field {
        const char* code;
        char type;
        int length, decimals;
    };
    using Record = std::vector<std::pair<std::string, std::string>>;  // code → value

    // Writes the company under `root`: the control file "zarvo001.drv" in
    // root/EMP, data in root/DAT (entry 1: root/TAB). Returns the control
    // file's path. The control file uses DOS paths on drive C: = root.
    static std::string Write(const std::string& root) {
        namespace fs = std::filesystem;
        fs::create_directories(root + "/EMP");
        fs::create_directories(root + "/DAT");
        fs::create_directories(root + "/TAB");
        const std::string dat = root + "/DAT/", tab = root + "/TAB/";
        File(dat + "nomcontr", Contr(), "", "",
             {{{"emp", "MAQUILAS DEL NORTE SA"},
               {"dir1", "AV. JU\xA0REZ 100"},
               {"dir2", "CENTRO"},
               {"cye", "MONTERREY, N.L."},
               {"cp", "64000"},
               {"te1", "8181818181"},
               {"te2", ""},
               {"rfc", "MNO850101AB1"},
               {"redo", "EDO-123"},
               {"rcam", "CAM-9"},
               {"rep",
                "PE\xA5"
                "A SOTO ANA"},
               {"psto", "DIRECTORA"},
               {"fiaq", "20250101"},
               {"ffaq", "20251231"},
               {"fias", "20250101"},
               {"ffas", "20251231"},
               {"imsq", "2025"},
               {"imss", "2025"},
               {"nprq", "7"},
               {"mprs", "10"},
               {"fe1q", "20250115"},
               {"fe2q", "20250131"},
               {"facs", "4.33"}}});
        File(tab + "nomtbsmm", Smm(), "", "",
             {{{"sdmr", "278.80"},
               {"smdf", "278.80"},
               {"sman", "101762"},
               {"tope", "0"},
               {"swru", "N"},
               {"stru", "0"},
               {"cxru", "0"},
               {"fpes", "0"},
               {"fdia", "0"},
               {"psub", "0"},
               {"neto", "0"},
               {"redo", "0.50"},
               {"smmq", "8364"},
               {"smms", "8364"},
               {"ajan", "S"},
               {"dajn", "15"},
               {"norm", "10"}}});
        File(tab + "nomtbpyd", {{"desc", 'c', 20, 0}, {"tacu", 'n', 1, 0}}, "", "",
             {{{"desc", "NO USAR"}, {"tacu", "0"}},
              {{"desc", "SUELDO"}, {"tacu", "1"}},
              {{"desc", "BORRADO"}, {"tacu", "1"}},
              {{"desc", "PRIMA DOMINICAL"}, {"tacu", "4"}}});
        File(tab + "nomtbcat",
             {{"ncat", 'c', 3, 0}, {"desc", 'c', 40, 0}, {"pb", 'n', 10, 2}, {"sdi", 'n', 10, 2}},
             "", "",
             {{{"ncat", "OP1"}, {"desc", "OPERADOR"}, {"pb", "350"}, {"sdi", "366.50"}},
              {{"ncat", ""}, {"desc", "VACIA"}, {"pb", "1"}, {"sdi", "1"}},
              {{"ncat", "SUP"}, {"desc", "SUPERVISOR"}, {"pb", "600"}, {"sdi", "628.40"}}});
        Text(tab + "nomtbfor.txt", "PB*DT\r\n\r\nSI(FA>0,PB*FA,0)\r\n\x1A");
        Text(tab + "nomtbsdi.txt", "PB*1.0452\r\n");
        // Twenty monthly lines (two of them padding), then the annual rows.
        std::string imp;
        for (int i = 0; i < 18; ++i)
            imp += std::to_string(i * 1000 + 1) + "," + std::to_string(i * 1000 + 1000) + "," +
                   std::to_string(i * 10) + ",1.92\r\n";
        imp += "0,0,0,0\r\n\r\n";
        imp += "0.01,8952.49,0,1.92\r\n8952.50,75984.55,171.88,6.40\r\n";
        Text(tab + "nomtbimp.txt", imp);
        Text(tab + "nomtbima.txt", "0.01,100,0,1\r\n");
        Text(tab + "nomtbimc.txt", "0.01,1768.96,407.02\r\n");

        File(dat + "nomcatdb", Cat(), "nomcatfp", "fpg+ntr",
             {
                 Worker("101", "q",
                        "GARC\xD6"
                        "A L\xE0PEZ JUAN",
                        "P", "1"),
                 Worker("102", "q",
                        "PE\xA5"
                        "A RUIZ MAR\xD6"
                        "A",
                        "e", "1"),
                 Worker("103", "s", "SOTO VEGA LUIS", "p", "0"),
                 Worker("104", "S", "RAMOS PAZ EVA", "x", "1"),
                 Worker("0", "q", "REGISTRO VACIO", "p", "1"),
             },
             'u');
        File(dat + "nomgendb", Gen(), "nomgendb", "ntr",
             {Personal("101", "m", "CALLE 1"), Personal("102", "F", "CALLE 2"),
              Personal("103", "M", "CALLE 3 CON UN NOMBRE MUY LARGO QUE NO CABE")},
             'u');
        File(dat + "nompyddb", Pyd(), "nompyddb", "ntr+conc+fol",
             {{{"ntr", "101"},
               {"conc", "71"},
               {"fol", "1"},
               {"sdo", "5000"},
               {"ab", "500"},
               {"frec", "1"},
               {"sper", "7"},
               {"xapl", "0"},
               {"sdoi", "6000"},
               {"peri", "5"},
               {"fei", "20250301"},
               {"ref", "PRESTAMO"}},
              {{"ntr", "999"},
               {"conc", "72"},
               {"fol", "1"},
               {"sdo", "10"},
               {"ab", "1"},
               {"frec", "1"},
               {"sper", "1"},
               {"xapl", "0"},
               {"sdoi", "10"},
               {"peri", "1"},
               {"fei", "00000000"},
               {"ref", "HUERFANO"}}},
             'u');
        // The months before the current one: q up to 3 (the third is
        // missing), s up to 2; month files have no key file of their own.
        File(dat + "nomacq01", Acm(), "", "",
             {Acum("101", "q", "1", "7500", "0"), Acum("101", "q", "181", "99", "99"),
              Acum("102", "q", "1", "4000", "0")});
        File(dat + "nomacq02", Acm(), "", "",
             {Acum("101", "q", "1", "7600", "0"), Acum("101", "q", "180", "12.5", "0"),
              Acum("999", "q", "1", "1", "0")});
        File(dat + "nomacs01", Acm(), "", "", {Acum("103", "s", "1", "2100", "0")});
        File(dat + "nomacs02", Acm(), "", "",
             {Acum("103", "s", "1", "2200", "0"), Acum("103", "s", "1", "50", "0")});
        File(dat + "nomacmdb", Acm(), "nomacmdb", "ntr+conc",
             {Acum("101", "q", "1", "3800", "15200"), Acum("101", "q", "181", "12", "345.67"),
              Acum("102", "Q", "201", "-12.50", "0"), Acum("103", "S", "1", "1100", "5400"),
              Acum("104", "s", "182", "1", "20")},
             'd');
        File(dat + "nomamvdb", Mov(), "nomamvtm", "ntr+conc",
             {Move("V", "q", "101", "5", "ADM", "OP1", "0", "250"),
              Move("t", "q", "101", "10", "", "", "2", "0"),
              Move("v", "q", "101", "5", "adm", "op1", "0", "999"),
              Move("v", "s", "103", "5", "", "", "0", "80"),
              Move("v", "q", "0", "5", "", "", "0", "1")},
             'd');
        const std::string control = root + "/EMP/zarvo001.drv";
        Text(control,
             "C:\\DAT\\ #control\r\nC:\\TAB\\ #tablas\r\nC:\\DAT\\\r\nC:\\DAT\\\r\n"
             "\\DAT\\ #acumulados por la raiz\r\n..\\DAT\\\r\n\x1A");
        return control;
    }

    // Creates a data file with its fields, an optional index and records.
    static void File(const std::string& path, const std::vector<Field>& fields,
                     const std::string& index, const std::string& keyFields,
                     const std::vector<Record>& records, char indexType = 'u',
                     int blockSize = 512) {
        const int32_t h = dcreate(path.c_str(), 0);
        if (!h) throw std::runtime_error("dcreate " + path);
        for (const Field& f : fields)
            if (daddfld(h, f.code, f.code, std::string(1, f.type).c_str(), f.length, f.decimals,
                        "N") != 1)
                throw std::runtime_error("daddfld " + path + " " + f.code);
        if (!index.empty() && daddidx(h, index.c_str(), std::string(1, indexType).c_str(),
                                      blockSize, keyFields.c_str()) != 1)
            throw std::runtime_error("daddidx " + path);
        for (const Record& r : records) {
            dclnbuf(h);
            for (const auto& [code, value] : r)
                if (value != "00000000" &&  // an empty date: the buffer's zeros
                    dputfld(h, 0, code.c_str(), value.c_str()) != 1)
                    throw std::runtime_error("dputfld " + path + " " + code + "=" + value);
            if (!daddrec(h)) throw std::runtime_error("daddrec " + path);
        }
        dclose(h);
    }
    static void Text(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Deletes record `n` of a data file (the slot stays, marked deleted).
    static void Delete(const std::string& path, int32_t n) {
        const int32_t h = dopen(path.c_str());
        didxoff(h);
        if (didxgetrec(h, "", n) != n || !ddelrec(h)) throw std::runtime_error("ddelrec");
        dclose(h);
    }
    // Deletes the record whose field `code` holds `value` (its key too).
    static void DeleteWhere(const std::string& path, const std::string& code,
                            const std::string& value) {
        const int32_t h = dopen(path.c_str());
        didxoff(h);
        char out[129];
        for (int32_t r = dgetfirst(h); r; r = dgetnext(h)) {
            dgetfld(h, 0, code.c_str(), out);
            if (value == out) {
                ddelrec(h);
                break;
            }
        }
        dclose(h);
    }

    static std::vector<Field> Contr() {
        return {
            {"emp", 'c', 40, 0},  {"dir1", 'c', 30, 0}, {"dir2", 'c', 30, 0}, {"cye", 'c', 30, 0},
            {"cp", 'c', 5, 0},    {"te1", 'c', 20, 0},  {"te2", 'c', 20, 0},  {"rfc", 'c', 15, 0},
            {"redo", 'c', 15, 0}, {"rcam", 'c', 15, 0}, {"rep", 'c', 40, 0},  {"psto", 'c', 40, 0},
            {"fiaq", 'd', 8, 0},  {"ffaq", 'd', 8, 0},  {"fias", 'd', 8, 0},  {"ffas", 'd', 8, 0},
            {"imsq", 'n', 4, 0},  {"imss", 'n', 4, 0},  {"nprq", 'n', 3, 0},  {"mprs", 'n', 3, 0},
            {"fe1q", 'd', 8, 0},  {"fe2q", 'd', 8, 0},  {"facs", 'n', 8, 4}};
    }
    static std::vector<Field> Smm() {
        return {{"sdmr", 'n', 10, 2}, {"smdf", 'n', 10, 2}, {"sman", 'n', 12, 2},
                {"tope", 'n', 12, 2}, {"swru", 'c', 1, 0},  {"stru", 'n', 10, 2},
                {"cxru", 'n', 10, 2}, {"fpes", 'n', 8, 4},  {"fdia", 'n', 8, 4},
                {"psub", 'n', 8, 4},  {"neto", 'n', 10, 2}, {"redo", 'n', 8, 2},
                {"smmq", 'n', 10, 2}, {"smms", 'n', 10, 2}, {"ajan", 'c', 1, 0},
                {"dajn", 'n', 3, 0},  {"norm", 'n', 3, 0}};
    }
    static std::vector<Field> Cat() {
        return {{"ntr", 'n', 5, 0},   {"fpg", 'c', 1, 0},   {"nomt", 'c', 40, 0},
                {"ndep", 'c', 4, 0},  {"ncat", 'c', 3, 0},  {"trno", 'n', 1, 0},
                {"poe", 'c', 1, 0},   {"pb", 'n', 10, 2},   {"sdi", 'n', 10, 2},
                {"nrfc", 'c', 13, 0}, {"imss", 'c', 11, 0}, {"ninf", 'c', 10, 0},
                {"pinf", 'n', 6, 2},  {"paru", 'n', 10, 2}, {"daru", 'n', 6, 2},
                {"act", 'l', 1, 0},   {"fein", 'd', 8, 0},  {"fese", 'd', 8, 0},
                {"curp", 'c', 18, 0}, {"pba", 'n', 10, 2},  {"sdia", 'n', 10, 2}};
    }
    static std::vector<Field> Gen() {
        return {{"ntr", 'n', 5, 0},   {"mbaj", 'c', 30, 0}, {"sex", 'c', 1, 0},
                {"dir1", 'c', 45, 0}, {"dir2", 'c', 30, 0}, {"cye", 'c', 30, 0},
                {"cp", 'c', 5, 0},    {"nomp", 'c', 40, 0}, {"nomm", 'c', 40, 0},
                {"edon", 'c', 30, 0}, {"fen", 'd', 8, 0},   {"fctr", 'd', 8, 0},
                {"umf", 'c', 20, 0}};
    }
    static std::vector<Field> Pyd() {
        return {{"ntr", 'n', 5, 0},  {"conc", 'n', 3, 0},  {"fol", 'n', 2, 0},
                {"sdo", 'n', 10, 2}, {"ab", 'n', 10, 2},   {"frec", 'n', 2, 0},
                {"sper", 'n', 2, 0}, {"xapl", 'n', 10, 2}, {"sdoi", 'n', 10, 2},
                {"peri", 'n', 2, 0}, {"fei", 'd', 8, 0},   {"ref", 'c', 10, 0}};
    }
    static std::vector<Field> Acm() {
        return {{"ntr", 'n', 5, 0},
                {"fpg", 'c', 1, 0},
                {"conc", 'n', 3, 0},
                {"acm", 'n', 12, 2},
                {"aca", 'n', 12, 2}};
    }
    static std::vector<Field> Mov() {
        return {{"tmov", 'c', 1, 0}, {"fpg", 'c', 1, 0}, {"ntr", 'n', 5, 0},  {"conc", 'n', 3, 0},
                {"dep", 'c', 4, 0},  {"cat", 'c', 3, 0}, {"tiem", 'n', 8, 2}, {"valr", 'n', 12, 2}};
    }
    static Record Worker(const std::string& ntr, const std::string& fpg, const std::string& name,
                         const std::string& poe, const std::string& act) {
        return {{"ntr", ntr},
                {"fpg", fpg},
                {"nomt", name},
                {"ndep", "ADM"},
                {"ncat", "OP1"},
                {"trno", "1"},
                {"poe", poe},
                {"pb", "350"},
                {"sdi", "366.50"},
                {"nrfc", "GALJ800101"},
                {"imss", "12345678901"},
                {"ninf", ""},
                {"pinf", "0"},
                {"paru", "0"},
                {"daru", "0"},
                {"act", act},
                {"fein", "20200115"},
                {"fese", "00000000"},
                {"curp", ""},
                {"pba", "340"},
                {"sdia", "356"}};
    }
    static Record Personal(const std::string& ntr, const std::string& sex,
                           const std::string& dir1) {
        return {{"ntr", ntr},      {"mbaj", ""},         {"sex", sex},        {"dir1", dir1},
                {"dir2", ""},      {"cye", "MONTERREY"}, {"cp", "64000"},     {"nomp", "PADRE"},
                {"nomm", "MADRE"}, {"edon", "NL"},       {"fen", "19800101"}, {"fctr", "20200115"},
                {"umf", "12"}};
    }
    static Record Acum(const std::string& ntr, const std::string& fpg, const std::string& conc,
                       const std::string& acm, const std::string& aca) {
        return {{"ntr", ntr}, {"fpg", fpg}, {"conc", conc}, {"acm", acm}, {"aca", aca}};
    }
    static Record Move(const std::string& t, const std::string& f, const std::string& ntr,
                       const std::string& conc, const std::string& dep, const std::string& cat,
                       const std::string& tiem, const std::string& valr) {
        return {{"tmov", t},  {"fpg", f},   {"ntr", ntr},   {"conc", conc},
                {"dep", dep}, {"cat", cat}, {"tiem", tiem}, {"valr", valr}};
    }
};

}  // namespace testsupport
