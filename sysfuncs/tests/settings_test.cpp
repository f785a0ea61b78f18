#include "sysfuncs/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sysfuncs/error.h"
#include "testsupport/tempdir.h"

namespace fs = std::filesystem;
using sysfuncs::CCipher;
using sysfuncs::CRegistry;
using sysfuncs::CSettings;
using sysfuncs::Variant;

namespace {

// Points the store at a fresh temporary folder for each test.
class SettingsTest : public ::testing::Test {
  protected:
    testsupport::TempDir dir_;
    testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.path()};

    std::string StoreText() {
        return testsupport::ReadFile(CRegistry::StoreFile(sysfuncs::HKEY_CURRENT_USER));
    }
    void WriteStore(const std::string& text) {
        fs::create_directories(CRegistry::StoreFolder());
        std::ofstream(CRegistry::StoreFile(sysfuncs::HKEY_CURRENT_USER), std::ios::binary) << text;
    }
};

}  // namespace

TEST_F(SettingsTest, DefaultsWhenNothingIsStored) {
    CSettings s;
    s.OpenSettings("paydesk", "6.0");
    EXPECT_EQ(s.DataBase(), "");
    EXPECT_EQ(s.UserName(), "");
    EXPECT_EQ(s.Password(), "");
    EXPECT_EQ(s.SystemDB(), "");
    EXPECT_EQ(s.DataBaseType(), 2);
    EXPECT_TRUE(s.ResourcePath().IsEmpty());
    EXPECT_TRUE(s.GetSettings("General", "Calculo").IsEmpty());
    EXPECT_EQ(s.GetSettings("General", "Calculo", "0"), Variant("0"));
}

TEST_F(SettingsTest, RoundTripsAndScrambledForms) {
    CSettings s;
    s.OpenSettings("paydesk", "6.0");
    const std::string cs = "ODBC;DSN=Nomina;UID=sa;PWD=secreto;Database=Empresa1;";
    s.DataBase(cs);
    s.UserName("Admin");
    s.Password("contraseña");
    s.DataBaseType(1);
    s.ResourcePath("/srv/paydesk/res");
    s.SaveSettings("Ventanas", "Ancho", 800);

    CSettings other;  // a second object sees the writes at once
    other.OpenSettings("paydesk", "6.0");
    EXPECT_EQ(other.DataBase(), cs);
    EXPECT_EQ(other.DBPath(), "ODBC;DSN=Nomina;Database=Empresa1;");
    EXPECT_EQ(other.UserName(), "Admin");
    EXPECT_EQ(other.Password(), "contraseña");
    EXPECT_EQ(other.DataBaseType(), 1);
    EXPECT_EQ(other.ResourcePath(), Variant("/srv/paydesk/res/"));
    EXPECT_EQ(other.GetSettings("Ventanas", "Ancho"), Variant("800"));

    const std::string text = StoreText();
    EXPECT_EQ(text.find("secreto"), std::string::npos) << "connect string stored scrambled";
    EXPECT_EQ(text.find("contraseña"), std::string::npos) << "password stored scrambled";
    EXPECT_NE(text.find("\"DataBase\"=sz:0000"), std::string::npos);

    s.ResourcePath("/srv/paydesk/res/");
    EXPECT_EQ(other.ResourcePath(), Variant("/srv/paydesk/res/")) << "no second slash";

    struct stat st {};
    ASSERT_EQ(::stat(CRegistry::StoreFile(sysfuncs::HKEY_CURRENT_USER).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsTest, PlainDataBaseStaysReadableUntilTheNextWrite) {
    WriteStore("[Software\\Brantel\\paydesk\\General]\n\"DataBase\"=sz:/datos/empresa.db\n");
    CSettings s;
    s.OpenSettings("paydesk", "6.0");
    EXPECT_EQ(s.DataBase(), "/datos/empresa.db");
    s.DataBase(s.DataBase());
    EXPECT_EQ(s.DataBase(), "/datos/empresa.db");
    EXPECT_EQ(StoreText().find("/datos/empresa.db"), std::string::npos);
    EXPECT_NE(StoreText().find("\"DataBase\"=sz:0000"), std::string::npos);
}

TEST_F(SettingsTest, SystemDBIsSharedByAllApplications) {
    CSettings a, b;
    a.OpenSettings("paydesk", "6.0");
    b.OpenSettings("repview", "6.0");
    a.SystemDB("/datos/System.mdw");
    EXPECT_EQ(b.SystemDB(), "/datos/System.mdw");
    a.UserName("ana");
    EXPECT_EQ(b.UserName(), "") << "other values are per application";
}

TEST_F(SettingsTest, DamagedOrUnreadableStoreGivesDefaults) {
    using namespace std::string_literals;
    WriteStore(
        "\x00\xff garbage\n[Software\\Brantel\\paydesk\\General\n\"DataBaseType\"=sz:abc\n"
        "\"UserName\"=sz:bad\\q\n[Software\\Brantel\\paydesk\\General]\n"
        "\"DataBaseType\"=dword:99999999999\n\"ResourcePath\"=sz:/r\n"s);
    CSettings s;
    s.OpenSettings("paydesk", "6.0");
    EXPECT_EQ(s.DataBaseType(), 2);
    EXPECT_EQ(s.UserName(), "");
    EXPECT_EQ(s.ResourcePath(), Variant("/r/"));
    // A write keeps every line it could not read.
    s.UserName("ana");
    EXPECT_EQ(s.UserName(), "ana");
    EXPECT_NE(StoreText().find("garbage"), std::string::npos);
    EXPECT_NE(StoreText().find("dword:99999999999"), std::string::npos);

    if (::geteuid() != 0) {  // root reads anything
        ::chmod(CRegistry::StoreFile(sysfuncs::HKEY_CURRENT_USER).c_str(), 0);
        EXPECT_EQ(s.UserName(), "");
        EXPECT_EQ(s.DataBaseType(), 2);
    }
    // The store path is a folder: reads give defaults, writes fail clearly.
    fs::remove(CRegistry::StoreFile(sysfuncs::HKEY_CURRENT_USER));
    fs::create_directories(CRegistry::StoreFile(sysfuncs::HKEY_CURRENT_USER));
    EXPECT_EQ(s.UserName(), "");
    try {
        s.UserName("x");
        FAIL() << "write into a folder must fail";
    } catch (const sysfuncs::Error& e) {
        EXPECT_EQ(e.Number(), 1);
        EXPECT_EQ(e.Source(), "CSettings");
        EXPECT_EQ(e.Description().rfind("Problemas al gravar Registry :", 0), 0u);
    }
}

TEST_F(SettingsTest, ConcurrentWritersLoseNothing) {
    // Two programs writing different values at once.
    const int kWrites = 40;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CSettings s;
        s.OpenSettings("paydesk", "6.0");
        for (int i = 0; i < kWrites; ++i)
            s.SaveSettings("Hijo", "V" + std::to_string(i), i);
        ::_exit(0);
    }
    CSettings s;
    s.OpenSettings("paydesk", "6.0");
    for (int i = 0; i < kWrites; ++i)
        s.SaveSettings("Padre", "V" + std::to_string(i), i);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    for (int i = 0; i < kWrites; ++i) {
        EXPECT_EQ(s.GetSettings("Hijo", "V" + std::to_string(i)), Variant(std::to_string(i)));
        EXPECT_EQ(s.GetSettings("Padre", "V" + std::to_string(i)), Variant(std::to_string(i)));
    }
}

TEST_F(SettingsTest, SectionNamesThatWouldBreakTheFileAreRefused) {
    CSettings s;
    s.OpenSettings("paydesk", "6.0");
    s.SaveSettings("General", "A", "1");
    const std::string before = StoreText();
    for (const char* bad : {"X]\n[Software\\Brantel\\paydesk\\General", "Uno\nDos", "Fin]", ""}) {
        try {
            s.SaveSettings(bad, "Calculo", "9");
            ADD_FAILURE() << bad;
        } catch (const sysfuncs::Error& e) {
            EXPECT_EQ(e.Number(), 5) << bad;
            EXPECT_NE(e.Description().find("sección"), std::string::npos);
        }
    }
    EXPECT_EQ(StoreText(), before) << "nothing was written";
    EXPECT_TRUE(s.GetSettings("General", "Calculo").IsEmpty());
}

TEST_F(SettingsTest, TemporaryFilesOfDeadWritersAreRemoved) {
    CSettings s;
    s.OpenSettings("paydesk", "6.0");
    s.SaveSettings("General", "A", "1");
    const std::string stale = CRegistry::StoreFile(sysfuncs::HKEY_CURRENT_USER) + ".Ab12Cd";
    std::ofstream(stale) << "[half]\n";
    s.SaveSettings("General", "B", "2");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_EQ(s.GetSettings("General", "A"), Variant("1"));
}

TEST_F(SettingsTest, RegistryKeysAndValueTypes) {
    CRegistry reg;
    using namespace sysfuncs;
    EXPECT_EQ(reg.SetKeyValue(HKEY_CURRENT_USER, "A\\B", "x", "1", REG_SZ), ERROR_BADKEY);
    EXPECT_EQ(reg.CreateNewKey("A\\B\\C", HKEY_CURRENT_USER), ERROR_NONE);
    EXPECT_EQ(reg.SetKeyValue(HKEY_CURRENT_USER, "a\\b\\c", "Count", 42, REG_DWORD), ERROR_NONE);
    EXPECT_EQ(reg.SetKeyValue(HKEY_CURRENT_USER, "A\\B", "t", "línea\n\"dos\"\\", REG_SZ),
              ERROR_NONE)
        << "a parent level exists once a child was created";
    EXPECT_EQ(reg.QueryValue(HKEY_CURRENT_USER, "A\\B\\C", "count").Value, Variant(42LL));
    EXPECT_EQ(reg.QueryValue(HKEY_CURRENT_USER, "A\\B", "t").Value, Variant("línea\n\"dos\"\\"));
    EXPECT_EQ(reg.QueryValue(HKEY_CURRENT_USER, "A\\B", "missing").Error, ERROR_BADKEY);
    EXPECT_EQ(reg.QueryValue(HKEY_LOCAL_MACHINE, "A\\B\\C", "Count").Error, ERROR_BADKEY)
        << "roots are separate";
    EXPECT_EQ(reg.SetKeyValue(HKEY_CURRENT_USER, "A\\B", "n", -1, REG_DWORD),
              ERROR_INVALID_PARAMETERS);
    EXPECT_EQ(reg.SetKeyValue(HKEY_CURRENT_USER, "A\\B", "n", 1, static_cast<RegValueType>(3)),
              ERROR_INVALID_PARAMETERS);
}

TEST(Cipher, ScramblesAndRestores) {
    const std::string texts[] = {"", "a", "Contraseña ÁÉÍÓÚ ü €", std::string(1000, 'z'),
                                 "ODBC;DSN=x;UID=sa;PWD=p;"};
    for (const auto& t : texts) {
        CCipher c;
        c.KeyString("paydesk");
        c.Text(t);
        c.Shrink();
        EXPECT_EQ(c.Text().size(), t.size() * 2);
        EXPECT_EQ(c.Text().find_first_not_of("0123456789ABCDEF"), std::string::npos);
        const std::string scrambled = c.Text();
        c.Stretch();
        EXPECT_EQ(c.Text(), t);

        if (t.empty()) continue;
        CCipher other;
        other.KeyString("repview");
        other.Text(scrambled);
        other.Stretch();
        EXPECT_NE(other.Text(), t) << "another application's key does not restore it";
    }
    CCipher bad;
    bad.KeyString("paydesk");
    bad.Text("XYZ");
    bad.Stretch();
    EXPECT_EQ(bad.Text(), "XYZ") << "text that is not hexadecimal stays as it is";
}
