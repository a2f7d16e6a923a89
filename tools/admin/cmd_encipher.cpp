// pelvaro-admin encipher TEXT: the stored form of a clear text, for operators
// writing the configuration file by hand.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "tools/admin/Admin.h"
#include "util/Config.h"

namespace pelvaro::admin {

namespace {

// The reader keeps 200 characters of a value: 40 clear characters.
constexpr std::size_t kMaxClearLength = 40;

admin::Runner Setup(CLI::App& cmd) {
  auto text = std::make_shared<std::string>();
  cmd.add_option("TEXT", *text, "the clear value (at most 40 characters)")->required();
  cmd.footer(
      "For the password prefer 'pelvaro-admin config write', which never takes it from "
      "the command line.");
  return [text]() {
    if (text->size() > kMaxClearLength)
      return admin::Fail("encipher", "TEXT longer than " + std::to_string(kMaxClearLength) +
                                         " characters cannot be read back");
    std::printf("%s\n", pelvaro::EncipherValue(*text).c_str());
    return 0;
  };
}

}  // namespace

ADMIN_COMMAND(encipher, "encipher", "prints the stored (enciphered) form of a configuration value",
              Setup);

}  // namespace pelvaro::admin
