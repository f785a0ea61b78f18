// The image-and-mail output of the print-forms engine.
#pragma once

#include <string>
#include <vector>

#include <QImage>

namespace formprint {

// Saves an image as a JPEG/JFIF file of the given quality (24-bit rows).
// A file already at the path is replaced, and the new file takes over its
// times and permission bits. Errors: 26001 "Failed to initialise the IJL
// library: " / "Failed to save to JPG " + the library's message.
void WriteJpeg(const QImage& image, const std::string& path, int quality = 90);

// The compose window of the user's mail client, through `command` (an
// xdg-email compatible program) run with a UTF-8 locale. Returns 0 on
// success, else a Simple-MAPI-style code: 2 failure, 3 no mail client,
// 11 attachment not found, 12 attachment unreadable, 14 a recipient that
// would read as an option (it starts with "-"; nothing is run).
int SendMail(const std::string& command, const std::vector<std::string>& to,
             const std::string& subject, const std::string& body,
             const std::vector<std::string>& attachments);

// The message of a mail result code (table of the mail failures).
std::string MailMessage(int code);

}  // namespace formprint
