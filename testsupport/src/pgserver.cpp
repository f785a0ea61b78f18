/*
 * Runs a private PostgreSQL server for the tests in a temporary folder and hands out ODBC
 * connection strings for it. Construction runs initdb, starts the server on a free loopback port,
 * polls until it answers, then writes ODBC configuration and points this process's environment at
 * it. If a step fails, the reason stays in error_ and the process and folder are cleaned up at
 * once. The connection strings rely on that configuration, so they work only after a successful
 * start and until the server is stopped.
 */
#include "testsupport/pgserver.h"

#include "testsupport/tempdir.h"

#include "sysfuncs/database.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace testsupport {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Tries the newest version first and returns the first folder holding initdb, or "" when none
// does, which Start reports as not installed.
std::string PgBin() {
    for (const char* v : {"17", "16", "15", "14", "13"}) {
        const std::string dir = std::string("/usr/lib/postgresql/") + v + "/bin";
        if (std::filesystem::exists(dir + "/initdb")) return dir;
    }
    return "";
}

std::string DriverLibrary() {
    for (const char* p : {"/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so",
                          "/usr/lib/aarch64-linux-gnu/odbc/psqlodbcw.so",
                          "/usr/lib/odbc/psqlodbcw.so", "/usr/lib64/psqlodbcw.so"})
        if (std::filesystem::exists(p)) return p;
    return "";
}

// Binding to port 0 makes the kernel pick an unused port, which getsockname then reads back. The
// socket is closed before returning so that the server can bind the port itself. Returns 0 on
// failure.
int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// Starts a program, as "nobody" when we are root, with output to `log`.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log, bool dieWithParent) {
    // Taken before the fork so the child can tell later whether its parent is still the same
    // process.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ::setsid();
    // The group must change first: once setuid has given up root, setgid would be refused.
    if (::geteuid() == 0 && (::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)) ::_exit(126);
    // After the change of user, which clears it.
    if (dieWithParent) {
        ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
        // A parent that died before the prctl call would never trigger the signal, so the child
        // checks for that case and quits.
        if (::getppid() != parent) ::_exit(1);
    }
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

// Waits for the program and returns its exit code: 126 if the change of user failed, 127 if it
// could not be executed, 128 if a signal ended it.
int Run(const std::vector<std::string>& argv, const std::string& log) {
    const pid_t pid = Spawn(argv, log, false);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace

PgServer::PgServer() {
    if (!Start()) Stop();
}

PgServer::~PgServer() {
    Stop();
}

bool PgServer::Start() {
    const std::string bin = PgBin();
    const std::string lib = DriverLibrary();
    if (bin.empty() || lib.empty()) {
        error_ = "PostgreSQL server or psqlODBC driver not installed (scripts/install-deps.sh)";
        return false;
    }
    // The system's temporary folder: tests point TEMP and TMP elsewhere (at
    // folders the server's account may not enter).
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/paydesk-pg-XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
        error_ = "cannot create a temporary folder";
        return false;
    }
    // Set only once the folder exists, since Stop deletes whatever dir_ names.
    dir_ = tmpl;
    ::chmod(dir_.c_str(), 0755);
    // PostgreSQL refuses to run as root, so the unprivileged account must own the folder it writes
    // in.
    if (::geteuid() == 0 && ::chown(dir_.c_str(), kNobody, kNogroup) != 0) {
        error_ = "cannot hand the folder to nobody";
        return false;
    }
    const std::string pwfile = dir_ + "/pw", log = dir_ + "/server.log";
    std::ofstream(pwfile) << password_ << "\n";
    ::chmod(pwfile.c_str(), 0644);
    if (Run({bin + "/initdb", "-D", dir_ + "/data", "-U", user_, "--pwfile=" + pwfile,
             "--auth=scram-sha-256", "-E", "UTF8", "--locale=C.UTF-8", "--no-sync"},
            log) != 0) {
        // The log is copied into the message now because Stop removes it with the folder.
        error_ = "initdb failed: " + ReadFile(log);
        return false;
    }
    port_ = FreePort();
    pid_ =
        Spawn({bin + "/postgres", "-D", dir_ + "/data", "-p", std::to_string(port_), "-k", dir_,
               "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off", "-c", "max_connections=40"},
              log, true);
    bool ready = false;
    // Up to 300 rounds with a 100 ms pause each, so at least 30 seconds before giving up.
    for (int i = 0; i < 300 && !ready; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ready = Run({bin + "/pg_isready", "-q", "-h", "127.0.0.1", "-p", std::to_string(port_)},
                    "/dev/null") == 0;
        int status;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The process has exited and been reaped, so its number must not be signalled by Stop.
            pid_ = -1;
            break;
        }
    }
    if (!ready) {
        error_ = "PostgreSQL did not start: " + ReadFile(log);
        return false;
    }

    // Lives inside dir_, so it disappears with the server's data.
    odbcDir_ = dir_ + "/odbc";
    std::filesystem::create_directories(odbcDir_);
    std::ofstream(odbcDir_ + "/odbcinst.ini")
        << "[" << driver_ << "]\nDescription=PostgreSQL ODBC driver\nDriver=" << lib
        << "\nUsageCount=1\n";
    std::ofstream(odbcDir_ + "/odbc.ini")
        << "[" << dsn_ << "]\nDescription=paydesk test server\nDriver=" << driver_
        << "\nServername=127.0.0.1\nPort=" << port_ << "\nDatabase=" << database_
        << "\nUseDeclareFetch=1\n";
    ::setenv("ODBCSYSINI", odbcDir_.c_str(), 1);
    ::setenv("ODBCINI", (odbcDir_ + "/odbc.ini").c_str(), 1);
    return true;
}

void PgServer::Stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGINT);  // fast shutdown
        int status;
        // Allows about 10 seconds (100 pauses of 100 ms) for a clean exit before SIGKILL.
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        // Makes a second call do nothing, as when the destructor runs after a failed start.
        dir_.clear();
    }
}

std::string PgServer::ConnectString() const {
    return "ODBC;DSN=" + dsn_ + ";UID=" + user_ + ";PWD=" + password_ + ";Database=" + database_ +
           ";";
}

std::string PgServer::ConnectStringFor(const std::string& database, const std::string& user,
                                       const std::string& password) const {
    return "ODBC;DSN=" + dsn_ + ";UID=" + user + ";PWD=" + password + ";Database=" + database + ";";
}

// Opens a fresh connection for the one statement; an empty database name means the default one.
void PgServer::Admin(const std::string& sql, const std::string& database) {
    sysfuncs::CDataBase db;
    db.OpenDB(ConnectStringFor(database.empty() ? database_ : database, user_, password_));
    db.Execute(sql);
}

std::string PgServer::NewDatabase() {
    // The counter moves before the statement runs, so a failed creation still uses up its number.
    // Going from 0 to 1 gives "empresa1".
    const std::string name = "empresa" + std::to_string(++databases_);
    Admin("CREATE DATABASE " + name);
    return ConnectStringFor(name, user_, password_);
}

// Started on the first call and stopped at program exit; a failed start is not retried by later
// calls.
PgServer& PgServer::Shared() {
    static PgServer server;
    return server;
}

// Gives host and port directly instead of a DSN, but the driver name is still looked up in the
// odbcinst.ini that Start wrote.
std::string PgServer::DsnlessConnectString() const {
    return "ODBC;Driver={" + driver_ + "};Server=127.0.0.1;Port=" + std::to_string(port_) +
           ";UID=" + user_ + ";PWD=" + password_ + ";Database=" + database_ + ";UseDeclareFetch=1;";
}

}  // namespace testsupport
