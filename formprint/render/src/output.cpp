#include <fcntl.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <cstdio>

#include "output_int.h"
#include "sysfuncs/error.h"

namespace formprint {

void WriteJpeg(const QImage& source, const std::string& path, int quality) {
    const QImage image = source.convertToFormat(QImage::Format_RGB888);  // 24-bit rows
    tjhandle tj = tjInitCompress();
    if (!tj)
        throw sysfuncs::Error(
            26001, "PrinterForms",
            std::string("Failed to initialise the IJL library: ") + tjGetErrorStr());
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // QImage rows are padded to a multiple of 4 bytes already.
    const int rc =
        tjCompress2(tj, image.constBits(), image.width(), static_cast<int>(image.bytesPerLine()),
                    image.height(), TJPF_RGB, &jpeg, &size, TJSAMP_420, quality, 0);
    const std::string message = tjGetErrorStr2(tj);
    tjDestroy(tj);
    if (rc != 0) {
        tjFree(jpeg);
        throw sysfuncs::Error(26001, "PrinterForms", "Failed to save to JPG " + message);
    }
    struct stat old {};
    const bool existed = ::stat(path.c_str(), &old) == 0;
    if (existed) ::unlink(path.c_str());
    FILE* f = std::fopen(path.c_str(), "wb");
    const bool written = f && std::fwrite(jpeg, 1, size, f) == size;
    if (f) std::fclose(f);
    tjFree(jpeg);
    if (!written) {
        ::unlink(path.c_str());
        throw sysfuncs::Error(26001, "PrinterForms", "Failed to save to JPG " + path);
    }
    if (existed) {
        const struct timespec times[2] = {old.st_atim, old.st_mtim};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        ::chmod(path.c_str(), old.st_mode & 07777);
    }
}

int SendMail(const std::string& command, const std::vector<std::string>& to,
             const std::string& subject, const std::string& body,
             const std::vector<std::string>& attachments) {
    for (const auto& a : attachments) {
        if (::access(a.c_str(), F_OK) != 0) return 11;
        if (::access(a.c_str(), R_OK) != 0) return 12;
    }
    QStringList args;
    args << "--utf8";
    if (!subject.empty()) args << "--subject" << QString::fromStdString(subject);
    if (!body.empty()) args << "--body" << QString::fromStdString(body);
    for (const auto& a : attachments)
        args << "--attach" << QString::fromStdString(a);
    for (const auto& r : to) {
        // A recipient is never an option of the mail program.
        if (r.empty() || r[0] == '-') return 14;
        args << QString::fromStdString(r);
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("LANG", "C.UTF-8");
    process.setProcessEnvironment(env);
    process.start(QString::fromStdString(command), args);
    if (!process.waitForStarted(10000)) return 2;
    // The compose window is modal: wait until the mail program is done with
    // the attachments before the caller deletes them.
    if (!process.waitForFinished(-1)) return 2;
    if (process.exitStatus() != QProcess::NormalExit) return 2;
    switch (process.exitCode()) {
        case 0:
            return 0;
        case 2:  // a file not found
            return 11;
        case 3:  // no mail client
            return 3;
        case 5:  // no permission to read a file
            return 12;
        default:  // 1 bad arguments, 4 the action failed, others
            return 2;
    }
}

std::string MailMessage(int code) {
    switch (code) {
        case 0:
        case 1:
            return "";
        case 2:
            return "Fallo de Correo";
        case 3:
            return "Fallo de inicio de sesion de Correo";
        case 5:
            return "No hay memoria suficiente";
        case 8:
            return "Demasiadas sesiones de correo abieras";
        case 11:
            return "El documento adjunto no se encontró";
        case 12:
            return "Fallo al abrir el documento adjunto";
        case 13:
            return "Fallo al escribir el documento adjunto";
        case 14:
            return "Destinatario no válido";
        default:
            return "MAPI ERROR: " + std::to_string(code);
    }
}

}  // namespace formprint
