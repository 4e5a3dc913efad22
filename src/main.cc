// hotsift: sorts the entries of an ini-style settings file into tmp.ini.
#include "platform.h"
#include "run.h"

int main(int argc, char** argv) {
  hotsift::TakeWriteSignalsAsErrors();
  hotsift::StandardError standard_error;
  hotsift::Console console(standard_error);
  return hotsift::RunCommandLine(argc, argv, console);
}
