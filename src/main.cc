// hotsift: sorts the quick list of an ini-style settings file into tmp.ini.
#include "platform.h"
#include "rewrite.h"
#include "usage.h"

int main(int argc, char** argv) {
  hotsift::StandardError standard_error;
  hotsift::Console console(standard_error);
  if (argc != 2) {
    hotsift::WriteUsage(console);
    return hotsift::kStatusUsage;
  }
  return hotsift::RewriteFile(argv[1], console);
}
