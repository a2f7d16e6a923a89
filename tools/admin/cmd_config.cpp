// pelvaro-admin config write / config show: the configuration file in its
// two-line format, values enciphered. The password never comes from the
// command line: from $PELVARO_PASSWORD, a prompt on the terminal, or one line
// on standard input.
#include <CLI/CLI.hpp>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tools/admin/Admin.h"
#include "tools/admin/Site.h"
#include "util/Config.h"
#include "util/Env.h"

namespace pelvaro::admin {

namespace {

// The same limit is checked for LOGIN and NET8 before any file is touched, and for the password
// once it has been read.
constexpr std::size_t kMaxValue = 40;  // the reader keeps 200 stored digits
constexpr const char* kPasswordVariable = "PELVARO_PASSWORD";

// One instance is shared by both subcommands through the pointer made in Setup; show fills only
// workdir and file, so login, net and force stay at their defaults there.
struct ConfigArgs {
  std::string workdir, file, login, net;
  bool force = false;
};

// The file meant: --file, else the one the program reads from the working
// directory.
bool TargetFile(const ConfigArgs& a, std::string* path, std::string* error) {
  // An explicit --file wins, and the working directory is then not entered, so a relative --file
  // is taken as it stands.
  if (!a.file.empty()) {
    *path = a.file;
    return true;
  }
  // ConfigPath is only asked after EnterWorkdir has succeeded; on failure the reason is already in
  // error.
  if (!admin::EnterWorkdir(a.workdir, error)) return false;
  *path = admin::ConfigPath();
  return true;
}

// The variable is tried first, and even an empty value counts as given; otherwise exactly one line
// is read from standard input, with a prompt on stderr and echo off only when input is a terminal.
bool ReadPassword(std::string* out, std::string* error) {
  if (const char* env = std::getenv(kPasswordVariable); env != nullptr) {
    *out = env;
    return true;
  }
  const bool tty = ::isatty(STDIN_FILENO);
#ifdef _WIN32
  // The console's echo off while the password is typed.
  HANDLE console = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD old = 0;
  // quiet is true only when the old mode was read and the new one set, so the console mode is
  // restored only in that case.
  const bool quiet = tty && ::GetConsoleMode(console, &old) &&
                     ::SetConsoleMode(console, old & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  if (tty) {
    std::fprintf(stderr, "password: ");
    std::fflush(stderr);
  }
#else
  termios old{};
  if (tty) {
    std::fprintf(stderr, "password: ");
    std::fflush(stderr);
    ::tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
#endif
  // An empty line still succeeds and yields an empty password; only end of input or a read error
  // with nothing read fails.
  const bool got = static_cast<bool>(std::getline(std::cin, *out));
  if (tty) {
#ifdef _WIN32
    if (quiet) ::SetConsoleMode(console, old);
#else
    ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
#endif
    // With echo off the typed Enter is not shown, so the newline keeps later stderr output on its
    // own line.
    std::fprintf(stderr, "\n");
  }
  if (!got) {
    *error = std::string("no password: set $") + kPasswordVariable +
             ", or give it on the terminal or as one line on standard input";
    return false;
  }
  // Input with CRLF line ends would otherwise leave a trailing '\r' in the password.
  if (!out->empty() && out->back() == '\r') out->pop_back();
  return true;
}

int RunWrite(const ConfigArgs& a) {
  std::string path, error, password;
  // For example, a 41-character --login fails here before the target file is resolved or a
  // password is asked for.
  for (const auto& [name, value] : {std::pair{"LOGIN", &a.login}, std::pair{"NET8", &a.net}}) {
    if (value->size() > kMaxValue)
      return admin::Fail("config write", std::string(name) + " is longer than " +
                                             std::to_string(kMaxValue) + " characters");
  }
  if (!TargetFile(a, &path, &error)) return admin::Fail("config write", error);
  struct stat st;
#ifdef _WIN32
  if (::stat(path.c_str(), &st) == 0 && !a.force)
#else
  if (::lstat(path.c_str(), &st) == 0 && !a.force)
#endif
    return admin::Fail("config write", path + " exists; --force replaces it");
  // "conf/korvane.ini" gives folder "conf", while a bare "korvane.ini" with no separator gives
  // ".".
  const std::size_t separator = pelvaro::LastSeparator(path);
  const std::string folder = separator == std::string::npos ? "." : path.substr(0, separator);
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return admin::Fail("config write", "no folder " + folder + " for " + path +
                                           " (create it first: mkdir -p " + folder + ")");
  if (!ReadPassword(&password, &error)) return admin::Fail("config write", error);
  if (password.size() > kMaxValue)
    return admin::Fail("config write",
                       "the password is longer than " + std::to_string(kMaxValue) + " characters");
  std::string text;
  // Sections and numbers are never empty or 0: the reader takes those for a
  // match of any name.
  const struct {
    const char* section;
    const char* name;
    const std::string* value;
  } entries[] = {{"Datenbank-Benutzer", "LOGIN", &a.login},
                 {"Datenbank-Kennwort", "PASS", &password},
                 {"Net8-Dienstname", "NET8", &a.net}};
  // Pre-increment numbers the entries 1, 2, 3. The first entry becomes ";DB;Datenbank-Benutzer",
  // CRLF, "1;LOGIN;" plus the enciphered login, CRLF.
  int number = 0;
  for (const auto& e : entries)
    text += std::string(";DB;") + e.section + "\r\n" + std::to_string(++number) + ";" + e.name +
            ";" + pelvaro::EncipherValue(*e.value) + "\r\n";
  // Once enciphered into text, the clear password is no longer needed, so its bytes are
  // overwritten before any return.
  std::fill(password.begin(), password.end(), '\0');
  // Never written in place: a replacement of mode 0600 renamed over it.
  if (pelvaro::WritePrivateFile(path, text, &error) != pelvaro::FileStatus::kOk) {
    // text holds every value enciphered; it is cleared on the failure path as well as the success
    // path.
    std::fill(text.begin(), text.end(), '\0');
    return admin::Fail("config write", error);
  }
  std::fill(text.begin(), text.end(), '\0');
  // The variable is looked up again only to name the source in the report; the password itself is
  // never printed.
  std::printf("wrote %s (LOGIN %s, NET8 %s, PASS from %s)\n", path.c_str(), a.login.c_str(),
              a.net.c_str(), std::getenv(kPasswordVariable) ? "$PELVARO_PASSWORD" : "input");
  return 0;
}

// Control bytes and DEL become escapes and clear ok: a tab comes out as "\x09". Bytes of 0x80 and
// above pass through unchanged.
std::string Printable(const std::string& s, bool* ok) {
  std::string out;
  *ok = true;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) {
      *ok = false;
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int RunShow(const ConfigArgs& a) {
  std::string path, error;
  if (!TargetFile(a, &path, &error)) return admin::Fail("config show", error);
  // Binary mode keeps the '\r' of CRLF files, which is stripped per line below.
  std::ifstream in(path, std::ios::binary);
  if (!in) return admin::Fail("config show", "cannot read " + path + ": " + std::strerror(errno));
  std::printf("configuration file %s\n", path.c_str());
  // Entries of two lines: a section line, then "number;name;stored value".
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  bool allGood = true;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    const std::string& entry = lines[i + 1];
    const auto first = entry.find(';');
    const auto second = first == std::string::npos ? std::string::npos : entry.find(';', first + 1);
    if (second == std::string::npos) {
      std::printf("  line %zu: not an entry line (number;NAME;stored value): %s\n", i + 2,
                  entry.c_str());
      allGood = false;
      continue;
    }
    const std::string name = entry.substr(first + 1, second - first - 1);
    const std::string stored = entry.substr(second + 1);
    // The buffer is zeroed and its size is passed, so the result stays terminated within 201
    // bytes.
    char clear[201] = {};
    pelvaro::DecipherValue(stored.c_str(), clear, sizeof clear);
    bool ok = true;
    std::string shown = Printable(clear, &ok);
    // A stored value must be digits only with a length divisible by 20; an empty stored value also
    // passes this test.
    if (stored.find_first_not_of("0123456789") != std::string::npos || stored.size() % 20 != 0)
      ok = false;
    // The mask is one star per shown character, so the password's length is still visible.
    if (name == "PASS" && ok) shown = std::string(shown.size(), '*');
    std::printf(
        "  %-6s %s%s\n", name.c_str(), shown.c_str(),
        ok ? "" : "   <- does not decipher to text: write it with 'pelvaro-admin config write'");
    allGood = allGood && ok;
  }
  // What the batch program takes from it.
  const char* set = std::getenv(pelvaro::kConfigFileVariable);
  const std::string before = set ? set : "";
#ifdef _WIN32
  // An empty value removes the variable.
  ::_putenv_s(pelvaro::kConfigFileVariable, path.c_str());
  admin::Credentials c = admin::ReadCredentials();
  ::_putenv_s(pelvaro::kConfigFileVariable, before.c_str());
#else
  ::setenv(pelvaro::kConfigFileVariable, path.c_str(), 1);
  admin::Credentials c = admin::ReadCredentials();
  // A previously unset or empty variable ends up unset, not set to an empty string.
  if (before.empty())
    ::unsetenv(pelvaro::kConfigFileVariable);
  else
    ::setenv(pelvaro::kConfigFileVariable, before.c_str(), 1);
#endif
  bool okUser = true, okNet = true;
  // The strings returned by Printable are temporaries that live until the end of this full
  // expression, so their c_str pointers stay valid for the printf.
  std::printf("the batch program reads: LOGIN %s, PASS %s, NET8 %s\n",
              c.user.empty() ? "(empty)" : Printable(c.user, &okUser).c_str(),
              c.password.empty() ? "(empty)" : std::string(c.password.size(), '*').c_str(),
              c.net.empty() ? "(empty)" : Printable(c.net, &okNet).c_str());
  std::fill(c.password.begin(), c.password.end(), '\0');
  // A missing LOGIN or NET8 returns 1 even when every line deciphered cleanly.
  if (c.user.empty() || c.net.empty()) {
    std::printf(
        "LOGIN or NET8 is missing: entries are two lines each, see 'pelvaro-admin config "
        "write --help'\n");
    return 1;
  }
  return allGood && okUser && okNet ? 0 : 1;
}

admin::Runner Setup(CLI::App& cmd) {
  auto a = std::make_shared<ConfigArgs>();
  // Exactly one of write or show must be given, which lets the runner treat anything that is not
  // write as show.
  cmd.require_subcommand(1, 1);
  CLI::App* write =
      cmd.add_subcommand("write",
                         "writes the configuration file from LOGIN and NET8; the password from "
                         "$PELVARO_PASSWORD, a prompt, or one line on standard input");
  write->add_option("--login", a->login, "database user (LOGIN)")->required();
  write
      ->add_option("--net", a->net,
                   "database (NET8): a SQLite path relative to the working directory, "
                   "pg:CONNINFO such as pg:service=plant, or an ODBC data source such as "
                   "odbc:DSN=plant")
      ->required();
  write->add_option("--workdir", a->workdir,
                    "the batch program's working directory: the file goes where the program "
                    "looks from there ($KORVANE_INI, else ../../../../files/korvane.ini)");
  write->add_option("--file", a->file, "write this file instead");
  write->add_flag("--force", a->force, "replace an existing file");
  CLI::App* show = cmd.add_subcommand(
      "show", "prints the file's entries deciphered, the password masked, and says which file");
  show->add_option("--workdir", a->workdir, "the batch program's working directory");
  show->add_option("--file", a->file, "read this file instead");
  cmd.footer(
      "The file: entries of two lines, ';DB;<comment>' and '<number>;<NAME>;<value "
      "enciphered>', for LOGIN, PASS and NET8; each value at most 40 characters.");
  // The lambda captures the shared arguments, so the values CLI11 parses into them are what
  // RunWrite or RunShow sees.
  return [a, write]() { return write->parsed() ? RunWrite(*a) : RunShow(*a); };
}

}  // namespace

// Registers the config command with Setup, which builds both subcommands and returns the runner
// that dispatches to them.
ADMIN_COMMAND(config, "config", "writes or shows the configuration file (login and database)",
              Setup);

}  // namespace pelvaro::admin
