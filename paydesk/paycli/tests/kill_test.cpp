// `paycli run` and `paycli close` killed at random moments: the company file
// passes its integrity check and holds the state before or the state after,
// never a mix.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "payengine/init.h"
#include "testsupport/tempdir.h"

namespace {

namespace fs = std::filesystem;

class Kill : public ::testing::Test {
  protected:
    Kill()
        : config_("XDG_CONFIG_HOME", dir_.file("config")),
          data_("XDG_DATA_HOME", dir_.file("data")),
          temp_("TEMP", dir_.path()),
          runtime_("XDG_RUNTIME_DIR", dir_.path()) {}

    // Starts paycli with the words; its process.
    pid_t Start(const std::vector<std::string>& words) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<std::string> args = {PAYCLI_EXE};
            args.insert(args.end(), words.begin(), words.end());
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execv(PAYCLI_EXE, argv.data());
            ::_exit(127);
        }
        return pid;
    }
    int Wait(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }
    // Seconds a whole command takes.
    double Time(const std::vector<std::string>& words) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Wait(Start(words)), 0);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // What a run and a close change, as text; the file's own check first.
    std::string State() {
        auto init = std::make_shared<payengine::CInit>();
        init->SetInit("paydesk", "6.0", db_ + ";PWD=demo");
        auto& db = init->DBO();
        const std::string check = db.OpenRS("PRAGMA integrity_check")->Fields(0).ToString();
        EXPECT_EQ(check, "ok");
        auto one = [&](const std::string& sql) {
            auto rs = db.OpenRS(sql);
            return rs->IsEOF() || rs->Fields(0).IsNull() ? std::string("-")
                                                         : rs->Fields(0).ToString();
        };
        std::string s = "cve " + one("SELECT CveProc FROM nomProceso WHERE ID = 'q'") +
                        " periodo " + one("SELECT NProc FROM nomProceso WHERE ID = 'q'") +
                        " acum " + one("SELECT SUM(Acum) FROM nomAcum") + " movs " +
                        one("SELECT COUNT(*) FROM nomMovimientos") + " fijas " +
                        one("SELECT SUM(Saldo) FROM nomPyDFijas WHERE Concepto < 200");
        // The run's rows while the period is processed (a close killed after
        // its commit may leave the table for the next run to drop).
        const std::string cve = one("SELECT CveProc FROM nomProceso WHERE ID = 'q'");
        const bool processed = cve != "0" && cve.size() <= 2;  // 1..99
        if (processed || !closing_)
            s += " nomina " + (db.TableExist("nomNominaq")
                                   ? one("SELECT COUNT(*) FROM nomNominaq") + "/" +
                                         one("SELECT SUM(Valor) FROM nomNominaq")
                                   : std::string("-"));
        return s;
    }
    void Restore(const std::string& copy) {
        for (const char* s : {"-wal", "-shm"})
            fs::remove(db_ + s);
        fs::copy_file(copy, db_, fs::copy_options::overwrite_existing);
    }
    // Kills the command at random moments over its whole length.
    void KillRepeatedly(const std::vector<std::string>& words, const std::string& from,
                        const std::string& before, const std::string& after, int rounds) {
        Restore(from);
        const double length = Time(words);
        std::mt19937 random(12345);
        std::uniform_real_distribution<double> when(0, length * 1.1);
        int befores = 0, afters = 0;
        for (int i = 0; i < rounds; ++i) {
            Restore(from);
            const pid_t pid = Start(words);
            std::this_thread::sleep_for(std::chrono::duration<double>(when(random)));
            ::kill(pid, SIGKILL);
            Wait(pid);
            const std::string now = State();
            if (now == before)
                ++befores;
            else if (now == after)
                ++afters;
            else
                ADD_FAILURE() << "a mix after a kill at round " << i << ":\n  " << now
                              << "\nbefore: " << before << "\nafter:  " << after;
        }
        EXPECT_GT(befores + afters, 0);
    }

    testsupport::TempDir dir_;
    testsupport::ScopedEnv config_, data_, temp_, runtime_;
    std::string db_;
    bool closing_ = false;
};

}  // namespace

TEST_F(Kill, ARunOrACloseKilledLeavesBeforeOrAfter) {
    const std::string demo = dir_.file("demo");
    ASSERT_EQ(Wait(Start({"demo", demo})), 0);
    db_ = demo + "/demo.mdb";
    // Movements for the second fortnight too.
    {
        auto init = std::make_shared<payengine::CInit>();
        init->SetInit("paydesk", "6.0", db_ + ";PWD=demo");
        init->DBO().Execute(
            "INSERT INTO nomMovimientos (Tmov, FPago, TrabID, Concepto, DepMov, CatMov, Tiempo, "
            "Valor) VALUES ('v', 'q', 3, 30, '', '', 0, 700)");
    }
    const std::string start = dir_.file("inicio.mdb");
    fs::copy_file(db_, start);
    const std::string before = State();
    const std::vector<std::string> run = {"run", db_, "--password", "demo", "--pay-form", "q"};
    ASSERT_EQ(Wait(Start(run)), 0);
    const std::string processed = dir_.file("procesado.mdb");
    fs::copy_file(db_, processed);
    const std::string afterRun = State();
    ASSERT_NE(afterRun, before);
    KillRepeatedly(run, start, before, afterRun, 12);

    closing_ = true;
    Restore(processed);
    const std::string beforeClose = State();
    const std::vector<std::string> close = {"close", db_, "--password", "demo", "--pay-form", "q"};
    ASSERT_EQ(Wait(Start(close)), 0);
    const std::string afterClose = State();
    ASSERT_NE(afterClose, beforeClose);
    KillRepeatedly(close, processed, beforeClose, afterClose, 12);
}
