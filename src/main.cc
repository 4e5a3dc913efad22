// hotsift: sorts the quick list of an ini-style settings file into tmp.ini.
#include <string>
#include <vector>

#include "platform.h"
#include "rewrite.h"
#include "usage.h"

int main(int argc, char** argv) {
  hotsift::StandardError standard_error;
  hotsift::Console console(standard_error);
  const std::vector<std::string> args = hotsift::Arguments(argc, argv);
  if (args.size() != 1) {
    hotsift::WriteUsage(console);
    return hotsift::kStatusUsage;
  }
  return hotsift::RewriteFile(args[0].c_str(), console);
}
